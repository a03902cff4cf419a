#!/usr/bin/env python3
"""The outline and notes lists of Open XML presentations as python's zipfile and ElementTree
read them, for the model's flattener test.

For every package: "E<TAB>package" when it cannot be read, "Q<TAB>package" when it holds no
presentation, else "P<TAB>package<TAB>slides", then per slide its outline entries
"O<TAB>package<TAB>slide<TAB>block<TAB>number<TAB>length<TAB>text", its title
"T<TAB>package<TAB>slide<TAB>text" when the title is more than its paragraph mark, and its notes
entry "N<TAB>package<TAB>slide<TAB>length<TAB>text".  Texts are UTF-16LE in hexadecimal without
the last paragraph mark; lengths count UTF-16 units with the paragraph marks, at least 1.

The outline of a slide: the placeholders of the shape tree (groups included) in document
order; a title, centred title, subtitle or body placeholder with a text body, not in a group,
is picked; its block is the number of placeholders before it that are text blocks (one of
those four types with a text body, or a text box).  The first picked title is the slide's
entry (block 16384, length 1 when there is none), the other picked shapes follow, numbered
1, 2, ... when there are two or more, else 2147450879.  The notes entry is the first body
placeholder with a text body of the notes page, not in a group (length 1 without one, and for
a slide without a notes page).
"""
import os
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pptx_parts import rels_of  # noqa: E402
from pptx_text import (P, TEXT_TYPES, body_text, by_type, each_presentation, hex16,  # noqa: E402
                       shape_info)

NO_NUMBER = 0x7FFF7FFF
NO_TITLE = 0x4000


def placeholders(tree, grouped=False, depth=1):
    for child in tree:
        if child.tag == P + "sp":
            if shape_info(child)[0]:
                yield child, grouped
        elif child.tag == P + "grpSp" and depth < 32:
            yield from placeholders(child, True, depth + 1)


def units(text):
    return len(text.encode("utf-16-le")) // 2


def picked_of(root, wanted):
    tree = root.find(P + "cSld/" + P + "spTree")
    out, block = [], 0
    for s, grouped in placeholders(tree) if tree is not None else []:
        _, ph_type, text_box, body = shape_info(s)
        if body is not None and ph_type in wanted and not grouped:
            out.append((block, ph_type, body_text(body)[0]))
        if (body is not None and ph_type in TEXT_TYPES) or text_box:
            block += 1
    return out


def outline(package, index, root):
    picked = picked_of(root, TEXT_TYPES)
    title = next((p for p in picked if p[1] in (3, 15)), None)
    lines = []
    if title is None:
        lines.append("O\t%s\t%d\t%d\t%d\t1\t" % (package, index, NO_TITLE, NO_NUMBER))
    else:
        lines.append("O\t%s\t%d\t%d\t%d\t%d\t%s" % (package, index, title[0], NO_NUMBER,
                                                    max(units(title[2]), 1), hex16(title[2])))
    bodies = [p for p in picked if p is not title]
    for n, (block, _, text) in enumerate(bodies):
        number = n + 1 if len(bodies) >= 2 else NO_NUMBER
        lines.append("O\t%s\t%d\t%d\t%d\t%d\t%s" % (package, index, block, number,
                                                    max(units(text), 1), hex16(text)))
    if title is not None and units(title[2]) > 1:
        lines.append("T\t%s\t%d\t%s" % (package, index, hex16(title[2])))
    return lines


def slide_outline_lines(package, z, i, name):
    lines = outline(package, i, ET.fromstring(z.read(name)))
    notes = by_type(rels_of(z, name), "notesSlide")
    text = None
    if notes is not None and notes in z.namelist():
        picked = picked_of(ET.fromstring(z.read(notes)), {0})
        text = picked[0][2] if picked else None
    lines.append("N\t%s\t%d\t%d\t%s" % (package, i, max(units(text or ""), 1),
                                        hex16(text or "")))
    return lines


def main():
    each_presentation(slide_outline_lines)

if __name__ == "__main__":
    main()
