#!/usr/bin/python3
# The values python3-xlrd gives for cells of an .xls workbook, one line a cell, in the order
# asked: the cells come on standard input, one "sheet name<tab>row<tab>column" a line.
#   n <the double's 8 bytes, little-endian, in hex>   a number (dates too)
#   s <the text's UTF-8 bytes in hex>                  a text ("s " for the empty text)
#   b 0|1, e <BIFF error code>, empty                  booleans, errors, no value
#   ? <reason>                                         xlrd has no such sheet or cell
# Usage: xls_cell_values.py workbook.xls < cells
import os
import struct
import sys

import xlrd

# xlrd's remarks on formulas it cannot decode go to its log, not among the answers.
book = xlrd.open_workbook(sys.argv[1], logfile=open(os.devnull, 'w'))
for line in sys.stdin.read().splitlines():
    name, row, col = line.split('\t')
    row, col = int(row), int(col)
    try:
        sheet = book.sheet_by_name(name)
        cell = sheet.cell(row, col)
    except Exception as e:  # noqa: BLE001 - the reason is the answer
        print('? %s' % type(e).__name__)
        continue
    if cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
        print('n ' + struct.pack('<d', cell.value).hex())
    elif cell.ctype == xlrd.XL_CELL_TEXT:
        print('s ' + cell.value.encode('utf-8').hex())
    elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
        print('b %d' % cell.value)
    elif cell.ctype == xlrd.XL_CELL_ERROR:
        print('e %d' % cell.value)
    else:
        print('empty')
