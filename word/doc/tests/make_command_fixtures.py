#!/usr/bin/python3
# Makes the two small documents of CommandsTest (data/word_stepping.doc, data/commands.doc):
# each is written as .docx with python3-docx and turned into .doc by LibreOffice:
#   /usr/bin/python3 word/doc/tests/make_command_fixtures.py OUTDIR
#   cd OUTDIR && soffice --headless --convert-to doc word_stepping.docx commands.docx
import sys

import docx
from docx.opc.constants import RELATIONSHIP_TYPE as RT
from docx.oxml import OxmlElement
from docx.oxml.ns import qn


def run(p, text, hidden=False):
    r = p.add_run(text)
    if hidden:
        r.font.hidden = True
    return r


def field_char(p, kind):
    e = OxmlElement('w:fldChar')
    e.set(qn('w:fldCharType'), kind)
    p.add_run()._r.append(e)


def field_code(p, text):
    e = OxmlElement('w:instrText')
    e.set(qn('xml:space'), 'preserve')
    e.text = text
    p.add_run()._r.append(e)


def link(p, url, text):
    rid = p.part.relate_to(url, RT.HYPERLINK, is_external=True)
    h = OxmlElement('w:hyperlink')
    h.set(qn('r:id'), rid)
    r = OxmlElement('w:r')
    t = OxmlElement('w:t')
    t.text = text
    r.append(t)
    h.append(r)
    p._p.append(h)


def stepping(path):
    # Words with full stops, hidden text inside a word, a field result after a word and an
    # index entry (a field without a result) inside one.
    d = docx.Document()
    run(d.add_paragraph(), "Alpha beta gamma.")
    p = d.add_paragraph()
    run(p, "De"); run(p, "XX", True); run(p, "lta epsilon.")
    p = d.add_paragraph()
    run(p, "zeta"); field_char(p, 'begin'); field_code(p, ' QUOTE "eta" ')
    field_char(p, 'separate'); run(p, "eta"); field_char(p, 'end'); run(p, "theta")
    p = d.add_paragraph()
    run(p, "io"); field_char(p, 'begin'); field_code(p, ' XE "kappa" '); field_char(p, 'end')
    run(p, "ta lone . stop e.g. end.")
    d.save(path)


def commands(path):
    # Plain text, a 2x2 table with a nested 1x2 table in its last cell, a hyperlink and a
    # page field.
    d = docx.Document()
    d.add_paragraph("Plain text before.")
    t = d.add_table(rows=2, cols=2)
    t.style = 'Table Grid'
    for (r, c), text in {(0, 0): "a1", (0, 1): "b1", (1, 0): "a2", (1, 1): "b2"}.items():
        t.cell(r, c).text = text
    inner = t.cell(1, 1).add_table(rows=1, cols=2)
    inner.cell(0, 0).text = "n1"
    inner.cell(0, 1).text = "n2"
    p = d.add_paragraph("Link ")
    link(p, "http://example.org/", "site")
    p.add_run(" and page ")
    field_char(p, 'begin'); field_code(p, ' PAGE '); field_char(p, 'separate')
    p.add_run("1"); field_char(p, 'end'); p.add_run(" here.")
    d.add_paragraph("Last paragraph.")
    d.save(path)


if __name__ == '__main__':
    stepping(sys.argv[1] + '/word_stepping.docx')
    commands(sys.argv[1] + '/commands.docx')
