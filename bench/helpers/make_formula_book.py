#!/usr/bin/python3
# Writes a generated workbook of formulas as .xlsx (openpyxl) for Gnumeric to turn into .xls, for
# sheet_xls_open_bench. Every row holds four constants (three numbers and a text) and then:
#   rows:  three formulas that read their own row only (A+B, SUM over the row, IF);
#   mixed: seven formulas: A+B, SUM over the row, VLOOKUP and MATCH over whole columns of the
#          table, a running total reading the row above, IF picking the text, COUNTIF over a
#          column (2,000 rows give 14,000 formula cells, an .xls of about 800 KB).
#   /usr/bin/python3 make_formula_book.py ROWS rows|mixed OUT.xlsx
#   ssconvert OUT.xlsx OUT.xls
import sys

import openpyxl

rows, kind, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
book = openpyxl.Workbook()
sheet = book.active
last = rows + 1
for r in range(2, last + 1):
    i = r - 1
    sheet.cell(row=r, column=1, value=(i * 7919) % rows)
    sheet.cell(row=r, column=2, value=(i * 104729) % 1000 / 10.0)
    sheet.cell(row=r, column=3, value=i % 17)
    sheet.cell(row=r, column=4, value="t%d" % (i % 50))
    formulas = ["=A%d+B%d" % (r, r), "=SUM(A%d:C%d)" % (r, r)]
    if kind == "rows":
        formulas.append("=IF(A%d>B%d,A%d-B%d,B%d*2)" % (r, r, r, r, r))
    else:
        formulas += ["=VLOOKUP(A%d,$A$2:$C$%d,3,FALSE)" % (r, last),
                     "=E%d+H%d" % (r, r - 1) if r > 2 else "=E2",
                     "=MATCH(C%d,$C$2:$C$%d,0)" % (r, last),
                     "=IF(F%d>100,D%d,\"small\")" % (r, r),
                     "=COUNTIF($C$2:$C$%d,C%d)" % (last, r)]
    for k, f in enumerate(formulas):
        sheet.cell(row=r, column=5 + k, value=f)
book.save(out)
