#!/usr/bin/env python3
"""Derives the suggestion engine's evaluation sets from Debian packages.

Needs hunspell-bn (the word list), m17n-db (the ITRANS Bengali table),
espeak-ng with espeak-ng-data (Bengali pronunciations) and the sample
dictionary data/0-Data.txt. Writes the TSV sets beside this script; they are
kept in the repository, so the evaluation itself needs none of the packages
but hunspell-bn. Deterministic: the same packages give the same sets.

Usage: tests/find/sets/make_sets.py
"""
import os
import random
import re
import subprocess
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
HUNSPELL = "/usr/share/hunspell/bn_BD.dic"
ITRANS = "/usr/share/m17n/bn-itrans.mim"
rng = random.Random(15)


def sample_entries():
    out = []
    for line in open(os.path.join(ROOT, "data", "0-Data.txt"), encoding="utf-8"):
        m = re.match(r"^(.*?) \[ (.*?) \]  (.*)$", line.rstrip("\r\n"))
        if m:
            out.append(m.groups())
    return out


def hunspell_words():
    words = []
    for i, line in enumerate(open(HUNSPELL, encoding="utf-8")):
        w = line.strip().split("/")[0]
        if i == 0 and w.isdigit():
            continue
        if w and all(ord(c) >= 0x980 and ord(c) <= 0x9FF for c in w):
            words.append(w)
    return words


# ---- Latin typing -------------------------------------------------------

IPA = [("j", "Y"), ("ɟʱ", "jh"), ("ɟ", "j"), ("ʒ", "j"), ("dʒʱ", "jh"), ("tʃʰ", "chh"), ("dʒ", "j"), ("tʃ", "ch"), ("bʱ", "bh"), ("bʰ", "bh"), ("pʰ", "ph"),
       ("tʰ", "th"), ("ʈʰ", "th"), ("kʰ", "kh"), ("ɡʱ", "gh"), ("gʱ", "gh"), ("ɡʰ", "gh"), ("dʱ", "dh"),
       ("ɖʱ", "dh"), ("dʰ", "dh"), ("ɖʰ", "dh"), ("ʃ", "sh"), ("ŋ", "ng"), ("ɔ", "o"), ("æ", "e"), ("ɛ", "e"),
       ("ɾ", "r"), ("ɽ", "r"), ("ʈ", "t"), ("ɖ", "d"), ("ɡ", "g"), ("ɲ", "n"), ("ɳ", "n"), ("ʰ", "h"), ("ʱ", "h"),
       ("ə", "o"), ("ɐ", "a"), ("ʋ", "v"), ("ɪ", "i"), ("ʊ", "u"), ("Y", "y")]


def espeak_latin(word):
    ipa = subprocess.run(["espeak-ng", "-v", "bn", "-q", "--ipa", word], capture_output=True, text=True).stdout
    ipa = unicodedata.normalize("NFD", ipa.strip())
    ipa = "".join(c for c in ipa if c not in "ˈˌː\u0303 -")
    for a, b in IPA:
        ipa = ipa.replace(a, b)
    return "".join(c for c in ipa if "a" <= c <= "z")


def precomposed(word):
    """ড় ঢ় য় as one character each (NFC keeps them as two)."""
    return word.replace("\u09a1\u09bc", "\u09dc").replace("\u09a2\u09bc", "\u09dd").replace("\u09af\u09bc", "\u09df")


def itrans_table():
    """Bengali characters to their first ITRANS key sequence, from the m17n map."""
    text = open(ITRANS, encoding="utf-8").read()
    table = {}
    for keys, out in re.findall(r'\("([^"]+)"\s+"([^"]+)"\)', text):
        if not (keys[0].isalpha() or keys[0] == "."):
            continue
        out = precomposed(out)
        out = out[:-1] if len(out) == 2 and out.endswith("\u09cd") else out
        if out not in table or len(keys) < len(table[out]):
            table[out] = keys
    return table


def itrans_spelling(word, table):
    """The word typed letter by letter in ITRANS, lower case (as people type it)."""
    out = []
    chars = list(precomposed(word))
    vowel_signs = set("ািীুূৃেৈোৌ")
    for i, c in enumerate(chars):
        if c == "্":
            continue
        if c in vowel_signs:
            v = {"া": "aa", "ি": "i", "ী": "ii", "ু": "u", "ূ": "uu", "ৃ": "Ri", "ে": "e", "ৈ": "ai", "ো": "o",
                 "ৌ": "au"}[c]
            out.append(v)
            continue
        key = table.get(c)
        if key is None:
            continue
        out.append(key)
        consonant = "\u0995" <= c <= "\u09b9" or c in "\u09dc\u09dd\u09df"
        nxt = chars[i + 1] if i + 1 < len(chars) else ""
        if consonant and nxt not in vowel_signs and nxt != "্" and nxt:
            out.append("a")
    return "".join(c for c in "".join(out).lower() if c.isalpha())


