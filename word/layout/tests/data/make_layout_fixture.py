#!/usr/bin/python3
"""Writes layout.docx with python-docx and layout.doc from it with LibreOffice: paragraphs of
generated words in the three Liberation families at 8 to 28 points, the four alignments,
indents, tabs with default and set stops, a word longer than any line, super- and subscript,
bold and italic runs.  Only direct formatting, so that the line oracle can scale it.

    /usr/bin/python3 make_layout_fixture.py OUTPUT_FOLDER
"""
import random
import subprocess
import sys
from pathlib import Path

from docx import Document
from docx.enum.text import WD_ALIGN_PARAGRAPH, WD_TAB_ALIGNMENT
from docx.shared import Inches, Pt

WORDS = ("the of layout line word paragraph break measured screen device narrow width "
         "text window scroll canvas font glyph kerning justified centred letter spacing "
         "a an in on at by to for with from every some many small large").split()


def sentence(rng, count):
    return " ".join(rng.choice(WORDS) for _ in range(count)) + "."


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    rng = random.Random(42)
    doc = Document()
    for family in ("Liberation Serif", "Liberation Sans", "Liberation Mono"):
        for size in (8, 10, 12, 14, 20, 28):
            p = doc.add_paragraph()
            run = p.add_run(sentence(rng, 40 if size < 20 else 25))
            run.font.name = family
            run.font.size = Pt(size)
    for alignment in (WD_ALIGN_PARAGRAPH.CENTER, WD_ALIGN_PARAGRAPH.RIGHT, WD_ALIGN_PARAGRAPH.JUSTIFY):
        p = doc.add_paragraph()
        p.alignment = alignment
        run = p.add_run(sentence(rng, 45))
        run.font.name = "Liberation Serif"
        run.font.size = Pt(12)
    for left, right, first in ((0.5, 0.5, 0.3), (0.6, 0, -0.4), (0, 1.0, 0)):
        p = doc.add_paragraph()
        p.paragraph_format.left_indent = Inches(left)
        p.paragraph_format.right_indent = Inches(right)
        p.paragraph_format.first_line_indent = Inches(first)
        run = p.add_run(sentence(rng, 45))
        run.font.name = "Liberation Sans"
        run.font.size = Pt(11)
    # Tabs: default stops, then set ones (left, centre, right).
    for stops in ((), ((1.0, WD_TAB_ALIGNMENT.LEFT), (2.2, WD_TAB_ALIGNMENT.LEFT))):
        p = doc.add_paragraph()
        for at, kind in stops:
            p.paragraph_format.tab_stops.add_tab_stop(Inches(at), kind)
        text = "\t".join(sentence(rng, 3) for _ in range(8))
        run = p.add_run(text)
        run.font.name = "Liberation Serif"
        run.font.size = Pt(10)
    p = doc.add_paragraph()
    run = p.add_run("x" * 300 + " " + sentence(rng, 10))
    run.font.name = "Liberation Sans"
    run.font.size = Pt(12)
    p = doc.add_paragraph()
    for i in range(30):
        run = p.add_run(rng.choice(WORDS) + " ")
        run.font.name = "Liberation Serif"
        run.font.size = Pt(12)
        run.font.superscript = i % 7 == 3
        run.font.subscript = i % 7 == 5
        run.bold = i % 5 == 1
        run.italic = i % 4 == 2
    docx_path = out / "layout.docx"
    doc.save(docx_path)
    subprocess.run(["soffice", "--headless", "--convert-to", "doc", "--outdir", str(out),
                    str(docx_path)], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
