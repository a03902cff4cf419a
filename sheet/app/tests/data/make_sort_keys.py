#!/usr/bin/python3
"""Writes sort-keys.fods, its LibreOffice conversions sort-keys.xls (Excel 97) and
sort-keys.xlsx, and sort-reference.tsv: LibreOffice's own sort (python3-uno, headless) of the
table's range under its bold header row, by one, two and three keys, as each row's cells
joined by commas, the rows by "|". Run once; the outputs are committed:
    /usr/bin/python3 sheet/app/tests/data/make_sort_keys.py
Each reference line: case name, range (A1), then the keys as column index (0-based within the
range) and A (ascending) or D, then the sorted rows.
"""
import atexit
import os, shutil, subprocess, sys, tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "engine", "tests", "data"))
from lo_session import connect, prop  # noqa: E402
import uno  # noqa: E402

HEADER = ["Name", "Group", "Level", "Score"]
ROWS = [["Kim", "b", 2, 71], ["Ann", "a", 1, 88], ["Joe", "c", 2, 64], ["Bea", "a", 2, 93],
        ["Tom", "b", 1, 72], ["Eve", "c", 1, 58], ["Max", "a", 1, 75], ["Liz", "b", 2, 82],
        ["Ron", "c", 2, 90], ["Sue", "a", 2, 67], ["Dan", "b", 1, 99], ["Amy", "c", 1, 77]]
CASES = [("one-key", [(0, False)]),
         ("two-keys", [(1, True), (3, False)]),
         ("three-keys", [(1, True), (2, False), (0, True)])]


def cell(value, style=None):
    s = ' table:style-name="%s"' % style if style else ""
    if isinstance(value, str):
        return '<table:table-cell%s office:value-type="string"><text:p>%s</text:p></table:table-cell>' % (s, value)
    return '<table:table-cell%s office:value-type="float" office:value="%s"><text:p>%s</text:p></table:table-cell>' % (s, value, value)


def write_fods(path):
    rows = ["<table:table-row>" + "".join(cell(v, "bold") for v in HEADER) + "</table:table-row>"]
    rows += ["<table:table-row>" + "".join(cell(v) for v in r) + "</table:table-row>" for r in ROWS]
    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<!-- Made by make_sort_keys.py: a table under a bold header row, and a second sheet whose cell has a fill that is none of the 40 colours of the colour picker. -->\n'
                '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
                'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
                'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
                'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
                'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
                'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">\n'
                ' <office:automatic-styles><style:style style:name="bold" style:family="table-cell">'
                '<style:text-properties fo:font-weight="bold"/></style:style>'
                '<style:style style:name="tinted" style:family="table-cell">'
                '<style:table-cell-properties fo:background-color="#123456"/></style:style></office:automatic-styles>\n'
                ' <office:body><office:spreadsheet>\n'
                '  <table:table table:name="Scores">' + "".join(rows) + '</table:table>\n'
                '  <table:table table:name="Notes"><table:table-row>' + cell("Scores of the year", "tinted") +
                '</table:table-row></table:table>\n'
                ' </office:spreadsheet></office:body>\n</office:document>\n')


def text(v):
    return "%g" % v if isinstance(v, float) else str(v)


def main():
    fods = os.path.join(here, "sort-keys.fods")
    write_fods(fods)
    work = tempfile.mkdtemp(prefix="qrn-lo-sort-")
    atexit.register(shutil.rmtree, work, True)
    for target in ("xls:MS Excel 97", "xlsx:Calc MS Excel 2007 XML"):
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/profile",
                        "--convert-to", target, "--outdir", work, fods],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for ext in ("xls", "xlsx"):
        shutil.copy(os.path.join(work, "sort-keys." + ext), os.path.join(here, "sort-keys." + ext))
    proc, desktop = connect("sort")
    lines = []
    try:
        last_row = len(ROWS)
        for name, keys in CASES:
            doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.join(here, "sort-keys.xls")),
                                               "_blank", 0, (prop("Hidden", True),))
            sheet = doc.Sheets.getByIndex(0)
            rng = sheet.getCellRangeByPosition(0, 1, len(HEADER) - 1, last_row)
            fields = []
            for col, ascending in keys:
                f = uno.createUnoStruct("com.sun.star.table.TableSortField")
                f.Field, f.IsAscending = col, ascending
                fields.append(f)
            rng.sort((prop("SortFields", uno.Any("[]com.sun.star.table.TableSortField", tuple(fields))),
                      prop("ContainsHeader", False)))
            out = []
            for r in range(1, last_row + 1):
                out.append(",".join(sheet.getCellByPosition(c, r).getString() for c in range(len(HEADER))))
            spec = " ".join("%d%s" % (c, "A" if a else "D") for c, a in keys)
            lines.append("\t".join([name, "A2:D%d" % (last_row + 1), spec, "|".join(out)]))
            doc.close(True)
    finally:
        proc.terminate()
    with open(os.path.join(here, "sort-reference.tsv"), "w") as f:
        f.write("\n".join(lines) + "\n")


main()
