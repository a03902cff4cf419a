#!/usr/bin/python3
# LibreOffice's rendering of charts of the same data and type as the chart snapshots: the cells
# B1:E8 of the first sheet of the corpus file 34775.xls (read with xlrd) go into one .xlsx per
# chart (openpyxl, the chart below the cells), which LibreOffice exports to PDF and pdftoppm
# rasterises to a PNG 240 pixels wide; the cells also go to cells_34775.txt. Run from the project
# root:
#   /usr/bin/python3 sheet/chart/tests/data/make_lo_charts.py
import os, subprocess, sys, tempfile
import xlrd
from openpyxl import Workbook
from openpyxl.chart import AreaChart, BarChart, LineChart, PieChart, Reference, ScatterChart, Series
from openpyxl.chart import BarChart3D, StockChart

here = os.path.dirname(os.path.abspath(__file__))
corpus = os.path.join(here, '..', '..', '..', '..', '..', 'shared', 'corpus', 'spreadsheet', '34775.xls')
sheet = xlrd.open_workbook(corpus).sheet_by_index(0)
rows = [[sheet.cell_value(r, c) for c in range(1, 5)] for r in range(8)]
# The cells as xlrd reads them, one row a line, for the test's comparison of series values.
with open(os.path.join(here, 'cells_34775.txt'), 'w') as f:
    for r in rows:
        f.write(' '.join(repr(v) for v in r) + '\n')

def bar(kind, grouping=None, three=False):
    def make(ws):
        c = BarChart3D() if three else BarChart()
        c.type = kind
        if grouping:
            c.grouping = grouping
            c.overlap = 100
        c.add_data(Reference(ws, min_col=1, max_col=2, min_row=1, max_row=8))
        return c
    return make

def simple(cls, cols=2, **kw):
    def make(ws):
        c = cls()
        for k, v in kw.items():
            setattr(c, k, v)
        c.add_data(Reference(ws, min_col=1, max_col=cols, min_row=1, max_row=8))
        return c
    return make

def scatter(ws):
    c = ScatterChart()
    xs = Reference(ws, min_col=1, min_row=1, max_row=8)
    s = Series(Reference(ws, min_col=2, min_row=1, max_row=8), xs)
    s.marker.symbol = 'diamond'
    s.graphicalProperties.line.noFill = True
    c.series.append(s)
    return c

def stock(first, last):
    def make(ws):
        c = StockChart()
        c.add_data(Reference(ws, min_col=first, max_col=last, min_row=1, max_row=8))
        for s in c.series:
            s.graphicalProperties.line.noFill = True
        c.hiLowLines = c.hiLowLines or __import__('openpyxl').chart.axis.ChartLines()
        return c
    return make

charts = {
    'column': bar('col'),
    'column_stacked': bar('col', 'stacked'),
    'column_percent': bar('col', 'percentStacked'),
    'bar': bar('bar'),
    'column_3d': bar('col', three=True),
    'line': simple(LineChart),
    'area': simple(AreaChart),
    'pie': simple(PieChart, cols=1),
    'scatter': scatter,
    'stock_hlc': stock(2, 4),  # high, low, close: the corpus columns C to E
    'stock_ohlc': stock(1, 4),
}

out = os.path.join(here, 'lo')
os.makedirs(out, exist_ok=True)
with tempfile.TemporaryDirectory() as work:
    for name, make in charts.items():
        wb = Workbook()
        ws = wb.active
        for r in rows:
            ws.append(r)
        chart = make(ws)
        chart.width, chart.height = 12, 16  # centimetres: a portrait chart like the device's
        ws.add_chart(chart, 'A10')
        path = os.path.join(work, name + '.xlsx')
        wb.save(path)
        subprocess.run(['soffice', '--headless', '--convert-to', 'pdf', '--outdir', work, path],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(['pdftoppm', '-png', '-singlefile', '-f', '1', '-l', '1', '-scale-to-x', '240',
                        '-scale-to-y', '-1', os.path.join(work, name + '.pdf'), os.path.join(out, name)],
                       check=True)
        print(name, file=sys.stderr)
