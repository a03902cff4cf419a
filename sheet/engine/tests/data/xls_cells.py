#!/usr/bin/python3
# Prints every cell of an .xls workbook as python3-xlrd reads it, one line a cell:
# sheet, row, column, cell type, value (repr), format index, and the formatting runs of a
# text cell. Usage: xls_cells.py workbook.xls
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
for sheet in book.sheets():
    runs = sheet.rich_text_runlist_map
    for r in range(sheet.nrows):
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_EMPTY:
                continue
            value = cell.value
            if isinstance(value, float) and value == int(value) and abs(value) < 1e15:
                value = int(value)
            print("%s\t%d\t%d\t%d\t%r\t%d\t%r" % (sheet.name, r, c, cell.ctype, value, cell.xf_index,
                                                  runs.get((r, c), [])))
