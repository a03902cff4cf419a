#!/usr/bin/python3
"""Prints what a workbook's sheet places mean, as openpyxl reads the file: the sheets in order
with their cells, the active sheet, and each name with the sheet its localSheetId points at.
With --libreoffice FOLDER the file is first converted to .xlsx by `soffice --headless` (a
profile in FOLDER) and the conversion is read.
Usage: /usr/bin/python3 xlsx_sheet_places.py FILE [--libreoffice FOLDER]
"""
import os, shutil, subprocess, sys, warnings

import openpyxl


def main():
    path = sys.argv[1]
    if len(sys.argv) > 3 and sys.argv[2] == "--libreoffice":
        folder = sys.argv[3]
        source = os.path.join(folder, "source.xlsx")
        shutil.copyfile(path, source)
        out = os.path.join(folder, "converted")
        subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(folder, "profile"), "--headless",
                        "--convert-to", "xlsx", "--outdir", out, source], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        path = os.path.join(out, "source.xlsx")
    warnings.simplefilter("ignore")
    book = openpyxl.load_workbook(path)
    titles = book.sheetnames
    for sheet in book.worksheets:
        cells = ["%s=%s" % (c.coordinate, c.value) for row in sheet.iter_rows() for c in row if c.value is not None]
        print("sheet %s: %s" % (sheet.title, " ".join(cells)))
    index = book._active_sheet_index
    print("active %s" % (titles[index] if 0 <= index < len(titles) else "(index %d past the sheets)" % index))
    for name in book.defined_names.definedName:
        scope = name.localSheetId
        where = "book" if scope is None else titles[scope] if 0 <= scope < len(titles) else "(index %d)" % scope
        print("name %s %s %s" % (name.name, where, name.attr_text))


main()
