#!/usr/bin/env python3
"""Relationships of Open XML packages as an OPC reader resolves them, for the part tests.

With "--parse FILE...": each file parsed as XML: "F<TAB>file", then "R<TAB>Id<TAB>Target" per
Relationship and "O<TAB>PartName<TAB>ContentType" per Override; "X<TAB>file" when the file is
no well-formed XML.  With "--first-override PACKAGE...": "O<TAB>package<TAB>part name" of the
first Override of each readable package's [Content_Types].xml.

For every package given: "E<TAB>package" when zipfile cannot read it; otherwise, for every
entry whose name ends in ".rels": "X<TAB>package<TAB>rels" when the part is no well-formed
XML, else one line per internal relationship
"R<TAB>package<TAB>rels<TAB>id<TAB>type<TAB>part name", the target resolved against the
source part's folder (a leading "/" from the package root), or
"D<TAB>package<TAB>rels<TAB>id<TAB>source part" for a same-document target ("#..."), which names
the source part itself, then "N<TAB>package<TAB>rels<TAB>n" with the number of Relationship
elements that have an Id and a Target.
"""
import posixpath
import sys
import xml.etree.ElementTree as ET
import zipfile

NS = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def resolve(rels_name, target):
    if target.startswith("/"):
        return target[1:]
    folder = posixpath.dirname(posixpath.dirname(rels_name))
    parts = []
    for piece in (folder.split("/") if folder else []) + target.split("/"):
        if piece == "..":
            if parts:
                parts.pop()
        elif piece != ".":
            parts.append(piece)
    return "/".join(parts)


def source_of(rels_name):
    """The part a relationships part speaks for: "a/_rels/b.xml.rels" gives "a/b.xml"."""
    folder = posixpath.dirname(posixpath.dirname(rels_name))
    source = posixpath.basename(rels_name)[:-len(".rels")]
    return posixpath.join(folder, source) if source else ""


def parse(files, out):
    for name in files:
        try:
            root = ET.parse(name).getroot()
        except Exception:
            out.write("X\t%s\n" % name)
            continue
        out.write("F\t%s\n" % name)
        for e in root.iter():
            tag = e.tag.rsplit("}", 1)[-1]
            if tag == "Relationship":
                out.write("R\t%s\t%s\n" % (e.get("Id"), e.get("Target")))
            elif tag == "Override":
                out.write("O\t%s\t%s\n" % (e.get("PartName"), e.get("ContentType")))


def first_overrides(packages, out):
    for package in packages:
        try:
            with zipfile.ZipFile(package) as archive:
                root = ET.fromstring(archive.read("[Content_Types].xml"))
        except Exception:
            continue
        for e in root.iter():
            if e.tag.rsplit("}", 1)[-1] == "Override" and e.get("PartName", "").startswith("/"):
                out.write("O\t%s\t%s\n" % (package, e.get("PartName")[1:]))
                break


def main():
    out = sys.stdout
    if sys.argv[1:2] == ["--parse"]:
        return parse(sys.argv[2:], out)
    if sys.argv[1:2] == ["--first-override"]:
        return first_overrides(sys.argv[2:], out)
    for package in sys.argv[1:]:
        try:
            with zipfile.ZipFile(package) as archive:
                names = [n for n in archive.namelist() if n.endswith(".rels")]
                blobs = {n: archive.read(n) for n in names}
        except Exception:
            out.write("E\t%s\n" % package)
            continue
        for name in names:
            try:
                root = ET.fromstring(blobs[name])
            except Exception:
                out.write("X\t%s\t%s\n" % (package, name))
                continue
            count = 0
            for rel in root.iter(NS + "Relationship"):
                rid, target = rel.get("Id"), rel.get("Target")
                if rid is None or target is None:
                    continue
                count += 1
                if rel.get("TargetMode", "Internal") == "External":
                    continue
                if target.startswith("#"):
                    out.write("D\t%s\t%s\t%s\t%s\n" % (package, name, rid, source_of(name)))
                    continue
                out.write("R\t%s\t%s\t%s\t%s\t%s\n" % (package, name, rid, rel.get("Type", ""),
                                                       resolve(name, target)))
            out.write("N\t%s\t%s\t%d\n" % (package, name, count))


if __name__ == "__main__":
    main()
