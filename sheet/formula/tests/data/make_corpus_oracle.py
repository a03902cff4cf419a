#!/usr/bin/python3
"""Writes corpus_oracle.tsv: for every formula cell of the corpus .xlsx/.xlsm books, the value
two independent spreadsheets compute when they recalculate the book.

Run once (Debian's python3-openpyxl, gnumeric and libreoffice-calc-nogui), from the project:
    /usr/bin/python3 sheet/formula/tests/data/make_corpus_oracle.py [corpus-root]
The corpus root defaults to ../shared/corpus beside the project (or one folder further up for
a worktree). Each book is recalculated with
    ssconvert --recalc BOOK gnumeric.xlsx
    soffice -env:UserInstallation=PROFILE --headless --convert-to xlsx --outdir lo BOOK
where PROFILE is a fresh LibreOffice profile whose registrymodifications.xcu sets
/org.openoffice.Office.Calc/Formula/Load OOXMLRecalcMode to 0 ("always recalculate"; the
default keeps the file's cached values). Both results are read back with openpyxl
(data_only) at the cells where openpyxl finds a formula in the original book. Books are done
in parallel; a book over MAX_BYTES or in LEFT_OUT is left out and named on stderr, as is any
book an oracle fails on (its values are then "-").

Lines: "@ TAB path (relative to the corpus root) TAB sheet" starts the cells of one sheet;
each cell line is column TAB row (both from 0) TAB gnumeric value TAB LibreOffice value ("="
when it is gnumeric's). A value is n:NUMBER (the shortest text that reads back to the double),
s:TEXT (tab, newline, carriage return and backslash escaped as \\t \\n \\r \\\\), b:0 or b:1,
e:#ERROR, "empty" for an empty result, or "-" when the oracle gave nothing for the cell."""

import datetime
import multiprocessing
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

import warnings

import openpyxl
from openpyxl.utils.cell import coordinate_to_tuple
from openpyxl.utils.datetime import to_excel

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))
MAX_BYTES = 4 * 1024 * 1024
# Books the corpus test does not recalculate (their ranges hold too many positions to walk under
# the sanitizers); their values would only make the table large.
LEFT_OUT = {"spreadsheet/StructuredRefs-lots-with-lookups.xlsx"}
TIMEOUT = 300

