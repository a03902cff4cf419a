#!/usr/bin/python3
"""Writes clipboard.doc with LibreOffice: a bold word at the start of the first paragraph, then
plain text, and a second paragraph.

    /usr/bin/python3 make_clipboard_fixture.py OUTPUT_FOLDER
"""
import subprocess
import sys
import tempfile
from pathlib import Path

HTML = "<html><body><p><b>Bold</b> plain</p><p>Second</p></body></html>\n"


def main():
    out = Path(sys.argv[1])
    with tempfile.TemporaryDirectory() as folder:
        source = Path(folder) / "clipboard.html"
        source.write_text(HTML, encoding="utf-8")
        subprocess.run(["soffice", f"-env:UserInstallation=file://{folder}/profile", "--headless",
                        "--convert-to", "doc:MS Word 97", "--outdir", str(out), str(source)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
