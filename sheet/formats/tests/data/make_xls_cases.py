#!/usr/bin/python3
"""Writes the hand-built .xls fixtures beside this script, each a small BIFF8 workbook stream
in a compound file (common/tests/data/encrypted/make_compound.py), and checks each with xlrd:
    /usr/bin/python3 sheet/formats/tests/data/make_xls_cases.py
  doubled_cells.xls   a BLANK and MULBLANK table, then the values of the same places
  formula_0406.xls    cell formulas under the older FORMULA id 0x0406 beside one under 0x0006
  short_palette.xls   a PALETTE record of one colour
  sheet_name_x.xls    a formula calling a name of the second sheet through ptgNameX
  refused_formulas.xls formulas the decoder refuses (ptgAreaErr, an add-in call), their stored
                      number and text results, and a formula that reads them"""
import os
import struct
import sys

import xlrd

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', '..', '..', 'common', 'tests', 'data', 'encrypted'))
from make_compound import compound  # noqa: E402


def rec(rid, body):
    return struct.pack('<HH', rid, len(body)) + body


def bof(kind):
    return rec(0x0809, struct.pack('<HHHHII', 0x0600, kind, 0x0DBB, 0x07CC, 0, 0x0206))


def short_text(s):
    return struct.pack('<BB', len(s), 0) + s.encode('latin-1')


def long_text(s):
    return struct.pack('<HB', len(s), 0) + s.encode('latin-1')


def number_result(v):
    return struct.pack('<d', v)


def text_result():
    return struct.pack('<BBBBHH', 0, 0, 0, 0, 0, 0xFFFF)


def formula(row, col, result, tokens, rid=0x0006):
    return rec(rid, struct.pack('<HHH', row, col, 15) + result + struct.pack('<HIH', 0, 0, len(tokens)) + tokens)


def string_record(s):
    return rec(0x0207, long_text(s))


def ptg_ref(row, col):  # relative row and column, as a cell formula's ptgRef
    return struct.pack('<BHH', 0x44, row, col | 0xC000)


def globals_stream(sheets, extra=b'', palette=None, sst=()):
    """sheets: [(name, body)]; the BOUNDSHEET offsets are patched once the sizes are known."""
    head = bof(0x0005) + rec(0x003D, struct.pack('<HHHHHHHHH', 0, 0, 0x3000, 0x2000, 0x38, 0, 0, 1, 0x258))
    head += rec(0x0031, struct.pack('<HHHHHBBBB', 200, 0, 0x7FFF, 400, 0, 0, 2, 0, 0) + short_text('Arial'))
    for _ in range(16):
        head += rec(0x00E0, struct.pack('<HHHBBBBIIH', 0, 0, 0xFFF5, 0x20, 0, 0, 0, 0, 0, 0x20C0))
    if palette is not None:
        head += rec(0x0092, struct.pack('<H', len(palette)) + b''.join(struct.pack('<BBBB', *c, 0) for c in palette))
    bounds = [rec(0x0085, struct.pack('<IBB', 0, 0, 0) + short_text(name)) for name, _ in sheets]
    tail = extra
    if sst:
        tail += rec(0x00FC, struct.pack('<II', len(sst), len(sst)) + b''.join(long_text(s) for s in sst))
    tail += rec(0x000A, b'')
    offset = len(head) + sum(len(b) for b in bounds) + len(tail)
    out = head
    for (name, body), b in zip(sheets, bounds):
        out += rec(0x0085, struct.pack('<IBB', offset, 0, 0) + short_text(name))
        offset += len(body)
    return out + tail + b''.join(body for _, body in sheets)


def sheet_stream(cells, rows):
    window2 = rec(0x023E, struct.pack('<HHHHHHHI', 0x06B6, 0, 0, 64, 0, 0, 0, 0))
    dims = rec(0x0200, struct.pack('<IIHHH', 0, rows, 0, 8, 0))
    return bof(0x0010) + dims + cells + window2 + rec(0x000A, b'')


def write(name, stream):
    stream += b'\0' * (-len(stream) % 512 or 0)
    if len(stream) < 4096:
        stream += b'\0' * (4096 - len(stream))
    path = os.path.join(here, name)
    with open(path, 'wb') as f:
        f.write(compound([('Workbook', stream)]))
    return xlrd.open_workbook(path)


def rk(v):
    return struct.pack('<I', (int(v) << 2) | 2)


