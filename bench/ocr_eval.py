#!/usr/bin/env python3
"""Evaluates `quillmere-dict ocr` against plain Tesseract followed by `suggest`.

Pictures are rendered with pango-view from hunspell-bn words that the reader
was not tuned on (those whose MD5's first byte is 26 or more; the reader was
tuned on the others), against a dictionary of all hunspell-bn words less the
inflected forms made. Sets: exact headwords and inflected forms (noun endings,
and the hand-checked verb forms of tests/find/sets) in Noto Sans Bengali at
12 and 16 px, black on white and dark grey on light grey alternately; then
other fonts and sizes (10-24 px), light text on dark, JPEG compression and a
little blur; whole lines; a rendered page. Plain Tesseract is the `tesseract`
program started afresh for each picture (--psm 7 for a word or a line, 3 for
the page), its text given to `quillmere-dict suggest`.

Usage: bench/ocr_eval.py BUILD_DIR [WORDS_PER_SET] (default 300)
"""
import hashlib
import os
import random
import subprocess
import sys
import time
import unicodedata

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
BUILD = os.path.abspath(sys.argv[1])
N = int(sys.argv[2]) if len(sys.argv) > 2 else 300
OUT = os.path.join(BUILD, "ocr-tune" if os.environ.get("QUILLMERE_OCR_TUNE") else "ocr-eval")
TOOL = os.path.join(BUILD, "cli", "quillmere-dict")
rng = random.Random(27)
ENDINGS = ["টি", "টা", "গুলো", "গুলি", "দের", "কে", "রা", "তে", "ের", "খানা"]


def canon(s):
    s = unicodedata.normalize("NFC", s)
    return s.replace("\u09af\u09bc", "\u09df").replace("\u09a1\u09bc", "\u09dc").replace("\u09a2\u09bc", "\u09dd")


def held_out(word):
    # QUILLMERE_OCR_TUNE=1 takes the words tuned on instead.
    return (hashlib.md5(word.encode()).digest()[0] >= 26) != bool(os.environ.get("QUILLMERE_OCR_TUNE"))


def lexicon():
    words = []
    for i, line in enumerate(open("/usr/share/hunspell/bn_BD.dic", encoding="utf-8")):
        w = line.strip().split("/")[0]
        if i and w and all(0x980 <= ord(c) <= 0x9FF for c in w):
            words.append(w)
    return sorted(set(words))


def render(path, text, font="Noto Sans Bengali", px=16, fg="black", bg="white", jpeg=False, blur=False, width=None):
    args = ["pango-view", "--no-display", f"--font={font} {px}px", f"--foreground={fg}", f"--background={bg}",
            "--margin=8", "-o", path, f"--text={text}"]
    if width:
        args += [f"--width={width}", "--wrap=word"]
    subprocess.run(args, check=True, stderr=subprocess.DEVNULL)
    if jpeg or blur:
        out = path[:-4] + ".jpg" if jpeg else path
        subprocess.run(["convert", path] + (["-blur", "0x0.6"] if blur else []) + (["-quality", "60"] if jpeg else [])
                       + [out], check=True)
        if jpeg:
            os.remove(path)
        return out
    return path


def ours(pictures):
    """Each picture's words read: [(text, [headwords ranked])], and seconds."""
    start = time.monotonic()
    run = subprocess.run([TOOL, "-f", os.path.join(OUT, "0-Data.txt"), "ocr", "--tsv", "-n", "3"] + pictures,
                         capture_output=True, text=True)
    seconds = time.monotonic() - start
    words = {p: [] for p in pictures}
    for row in run.stdout.splitlines():
        f = row.split("\t")
        key = (f[1], f[2])
        if not words[f[0]] or words[f[0]][-1][0] != key:
            words[f[0]].append((key, f[5], []))
        if f[7]:
            words[f[0]][-1][2].append(f[7])
    return {p: [(t, h) for _, t, h in w] for p, w in words.items()}, seconds


def plain(pictures, psm):
    texts, start = {}, time.monotonic()
    for p in pictures:
        texts[p] = subprocess.run(["tesseract", p, "-", "-l", "ben", "--psm", str(psm)], capture_output=True,
                                  text=True).stdout.split()
    seconds = time.monotonic() - start
    queries = sorted({t for ws in texts.values() for t in ws})
    run = subprocess.run([TOOL, "-f", os.path.join(OUT, "0-Data.txt"), "suggest", "--tsv", "-n", "3", "-"],
                         input="\n".join(queries) + "\n", capture_output=True, text=True)
    found = {}
    for row in run.stdout.splitlines():
        f = row.split("\t")
        found.setdefault(f[0], []).append(f[2])
    return {p: [(t, found.get(t, [])) for t in ws] for p, ws in texts.items()}, seconds


def longest(words):
    return max(words, key=lambda w: len(w[0]), default=("", []))


