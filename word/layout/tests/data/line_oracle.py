#!/usr/bin/python3
"""LibreOffice's line breaks for the view's pane: each line's first word, one a line.

A copy of the .docx is given the page text width, indents and tab stops that the pane gives the
text at its font scale: fonts are drawn at (dots per inch / 72) x zoom pixels a point, while the
view's page lengths are twips over its twips per pixel.  LibreOffice lays the copy out into a
PDF and pdftotext -bbox-layout gives its lines.

    /usr/bin/python3 line_oracle.py DOCX WIDTH_PX DPI ZOOM_PERCENT TWIPS_PER_PIXEL \
        HALF_INCH_PX OUTPUT
"""
import copy
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

from docx import Document
from docx.oxml.ns import qn
from docx.shared import Emu, Inches, Pt

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"


def main():
    source, width, dpi, zoom, tpp, half_inch, output = sys.argv[1:8]
    width, dpi, zoom, tpp, half_inch = int(width), int(dpi), int(zoom), int(tpp), int(half_inch)
    scale = dpi / 72 * zoom / 100  # pixels a point
    factor = 20 / (tpp * scale)   # view lengths: twips over tpp pixels, then points at the scale
    doc = Document(source)
    text_points = (width - 2) / scale  # the text blocks' one-pixel offsets on both sides
    for section in doc.sections:
        section.left_margin = Inches(0.5)
        section.right_margin = Inches(0.5)
        section.page_width = Emu(int(Pt(text_points)) + int(Inches(1)))
        section.page_height = Inches(22)
    for p in doc.paragraphs:
        pf = p.paragraph_format
        for name in ("left_indent", "right_indent", "first_line_indent"):
            value = getattr(pf, name)
            if value is not None:
                setattr(pf, name, Emu(int(value * factor)))
        for stop in list(pf.tab_stops):
            stop.position = Emu(int(stop.position * factor))
    settings = doc.settings.element
    tab = settings.find(qn("w:defaultTabStop"))
    if tab is None:
        tab = settings.makeelement(qn("w:defaultTabStop"), {})
        settings.append(tab)
    tab.set(qn("w:val"), str(round(20 * half_inch / scale)))
    with tempfile.TemporaryDirectory() as folder:
        scaled = Path(folder) / "scaled.docx"
        doc.save(scaled)
        subprocess.run(["soffice", "--headless", "--convert-to", "pdf", "--outdir", folder, str(scaled)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        html = Path(folder) / "scaled.html"
        subprocess.run(["pdftotext", "-bbox-layout", str(Path(folder) / "scaled.pdf"), str(html)],
                       check=True)
        tree = ET.parse(html)
    lines = []
    for line in tree.iter("{http://www.w3.org/1999/xhtml}line"):
        words = [w.text or "" for w in line.iter("{http://www.w3.org/1999/xhtml}word")]
        if words:
            lines.append(words[0])
    Path(output).write_text(f"# width {width} dpi {dpi} zoom {zoom} tpp {tpp}\n" + "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
