#!/usr/bin/python3
# Turns a document of DWordBuilder's (one piece of 8-bit text at 2048, the CLX last in its
# table stream, zeros after it) into a fast-saved one whose second piece names bytes of the
# first: the first piece keeps characters [0, K) and the second shows the text's first N - K
# characters again, N being the text's length; the streams keep their sizes.
#   /usr/bin/python3 make_shared_piece.py DOC SECOND_PIECE_LENGTH
import struct
import sys

import olefile

path, second = sys.argv[1], int(sys.argv[2])
ole = olefile.OleFileIO(path, write_mode=True)
word = bytearray(ole.openstream("WordDocument").read())
table = bytearray(ole.openstream("1Table").read())
fc_clx, lcb_clx = struct.unpack_from("<II", word, 154 + 33 * 8)
assert table[fc_clx] == 2 and lcb_clx == 21
n = struct.unpack_from("<I", table, fc_clx + 9)[0]
k = n - second
pcd = table[fc_clx + 13:fc_clx + 21]
clx = struct.pack("<BIIII", 2, 28, 0, k, n) + pcd + pcd
assert fc_clx + len(clx) <= len(table) and not any(table[fc_clx + 21:fc_clx + len(clx)])
table[fc_clx:fc_clx + len(clx)] = clx
struct.pack_into("<I", word, 154 + 33 * 8 + 4, len(clx))
struct.pack_into("<H", word, 10, struct.unpack_from("<H", word, 10)[0] | 0x0004)  # the FIB's fast-saved flag
ole.write_stream("WordDocument", bytes(word))
ole.write_stream("1Table", bytes(table))
ole.close()
