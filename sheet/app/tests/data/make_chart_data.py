#!/usr/bin/python3
"""Writes chart-data.fods and its LibreOffice conversions chart-data.xls (Excel 97) and
chart-data.xlsx: a table of four months by four regions under a bold header row, the source of
the chart wizard's charts, and a second worksheet and a hidden one for the range dialog's sheet
list. Run once; the outputs are committed:
    /usr/bin/python3 sheet/app/tests/data/make_chart_data.py
"""
import os, subprocess, tempfile

here = os.path.dirname(os.path.abspath(__file__))
HEADER = ["Month", "North", "South", "East", "West"]
ROWS = [["Jan", 10, 40, 25, 30], ["Feb", 20, 30, 35, 15], ["Mar", 30, 20, 15, 5], ["Apr", 40, 10, 45, 20]]
OTHER = [[1, 2], [3, 4], [5, 6]]


def cell(value, style=None):
    s = ' table:style-name="%s"' % style if style else ""
    if isinstance(value, str):
        return '<table:table-cell%s office:value-type="string"><text:p>%s</text:p></table:table-cell>' % (s, value)
    return '<table:table-cell%s office:value-type="float" office:value="%s"><text:p>%s</text:p></table:table-cell>' % (s, value, value)


def table(name, rows, style=None):
    out = '<table:table table:name="%s"%s>' % (name, ' table:style-name="%s"' % style if style else "")
    for r in rows:
        out += "<table:table-row>" + "".join(cell(*v) if isinstance(v, tuple) else cell(v) for v in r) + "</table:table-row>"
    return out + "</table:table>\n"


def main():
    fods = os.path.join(here, "chart-data.fods")
    rows = [[(v, "bold") for v in HEADER]] + ROWS
    with open(fods, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<!-- Made by make_chart_data.py: the chart wizard tests\' source table. -->\n'
                '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
                'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
                'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
                'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
                'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
                'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">\n'
                ' <office:automatic-styles><style:style style:name="bold" style:family="table-cell">'
                '<style:text-properties fo:font-weight="bold"/></style:style>'
                '<style:style style:name="hidden" style:family="table">'
                '<style:table-properties table:display="false"/></style:style></office:automatic-styles>\n'
                ' <office:body><office:spreadsheet>\n  ' +
                table("Sales", rows) + "  " + table("Other", OTHER) + "  " + table("Secret", [[7]], "hidden") +
                ' </office:spreadsheet></office:body>\n</office:document>\n')
    with tempfile.TemporaryDirectory() as profile:
        for target in ('xls:MS Excel 97', 'xlsx:Calc MS Excel 2007 XML'):
            subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--convert-to", target,
                            "--outdir", here, fods], check=True, stdout=subprocess.DEVNULL)


main()
