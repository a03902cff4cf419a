#!/usr/bin/python3
"""The formulas of corpus .xls workbooks as python3-openpyxl reads them from LibreOffice's .xlsx
conversion: the texts the formula bar shows for those cells.

Usage: make_formula_texts.py CORPUS_SPREADSHEET_FOLDER NAME.xls ...; writes formula-texts.txt
here, one "NAME<TAB>sheet index<TAB>row<TAB>column<TAB>formula" line per formula cell (0-based)."""
import os, shutil, subprocess, sys, tempfile
import openpyxl

here = os.path.dirname(os.path.abspath(__file__))
folder = sys.argv[1]
lines = []
out = tempfile.mkdtemp()
profile = tempfile.mkdtemp()
try:
    subprocess.run(['soffice', '-env:UserInstallation=file://' + profile, '--headless', '--convert-to', 'xlsx',
                    '--outdir', out] + [os.path.join(folder, n) for n in sys.argv[2:]],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for name in sys.argv[2:]:
        book = openpyxl.load_workbook(os.path.join(out, os.path.splitext(name)[0] + '.xlsx'))
        for index, sheet in enumerate(book.worksheets):
            for row in sheet.iter_rows():
                for cell in row:
                    if cell.data_type == 'f' and isinstance(cell.value, str):
                        lines.append('%s\t%d\t%d\t%d\t%s' % (name, index, cell.row - 1, cell.column - 1, cell.value))
finally:
    shutil.rmtree(out)
    shutil.rmtree(profile)
with open(os.path.join(here, 'formula-texts.txt'), 'w', encoding='utf-8') as f:
    f.write('\n'.join(lines) + '\n')
