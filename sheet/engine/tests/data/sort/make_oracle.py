#!/usr/bin/python3
"""LibreOffice's ascending sort of the numeric columns of some corpus books.

Usage: /usr/bin/python3 make_oracle.py CORPUS_DIR OUT_FILE [xls FORMULAS_TSV_GZ]
(with xls the corpus's .xls books are taken, their columns read by xlrd, and columns holding
 a formula by the formulas file (../xls_formulas.tsv.gz) left out; numeric_columns_xls.tsv)
A column is taken when every cell of its used rows on the first sheet (below row 1, the
header) is a number constant or empty, at least eight are numbers and no merged cells
cross it, on sheets without hidden rows. LibreOffice (python3-uno,
headless) sorts that one-column range ascending; the values it leaves, top to bottom, are
written as one line: book, column, first row, last row (0-based), then the values ("" for
an empty cell), tab-separated, numbers with 17 significant digits.
"""
import gzip, os, subprocess, sys, tempfile, time, warnings
warnings.simplefilter("ignore")
import uno
import openpyxl
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from lo_session import connect, prop  # noqa: E402

LIMIT = 60  # columns in all, from the corpus's .xlsx books of up to 300 KB in name order

def columns(path):
    # Constants only: a sorted formula moves and may give another value.
    ws = openpyxl.load_workbook(path).worksheets[0]
    rows = ws.max_row
    merged = [m for m in ws.merged_cells.ranges]
    # Hidden rows stay where they are in the engine's sort; LibreOffice sorts them too.
    if any(d.hidden for d in ws.row_dimensions.values()): return
    for col in range(1, ws.max_column + 1):
        # LibreOffice does not sort across merged cells.
        if any(m.min_col <= col <= m.max_col for m in merged): continue
        vals = [ws.cell(row=r, column=col).value for r in range(2, rows + 1)]
        nums = [v for v in vals if isinstance(v, (int, float)) and not isinstance(v, bool)]
        if len(nums) >= 8 and all(v is None or (isinstance(v, (int, float)) and not isinstance(v, bool)) for v in vals):
            yield col - 1, 1, rows - 1

def xls_columns(path, formula_cols):
    import xlrd
    ws = xlrd.open_workbook(path, formatting_info=True).sheet_by_index(0)
    if any(i.hidden for i in ws.rowinfo_map.values()): return
    rows = ws.nrows
    for col in range(ws.ncols):
        if col in formula_cols: continue
        if any(c1 <= col < c2 for (r1, r2, c1, c2) in ws.merged_cells): continue
        cells = [ws.cell(r, col) for r in range(1, rows)]
        kinds = [c.ctype for c in cells]
        if kinds.count(xlrd.XL_CELL_NUMBER) >= 8 and all(k in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_EMPTY,
                                                                 xlrd.XL_CELL_BLANK) for k in kinds):
            yield col, 1, rows - 1

def main():
    corpus, out = sys.argv[1], sys.argv[2]
    xls = len(sys.argv) > 3 and sys.argv[3] == "xls"
    formulas = {}
    if xls:
        for line in gzip.open(sys.argv[4], "rt", encoding="utf-8"):
            f = line.split("\t")
            if len(f) >= 4 and f[1] == "0": formulas.setdefault(f[0], set()).add(int(f[3]))
    proc, desktop = connect("sort")
    lines = []
    try:
        books = sorted(b for b in os.listdir(corpus)
                       if b.endswith(".xls" if xls else ".xlsx") and os.path.getsize(os.path.join(corpus, b)) <= 300000)
        for book in books:
            path = os.path.join(corpus, book)
            try:
                found = list(xls_columns(path, formulas.get(book, set())) if xls else columns(path))[:4]
            except Exception:
                continue
            if len(lines) >= LIMIT:
                break
            for col, first, last in found:
                doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)), "_blank", 0,
                                                   (prop("Hidden", True),))
                sheet = doc.Sheets.getByIndex(0)
                rng = sheet.getCellRangeByPosition(col, first, col, last)
                field = uno.createUnoStruct("com.sun.star.util.SortField")
                field.Field = 0
                field.SortAscending = True
                desc = (prop("SortFields", uno.Any("[]com.sun.star.util.SortField", (field,))),)
                uno.invoke(rng, "sort", (desc,))
                vals = []
                for r in range(first, last + 1):
                    cell = sheet.getCellByPosition(col, r)
                    vals.append("" if cell.getType().value == "EMPTY" else "%.17g" % cell.getValue())
                doc.close(True)
                lines.append("\t".join([book, str(col), str(first), str(last)] + vals))
                print(book, col, first, last)
    finally:
        try: desktop.terminate()
        except Exception: pass
        proc.wait(timeout=30)
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")

main()
