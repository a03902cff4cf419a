#!/usr/bin/python3
# Prints what python3-olefile and python3-xlrd read of an .xls workbook's sheets: per
# BOUNDSHEET of the workbook stream (olefile) its name, visibility, type and the substream
# type of the BOF it points at with the number of records up to that substream's EOF; then
# per worksheet (xlrd) its name, used rows and columns. Usage: xls_sheets.py workbook.xls
import struct
import sys

import olefile
import xlrd

ole = olefile.OleFileIO(sys.argv[1])
name = [n for n in ('Workbook', 'WORKBOOK', 'workbook') if ole.exists(n)][0]
data = ole.openstream(name).read()
ole.close()


def records(at):
    while at + 4 <= len(data):
        rid, length = struct.unpack_from('<HH', data, at)
        yield at, rid, data[at + 4:at + 4 + length]
        at += 4 + length


for at, rid, body in records(0):
    if rid == 0x000A:
        break
    if rid != 0x0085:
        continue
    position, visibility, kind = struct.unpack_from('<IBB', body)
    count, option = body[6], body[7]
    text = body[8:8 + (2 * count if option & 1 else count)].decode('utf-16-le' if option & 1 else 'latin-1')
    sub, n = -1, 0
    for _, sid, sbody in records(position):
        if n == 0:
            sub = struct.unpack_from('<H', sbody, 2)[0] if sid == 0x0809 else -1
        n += 1
        if sid == 0x000A:
            break
    print('boundsheet %s visibility %d type %d substream 0x%02x records %d' % (text, visibility, kind, sub, n))
book = xlrd.open_workbook(sys.argv[1], on_demand=True)
for index, sheet_name in enumerate(book.sheet_names()):
    sheet = book.sheet_by_index(index)
    print('sheet %s visibility %d rows %d cols %d' % (sheet_name, sheet.visibility, sheet.nrows, sheet.ncols))
