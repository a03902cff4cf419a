#!/usr/bin/python3
# LibreOffice's merged ranges, notes and rows after row, column and sheet inserts and deletes
# of sheet/engine/tests/data/small.xls, one line each: "EDIT\tmerged\tR1 C1 R2 C2" (inclusive),
# "EDIT\tnote\tR C", "EDIT\trow\tR HEIGHT_TWIPS HIDDEN" (rows 0 to 11 of the first sheet) and
# "EDIT\tsheets\tNAMES". Run once with python3-uno; the output is committed:
#   cd sheet/engine/tests/data/structural && /usr/bin/python3 make_xls_edits_oracle.py > small_xls_edits.tsv
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import lo_session  # noqa: E402

# (name, kind, first, count) as the engine's test applies them to the first sheet.
EDITS = [
    ("none", "none", 0, 0),
    ("rows_ins_1_2", "rows_ins", 1, 2),
    ("rows_del_0_1", "rows_del", 0, 1),
    ("rows_ins_5_3", "rows_ins", 5, 3),
    ("cols_ins_4_1", "cols_ins", 4, 1),
    ("cols_del_3_2", "cols_del", 3, 2),
    ("sheet_del_1", "sheet_del", 1, 0),
]

source = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "small.xls"))
proc, desktop = lo_session.connect("xls_edits")
try:
    for name, kind, first, count in EDITS:
        doc = desktop.loadComponentFromURL("file://" + source, "_blank", 0, (lo_session.prop("Hidden", True),))
        sheets = doc.Sheets
        sheet = sheets.getByIndex(0)
        if kind == "rows_ins":
            sheet.Rows.insertByIndex(first, count)
        elif kind == "rows_del":
            sheet.Rows.removeByIndex(first, count)
        elif kind == "cols_ins":
            sheet.Columns.insertByIndex(first, count)
        elif kind == "cols_del":
            sheet.Columns.removeByIndex(first, count)
        elif kind == "sheet_del":
            sheets.removeByName(sheets.getByIndex(first).Name)
        seen = set()
        for r in range(24):
            for c in range(16):
                cursor = sheet.createCursorByRange(sheet.getCellByPosition(c, r))
                cursor.collapseToMergedArea()
                a = cursor.RangeAddress
                area = (a.StartRow, a.StartColumn, a.EndRow, a.EndColumn)
                if area not in seen and (a.EndRow > a.StartRow or a.EndColumn > a.StartColumn):
                    seen.add(area)
                    print("%s\tmerged\t%d %d %d %d" % ((name,) + area))
        notes = sorted((n.Position.Row, n.Position.Column) for n in sheet.Annotations)
        for row, col in notes:
            print("%s\tnote\t%d %d" % (name, row, col))
        for r in range(12):
            row = sheet.Rows.getByIndex(r)
            print("%s\trow\t%d %d %d" % (name, r, round(row.Height * 1440 / 2540), 0 if row.IsVisible else 1))
        print("%s\tsheets\t%s" % (name, ",".join(sheets.getByIndex(i).Name for i in range(sheets.Count))))
        doc.close(True)
finally:
    try:
        desktop.terminate()
    except Exception:
        pass
    proc.wait()
