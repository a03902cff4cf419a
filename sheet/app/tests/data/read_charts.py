#!/usr/bin/python3
"""Prints the charts of a workbook as LibreOffice reads them: the file is converted by
`soffice --headless` to .xlsx and each chart part of the conversion is printed, one line each:
the sheet that holds it, its plot kind (the plot element's name, with barDir and grouping where
they apply), its title, the titles of its axes joined by ";", then per series its name (the text
or the cell reference of c:tx), its categories (or x values) reference and its values (or y
values) reference, joined by ";" and the series by "|".
Usage: /usr/bin/python3 read_charts.py FILE
"""
import os, posixpath, re, subprocess, sys, tempfile, zipfile
import xml.etree.ElementTree as ET

C = "{http://schemas.openxmlformats.org/drawingml/2006/chart}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
M = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
P = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def rels(z, part):
    folder, name = posixpath.split(part)
    path = posixpath.join(folder, "_rels", name + ".rels")
    if path not in z.namelist():
        return {}
    out = {}
    for r in ET.fromstring(z.read(path)).iter(P + "Relationship"):
        out[r.get("Id")] = posixpath.normpath(posixpath.join(folder, r.get("Target")))
    return out


def text_of(element):
    if element is None:
        return ""
    f = element.find(".//" + C + "f")
    if f is not None:
        return f.text or ""
    return "".join(t.text or "" for t in element.iter() if t.tag in (C + "v", A + "t"))


def chart_line(xml):
    root = ET.fromstring(xml)
    plot = root.find(".//" + C + "plotArea")
    kinds, series = [], []
    for p in plot:
        if not p.tag.endswith("Chart"):
            continue
        kind = p.tag[len(C):]
        for option in ("barDir", "grouping"):
            o = p.find(C + option)
            if o is not None:
                kind += "/" + o.get("val")
        kinds.append(kind)
        for s in p.findall(C + "ser"):
            cat = s.find(C + "cat") if s.find(C + "cat") is not None else s.find(C + "xVal")
            val = s.find(C + "val") if s.find(C + "val") is not None else s.find(C + "yVal")
            series.append(";".join([text_of(s.find(C + "tx")), text_of(cat), text_of(val)]))
    title = root.find(C + "chart/" + C + "title")
    axes = [text_of(a.find(C + "title/" + C + "tx")) for a in plot if a.tag.endswith("Ax")]
    return ("+".join(kinds), text_of(title.find(C + "tx")) if title is not None else "", ";".join(axes),
            "|".join(series))


def main():
    source = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as work:
        subprocess.run(["soffice", "-env:UserInstallation=file://" + work + "/profile", "--headless", "--convert-to",
                        "xlsx:Calc MS Excel 2007 XML", "--outdir", work, source], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        converted = os.path.join(work, os.path.splitext(os.path.basename(source))[0] + ".xlsx")
        with zipfile.ZipFile(converted) as z:
            book = ET.fromstring(z.read("xl/workbook.xml"))
            book_rels = rels(z, "xl/workbook.xml")
            for sheet in book.iter(M + "sheet"):
                part = book_rels[sheet.get(R + "id")]
                for drawing in rels(z, part).values():
                    if "drawings/" not in drawing:
                        continue
                    for chart in sorted(rels(z, drawing).values()):
                        if "charts/" in chart:
                            print("\t".join((sheet.get("name"),) + chart_line(z.read(chart))))


main()
