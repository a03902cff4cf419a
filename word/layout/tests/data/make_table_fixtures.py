#!/usr/bin/python3
# Table fixtures of the view tests, written by python-docx and turned into .doc by LibreOffice:
#   /usr/bin/python3 make_table_fixtures.py OUT
#   soffice --headless --convert-to doc --outdir . OUT/tables_*.docx
#   /usr/bin/python3 cell_line_oracle.py tables_text.doc 0 192 7 1 cell_lines_tables_text_480.txt
#   /usr/bin/python3 cell_line_oracle.py tables_text.doc 0 96 16 1 cell_lines_tables_text_240.txt
#   (the pane's twips a pixel for the document's page at each screen, 7 and 16; the test checks)
#   /usr/bin/python3 cell_line_oracle.py CORPUS/document/Bug47958.doc 1 192 7 1 cell_lines_Bug47958_480.txt
#   /usr/bin/python3 cell_line_oracle.py CORPUS/document/Bug47958.doc 1 96 16 1 cell_lines_Bug47958_240.txt
# tables_grid: a plain 3x3 table of short cells between two paragraphs; tables_merged: a 3x3 table whose first column is merged down over all rows and whose last
#   row's two right cells are merged across; tables_nested: a table nested 5 deep, one cell
#   each; tables_wide: 63 narrow columns in two rows, and a 3-column table three screens wide;
#   tables_hidden_run: five rows whose middle three hold hidden text; read from the .doc, the
#   first three row-end marks are hidden and the last two shown;
#   tables_text: a top-level table of three columns of different widths whose cells hold prose
#   that breaks into several lines (cell_line_oracle.py gives LibreOffice's breaks of it).
import sys

import docx
from docx.oxml import OxmlElement
from docx.oxml.ns import qn
from docx.shared import Inches, Pt

out = sys.argv[1]

document = docx.Document()
document.add_paragraph("Before the grid.")
grid = document.add_table(rows=3, cols=3)
grid.style = "Table Grid"
for r in range(3):
    for c in range(3):
        grid.cell(r, c).text = f"cell r{r}c{c}"
document.add_paragraph("After the grid.")
document.save(f"{out}/tables_grid.docx")

document = docx.Document()
document.add_paragraph("Before the merged table.")
table = document.add_table(rows=3, cols=3)
table.style = "Table Grid"
for r in range(3):
    for c in range(3):
        table.cell(r, c).text = f"r{r}c{c}"
table.cell(0, 0).merge(table.cell(2, 0))
table.cell(2, 1).merge(table.cell(2, 2))
document.add_paragraph("After the merged table.")
document.save(f"{out}/tables_merged.docx")

document = docx.Document()
document.add_paragraph("Before the nested tables.")
cell = document.add_table(rows=1, cols=2).cell(0, 0)
cell.text = "level 1"
for level in range(2, 6):
    inner = cell.add_table(rows=1, cols=2)
    inner.style = "Table Grid"
    cell = inner.cell(0, 0)
    cell.text = f"level {level}"
document.add_paragraph("After the nested tables.")
document.save(f"{out}/tables_nested.docx")

document = docx.Document()
document.add_paragraph("Before the wide tables.")
narrow = document.add_table(rows=2, cols=63)
narrow.style = "Table Grid"
for r in range(2):
    for c in range(63):
        narrow.cell(r, c).text = str(c % 10)
document.add_paragraph("Between the wide tables.")
wide = document.add_table(rows=3, cols=3)
wide.style = "Table Grid"
wide.autofit = False
for r in range(3):
    for c in range(3):
        wide.cell(r, c).width = Inches(7)
        wide.cell(r, c).text = f"wide r{r}c{c} " + "words " * 12
document.add_paragraph("After the wide tables.")
document.save(f"{out}/tables_wide.docx")


def hide(cell):
    for paragraph in cell.paragraphs:
        for run in paragraph.runs:
            run.font.hidden = True
        properties = OxmlElement("w:rPr")
        properties.append(OxmlElement("w:vanish"))
        paragraph._p.get_or_add_pPr().append(properties)


def add_rows_hidden(document, hidden):
    """A table of five rows of two cells, the text of the rows listed hidden."""
    table = document.add_table(rows=5, cols=2)
    table.style = "Table Grid"
    for r in range(5):
        for c in range(2):
            table.cell(r, c).text = f"row {r} cell {c}"
            if r in hidden:
                hide(table.cell(r, c))


document = docx.Document()
document.add_paragraph("Before the hidden rows.")
add_rows_hidden(document, (1, 2, 4))
document.add_paragraph("Between the tables.")
table = document.add_table(rows=3, cols=2)
table.style = "Table Grid"
for r in range(3):
    for c in range(2):
        table.cell(r, c).text = f"hidden {r} {c}"
        hide(table.cell(r, c))
# The last row-end mark takes the properties of the paragraph after the table.
hidden_after = document.add_paragraph()
hidden_after.add_run("hidden after").font.hidden = True
hidden_after._p.get_or_add_pPr().append(OxmlElement("w:rPr"))
hidden_after._p.pPr[-1].append(OxmlElement("w:vanish"))
document.add_paragraph("After the hidden rows.")
document.save(f"{out}/tables_hidden.docx")

document = docx.Document()
document.add_paragraph("Before the run of hidden rows.")
add_rows_hidden(document, (1, 2, 3))
document.add_paragraph("After the run of hidden rows.")
document.save(f"{out}/tables_hidden_run.docx")

document = docx.Document()
document.add_paragraph("Before the deep tables.")
cell = document.add_table(rows=1, cols=1).cell(0, 0)
cell.text = "depth 1"
for depth in range(2, 101):
    cell = cell.add_table(rows=1, cols=1).cell(0, 0)
    cell.text = f"depth {depth}"
document.add_paragraph("After the deep tables.")
document.save(f"{out}/tables_deep.docx")

PROSE = ("The quick brown fox jumps over the lazy dog while a small office suite lays out "
         "its tables on a handheld screen, cell by cell and line by line, keeping every "
         "column as wide as its document says.")
document = docx.Document()
# A font both the host and LibreOffice draw with the same faces (Liberation Serif).
document.styles["Normal"].font.name = "Times New Roman"
document.styles["Normal"].font.size = Pt(10)
document.styles["Normal"].element.rPr.rFonts.set(qn("w:eastAsia"), "Times New Roman")
document.add_paragraph("Before the text table.")
table = document.add_table(rows=3, cols=3)
table.style = "Table Grid"
table.autofit = False
for c, width in enumerate((1.5, 2.5, 2.0)):
    table.columns[c].width = Inches(width)
for r in range(3):
    for c, width in enumerate((1.5, 2.5, 2.0)):
        table.cell(r, c).width = Inches(width)
        words = PROSE.split()
        start = (7 * r + 5 * c) % len(words)
        table.cell(r, c).text = " ".join(words[start:] + words[:start][: 4 * (r + c)])
document.add_paragraph("After the text table.")
document.save(f"{out}/tables_text.docx")

