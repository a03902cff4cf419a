# A chart that openpyxl reads, in the words of the chart tables the tests compare: its type
# ("pie", "bar", "scatter", "line", "area", "other") and its options ("stacked,3d", "-"),
# as the chart record's type and flags give them, and a data source's reference. Imported by
# the chart scripts beside this file and by sheet/formats/tests/data/make_xlsx_charts.py.
TYPES = {'area': 'area', 'bar': 'bar', 'bubble': 'scatter', 'doughnut': 'pie', 'line': 'line', 'ofPie': 'other',
         'pie': 'pie', 'radar': 'other', 'scatter': 'scatter', 'stock': 'line', 'surface': 'other'}


def kind(chart):
    return TYPES.get(chart.tagname.replace('Chart', '').replace('3D', ''), 'other')


def flags(chart):
    out = []
    grouping = getattr(chart, 'grouping', None)
    if grouping in ('stacked', 'percentStacked'):
        out.append('stacked')
    if grouping == 'percentStacked':
        out.append('percent')
    if '3D' in chart.tagname:
        out.append('3d')
    if getattr(chart, 'barDir', None) == 'bar':
        out.append('horizontal')
    if chart.tagname == 'stockChart':
        out.append('stock')
    return ','.join(out) or '-'


def ref(x):
    if x is None:
        return '-'
    for part in ('numRef', 'strRef'):
        r = getattr(x, part, None)
        if r is not None and r.f:
            return r.f
    return '-'
