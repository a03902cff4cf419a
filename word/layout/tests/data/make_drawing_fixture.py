#!/usr/bin/python3
"""Writes drawing.docx with python-docx and drawing.doc from it with LibreOffice: one paragraph
per underline kind (the seventeen Word has), struck and double-struck words, tab leaders (dots,
hyphens, underscores, middle dots, heavy) to a right tab stop, three numbered list paragraphs, a
page break and a small picture of 1 x 0.5 inches.  Words without descenders, in Liberation Sans
at 12 points, so that a decoration's pixels stand apart from the letters'.

    /usr/bin/python3 make_drawing_fixture.py OUTPUT_FOLDER
"""
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

from docx import Document
from docx.enum.text import WD_BREAK, WD_TAB_ALIGNMENT, WD_TAB_LEADER, WD_UNDERLINE
from docx.shared import Inches, Pt

TEXT = "came across more rooms"

UNDERLINES = [
    WD_UNDERLINE.SINGLE, WD_UNDERLINE.WORDS, WD_UNDERLINE.DOUBLE, WD_UNDERLINE.DOTTED,
    WD_UNDERLINE.THICK, WD_UNDERLINE.DASH, WD_UNDERLINE.DOT_DASH, WD_UNDERLINE.DOT_DOT_DASH,
    WD_UNDERLINE.WAVY, WD_UNDERLINE.DOTTED_HEAVY, WD_UNDERLINE.DASH_HEAVY,
    WD_UNDERLINE.DOT_DASH_HEAVY, WD_UNDERLINE.DOT_DOT_DASH_HEAVY, WD_UNDERLINE.WAVY_HEAVY,
    WD_UNDERLINE.DASH_LONG, WD_UNDERLINE.WAVY_DOUBLE, WD_UNDERLINE.DASH_LONG_HEAVY,
]

LEADERS = [WD_TAB_LEADER.DOTS, WD_TAB_LEADER.HEAVY, WD_TAB_LEADER.MIDDLE_DOT,
           WD_TAB_LEADER.DASHES, WD_TAB_LEADER.LINES]


def png(width, height):
    """A red and blue picture as a PNG file's bytes."""
    rows = b"".join(b"\0" + b"".join(bytes((200, 30, 30)) if (x // 8 + y // 8) % 2
                                      else bytes((30, 30, 200)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND", b""))


def run(paragraph, text):
    r = paragraph.add_run(text)
    r.font.name = "Liberation Sans"
    r.font.size = Pt(12)
    return r


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    doc = Document()
    for kind in UNDERLINES:
        p = doc.add_paragraph()
        run(p, "one ")
        run(p, TEXT).font.underline = kind
    p = doc.add_paragraph()
    run(p, "one ")
    run(p, TEXT).font.strike = True
    p = doc.add_paragraph()
    run(p, "one ")
    run(p, TEXT).font.double_strike = True
    for leader in LEADERS:
        p = doc.add_paragraph()
        p.paragraph_format.tab_stops.add_tab_stop(Inches(2.5), WD_TAB_ALIGNMENT.RIGHT, leader)
        run(p, "name\tsum")
    for words in ("first case", "second case", "third case"):
        run(doc.add_paragraph(style="List Number"), words)
    p = doc.add_paragraph()
    run(p, "before").add_break(WD_BREAK.PAGE)
    run(p, "after")
    picture = out / "drawing.png"
    picture.write_bytes(png(96, 48))
    p = doc.add_paragraph()
    run(p, "one ")
    p.add_run().add_picture(str(picture), width=Inches(1), height=Inches(0.5))
    run(p, " two")
    picture.unlink()
    docx = out / "drawing.docx"
    doc.save(str(docx))
    with tempfile.TemporaryDirectory() as profile:
        subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                        "--convert-to", "doc", "--outdir", str(out), str(docx)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
