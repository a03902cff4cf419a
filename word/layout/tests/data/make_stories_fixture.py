#!/usr/bin/python3
"""Writes stories.fodt (flat OpenDocument text) and stories.doc from it with LibreOffice: forty
paragraphs of text with two footnotes, two endnotes, two comments and a text box among them,
enough text for antiword to read its notes; Liberation Sans at 12 points.

    /usr/bin/python3 make_stories_fixture.py OUTPUT_FOLDER
"""
import subprocess
import sys
import tempfile
from pathlib import Path

HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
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
"""
TAIL = """  </office:text>
 </office:body>
</office:document>
"""
WORDS = "the quick brown fox jumps over the lazy dog and runs far away".split()


def filler(i):
    return " ".join(WORDS[(i + k) % len(WORDS)] for k in range(24))


def note(cls, ident, citation, body):
    return (f'<text:note text:id="{ident}" text:note-class="{cls}">'
            f'<text:note-citation>{citation}</text:note-citation>'
            f'<text:note-body><text:p>{body}</text:p></text:note-body></text:note>')


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    marks = {
        3: note("footnote", "f1", "1", "First footnote of the fixture."),
        9: note("footnote", "f2", "2", "Second footnote, a little longer than the first one."),
        14: note("endnote", "e1", "i", "First endnote."),
        21: note("endnote", "e2", "ii", "Second endnote with more words in it."),
        17: '<office:annotation><dc:creator>a</dc:creator><text:p>A comment on this.</text:p></office:annotation>',
        26: '<office:annotation><dc:creator>b</dc:creator><text:p>Another comment.</text:p></office:annotation>',
        30: ('<draw:frame draw:name="box" text:anchor-type="as-char" svg:width="2in" svg:height="0.6in">'
             '<draw:text-box><text:p>Text in the box.</text:p></draw:text-box></draw:frame>'),
    }
    body = []
    for i in range(40):
        body.append(f"   <text:p>Paragraph {i}: {filler(i)}{marks.get(i, '')} end.</text:p>\n")
    fodt = out / "stories.fodt"
    fodt.write_text(HEAD + "".join(body) + TAIL, encoding="utf-8")
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["soffice", f"-env:UserInstallation=file://{folder}", "--headless",
                        "--convert-to", "doc", "--outdir", str(out), str(fodt)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
