#!/usr/bin/python3
# Converts .xls workbooks to .xlsx with LibreOffice (headless, one run, a profile in the given
# folder) and prints what openpyxl reads of each conversion: "file" and the workbook's name, then
# every formula cell as "Sheet!A1 =text", an array formula's first cell with " array C1:C3".
# Usage: lo_xlsx_formulas.py folder workbook.xls...
import os
import subprocess
import sys
import warnings

warnings.simplefilter('ignore')
import openpyxl

folder, sources = sys.argv[1], sys.argv[2:]
subprocess.run(['soffice', '--headless', '-env:UserInstallation=file://' + os.path.join(folder, 'profile'),
                '--convert-to', 'xlsx', '--outdir', folder] + sources,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=240, check=True)
for source in sources:
    name = os.path.splitext(os.path.basename(source))[0]
    print('file', name)
    book = openpyxl.load_workbook(os.path.join(folder, name + '.xlsx'))
    for sheet in book.worksheets:
        for row in sheet.iter_rows():
            for cell in row:
                if cell.data_type != 'f':
                    continue
                line = '%s!%s %s' % (sheet.title, cell.coordinate, cell.value)
                attributes = sheet.formula_attributes.get(cell.coordinate)
                if attributes and attributes.get('t') == 'array':
                    line += ' array ' + attributes.get('ref', '')
                print(line)
