#!/usr/bin/env python3
"""pptx_saved.py ORIGINAL SAVED EDITED_PART TEXT: checks a saved package against the one it was
made from with zipfile and ElementTree: it passes zipfile's test, holds the same entries, every
entry but the edited part keeps its bytes, the edited part parses and its run texts hold TEXT.
Prints what differs and exits 1, or exits 0."""
import sys
import zipfile
import xml.etree.ElementTree as ET

A = "{http://schemas.openxmlformats.org/drawingml/2006/main}t"


def main():
    original, saved, edited, text = sys.argv[1:5]
    with zipfile.ZipFile(original) as old, zipfile.ZipFile(saved) as new:
        bad = new.testzip()
        if bad is not None:
            print("damaged entry", bad)
            return 1
        if sorted(old.namelist()) != sorted(new.namelist()):
            print("entries differ", sorted(set(old.namelist()) ^ set(new.namelist())))
            return 1
        for name in old.namelist():
            if name != edited and old.read(name) != new.read(name):
                print("changed without an edit:", name)
                return 1
        root = ET.fromstring(new.read(edited))
        runs = "".join(t.text or "" for t in root.iter(A))
        if text not in runs:
            print("typed text missing from", edited, repr(runs[:200]))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
