#!/usr/bin/python3
"""Writes data/list_start_patches.txt: copies of simple-list.doc whose first list level starts
at 2^32 - 16 in upper roman and in lower letters (the file offsets of the level's start value
and number format, found through olefile).

    /usr/bin/python3 word/doc/tests/list_start_patches.py ../shared/corpus/document > word/doc/tests/data/list_start_patches.txt
"""
import os
import struct
import sys

import olefile

BASE = "simple-list.doc"


def file_offset(ole, stream, offset):
    entry = ole.direntries[ole._find(stream)]
    size = ole.sectorsize
    sector = entry.isectStart
    for _ in range(offset // size):
        sector = ole.fat[sector]
    return (sector + 1) * size + offset % size


def main():
    ole = olefile.OleFileIO(os.path.join(sys.argv[1], BASE))
    word = ole.openstream("WordDocument").read()
    table = "1Table" if struct.unpack_from("<H", word, 0xA)[0] & 0x200 else "0Table"
    data = ole.openstream(table).read()
    fc_lst = struct.unpack_from("<I", word, 0x2E2)[0]
    count = struct.unpack_from("<H", data, fc_lst)[0]
    level = fc_lst + 2 + 28 * count  # the first list's first LVLF
    start = file_offset(ole, table, level)
    nfc = file_offset(ole, table, level + 4)
    for name, format_code in (("start_roman.doc", 1), ("start_letter.doc", 4)):
        print(f"{name}\tX\tbase\t{BASE}")
        print(f"{name}\tX\tpatch\t{start}\t{struct.pack('<I', 0xFFFFFFF0).hex()}")
        print(f"{name}\tX\tpatch\t{nfc}\t{format_code:02x}")


main()
