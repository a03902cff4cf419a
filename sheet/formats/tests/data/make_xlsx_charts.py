#!/usr/bin/python3
# Writes xlsx_charts.txt beside this script: what openpyxl reads of every corpus .xlsx and
# .xlsm: per chart (sheet index, in drawing order) its type and options (its first chart
# group's), title (a line per paragraph), axes with their
# number formats, and per series its value and category references and cached values; per
# chart sheet a line; per comment its cell and text. Run once; the output is committed:
#   /usr/bin/python3 sheet/formats/tests/data/make_xlsx_charts.py ../shared/corpus
import os
import sys
import warnings

warnings.simplefilter('ignore')
import openpyxl
from openpyxl.chartsheet import Chartsheet

corpus = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', '..', 'engine', 'tests', 'data'))
from openpyxl_chart_words import flags, kind, ref  # noqa: E402


def esc(t):
    return t.replace('\r', '').encode('unicode_escape').decode('ascii')


def title(t):
    if t is None or t.tx is None:
        return ''
    if t.tx.strRef is not None:
        cache = t.tx.strRef.strCache
        return cache.pt[0].v if cache is not None and cache.pt else ''
    if t.tx.rich is None:
        return ''
    # Each paragraph is a line of the title.
    return '\n'.join(''.join(r.t or '' for r in (p.r or [])) for p in t.tx.rich.p)


def cached(x):
    if x is None:
        return '-'
    numbers = x.numRef.numCache if x.numRef is not None else getattr(x, 'numLit', None)
    if numbers is not None:
        return ','.join('%g' % float(p.v) for p in sorted(numbers.pt, key=lambda p: p.idx) if p.v is not None) or '-'
    texts = x.strRef.strCache if getattr(x, 'strRef', None) is not None else getattr(x, 'strLit', None)
    if texts is not None:
        return ','.join(esc(p.v) for p in sorted(texts.pt, key=lambda p: p.idx) if p.v is not None) or '-'
    return '-'


def axes(chart):
    if kind(chart) == 'pie':
        return []
    out = []
    for name in ('x', 'y'):
        axis = getattr(chart, name + '_axis', None)
        if axis is None:
            continue
        fmt = axis.numFmt.formatCode if axis.numFmt is not None and axis.numFmt.formatCode else '-'
        out.append('axis %s %s\t%s\n' % (name, esc(fmt), esc(title(axis.title)) or '-'))
    return out


books = []
for root, _, files in os.walk(corpus):
    for f in files:
        if f.lower().endswith(('.xlsx', '.xlsm')):
            books.append(os.path.relpath(os.path.join(root, f), corpus))
out = open(os.path.join(here, 'xlsx_charts.txt'), 'w')
for name in sorted(books):
    try:
        wb = openpyxl.load_workbook(os.path.join(corpus, name))
    except Exception:
        continue
    lines = []
    for index, ws in enumerate(wb._sheets):
        if isinstance(ws, Chartsheet):
            lines.append('chartsheet %d\n' % index)
        for chart in getattr(ws, '_charts', []):
            lines.append('chart %d %s %s %s\n' % (index, kind(chart), flags(chart), esc(title(chart.title))))
            lines.extend(axes(chart))
            # The series of every chart group (a column chart combined with a line chart).
            for s in (s for group in getattr(chart, '_charts', [chart]) for s in group.series):
                val = s.val if s.val is not None else s.yVal
                cat = s.cat if s.cat is not None else s.xVal
                lines.append('series %s\t%s\t%s\t%s\n' % (ref(val), ref(cat), cached(val), cached(cat)))
        if not isinstance(ws, Chartsheet):
            for row in ws.iter_rows():
                for cell in row:
                    if cell.comment is not None:
                        lines.append('comment %d %s %s\n' % (index, cell.coordinate, esc(cell.comment.text or '')))
    if lines:
        out.write('file %s\n' % name)
        out.writelines(lines)
out.close()
