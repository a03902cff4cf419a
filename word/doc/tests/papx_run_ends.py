#!/usr/bin/python3
"""Checks, through python3-olefile, that every paragraph run of a .doc ends behind a paragraph
end where it ends inside text.  MS-DOC finds a paragraph's end as the end of the PAPX FKP run
that holds its characters, when that end lies in the character's piece: so every run end that
lies in a piece's bytes (at its end included) must follow a paragraph mark (13), a cell or row
mark (7) or a section or page break (12).  Run ends outside every piece (bytes no text uses)
end no paragraph.

Usage: papx_run_ends.py FILE.doc

Prints "runs N" and then one line "end FC after CHARACTER" for each run end that breaks the
rule.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doc_sprms import find  # noqa: E402
from make_fastsave_fixture import pieces_of  # noqa: E402

import olefile  # noqa: E402

PARAGRAPH_ENDS = (7, 12, 13)


def run_ends(wd, table):
    fc, lcb = struct.unpack_from("<II", wd, 154 + 8 * 13)
    n = (lcb - 4) // 8
    ends = []
    for i in range(n):
        pn = struct.unpack_from("<I", table, fc + 4 * (n + 1) + 4 * i)[0] & 0x3FFFFF
        page = wd[pn * 512:pn * 512 + 512]
        crun = page[511]
        ends.extend(struct.unpack_from("<%dI" % crun, page, 4))
    return ends


def main(path):
    ole = olefile.OleFileIO(path)
    wd = ole.openstream(find(ole, "WordDocument")).read()
    table = ole.openstream(find(ole, "1Table" if wd[11] & 2 else "0Table")).read()
    fc_clx, lcb_clx = struct.unpack_from("<II", wd, 154 + 8 * 33)
    cps, pcds = pieces_of(table, fc_clx, lcb_clx)
    pieces = []
    for i, (_, fc, _) in enumerate(pcds):
        count = cps[i + 1] - cps[i]
        if fc & 0x40000000:
            start = (fc & 0x3FFFFFFF) // 2
            pieces.append((start, start + count, 1))
        else:
            pieces.append((fc, fc + 2 * count, 2))
    ends = run_ends(wd, table)
    print("runs", len(ends))
    for end in ends:
        for start, stop, width in pieces:
            if start < end <= stop:
                character = wd[end - 1] if width == 1 else struct.unpack_from("<H", wd, end - 2)[0]
                if character not in PARAGRAPH_ENDS:
                    print("end", end, "after", character)
                break


if __name__ == "__main__":
    main(sys.argv[1])
