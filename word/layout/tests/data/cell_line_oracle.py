#!/usr/bin/python3
"""LibreOffice's line breaks in the cells of one table of a document, as the pane lays the cells
out: for each column, the first word of every line of its cells, top to bottom.

The pane gives a cell of a top-level table the row's twips over TPP pixels, less a side margin
of 2 layout units on each side when the cell is wider than 4 units, and draws fonts at DPI / 72
pixels a point.  The copy is the table alone, with no cell margins of its own and a fixed
layout, each column as wide in points as the pane's text column in pixels over that scale;
LibreOffice lays it out into a PDF, pdftotext -bbox-layout gives the words, a word belongs to the
column its left edge lies in, and the words of a column whose middles lie within one another's
heights make a line.  A .doc source is first made a .docx by LibreOffice.

    /usr/bin/python3 cell_line_oracle.py DOCUMENT TABLE_INDEX DPI TPP UNIT OUTPUT

Output: a header line, then "COLUMN WORD" a line.
"""
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

from docx import Document
from docx.oxml import OxmlElement
from docx.oxml.ns import qn
from docx.shared import Emu, Inches, Pt

from line_oracle import XHTML, convert, first_word


def text_columns(widths, tpp, unit):
    """The pane's text column of each cell, in pixels, from the grid's widths in twips."""
    columns, edge = [], 0
    for width in widths:
        w = (edge + width) // tpp - edge // tpp
        edge += width
        margin = 2 * unit if w > 4 * unit else (unit if w > unit else 0)
        right = 2 * unit if w > 4 * unit else (unit if w > 2 * unit else 0)
        columns.append(max(1, w - margin - right))
    return columns


def set_child(parent, name, attributes):
    element = parent.find(qn(name))
    if element is None:
        element = OxmlElement(name)
        parent.append(element)
    for key, value in attributes.items():
        element.set(qn(key), value)
    return element


def lay_out(source, index, dpi, tpp, unit, folder):
    if Path(source).suffix.lower() == ".doc":
        source = convert(source, "docx", folder)
    doc = Document(source)
    body = doc.element.body
    tables = [t for t in body if t.tag == qn("w:tbl")]
    table = tables[index]
    for child in list(body):
        if child is not table and child.tag != qn("w:sectPr"):
            body.remove(child)
    grid = table.find(qn("w:tblGrid"))
    widths = [int(col.get(qn("w:w"))) for col in grid.findall(qn("w:gridCol"))]
    scale = dpi / 72
    points = [px / scale for px in text_columns(widths, tpp, unit)]
    for col, width in zip(grid.findall(qn("w:gridCol")), points):
        col.set(qn("w:w"), str(round(width * 20)))
    props = table.find(qn("w:tblPr"))
    set_child(props, "w:tblLayout", {"w:type": "fixed"})
    set_child(props, "w:tblInd", {"w:w": "0", "w:type": "dxa"})
    set_child(props, "w:tblW", {"w:w": str(round(sum(points) * 20)), "w:type": "dxa"})
    margins = set_child(props, "w:tblCellMar", {})
    for side in ("w:left", "w:right", "w:start", "w:end"):
        set_child(margins, side, {"w:w": "0", "w:type": "dxa"})
    for row in table.findall(qn("w:tr")):
        for cell, width in zip(row.findall(qn("w:tc")), points):
            cell_props = cell.find(qn("w:tcPr"))
            if cell_props is None:
                cell_props = OxmlElement("w:tcPr")
                cell.insert(0, cell_props)
            set_child(cell_props, "w:tcW", {"w:w": str(round(width * 20)), "w:type": "dxa"})
    for section in doc.sections:
        section.left_margin = Inches(0.5)
        section.right_margin = Inches(0.5)
        section.page_width = Emu(int(Pt(sum(points) + 20)) + int(Inches(1)))
        section.page_height = Inches(22)
    scaled = Path(folder) / "scaled.docx"
    doc.save(scaled)
    pdf = convert(scaled, "pdf", folder)
    html = Path(folder) / "scaled.html"
    subprocess.run(["pdftotext", "-bbox-layout", str(pdf), str(html)], check=True)
    edges, x = [], 36.0
    for width in points:
        edges.append(x)
        x += width
    return edges, ET.parse(html)


def main():
    source, index, dpi, tpp, unit, output = sys.argv[1:7]
    index, dpi, tpp, unit = int(index), int(dpi), int(tpp), int(unit)
    with tempfile.TemporaryDirectory() as folder:
        edges, tree = lay_out(source, index, dpi, tpp, unit, folder)
    columns = [[] for _ in edges]
    for page in tree.iter(XHTML + "page"):
        for w in page.iter(XHTML + "word"):
            top, bottom, left = float(w.get("yMin")), float(w.get("yMax")), float(w.get("xMin"))
            column = max([i for i, edge in enumerate(edges) if edge <= left + 0.5] or [0])
            columns[column].append(((top + bottom) / 2, top, bottom, left, w.text or ""))
    out = [f"# table {index} dpi {dpi} tpp {tpp} unit {unit}"]
    for c, words in enumerate(columns):
        words.sort()
        line = None
        for middle, top, bottom, left, text in words:
            if line is not None and middle <= line[1]:
                line[1] = max(line[1], bottom)
                line[2].append((left, text))
                continue
            if line is not None:
                out.append(f"{c} {first_word(min(line[2])[1])}")
            line = [top, bottom, [(left, text)]]
        if line is not None:
            out.append(f"{c} {first_word(min(line[2])[1])}")
    Path(output).write_text("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
