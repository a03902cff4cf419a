#!/usr/bin/env python3
"""pptx_slides.py PACKAGE: the slide list of an Open XML presentation as python's zipfile and
ElementTree read it, with the package's soundness checked.

Prints "S<TAB>index<TAB>id<TAB>part<TAB>layout<TAB>notes<TAB>text" per slide of the
presentation's p:sldIdLst (notes "-" without a notes page; text: the slide's a:t texts joined by
"|"), "N<TAB>notes part<TAB>slide it names<TAB>text" per notes page reached, and
"X<TAB>what" for every fault found: a damaged entry, a part that is no well-formed XML, a
part without a content type, an internal relationship target missing from the package, a
slide id below 256 or given twice, a relationship id given twice in one part."""
import os
import posixpath
import sys
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pptx_parts import resolve  # noqa: E402

P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
PR = "{http://schemas.openxmlformats.org/package/2006/relationships}"
CT = "{http://schemas.openxmlformats.org/package/2006/content-types}"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"


def main():
    faults = []
    z = zipfile.ZipFile(sys.argv[1])
    bad = z.testzip()
    if bad is not None:
        faults.append("damaged entry " + bad)
    names = set(z.namelist())
    types = ET.fromstring(z.read("[Content_Types].xml"))
    overrides = {o.get("PartName")[1:] for o in types.iter(CT + "Override")}
    defaults = {d.get("Extension").lower() for d in types.iter(CT + "Default")}
    rels = {}
    for name in sorted(names):
        if name.endswith("/"):
            continue
        if name != "[Content_Types].xml" and name not in overrides and \
                name.rsplit(".", 1)[-1].lower() not in defaults:
            faults.append("no content type for " + name)
        if name.endswith(".xml") or name.endswith(".rels"):
            try:
                root = ET.fromstring(z.read(name))
            except ET.ParseError as e:
                faults.append("not XML: %s (%s)" % (name, e))
                continue
            if name.endswith(".rels"):
                source = name.replace("_rels/", "")[:-5]
                folder = posixpath.dirname(source)
                table, seen = {}, set()
                for r in root.iter(PR + "Relationship"):
                    if r.get("Id") in seen:
                        faults.append("relationship id %s twice in %s" % (r.get("Id"), name))
                    seen.add(r.get("Id"))
                    if r.get("TargetMode") == "External":
                        continue
                    target = resolve(folder, r.get("Target"))
                    if target not in names:
                        faults.append("%s names %s, which is missing" % (name, target))
                    table[r.get("Id")] = (r.get("Type"), target)
                rels[source] = table
    main_part = next(t for ty, t in rels[""].values() if ty == REL + "officeDocument")
    pres = ET.fromstring(z.read(main_part))
    ids = []
    slide_list = pres.find(P + "sldIdLst")
    for i, sid in enumerate([] if slide_list is None else slide_list.findall(P + "sldId")):
        number = int(sid.get("id"))
        if number < 256 or number in ids:
            faults.append("slide id %d" % number)
        ids.append(number)
        part = rels[main_part][sid.get(R + "id")][1]
        own = rels.get(part, {})
        layout = next((t for ty, t in own.values() if ty == REL + "slideLayout"), "-")
        notes = next((own[k][1] for k in sorted(own) if own[k][0] == REL + "notesSlide"), "-")
        text = "|".join(t.text or "" for t in ET.fromstring(z.read(part)).iter(A + "t"))
        print("S\t%d\t%d\t%s\t%s\t%s\t%s" % (i, number, part, layout, notes, text))
        if notes != "-":
            back = next((t for ty, t in rels.get(notes, {}).values() if ty == REL + "slide"), "-")
            ntext = "|".join(t.text or "" for t in ET.fromstring(z.read(notes)).iter(A + "t"))
            print("N\t%s\t%s\t%s" % (notes, back, ntext))
    for f in faults:
        print("X\t" + f)


if __name__ == "__main__":
    main()
