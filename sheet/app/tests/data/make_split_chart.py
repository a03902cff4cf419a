#!/usr/bin/python3
"""Writes split-chart.xls and split-chart.xlsx here: a table of four months by three regions and a
column chart beside it whose two series are the first and the third region, columns B and D, so
that its series do not form one block of cells. The chart is made by python3-openpyxl and the
book converted by LibreOffice (headless) to each format. Run once; the outputs are committed:
    /usr/bin/python3 sheet/app/tests/data/make_split_chart.py
"""
import os, subprocess, tempfile

from openpyxl import Workbook
from openpyxl.chart import BarChart, Reference

here = os.path.dirname(os.path.abspath(__file__))
with tempfile.TemporaryDirectory() as work:
    book = Workbook()
    sheet = book.active
    sheet.title = "Sales"
    for row in [["Month", "North", "South", "West"], ["Jan", 10, 40, 25], ["Feb", 20, 30, 35], ["Mar", 30, 20, 15],
                ["Apr", 40, 10, 45]]:
        sheet.append(row)
    chart = BarChart()
    chart.title = "Split"
    for col in (2, 4):
        chart.add_data(Reference(sheet, min_col=col, min_row=1, max_row=5), titles_from_data=True)
    chart.set_categories(Reference(sheet, min_col=1, min_row=2, max_row=5))
    sheet.add_chart(chart, "F2")
    source = os.path.join(work, "split-chart.xlsx")
    book.save(source)
    for target in ("xls:MS Excel 97", "xlsx:Calc MS Excel 2007 XML"):
        subprocess.run(["soffice", "-env:UserInstallation=file://" + work + "/profile", "--headless", "--convert-to",
                        target, "--outdir", here, source], check=True, stdout=subprocess.DEVNULL)