XCU = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="ODFRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
"""


def corpus_root():
    if len(sys.argv) > 1:
        return sys.argv[1]
    for up in ("..", os.path.join("..", "..")):
        p = os.path.normpath(os.path.join(PROJECT, up, "shared", "corpus"))
        if os.path.isdir(p):
            return p
    sys.exit("no corpus")


def escape(t):
    return t.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def value_text(cell, epoch):
    v = cell.value
    if v is None:
        return "empty"
    if cell.data_type == "e":
        return "e:" + str(v)
    if isinstance(v, bool):
        return "b:1" if v else "b:0"
    if isinstance(v, (int, float)):
        return "n:" + repr(float(v))
    if isinstance(v, (datetime.datetime, datetime.date, datetime.time)):
        return "n:" + repr(float(to_excel(v, epoch)))
    if isinstance(v, datetime.timedelta):
        return "n:" + repr(v.total_seconds() / 86400.0)
    return "s:" + escape(str(v))


def formula_cells(path):
    wb = openpyxl.load_workbook(path, data_only=False)
    cells = []
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for c in row:
                if c.data_type == "f":
                    cells.append((ws.title, c.column - 1, c.row - 1))
    return cells


def read_raw(path, cells):
    """The cells' values straight from the package's sheet parts, for a result openpyxl cannot
    read (gnumeric's charts)."""
    ns = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
          "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}
    rel_ns = "{http://schemas.openxmlformats.org/package/2006/relationships}"
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        shared = []
        if "xl/sharedStrings.xml" in names:
            for si in ET.fromstring(z.read("xl/sharedStrings.xml")).findall("m:si", ns):
                shared.append("".join(t.text or "" for t in si.iter("{%s}t" % ns["m"])))
        rels = {r.get("Id"): r.get("Target") for r in
                ET.fromstring(z.read("xl/_rels/workbook.xml.rels")).iter(rel_ns + "Relationship")}
        wanted = {}
        for title, col, row in cells:
            wanted.setdefault(title, set()).add((col, row))
        out = {}
        for sh in ET.fromstring(z.read("xl/workbook.xml")).iter("{%s}sheet" % ns["m"]):
            title = sh.get("name")
            if title not in wanted:
                continue
            target = rels[sh.get("{%s}id" % ns["r"])].lstrip("/")
            part = target if target.startswith("xl/") else "xl/" + target
            for c in ET.fromstring(z.read(part)).iter("{%s}c" % ns["m"]):
                col, row = coordinate_to_tuple(c.get("r"))[1] - 1, coordinate_to_tuple(c.get("r"))[0] - 1
                if (col, row) not in wanted[title]:
                    continue
                v = c.find("m:v", ns)
                t = c.get("t", "n")
                if t == "inlineStr":
                    text = "".join(x.text or "" for x in c.iter("{%s}t" % ns["m"]))
                    out[(title, col, row)] = "s:" + escape(text)
                elif v is None or v.text is None:
                    out[(title, col, row)] = "empty"
                elif t == "s":
                    out[(title, col, row)] = "s:" + escape(shared[int(v.text)])
                elif t == "str":
                    out[(title, col, row)] = "s:" + escape(v.text)
                elif t == "b":
                    out[(title, col, row)] = "b:1" if v.text.strip() == "1" else "b:0"
                elif t == "e":
                    out[(title, col, row)] = "e:" + v.text
                else:
                    out[(title, col, row)] = "n:" + repr(float(v.text))
        return out


def read_values(path, cells):
    if path is None or not os.path.exists(path):
        return {}
    try:
        wb = openpyxl.load_workbook(path, data_only=True)
    except Exception:
        try:
            return read_raw(path, cells)
        except Exception:
            return {}
    out = {}
    for title, col, row in cells:
        if title not in wb.sheetnames:
            continue
        ws = wb[title]
        out[(title, col, row)] = value_text(ws.cell(row=row + 1, column=col + 1), wb.epoch)
    return out


def table_lines(rel, cells, g, lo):
    """The table's entries of one book: (path, sheet, column, row, gnumeric, LibreOffice)."""
    lines = []
    for key in cells:
        gv, lv = g.get(key, "-"), lo.get(key, "-")
        lines.append((rel, key[0], key[1], key[2], gv, "=" if lv == gv else lv))
    return lines


def write_table(f, lines, maker):
    """Writes the entries sorted, a "@ path sheet" line before each sheet's cells."""
    lines.sort(key=lambda l: (l[0], l[1], l[3], l[2]))
    f.write("# made by %s: @ path sheet; column, row, gnumeric, LibreOffice\n" % maker)
    at = None
    for rel, sheet, col, row, gv, lv in lines:
        if (rel, sheet) != at:
            at = (rel, sheet)
            f.write("@\t%s\t%s\n" % (rel, escape(sheet)))
        f.write("%d\t%d\t%s\t%s\n" % (col, row, gv, lv))


def one_book(args):
    root, rel = args
    src = os.path.join(root, rel)
    try:
        cells = formula_cells(src)
    except Exception as e:
        return rel, [], "openpyxl: %s" % e
    if not cells:
        return rel, [], None
    work = tempfile.mkdtemp(prefix="oracle")
    notes = []
    try:
        ext = os.path.splitext(rel)[1].lower()
        book = os.path.join(work, "book" + ext)
        shutil.copyfile(src, book)
        gnu = os.path.join(work, "gnumeric.xlsx")
        try:
            subprocess.run(["ssconvert", "--recalc", book, gnu], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            notes.append("ssconvert timed out")
        profile = os.path.join(work, "profile")
        os.makedirs(os.path.join(profile, "user"))
        with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w") as f:
            f.write(XCU)
        lodir = os.path.join(work, "lo")
        try:
            subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless",
                            "--convert-to", "xlsx", "--outdir", lodir, book],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            notes.append("soffice timed out")
        g = read_values(gnu, cells)
        lo = read_values(os.path.join(lodir, "book.xlsx"), cells)
        if not g:
            notes.append("no gnumeric values")
        if not lo:
            notes.append("no LibreOffice values")
        return rel, table_lines(rel, cells, g, lo), "; ".join(notes) or None
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    warnings.simplefilter("ignore")
    root = corpus_root()
    books = []
    for d, _, files in os.walk(root):
        for name in files:
            if os.path.splitext(name)[1].lower() in (".xlsx", ".xlsm"):
                rel = os.path.relpath(os.path.join(d, name), root)
                if rel in LEFT_OUT:
                    print("left out (not recalculated by the corpus test): %s" % rel, file=sys.stderr)
                    continue
                if os.path.getsize(os.path.join(root, rel)) > MAX_BYTES:
                    print("left out (over %d bytes): %s" % (MAX_BYTES, rel), file=sys.stderr)
                    continue
                books.append(rel)
    books.sort()
    lines = []
    with multiprocessing.Pool(int(os.environ.get("ORACLE_JOBS", "10"))) as pool:
        for rel, got, note in pool.imap_unordered(one_book, [(root, b) for b in books]):
            lines.extend(got)
            if note:
                print("%s: %s" % (rel, note), file=sys.stderr)
            sys.stderr.flush()
    with open(os.path.join(HERE, "corpus_oracle.tsv"), "w", encoding="utf-8", newline="\n") as f:
        write_table(f, lines, "make_corpus_oracle.py")


if __name__ == "__main__":
    main()
