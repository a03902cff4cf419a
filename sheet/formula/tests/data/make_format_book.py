#!/usr/bin/python3
"""Writes format_grid.xlsx: one row per number-format code (one and two sections), one column
per value, every cell the value with the row's format. format_grid.csv beside it is what
LibreOffice shows of it, made once with:
  soffice --headless --convert-to csv:"Text - txt - csv (StarCalc)":44,34,76,1,,0,false,true,true \
    format_grid.xlsx
(the options: comma, double quotes, UTF-8, from line 1; "as shown" texts)."""
import openpyxl

CODES = ["0", "0.00", "#,##0", "#,##0.00", "0%", "0.00%", "0.00E+00", "0.0#", "0.##", "#.00",
         "00000", "000-00-0000", "# ?/?", "?/?", "m/d/yyyy", "d-mmm-yy", "dd/mm/yyyy", "yyyy-mm-dd",
         "mmmm d, yyyy", "dddd", "h:mm", "h:mm:ss", "h:mm AM/PM", "hh:mm", "[h]:mm", "mm:ss",
         "#,##0.00;(#,##0.00)", "0.0;-0.0", "0;[Red]0", "\"$\"#,##0.00", "0.0 \"kg\"",
         "#,##0_);(#,##0)", "0.000", "General"]
VALUES = [0, 1, -1, 0.5, 0.125, 2, 1.25, 1234.5678, -1234.5, 39448.75, 123456789]

wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Grid"
for r, code in enumerate(CODES, start=1):
    for c, v in enumerate(VALUES, start=1):
        cell = ws.cell(row=r, column=c, value=v)
        cell.number_format = code
wb.save("format_grid.xlsx")
