#!/usr/bin/python3
"""Writes hidden.fodt (flat OpenDocument text) and hidden.doc from it with LibreOffice:
paragraphs with hidden runs (a style that does not display them) at their start, middle and
end, a whole hidden paragraph, links (their field codes hidden), and a hidden last paragraph;
Liberation Sans at 12 points.

    /usr/bin/python3 make_hidden_fixture.py OUTPUT_FOLDER
"""
import subprocess
import sys
import tempfile
from pathlib import Path

DOCUMENT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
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
 <office:automatic-styles>
  <style:style style:name="H" style:family="text"><style:text-properties text:display="none"/></style:style>
  <style:style style:name="HP" style:family="paragraph"><style:text-properties text:display="none"/></style:style>
 </office:automatic-styles>
 <office:body>
  <office:text>
%s
  </office:text>
 </office:body>
</office:document>
"""
WORDS = "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima".split()


def words(i, n):
    return " ".join(WORDS[(i + k) % len(WORDS)] for k in range(n))


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    body = []
    shown = []
    for i in range(12):
        hidden = f'<text:span text:style-name="H">secret{i} </text:span>'
        kind = i % 4
        if kind == 0:
            text = f"{hidden}{words(i, 18)} end."
            shown.append(f"{words(i, 18)} end.")
        elif kind == 1:
            text = f"{words(i, 9)} {hidden}{words(i + 3, 9)} end."
            shown.append(f"{words(i, 9)} {words(i + 3, 9)} end.")
        elif kind == 2:
            text = (f'{words(i, 6)} <text:a xlink:type="simple" xlink:href="https://example.org/{i}">'
                    f'link {i}</text:a> {words(i + 1, 8)} end.')
            shown.append(f"{words(i, 6)} link {i} {words(i + 1, 8)} end.")
        else:
            text = f"{words(i, 16)} end{hidden}"
            shown.append(f"{words(i, 16)} end")
        body.append(f"   <text:p>{text}</text:p>")
        if i == 5:
            body.append('   <text:p text:style-name="HP">a paragraph all hidden</text:p>')
    body.append("   <text:p>the last shown paragraph.</text:p>")
    shown.append("the last shown paragraph.")
    (out / "hidden_shown.txt").write_text("\n".join(shown) + "\n", encoding="utf-8")
    body.append('   <text:p text:style-name="HP">hidden at the end</text:p>')
    fodt = out / "hidden.fodt"
    fodt.write_text(DOCUMENT % "\n".join(body), encoding="utf-8")
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["soffice", f"-env:UserInstallation=file://{folder}", "--headless",
                        "--convert-to", "doc", "--outdir", str(out), str(fodt)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
