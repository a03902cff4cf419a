#!/usr/bin/python3
# Compares an .xls workbook with a saved copy of it, as python3-xlrd (formatting_info=True)
# and python3-olefile read them. Usage: xls_saved_compare.py [--edited] ORIGINAL SAVED ...
# (pairs). One line per pair: "NAME ok", or "NAME differs: WHAT" at the first difference.
#   sheets, visibility, cells (type, value), each cell's number format text, font (name,
#   height, weight, italic, underline), merged ranges, column widths and hidden columns, row
#   heights and hidden rows; the compound file's other streams byte for byte; and (plain
#   streams) the records that no model field owns, in order, byte for byte.
# With --probe ROW COL FILE... the non-empty cells at (ROW, COL) of every sheet of each file,
# "FILE SHEET TYPE VALUE" (tab-separated).
# With --cells FILE what xlrd reads of one workbook, a line each: "sheet NAME VISIBILITY",
# "cell SHEET ROW COL TYPE VALUE FORMAT", "row SHEET ROW HEIGHT HIDDEN", "col SHEET COL WIDTH
# HIDDEN", "merged SHEET R1 R2 C1 C2", "note SHEET ROW COL", "link SHEET R1 R2 C1 C2 URL TEXT"
# (tab-separated; inclusive ranges), for a test to check its edits.
# With --formula-values FILE the stored result of every FORMULA record as xlrd reads it, a line
# each: "SHEET ROW COL KIND VALUE" (tab-separated; KIND n number, t text, b boolean, e error
# code, - none; a number as repr gives it).
import struct
import sys

import olefile
import xlrd

# Records the save writes from the model, or whose bytes hold offsets or cell data.
OWNED = {0x0809, 0x0086, 0x002F, 0x0022, 0x0031, 0x041E, 0x00E0, 0x0293, 0x0092, 0x0085, 0x008C,
         0x01AE, 0x0017, 0x0018, 0x00FC, 0x00FF, 0x003C, 0x003D, 0x013D, 0x000A,
         0x0225, 0x0012, 0x00DD, 0x0063, 0x0055, 0x007D, 0x0200, 0x023E, 0x0041, 0x001D, 0x020B,
         0x00D7, 0x0201, 0x0203, 0x0204, 0x0205, 0x00FD, 0x027E, 0x00BD, 0x00BE, 0x00D6, 0x0006,
         0x0406, 0x0221, 0x04BC, 0x0236, 0x0207}


def stream_name(ole):
    # olefile's own look-up ignores case: the name as the directory holds it.
    for entry in ole.listdir(streams=True, storages=False):
        if len(entry) == 1 and entry[0] in ('Workbook', 'WORKBOOK', 'workbook'):
            return entry[0]
    return None


def formula_cells(data):
    # Per BOUNDSHEET in order, the (row, column) of every FORMULA record of its substream: the
    # engine recalculates formulas at open, so their results are its own.
    cells, sheets = {}, []
    for pos, rid, body in records_at(data):
        if rid == 0x0085 and len(body) >= 8:
            n, wide = body[6], body[7] & 1
            name = body[8:8 + 2 * n].decode('utf-16-le') if wide else body[8:8 + n].decode('latin-1')
            sheets.append((name, struct.unpack_from('<I', body)[0]))
        if rid == 0x000A:
            break
    for name, start in sheets:
        here = set()
        for pos, rid, body in records_at(data, start):
            if rid in (0x0006, 0x0406) and len(body) >= 4:
                here.add(struct.unpack_from('<HH', body))
            if rid == 0x000A and pos != start:
                break
        cells[name] = here
    return cells


def records_at(data, pos=0):
    while pos + 4 <= len(data):
        rid, length = struct.unpack_from('<HH', data, pos)
        yield pos, rid, data[pos + 4:pos + 4 + length]
        pos += 4 + length


def records(data):
    out, pos = [], 0
    while pos + 4 <= len(data):
        rid, length = struct.unpack_from('<HH', data, pos)
        out.append((rid, data[pos + 4:pos + 4 + length]))
        pos += 4 + length
    return out


def kept_records(data):
    encrypted = any(rid == 0x002F for rid, _ in records(data)[:8])
    if encrypted:
        return None
    # Zero bytes after the last EOF read as empty records of kind 0.
    return [(rid, body) for rid, body in records(data) if rid not in OWNED and (rid != 0 or body)]


def ole_view(path):
    ole = olefile.OleFileIO(path)
    name = stream_name(ole)
    streams = {}
    for entry in ole.listdir(streams=True, storages=False):
        key = '/'.join(entry)
        if key != name:
            streams[key] = ole.openstream(entry).read()
    data = ole.openstream(name).read()
    ole.close()
    return name, streams, data


def font_of(book, xf):
    f = book.font_list[xf.font_index]
    return (f.name, f.height, f.weight, f.italic, f.underline_type, f.colour_index)


def book_view(path, formulas=None):
    book = xlrd.open_workbook(path, formatting_info=True, logfile=open('/dev/null', 'w'))
    view = []
    for index, sheet in enumerate(book.sheets()):
        computed = formulas.get(sheet.name, set()) if formulas is not None else set()
        cells = []
        for r in range(sheet.nrows):
            for c in range(sheet.row_len(r)):
                cell = sheet.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY and cell.xf_index == 15:
                    continue
                xf = book.xf_list[cell.xf_index]
                fmt = book.format_map[xf.format_key].format_str
                if (r, c) in computed:
                    cells.append((r, c, 'formula', fmt, font_of(book, xf)))
                else:
                    value = repr(cell.value) if cell.value != cell.value else cell.value  # NaN
                    cells.append((r, c, cell.ctype, value, fmt, font_of(book, xf)))
        cols = sorted((c, i.width, i.hidden) for c, i in sheet.colinfo_map.items())
        rows = sorted((r, i.height, i.hidden) for r, i in sheet.rowinfo_map.items())
        view.append(('sheet', sheet.name, sheet.visibility, cells, sorted(sheet.merged_cells), cols, rows,
                     sheet.defcolwidth, sheet.standardwidth))
    return view


