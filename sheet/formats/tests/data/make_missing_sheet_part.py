#!/usr/bin/python3
"""Writes missing-sheet-part.xlsx: a workbook of three sheets (First, Gone, Third) whose middle
sheet's part is taken out of the zip while workbook.xml, its relationships and the content
types still name it; Third is the active sheet and holds a name scoped to it (localSheetId 2).
Run once; the output is committed:
    /usr/bin/python3 sheet/formats/tests/data/make_missing_sheet_part.py
"""
import io, os, zipfile

import openpyxl
from openpyxl.workbook.defined_name import DefinedName

here = os.path.dirname(os.path.abspath(__file__))


def main():
    wb = openpyxl.Workbook()
    first = wb.active
    first.title = "First"
    first["A1"] = 1
    wb.create_sheet("Gone")["A1"] = 2
    third = wb.create_sheet("Third")
    third["A1"] = 3
    third["B1"] = "=A1*2"
    wb.defined_names.append(DefinedName("Local", attr_text="Third!$A$1", localSheetId=2))
    wb.active = 2
    full = io.BytesIO()
    wb.save(full)
    with zipfile.ZipFile(full) as source, zipfile.ZipFile(os.path.join(here, "missing-sheet-part.xlsx"), "w",
                                                         zipfile.ZIP_DEFLATED) as out:
        for info in source.infolist():
            if info.filename != "xl/worksheets/sheet2.xml":
                out.writestr(info, source.read(info.filename))


main()
