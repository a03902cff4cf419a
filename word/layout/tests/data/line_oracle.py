#!/usr/bin/python3
"""LibreOffice's line breaks for the view's pane: each line's first word, one a line.

A copy of the document is given the page text width, indents and tab stops that the pane gives
the text at its font scale: fonts are drawn at (dots per inch / 72) x zoom pixels a point, while
the view's page lengths are twips over its twips per pixel.  Every indent and tab stop of the
document, its styles and its list levels is scaled so; the copy has one column, no headers or
footers, empty footnotes and no tables, as the pane shows the main story alone and a table as a
filler.  LibreOffice lays the copy
out into a PDF and pdftotext -bbox-layout gives its words with their boxes; the words of a page
whose middles lie within one another's heights make a line (pdftotext's own lines part at wide
tab gaps and at text reaching into the margin), and its leftmost word is the line's first.  A
.doc source is first made a .docx by LibreOffice.

    /usr/bin/python3 line_oracle.py DOCUMENT WIDTH_PX DPI ZOOM_PERCENT TWIPS_PER_PIXEL \
        HALF_INCH_PX OUTPUT [PDF_COPY]
"""
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

from docx import Document
from docx.oxml.ns import qn
from docx.shared import Emu, Inches, Pt

XHTML = "{http://www.w3.org/1999/xhtml}"
INDENTS = ("w:left", "w:right", "w:start", "w:end", "w:hanging", "w:firstLine")


def convert(source, kind, folder):
    # A profile of its own, so that other LibreOffice instances on the machine do not refuse it.
    profile = (Path(folder) / "profile").as_uri()
    subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--convert-to", kind,
                    "--outdir", str(folder), str(source)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return Path(folder) / (Path(source).stem + "." + kind)


def scale_lengths(element, factor):
    for ind in element.iter(qn("w:ind")):
        for name in INDENTS:
            value = ind.get(qn(name))
            if value is not None and value.lstrip("-").isdigit():
                ind.set(qn(name), str(int(int(value) * factor)))
    for tab in element.iter(qn("w:tab")):
        value = tab.get(qn("w:pos"))
        if value is not None and value.lstrip("-").isdigit():
            tab.set(qn("w:pos"), str(int(int(value) * factor)))


def first_word(text):
    """A line's first word as the pane shows it: the text before a tab leader's dots, hyphens
    or rule (which pdftotext takes into the word), a line that begins with a leader by the word
    behind it, the Symbol font's private-use bullet as the bullet."""
    text = text.replace("\uf0b7", "\u2022")
    parts = [part for part in re.split(r"\.{3,}|-{3,}|_+|\u00b7{3,}", text) if part]
    return parts[0] if parts else text


def lay_out(source, width, dpi, zoom, tpp, half_inch, folder, keep_tables=False):
    scale = dpi / 72 * zoom / 100  # pixels a point
    factor = 20 / (tpp * scale)   # view lengths: twips over tpp pixels, then points at the scale
    if Path(source).suffix.lower() == ".doc":
        source = convert(source, "docx", folder)
    doc = Document(source)
    text_points = (width - 2) / scale  # the text blocks' one-pixel offsets on both sides
    for section in doc.sections:
        section.left_margin = Inches(0.5)
        section.right_margin = Inches(0.5)
        section.gutter = 0
        section.page_width = Emu(int(Pt(text_points)) + int(Inches(1)))
        section.page_height = Inches(22)
        sect = section._sectPr
        for name in ("w:headerReference", "w:footerReference", "w:cols"):
            for child in sect.findall(qn(name)):
                sect.remove(child)
    # The line lists leave tables out (the pane lays out their lines apart); a picture of the
    # screen keeps them.
    for table in [] if keep_tables else list(doc.element.body.iter(qn("w:tbl"))):
        if table.getparent() is not None:
            table.getparent().remove(table)
    scale_lengths(doc.element, factor)
    scale_lengths(doc.styles.element, factor)
    try:
        scale_lengths(doc.part.numbering_part.element, factor)
    except (KeyError, NotImplementedError):
        pass
    for rel in doc.part.rels.values():
        if rel.reltype.endswith("/footnotes") or rel.reltype.endswith("/endnotes"):
            notes = ET.fromstring(rel.target_part.blob)
            for note in notes:
                if int(note.get(qn("w:id"), "0")) > 0:
                    for p in note:
                        for child in list(p):
                            if child.tag != qn("w:pPr"):
                                p.remove(child)
            rel.target_part._blob = ET.tostring(notes)
    settings = doc.settings.element
    tab = settings.find(qn("w:defaultTabStop"))
    if tab is None:
        tab = settings.makeelement(qn("w:defaultTabStop"), {})
        settings.append(tab)
    tab.set(qn("w:val"), str(round(20 * half_inch / scale)))
    scaled = Path(folder) / "scaled.docx"
    doc.save(scaled)
    pdf = convert(scaled, "pdf", folder)
    html = Path(folder) / "scaled.html"
    subprocess.run(["pdftotext", "-bbox-layout", str(pdf), str(html)], check=True)
    return pdf, ET.parse(html)


def main():
    source, width, dpi, zoom, tpp, half_inch, output = sys.argv[1:8]
    width, dpi, zoom, tpp, half_inch = int(width), int(dpi), int(zoom), int(tpp), int(half_inch)
    with tempfile.TemporaryDirectory() as folder:
        pdf, tree = lay_out(source, width, dpi, zoom, tpp, half_inch, folder)
        if len(sys.argv) > 8:
            shutil.copy(pdf, sys.argv[8])
    lines = []
    for page in tree.iter(XHTML + "page"):
        words = []
        for w in page.iter(XHTML + "word"):
            top, bottom = float(w.get("yMin")), float(w.get("yMax"))
            words.append(((top + bottom) / 2, top, bottom, float(w.get("xMin")), w.text or ""))
        words.sort()
        line = None  # [top, bottom, (x, text) ...]
        for middle, top, bottom, x, text in words:
            if line is not None and middle <= line[1]:
                line[0], line[1] = min(line[0], top), max(line[1], bottom)
                line[2].append((x, text))
                continue
            if line is not None:
                lines.append(first_word(min(line[2])[1]))
            line = [top, bottom, [(x, text)]]
        if line is not None:
            lines.append(first_word(min(line[2])[1]))
    Path(output).write_text(f"# width {width} dpi {dpi} zoom {zoom} tpp {tpp}\n" + "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
