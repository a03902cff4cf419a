#!/usr/bin/python3
# Opens an .xls in LibreOffice (python3-uno) with a password, or none, and prints the value of
# one cell: lo_read_cell.py PATH PASSWORD SHEET ROW COL ("-" for no password). Prints
# "refused" when LibreOffice does not load the file.
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lo_session  # noqa: E402

path, password, sheet, row, col = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
proc, desktop = lo_session.connect("read_cell")
try:
    args = [lo_session.prop("Hidden", True)]
    if password != "-":
        args.append(lo_session.prop("Password", password))
    doc = None
    try:
        doc = desktop.loadComponentFromURL("file://" + os.path.abspath(path), "_blank", 0, tuple(args))
    except Exception:
        pass
    if doc is None:
        print("refused")
    else:
        cell = doc.Sheets.getByIndex(sheet).getCellByPosition(col, row)
        print(cell.getString() if cell.getType().value == "TEXT" else repr(cell.getValue()))
        doc.close(True)
finally:
    try:
        desktop.terminate()
    except Exception:
        pass
    proc.wait()
