"""Part names of Open XML packages as the oracles resolve them: relationship targets against
the source part's folder (a leading "/" from the package root) and a part's relationships."""
import posixpath
import xml.etree.ElementTree as ET

PR = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def resolve(folder, target):
    if target.startswith("/"):
        return target[1:]
    parts = []
    for piece in (folder.split("/") if folder else []) + target.split("/"):
        if piece == "..":
            if parts:
                parts.pop()
        elif piece not in ("", "."):
            parts.append(piece)
    return "/".join(parts)


def rels_of(z, part):
    """{id: (type, part name)} of a part's relationships part in zipfile z ("" the package)."""
    folder = posixpath.dirname(part)
    name = (folder + "/" if folder else "") + "_rels/" + posixpath.basename(part) + ".rels"
    out = {}
    if name in z.namelist():
        for r in ET.fromstring(z.read(name)).iter(PR + "Relationship"):
            if r.get("Id") is not None and r.get("Target") is not None:
                out.setdefault(r.get("Id"), (r.get("Type"), resolve(folder, r.get("Target"))))
    return out
