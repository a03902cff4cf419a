#!/usr/bin/python3
# Converts an .xls workbook to .xlsx with LibreOffice (headless, a profile in the given folder)
# and prints what openpyxl reads of the conversion: each sheet by name, then each of its
# charts: its kind, its title, category-axis and value-axis titles, and per series the values,
# categories and name (a link or the literal text). Usage: lo_xlsx_charts.py workbook.xls folder
# [--options] (--options: the chart line also gives the grouping and bar direction, "-" when none,
# and each series line ends with its cached values)
import os
import subprocess
import sys
import warnings

warnings.simplefilter('ignore')
import openpyxl

from openpyxl_chart_words import ref

source, folder = sys.argv[1], sys.argv[2]
subprocess.run(['soffice', '--headless', '-env:UserInstallation=file://' + os.path.join(folder, 'profile'),
                '--convert-to', 'xlsx', '--outdir', folder, source],
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=240, check=True)
converted = os.path.join(folder, os.path.splitext(os.path.basename(source))[0] + '.xlsx')


def text_of(title):
    if title is None or title.tx is None or title.tx.rich is None:
        return ''
    return ''.join(r.t or '' for p in title.tx.rich.p for r in (p.r or []))


def axis_title(axis):
    return text_of(axis.title) if axis is not None and axis.title is not None else ''


wb = openpyxl.load_workbook(converted)
options = '--options' in sys.argv[3:]
for sheet in wb._sheets:
    print('sheet %s' % sheet.title)
    for chart in getattr(sheet, '_charts', []):
        kind = chart.tagname
        if options:
            kind += ' %s %s' % (getattr(chart, 'grouping', None) or '-', getattr(chart, 'barDir', None) or '-')
        print('chart %s %s|%s|%s' % (kind, text_of(chart.title), axis_title(getattr(chart, 'x_axis', None)),
                                     axis_title(getattr(chart, 'y_axis', None))))
        for s in chart.series:
            name = '-'
            if s.tx is not None:
                name = '=' + s.tx.strRef.f if s.tx.strRef is not None else (s.tx.v or '-')
            val = ref(s.val) if s.val is not None else ref(s.yVal)
            cat = ref(s.cat) if s.cat is not None else ref(s.xVal)
            line = 'series %s\t%s\t%s' % (val, cat, name)
            if options:
                source = s.val if s.val is not None else s.yVal
                cache = source.numRef.numCache if source is not None and source.numRef is not None else None
                line += '\t' + (','.join('%g' % float(p.v) for p in cache.pt) if cache is not None else '-')
            print(line)
