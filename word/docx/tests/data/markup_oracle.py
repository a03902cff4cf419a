#!/usr/bin/env python3
"""What python-docx and Python's own XML reader find in a package's main story, for the table,
field and marker tests.

markup_oracle.py MODE PACKAGE...  prints, per package, a line "= PACKAGE", a line
"m<TAB>main part name", and then:
  tables: (python-docx) for every table row of the body, text boxes left out, in the order its
         end tag comes: "row<TAB>cells<TAB>merges<TAB>edges": the row's "w:tc" count; each
         cell's vertical merge (0 none, 32 continued, 96 restart) joined by ","; the cell edges
         in twips from the table indent, each cell taking the grid columns it spans ("-" when
         the table has no grid whose first width is given).
  marks: (Python's XML) in document order over the body, text boxes left out:
         "hyperlink<TAB>kind<TAB>target" (kind 0 with the relationship's target, 1 with the
         anchor), "bookmark<TAB>name<TAB>1 when its end is found", "comment<TAB>id<TAB>1 when
         its end is found", "field<TAB>first word of the instruction".
  objects: (Python's XML) in document order over the body, text boxes left out and of each
         alternate content the branch the story reader takes, the runs' objects and special characters: "object<TAB>part<TAB>bytes<TAB>crc32" for a
         "w:drawing", "w:pict" or "w:object" with one image (the image part's name, the length
         and CRC-32 of its bytes, "-" for both when the package has no such entry), "object<TAB>-"
         for a picture of no or several images, "box" for a text box, "other" for any other
         object; "sym<TAB>code<TAB>font" with the low 12 bits of "w:char" in hex;
         "ptab<TAB>alignment<TAB>leader" as numbers (left 0, center 1, right 2; none 0, dot 1,
         hyphen 2, underscore 3, middleDot 5).
Texts are printed with backslash escapes for tab, newline and backslash.
"""
import posixpath
import sys
import zipfile
import xml.etree.ElementTree as ET

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
PR = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def esc(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def number(text, default=0):
    digits = ""
    for c in (text or "").strip():
        if c.isdigit() or (c == "-" and not digits):
            digits += c
        else:
            break
    try:
        return int(digits)
    except ValueError:
        return default


def walk_rows(element, out):
    """Rows in the order their end tags come, not entering text boxes."""
    for child in element:
        if child.tag == W + "txbxContent":
            continue
        walk_rows(child, out)
        if child.tag == W + "tr":
            out.append(child)


def tables(path):
    import docx
    from docx.oxml.ns import qn
    document = docx.Document(path)
    rows = []
    walk_rows(document.element.body, rows)
    for tr in rows:
        tbl = tr.getparent()
        while tbl is not None and tbl.tag != qn("w:tbl"):
            tbl = tbl.getparent()
        grid = []
        indent = 0
        if tbl is not None:
            if tbl.tblGrid is not None:
                grid = [number(col.get(qn("w:w"))) for col in tbl.tblGrid.gridCol_lst]
            ind = tbl.find(qn("w:tblPr") + "/" + qn("w:tblInd"))
            if ind is not None and ind.get(qn("w:type"), "dxa") == "dxa":
                indent = number(ind.get(qn("w:w")))
        cells = [tc for tc in tr.iter(qn("w:tc")) if owner_row(tc) is tr]
        merges = []
        edges = [indent]
        column = 0
        before = tr.find(qn("w:trPr") + "/" + qn("w:gridBefore"))
        if before is not None and grid and grid[0]:
            for k in range(min(number(before.get(qn("w:val"))), len(grid))):
                edges[0] += grid[k]
                column += 1
        for tc in cells[:64]:
            merge = tc.vMerge
            merges.append("0" if merge is None else "96" if merge == "restart" else "32")
            span = max(tc.grid_span, 1)
            edges.append(edges[-1] + sum(grid[column:column + span]))
            column += span
        shown = ",".join(str(max(-32768, min(32767, e))) for e in edges) if grid and grid[0] else "-"
        print("row\t%d\t%s\t%s" % (len(cells), ",".join(merges), shown))


def owner_row(tc):
    parent = tc.getparent()
    while parent is not None and parent.tag != "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}tr":
        parent = parent.getparent()
    return parent


def main_part(archive):
    root = ET.fromstring(archive.read("_rels/.rels"))
    for rel in root.iter(PR + "Relationship"):
        if rel.get("Type", "").endswith("/officeDocument"):
            return rel.get("Target", "").lstrip("/")
    return "word/document.xml"


def main_story(path):
    """The archive, the main part's folder, its relationships' targets by id and its body."""
    archive = zipfile.ZipFile(path)
    part = main_part(archive)
    root = ET.fromstring(archive.read(part))
    folder, name = posixpath.split(part)
    targets = {}
    try:
        rels = ET.fromstring(archive.read(posixpath.join(folder, "_rels", name + ".rels")))
        for rel in rels.iter(PR + "Relationship"):
            targets[rel.get("Id")] = rel.get("Target", "")
    except KeyError:
        pass
    return archive, folder, targets, root.find(W + "body")


def marks(path):
    _, _, targets, body = main_story(path)
    if body is None:
        return
    elements = []

    def collect(element):
        for child in element:
            if child.tag == W + "txbxContent":
                continue
            elements.append(child)
            collect(child)

    collect(body)
    ends = {(e.tag, e.get(W + "id")) for e in elements if e.tag in (W + "bookmarkEnd", W + "commentRangeEnd")}
    lines = []
    fields = []  # per open field: its line's index and its instruction, None once it is read
    for e in elements:
        if e.tag == W + "hyperlink":
            if e.get(W + "anchor") is not None:
                lines.append("hyperlink\t1\t%s" % esc(e.get(W + "anchor")))
            elif e.get(R + "id") in targets:
                lines.append("hyperlink\t0\t%s" % esc(targets[e.get(R + "id")]))
            else:
                lines.append("hyperlink\t4\t")
        elif e.tag == W + "bookmarkStart" and e.get(W + "id") is not None and e.get(W + "name") is not None:
            lines.append("bookmark\t%s\t%d" % (esc(e.get(W + "name")), (W + "bookmarkEnd", e.get(W + "id")) in ends))
        elif e.tag == W + "commentRangeStart" and e.get(W + "id") is not None:
            lines.append("comment\t%s\t%d" % (esc(e.get(W + "id")), (W + "commentRangeEnd", e.get(W + "id")) in ends))
        elif e.tag == W + "fldSimple":
            words = (e.get(W + "instr") or "").split()
            lines.append("field\t%s" % esc(words[0] if words else ""))
        elif e.tag == W + "fldChar":
            kind = e.get(W + "fldCharType")
            if kind == "begin":
                lines.append("field\t")
                fields.append([len(lines) - 1, ""])
            elif kind in ("separate", "end") and fields:
                if fields[-1][1] is not None:
                    words = fields[-1][1].split()
                    lines[fields[-1][0]] = "field\t%s" % esc(words[0] if words else "")
                    fields[-1][1] = None
                if kind == "end":
                    fields.pop()
        elif e.tag == W + "instrText" and fields and fields[-1][1] is not None:
            fields[-1][1] += e.text or ""
    for line in lines:
        print(line)


A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
V = "{urn:schemas-microsoft-com:vml}"
MC = "{http://schemas.openxmlformats.org/markup-compatibility/2006}"
PIC = "{http://schemas.openxmlformats.org/drawingml/2006/picture}"


def objects(path):
    import zlib
    archive, folder, targets, body = main_story(path)
    if body is None:
        return
    names = set(archive.namelist())

    def image(obj):
        ids = [e.get(R + "embed") for e in obj.iter(A + "blip") if e.get(R + "embed")]
        ids += [e.get(R + "id") for e in obj.iter(V + "imagedata") if e.get(R + "id")]
        if any(True for _ in obj.iter(W + "txbxContent")):
            return "box"
        pictures = [e for e in obj.iter() if e.tag in (PIC + "pic", A + "blip", V + "imagedata")]
        if not pictures:
            return "other"
        if len(ids) != 1 or ids[0] not in targets:
            return "object\t-"
        target = targets[ids[0]]
        name = target[1:] if target.startswith("/") else posixpath.normpath(posixpath.join(folder, target))
        if name not in names:
            return "object\t%s\t-\t-" % esc(name)
        data = archive.read(name)
        return "object\t%s\t%d\t%d" % (esc(name), len(data), zlib.crc32(data))

    alignments = {"center": 1, "right": 2}
    leaders = {"dot": 1, "hyphen": 2, "underscore": 3, "middleDot": 5}

    def branch(alternate):
        # Markup compatibility as the story reader applies it: the first choice requiring only
        # drawing shapes, else the fallback.
        for child in alternate:
            if child.tag == MC + "Choice":
                needs = (child.get("Requires") or "").split()
                if needs and all(n in ("wps", "wpg", "wpc", "wpi") for n in needs):
                    return child
        for child in alternate:
            if child.tag == MC + "Fallback":
                return child
        return None

    def walk(element):
        for child in element:
            if child.tag == W + "txbxContent":
                continue
            if child.tag == MC + "AlternateContent":
                taken = branch(child)
                if taken is not None:
                    walk(taken)
                continue
            if child.tag in (W + "drawing", W + "pict", W + "object"):
                print(image(child))
                continue
            if child.tag == W + "sym":
                print("sym\t%x\t%s" % (int(child.get(W + "char") or "0", 16) & 0xFFF, esc(child.get(W + "font") or "")))
            elif child.tag == W + "ptab":
                print("ptab\t%d\t%d" % (alignments.get(child.get(W + "alignment"), 0), leaders.get(child.get(W + "leader"), 0)))
            walk(child)

    walk(body)


def main():
    mode = sys.argv[1]
    for path in sys.argv[2:]:
        print("= " + path)
        sys.stdout.flush()
        try:
            print("m\t" + main_part(zipfile.ZipFile(path)))
            {"tables": tables, "marks": marks, "objects": objects}[mode](path)
        except Exception as error:  # an unreadable package gives no lines
            print("error\t" + esc(str(error)))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
