#!/usr/bin/python3
# The row and column counts of every table of the corpus documents the table tests read, as
# python-docx reads LibreOffice's .docx conversion of each (table_shapes.txt):
#   soffice --headless --convert-to docx --outdir OUT CORPUS/document/NAME.doc
#   /usr/bin/python3 make_table_shapes.py OUT/*.docx > table_shapes.txt
import os
import sys

import docx

for path in sys.argv[1:]:
    document = docx.Document(path)
    shapes = " ".join(f"{len(t.rows)} {len(t.columns)}" for t in document.tables)
    print(os.path.basename(path)[:-1], shapes)