def variations(pron):
    """Usual variations of Latin Bengali typing applied to a pronunciation."""
    out = set()
    p = pron.replace(" ", "")
    if "o" in p:
        i = p.index("o")
        out.add(p[:i] + "a" + p[i + 1:])
    out.add(p.replace("sh", "s"))
    out.add(re.sub(r"([kgcjtdpb])h", r"\1", p))
    out.add(p.replace("ph", "f").replace("bh", "v").replace("j", "z"))
    out.add(p.replace("i", "ee").replace("u", "oo"))
    out.add(re.sub(r"(.)\1", r"\1", p))
    if len(p) > 3 and p[-1] in "ao":
        out.add(p[:-1])
    out.discard(p)
    return sorted(out)


def write(name, rows):
    with open(os.path.join(HERE, name), "w", encoding="utf-8") as f:
        for row in rows:
            f.write("\t".join(row) + "\n")


def main():
    sample = sample_entries()
    words = hunspell_words()
    lexicon = set(words)
    table = itrans_table()

    latin = []
    for head, pron, _ in sample:
        latin.append((pron.replace(" ", ""), head, "pronunciation"))
        # espeak-ng 1.51 drops য় and what follows it: those words are left out.
        if "\u09df" not in precomposed(head):
            latin.append((espeak_latin(head), head, "espeak-ng"))
        latin.append((itrans_spelling(head, table), head, "m17n itrans"))
        for v in variations(pron):
            latin.append((v, head, "variation"))
    latin = sorted(set(r for r in latin if r[0]))
    write("latin.tsv", latin)

    # Latin typing of words of the whole word list (no pronunciations there).
    chosen = rng.sample([w for w in words if "\u09df" not in precomposed(w)], 300)
    write("latin-lexicon.tsv", sorted((espeak_latin(w), w, "espeak-ng") for w in chosen))

    # One alternation that Bengali writers make, giving a form the list lacks.
    pairs = [("ি", "ী"), ("ী", "ি"), ("ু", "ূ"), ("ূ", "ু"), ("ন", "ণ"), ("ণ", "ন"), ("শ", "ষ"), ("ষ", "শ"),
             ("স", "শ"), ("শ", "স"), ("জ", "য"), ("য", "জ"), ("ই", "ঈ"), ("উ", "ঊ"), ("ঁ", "")]
    spelling = []
    for w in rng.sample(words, 4000):
        options = [(a, b) for a, b in pairs if a in w]
        if not options:
            continue
        a, b = rng.choice(options)
        at = [m.start() for m in re.finditer(re.escape(a), w)]
        i = rng.choice(at)
        form = w[:i] + b + w[i + len(a):]
        if form not in lexicon and form != w:
            spelling.append((form, w, f"{a}>{b or '-'}"))
        if len(spelling) == 1000:
            break
    write("spelling.tsv", sorted(spelling))

    # Noun forms the word list itself holds, beside their base word.
    # Endings that rarely end a word by chance (not র, ও, ই alone).
    suffixes = ["টি", "টা", "গুলো", "গুলি", "দের", "কে", "তে", "ের", "রা", "টির", "টার", "টাকে", "টিকে", "গুলোর",
                "গুলোকে", "য়ের", "েরা", "খানা", "এর", "তেও", "কেই"]
    inflection = []
    for s in suffixes:
        found = []
        for w in words:
            base = w[: -len(s)]
            # Locative তে after a consonant is mostly a verb's infinitive.
            if s == "তে" and base[-1:] not in "ািীুূেৈোৌ":
                continue
            if w.endswith(s) and base in lexicon and len(base) >= 2:
                found.append((w, base, "noun " + s))
        rng.shuffle(found)
        inflection += found[:40]
    # A base that is itself a form of the set would be taken out of the list.
    forms = {f for f, _, _ in inflection}
    write("inflection.tsv", sorted(r for r in inflection if r[1] not in forms))

    # Other encodings of words: nukta letters, two-part vowel signs, khanda ta,
    # ZWNJ after a hasanta.
    decompose = {"\u09dc": "\u09a1\u09bc", "\u09dd": "\u09a2\u09bc", "\u09df": "\u09af\u09bc",
                 "\u09cb": "\u09c7\u09be", "\u09cc": "\u09c7\u09d7", "\u09ce": "\u09a4\u09cd\u200d"}
    encoding = []
    for w in rng.sample(words, 6000):
        w = precomposed(w)
        forms = []
        if any(c in w for c in decompose):
            forms.append(("".join(decompose.get(c, c) for c in w), "decomposed"))
        if "্" in w:
            forms.append((w.replace("্", "্\u200c", 1), "ZWNJ after hasanta"))
        for form, how in forms:
            if form not in lexicon:
                encoding.append((form, w, how))
        if len(encoding) >= 600:
            break
    write("encoding.tsv", sorted(encoding))

    # English: entries whose first gloss is one word.
    meaning = []
    for head, _, desc in sample:
        first = re.sub(r"\(.*?\)", "", re.split(r"[;,]", desc)[0]).strip().lower()
        first = re.sub(r"^(to|a|an|the) ", "", first)
        if re.fullmatch(r"[a-z][a-z'-]*[a-z]|[a-z]", first):
            meaning.append((first, head, "first gloss"))
    write("meaning.tsv", sorted(meaning))


if __name__ == "__main__":
    main()
