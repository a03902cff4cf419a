#!/usr/bin/python3
"""Prints a saved workbook as an independent reader sees it, one sheet a line: its name, its
protection (xlsx only: 1 protected, 0 not; "-" for .xls), and its rows, each row's cells joined
by commas and the rows by "|" (numbers as %g, empty cells empty, a line feed inside a text as
"\\n", trailing empty rows left out).
.xls is read by python3-xlrd, .xlsx by python3-openpyxl.
With "formats" after the file (.xlsx only) the cells' number-format codes are printed instead;
with "styles" each cell's font, size in points, bold, italic, underline (1 or 0), font colour,
solid fill colour (RRGGBB, "-" for none), horizontal alignment (general, left, center, right)
and locked flag, joined by "/".
Usage: /usr/bin/python3 read_book.py FILE [formats|styles]
"""
import sys, warnings
warnings.simplefilter("ignore")


def text(v):
    if v is None:
        return ""
    if isinstance(v, float):
        return "%g" % v
    return str(v).replace("\n", "\\n")


def rows_text(rows):
    rows = [",".join(text(v) for v in r) for r in rows]
    while rows and rows[-1].strip(",") == "":
        rows.pop()
    return "|".join(rows)


def style_text(font, size, bold, italic, underline, colour, fill, align, locked):
    return "/".join([font, "%g" % size, str(int(bool(bold))), str(int(bool(italic))), str(int(bool(underline))),
                     colour, fill, align, str(int(bool(locked)))])


def rgb(triple):
    return "%02X%02X%02X" % tuple(triple) if triple else "000000"


XLS_ALIGN = {0: "general", 1: "left", 2: "center", 3: "right"}
path = sys.argv[1]
mode = sys.argv[2] if len(sys.argv) > 2 else ""
if path.lower().endswith(".xls"):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=(mode == "styles"))
    for s in book.sheets():
        if mode == "styles":
            rows = []
            for r in range(s.nrows):
                cells = []
                for c in range(s.ncols):
                    xf = book.xf_list[s.cell_xf_index(r, c)]
                    f = book.font_list[xf.font_index]
                    fill = "-" if xf.background.fill_pattern == 0 else rgb(book.colour_map.get(xf.background.pattern_colour_index))
                    cells.append(style_text(f.name, f.height / 20, f.weight >= 700, f.italic, f.underline_type != 0,
                                            rgb(book.colour_map.get(f.colour_index)), fill,
                                            XLS_ALIGN.get(xf.alignment.hor_align, "other"), xf.protection.cell_locked))
                rows.append(cells)
            print("\t".join([s.name, "-", "|".join(",".join(r) for r in rows)]))
        else:
            print("\t".join([s.name, "-", rows_text(s.row_values(r) for r in range(s.nrows))]))
else:
    import openpyxl
    book = openpyxl.load_workbook(path)
    for s in book.worksheets:
        if mode == "formats":
            rows = [[c.number_format for c in r] for r in s.iter_rows()]
        elif mode == "styles":
            rows = [[style_text(c.font.name, c.font.sz, c.font.b, c.font.i, c.font.u not in (None, "none"),
                                (c.font.color.rgb[-6:] if c.font.color is not None and isinstance(c.font.color.rgb, str) else "000000"),
                                (c.fill.fgColor.rgb[-6:] if c.fill.fill_type == "solid" else "-"),
                                c.alignment.horizontal or "general", c.protection.locked) for c in r] for r in s.iter_rows()]
            print("\t".join([s.title, "1" if s.protection.sheet else "0", "|".join(",".join(r) for r in rows)]))
            continue
        else:
            rows = [[c.value if not isinstance(c.value, int) else float(c.value) for c in r] for r in s.iter_rows()]
        print("\t".join([s.title, "1" if s.protection.sheet else "0", rows_text(rows)]))
