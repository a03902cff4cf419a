#!/usr/bin/python3
"""Writes calc-list.xls here: a workbook whose calculation list has cells on two of its three
sheets, formulas the decoder keeps as stored (ptgAreaErr, as refused_formulas.xls of
sheet/formats has them): Costs!B1 and Costs!B3, none on Plain, Totals!C2. Run once; the output
is committed:
    /usr/bin/python3 sheet/app/tests/data/make_calc_list_xls.py
"""
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', '..', 'formats', 'tests', 'data'))
import make_xls_cases as xls  # noqa: E402

xls.here = here


def number(row, col, v):
    return xls.rec(0x0203, struct.pack('<HHHd', row, col, 15, v))


def area_error(row, col, cached):
    return xls.formula(row, col, xls.number_result(cached), struct.pack('<BHHHH', 0x2B, 0, 0, 0, 0))


costs = number(0, 0, 1.0) + area_error(0, 1, 2.0) + number(2, 0, 3.0) + area_error(2, 1, 4.0)
plain = number(0, 0, 5.0)
totals = area_error(1, 2, 6.0)
book = xls.write('calc-list.xls', xls.globals_stream([('Costs', xls.sheet_stream(costs, 3)), ('Plain', xls.sheet_stream(plain, 1)),
                                                      ('Totals', xls.sheet_stream(totals, 2))]))
assert [s.name for s in book.sheets()] == ['Costs', 'Plain', 'Totals']
assert book.sheet_by_index(0).cell_value(2, 1) == 4.0 and book.sheet_by_index(2).cell_value(1, 2) == 6.0
