#!/usr/bin/python3
"""Writes xls_books.dump.xz and xls_oracle.tsv.xz: the corpus .xls books with formulas as
LibreOffice converts them to .xlsx, for the formula corpus test, and what two spreadsheets
compute for their formula cells.

Run once (Debian's python3-openpyxl, python3-xlrd, gnumeric and libreoffice-calc-nogui), from
the project:
    /usr/bin/python3 sheet/formula/tests/data/make_xls_oracle.py [corpus-root]
For every corpus .xls:
    soffice -env:UserInstallation=PROFILE --headless --convert-to xlsx --outdir lo BOOK.xls
    ../../../engine/tests/data/xlsx_dump.py lo/BOOK.xlsx      (its "want" lines dropped)
    ssconvert --recalc BOOK.xls gnumeric.xlsx
LibreOffice recalculates an .xls when it loads it (TODAY() in 44958.xls comes back as the day
of the conversion), so the values its .xlsx keeps are LibreOffice's. The dump's formula cells
get the .xls file's own cached results instead, as python3-xlrd reads them (a cell xlrd does
not have keeps LibreOffice's value; a book xlrd cannot read is left out and named on stderr).

xls_books.dump.xz: for each book, "@@ TAB path (relative to the corpus root)" and its dump.
xls_oracle.tsv.xz: corpus_oracle.tsv's format (see make_corpus_oracle.py), gnumeric's value and
LibreOffice's ("=" when it is gnumeric's) at every formula cell of the conversion."""

import lzma
import multiprocessing
import os
import shutil
import subprocess
import sys
import tempfile
import warnings

import openpyxl
import xlrd

import make_corpus_oracle as oracle

HERE = os.path.dirname(os.path.abspath(__file__))
DUMPER = os.path.normpath(os.path.join(HERE, "..", "..", "..", "engine", "tests", "data", "xlsx_dump.py"))
TIMEOUT = 300
XLRD_ERRORS = {0x00: 0, 0x07: 7, 0x0F: 15, 0x17: 23, 0x1D: 29, 0x24: 36, 0x2A: 42}


def xlrd_fields(cell):
    """The dump's (kind, value) fields of a formula cell's cached result as xlrd reads it."""
    if cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
        return "n", repr(float(cell.value))
    if cell.ctype == xlrd.XL_CELL_TEXT:
        return "s", oracle.escape(cell.value) if cell.value != "-" else "\\-"
    if cell.ctype == xlrd.XL_CELL_BOOLEAN:
        return "b", str(int(cell.value))
    if cell.ctype == xlrd.XL_CELL_ERROR and cell.value in XLRD_ERRORS:
        return "e", str(XLRD_ERRORS[cell.value])
    return "-", "-"


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            i += 1
            out.append({"t": "\t", "n": "\n", "r": "\r"}.get(text[i], text[i]))
        else:
            out.append(text[i])
        i += 1
    return "".join(out)


def with_file_values(dump, book):
    """The dump's lines with each formula cell's value replaced by the .xls file's cached one."""
    sheets = {s.name: s for s in book.sheets()}
    lines, sheet = [], None
    for line in dump.splitlines():
        f = line.split("\t")
        if f[0] == "want":
            continue
        if f[0] == "sheet" and len(f) > 2:
            sheet = sheets.get(unescape(f[2]))
        elif f[0] == "cell" and len(f) >= 7 and f[6] != "-" and sheet is not None:
            col, row = int(f[1]), int(f[2])
            if row < sheet.nrows and col < sheet.ncols:
                f[4], f[5] = xlrd_fields(sheet.cell(row, col))
                line = "\t".join(f)
        lines.append(line)
    return "\n".join(lines) + "\n"


def one_book(args):
    root, rel = args
    src = os.path.join(root, rel)
    work = tempfile.mkdtemp(prefix="xlsoracle")
    try:
        try:
            book = xlrd.open_workbook(src, on_demand=False)
        except Exception as e:
            return rel, None, [], "xlrd: %s" % e
        copy = os.path.join(work, "book.xls")
        shutil.copyfile(src, copy)
        lodir = os.path.join(work, "lo")
        try:
            subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(work, "profile"),
                            "--headless", "--convert-to", "xlsx", "--outdir", lodir, copy],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return rel, None, [], "soffice timed out"
        converted = os.path.join(lodir, "book.xlsx")
        if not os.path.exists(converted):
            return rel, None, [], "no conversion from LibreOffice"
        try:
            cells = oracle.formula_cells(converted)
        except Exception as e:
            return rel, None, [], "openpyxl: %s" % e
        if not cells:
            return rel, None, [], None
        r = subprocess.run(["/usr/bin/python3", DUMPER, converted], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
        if r.returncode != 0:
            return rel, None, [], "xlsx_dump.py exit %d" % r.returncode
        dump = with_file_values(r.stdout.decode("utf-8"), book)
        gnu = os.path.join(work, "gnumeric.xlsx")
        notes = []
        try:
            subprocess.run(["ssconvert", "--recalc", copy, gnu], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            notes.append("ssconvert timed out")
        g = oracle.read_values(gnu, cells)
        lo = oracle.read_values(converted, cells)
        if not g:
            notes.append("no gnumeric values")
        return rel, dump, oracle.table_lines(rel, cells, g, lo), "; ".join(notes) or None
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    warnings.simplefilter("ignore")
    root = oracle.corpus_root()
    books = sorted(os.path.relpath(os.path.join(d, n), root) for d, _, files in os.walk(root)
                   for n in files if os.path.splitext(n)[1].lower() == ".xls")
    dumps, lines = {}, []
    with multiprocessing.Pool(int(os.environ.get("ORACLE_JOBS", "6"))) as pool:
        for rel, dump, got, note in pool.imap_unordered(one_book, [(root, b) for b in books]):
            if dump is not None:
                dumps[rel] = dump
                lines.extend(got)
            if note:
                print("%s: %s" % (rel, note), file=sys.stderr)
    with lzma.open(os.path.join(HERE, "xls_books.dump.xz"), "wt", encoding="utf-8", preset=9) as f:
        for rel in sorted(dumps):
            f.write("@@\t%s\n" % rel)
            f.write(dumps[rel])
    with lzma.open(os.path.join(HERE, "xls_oracle.tsv.xz"), "wt", encoding="utf-8", newline="\n", preset=9) as f:
        oracle.write_table(f, lines, "make_xls_oracle.py")


if __name__ == "__main__":
    main()
