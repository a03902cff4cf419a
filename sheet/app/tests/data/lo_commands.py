#!/usr/bin/python3
"""The controller's commands done by LibreOffice (python3-uno) on the same workbook, and both
results read back by independent readers.

  lo_commands.py make OUT.xls
      writes the fixture commands.xls: sheet "Data" (A1:A12 the numbers 1 to 12, B the formulas
      =A*2, C a few texts, D the running sums =SUM($A$1:A)) and sheet "Other".
  lo_commands.py check BOOK CASE=SAVED ...
      for each case, LibreOffice opens BOOK, does the case's operations and saves the result
      (MS Excel 97); then the case's SAVED file (the program's) and LibreOffice's are read, by
      python3-xlrd (sheet names, cell values, row heights and hidden rows, column widths and
      hidden columns, frozen panes) and by LibreOffice (each cell's formula text), and compared.
      Prints "CASE ok" or "CASE differs" followed by the differing lines, "  ours: ..." and
      "  reference: ...".

Sizes are compared within a pixel and a half of the grid at 100 % (165 pixels to the inch at the
internal zoom 65, 107 pixels to the inch): the program sets them in whole pixels of its grid.
Frozen panes, and Go to First Cell, which LibreOffice answers with A1 whatever is frozen, need a
view, which headless LibreOffice has not: their cases carry the expected state instead.
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "engine", "tests", "data"))
import lo_session  # noqa: E402

# One pixel of the grid at 100 %: 1/107.25 inch, in 1/100 mm and in twips.
PIXEL_MM100 = 2540.0 / 107.25
PIXEL_TWIPS = 1440.0 / 107.25


def url(path):
    return "file://" + os.path.abspath(path)


def store(doc, path):
    doc.storeToURL(url(path), (lo_session.prop("FilterName", "MS Excel 97"),))


def make(desktop, out):
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (lo_session.prop("Hidden", True),))
    sheets = doc.Sheets
    data = sheets.getByIndex(0)
    data.Name = "Data"
    for r in range(12):
        data.getCellByPosition(0, r).setValue(r + 1)
        data.getCellByPosition(1, r).setFormula("=A%d*2" % (r + 1))
        data.getCellByPosition(3, r).setFormula("=SUM($A$1:A%d)" % (r + 1))
    for r, text in ((0, "alpha"), (4, "find me"), (8, "find me too"), (11, "omega")):
        data.getCellByPosition(2, r).setString(text)
    sheets.insertNewByName("Other", 1)
    other = sheets.getByIndex(1)
    other.getCellByPosition(0, 0).setString("other")
    other.getCellByPosition(1, 1).setValue(7)
    store(doc, out)
    doc.close(True)


def cell(sheet, name):
    return sheet.getCellRangeByName(name)


def addr(sheet, name):
    return cell(sheet, name).getCellAddress()


def undo_redo(doc, s):
    # Three entries; undone to the start (and once more, which does nothing), redone to the end
    # (and once more), then the last one undone again.
    cell(s, "B14").setFormula("5")
    cell(s, "B15").setFormula("x")
    cell(s, "B16").setFormula("=B14*3")
    undo = doc.UndoManager
    for _ in range(4):
        if undo.isUndoPossible():
            undo.undo()
    for _ in range(4):
        if undo.isRedoPossible():
            undo.redo()
    undo.undo()


def cut_paste(doc, s):
    s.moveRange(addr(s, "F2"), cell(s, "A1:B3").getRangeAddress())


def copy_paste(doc, s):
    s.copyRange(addr(s, "E6"), cell(s, "B1:B4").getRangeAddress())


def clear(doc, s):
    # Values, dates, texts and formulas; formats and notes stay.
    cell(s, "C1:D3").clearContents(1 | 2 | 4 | 16)


def hide_unhide(doc, s):
    rows, cols = s.Rows, s.Columns
    rows.getByIndex(2).IsVisible = False
    cols.getByIndex(1).IsVisible = False
    cols.getByIndex(3).IsVisible = False
    rows.getByIndex(4).IsVisible = False
    cols.getByIndex(3).IsVisible = True  # C1:E1 unhidden
    rows.getByIndex(2).IsVisible = True  # A4: the hidden row above it


def sizes(doc, s):
    row = s.Rows.getByIndex(2)
    row.Height = int(round(row.Height + 10 * PIXEL_MM100))
    col = s.Columns.getByIndex(2)
    col.Width = int(round(col.Width + 20 * PIXEL_MM100))


def delete_sheet(doc, s):
    doc.Sheets.removeByName("Other")


def find_next(doc, s):
    search = s.createSearchDescriptor()
    search.SearchString = "find"
    found = s.findFirst(search)
    found.setString("F1")
    found = s.findNext(found, search)
    found.setString("F2")


def first_cell(doc, s):
    # Go to First Cell on a sheet frozen at C4 selects C4, the first cell of the scrolling pane.
    cell(s, "C4").setString("first")


def unhide_rows_above(doc, s):
    # hidden-rows.xls: rows 2 and 3 hidden; A4's unhide reaches over both.
    rows = s.Rows
    rows.getByIndex(1).IsVisible = True
    rows.getByIndex(2).IsVisible = True


def unhide_columns_across(doc, s):
    # hidden-rows.xls: column B hidden; A1:C1 unhidden.
    s.Columns.getByIndex(1).IsVisible = True


def nothing(doc, s):
    # A refused command: the book stays as it was.
    pass


# name: (LibreOffice's operations on the first sheet, expected frozen panes as (rows, columns) or
# None to take LibreOffice's).
CASES = {
    "undo-redo": (undo_redo, None),
    "cut-paste": (cut_paste, None),
    "copy-paste": (copy_paste, None),
    "clear": (clear, None),
    "hide-unhide": (hide_unhide, None),
    "sizes": (sizes, None),
    "delete-sheet": (delete_sheet, None),
    "find-next": (find_next, None),
    "first-cell": (first_cell, (3, 2)),
    "unhide-rows-above": (unhide_rows_above, None),
    "unhide-columns-across": (unhide_columns_across, None),
    "cut-merged": (nothing, None),
}


def xlrd_view(path):
    """Per sheet: name, values, rows, columns and frozen panes as lists of comparable items."""
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    out = []
    for s in book.sheets():
        values = {}
        for r in range(s.nrows):
            for c in range(s.ncols):
                v = s.cell_value(r, c)
                if v != "":
                    values[(r, c)] = ("%g" % v) if isinstance(v, float) else str(v)
        # A height that is not the row's own (not custom) follows the fonts, which each program
        # fits by its own measure: only custom heights are compared.
        rows = []
        for r in range(20):
            info = s.rowinfo_map.get(r)
            custom = info is not None and info.height_mismatch
            rows.append((info.height if custom else None, int(info.hidden) if info else 0))
        default_width = s.standardwidth if s.standardwidth else (s.defcolwidth or 8) * 256 + 182
        cols = []
        for c in range(10):
            info = s.colinfo_map.get(c)
            cols.append((info.width if info is not None else default_width, int(info.hidden) if info else 0))
        frozen = (s.horz_split_pos, s.vert_split_pos) if s.panes_are_frozen else (0, 0)
        out.append({"name": s.name, "values": values, "rows": rows, "cols": cols, "frozen": frozen})
    return out


def formulas(desktop, path):
    doc = desktop.loadComponentFromURL(url(path), "_blank", 0, (lo_session.prop("Hidden", True),))
    out = []
    for i in range(doc.Sheets.Count):
        s = doc.Sheets.getByIndex(i)
        texts = {}
        for r in range(20):
            for c in range(10):
                f = s.getCellByPosition(c, r).getFormula()
                if f.startswith("="):
                    texts[(r, c)] = f
        out.append(texts)
    doc.close(True)
    return out


def ref(r, c):
    return "%s%d" % (chr(ord("A") + c), r + 1)


def compare(ours, theirs, our_formulas, their_formulas, frozen):
    lines = []

    def differ(what, a, b):
        lines.append("  %s\n    ours: %s\n    reference: %s" % (what, a, b))

    names = [s["name"] for s in ours], [s["name"] for s in theirs]
    if names[0] != names[1]:
        differ("sheets", names[0], names[1])
        return lines
    for i, (a, b) in enumerate(zip(ours, theirs)):
        tag = a["name"]
        for key in sorted(set(a["values"]) | set(b["values"])):
            va, vb = a["values"].get(key, ""), b["values"].get(key, "")
            if va != vb:
                differ("%s!%s value" % (tag, ref(*key)), va, vb)
        fa, fb = our_formulas[i], their_formulas[i]
        for key in sorted(set(fa) | set(fb)):
            if fa.get(key, "").upper() != fb.get(key, "").upper():
                differ("%s!%s formula" % (tag, ref(*key)), fa.get(key, ""), fb.get(key, ""))
        for r, (ra, rb) in enumerate(zip(a["rows"], b["rows"])):
            sized = ra[0] is not None and rb[0] is not None
            if ra[1] != rb[1] or (ra[0] is None) != (rb[0] is None) or (sized and abs(ra[0] - rb[0]) > 1.5 * PIXEL_TWIPS):
                differ("%s row %d (height in twips, hidden)" % (tag, r + 1), ra, rb)
        for c, (ca, cb) in enumerate(zip(a["cols"], b["cols"])):
            # 1/256 of the width of a character: about 9 twips at Arial 10.
            if ca[1] != cb[1] or abs(ca[0] - cb[0]) > 1.5 * PIXEL_TWIPS * 256 / 105.0:
                differ("%s column %s (width in 1/256 characters, hidden)" % (tag, chr(ord("A") + c)), ca, cb)
        want = frozen if (frozen is not None and i == 0) else b["frozen"]
        if a["frozen"] != tuple(want):
            differ("%s frozen panes (rows, columns)" % tag, a["frozen"], tuple(want))
    return lines


def check(desktop, book, pairs):
    work = tempfile.mkdtemp(prefix="qrn-lo-commands-")
    try:
        return check_in(desktop, book, pairs, work)
    finally:
        shutil.rmtree(work, True)


def check_in(desktop, book, pairs, work):
    for pair in pairs:
        name, saved = pair.split("=", 1)
        operations, frozen = CASES[name]
        doc = desktop.loadComponentFromURL(url(book), "_blank", 0, (lo_session.prop("Hidden", True),))
        operations(doc, doc.Sheets.getByIndex(0))
        reference = os.path.join(work, name + ".xls")
        store(doc, reference)
        doc.close(True)
        lines = compare(xlrd_view(saved), xlrd_view(reference), formulas(desktop, saved), formulas(desktop, reference),
                        frozen)
        print("%s %s" % (name, "differs" if lines else "ok"))
        for line in lines:
            print(line)
        sys.stdout.flush()


def main():
    proc, desktop = lo_session.connect("commands")
    try:
        if sys.argv[1] == "make":
            make(desktop, sys.argv[2])
        else:
            check(desktop, sys.argv[2], sys.argv[3:])
    finally:
        lo_session.close(proc, desktop)


if __name__ == "__main__":
    main()
