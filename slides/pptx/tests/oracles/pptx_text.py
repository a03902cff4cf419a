#!/usr/bin/env python3
"""Slide texts of Open XML presentations as python's zipfile and ElementTree read them, for the
model's corpus test.

For every package given: "E<TAB>package" when zipfile cannot read it or its parts are no
well-formed XML, "Q<TAB>package" when it holds no presentation; otherwise
"P<TAB>package<TAB>slides", then for every slide "S<TAB>package<TAB>slide<TAB>blocks", one
"B<TAB>package<TAB>slide<TAB>block<TAB>levels<TAB>text" per text block and
"N<TAB>package<TAB>slide<TAB>text" for the notes body.  Texts are UTF-16LE in hexadecimal
without the last paragraph mark; levels are the paragraphs' a:pPr lvl joined by commas.

A text block is a title, centred title, subtitle or body placeholder with a text body, a text
box, or another shape whose text (a paragraph mark after each a:p) is longer than one
character; placeholders come first, each group in document order.  A paragraph's text is its
runs' a:t and its line breaks (U+000B); fields are left out; a paragraph without children is
an empty-element one and is not read.
"""
import os
import sys
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pptx_parts import rels_of  # noqa: E402

P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
CT = "{http://schemas.openxmlformats.org/package/2006/content-types}"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
MAIN_TYPES = {
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml",
    "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml",
    "application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml",
    "application/vnd.ms-powerpoint.slideshow.macroEnabled.main+xml",
}
TYPES = ["body", "chart", "clipArt", "ctrTitle", "dgm", "dt", "ftr", "hdr", "media", "obj",
         "pic", "sldImg", "sldNum", "subTitle", "tbl", "title"]
TEXT_TYPES = {0, 3, 13, 15}
TABLE_URI = "http://schemas.openxmlformats.org/drawingml/2006/table"


def by_type(rels, kind):
    for rid in sorted(rels):
        if rels[rid][0] == REL + kind:
            return rels[rid][1]
    return None


def decimal(text):
    digits = ""
    for c in text or "":
        if not c.isdigit() or not c.isascii():
            break
        digits += c
    return int(digits) if digits else 0


def body_text(body):
    text, levels = "", []
    for p in body.findall(A + "p"):
        if len(p) == 0 and not (p.text or "").strip():
            continue
        level = 0
        for child in p:
            if child.tag == A + "r":
                for t in child.findall(A + "t"):
                    text += t.text or ""
            elif child.tag == A + "br":
                text += "\x0b"
            elif child.tag == A + "pPr" and child.get("lvl") is not None:
                level = min(decimal(child.get("lvl")), 8)
        text += "\r"
        levels.append(level)
    return text, levels


def shapes(tree, depth=1):
    for child in tree:
        if child.tag in (P + "sp", P + "cxnSp", P + "pic", P + "graphicFrame"):
            if child.tag == P + "graphicFrame":
                data = child.find(A + "graphic/" + A + "graphicData")
                if data is not None and data.get("uri") == TABLE_URI:
                    continue
            yield child
        elif child.tag == P + "grpSp" and depth <= 32:
            yield from shapes(child, depth + 1)


def shape_info(shape):
    placeholder, ph_type, text_box = False, None, False
    for nv in shape:
        if not nv.tag.startswith(P + "nv"):
            continue
        for c in nv:
            if c.tag == P + "cNvSpPr" and c.get("txBox") == "1":
                text_box = True
            if c.tag == P + "nvPr":
                ph = c.find(P + "ph")
                if ph is not None:
                    placeholder = True
                    ph_type = 0
                    name = (ph.get("type") or "").lower()
                    for i, t in enumerate(TYPES):
                        if name == t.lower():
                            ph_type = i
    return placeholder, ph_type, text_box, shape.find(P + "txBody")


def blocks_of(root):
    tree = root.find(P + "cSld/" + P + "spTree")
    if tree is None:
        return []
    listed = list(shapes(tree))
    placeholders = [s for s in listed if shape_info(s)[0]]
    others = [s for s in listed if not shape_info(s)[0]]
    out = []
    for s in placeholders + others:
        placeholder, ph_type, text_box, body = shape_info(s)
        text, levels = body_text(body) if body is not None else ("", [])
        own = not placeholder and not text_box and body is not None and len(text) > 1
        if (placeholder and ph_type in TEXT_TYPES and body is not None) or text_box or own:
            out.append((text, levels, placeholder, ph_type))
    return out


def hex16(text):
    return text[:-1].encode("utf-16-le").hex() if text else ""


def presentation(z):
    """(relationships of the presentation part, its p:sldId elements), or None when the package
    holds no presentation."""
    main_part = by_type(rels_of(z, ""), "officeDocument")
    if main_part is None:
        return None
    types = ET.fromstring(z.read("[Content_Types].xml"))
    if not any(o.get("PartName") == "/" + main_part and o.get("ContentType") in MAIN_TYPES
               for o in types.iter(CT + "Override")):
        return None
    ids = ET.fromstring(z.read(main_part)).find(P + "sldIdLst")
    return rels_of(z, main_part), [] if ids is None else ids.findall(P + "sldId")


def each_presentation(slide_lines):
    """Prints the lines of every package named on the command line: E, Q, or P followed by what
    slide_lines(package, zip, index, slide part) gives for each slide in the list's order."""
    for package in sys.argv[1:]:
        try:
            z = zipfile.ZipFile(package)
            found = presentation(z)
            if found is None:
                print("Q\t" + package)
                continue
            prels, slide_ids = found
            lines = ["P\t%s\t%d" % (package, len(slide_ids))]
            for i, sid in enumerate(slide_ids):
                lines += slide_lines(package, z, i, prels[sid.get(R + "id")][1])
            print("\n".join(lines))
        except Exception:  # noqa: BLE001 - anything unreadable is one line
            print("E\t" + package)


def slide_text_lines(package, z, i, name):
    blocks = blocks_of(ET.fromstring(z.read(name)))
    lines = ["S\t%s\t%d\t%d" % (package, i, len(blocks))]
    for b, (text, levels, _, _) in enumerate(blocks):
        lines.append("B\t%s\t%d\t%d\t%s\t%s" % (package, i, b,
                                              ",".join(map(str, levels)), hex16(text)))
    notes = by_type(rels_of(z, name), "notesSlide")
    if notes is not None and notes in z.namelist():
        body = None
        nroot = ET.fromstring(z.read(notes))
        tree = nroot.find(P + "cSld/" + P + "spTree")
        listed = list(shapes(tree)) if tree is not None else []
        for s in [s for s in listed if shape_info(s)[0]]:
            if shape_info(s)[1] == 0:
                body = s
                break
        text = ""
        if body is not None and body.find(P + "txBody") is not None:
            text = body_text(body.find(P + "txBody"))[0]
        lines.append("N\t%s\t%d\t%s" % (package, i, hex16(text)))
    return lines


def main():
    each_presentation(slide_text_lines)

if __name__ == "__main__":
    main()
