#!/usr/bin/env python3
"""Makes a second held-out check of the suggestion engine, whose inflected
forms come from text people wrote rather than from a grammar: the word list
that tesseract-ocr-ben's Bengali model was trained with (its word dawg). A
form of that list is paired with a hunspell-bn word when exactly one
hunspell-bn word explains it by an ending of the table below (a verbal noun
with its root's vowel as written, or with a lowered vowel: লিখে > লেখা; a
noun with a case or number ending). Forms with two or no such words are left
out. hunspell-bn and aspell-bn carry the same word list and no affix rules,
so neither can inflect its own stems.

Needs hunspell-bn, tesseract-ocr and tesseract-ocr-ben (combine_tessdata,
dawg2wordlist), espeak-ng and m17n-db. Deterministic. Writes into FOLDER the
files make_heldout.py writes (lexicon.txt, latin.tsv, letters.tsv,
inflection.tsv), with a lexicon of 60,000 hunspell-bn words that no kept set
uses, the bases of the forms among them; the forms are no headwords. Only
the 900 words typed in Latin have pronunciations (espeak-ng's), so the two
runs, with and without pronunciations, differ only in those.

Usage: tests/find/sets/make_textforms.py FOLDER
"""
import os
import random
import subprocess
import sys
import tempfile
import unicodedata

import make_heldout
import make_sets

TRAINED = "/usr/share/tesseract-ocr/5/tessdata/ben.traineddata"
rng = random.Random(7309)

VERB_ENDINGS = ["ে", "েছে", "েছি", "েছেন", "েছিল", "েছিলেন", "েছিলাম", "েছিলো", "ছে", "ছি", "ছেন", "ছিল",
                "ছিলেন", "ছিলাম", "ছিলো", "লাম", "লেন", "ল", "লো", "লে", "তে", "বে", "বেন", "ব", "বো", "েন",
                "ত", "তো", "তাম", "তেন", "িস", "ুন", "ছিস", "লি", "বি", "তিস", "েও", "তেই", "লেই", "েই", "চ্ছে", "চ্ছি",
                "চ্ছেন", "চ্ছিল", "চ্ছিলেন", "চ্ছিলো", "য়", "য়ে", "য়েছে", "য়েছেন", "য়েছিল"]
NOUN_ENDINGS = ["টি", "টা", "গুলো", "গুলি", "গুলোর", "গুলির", "দের", "কে", "ের", "েরা", "রা", "র", "টির",
                "টার", "টাকে", "টিকে", "য়ের", "খানা", "এর", "তে", "েতে", "য়", "ে", "ই", "ও", "টুকু", "দেরকে",
                "গুলোকে", "গুলোতে", "েই", "েও", "রই", "রও", "কেই"]
LOWER = {"ি": "ে", "ু": "ো", "ে": "া", "ই": "এ", "উ": "ও", "এ": "আ"}


def text_words():
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["combine_tessdata", "-u", TRAINED, tmp + "/ben."], check=True, capture_output=True)
        subprocess.run(["dawg2wordlist", tmp + "/ben.lstm-unicharset", tmp + "/ben.lstm-word-dawg",
                        tmp + "/words.txt"], check=True, capture_output=True)
        words = [unicodedata.normalize("NFC", w.strip()) for w in open(tmp + "/words.txt", encoding="utf-8")]
    return sorted({w for w in words if w and all(0x980 <= ord(c) <= 0x9FF for c in w)})


def lowered(stem):
    """The stem with its first vowel lowered, or None."""
    for i, c in enumerate(stem):
        if c in LOWER:
            return stem[:i] + LOWER[c] + stem[i + 1:]
        if c in "ািীুূৃেৈোৌঅআইঈউঊঋএঐওঔ":
            return None
    return None


# Endings of one consonant, which as often end a word of their own (অমল, তরল).
LEXEME_LIKE = {"ল", "ত", "ব", "য়"}
NFC = lambda w: unicodedata.normalize("NFC", w)  # noqa: E731
VERB_ENDINGS, NOUN_ENDINGS, LEXEME_LIKE = [NFC(e) for e in VERB_ENDINGS], [NFC(e) for e in NOUN_ENDINGS], \
    {NFC(e) for e in LEXEME_LIKE}
