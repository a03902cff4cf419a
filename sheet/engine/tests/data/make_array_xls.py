#!/usr/bin/python3
"""Writes arrays.xls and arrays.xlsx beside this script: LibreOffice's .xls (BIFF8) and .xlsx
conversions of a workbook that openpyxl writes (so both hold LibreOffice's results), the fixtures
of the array-formula tests. Run once; the output is committed:
    /usr/bin/python3 sheet/engine/tests/data/make_array_xls.py
Sheet Arrays: A1:A3 1, 2, 3; B1:B3 10, 20, 30; C1:C3 {=A1:A3*2}; E2:F3 {=A2:B3+1};
H1 =SUM(C1:C3); H2 =C2+F3. Sheet Other: A1:A2 {=Arrays!A1:A2*3}; B1 =SUM(Arrays!C1:C3).
"""
import os
import shutil
import subprocess
import tempfile

import openpyxl

here = os.path.dirname(os.path.abspath(__file__))
work = tempfile.mkdtemp(prefix='qrn-lo-arrays-')
book = openpyxl.Workbook()
ws = book.active
ws.title = 'Arrays'
for r in range(1, 4):
    ws.cell(r, 1, r)
    ws.cell(r, 2, 10 * r)


def array(sheet, ref, text):
    # openpyxl 3.0 writes an array formula from the first cell's formula attributes.
    first = ref.split(':')[0]
    sheet[first] = text
    sheet.formula_attributes[first] = {'t': 'array', 'ref': ref}


array(ws, 'C1:C3', '=A1:A3*2')
array(ws, 'E2:F3', '=A2:B3+1')
ws['H1'] = '=SUM(C1:C3)'
ws['H2'] = '=C2+F3'
other = book.create_sheet('Other')
array(other, 'A1:A2', '=Arrays!A1:A2*3')
other['B1'] = '=SUM(Arrays!C1:C3)'
source = os.path.join(work, 'arrays.xlsx')
book.save(source)
subprocess.run(['soffice', '--headless', '-env:UserInstallation=file://' + work + '/profile',
                '--convert-to', 'xls:MS Excel 97', '--outdir', work, source],
               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
shutil.copy(os.path.join(work, 'arrays.xls'), os.path.join(here, 'arrays.xls'))
os.makedirs(os.path.join(work, 'lo'))
subprocess.run(['soffice', '--headless', '-env:UserInstallation=file://' + work + '/profile',
                '--convert-to', 'xlsx:Calc MS Excel 2007 XML', '--outdir', os.path.join(work, 'lo'), source],
               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
shutil.copy(os.path.join(work, 'lo', 'arrays.xlsx'), os.path.join(here, 'arrays.xlsx'))
shutil.rmtree(work)