def score(cases, read):
    first = top3 = 0
    for picture, expected in cases:
        _, heads = longest(read[picture])
        first += bool(heads) and canon(heads[0]) == canon(expected)
        top3 += canon(expected) in [canon(h) for h in heads[:3]]
    return first, top3


def line_score(cases, read):
    hit = total = 0
    for picture, expected in cases:
        got = [canon(h[0]) for _, h in read[picture] if h]
        total += len(expected)
        hit += sum(canon(e) in got for e in expected)
    return hit, total


def main():
    os.makedirs(OUT, exist_ok=True)
    words = lexicon()
    known = set(words)
    pool = [w for w in words if held_out(w) and 2 <= len(w) <= 14]
    rng.shuffle(pool)
    exact = pool[:N]
    inflected = []
    for base in pool[N:]:
        form = base + rng.choice(ENDINGS)
        if form not in known and len(inflected) < N:
            inflected.append((form, base))
    for line in open(os.path.join(ROOT, "tests", "find", "sets", "inflection-hand.tsv"), encoding="utf-8"):
        form, base, _ = line.rstrip("\n").split("\t")
        inflected.append((form, base))
    forms = {f for f, _ in inflected}
    with open(os.path.join(OUT, "0-Data.txt"), "w", encoding="utf-8") as f:
        for w in words:
            if w not in forms:
                f.write(f"{w} [ - ]  gloss of {w}\r\n")
    sets = []  # (name, [(picture, expected)], psm)
    styles = [("black", "white"), ("#333333", "#dddddd")]
    for px in (16, 12):
        for name, items in (("exact", [(w, w) for w in exact]), ("inflected", inflected)):
            cases = []
            for i, (text, expected) in enumerate(items):
                fg, bg = styles[i % 2]
                cases.append((render(os.path.join(OUT, f"{name}-{px}-{i}.png"), text, px=px, fg=fg, bg=bg), expected))
            sets.append((f"{name}, Noto Sans Bengali {px} px", cases, 7))
    fonts = ["Lohit Bengali", "Mukti", "Likhan", "Noto Serif Bengali", "Noto Sans Bengali"]
    hard = []
    for i, w in enumerate(pool[2 * N:3 * N]):
        font, px = fonts[i % len(fonts)], [10, 14, 20, 24][i % 4]
        fg, bg = [("black", "white"), ("white", "#202020"), ("#eeeeee", "#1565c0")][i % 3]
        hard.append((render(os.path.join(OUT, f"hard-{i}.png"), w, font=font, px=px, fg=fg, bg=bg,
                            jpeg=i % 2 == 0, blur=i % 4 == 1), w))
    sets.append(("exact, other fonts, 10-24 px, light on dark, JPEG, blur", hard, 7))
    lines = []
    for i in range(max(10, N // 15)):
        chosen = pool[3 * N + 8 * i:3 * N + 8 * i + rng.randint(4, 8)]
        lines.append((render(os.path.join(OUT, f"line-{i}.png"), " ".join(chosen), px=16), chosen))
    page_words = pool[4 * N:4 * N + 120]
    page = [(render(os.path.join(OUT, "page.png"), " ".join(page_words), px=15, width=900), page_words)]

    print("| set | cases | plain Tesseract, then `suggest`: first / top-3 | `quillmere-dict ocr`: first / top-3 |")
    print("|---|---|---|---|")
    times = []
    for name, cases, psm in sets:
        pics = [p for p, _ in cases]
        mine, t_mine = ours(pics)
        base, t_base = plain(pics, psm)
        times.append((len(pics), t_mine, t_base))
        (f1, t1), (f2, t2) = score(cases, base), score(cases, mine)
        n = len(cases)
        print(f"| {name} | {n} | {100 * f1 / n:.1f}% / {100 * t1 / n:.1f}% | {100 * f2 / n:.1f}% / {100 * t2 / n:.1f}% |")
    for name, cases, psm in (("whole lines of 4-8 words (words found first)", lines, 7),
                             ("a rendered page of 120 words, 15 px (words found first)", page, 3)):
        pics = [p for p, _ in cases]
        mine, _ = ours(pics)
        base, _ = plain(pics, psm)
        (h1, n), (h2, _) = line_score(cases, base), line_score(cases, mine)
        print(f"| {name} | {n} | {100 * h1 / n:.1f}% | {100 * h2 / n:.1f}% |")
    pictures = sum(n for n, _, _ in times)
    one = ours([sets[0][1][0][0]])[1]
    print(f"\nTime a one-word picture: quillmere-dict ocr {1000 * (sum(t for _, t, _ in times) - len(times) * one) / (pictures - len(times)):.0f} ms "
          f"after the first (the first with the model's load: {1000 * one:.0f} ms); "
          f"tesseract started afresh: {1000 * sum(t for _, _, t in times) / pictures:.0f} ms")


main()