OWA, JAOWA = NFC("ওয়া"), NFC("যাওয়া")


def verbal_nouns(stem):
    """The verbal nouns a stem may belong to: জান > জানা, খা > খাওয়া,
    কমা > কমানো, with the stem's first vowel as written or lowered."""
    out = []
    for s in (stem, lowered(stem)):
        if not s:
            continue
        if s.endswith("ি"):  # করিয়ে: the causative's
            out.append(s[:-1] + "ানো")
            continue
        out.append(s + "া")
        if s.endswith("া") or s.endswith("ে") or len(s) == 1:
            out.append(s + OWA if len(s) <= 2 else s + "নো")
    return out


def bases(form, hunspell):
    """The hunspell-bn words (NFC) that explain `form` (NFC) by an ending."""
    out = set()
    for e in VERB_ENDINGS:
        if form.endswith(e) and len(form) - len(e) >= 1:
            stem = form[:-len(e)]
            if form in hunspell and e in LEXEME_LIKE:
                out.add((form, "word"))  # as likely a word of its own: left out
            if stem in ("গে", "গি"):
                out.add((JAOWA, "verb"))  # গেছে, গিয়েছে: of যাওয়া
            for noun in verbal_nouns(stem):
                if noun in hunspell and noun != form and (len(stem) >= 2 or noun.endswith(OWA)):
                    out.add((noun, "verb"))
    for e in NOUN_ENDINGS:
        if form.endswith(e) and len(form) - len(e) >= 3 and form[:-len(e)] in hunspell:
            out.add((form[:-len(e)], "noun"))
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    used = make_heldout.used_by_sets()
    nfc = {unicodedata.normalize("NFC", w): w for w in make_sets.hunspell_words()}
    hunspell = set(nfc)
    pairs = []
    for w in text_words():
        found = bases(w, hunspell)
        if len(found) == 1 and w not in used:
            base, how = next(iter(found))
            base = nfc.get(base, base)
            if base not in used and how != "word":
                pairs.append((w, base, how))
    rng.shuffle(pairs)
    verbs = [p for p in pairs if p[2] == "verb"][:500]
    nouns = [p for p in pairs if p[2] == "noun"][:500]
    inflection = sorted(verbs + nouns)
    # the forms as the text has them (NFC), the bases as hunspell-bn spells them
    forms = {f for f, _, _ in inflection}
    chosen = {b for _, b, _ in inflection if NFC(b) not in forms}
    inflection = [p for p in inflection if p[1] in chosen]

    pool = sorted(w for n, w in nfc.items() if n not in used and n not in forms and n not in chosen and w not in chosen)
    lexicon = sorted(set(rng.sample(pool, make_heldout.LEXICON_SIZE - len(chosen))) | chosen)
    # espeak-ng reads only the words typed in Latin: the inflected forms are
    # looked up in Bengali, which the pronunciations do not rank.
    typed_words = sorted(rng.sample(range(len(lexicon)), 900))
    pron = dict(zip(typed_words, make_heldout.pronunciations([lexicon[i] for i in typed_words])))
    with open(os.path.join(folder, "lexicon.txt"), "w", encoding="utf-8") as f:
        for i, w in enumerate(lexicon):
            f.write(f"{w} [ {pron.get(i, '')} ]  (word {i})\r\n")

    table = make_sets.itrans_table()
    latin, letters = [], []
    for i in [i for i in typed_words if pron[i]][:800]:
        latin.append((pron[i], lexicon[i], "pronunciation"))
        typed = make_sets.itrans_spelling(lexicon[i], table)
        if typed:
            letters.append((typed, lexicon[i], "itrans"))
    for name, rows in (("latin.tsv", latin), ("letters.tsv", letters), ("inflection.tsv", inflection)):
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            for row in rows:
                f.write("\t".join(row) + "\n")
    print(f"{len(lexicon)} headwords; {len(inflection)} inflected forms from text "
          f"({sum(1 for r in inflection if r[2] == 'verb')} verb forms)", file=sys.stderr)


if __name__ == "__main__":
    main()
