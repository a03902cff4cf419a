#!/usr/bin/python3
# Writes xls_formulas.tsv.gz beside this script: every cell formula of the corpus .xls files as
# openpyxl reads LibreOffice's .xlsx conversion of each, one line per cell,
# "file<TAB>sheet-index<TAB>row<TAB>col<TAB>formula" (0-based), files LibreOffice cannot convert
# left out. Run once; the output is committed:
#   /usr/bin/python3 sheet/engine/tests/data/make_xls_formulas.py ../shared/corpus
import atexit
import shutil
import glob
import gzip
import os
import subprocess
import sys
import tempfile

import openpyxl

corpus = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))
work = tempfile.mkdtemp(prefix='qrn-lo-xls-')
atexit.register(shutil.rmtree, work, True)
books = sorted(glob.glob(os.path.join(corpus, 'spreadsheet', '*.xls')))
for start in range(0, len(books), 20):
    subprocess.run(['timeout', '600', 'soffice', '--headless',
                    '-env:UserInstallation=file://' + work + '/profile',
                    '--convert-to', 'xlsx', '--outdir', work] + books[start:start + 20],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
lines = []
for path in books:
    name = os.path.basename(path)
    converted = os.path.join(work, name[:-4] + '.xlsx')
    if not os.path.exists(converted):
        continue
    try:
        wb = openpyxl.load_workbook(converted)
    except Exception:
        continue
    for index, ws in enumerate(wb.worksheets):
        for row in ws.iter_rows():
            for c in row:
                v = c.value
                if hasattr(v, 'text'):  # array formulas
                    v = v.text
                if isinstance(v, str) and v.startswith('='):
                    text = v.replace('\t', ' ').replace('\n', ' ')
                    lines.append('%s\t%d\t%d\t%d\t%s\n' % (name, index, c.row - 1, c.column - 1, text))
with gzip.open(os.path.join(here, 'xls_formulas.tsv.gz'), 'wt', compresslevel=9) as out:
    out.writelines(lines)
