#!/usr/bin/python3
"""Oracle of the property-modifier walk: for every .doc of the corpus that python3-olefile
reads as Word 97-2003, every grpprl of every character and paragraph page named by the bin
tables (FIB pairs 12 and 13), walked sprm by sprm by MS-DOC's operand-length rules.  Prints
per file: the grpprls walked, those whose sprms end inside them, and the sprms counted.

    /usr/bin/python3 word/doc/tests/doc_sprms.py ../shared/corpus/document > word/doc/tests/data/doc_sprms.txt
"""
import os
import struct
import sys

import olefile

SIZES = [1, 1, 2, 4, 2, 2, 0, 3]


def operand_length(opcode, data, at):
    def byte(k):
        return data[at + k] if at + k < len(data) else 0
    size = SIZES[opcode >> 13]
    if size:
        return size
    if opcode in (0xD608, 0xD606):
        return (byte(0) | byte(1) << 8) + 1
    if opcode == 0xC615:
        if byte(0) < 255:
            return byte(0) + 1
        d = byte(1)
        return 4 * d + 3 * byte(2 + 4 * d) + 3
    return byte(0) + 1


def walk(grpprl):
    at, sprms = 0, 0
    while len(grpprl) - at >= 2:
        opcode = grpprl[at] | grpprl[at + 1] << 8
        size = 2 + operand_length(opcode, grpprl, at + 2)
        sprms += 1
        if at + size > len(grpprl):
            return sprms, False
        at += size
    return sprms, True


def grpprls(wd, table, kind):
    fc, lcb = struct.unpack_from("<II", wd, 154 + 8 * kind)
    if lcb < 4 or fc + lcb > len(table):
        return
    n = (lcb - 4) // 8
    for i in range(n):
        pn = struct.unpack_from("<I", table, fc + 4 * (n + 1) + 4 * i)[0]
        if (pn & 0x3FFFFF) * 512 + 512 > len(wd):
            continue
        page = wd[(pn & 0x3FFFFF) * 512:(pn & 0x3FFFFF) * 512 + 512]
        crun = page[511]
        entry = 1 if kind == 12 else 13
        if 4 * (crun + 1) + entry * crun > 511:
            continue
        for r in range(crun):
            off = page[4 * (crun + 1) + entry * r] * 2
            if off == 0 or off >= 511:
                continue
            if kind == 12:
                length, start = page[off], off + 1
                if start + length > 511:
                    continue
                yield page[start:start + length]
            else:
                c = page[off]
                if c:
                    length, start = 2 * c - 1, off + 1
                else:
                    length, start = 2 * page[off + 1], off + 2
                if length < 2 or start + length > 511:
                    continue
                yield page[start + 2:start + length]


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
        total = clean = sprms = 0
        for kind in (12, 13):
            for g in grpprls(wd, table, kind):
                s, ok = walk(g)
                total += 1
                clean += ok
                sprms += s
        print(f"{name}\t{total}\t{clean}\t{sprms}")


if __name__ == "__main__":
    main()
