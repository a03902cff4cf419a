#!/usr/bin/env python3
"""Oracle for the document-store tests: reads the tables of Word 97-2003 documents with
olefile, by the PLC and STTB layouts of the binary format, and prints them one per line.

  doc PATH TABLE_SIZE MAIN FTN HDD ATN EDN TXBX HDRTXBX   a document that is read
  skip PATH REASON                                        not an unencrypted Word 97-2003 file
  plc KIND COUNT POSITIONS... ELEMENTS...                 positions in decimal, elements in hex
  sttb KIND WIDE EXTRA COUNT ENTRIES...                   entries in hex, length prefix included
  bad KIND                                                lengths past the stream, not whole
                                                          entries, or strings past their bytes
"""
import struct
import sys

import olefile

# Element sizes of the plexes by the index of their fc/lcb pair.
PLEXES = {2: 2, 3: 0, 4: 30, 5: 0, 6: 12, 11: 0, 16: 2, 17: 2, 18: 2, 19: 2, 22: 4, 23: 0,
          40: 26, 41: 26, 42: 4, 43: 0, 46: 2, 47: 0, 48: 2, 55: 2, 56: 22, 57: 2, 58: 22,
          59: 2, 75: 6, 76: 6, 89: 4, 90: 2}
STRING_TABLES = [15, 21, 37, 91]


def read_doc(path):
    try:
        ole = olefile.OleFileIO(path)
    except Exception as error:  # broken compound files are the C++ side's to refuse
        print("skip", path, "notole")
        return
    with ole:
        if not ole.exists("WordDocument"):
            print("skip", path, "noword")
            return
        wd = ole.openstream("WordDocument").read()
        if len(wd) < 34:
            print("skip", path, "short")
            return
        ident, nfib = struct.unpack_from("<HH", wd, 0)
        flags, = struct.unpack_from("<H", wd, 10)
        if ident != 0xA5EC or nfib < 0xC1:
            print("skip", path, "version")
            return
        if flags & 0x0100:
            print("skip", path, "encrypted")
            return
        name = "1Table" if flags & 0x0200 else "0Table"
        if not ole.exists(name):
            print("skip", path, "notable")
            return
        table = ole.openstream(name).read()
    at = 32
    csw, = struct.unpack_from("<H", wd, at)
    at += 2 + 2 * csw
    cslw, = struct.unpack_from("<H", wd, at)
    lw = at + 2
    at = lw + 4 * cslw
    if cslw < 11 or at + 2 > len(wd):
        print("skip", path, "fib")
        return
    lengths = [struct.unpack_from("<I", wd, lw + 4 * k)[0] for k in (3, 4, 5, 7, 8, 9, 10)]
    pairs, = struct.unpack_from("<H", wd, at)
    at += 2
    if at + 8 * pairs > len(wd):
        print("skip", path, "fib")
        return
    fclcb = [struct.unpack_from("<II", wd, at + 8 * k) for k in range(pairs)]
    print("doc", path, len(table), *lengths)
    for kind, size in sorted(PLEXES.items()):
        if kind >= pairs:
            continue
        fc, lcb = fclcb[kind]
        if lcb == 0:
            continue
        if fc + lcb > len(table) or lcb < 4 or (lcb - 4) % (size + 4) != 0:
            print("bad", kind)
            continue
        n = (lcb - 4) // (size + 4)
        positions = struct.unpack_from("<%dI" % (n + 1), table, fc)
        base = fc + 4 * (n + 1)
        elements = [table[base + i * size:base + (i + 1) * size].hex() for i in range(n)] if size else []
        print("plc", kind, n, *positions, *elements)
    for kind in STRING_TABLES:
        if kind >= pairs:
            continue
        fc, lcb = fclcb[kind]
        if lcb == 0 or (kind == 91 and lcb <= 6):
            continue
        end = fc + lcb
        if end > len(table) or lcb < 4:
            print("bad", kind)
            continue
        first, = struct.unpack_from("<H", table, fc)
        wide = first == 0xFFFF
        header = 6 if wide else 4
        if lcb < header:
            print("bad", kind)
            continue
        if wide:
            count, extra = struct.unpack_from("<HH", table, fc + 2)
        else:
            count = first
            extra, = struct.unpack_from("<H", table, fc + 2)
        at = fc + header
        entries = []
        for _ in range(count):
            if at + (2 if wide else 1) > end:
                entries = None
                break
            if wide:
                n, = struct.unpack_from("<H", table, at)
                size = 2 + 2 * n + extra
            else:
                n = table[at]
                size = 1 + n + extra
            if at + size > end:
                entries = None
                break
            entries.append(table[at:at + size].hex())
            at += size
        if entries is None:
            print("bad", kind)
            continue
        print("sttb", kind, int(wide), extra, count, *entries)


for argument in sys.argv[1:]:
    read_doc(argument)
