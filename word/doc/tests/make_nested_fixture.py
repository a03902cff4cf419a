#!/usr/bin/python3
# Makes data/nested-first.doc: a document whose first paragraphs sit in a table nested in the
# first cell of another table, then "outer one" in that cell, "outer two" in the next, and two
# paragraphs after the table.  python-docx writes the package, LibreOffice converts it to
# Word 97.  Run from this folder.
import os
import subprocess
import tempfile

import docx

folder = tempfile.mkdtemp()
document = docx.Document()
outer = document.add_table(rows=1, cols=2)
cell = outer.cell(0, 0)
cell.paragraphs[0].text = "outer one"
inner = cell.add_table(rows=2, cols=2)
for i in range(2):
    for j in range(2):
        inner.cell(i, j).paragraphs[0].text = "inner %d%d" % (i, j)
# The nested table first in the cell.
cell.paragraphs[0]._p.addprevious(inner._tbl)
outer.cell(0, 1).paragraphs[0].text = "outer two"
document.add_paragraph("After the table")
document.add_paragraph("Last paragraph")
package = os.path.join(folder, "nested-first.docx")
document.save(package)
subprocess.run(["soffice", "-env:UserInstallation=file://" + folder + "/profile", "--headless",
                "--convert-to", "doc:MS Word 97", "--outdir", "data", package], check=True,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
