#!/usr/bin/python3
# The stored result of every formula cell of .xlsx/.xlsm workbooks as python3-openpyxl reads it
# (data_only), a line each: "SHEET ROW COL KIND VALUE" (tab-separated, rows and columns from 0;
# KIND n number, t text, b boolean, e error code as .xls numbers it, - none; a number as repr
# gives it, a date as its serial). Usage: xlsx_formula_values.py FILE... A book openpyxl does
# not read prints nothing.
import datetime
import sys
import warnings

import openpyxl
from openpyxl.utils.datetime import to_excel

ERRORS = {'#NULL!': 0, '#DIV/0!': 7, '#VALUE!': 15, '#REF!': 23, '#NAME?': 29, '#NUM!': 36, '#N/A': 42}

warnings.simplefilter('ignore')
for path in sys.argv[1:]:
    try:
        formulas = openpyxl.load_workbook(path, read_only=True)
        values = openpyxl.load_workbook(path, read_only=True, data_only=True)
        out = []
        for ws in formulas.worksheets:
            if not hasattr(ws, 'iter_rows'):
                continue
            where = set()
            for row in ws.iter_rows():
                for cell in row:
                    if getattr(cell, 'data_type', None) == 'f':
                        where.add((cell.row - 1, cell.column - 1))
            if not where:
                continue
            for row in values[ws.title].iter_rows():
                for cell in row:
                    key = (getattr(cell, 'row', 0) - 1, getattr(cell, 'column', 0) - 1)
                    if key not in where:
                        continue
                    where.discard(key)
                    v = cell.value
                    if v is None:
                        kind, text = '-', ''
                    elif isinstance(v, bool):
                        kind, text = 'b', str(int(v))
                    elif isinstance(v, (int, float)):
                        kind, text = 'n', repr(float(v))
                    elif isinstance(v, (datetime.datetime, datetime.date, datetime.time)):
                        kind, text = 'n', repr(float(to_excel(v)))
                    elif isinstance(v, datetime.timedelta):
                        kind, text = 'n', repr(v.total_seconds() / 86400.0)
                    elif cell.data_type == 'e' and str(v) in ERRORS:
                        kind, text = 'e', str(ERRORS[str(v)])
                    else:
                        kind, text = 't', str(v)
                    out.append('%s\t%d\t%d\t%s\t%s' % (ws.title, key[0], key[1], kind,
                                                       text.replace('\t', ' ').replace('\n', ' ')))
            for key in sorted(where):
                out.append('%s\t%d\t%d\t-\t' % (ws.title, key[0], key[1]))
        print('\n'.join(out))
    except Exception:
        continue
