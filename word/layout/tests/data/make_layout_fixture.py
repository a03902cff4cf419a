#!/usr/bin/python3
"""Writes layout.docx and features.docx with python-docx and the .doc of each with LibreOffice.
layout: paragraphs of generated words in the three Liberation families at 8 to 28 points, the
four alignments, indents, tabs with default and set stops, a word longer than any line, super-
and subscript, bold and italic runs.  features: tab stops of the four alignments with dot,
hyphen and line leaders, numbered and bulleted lists at two levels, line, page and column
breaks, hidden runs, Symbol-font runs and symbol characters, runs of long words, stops whose
text runs past the line, indents past the text's edges.  Indents and
stops are given directly or by the template's list styles; the line oracle scales both.

    /usr/bin/python3 make_layout_fixture.py OUTPUT_FOLDER
"""
import random
import subprocess
import sys
from pathlib import Path

from docx import Document
from docx.enum.text import WD_ALIGN_PARAGRAPH, WD_BREAK, WD_TAB_ALIGNMENT, WD_TAB_LEADER
from docx.oxml import OxmlElement
from docx.oxml.ns import qn
from docx.shared import Inches, Pt

WORDS = ("the of layout line word paragraph break measured screen device narrow width "
         "text window scroll canvas font glyph kerning justified centred letter spacing "
         "a an in on at by to for with from every some many small large").split()


def sentence(rng, count):
    return " ".join(rng.choice(WORDS) for _ in range(count)) + "."


def layout_document():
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
    return doc


def styled_run(p, text, family="Liberation Serif", size=11):
    run = p.add_run(text)
    run.font.name = family
    run.font.size = Pt(size)
    return run


def symbol(p, font, code):
    run = p.add_run()
    sym = OxmlElement("w:sym")
    sym.set(qn("w:font"), font)
    sym.set(qn("w:char"), code)
    run._r.append(sym)
    run.font.size = Pt(11)


