#!/usr/bin/python3
"""LibreOffice's formulas after the same structural edits as the engine's corpus test.

Usage: /usr/bin/python3 make_oracle.py CORPUS_DIR OUT_DIR [structural|paste] [BOOK ...]
(books given after the set replace the list below; the .xls model's test uses
 structural ForShifting.xls SharedFormulaTest.xls)
For each book below, LibreOffice (python3-uno, headless) opens it, applies the edits of the set
(structural, the default: rows inserted with insertByIndex, rows and columns removed with
removeByIndex; paste: ranges copied with copyRange and cut-pasted with moveRange) to the first
sheet, saves it as .xlsx, and openpyxl reads the formulas back in Excel syntax. One line per formula
cell: sheet index, row, column (0-based) and the formula text (backslashes and line feeds
escaped as \\ and \n), tab-separated, into
OUT_DIR/<book>.<edit>.tsv.
"""
import os, subprocess, sys, tempfile, time, warnings
warnings.simplefilter("ignore")
import uno
import openpyxl
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from lo_session import connect, prop  # noqa: E402

BOOKS = ["54206.xlsx", "56574.xlsx", "dataValidationTableRange.xlsx", "shared_formulas.xlsx",
         "47813.xlsx", "clone_sheet.xlsx"]
# name: list of (operation, index, count) on the first sheet
EDITS = {
    "rows_ins_3_2": [("insert_rows", 3, 2)],
    "rows_del_2_3": [("delete_rows", 2, 3)],
    "cols_ins_1_2": [("insert_cols", 1, 2)],
    "cols_del_1_1": [("delete_cols", 1, 1)],
}
# name: list of (operation, (first col, first row, last col, last row), (dest col, dest row)),
# 0-based, on the first sheet
PASTES = {
    "copy_A1Q30_A1001": [("copy", (0, 0, 16, 29), (0, 1000))],
    "copy_C6L25_AA3": [("copy", (2, 5, 11, 24), (26, 2))],
    "copy_B2J20_A1": [("copy", (1, 1, 9, 19), (0, 0))],
    "move_A1Q30_AA101": [("move", (0, 0, 16, 29), (26, 100))],
    "move_B2J12_B5": [("move", (1, 1, 9, 11), (1, 4))],
}

def apply(sheet, op, a, b):
    if op == "insert_rows": sheet.Rows.insertByIndex(a, b)
    elif op == "delete_rows": sheet.Rows.removeByIndex(a, b)
    elif op == "insert_cols": sheet.Columns.insertByIndex(a, b)
    elif op == "delete_cols": sheet.Columns.removeByIndex(a, b)
    elif op in ("copy", "move"):
        src = uno.createUnoStruct("com.sun.star.table.CellRangeAddress")
        src.Sheet, src.StartColumn, src.StartRow, src.EndColumn, src.EndRow = (0,) + tuple(a)
        dest = uno.createUnoStruct("com.sun.star.table.CellAddress")
        dest.Sheet, dest.Column, dest.Row = (0,) + tuple(b)
        (sheet.copyRange if op == "copy" else sheet.moveRange)(dest, src)
    else: raise SystemExit("unknown operation " + op)

def main():
    corpus, out = sys.argv[1], sys.argv[2]
    edits = PASTES if len(sys.argv) > 3 and sys.argv[3] == "paste" else EDITS
    books = sys.argv[4:] or BOOKS
    proc, desktop = connect("oracle")
    try:
        for book in books:
            path = os.path.join(corpus, book)
            for name, ops in edits.items():
                doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)), "_blank", 0,
                                                   (prop("Hidden", True),))
                sheet = doc.Sheets.getByIndex(0)
                for op, a, b in ops:
                    apply(sheet, op, a, b)
                saved = tempfile.mktemp(suffix=".xlsx")
                doc.storeToURL(uno.systemPathToFileUrl(saved), (prop("FilterName", "Calc MS Excel 2007 XML"),))
                doc.close(True)
                wb = openpyxl.load_workbook(saved)
                lines = []
                for si, ws in enumerate(wb.worksheets):
                    for row in ws.iter_rows():
                        for c in row:
                            v = c.value
                            if isinstance(v, str) and v.startswith("="):
                                text = v.replace("\\", "\\\\").replace("\n", "\\n")
                                lines.append("%d\t%d\t%d\t%s" % (si, c.row - 1, c.column - 1, text))
                os.unlink(saved)
                with open(os.path.join(out, "%s.%s.tsv" % (book, name)), "w") as f:
                    f.write("\n".join(lines) + "\n")
                print(book, name, len(lines))
    finally:
        try: desktop.terminate()
        except Exception: pass
        proc.wait(timeout=30)

if __name__ == "__main__":
    main()
