#!/usr/bin/python3
"""LibreOffice's CSV of the active sheet of corpus .xls workbooks, the texts the grid draws.

Usage: make_visible_csv.py CORPUS_SPREADSHEET_FOLDER NAME.xls ...; writes NAME.csv here.
The active sheet is the one python3-xlrd reads as selected (the first when none is)."""
import os, shutil, subprocess, sys, tempfile
import xlrd

here = os.path.dirname(os.path.abspath(__file__))
folder = sys.argv[1]
for name in sys.argv[2:]:
    path = os.path.join(folder, name)
    book = xlrd.open_workbook(path, formatting_info=True, on_demand=True)
    sheets = book.sheet_names()
    active = next((i for i in range(len(sheets)) if book.sheet_by_index(i).sheet_selected), 0)
    out = tempfile.mkdtemp()
    subprocess.run(['soffice', '--headless', '--convert-to',
                    'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1',
                    '--outdir', out, path], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    stem = os.path.splitext(name)[0]
    # One file per sheet ("NAME-SHEET.csv"), or "NAME.csv" alone for a one-sheet workbook.
    produced = os.path.join(out, '%s-%s.csv' % (stem, sheets[active]))
    if not os.path.exists(produced):
        produced = os.path.join(out, stem + '.csv')
    shutil.copy(produced, os.path.join(here, stem + '.csv'))
    shutil.rmtree(out)
