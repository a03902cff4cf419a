#!/usr/bin/python3
"""Where LibreOffice moves a chart's series ranges under row and column edits.

Usage: /usr/bin/python3 make_chart_moves.py OUT_FILE
LibreOffice (python3-uno, headless) fills B3:E8 of a new sheet with numbers, adds a chart over
that range (addNewByName, no headers) with its series in columns or in rows, applies one edit
(insertByIndex / removeByIndex of rows or columns) and lists the source range of every series'
values. One line per case: direction, edit, index, count, then the ranges (A1, 0 when the
series is gone), tab-separated.
"""
import os, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "structural"))
from make_oracle import apply, connect  # soffice over a pipe; the four row and column edits
from com.sun.star.awt import Rectangle
from com.sun.star.table import CellRangeAddress
from com.sun.star.beans import PropertyValue
from com.sun.star.chart.ChartDataRowSource import ROWS, COLUMNS

EDITS = [("insert_rows", 0, 2), ("insert_rows", 4, 1), ("insert_rows", 2, 1), ("insert_rows", 8, 3),
         ("delete_rows", 0, 2), ("delete_rows", 3, 2), ("delete_rows", 2, 1), ("delete_rows", 7, 3),
         ("insert_cols", 0, 1), ("insert_cols", 2, 2), ("insert_cols", 5, 1),
         ("delete_cols", 0, 1), ("delete_cols", 2, 1), ("delete_cols", 4, 2)]

def series_ranges(chart):
    model = chart.getEmbeddedObject()
    out = []
    for cs in model.getFirstDiagram().getCoordinateSystems():
        for ct in cs.getChartTypes():
            for s in ct.getDataSeries():
                text = "0"
                for seq in s.getDataSequences():
                    v = seq.getValues()
                    if v is not None and v.Role == "values-y":
                        r = v.getSourceRangeRepresentation()
                        text = r.split(".")[-1].replace("$", "") if r else "0"
                out.append(text)
    return out

def main():
    proc, desktop = connect()
    lines = []
    try:
        for direction in ("columns", "rows"):
            for op, index, count in EDITS:
                hidden = PropertyValue()
                hidden.Name, hidden.Value = "Hidden", True  # a shown document crashes headless
                doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (hidden,))
                sheet = doc.Sheets.getByIndex(0)
                for r in range(2, 8):
                    for c in range(1, 5):
                        sheet.getCellByPosition(c, r).setValue(r * 10 + c)
                rng = CellRangeAddress(0, 1, 2, 4, 7)
                sheet.getCharts().addNewByName("c", Rectangle(0, 0, 8000, 6000), (rng,), False, False)
                chart = sheet.getCharts().getByName("c")
                chart.getEmbeddedObject().getDiagram().DataRowSource = COLUMNS if direction == "columns" else ROWS
                apply(sheet, op, index, count)
                ranges = series_ranges(sheet.getCharts().getByName("c"))
                lines.append("\t".join([direction, op, str(index), str(count)] + ranges))
                doc.close(True)
    finally:
        desktop.terminate()
        proc.wait()
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(lines) + "\n")

main()
