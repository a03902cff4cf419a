#!/usr/bin/python3
"""Writes links.fodt (flat OpenDocument text) and links.doc from it with LibreOffice: a mail
link, a web link and a link to a bookmark further down; then links_oracle.txt, what
LibreOffice's own conversion of links.doc and of the corpus's hyperlink.doc and pageref.doc
(when the corpus is there) names as each link's target, one line a link:

    FILE <tab> href|ref <tab> LINK TEXT <tab> TARGET

where TARGET is the address, or for a link to a bookmark (href "#name") and a page reference
(ref) the first characters of the text that follows the bookmark.

    /usr/bin/python3 make_link_fixture.py OUTPUT_FOLDER [CORPUS_DOCUMENT_FOLDER]
"""
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import make_marks_fixture  # noqa: E402

# The flat document's header, fonts and styles are the marks fixture's.
HEADER = make_marks_fixture.DOCUMENT.split(" <office:body>")[0]
DOCUMENT = HEADER + """ <office:body>
  <office:text>
   <text:p>Write to <text:a xlink:type="simple" xlink:href="mailto:someone@example.com">the editor</text:a> soon.</text:p>
   <text:p>Or read <text:a xlink:type="simple" xlink:href="http://example.org/page">the page</text:a> first.</text:p>
   <text:p>See <text:a xlink:type="simple" xlink:href="#there">below</text:a> for more.</text:p>
   <text:p>Some text between.</text:p>
   <text:p><text:bookmark text:name="there"/>Here the bookmark stands.</text:p>
  </office:text>
 </office:body>
</office:document>
"""

NS = {
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "xlink": "http://www.w3.org/1999/xlink",
}
T = "{%s}" % NS["text"]


def convert(source, kind, out):
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["soffice", f"-env:UserInstallation=file://{folder}", "--headless",
                        "--convert-to", kind, "--outdir", str(out), str(source)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return out / (source.stem + "." + kind)


def bookmark_texts(body):
    out = {}
    for p in body.iter():
        if p.tag not in (T + "p", T + "h"):
            continue
        parts = []

        def walk(node):
            if node.tag in (T + "bookmark", T + "bookmark-start"):
                out[node.get(T + "name")] = len("".join(parts))
            if node.text:
                parts.append(node.text)
            for child in node:
                walk(child)
                if child.tail:
                    parts.append(child.tail)
        walk(p)
        whole = "".join(parts)
        for name, at in list(out.items()):
            if isinstance(at, int):
                out[name] = whole[at:at + 20]
    return out


def oracle_lines(name, fodt):
    body = ET.parse(fodt).getroot().find(".//office:body", NS)
    marks = bookmark_texts(body)
    lines = []
    for a in body.iter(T + "a"):
        href = a.get("{%s}href" % NS["xlink"])
        target = marks.get(href[1:], "") if href.startswith("#") else href
        lines.append(f"{name}\thref\t{''.join(a.itertext())}\t{target}")
    for r in body.iter(T + "bookmark-ref"):
        lines.append(f"{name}\tref\t{''.join(r.itertext())}\t{marks.get(r.get(T + 'ref-name'), '')}")
    return lines


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    fodt = out / "links.fodt"
    fodt.write_text(DOCUMENT, encoding="utf-8")
    convert(fodt, "doc", out)
    documents = [out / "links.doc"]
    if len(sys.argv) > 2:
        documents += [Path(sys.argv[2]) / n for n in ("hyperlink.doc", "pageref.doc")]
    lines = []
    with tempfile.TemporaryDirectory() as folder:
        for document in documents:
            if document.exists():
                lines += oracle_lines(document.name, convert(document, "fodt", Path(folder)))
    (out / "links_oracle.txt").write_text("\n".join(lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
