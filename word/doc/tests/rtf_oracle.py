#!/usr/bin/python3
"""Oracles of the RTF writer and reader, made with LibreOffice headless.

    /usr/bin/python3 word/doc/tests/rtf_oracle.py build-asan ../shared/corpus/document

1. The writer: runs the RTF writer's LibreOffice test with QRN_KEEP_BUILT so that it leaves the
   RTF it writes, converts that to .odt and writes word/doc/tests/data/rtf_writer_oracle.txt:
   "md5" and the RTF's MD5, then per paragraph "P" and its alignment and per span of text "T",
   the text (tabs as <tab>, line breaks as <br>) and its character properties, comma-separated
   (bold, italic, underline, font=, size=, color=, background=).
2. The reader: converts corpus documents to RTF and to UTF-8 text into word/doc/tests/data/rtf/.
"""
import glob
import hashlib
import os
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ET

CORPUS = ["SampleDoc.doc", "hyperlink.doc", "simple-list.doc", "lists-margins.doc",
          "simple-table.doc", "FancyFoot.doc", "Bug47742.doc", "pageref.doc"]
HERE = os.path.dirname(os.path.abspath(__file__))

NS = {
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
}


def q(prefix, name):
    return "{%s}%s" % (NS[prefix], name)


def convert(profile, target, out, files):
    subprocess.run(["soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + profile,
                    "--convert-to", target, "--outdir", out] + files,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def properties(style):
    props = []
    if style is None:
        return props
    tp = style.find("style:text-properties", NS)
    if tp is None:
        return props
    if tp.get(q("fo", "font-weight")) == "bold":
        props.append("bold")
    if tp.get(q("fo", "font-style")) == "italic":
        props.append("italic")
    if tp.get(q("style", "text-underline-style")) not in (None, "none"):
        props.append("underline")
    if tp.get(q("style", "font-name")):
        props.append("font=" + tp.get(q("style", "font-name")))
    if tp.get(q("fo", "font-size")):
        props.append("size=" + tp.get(q("fo", "font-size")))
    if tp.get(q("fo", "color")):
        props.append("color=" + tp.get(q("fo", "color")))
    if tp.get(q("fo", "background-color")) not in (None, "transparent"):
        props.append("background=" + tp.get(q("fo", "background-color")))
    return props


def odt_lines(odt, indents=False):
    """Per paragraph "P" and its alignment (with indents: then margin-left, margin-right and
    text-indent as LibreOffice writes them), then per span "T", its text and properties."""
    with zipfile.ZipFile(odt) as z:
        root = ET.fromstring(z.read("content.xml"))
    styles = {s.get(q("style", "name")): s for s in root.iter(q("style", "style"))}
    lines = []
    for p in root.iter(q("text", "p")):
        pstyle = styles.get(p.get(q("text", "style-name")))
        align = ""
        margins = ["", "", ""]
        if pstyle is not None:
            pp = pstyle.find("style:paragraph-properties", NS)
            if pp is not None and pp.get(q("fo", "text-align")):
                align = pp.get(q("fo", "text-align"))
            if pp is not None:
                margins = [pp.get(q("fo", k)) or "" for k in ("margin-left", "margin-right", "text-indent")]
        lines.append("P\t" + align + ("\t" + "\t".join(margins) if indents else ""))
        base = properties(pstyle)

        def text_of(node):
            out = node.text or ""
            for child in node:
                if child.tag == q("text", "tab"):
                    out += "<tab>"
                elif child.tag == q("text", "line-break"):
                    out += "<br>"
                elif child.tag == q("text", "s"):
                    out += " " * int(child.get(q("text", "c"), "1"))
                else:
                    out += text_of(child)
                out += child.tail or ""
            return out

        if p.text:
            lines.append("T\t" + p.text + "\t" + ",".join(sorted(base)))
        for child in p:
            if child.tag == q("text", "span"):
                props = sorted(set(base + properties(styles.get(child.get(q("text", "style-name"))))))
                lines.append("T\t" + text_of(child) + "\t" + ",".join(props))
            if child.tail:
                lines.append("T\t" + child.tail + "\t" + ",".join(sorted(base)))
    return lines


def run_keeping(build, work, test_filter):
    """Runs the tests with QRN_KEEP_BUILT naming a new folder, where they leave what they
    write; the folder."""
    keep = os.path.join(work, "rtf")
    os.makedirs(keep)
    subprocess.run([os.path.join(build, "tests", "word_doc_tests"), "--gtest_filter=" + test_filter],
                   env=dict(os.environ, QRN_KEEP_BUILT=keep), check=True, stdout=subprocess.DEVNULL)
    return keep


def writer_oracle(build, work, profile):
    keep = run_keeping(build, work,
                       "RtfWriterTest.LibreOfficeReadsTheTextTabsBreaksFontsColoursAndFormats")
    rtf = os.path.join(keep, "writer.rtf")
    convert(profile, "odt", work, [rtf])
    lines = ["md5\t" + hashlib.md5(open(rtf, "rb").read()).hexdigest()]
    lines += odt_lines(os.path.join(work, "writer.odt"))
    with open(os.path.join(HERE, "data", "rtf_writer_oracle.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def reader_fixtures(corpus, profile):
    out = os.path.join(HERE, "data", "rtf")
    os.makedirs(out, exist_ok=True)
    files = [os.path.join(corpus, name) for name in CORPUS]
    convert(profile, "rtf", out, files)
    convert(profile, "txt:Text (encoded):UTF8", out, files)


def main():
    build, corpus = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        profile = os.path.join(work, "profile")
        writer_oracle(build, work, profile)
        reader_fixtures(corpus, profile)


if __name__ == "__main__":
    main()
