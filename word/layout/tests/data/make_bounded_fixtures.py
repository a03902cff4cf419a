#!/usr/bin/python3
"""Writes two documents with python-docx and turns them into .doc with LibreOffice:
absurd_picture.doc, a picture whose PNG header claims 40000 x 40000 pixels (its data holds a
few rows only) shown at 20 x 20 inches, between two words; missing_fonts.doc, runs in font
families no system has, in symbol fonts and in an East Asian font, each with words.

    /usr/bin/python3 make_bounded_fixtures.py OUTPUT_FOLDER
"""
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

from docx import Document
from docx.shared import Inches, Pt

FONTS = ["Nowhere Grotesque", "Qwxz Unheard Serif", "Wingdings", "Symbol", "Webdings",
         "MS Mincho", "Marlett", ""]


def png(width, height, rows):
    """A PNG header for width x height with the data of only the first rows."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    data = zlib.compress(b"".join(b"\0" + b"\x80" * (3 * width) for _ in range(rows)))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) +
            chunk(b"IEND", b""))


def convert(docx, out, profile):
    subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                    "--convert-to", "doc", "--outdir", str(out), str(docx)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder:
        work = Path(folder)
        picture = work / "absurd.png"
        picture.write_bytes(png(40000, 40000, 4))
        doc = Document()
        p = doc.add_paragraph("before ")
        p.add_run().add_picture(str(picture), width=Inches(20), height=Inches(20))
        p.add_run(" after")
        doc.add_paragraph("The paragraph below the picture.")
        doc.save(str(work / "absurd_picture.docx"))
        convert(work / "absurd_picture.docx", out, work / "profile")

        doc = Document()
        for name in FONTS:
            p = doc.add_paragraph()
            r = p.add_run(f"text in {name or 'no named'} font, abc 123 \u00a7\u00b6 "
                          "\u65e5\u672c\u8a9e \uf041\uf0a7")
            if name:
                r.font.name = name
            r.font.size = Pt(11)
        doc.save(str(work / "missing_fonts.docx"))
        convert(work / "missing_fonts.docx", out, work / "profile")


if __name__ == "__main__":
    main()
