#!/usr/bin/python3
"""Oracle of find: for each corpus .doc that antiword reads, a table of words and how often a
plain search finds each in the text that antiword and wvText print, with the four option sets
(0 none, 1 match case, 2 whole words, 3 both).  Matches may overlap (a search goes on one
character after a match's start).  Whole words: the characters beside a match must not be word
characters, where an apostrophe, hyphen or full stop joins a word only with a word character
beyond it.

Words chosen per document from antiword's text (ASCII letters only):
  frequent  the two most frequent words of five letters or more
  part      a word of three or four letters found more often inside longer words than alone
  cased     a word that appears both capitalised and in lower case (the capitalised form)
  field     field-code words that no reader prints: HYPERLINK, PAGEREF, MERGEFORMAT
  absent    up to two words of five letters or more that wvText prints and antiword does not
            (headers, footers, hidden text, text boxes)

Each line: file, kind, word, options, antiword's count, wvText's count (tab-separated).

    /usr/bin/python3 word/doc/tests/find_oracle.py ../shared/corpus/document > word/doc/tests/data/find_oracle.txt
"""
import collections
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# Word characters; the third value marks the joining ones.
WORD_RANGES = [
    (0x27, 0x27, 1), (0x2D, 0x2E, 1), (0x30, 0x39, 0), (0x41, 0x5A, 0), (0x61, 0x7A, 0),
    (0xAD, 0xAD, 1), (0xC0, 0xD6, 0), (0xD8, 0xF6, 0), (0xF8, 0xFF, 0), (0x100, 0x241, 0),
    (0x1E00, 0x1EFF, 0), (0x2010, 0x2014, 1), (0x2019, 0x2019, 1), (0x2BC, 0x2BC, 1),
    (0x275C, 0x275C, 1),
]


def word_kind(c):
    """None for a character that is not a word character, else its joining flag."""
    if c is None:
        return None
    o = ord(c)
    for first, last, joining in WORD_RANGES:
        if first <= o <= last:
            return joining
    return None


def joins(neighbour, beyond):
    kind = word_kind(neighbour)
    if kind is None:
        return False
    return kind == 0 or word_kind(beyond) is not None


def count(text, word, options):
    hay = text if options & 1 else text.lower()
    needle = word if options & 1 else word.lower()
    n = 0
    i = hay.find(needle)
    while i >= 0:
        ok = True
        if options & 2:
            end = i + len(needle)
            before = text[i - 1] if i >= 1 else None
            before2 = text[i - 2] if i >= 2 else None
            after = text[end] if end < len(text) else None
            after2 = text[end + 1] if end + 1 < len(text) else None
            ok = not joins(before, before2) and not joins(after, after2)
        if ok:
            n += 1
        i = hay.find(needle, i + 1)
    return n


def decode(data):
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("latin-1")


def antiword(path):
    r = subprocess.run(["antiword", "-w", "0", "-m", "UTF-8.txt", path], capture_output=True,
                       timeout=60)
    return decode(r.stdout) if r.returncode == 0 else None


def wvtext(path, work):
    out = os.path.join(work, "wv.txt")
    if os.path.exists(out):
        os.remove(out)
    try:
        subprocess.run(["wvText", path, out], capture_output=True, timeout=30)
    except subprocess.TimeoutExpired:
        return None
    if not os.path.exists(out):
        return None
    with open(out, "rb") as f:
        return decode(f.read())


def choose(a_text, w_text):
    words = re.findall(r"[A-Za-z]+", a_text)
    lower = collections.Counter(w.lower() for w in words)
    chosen = []
    frequent = [w for w, _ in lower.most_common() if len(w) >= 5][:2]
    chosen += [("frequent", w) for w in frequent]
    for w, n in lower.most_common():
        if 3 <= len(w) <= 4 and count(a_text, w, 0) > 2 * count(a_text, w, 2) > 0:
            chosen.append(("part", w))
            break
    forms = set(words)
    for w, _ in lower.most_common():
        cap = w.capitalize()
        if len(w) >= 3 and cap in forms and w in forms:
            chosen.append(("cased", cap))
            break
    chosen += [("field", w) for w in ("HYPERLINK", "PAGEREF", "MERGEFORMAT")]
    if w_text is not None:
        printed = set(lower)
        extra = collections.Counter(w.lower() for w in re.findall(r"[A-Za-z]+", w_text)
                                    if len(w) >= 5 and w.lower() not in printed)
        # Only words the wvText text holds as whole ASCII words and antiword nowhere, even
        # inside a longer word.
        for w, _ in extra.most_common():
            if count(a_text, w, 0) == 0 and len([k for k, _ in chosen if k == "absent"]) < 2:
                chosen.append(("absent", w))
    return chosen


def main():
    corpus = sys.argv[1]
    refused = set()
    with open(os.path.join(HERE, "data", "text_outcomes.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 2 and fields[1] == "refused":
                refused.add(fields[0])
    with open(os.path.join(HERE, "data", "load_refusals.txt"), encoding="utf-8") as f:
        for line in f:
            if line and not line.startswith("#"):
                refused.add(line.split("\t")[0])
    with tempfile.TemporaryDirectory() as work:
        for name in sorted(os.listdir(corpus)):
            if not name.endswith(".doc") or name in refused:
                continue
            path = os.path.join(corpus, name)
            a_text = antiword(path)
            if a_text is None or not a_text.strip():
                continue
            w_text = wvtext(path, work)
            for kind, word in choose(a_text, w_text):
                for options in range(4):
                    a = count(a_text, word, options)
                    w = count(w_text, word, options) if w_text is not None else -1
                    print("\t".join([name, kind, word, str(options), str(a), str(w)]))


main()
