#!/usr/bin/python3
# Writes xls_chart_details.txt beside this script: per chart of every corpus .xls, as openpyxl
# reads LibreOffice's .xlsx conversion of it, the chart type and its options, the axes shown and
# each series' cached values. Radar, bubble and stock-with-volume charts are marked "flagged".
# Run once; the output is committed:
#   /usr/bin/python3 sheet/engine/tests/data/make_xls_chart_details.py ../shared/corpus [conversions]
# (conversions: a folder that already holds LibreOffice's .xlsx files of the corpus .xls).
import glob
import os
import subprocess
import sys
import tempfile

import openpyxl

from openpyxl_chart_words import flags, kind

corpus = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))
work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix='qrn-lo-xls-')
books = sorted(glob.glob(os.path.join(corpus, 'spreadsheet', '*.xls')))
if len(sys.argv) <= 2:
    for start in range(0, len(books), 20):
        subprocess.run(['timeout', '600', 'soffice', '--headless', '-env:UserInstallation=file://' + work + '/profile',
                        '--convert-to', 'xlsx', '--outdir', work] + books[start:start + 20],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

def cached(source):
    if source is None:
        return '-'
    ref = source.numRef
    if ref is None or ref.numCache is None:
        return '-'
    return ','.join('%g' % float(p.v) for p in sorted(ref.numCache.pt, key=lambda p: p.idx) if p.v is not None) or '-'


def shown_axes(chart):
    if kind(chart) == 'pie':
        return '-'
    out = []
    for name, axis_id in (('x_axis', 0), ('y_axis', 1)):
        axis = getattr(chart, name, None)
        if axis is not None and not axis.delete:
            out.append(str(axis_id))
    return ' '.join(out) or '-'


out = open(os.path.join(here, 'xls_chart_details.txt'), 'w')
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
            groups = [c.tagname for c in getattr(chart, '_charts', [chart])]
            marks = []
            if 'radarChart' in groups:
                marks.append('radar')
            if 'bubbleChart' in groups:
                marks.append('bubble')
            if 'stockChart' in groups and 'barChart' in groups:
                marks.append('stock-with-volume')
            head = 'chart %d %s %s axes %s' % (index, kind(chart), flags(chart), shown_axes(chart))
            if marks:
                head += ' flagged ' + ','.join(marks)
            lines.append(head + '\n')
            for s in chart.series:
                lines.append('values %s\n' % cached(s.val if s.val is not None else s.yVal))
    if lines:
        out.write('file %s\n' % name)
        out.writelines(lines)
out.close()
