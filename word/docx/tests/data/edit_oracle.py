#!/usr/bin/python3
"""What python-docx reads of a package's main story, for the model's edits.

edit_oracle.py PACKAGE

Every XML entry must be well-formed ("bad NAME" otherwise).  Then one line per body paragraph,
"p ALIGNMENT TEXT" (ALIGNMENT the "w:jc" value python-docx gives, "-" for none), for a list
paragraph "n LEVEL" (its "w:ilvl"), "f INSTRUCTION" for each field code, and one line per run,
"r FLAGS TEXT", FLAGS b (bold), i (italic), u (underline) or "-"; then one line per table of
the body, "t CELLS" with each row's cell texts joined by "|" and the rows by "/"."""
import sys
import zipfile
import xml.etree.ElementTree as ET

import docx

W = '{http://schemas.openxmlformats.org/wordprocessingml/2006/main}'


def main():
    path = sys.argv[1]
    with zipfile.ZipFile(path) as archive:
        for name in archive.namelist():
            if name.endswith('.xml') or name.endswith('.rels'):
                try:
                    ET.fromstring(archive.read(name))
                except ET.ParseError:
                    print('bad', name)
    document = docx.Document(path)
    for paragraph in document.paragraphs:
        alignment = paragraph.paragraph_format.alignment
        print('p', '-' if alignment is None else int(alignment), paragraph.text)
        properties = paragraph._p.pPr
        if properties is not None and properties.numPr is not None:
            level = properties.numPr.ilvl
            print('n', 0 if level is None else level.val)
        for code in paragraph._p.iter(W + 'instrText'):
            print('f', (code.text or '').strip())
        for run in paragraph.runs:
            flags = ''.join(f for f, on in (('b', run.bold), ('i', run.italic), ('u', run.underline)) if on)
            print('r', flags or '-', run.text)
    # The cells' texts from their elements: python-docx's cell lists grow slow on large tables.
    for table in document.tables:
        rows = []
        for tr in table._tbl.tr_lst:
            rows.append('|'.join(''.join(t.text or '' for t in tc.iter(W + 't')) for tc in tr.tc_lst))
        print('t', '/'.join(rows))


main()
