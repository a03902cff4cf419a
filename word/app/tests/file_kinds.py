#!/usr/bin/env python3
"""Writes the file kind of every corpus file (tests/data/corpus_kinds.txt): the word processor's
rules for telling a file's kind, applied by a reader of its own (compound files through their
header, FAT, mini FAT and directory; packages through zipfile).

Usage: file_kinds.py CORPUS_FOLDER > word/app/tests/data/corpus_kinds.txt
Each line: the path below the corpus folder, a tab, the kind (0 to 12) or "damaged" for a
compound file whose structure cannot be followed to the stream the rules read, or a zip
archive whose parts cannot be read."""
import os
import re
import struct
import sys
import zipfile

FREE, END = 0xFFFFFFFF, 0xFFFFFFFE


class Damaged(Exception):
    pass


def chain(fat, start, limit):
    out, seen = [], set()
    while start not in (END, FREE):
        if start >= len(fat) or start in seen or len(out) > limit:
            raise Damaged()
        seen.add(start)
        out.append(start)
        start = fat[start]
    return out


def compound_streams(data):
    """The names and first bytes (up to 2) of the root storage's streams."""
    if len(data) < 512:
        raise Damaged()
    shift = struct.unpack_from("<H", data, 30)[0]
    mini_shift = struct.unpack_from("<H", data, 32)[0]
    if shift not in (9, 12) or mini_shift != 6:
        raise Damaged()
    size = 1 << shift
    fat_count, dir_start = struct.unpack_from("<II", data, 44)
    mini_cutoff, minifat_start, minifat_count, difat_start, difat_count = struct.unpack_from("<IIIII", data, 56)

    def sector(n):
        off = (n + 1) * size
        if off + size > len(data) + size:  # a short last sector is read as far as it goes
            raise Damaged()
        return data[off:off + size]

    difat = list(struct.unpack_from("<109I", data, 76))
    n, seen = difat_start, set()
    while n not in (END, FREE) and len(seen) < difat_count + 1:
        if n in seen:
            raise Damaged()
        seen.add(n)
        s = sector(n)
        entries = struct.unpack("<%dI" % (size // 4), s.ljust(size, b"\0"))
        difat += entries[:-1]
        n = entries[-1]
    fat = []
    for s in difat[:fat_count]:
        if s in (FREE, END):
            continue
        fat += struct.unpack("<%dI" % (size // 4), sector(s).ljust(size, b"\0"))
    limit = len(data) // size + 2

    def read_chain(start, fat_table, unit, source):
        return b"".join(source(n) for n in chain(fat_table, start, limit))

    directory = read_chain(dir_start, fat, size, sector)
    entries = []
    for i in range(len(directory) // 128):
        e = directory[i * 128:(i + 1) * 128]
        name_len = struct.unpack_from("<H", e, 64)[0]
        name = e[:max(0, min(name_len, 64) - 2)].decode("utf-16-le", "replace")
        kind = e[66]
        left, right, child = struct.unpack_from("<III", e, 68)
        start, length = struct.unpack_from("<II", e, 116)
        entries.append((name, kind, left, right, child, start, length))
    if not entries:
        raise Damaged()
    root = entries[0]
    ministream = b""
    minifat = []
    if minifat_start not in (END, FREE):
        minifat_bytes = read_chain(minifat_start, fat, size, sector)
        minifat = list(struct.unpack("<%dI" % (len(minifat_bytes) // 4), minifat_bytes[:len(minifat_bytes) // 4 * 4]))
    # The root's children: the red-black tree walked from its child.
    names = {}
    stack, seen = [root[4]], set()
    while stack:
        i = stack.pop()
        if i == FREE or i >= len(entries) or i in seen:
            continue
        seen.add(i)
        name, kind, left, right, child, start, length = entries[i]
        stack += [left, right]
        if kind == 2:
            names[name] = (start, length)

    def first_bytes(start, length):
        if length < mini_cutoff:
            nonlocal ministream
            if not ministream:
                ministream = read_chain(root[5], fat, size, sector)
            blocks = chain(minifat, start, limit * 64)
            if not blocks:
                return b""
            off = blocks[0] * 64
            return ministream[off:off + 2]
        blocks = chain(fat, start, limit)
        return sector(blocks[0])[:2] if blocks else b""

    return names, first_bytes


def word_package(path):
    try:
        with zipfile.ZipFile(path) as z:
            types = z.read("[Content_Types].xml").decode("utf-8", "replace")
            rels = z.read("_rels/.rels").decode("utf-8", "replace")
    except Exception:
        # An archive whose entries cannot be read is damaged, not a file of another kind.
        if open(path, "rb").read(4) == b"PK\x03\x04":
            raise Damaged()
        return False
    main = None
    for m in re.finditer(r"<Relationship\b[^>]*>", rels):
        tag = m.group(0)
        if re.search(r'Type="[^"]*/officeDocument"', tag):
            t = re.search(r'Target="([^"]*)"', tag)
            main = t.group(1).lstrip("/") if t else None
    if not main:
        return False
    wanted = ("application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
              "application/vnd.ms-word.document.macroEnabled.main+xml")
    for m in re.finditer(r"<Override\b[^>]*>", types):
        tag = m.group(0)
        p = re.search(r'PartName="([^"]*)"', tag)
        if p and p.group(1).lstrip("/").lower() == main.lower():
            c = re.search(r'ContentType="([^"]*)"', tag)
            return bool(c) and c.group(1) in wanted
    ext = main.rsplit(".", 1)[-1].lower()
    for m in re.finditer(r"<Default\b[^>]*>", types):
        tag = m.group(0)
        e = re.search(r'Extension="([^"]*)"', tag)
        if e and e.group(1).lower() == ext:
            c = re.search(r'ContentType="([^"]*)"', tag)
            return bool(c) and c.group(1) in wanted
    return False


def line_breaks(data, text_named):
    for i, b in enumerate(data):
        if b == 10:
            return 8
        if b == 13:
            return 9 if data[i + 1:i + 2] == b"\n" else 7
        if b < 32 and b != 9 and not text_named:
            return 0
    return 9


def kind(path):
    data = open(path, "rb").read()
    if data[:8] == bytes.fromhex("D0CF11E0A1B11AE1"):
        try:
            names, first = compound_streams(data)
            if "WordDocument" in names:
                magic = first(*names["WordDocument"])
                value = struct.unpack("<H", magic)[0] if len(magic) == 2 else None
                return {0xA5EC: 2, 0xA5DC: 3}.get(value, 0)
            if "EncryptionInfo" in names and "EncryptedPackage" in names:
                return 12
        except (Damaged, struct.error):
            return "damaged"
    else:
        try:
            if word_package(path):
                return 1
        except Damaged:
            return "damaged"
    name = os.path.basename(path)
    text_named = len(name) >= 4 and name.endswith(".txt")
    sample = data[:128]
    if not text_named:
        if sample.startswith(b"{\\rtf"):
            return 5
        if len(sample) >= 18 and sample.startswith(b"<?xml") and b"Word.Document" in sample[1:]:
            return 4
        if len(sample) >= 8 and any(m in sample for m in (b"HTML", b"html", b"/TITLE", b"/FONT", b"/CENTER", b"/HEAD", b"DTD", b"dtd")):
            return 6
        if sample.startswith(b"%PDF"):
            return 11
    if sample.startswith(b"\xEF\xBB\xBF"):
        return 10
    return line_breaks(data, text_named)


def main():
    root = sys.argv[1]
    for folder, _, files in sorted(os.walk(root)):
        for f in sorted(files):
            path = os.path.join(folder, f)
            rel = os.path.relpath(path, root)
            if rel in ("README.md", "LICENSE", "NOTICE") or rel.endswith(("/LICENSE", "/README.md")):
                continue
            print("%s\t%s" % (rel, kind(path)))


if __name__ == "__main__":
    main()
