#!/usr/bin/python3
# Seeds of xls_chart_read_fuzz: every chart substream (BOF of type 0x20 .. its EOF) of the
# corpus .xls files, one file each.
#   /usr/bin/python3 fuzz/xls_chart_read_seeds.py ../shared/corpus build-fuzz/seeds/xls_chart_read
import glob
import os
import struct
import sys

import olefile

corpus, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
for path in sorted(glob.glob(os.path.join(corpus, 'spreadsheet', '*.xls'))):
    try:
        ole = olefile.OleFileIO(path)
        stream = ole.openstream('Workbook').read()
    except Exception:
        continue
    pos, start, n = 0, None, 0
    while pos + 4 <= len(stream):
        rid, length = struct.unpack_from('<HH', stream, pos)
        if rid == 0x0809 and length >= 4 and struct.unpack_from('<H', stream, pos + 6)[0] == 0x20:
            start = pos
        pos += 4 + length
        if rid == 0x000A and start is not None:
            with open(os.path.join(out, '%s.%d' % (os.path.basename(path), n)), 'wb') as f:
                f.write(stream[start:pos])
            start, n = None, n + 1
