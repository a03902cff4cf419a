#!/usr/bin/python3
# What python3-xlrd reads of every corpus .xls, as digests the .xls reader's test compares.
#   xls_oracle.py CORPUS_DIR > xls_oracle.txt     (the committed table)
#   xls_oracle.py --lines FILE KEY [SHEET]        (the lines behind one digest, to look at)
# One line per file and key: "FILE<TAB>KEY<TAB>COUNT<TAB>DIGEST", DIGEST the first 16 hex digits
# of MD5 over the key's lines joined by "\n" (UTF-8). Keys: "status" (ok, or refused with
# the exception's class in DIGEST), "biff" (version) and "datemode" (their values in DIGEST), "sheets" (name, visibility),
# "sst" (the shared strings), and per worksheet i: "cells.i" (row, column, kind t/n/b/e/blank,
# value, XF index; formula cells give their cached result, dates are numbers), "cols.i"
# (COLINFO columns below 256: width, XF, hidden), "rows.i" (ROW records: row, height & 0x7FFF,
# default-height bit, hidden), "merges.i" (first row, last row + 1, first column, last column
# + 1), "notes.i" (row, column, text); and "fonts" (name, height, bold, italic, underline,
# colour index), "formats" (the format text of each XF), "palette" (index, red, green, blue).
# Numbers print as %.17g; texts escape backslash, tab, newline and carriage return.
import glob
import hashlib
import os
import sys

import xlrd


def esc(text):
    text = text or ''
    return text.replace('\\', '\\\\').replace('\t', '\\t').replace('\n', '\\n').replace('\r', '\\r')


def num(v):
    return '%.17g' % v


def cell_line(r, c, cell, xf):
    t = cell.ctype
    if t == xlrd.XL_CELL_TEXT:
        return '%d\t%d\tt\t%s\t%d' % (r, c, esc(cell.value), xf)
    if t in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
        return '%d\t%d\tn\t%s\t%d' % (r, c, num(cell.value), xf)
    if t == xlrd.XL_CELL_BOOLEAN:
        return '%d\t%d\tb\t%d\t%d' % (r, c, int(cell.value), xf)
    if t == xlrd.XL_CELL_ERROR:
        return '%d\t%d\te\t%d\t%d' % (r, c, cell.value, xf)
    if t == xlrd.XL_CELL_BLANK:
        return '%d\t%d\tblank\t\t%d' % (r, c, xf)
    return None


def sections(book):
    out = [('biff', [str(book.biff_version)]), ('datemode', [str(book.datemode)])]
    sheets = book.sheets()
    out.append(('sheets', ['%s\t%d' % (esc(s.name), s.visibility) for s in sheets]))
    out.append(('sst', [esc(t) for t in book._sharedstrings or []]))
    for i, s in enumerate(sheets):
        cells = []
        for r in range(s.nrows):
            for c in range(s.row_len(r)):
                line = cell_line(r, c, s.cell(r, c), s.cell_xf_index(r, c))
                if line is not None:
                    cells.append(line)
        out.append(('cells.%d' % i, cells))
        out.append(('cols.%d' % i, ['%d\t%d\t%d\t%d' % (c, ci.width, ci.xf_index, ci.hidden)
                                    for c, ci in sorted(s.colinfo_map.items()) if c < 256]))
        out.append(('rows.%d' % i, ['%d\t%d\t%d\t%d' % (r, ri.height, ri.has_default_height, ri.hidden)
                                    for r, ri in sorted(s.rowinfo_map.items())]))
        out.append(('merges.%d' % i, ['%d\t%d\t%d\t%d' % m for m in sorted(s.merged_cells)]))
        out.append(('notes.%d' % i, ['%d\t%d\t%s' % (r, c, esc(n.text))
                                     for (r, c), n in sorted(s.cell_note_map.items())]))
    out.append(('fonts', ['%s\t%d\t%d\t%d\t%d\t%d' % (esc(f.name), f.height, f.bold, f.italic,
                                                      f.underline_type, f.colour_index) for f in book.font_list]))
    out.append(('formats', [esc(book.format_map[x.format_key].format_str) if x.format_key in book.format_map
                            else '?' for x in book.xf_list]))
    out.append(('palette', ['%d\t%d\t%d\t%d' % ((k,) + tuple(v)) for k, v in sorted(book.colour_map.items())
                            if v is not None and 8 <= k < 64]))
    return out


def digest(lines):
    return hashlib.md5('\n'.join(lines).encode('utf-8', 'surrogatepass')).hexdigest()[:16]


def open_book(path):
    with open(os.devnull, 'w') as quiet:
        return xlrd.open_workbook(path, formatting_info=True, on_demand=True, logfile=quiet)


def main():
    if sys.argv[1] == '--lines':
        book = open_book(sys.argv[2])
        for key, lines in sections(book):
            if key == sys.argv[3]:
                print('\n'.join(lines))
        return
    for path in sorted(glob.glob(os.path.join(sys.argv[1], '*.xls'))):
        name = os.path.basename(path)
        try:
            book = open_book(path)
            parts = sections(book)
        except Exception as e:
            print('%s\tstatus\t0\trefused %s' % (name, type(e).__name__))
            continue
        print('%s\tstatus\t0\tok' % name)
        for key, lines in parts:
            value = lines[0] if key in ('biff', 'datemode') else digest(lines)
            print('%s\t%s\t%d\t%s' % (name, key, len(lines), value))


main()
