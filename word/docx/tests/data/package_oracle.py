#!/usr/bin/env python3
"""What Python's own XML reader finds in word-processing packages, for the part tests.

package_oracle.py MODE PACKAGE...  prints, per package, a line "= PACKAGE" and then:
  fonts: "part<TAB>part name", then "name<TAB>family code<TAB>1 when without content" for every w:font of word/fontTable.xml (the part the main
         document's relationships name), in document order;
  rels:  "main<TAB>part name" and "rel<TAB>id<TAB>target" for every Relationship of the main
         document part's relationships part.
Texts are printed with backslash escapes for tab, newline and backslash.
"""
import posixpath
import sys
import zipfile
import xml.etree.ElementTree as ET

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
R = "{http://schemas.openxmlformats.org/package/2006/relationships}"
FAMILIES = {"roman": 1, "swiss": 2, "modern": 3, "script": 4}


def esc(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def parse(archive, name):
    try:
        return ET.fromstring(archive.read(name))
    except Exception:
        return None


def main_part(archive):
    root = parse(archive, "_rels/.rels")
    if root is not None:
        for rel in root.iter(R + "Relationship"):
            if rel.get("Type", "").endswith("/officeDocument"):
                return rel.get("Target", "").lstrip("/")
    return "word/document.xml"


def rels_name(part):
    folder, name = posixpath.split(part)
    return posixpath.join(folder, "_rels", name + ".rels")


def part_of_type(archive, part, suffix):
    root = parse(archive, rels_name(part))
    if root is None:
        return None
    for rel in root.iter(R + "Relationship"):
        if rel.get("Type", "").endswith(suffix) and rel.get("TargetMode") != "External":
            target = rel.get("Target", "")
            if target.startswith("/"):
                return target[1:]
            return posixpath.normpath(posixpath.join(posixpath.dirname(part), target))
    return None


def fonts(archive):
    name = part_of_type(archive, main_part(archive), "/fontTable")
    root = parse(archive, name) if name else None
    if root is None:
        return
    print("part\t%s" % esc(name))
    for font in root.iter(W + "font"):
        family = font.find(W + "family")
        code = FAMILIES.get(family.get(W + "val"), 0) if family is not None else 0
        # An element without content may have been written as an empty-element tag.
        bare = len(font) == 0 and not (font.text or "")
        print("%s\t%d\t%d" % (esc(font.get(W + "name", "")), code, bare))


def rels(archive):
    main = main_part(archive)
    print("main\t%s" % esc(main))
    root = parse(archive, rels_name(main))
    if root is None or root.tag != R + "Relationships":
        return
    for rel in root.findall(R + "Relationship"):
        if rel.get("Id") is not None and rel.get("Target") is not None:
            print("rel\t%s\t%s" % (esc(rel.get("Id")), esc(rel.get("Target"))))


def main():
    mode = sys.argv[1]
    for path in sys.argv[2:]:
        print("= " + path)
        try:
            archive = zipfile.ZipFile(path)
        except Exception:
            continue
        with archive:
            {"fonts": fonts, "rels": rels}[mode](archive)


if __name__ == "__main__":
    main()
