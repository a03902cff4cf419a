#!/usr/bin/python3
"""Lists the series of every chart part of a package as the part's XML says, read with
ElementTree and nothing of the writer: one line per part (its name) and one per c:ser of it
(its name, category and value formulas), in the order the part holds them. openpyxl leaves
out charts it cannot place (an anchor it does not know); this reads every part.

Usage: xlsx_chart_parts.py BOOK.xlsx
"""
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

C = '{http://schemas.openxmlformats.org/drawingml/2006/chart}'


def formula(ser, child):
    e = ser.find(C + child)
    if e is None:
        return '-'
    f = e.find('.//' + C + 'f')
    if f is not None:
        # A one-cell range and its cell are the same reference.
        return re.sub(r'(\$?[A-Z]+\$?[0-9]+):\1\b', r'\1', (f.text or '').strip())
    v = e.find('.//' + C + 'v')
    return '"%s"' % (v.text or '') if v is not None else '-'


def main():
    z = zipfile.ZipFile(sys.argv[1])
    parts = [n for n in z.namelist() if re.match(r'xl/charts/chart\d+\.xml$', n)]
    for name in sorted(parts, key=lambda n: int(re.findall(r'\d+', n)[-1])):
        print('part\t%s' % name)
        root = ET.fromstring(z.read(name))
        for ser in root.iter(C + 'ser'):
            cat = formula(ser, 'cat') if ser.find(C + 'cat') is not None else formula(ser, 'xVal')
            val = formula(ser, 'val') if ser.find(C + 'val') is not None else formula(ser, 'yVal')
            print('ser\t%s\t%s\t%s' % (formula(ser, 'tx'), cat, val))


if __name__ == '__main__':
    main()
