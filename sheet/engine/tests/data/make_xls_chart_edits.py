#!/usr/bin/python3
"""LibreOffice's chart series links after structural edits of corpus .xls workbooks.

Usage: /usr/bin/python3 make_xls_chart_edits.py CORPUS_DIR > xls_chart_edits.txt
For each (book, edit) below LibreOffice (python3-uno, headless) opens the book, applies the
edit (rows or columns inserted with insertByIndex or removed with removeByIndex on the named
sheet), saves it as .xlsx, and openpyxl reads every chart's series
back: one line per series, "series", the chart's number in the book (sheets in order, charts in
drawing order), the values link, the categories link and the name link ("-" when none).
"""
import os, subprocess, sys, tempfile, time, warnings
warnings.simplefilter("ignore")
import uno
import openpyxl
from lo_session import connect, prop

# book: list of (edit name, sheet name, operation, index, count)
EDITS = {
    "44010-SingleChart.xls": [
        ("none", "auto_1", "none", 0, 0),
        ("rows_ins_3_2", "auto_1", "insert_rows", 3, 2),
        ("rows_ins_0_1", "auto_1", "insert_rows", 0, 1),
        ("rows_del_2_3", "auto_1", "delete_rows", 2, 3),
        ("rows_del_0_1", "auto_1", "delete_rows", 0, 1),
        ("cols_ins_2_1", "auto_1", "insert_cols", 2, 1),
        ("cols_ins_3_2", "auto_1", "insert_cols", 3, 2),
        ("cols_del_2_1", "auto_1", "delete_cols", 2, 1),
        ("cols_del_0_1", "auto_1", "delete_cols", 0, 1),
    ],
    "34775.xls": [
        ("none", "Pareto", "none", 0, 0),
        ("rows_ins_12_1", "Pareto", "insert_rows", 12, 1),
        ("rows_del_0_1", "Pareto", "delete_rows", 0, 1),
        ("rows_del_12_2", "Pareto", "delete_rows", 12, 2),
        ("cols_ins_7_3", "Pareto", "insert_cols", 7, 3),
        ("cols_del_6_2", "Pareto", "delete_cols", 6, 2),
    ],
    "44861.xls": [
        ("none", "data", "none", 0, 0),
        ("rows_ins_19_2", "data", "insert_rows", 19, 2),
        ("rows_del_5_3", "data", "delete_rows", 5, 3),
        ("cols_ins_1_1", "data", "insert_cols", 1, 1),
        ("cols_del_12_1", "data", "delete_cols", 12, 1),
    ],
}


def ref(x):
    if x is None:
        return "-"
    for part in ("numRef", "strRef"):
        r = getattr(x, part, None)
        if r is not None and r.f:
            return r.f
    return "-"


def series_lines(path):
    wb = openpyxl.load_workbook(path)
    lines, number = [], 0
    for ws in wb._sheets:
        for chart in getattr(ws, "_charts", []):
            for s in chart.series:
                name = "-"
                if s.tx is not None and s.tx.strRef is not None:
                    name = s.tx.strRef.f
                val = ref(s.val) if s.val is not None else ref(s.yVal)
                cat = ref(s.cat) if s.cat is not None else ref(s.xVal)
                lines.append("series %d\t%s\t%s\t%s" % (number, val, cat, name))
            number += 1
    return lines


def main():
    corpus = sys.argv[1]
    proc, desktop = connect("chart_edits")
    try:
        for book, edits in EDITS.items():
            path = os.path.join(corpus, "spreadsheet", book)
            for name, sheet_name, op, index, count in edits:
                doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)), "_blank", 0,
                                                   (prop("Hidden", True),))
                sheet = doc.Sheets.getByName(sheet_name)
                if op == "insert_rows": sheet.Rows.insertByIndex(index, count)
                elif op == "delete_rows": sheet.Rows.removeByIndex(index, count)
                elif op == "insert_cols": sheet.Columns.insertByIndex(index, count)
                elif op == "delete_cols": sheet.Columns.removeByIndex(index, count)
                saved = tempfile.mktemp(suffix=".xlsx")
                doc.storeToURL(uno.systemPathToFileUrl(saved), (prop("FilterName", "Calc MS Excel 2007 XML"),))
                doc.close(True)
                print("edit %s %s %s %s %d %d" % (book, name, sheet_name, op, index, count))
                for line in series_lines(saved):
                    print(line)
                os.unlink(saved)
    finally:
        try: desktop.terminate()
        except Exception: pass
        proc.wait(timeout=30)


main()
