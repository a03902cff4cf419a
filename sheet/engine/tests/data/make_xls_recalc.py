#!/usr/bin/python3
# Writes xls_recalc.tsv.gz beside this script: for every corpus .xls that LibreOffice converted
# for xls_formulas.tsv.gz, the values gnumeric computes (ssconvert --recalc to .xlsx, read back
# with openpyxl data_only) at each formula cell, "file<TAB>sheet<TAB>row<TAB>col<TAB>value"
# (0-based; n:number, s:text, b:boolean, e:error, empty). Run once; the output is committed:
#   /usr/bin/python3 sheet/engine/tests/data/make_xls_recalc.py ../shared/corpus
import atexit
import shutil
import gzip
import os
import subprocess
import sys
import tempfile

import openpyxl

corpus = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))
work = tempfile.mkdtemp(prefix='qrn-gnm-xls-')
atexit.register(shutil.rmtree, work, True)
cells = {}
with gzip.open(os.path.join(here, 'xls_formulas.tsv.gz'), 'rt') as f:
    for line in f:
        name, sheet, row, col, _ = line.rstrip('\n').split('\t', 4)
        cells.setdefault(name, set()).add((int(sheet), int(row), int(col)))


def value(v):
    if v is None:
        return 'empty'
    if isinstance(v, bool):
        return 'b:%d' % v
    if isinstance(v, (int, float)):
        return 'n:%r' % float(v)
    if hasattr(v, 'toordinal'):
        return 'd:' + v.isoformat()
    s = str(v)
    if s.startswith('#'):
        return 'e:' + s
    return 's:' + s.replace('\t', ' ').replace('\n', ' ')


lines = []
for name in sorted(cells):
    out = os.path.join(work, name + '.xlsx')
    try:
        subprocess.run(['timeout', '120', 'ssconvert', '--recalc', os.path.join(corpus, 'spreadsheet', name), out],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wb = openpyxl.load_workbook(out, data_only=True)
    except Exception:
        continue
    sheets = wb.worksheets
    for (s, r, c) in sorted(cells[name]):
        if s >= len(sheets) or not hasattr(sheets[s], 'cell'):
            continue
        lines.append('%s\t%d\t%d\t%d\t%s\n' % (name, s, r, c, value(sheets[s].cell(row=r + 1, column=c + 1).value)))
with gzip.open(os.path.join(here, 'xls_recalc.tsv.gz'), 'wt', compresslevel=9) as f:
    f.writelines(lines)
