#!/usr/bin/python3
"""Writes notes_antiword.txt: the notes and text boxes antiword prints for each document, one
a line as name TAB label TAB text (label the note's number as antiword prints it, or "box"
for the text of a text box, which antiword prints below a line of dashes).

    /usr/bin/python3 notes_oracle.py stories.doc CORPUS/document/parentinvguid.doc > notes_antiword.txt
"""
import re
import subprocess
import sys
from pathlib import Path

NOTE = re.compile(r"^\[([0-9]+|[ivxlc]+)\]\s+(.*)$")


def main():
    for name in sys.argv[1:]:
        text = subprocess.run(["antiword", "-w", "0", name], check=True, capture_output=True,
                              text=True).stdout
        in_box = False
        for line in text.splitlines():
            if re.fullmatch(r"-{10,}", line):
                in_box = True
                continue
            m = NOTE.match(line)
            if m:
                print(f"{Path(name).name}\t{m.group(1)}\t{m.group(2).strip()}")
            elif in_box and line.strip():
                print(f"{Path(name).name}\tbox\t{line.strip()}")
            else:
                in_box = False


if __name__ == "__main__":
    main()
