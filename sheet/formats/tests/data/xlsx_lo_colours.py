#!/usr/bin/python3
"""Font and fill colours of the corpus packages' cells as LibreOffice reads them: each .xlsx and
.xlsm is converted to flat ODF (soffice --headless --convert-to fods) and every cell whose style
gives a font colour or a background is listed, at most 60 cells a book.

Usage: xlsx_lo_colours.py CORPUS_ROOT > xlsx_lo_colours.tsv
Lines: book (path under the corpus root), sheet, column, row (0-based), font colour RRGGBB or -,
background RRGGBB or -.
"""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

NS = {
    'office': 'urn:oasis:names:tc:opendocument:xmlns:office:1.0',
    'style': 'urn:oasis:names:tc:opendocument:xmlns:style:1.0',
    'table': 'urn:oasis:names:tc:opendocument:xmlns:table:1.0',
    'fo': 'urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0',
}
PER_BOOK = 60
# Columns and rows the engine holds.
COLUMNS, ROWS = 256, 65536


def q(prefix, name):
    return '{%s}%s' % (NS[prefix], name)


def styles_of(root):
    styles = {}
    for s in root.iter(q('style', 'style')):
        if s.get(q('style', 'family')) != 'table-cell':
            continue
        name = s.get(q('style', 'name'))
        entry = {'parent': s.get(q('style', 'parent-style-name'))}
        cell = s.find(q('style', 'table-cell-properties'))
        if cell is not None and cell.get(q('fo', 'background-color')) not in (None, 'transparent'):
            entry['fill'] = cell.get(q('fo', 'background-color'))
        text = s.find(q('style', 'text-properties'))
        if text is not None and text.get(q('fo', 'color')) is not None:
            entry['font'] = text.get(q('fo', 'color'))
        styles[name] = entry
    return styles


def resolve(styles, name, key):
    seen = set()
    while name is not None and name not in seen:
        seen.add(name)
        s = styles.get(name)
        if s is None:
            return None
        if key in s:
            return s[key]
        name = s['parent']
    return None


def book_lines(rel, fods):
    root = ET.parse(fods).getroot()
    styles = styles_of(root)
    out = []
    for table in root.iter(q('table', 'table')):
        sheet = table.get(q('table', 'name'))
        row = 0
        for r in table.iter(q('table', 'table-row')):
            rows = int(r.get(q('table', 'number-rows-repeated'), '1'))
            col = 0
            for c in r:
                if c.tag not in (q('table', 'table-cell'), q('table', 'covered-table-cell')):
                    continue
                cols = int(c.get(q('table', 'number-columns-repeated'), '1'))
                name = c.get(q('table', 'style-name'))
                has_content = len(c) > 0 or c.get(q('office', 'value-type')) is not None
                if name is not None and has_content and c.tag == q('table', 'table-cell') and col < COLUMNS and row < ROWS:
                    font = resolve(styles, name, 'font')
                    fill = resolve(styles, name, 'fill')
                    if (font or fill) and len(out) < PER_BOOK:
                        out.append('\t'.join([rel, sheet, str(col), str(row),
                                              font[1:].upper() if font else '-',
                                              fill[1:].upper() if fill else '-']))
                col += cols
            row += rows
    return out


def main(root):
    books = []
    for folder, _, files in os.walk(root):
        for f in files:
            if f.lower().endswith(('.xlsx', '.xlsm')):
                books.append(os.path.join(folder, f))
    books.sort()
    with tempfile.TemporaryDirectory() as tmp:
        profile = 'file://' + os.path.join(tmp, 'profile')
        for path in books:
            rel = os.path.relpath(path, root)
            out = os.path.join(tmp, 'out')
            try:
                subprocess.run(['soffice', '-env:UserInstallation=' + profile, '--headless', '--convert-to', 'fods',
                                '--outdir', out, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               timeout=120, check=False)
            except subprocess.TimeoutExpired:
                continue
            fods = os.path.join(out, os.path.splitext(os.path.basename(path))[0] + '.fods')
            if not os.path.exists(fods):
                continue
            try:
                for line in book_lines(rel, fods):
                    print(line)
            except ET.ParseError:
                pass
            os.remove(fods)
            sys.stdout.flush()


if __name__ == '__main__':
    main(sys.argv[1])
