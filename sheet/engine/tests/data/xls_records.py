#!/usr/bin/python3
# Prints the BIFF record sequence of an .xls file's workbook stream as olefile reads it:
# one line "offset id length" per record, then "end SIZE". Exit 2 when olefile refuses the file.
import struct
import sys

import olefile

try:
    ole = olefile.OleFileIO(sys.argv[1])
    name = 'Workbook' if ole.exists('Workbook') else ('Book' if ole.exists('Book') else None)
    if name is None:
        sys.exit(2)
    data = ole.openstream(name).read()
except Exception:
    sys.exit(2)
pos = 0
out = []
while pos + 4 <= len(data):
    rid, length = struct.unpack_from('<HH', data, pos)
    out.append('%d %d %d' % (pos, rid, length))
    pos += 4 + length
out.append('end %d' % len(data))
print('\n'.join(out))
