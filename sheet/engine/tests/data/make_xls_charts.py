#!/usr/bin/python3
# Writes xls_charts.txt beside this script: the charts openpyxl reads in LibreOffice's .xlsx
# conversion of every corpus .xls: per chart its sheet, title and series (name text or link,
# value and category links). Run once; the output is committed:
#   /usr/bin/python3 sheet/engine/tests/data/make_xls_charts.py ../shared/corpus [conversions]
# (conversions: a folder that already holds the .xlsx files of make_xls_formulas.py).
import glob
import os
import subprocess
import sys
import tempfile

import openpyxl

from openpyxl_chart_words import ref

corpus = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))
work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix='qrn-lo-xls-')
books = sorted(glob.glob(os.path.join(corpus, 'spreadsheet', '*.xls')))
if len(sys.argv) <= 2:
    for start in range(0, len(books), 20):
        subprocess.run(['timeout', '600', 'soffice', '--headless', '-env:UserInstallation=file://' + work + '/profile',
                        '--convert-to', 'xlsx', '--outdir', work] + books[start:start + 20],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def text_of(title):
    if title is None or title.tx is None:
        return ''
    if title.tx.rich is not None:
        out = []
        for p in title.tx.rich.p:
            for r in (p.r or []):
                out.append(r.t or '')
        return ''.join(out)
    if title.tx.strRef is not None:
        return '=' + title.tx.strRef.f
    return ''


out = open(os.path.join(here, 'xls_charts.txt'), 'w')
for path in books:
    name = os.path.basename(path)
    converted = os.path.join(work, name[:-4] + '.xlsx')
    if not os.path.exists(converted):
        continue
    try:
        wb = openpyxl.load_workbook(converted)
    except Exception:
        continue
    lines = []
    for index, ws in enumerate(wb._sheets):
        for chart in getattr(ws, '_charts', []):
            lines.append('chart %d %s\n' % (index, text_of(chart.title).encode('unicode_escape').decode('ascii')))
            for s in chart.series:
                tx = '-'
                if s.tx is not None:
                    if s.tx.strRef is not None:
                        tx = '=' + s.tx.strRef.f
                    elif s.tx.v is not None:
                        tx = s.tx.v
                val = ref(s.val) if s.val is not None else ref(s.yVal)
                cat = ref(s.cat) if s.cat is not None else ref(s.xVal)
                lines.append('series %s\t%s\t%s\n' % (tx.encode('unicode_escape').decode('ascii'), val, cat))
    if lines:
        out.write('file %s\n' % name)
        out.writelines(lines)
out.close()
