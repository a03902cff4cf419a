#!/usr/bin/env python3
"""Cached series values of the chart parts that presentation slides frame, as python's zipfile
and ElementTree read them, for the chart test.

For every package given and every slide (in the presentation's order) whose graphic frames
name a chart part: "C<TAB>package<TAB>chart part<TAB>series<TAB>values", one line per c:ser of
the part's plot area in document order; values are the c:val cache's points (c:numCache or
c:numLit: c:ptCount long, each c:pt's c:v at its idx) as %.6g, empty for a point without a
value, joined by commas.  "X<TAB>package<TAB>chart part" when the part is missing or no
well-formed XML.
"""
import os
import sys
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pptx_parts import rels_of  # noqa: E402

P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"
C = "{http://schemas.openxmlformats.org/drawingml/2006/chart}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"


def values(ser):
    val = ser.find(C + "val")
    if val is None:
        return []
    cache = val.find(C + "numRef/" + C + "numCache")
    if cache is None:
        cache = val.find(C + "numLit")
    if cache is None:
        return []
    count = cache.find(C + "ptCount")
    points = [""] * (int(count.get("val")) if count is not None else 0)
    for pt in cache.findall(C + "pt"):
        idx = int(pt.get("idx"))
        v = pt.find(C + "v")
        while idx >= len(points):
            points.append("")
        points[idx] = "%.6g" % float(v.text) if v is not None and v.text else ""
    return points


def main():
    for package in sys.argv[1:]:
        try:
            z = zipfile.ZipFile(package)
        except Exception:  # noqa: BLE001
            continue
        try:
            root_rels = rels_of(z, "")
            main_part = [root_rels[k][1] for k in sorted(root_rels)
                         if root_rels[k][0] == REL + "officeDocument"][0]
            pres = ET.fromstring(z.read(main_part))
            prels = rels_of(z, main_part)
            ids = pres.find(P + "sldIdLst")
            slides = [prels[s.get(R + "id")][1] for s in (ids if ids is not None else [])]
        except Exception:  # noqa: BLE001
            continue
        for slide in slides:
            try:
                root = ET.fromstring(z.read(slide))
            except Exception:  # noqa: BLE001
                continue
            srels = rels_of(z, slide)
            for chart in root.iter(C + "chart"):
                rid = chart.get(R + "id")
                if rid not in srels:
                    continue
                name = srels[rid][1]
                try:
                    space = ET.fromstring(z.read(name))
                except Exception:  # noqa: BLE001
                    print("X\t%s\t%s" % (package, name))
                    continue
                for i, ser in enumerate(space.iter(C + "ser")):
                    print("C\t%s\t%s\t%d\t%s" % (package, name, i, ",".join(values(ser))))


main()
