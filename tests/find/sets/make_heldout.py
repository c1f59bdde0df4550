#!/usr/bin/env python3
"""Makes a held-out check of the suggestion engine: a lexicon of hunspell-bn
words that no evaluation set uses, with espeak-ng's pronunciations, and cases
drawn from it, written into a folder of the build (not kept in the
repository: the engine is never tuned to them).

Needs hunspell-bn, m17n-db and espeak-ng (with espeak-ng-data). Deterministic:
the same packages give the same files. Takes about four minutes.

Writes into FOLDER:
  lexicon.txt      one entry a line, `word [ pronunciation ]  (word N)`
  latin.tsv        Latin typing of lexicon words: the pronunciation, one
                   usual variation of it (make_sets.variations)
  letters.tsv      the same words typed letter by letter (ITRANS)
  inflection.tsv   noun forms and verb forms hunspell-bn holds, with the
                   lexicon word they are forms of (the forms are not headwords)

Usage: tests/find/sets/make_heldout.py FOLDER
then:  QUILLMERE_HELDOUT=FOLDER build-release/tests/find/quillmere_find_tests --gtest_filter='Quality.HeldOut*'
"""
import os
import random
import subprocess
import sys
import unicodedata

import make_sets

HERE = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(2501)
LEXICON_SIZE = 60000


def used_by_sets():
    used = set()
    for name in os.listdir(HERE):
        if name.endswith(".tsv"):
            for line in open(os.path.join(HERE, name), encoding="utf-8"):
                parts = line.rstrip("\n").split("\t")
                used.update(unicodedata.normalize("NFC", p) for p in parts[:2])
    return used


def to_latin(ipa):
    ipa = unicodedata.normalize("NFD", ipa)
    ipa = "".join(c for c in ipa if c not in "ˈˌː\u0303 -")
    for a, b in make_sets.IPA:
        ipa = ipa.replace(a, b)
    return "".join(c for c in ipa if "a" <= c <= "z")


def pronunciations(words):
    """espeak-ng's pronunciation of each word, in Latin letters, in batches."""
    out = []
    for i in range(0, len(words), 500):
        batch = words[i:i + 500]
        ipa = subprocess.run(["espeak-ng", "-v", "bn", "-q", "--ipa", "--stdin"], input="\n".join(batch),
                             capture_output=True, text=True).stdout.split()
        if len(ipa) != len(batch):  # a word read as two: one at a time
            ipa = [subprocess.run(["espeak-ng", "-v", "bn", "-q", "--ipa", w], capture_output=True,
                                  text=True).stdout.strip().replace(" ", "") for w in batch]
        out += [to_latin(p) for p in ipa]
        print(f"\r{len(out)} of {len(words)} pronounced", end="", file=sys.stderr)
    print(file=sys.stderr)
    return out


# The spoken (chalit) language's forms of a verb whose verbal noun is a root
# of consonants with one vowel and া: the raised vowel (এ > ই, ও > উ, আ > এ)
# where the grammar raises it.
FORMS = {
    # ending: whether the root's vowel is raised
    "ি": True, "িস": True, "ো": False, "ে": False, "েন": False,
    "ছি": True, "ছে": True, "ছেন": True, "ছিল": True, "ছিলাম": True,
    "েছি": True, "েছে": True, "েছেন": True, "েছিল": True, "েছিলাম": True,
    "লাম": True, "ল": True, "লেন": True, "লে": True, "ত": True, "তাম": True, "তেন": True,
    "ব": True, "বে": True, "বেন": True, "তে": True,
}
CONJUNCTIVE = "ে"  # লিখে, শুনে, জেনে: always raised; a second reading of করে


def raised(root):
    for i in range(len(root) - 1, -1, -1):
        c = root[i]
        if c == "ে":
            return root[:i] + "ি" + root[i + 1:]
        if c == "ো":
            return root[:i] + "ু" + root[i + 1:]
        if c == "এ":
            return root[:i] + "ই" + root[i + 1:]
        if c == "ও":
            return root[:i] + "উ" + root[i + 1:]
    return root


