#!/usr/bin/python3
"""Reads the charts of a saved package independently of the writer, with openpyxl's chart
reader: one line per chart (sheet, group element of each plot-area group, title) and one per
series (its value and category formulas and cached points). Every XML part of the package must
parse, and the zip's CRCs must hold; a problem is printed as a line beginning with "problem".

Usage: xlsx_chart_read.py BOOK.xlsx
"""
import sys
import zipfile
import xml.etree.ElementTree as ET

import openpyxl


def text_of(title):
    if title is None or title.tx is None or title.tx.rich is None:
        return ''
    return '\\n'.join(''.join(r.t or '' for r in (p.r or [])) for p in title.tx.rich.p)


def points(ref):
    if ref is None:
        return '-', ''
    r = ref.numRef or ref.strRef
    if r is None:
        return '-', ''
    cache = r.numCache if hasattr(r, 'numCache') and r.numCache is not None else getattr(r, 'strCache', None)
    pts = ','.join('%d=%s' % (p.idx, p.v) for p in (cache.pt if cache is not None else []))
    return r.f, pts


def main():
    path = sys.argv[1]
    z = zipfile.ZipFile(path)
    bad = z.testzip()
    if bad is not None:
        print('problem crc', bad)
    for name in z.namelist():
        if name.endswith('.xml') or name.endswith('.rels'):
            try:
                ET.fromstring(z.read(name))
            except ET.ParseError as e:
                print('problem xml', name, e)
    book = openpyxl.load_workbook(path)
    for ws in book.worksheets + book.chartsheets:
        for chart in ws._charts:
            groups = [chart.tagname] + [c.tagname for c in getattr(chart, '_charts', [])[1:]]
            extra = ''
            if hasattr(chart, 'grouping'):
                extra += ' grouping=%s' % chart.grouping
            if hasattr(chart, 'barDir'):
                extra += ' barDir=%s' % chart.barDir
            print('chart\t%s\t%s\t%s%s' % (ws.title, ','.join(groups), text_of(chart.title), extra))
            for ax in ('x_axis', 'y_axis'):
                a = getattr(chart, ax, None)
                if a is not None and a.title is not None:
                    print('axis\t%s\t%s' % (ax, text_of(a.title)))
            for s in chart.series:
                vf, vp = points(s.val if s.val is not None else s.yVal)
                cf, cp = points(s.cat if s.cat is not None else s.xVal)
                print('series\t%s\t%s\t%s\t%s' % (vf, vp, cf, cp))


if __name__ == '__main__':
    main()
