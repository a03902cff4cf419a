#!/usr/bin/python3
"""Oracle of the shape kinds and sizes at the anchors: LibreOffice's .docx of each corpus
document with drawing anchors (the files word/doc/tests/data/doc_drawings.txt lists with
anchors), read for its floating shapes (wp:anchor outside mc:Fallback) and its text boxes
made inline (wp:inline holding wps:txbx), in document order.  Prints per shape,
tab-separated: the .doc name, the kind (0 group of text boxes, 1 text box, 2 picture, 3 other)
and the extent in twips (EMU / 635).  Made once; the .docx files are not kept:

    files=$(awk -F'\\t' '$2!="*" && $2!="!" {print $1}' word/doc/tests/data/doc_drawings.txt | sort -u)
    (cd ../shared/corpus/document && soffice -env:UserInstallation=file:///tmp/lo-profile \\
        --headless --convert-to docx --outdir /tmp/lo-shapes $files)
    /usr/bin/python3 word/doc/tests/lo_shapes.py /tmp/lo-shapes > word/doc/tests/data/lo_shapes.txt

(LibreOffice 7.4 of Debian 12.)
"""
import os
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {"wp": "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing",
      "pic": "http://schemas.openxmlformats.org/drawingml/2006/picture",
      "wps": "http://schemas.microsoft.com/office/word/2010/wordprocessingShape",
      "wpg": "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup",
      "mc": "http://schemas.openxmlformats.org/markup-compatibility/2006"}


def main(folder):
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".docx"):
            continue
        root = ET.fromstring(zipfile.ZipFile(os.path.join(folder, name)).read("word/document.xml"))
        fallback = set()
        for fb in root.iter("{%s}Fallback" % NS["mc"]):
            fallback.update(id(e) for e in fb.iter())
        for shape in root.iter():
            if id(shape) in fallback or shape.tag not in ("{%s}anchor" % NS["wp"], "{%s}inline" % NS["wp"]):
                continue
            textbox = shape.find(".//wps:txbx", NS) is not None
            if shape.tag.endswith("inline") and not textbox:
                continue  # a picture in the text, not a drawing anchor
            ext = shape.find("wp:extent", NS)
            group = shape.find(".//wpg:wgp", NS) is not None
            picture = shape.find(".//pic:pic", NS) is not None
            kind = (0 if group else 1) if textbox else 2 if picture else 3
            print("%s\t%d\t%d\t%d" % (name[:-1], kind, round(int(ext.get("cx")) / 635),
                                      round(int(ext.get("cy")) / 635)))


if __name__ == "__main__":
    main(sys.argv[1])
