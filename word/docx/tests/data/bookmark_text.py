#!/usr/bin/env python3
"""What Python's XML reader finds of a bookmark in a main document part, for the bookmark edit
tests.

bookmark_text.py PART NAME  prints the text of the "w:t" elements between the start marker of
the bookmark of that name and the end marker of its "w:id", then a line with the number of start
markers of that name; exits 1 when the part is not well-formed XML.
"""
import sys
import xml.etree.ElementTree as ET

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"


def main():
    try:
        root = ET.parse(sys.argv[1]).getroot()
    except ET.ParseError as error:
        print("error\t%s" % error)
        sys.exit(1)
    name = sys.argv[2]
    inside = None
    text = ""
    starts = 0
    for e in root.iter():
        if e.tag == W + "bookmarkStart" and e.get(W + "name") == name:
            starts += 1
            inside = e.get(W + "id")
        elif e.tag == W + "bookmarkEnd" and inside is not None and e.get(W + "id") == inside:
            inside = None
        elif e.tag == W + "t" and inside is not None:
            text += e.text or ""
    print(text)
    print(starts)


if __name__ == "__main__":
    main()
