#!/usr/bin/python3
"""Oracle of the drawing readers: for every .doc of the corpus that python3-olefile reads as
Word 97-2003 with a drawing block (FIB pair 50), walk the office-art records by MS-ODRAW's
layouts and print per main-text shape anchor (PlcfSpa, pair 40), tab-separated: the file, the
anchor's cp, its shape id, the shape's kind (0 text box group, 1 text box, 2 picture, 3 other:
a shape container found by id directly, a group when the id is its first shape container's),
the blip index (0 none) and the BSE delay offset (- none); and per file a line "file * count"
with the number of shape containers in the drawings.  Files whose records do not fit their
block print "file ! bad".

    /usr/bin/python3 word/doc/tests/doc_drawings.py ../shared/corpus/document > word/doc/tests/data/doc_drawings.txt
"""
import os
import struct
import sys

import olefile


def pair(wd, i):
    return struct.unpack_from("<II", wd, 154 + 8 * i)


class Rec:
    def __init__(self, kind, inst, data_at, length):
        self.kind, self.inst, self.at, self.length, self.kids = kind, inst, data_at, length, []


def parse(block, at, end, depth, parent):
    # Record headers of 8 bytes; stray bytes (types below 0xF000) are stepped over one by one.
    accept = {0xF000: lambda d: d == 0, 0xF002: lambda d: d == 0, 0xF003: lambda d: d <= 2,
              0xF004: lambda d: d <= 3, 0xF001: lambda d: d < 16}
    while end - at >= 9 and len(block) - at >= 9:
        ver_inst, kind, length = struct.unpack_from("<HHI", block, at)
        if kind < 0xF000:
            at += 1
            continue
        data = at + 8
        if data + length > len(block):
            raise ValueError("past the block")
        if kind in accept:
            if accept[kind](depth):
                rec = Rec(kind, ver_inst >> 4, data, length)
                parent.kids.append(rec)
                parse(block, data, data + length, depth + 1, rec)
        elif kind in (0xF007, 0xF00A, 0xF00B, 0xF00D, 0xF00F):
            parent.kids.append(Rec(kind, ver_inst >> 4, data, length))
        at = data + length


def shape_id(block, sp):
    for k in sp.kids:
        if k.kind == 0xF00A and k.length >= 4:
            return struct.unpack_from("<I", block, k.at)[0]
    return None


def blip(block, sp):
    for k in sp.kids:
        if k.kind == 0xF00B:
            for i in range(min(k.inst, k.length // 6)):
                pid, value = struct.unpack_from("<HI", block, k.at + 6 * i)
                if pid & 0x3FFF == 0x104:
                    return value
    return None


def has_textbox(sp):
    return any(k.kind == 0xF00D for k in sp.kids)


def find(block, container, spid):
    first = True
    for k in container.kids:
        if k.kind == 0xF003:
            r = find(block, k, spid)
            if r is not None:
                return r
        elif k.kind == 0xF004:
            describes = container.kind == 0xF003 and first
            first = False
            if shape_id(block, k) == spid:
                return container if describes else k
    return None


def kind_of(block, rec):
    spcs = [k for k in rec.kids if k.kind == 0xF004] if rec.kind == 0xF003 else None
    if rec.kind == 0xF003:
        if sum(1 for s in spcs if has_textbox(s)) == 1:
            return 0, None
        for s in spcs:
            b = blip(block, s)
            if b is not None:
                return 2, b
        return 3, None
    if has_textbox(rec):
        return 1, None
    b = blip(block, rec)
    return (2, b) if b is not None else (3, None)


def delay(block, layer, index):
    if not index:
        return None
    for dgg in (k for k in layer.kids if k.kind == 0xF000):
        for store in (k for k in dgg.kids if k.kind == 0xF001):
            bses = [k for k in store.kids if k.kind == 0xF007]
            if index <= len(bses):
                bse = bses[index - 1]
                return struct.unpack_from("<I", block, bse.at + 28)[0] if bse.length >= 36 else None
    return None


def count_spc(rec):
    return sum((1 if k.kind == 0xF004 else 0) + count_spc(k) for k in rec.kids)


def open_document(path):
    """(ole, WordDocument bytes, table stream bytes) of an unencrypted Word 97-2003 file with a
    FIB that reaches pair 50, else None."""
    try:
        ole = olefile.OleFileIO(path)
        wd = ole.openstream("WordDocument").read()
        if struct.unpack_from("<H", wd, 0)[0] != 0xA5EC or len(wd) < 154 + 8 * 51:
            return None
        flags = struct.unpack_from("<H", wd, 0xA)[0]
        if flags & 0x0100:
            return None  # encrypted
        tname = "1Table" if flags & 0x0200 else "0Table"
        if not ole.exists(tname):
            return None
        return ole, wd, ole.openstream(tname).read()
    except Exception:
        return None


def main(folder):
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".doc"):
            continue
        opened = open_document(os.path.join(folder, name))
        if opened is None:
            continue
        _, wd, table = opened
        if struct.unpack_from("<H", wd, 152)[0] < 51:
            continue
        fc, lcb = pair(wd, 50)
        if lcb == 0 or fc + lcb > len(table):
            continue
        block = table[fc:fc + lcb]
        layer = Rec(0, 0, 0, lcb)
        try:
            parse(block, 0, lcb, 0, layer)
        except ValueError:
            print("%s\t!\tbad" % name)
            continue
        print("%s\t*\t%d" % (name, count_spc(layer)))
        sfc, slcb = pair(wd, 40)
        if slcb < 4 or (slcb - 4) % 30 or sfc + slcb > len(table):
            continue
        n = (slcb - 4) // 30
        for i in range(n):
            cp = struct.unpack_from("<I", table, sfc + 4 * i)[0]
            spid = struct.unpack_from("<I", table, sfc + 4 * (n + 1) + 26 * i)[0]
            rec = None
            for dg in (k for k in layer.kids if k.kind == 0xF002):
                rec = find(block, dg, spid)
                if rec is not None:
                    break
            if rec is None:
                kind, index = 3, None
            else:
                kind, index = kind_of(block, rec)
            d = delay(block, layer, index)
            print("%s\t%d\t%d\t%d\t%d\t%s" % (name, cp, spid, kind, index or 0,
                                              "-" if d is None else str(d)))


if __name__ == "__main__":
    main(sys.argv[1])
