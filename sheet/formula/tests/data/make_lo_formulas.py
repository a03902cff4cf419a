#!/usr/bin/python3
# Writes FormulaEvalTestData.formulas beside this script: the cell formulas of the corpus's
# FormulaEvalTestData.xls as openpyxl reads LibreOffice's .xlsx conversion of it, one line per
# cell, "sheet-index row col formula" (0-based). Run once; the output is committed:
#   /usr/bin/python3 sheet/formula/tests/data/make_lo_formulas.py ../shared/corpus
import atexit
import shutil
import os
import subprocess
import sys
import tempfile

import openpyxl

corpus = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))
work = tempfile.mkdtemp(prefix='qrn-lo-')
atexit.register(shutil.rmtree, work, True)
subprocess.run(['soffice', '--headless', '-env:UserInstallation=file://' + work + '/profile',
                '--convert-to', 'xlsx', '--outdir', work,
                os.path.join(corpus, 'spreadsheet', 'FormulaEvalTestData.xls')], check=True,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wb = openpyxl.load_workbook(os.path.join(work, 'FormulaEvalTestData.xlsx'))
with open(os.path.join(here, 'FormulaEvalTestData.formulas'), 'w') as out:
    for index, ws in enumerate(wb.worksheets):
        for row in ws.iter_rows():
            for c in row:
                if isinstance(c.value, str) and c.value.startswith('='):
                    out.write('%d %d %d %s\n' % (index, c.row - 1, c.column - 1, c.value))
