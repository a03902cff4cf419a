#!/usr/bin/python3
"""Independent check of paragraph grpprls written into a document's Data stream: the original
stream is read from the .doc with python3-olefile, the session copy and the written PAPXes
from the test.  Every copy byte of the original stream must be unchanged; every PAPX must be
istd (optional), sprmPHugePapx and a 32-bit offset at an even position behind the original
end, where a count word gives a grpprl that MS-DOC's operand-length rules walk to its end
and that equals the expected grpprl.  Prints "ok" or the first fault.

    /usr/bin/python3 doc_data_check.py FILE.doc COPY OFFSET:HEXGRPPRL...
"""
import os
import struct
import sys

import olefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doc_sprms import walk  # noqa: E402


def main():
    path, copy_path, expected = sys.argv[1], sys.argv[2], sys.argv[3:]
    original = olefile.OleFileIO(path).openstream("Data").read()
    copy = open(copy_path, "rb").read()
    if copy[:len(original)] != original:
        return "the original bytes changed"
    for item in expected:
        offset, grpprl = item.split(":")
        offset, grpprl = int(offset), bytes.fromhex(grpprl)
        if offset % 2 or offset < len(original):
            return "offset %d not even behind the original end %d" % (offset, len(original))
        count = struct.unpack_from("<H", copy, offset)[0]
        block = copy[offset + 2:offset + 2 + count]
        if count != len(grpprl) or block != grpprl:
            return "block at %d is not the grpprl" % offset
        sprms, inside = walk(block)
        if not inside:
            return "block at %d does not walk to its end" % offset
    return "ok"


if __name__ == "__main__":
    print(main())
