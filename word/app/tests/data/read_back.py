#!/usr/bin/python3
"""Reads a saved Word document back through LibreOffice and python-docx and prints one line
per finding, for the command tests to compare:

    P text              a paragraph of the body (outside tables)
    B name text         a bookmark and the text it spans
    L target text       a hyperlink's target and its shown text
    T rows columns      a table and its size
    F text FORMAT...    a paragraph and what it sets: align=KIND, left=, right=, first=
                        (negative: hanging), before=, after= (twips), line=MULTIPLE or
                        line=TWIPS/exact or /atleast
    R text FORMAT...    a run of the body and what it sets: bold, italic, underline=KIND,
                        size=POINTS, font=NAME, colour=RRGGBB
    N text FORMAT TEXT list=N
                        a paragraph of a list: its level's number format and level text, and
                        its list (the same number: one list, numbered on)

A .docx is read as it stands; any other document through LibreOffice's .docx.

    /usr/bin/python3 read_back.py DOCUMENT
"""
import subprocess
import sys
import tempfile
from pathlib import Path

import docx
from docx.oxml.ns import qn


def convert(source, folder):
    subprocess.run(["soffice", f"-env:UserInstallation=file://{folder}/profile", "--headless",
                    "--convert-to", "docx", "--outdir", folder, str(source)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return Path(folder) / (Path(source).stem + ".docx")


def bookmarks(body):
    """Each bookmark's name and the text of the runs between its start and its end."""
    open_marks = {}
    spans = {}
    for node in body.iter():
        if node.tag == qn("w:bookmarkStart"):
            open_marks[node.get(qn("w:id"))] = [node.get(qn("w:name")), ""]
        elif node.tag == qn("w:bookmarkEnd"):
            mark = open_marks.pop(node.get(qn("w:id")), None)
            if mark and mark[0] != "_GoBack":
                spans[mark[0]] = mark[1]
        elif node.tag == qn("w:t"):
            for mark in open_marks.values():
                mark[1] += node.text or ""
    return spans


def paragraph_format(paragraph):
    found = []
    f = paragraph.paragraph_format
    if f.alignment is not None:
        found.append("align=" + str(f.alignment).split(".")[-1].split(" ")[0].lower())
    for name, length in (("left", f.left_indent), ("right", f.right_indent), ("first", f.first_line_indent),
                         ("before", f.space_before), ("after", f.space_after)):
        if length is not None and int(length) != 0:
            found.append("%s=%d" % (name, round(length.twips)))
    if f.line_spacing is not None:
        rule = str(f.line_spacing_rule).split(".")[-1].split(" ")[0].lower()
        if isinstance(f.line_spacing, float):
            found.append("line=%g" % f.line_spacing)
        else:
            found.append("line=%d/%s" % (round(f.line_spacing.twips), rule))
    return found


def run_format(run):
    found = []
    if run.bold:
        found.append("bold")
    if run.italic:
        found.append("italic")
    if run.underline:
        kind = run.underline
        found.append("underline=" + ("single" if kind is True else str(kind).split(".")[-1].split(" ")[0].lower()))
    if run.font.size is not None:
        found.append("size=%g" % run.font.size.pt)
    if run.font.name:
        found.append("font=" + run.font.name)
    if run.font.color is not None and run.font.color.type is not None and run.font.color.rgb is not None:
        found.append("colour=" + str(run.font.color.rgb))
    return found


def list_levels(document):
    """(numId, ilvl) -> (number format, level text) of the numbering part."""
    levels = {}
    try:
        numbering = document.part.numbering_part.element
    except (KeyError, NotImplementedError):
        return levels
    abstract = {a.get(qn("w:abstractNumId")): a for a in numbering.iter(qn("w:abstractNum"))}
    for num in numbering.iter(qn("w:num")):
        ref = num.find(qn("w:abstractNumId"))
        definition = abstract.get(ref.get(qn("w:val")) if ref is not None else None)
        if definition is None:
            continue
        for lvl in definition.iter(qn("w:lvl")):
            fmt = lvl.find(qn("w:numFmt"))
            text = lvl.find(qn("w:lvlText"))
            levels[(num.get(qn("w:numId")), lvl.get(qn("w:ilvl")))] = (
                fmt.get(qn("w:val")) if fmt is not None else "decimal",
                text.get(qn("w:val")) if text is not None else "")
    return levels


def list_lines(document):
    levels = list_levels(document)
    for paragraph in document.paragraphs:
        props = paragraph._p.pPr
        number = props.find(qn("w:numPr")) if props is not None else None
        if number is None or number.find(qn("w:numId")) is None:
            continue
        num = number.find(qn("w:numId")).get(qn("w:val"))
        ilvl = number.find(qn("w:ilvl"))
        level = ilvl.get(qn("w:val")) if ilvl is not None else "0"
        if num == "0":
            continue
        fmt, text = levels.get((num, level), ("", ""))
        yield "N %s %s %s list=%s" % (paragraph.text, fmt, text, num)


def main():
    with tempfile.TemporaryDirectory() as folder:
        source = Path(sys.argv[1])
        document = docx.Document(str(source if source.suffix == ".docx" else convert(source, folder)))
        body = document.element.body
        for paragraph in document.paragraphs:
            print("P", paragraph.text)
        for name, text in sorted(bookmarks(body).items()):
            print("B", name, text)
        rels = document.part.rels
        for link in body.iter(qn("w:hyperlink")):
            rid = link.get(qn("r:id"))
            target = rels[rid].target_ref if rid in rels else "#" + (link.get(qn("w:anchor")) or "")
            text = "".join(t.text or "" for t in link.iter(qn("w:t")))
            print("L", target, text)
        for paragraph in document.paragraphs:
            print("F", paragraph.text, *paragraph_format(paragraph))
        for paragraph in document.paragraphs:
            for run in paragraph.runs:
                if run.text:
                    print("R", run.text, *run_format(run))
        for table in document.tables:
            print("T", len(table.rows), len(table.columns))
        for line in list_lines(document):
            print(line)


if __name__ == "__main__":
    main()
