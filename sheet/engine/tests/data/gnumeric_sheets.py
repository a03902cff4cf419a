#!/usr/bin/python3
# Converts an .xls workbook to .xlsx with gnumeric's ssconvert and prints the sheet names that
# openpyxl reads in the conversion, one a line. Usage: gnumeric_sheets.py workbook.xls folder
import os
import subprocess
import sys

import openpyxl

target = os.path.join(sys.argv[2], 'gnumeric.xlsx')
subprocess.run(['ssconvert', sys.argv[1], target], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
for name in openpyxl.load_workbook(target).sheetnames:
    print(name)