def perfect_raised(root):
    """জান > জেন before the perfect and conjunctive endings."""
    if len(root) >= 2 and root[1] == "া":
        return root[0] + "ে" + root[2:]
    if root.startswith("আ"):
        return "এ" + root[1:]
    return raised(root)


def verb_forms(noun):
    if not noun.endswith("া") or len(noun) < 3 or "্" in noun:
        return []
    root = noun[:-1]
    if not all("\u0995" <= c <= "\u09b9" or c in "\u09be\u09c7\u09cb\u0985\u0986\u098f\u0993" for c in root):
        return []
    forms = []
    for ending, raise_vowel in FORMS.items():
        r = root
        if raise_vowel:
            r = perfect_raised(root) if ending.startswith("েছ") else raised(root)
        forms.append(r + ending)
    forms.append(perfect_raised(root) + CONJUNCTIVE)
    return forms


NOUN_ENDINGS = ["টি", "টা", "গুলো", "গুলি", "দের", "কে", "ের", "রা", "টির", "টার", "টাকে", "টিকে", "গুলোর",
                "গুলোকে", "য়ের", "েরা", "খানা", "এর", "তেও", "কেই", "তে", "টুকু", "গুলোতে", "দেরকে"]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    used = used_by_sets()
    words = [w for w in make_sets.hunspell_words() if w not in used]
    everything = set(make_sets.hunspell_words())

    # Inflected forms first: the forms leave the pool, their bases are kept.
    noun_pairs, verb_pairs = [], []
    for w in words:
        for s in NOUN_ENDINGS:
            base = w[:-len(s)]
            if s == "তে" and base[-1:] not in "ািীুূেৈোৌ":
                continue
            if w.endswith(s) and len(base) >= 2 and base in everything and base not in used:
                noun_pairs.append((w, base, "noun " + s))
        for form in verb_forms(w):
            if form in everything and form != w and form not in used:
                verb_pairs.append((form, w, "verb"))
    rng.shuffle(noun_pairs)
    rng.shuffle(verb_pairs)
    forms, inflection = set(), []
    for form, base, how in noun_pairs[:400] + verb_pairs[:400]:
        if form in forms or base in forms or form in {b for _, b, _ in inflection}:
            continue
        forms.add(form)
        inflection.append((form, base, how))
    bases = {b for _, b, _ in inflection}

    pool = [w for w in words if w not in forms and w not in bases]
    lexicon = sorted(set(rng.sample(pool, LEXICON_SIZE - len(bases))) | bases)
    pron = pronunciations(lexicon)
    with open(os.path.join(folder, "lexicon.txt"), "w", encoding="utf-8") as f:
        for i, (w, p) in enumerate(zip(lexicon, pron)):
            f.write(f"{w} [ {p} ]  (word {i})\r\n")

    table = make_sets.itrans_table()
    latin, letters = [], []
    chosen = rng.sample([i for i, w in enumerate(lexicon) if "\u09df" not in make_sets.precomposed(w) and pron[i]],
                        800)
    for i in sorted(chosen):
        w, p = lexicon[i], pron[i]
        latin.append((p, w, "pronunciation"))
        v = make_sets.variations(p)
        if v:
            latin.append((rng.choice(v), w, "variation"))
        typed = make_sets.itrans_spelling(w, table)
        if typed:
            letters.append((typed, w, "itrans"))
    for name, rows in (("latin.tsv", latin), ("letters.tsv", letters), ("inflection.tsv", inflection)):
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            for row in rows:
                f.write("\t".join(row) + "\n")
    print(f"{len(lexicon)} headwords; {len(latin)} Latin, {len(letters)} letter by letter, "
          f"{len(inflection)} inflected ({sum(1 for r in inflection if r[2] == 'verb')} verb forms)", file=sys.stderr)


if __name__ == "__main__":
    main()