def features_document():
    rng = random.Random(7)
    doc = Document()
    # Set stops of each alignment with leaders, as in tables of contents and price lists.
    stops = ((1.2, WD_TAB_ALIGNMENT.LEFT, WD_TAB_LEADER.DOTS),
             (2.4, WD_TAB_ALIGNMENT.CENTER, WD_TAB_LEADER.HEAVY),
             (3.6, WD_TAB_ALIGNMENT.DECIMAL, WD_TAB_LEADER.DASHES),
             (4.8, WD_TAB_ALIGNMENT.RIGHT, WD_TAB_LEADER.DOTS))
    for row in range(6):
        p = doc.add_paragraph()
        for at, kind, leader in stops:
            p.paragraph_format.tab_stops.add_tab_stop(Inches(at), kind, leader)
        cells = [sentence(rng, 1 + row % 3), rng.choice(WORDS), f"{rng.randint(1, 999)}.{row}5",
                 rng.choice(WORDS), str(rng.randint(1, 99999))]
        styled_run(p, "\t".join(cells) + " " + sentence(rng, 6))
    p = doc.add_paragraph()
    p.paragraph_format.tab_stops.add_tab_stop(Inches(5.5), WD_TAB_ALIGNMENT.RIGHT, WD_TAB_LEADER.DOTS)
    styled_run(p, "Contents entry with a long title " + sentence(rng, 12) + "\t17")
    # Lists of the template's list styles: numbers and bullets at two levels.
    for style in ("List Number", "List Number", "List Bullet", "List Number 2", "List Bullet 2",
                  "List Number", "List Bullet"):
        p = doc.add_paragraph(style=style)
        styled_run(p, sentence(rng, 18 + rng.randint(0, 20)), "Liberation Sans", 10)
    # Breaks: lines broken inside a paragraph, a page break and a column break mid-paragraph.
    p = doc.add_paragraph()
    for i in range(5):
        styled_run(p, sentence(rng, 4 + 3 * i)).add_break(WD_BREAK.LINE)
    styled_run(p, sentence(rng, 8))
    p = doc.add_paragraph()
    styled_run(p, sentence(rng, 12)).add_break(WD_BREAK.PAGE)
    styled_run(p, sentence(rng, 20))
    p = doc.add_paragraph()
    styled_run(p, sentence(rng, 10)).add_break(WD_BREAK.COLUMN)
    styled_run(p, sentence(rng, 14))
    # Hidden runs between shown ones, and a paragraph hidden but for its last words.
    for hidden_words in (3, 12, 40):
        p = doc.add_paragraph()
        styled_run(p, sentence(rng, 9) + " ")
        styled_run(p, sentence(rng, hidden_words) + " ").font.hidden = True
        styled_run(p, sentence(rng, 16))
    p = doc.add_paragraph()
    styled_run(p, sentence(rng, 30) + " ", "Liberation Sans", 10).font.hidden = True
    styled_run(p, sentence(rng, 5), "Liberation Sans", 10)
    # Symbol fonts: Greek of the Symbol font's letters, and symbol characters in running text.
    for size in (10, 14):
        p = doc.add_paragraph()
        styled_run(p, sentence(rng, 6) + " ", "Liberation Serif", size)
        styled_run(p, "abgd pqrs lmn ", "Symbol", size)
        styled_run(p, sentence(rng, 10) + " ", "Liberation Serif", size)
        for code in ("F0B7", "F0A3", "F0B3", "F0C5"):
            symbol(p, "Symbol", code)
            styled_run(p, " " + rng.choice(WORDS) + " ", "Liberation Serif", size)
        styled_run(p, sentence(rng, 12), "Liberation Serif", size)
    # Long words: one of a line and a half, then several about half a line long.
    p = doc.add_paragraph()
    styled_run(p, "w" * 70 + " " + sentence(rng, 6), "Liberation Serif", 12)
    p = doc.add_paragraph()
    styled_run(p, " ".join("".join(rng.choice("abcdefghij") for _ in range(rng.randint(12, 26)))
                           for _ in range(14)), "Liberation Sans", 12)
    p = doc.add_paragraph()
    p.alignment = WD_ALIGN_PARAGRAPH.JUSTIFY
    styled_run(p, "https://example.org/" + "segment/" * 9 + " " + sentence(rng, 30), "Liberation Mono", 10)
    # A right, a centred and a decimal stop whose text runs past the line, as a table of
    # contents' long entries do: the text kept on the line is aligned at the stop.
    long_words = ("What are the requirements concerning extraordinarily comprehensive parental "
                  "involvement responsibilities notwithstanding circumstances?")
    for mark, at, kind in (("Q-1.", 5.9, WD_TAB_ALIGNMENT.RIGHT), ("Q-2.", 3.0, WD_TAB_ALIGNMENT.CENTER),
                           ("Q-3.", 4.0, WD_TAB_ALIGNMENT.DECIMAL)):
        p = doc.add_paragraph()
        p.paragraph_format.tab_stops.add_tab_stop(Inches(at), kind, WD_TAB_LEADER.DOTS)
        styled_run(p, mark + "\t" + long_words)
    # Indents reaching past the text's edges (into the page's margins), with and without a
    # list number.
    for style, right in ((None, -0.5), ("List Number", 0)):
        p = doc.add_paragraph(style=style)
        p.paragraph_format.left_indent = Inches(-0.6)
        p.paragraph_format.first_line_indent = Inches(-0.4)
        p.paragraph_format.right_indent = Inches(right)
        styled_run(p, "Outdented " + sentence(rng, 24))
    return doc


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, make in (("layout", layout_document), ("features", features_document)):
        docx_path = out / (name + ".docx")
        make().save(docx_path)
        subprocess.run(["soffice", "--headless", "--convert-to", "doc", "--outdir", str(out),
                        str(docx_path)], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
