"""What the flat OpenDocument fixtures share: the document around a body (Liberation Sans at 12
points, with optional automatic styles) and its conversion to .doc by LibreOffice."""
import subprocess
import tempfile
from pathlib import Path

HEAD = """<?xml version="1.0" encoding="UTF-8"?>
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
 <office:automatic-styles>%s</office:automatic-styles>
 <office:body>
  <office:text>
"""
TAIL = """  </office:text>
 </office:body>
</office:document>
"""


def write_doc(out, name, body, styles=""):
    """Writes OUT/NAME.fodt around the body and OUT/NAME.doc converted from it."""
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    fodt = out / f"{name}.fodt"
    fodt.write_text(HEAD % styles + body + TAIL, encoding="utf-8")
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["soffice", f"-env:UserInstallation=file://{folder}", "--headless",
                        "--convert-to", "doc", "--outdir", str(out), str(fodt)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
