#!/usr/bin/python3
# The BIFF records of an .xls file's workbook stream as olefile reads it.
#   xls_records.py FILE: one line "offset id length" per record, then "end SIZE".
#   xls_records.py --formulas FILE: one line per cell FORMULA record, "row col tokens extra" in
#   hex ("-" for none; CONTINUE records joined); exit 2 for encrypted or pre-BIFF8 streams.
#   xls_records.py --sheet-formulas FILE: the same lines led by the sheet's index.
# Exit 2 when olefile refuses the file or finds no workbook stream.
import struct
import sys

import olefile

by_sheet = sys.argv[1] == '--sheet-formulas'
formulas = sys.argv[1] == '--formulas' or by_sheet
path = sys.argv[2] if formulas else sys.argv[1]
try:
    ole = olefile.OleFileIO(path)
    name = 'Workbook' if ole.exists('Workbook') else ('Book' if ole.exists('Book') and not formulas else None)
    if name is None:
        sys.exit(2)
    data = ole.openstream(name).read()
except Exception:
    sys.exit(2)
pos = 0
out = []
records = []
while pos + 4 <= len(data):
    rid, length = struct.unpack_from('<HH', data, pos)
    out.append('%d %d %d' % (pos, rid, length))
    body = data[pos + 4:pos + 4 + length]
    if rid == 0x003C and records:
        records[-1][1] += body
    else:
        records.append([rid, body])
    pos += 4 + length
out.append('end %d' % len(data))
if formulas:
    out = []
    sheet = -2
    for rid, body in records:
        if rid == 0x0809:
            sheet += 1
        if rid == 0x002F:
            sys.exit(2)
        if rid == 0x0809 and len(body) >= 2 and struct.unpack_from('<H', body, 0)[0] != 0x0600:
            sys.exit(2)
        if rid == 0x0006 and len(body) >= 22:
            row, col = struct.unpack_from('<HH', body, 0)
            cce = struct.unpack_from('<H', body, 20)[0]
            tokens = body[22:22 + cce]
            if len(tokens) == cce:
                line = '%d %d %s %s' % (row, col, tokens.hex() or '-', body[22 + cce:].hex() or '-')
                out.append(('%d ' % sheet if by_sheet else '') + line)
print('\n'.join(out))
