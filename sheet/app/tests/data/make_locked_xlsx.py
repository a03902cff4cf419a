#!/usr/bin/python3
# Makes locked.xlsx: sheet "Locked" protected (no password), A1:A3 unlocked (1, 2, 3),
# B1:B3 locked (10, 20, 30), C1 unlocked.
#   python3 make_locked_xlsx.py locked.xlsx
import sys

import openpyxl
from openpyxl.styles import Protection

book = openpyxl.Workbook()
sheet = book.active
sheet.title = "Locked"
for row in range(1, 4):
    sheet.cell(row, 1, row).protection = Protection(locked=False)
    sheet.cell(row, 2, row * 10)
sheet.cell(1, 3).protection = Protection(locked=False)
sheet.protection.sheet = True
book.save(sys.argv[1])
