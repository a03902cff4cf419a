#!/usr/bin/python3
"""Writes marks.fodt (flat OpenDocument text) and marks.doc from it with LibreOffice: a
paragraph with a footnote, one with an endnote, one with a comment, one with a picture linked
to a file that is not there; Liberation Sans at 12 points.

    /usr/bin/python3 make_marks_fixture.py OUTPUT_FOLDER
"""
import subprocess
import sys
import tempfile
from pathlib import Path

DOCUMENT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 xmlns:dc="http://purl.org/dc/elements/1.1/"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls>
  <style:font-face style:name="Liberation Sans" svg:font-family="'Liberation Sans'"/>
 </office:font-face-decls>
 <office:styles>
  <style:default-style style:family="paragraph">
   <style:text-properties style:font-name="Liberation Sans" fo:font-size="12pt"/>
  </style:default-style>
 </office:styles>
 <office:body>
  <office:text>
   <text:p>one footnote here<text:note text:id="n1" text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body><text:p>The footnote.</text:p></text:note-body></text:note> and more</text:p>
   <text:p>one endnote here<text:note text:id="n2" text:note-class="endnote"><text:note-citation>i</text:note-citation><text:note-body><text:p>The endnote.</text:p></text:note-body></text:note> and more</text:p>
   <text:p>one comment here<office:annotation><dc:creator>a</dc:creator><text:p>The comment.</text:p></office:annotation> and more</text:p>
   <text:p>one <draw:frame draw:name="gone" text:anchor-type="as-char" svg:width="1in" svg:height="0.5in"><draw:image xlink:href="not-there.png" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame> two</text:p>
  </office:text>
 </office:body>
</office:document>
"""


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    fodt = out / "marks.fodt"
    fodt.write_text(DOCUMENT, encoding="utf-8")
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["soffice", f"-env:UserInstallation=file://{folder}", "--headless",
                        "--convert-to", "doc", "--outdir", str(out), str(fodt)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
