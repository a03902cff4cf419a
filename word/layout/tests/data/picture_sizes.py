#!/usr/bin/python3
"""Lists the pictures of .doc files in their order in the main text, with the sizes LibreOffice
gives them: each file is converted to .docx by LibreOffice and the extents of its inline
pictures (EMU, 635 to a twip) are read from word/document.xml.  One line per picture:
FILE INDEX WIDTH_TWIPS HEIGHT_TWIPS.

    /usr/bin/python3 picture_sizes.py FILE.doc... > picture_sizes.txt
"""
import re
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path


def main():
    with tempfile.TemporaryDirectory() as folder:
        profile = Path(folder) / "profile"
        for name in sys.argv[1:]:
            subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                            "--convert-to", "docx", "--outdir", folder, name],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            docx = Path(folder) / (Path(name).stem + ".docx")
            xml = zipfile.ZipFile(docx).read("word/document.xml").decode("utf-8")
            inline = re.findall(r"<wp:inline\b.*?<wp:extent cx=\"(\d+)\" cy=\"(\d+)\"", xml, re.S)
            for index, (cx, cy) in enumerate(inline):
                print(Path(name).name, index, round(int(cx) / 635), round(int(cy) / 635))


if __name__ == "__main__":
    main()