def main():
    # The blank table of every place first, then the values of some of them.
    cells = rec(0x00BE, struct.pack('<HHHHHHH', 0, 0, 15, 15, 15, 15, 3))
    cells += rec(0x0201, struct.pack('<HHH', 1, 0, 15)) + rec(0x0201, struct.pack('<HHH', 1, 1, 15))
    cells += rec(0x00FD, struct.pack('<HHHI', 0, 1, 15, 0))
    cells += rec(0x00BD, struct.pack('<HHH', 0, 2, 15) + rk(7) + struct.pack('<H', 15) + rk(8) + struct.pack('<H', 3))
    cells += rec(0x0203, struct.pack('<HHHd', 1, 0, 15, 2.5))
    cells += rec(0x00FD, struct.pack('<HHHI', 1, 1, 15, 1))
    book = write('doubled_cells.xls', globals_stream([('Sheet1', sheet_stream(cells, 2))], sst=('text', 'later')))
    s = book.sheet_by_index(0)
    assert [s.cell_value(0, c) for c in range(4)] == ['', 'text', 7.0, 8.0], s.row_values(0)
    assert [s.cell_value(1, c) for c in range(2)] == [2.5, 'later']

    cells = rec(0x0203, struct.pack('<HHHd', 0, 0, 15, 4.0))
    cells += formula(0, 1, number_result(8.0), ptg_ref(0, 0) + struct.pack('<BH', 0x1E, 2) + b'\x05', rid=0x0406)
    cells += formula(0, 2, number_result(5.0), ptg_ref(0, 0) + struct.pack('<BH', 0x1E, 1) + b'\x03', rid=0x0006)
    cells += formula(1, 0, number_result(12.0), ptg_ref(0, 1) + struct.pack('<BH', 0x1E, 4) + b'\x03', rid=0x0406)
    book = write('formula_0406.xls', globals_stream([('Sheet1', sheet_stream(cells, 2))]))
    s = book.sheet_by_index(0)
    assert s.nrows == 2 and s.cell_value(0, 1) == 8.0 and s.cell_value(1, 0) == 12.0

    cells = rec(0x0203, struct.pack('<HHHd', 0, 0, 15, 1.0))
    book = write('short_palette.xls', globals_stream([('Sheet1', sheet_stream(cells, 1))], palette=[(0x12, 0x34, 0x56)]))

    # EXTERNSHEET entry 0 is the workbook without a sheet (the one ptgNameX uses), entry 1 the
    # second sheet. Name 1 "Local" belongs to the second sheet and is its cell A1.
    extra = rec(0x01AE, struct.pack('<HH', 2, 0x0401))
    extra += rec(0x0017, struct.pack('<HHHHHHH', 2, 0, 0xFFFE, 0xFFFE, 0, 1, 1))
    name_tokens = struct.pack('<BHHH', 0x3A, 1, 0, 0)
    extra += rec(0x0018, struct.pack('<HBBHHHBBBB', 0, 0, 5, len(name_tokens), 0, 2, 0, 0, 0, 0) + b'\0Local' + name_tokens)
    cells1 = formula(0, 0, number_result(6.0), struct.pack('<BHHH', 0x59, 0, 1, 0))
    cells2 = rec(0x0203, struct.pack('<HHHd', 0, 0, 15, 6.0))
    book = write('sheet_name_x.xls', globals_stream([('Sheet1', sheet_stream(cells1, 1)),
                                                    ('Sheet2', sheet_stream(cells2, 1))], extra=extra))
    assert book.sheet_by_index(0).cell_value(0, 0) == 6.0
    assert [n.name for n in book.name_obj_list] == ['Local'] and book.name_obj_list[0].scope == 1

    # B1: ptgAreaErr; B2: an add-in call (ptgNameX of an external name, ptgFuncVar 255) through
    # a SUPBOOK of add-ins; C1 and C2 read them.
    extra = rec(0x01AE, struct.pack('<HH', 1, 0x0401)) + rec(0x01AE, struct.pack('<HH', 1, 0x3A01))
    extra += rec(0x0023, struct.pack('<HI', 0, 0) + short_text('MYADDIN') + struct.pack('<HBB', 2, 0x1C, 0x17))
    extra += rec(0x0017, struct.pack('<HHHHHHH', 2, 0, 0, 0, 1, 0xFFFE, 0xFFFE))
    cells = rec(0x0203, struct.pack('<HHHd', 0, 0, 15, 1.0))
    cells += formula(0, 1, number_result(7.5), struct.pack('<BHHHH', 0x2B, 0, 0, 0, 0))
    cells += formula(0, 2, number_result(8.5), ptg_ref(0, 1) + struct.pack('<BH', 0x1E, 1) + b'\x03')
    cells += formula(1, 1, text_result(), struct.pack('<BHHH', 0x39, 1, 1, 0) + struct.pack('<BBH', 0x22, 1, 0x00FF))
    cells += string_record('kept')
    cells += formula(1, 2, text_result(), ptg_ref(1, 1) + struct.pack('<BBB', 0x17, 1, 0) + b'!' + b'\x08')
    cells += string_record('kept!')
    book = write('refused_formulas.xls', globals_stream([('Sheet1', sheet_stream(cells, 2))], extra=extra))
    s = book.sheet_by_index(0)
    assert s.row_values(0) == [1.0, 7.5, 8.5] and s.row_values(1) == ['', 'kept', 'kept!'], (s.row_values(0), s.row_values(1))


if __name__ == '__main__':
    main()
