#!/usr/bin/python3
"""Oracle of the stylesheet, list and plex readers: for every .doc of the corpus that
python3-olefile reads as Word 97-2003, read straight from the table stream by MS-DOC's
layouts.  Prints per file, tab-separated: the style count, the style names joined by '|'
(non-ASCII as \\uXXXX, an empty style as nothing), the entry counts of the PLCs of sections
(pair 6), header stories (11), main-text fields (16), header fields (17), footnote references
(2), endnote references (46) and comment references (4), the list count (cLst) and the
override count (lfoMac); "-" for a table that is not there or does not fit its stream.

    /usr/bin/python3 word/doc/tests/doc_tables.py ../shared/corpus/document > word/doc/tests/data/doc_tables.txt
"""
import os
import struct
import sys

import olefile

PLCS = [(6, 12), (11, 0), (16, 2), (17, 2), (2, 2), (46, 2), (4, 30)]


def escape(text):
    return "".join(c if 0x20 <= ord(c) < 0x7F and c not in "|\\" else "\\u%04X" % ord(c) for c in text)


def pair(wd, i):
    return struct.unpack_from("<II", wd, 154 + 8 * i)


def styles(wd, table):
    fc, lcb = pair(wd, 1)
    if lcb < 6 or fc + lcb > len(table):
        return "-", "-"
    cb_stshi, cstd, base = struct.unpack_from("<HHH", table, fc)
    at, end = fc + 2 + cb_stshi, fc + lcb
    names = []
    for _ in range(cstd):
        if at + 2 > end:
            return "-", "-"
        cb = struct.unpack_from("<H", table, at)[0]
        start = at + 2
        if start + cb > end:
            return "-", "-"
        name = ""
        if cb:
            count = struct.unpack_from("<H", table, start + base)[0]
            # A name that runs past its entry is left empty.
            if count <= cb - base:
                if base + 2 + 2 * count <= cb:
                    raw = table[start + base + 2:start + base + 2 + 2 * count]
                    name = raw.decode("utf-16-le", errors="surrogatepass")
            else:
                n = count & 0xFF
                if base + 1 + n <= cb:
                    raw = table[start + base + 1:start + base + 1 + n]
                    name = "".join(chr(b) if 0x80 <= b < 0xA0 and b in (0x81, 0x8D, 0x8F, 0x90, 0x9D)
                                   else bytes([b]).decode("cp1252") for b in raw)
        names.append(escape(name))
        at = start + cb
    return str(cstd), "|".join(names)


def plc_count(wd, table, index, size):
    fc, lcb = pair(wd, index)
    if lcb == 0:
        return "0"
    if lcb < 4 or fc + lcb > len(table) or (lcb - 4) % (size + 4):
        return "-"
    return str((lcb - 4) // (size + 4))


def lists(wd, table):
    fc, lcb = pair(wd, 73)
    lst = "0" if lcb < 3 else (str(struct.unpack_from("<H", table, fc)[0]) if fc + lcb <= len(table) else "-")
    fc, lcb = pair(wd, 74)
    lfo = "0" if lcb < 5 else (str(struct.unpack_from("<I", table, fc)[0] & 0xFFFF) if fc + lcb <= len(table) else "-")
    return lst, lfo


def find(ole, name):
    for entry in ole.listdir(streams=True, storages=False):
        if len(entry) == 1 and entry[0].lower() == name.lower():
            return entry
    return None


def main():
    folder = sys.argv[1]
    for name in sorted(os.listdir(folder)):
        if not name.lower().endswith(".doc"):
            continue
        try:
            ole = olefile.OleFileIO(os.path.join(folder, name))
            wd = ole.openstream(find(ole, "WordDocument")).read()
            if wd[0:2] != b"\xec\xa5" or len(wd) < 898 or struct.unpack_from("<H", wd, 10)[0] & 0x100:
                continue
            if struct.unpack_from("<H", wd, 152)[0] < 93:
                continue
            table = ole.openstream(find(ole, "1Table" if wd[11] & 2 else "0Table")).read()
        except Exception:
            continue
        count, names = styles(wd, table)
        fields = [name, count, names] + [plc_count(wd, table, i, s) for i, s in PLCS] + list(lists(wd, table))
        print("\t".join(fields))


main()
