#!/usr/bin/python3
"""Prints a saved workbook as an independent reader sees it, one sheet a line: its name, its
protection (xlsx only: 1 protected, 0 not; "-" for .xls), and its rows, each row's cells joined
by commas and the rows by "|" (numbers as %g, empty cells empty, a line feed inside a text as
"\\n", trailing empty rows left out).
.xls is read by python3-xlrd, .xlsx by python3-openpyxl.
With "formats" after the file (.xlsx only) the cells' number-format codes are printed instead.
Usage: /usr/bin/python3 read_book.py FILE [formats]
"""
import sys, warnings
warnings.simplefilter("ignore")


def text(v):
    if v is None:
        return ""
    if isinstance(v, float):
        return "%g" % v
    return str(v).replace("\n", "\\n")


def rows_text(rows):
    rows = [",".join(text(v) for v in r) for r in rows]
    while rows and rows[-1].strip(",") == "":
        rows.pop()
    return "|".join(rows)


path = sys.argv[1]
if path.endswith(".xls"):
    import xlrd
    book = xlrd.open_workbook(path)
    for s in book.sheets():
        print("\t".join([s.name, "-", rows_text(s.row_values(r) for r in range(s.nrows))]))
else:
    import openpyxl
    book = openpyxl.load_workbook(path)
    for s in book.worksheets:
        if sys.argv[2:] == ["formats"]:
            rows = [[c.number_format for c in r] for r in s.iter_rows()]
        else:
            rows = [[c.value if not isinstance(c.value, int) else float(c.value) for c in r] for r in s.iter_rows()]
        print("\t".join([s.title, "1" if s.protection.sheet else "0", rows_text(rows)]))