def first_difference(a, b, what):
    if a == b:
        return None
    if isinstance(a, (list, tuple)) and isinstance(b, (list, tuple)):
        for i, (x, y) in enumerate(zip(a, b)):
            d = first_difference(x, y, '%s[%d]' % (what, i))
            if d:
                return d
        return '%s: %d items, saved %d' % (what, len(a), len(b))
    return '%s: %r, saved %r' % (what, a, b)


def compare(original, saved):
    n1, s1, w1 = ole_view(original)
    try:
        formulas = formula_cells(w1)
        before = book_view(original, formulas)
    except Exception as e:
        return 'skipped (xlrd: %s)' % type(e).__name__
    try:
        after = book_view(saved, formulas)
    except Exception as e:
        return 'differs: xlrd refuses the saved file: %s %s' % (type(e).__name__, e)
    # A sheet without DEFCOLWIDTH gets one.
    for i, sheet in enumerate(before):
        if sheet[7] is None and i < len(after):
            after[i] = after[i][:7] + (None,) + after[i][8:]
    d = first_difference(before, after, 'book')
    if d:
        return 'differs: ' + d
    n2, s2, w2 = ole_view(saved)
    if n1 != n2:
        return 'differs: stream name %s, saved %s' % (n1, n2)
    if s1 != s2:
        return 'differs: other streams %s' % sorted(set(s1.items()) ^ set(s2.items()))[0][0]
    k1, k2 = kept_records(w1), kept_records(w2)
    if k1 is not None:
        d = first_difference([(hex(r), b.hex()) for r, b in k1], [(hex(r), b.hex()) for r, b in k2], 'records')
        if d:
            return 'differs: ' + d
    return 'ok'


def dump(path):
    book = xlrd.open_workbook(path, formatting_info=True, logfile=open('/dev/null', 'w'))
    for i in range(book.nsheets):
        sheet = book.sheet_by_index(i)
        print('sheet\t%s\t%d' % (sheet.name, sheet.visibility))
        for r in range(sheet.nrows):
            for c in range(sheet.row_len(r)):
                cell = sheet.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
                print('cell\t%s\t%d\t%d\t%d\t%r\t%s' % (sheet.name, r, c, cell.ctype, cell.value, fmt))
        for r, info in sorted(sheet.rowinfo_map.items()):
            print('row\t%s\t%d\t%d\t%d' % (sheet.name, r, info.height, info.hidden))
        for c, info in sorted(sheet.colinfo_map.items()):
            print('col\t%s\t%d\t%d\t%d' % (sheet.name, c, info.width, info.hidden))
        for m in sorted(sheet.merged_cells):
            print('merged\t%s\t%d\t%d\t%d\t%d' % ((sheet.name,) + m))
        for (r, c) in sorted(sheet.cell_note_map):
            print('note\t%s\t%d\t%d' % (sheet.name, r, c))
        for h in sheet.hyperlink_list:
            print('link\t%s\t%d\t%d\t%d\t%d\t%s\t%s' % (sheet.name, h.frowx, h.lrowx, h.fcolx, h.lcolx,
                                                    h.url_or_path or '', h.desc or ''))


def probe(row, col, paths):
    for path in paths:
        book = xlrd.open_workbook(path, formatting_info=True, logfile=open('/dev/null', 'w'), on_demand=True)
        for i in range(book.nsheets):
            sheet = book.sheet_by_index(i)
            if row < sheet.nrows and col < sheet.row_len(row) and sheet.cell(row, col).ctype != xlrd.XL_CELL_EMPTY:
                cell = sheet.cell(row, col)
                print('%s\t%s\t%d\t%r' % (path.rsplit('/', 1)[-1], sheet.name, cell.ctype, cell.value))


def formula_values(path):
    ole = olefile.OleFileIO(path)
    data = ole.openstream(stream_name(ole)).read()
    ole.close()
    cells = formula_cells(data)
    book = xlrd.open_workbook(path, logfile=open('/dev/null', 'w'))
    for sheet in book.sheets():
        for (r, c) in sorted(cells.get(sheet.name, ())):
            if r >= sheet.nrows or c >= sheet.row_len(r):
                print('%s\t%d\t%d\t-\t' % (sheet.name, r, c))
                continue
            cell = sheet.cell(r, c)
            kind = {xlrd.XL_CELL_NUMBER: 'n', xlrd.XL_CELL_DATE: 'n', xlrd.XL_CELL_TEXT: 't',
                    xlrd.XL_CELL_BOOLEAN: 'b', xlrd.XL_CELL_ERROR: 'e'}.get(cell.ctype, '-')
            if kind == 'n':
                value = repr(float(cell.value))
            elif kind in ('b', 'e'):
                value = str(int(cell.value))
            else:
                value = cell.value if kind == 't' else ''
            print('%s\t%d\t%d\t%s\t%s' % (sheet.name, r, c, kind, value.replace('\t', ' ').replace('\n', ' ')))


args = sys.argv[1:]
if args and args[0] == '--formula-values':
    for path in args[1:]:
        formula_values(path)
    sys.exit(0)
if args and args[0] == '--probe':
    probe(int(args[1]), int(args[2]), args[3:])
    sys.exit(0)
if args and args[0] == '--cells':
    dump(args[1])
    sys.exit(0)
for i in range(0, len(args) - 1, 2):
    print('%s %s' % (args[i].rsplit('/', 1)[-1], compare(args[i], args[i + 1])))
