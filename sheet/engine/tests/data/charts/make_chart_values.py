#!/usr/bin/python3
"""The cell values of the corpus ranges the chart test builds charts over, as openpyxl reads them.

Usage: /usr/bin/python3 make_chart_values.py CORPUS_DIR OUT_FILE
For each book below: its first sheet's first block of numbers (three columns by six rows
holding twelve numbers or more, searched from the top left), taken from the row above it for
twelve rows and four columns, clipped to the sheet. One line "book<TAB>range", then one line
per cell of the range in row order: column, row (0-based), kind (n number, s text, b boolean,
e error, - empty) and value (numbers with repr; texts with backslashes and line feeds escaped).
Values are the cached ones (data_only).
"""
import os, sys, warnings
warnings.simplefilter("ignore")
import openpyxl
from openpyxl.utils import get_column_letter

BOOKS = ["47813.xlsx", "51710.xlsx", "52348.xlsx", "57535.xlsx", "59746_NoRowNums.xlsx",
         "AverageTaxRates.xlsx", "Tables.xlsx", "TestShiftRowSharedFormula.xlsx", "WithChart.xlsx",
         "WithChartSheet.xlsx", "clone_sheet.xlsx", "table-sample.xlsx"]

ERRORS = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"}

def is_number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)

def block(ws):
    for row in ws.iter_rows(min_row=1, max_row=min(ws.max_row, 60), max_col=min(ws.max_column, 20)):
        for c in row:
            if not is_number(c.value):
                continue
            n = sum(is_number(ws.cell(r, k).value) for r in range(c.row, c.row + 6)
                    for k in range(c.column, c.column + 3))
            if n >= 12:
                return c.row, c.column
    return None

def main():
    corpus, out = sys.argv[1], sys.argv[2]
    lines = []
    for name in BOOKS:
        ws = openpyxl.load_workbook(os.path.join(corpus, name), data_only=True).worksheets[0]
        top, left = block(ws)
        r1 = max(top - 1, 1)
        r2, c2 = min(r1 + 11, ws.max_row), min(left + 3, ws.max_column)
        lines.append("%s\t%s%d:%s%d" % (name, get_column_letter(left), r1, get_column_letter(c2), r2))
        for r in range(r1, r2 + 1):
            for c in range(left, c2 + 1):
                v = ws.cell(r, c).value
                if v is None: kind, text = "-", ""
                elif isinstance(v, bool): kind, text = "b", "1" if v else "0"
                elif is_number(v): kind, text = "n", repr(float(v))
                elif v in ERRORS: kind, text = "e", v
                else: kind, text = "s", str(v).replace("\\", "\\\\").replace("\n", "\\n")
                lines.append("%d\t%d\t%s\t%s" % (c - 1, r - 1, kind, text))
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")

main()
