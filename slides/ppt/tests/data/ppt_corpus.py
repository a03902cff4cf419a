#!/usr/bin/python3
"""Makes ppt_corpus.txt: per corpus presentation the model's result (from the model test's
dump, qrn_ppt_corpus_actual.txt, with its slide count), the sizes and CRC-32 of its
"PowerPoint Document" and "Current User" streams as python3-olefile reads them, LibreOffice's
PDF page count and the number of hidden slides (which LibreOffice's PDF export leaves out) by
ppt_walk.py.  LibreOffice is run once:

  for f in CORPUS/slideshow/*.ppt; do
    soffice --headless --convert-to pdf --outdir PDFS "$f"; done
  ppt_corpus.py CORPUS/slideshow PDFS /tmp/qrn_ppt_corpus_actual.txt > ppt_corpus.txt
"""
import os
import subprocess
import sys
import zlib

import olefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ppt_walk  # noqa: E402


def pages(pdf):
    if not os.path.exists(pdf):
        return "-"
    out = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return line.split()[1]
    return "-"


def main():
    corpus, pdfs, actual = sys.argv[1:4]
    ours = {}
    for line in open(actual):
        name, code, count = line.split()
        ours[name] = (code, count)
    print("# name code doc_size doc_crc user_size user_crc slides libreoffice_pages hidden")
    for name in sorted(ours):
        code, count = ours[name]
        path = os.path.join(corpus, name)
        try:
            doc, user = ppt_walk.streams(path)
            sizes = "%d %08x %d %08x" % (len(doc), zlib.crc32(doc), len(user), zlib.crc32(user))
        except Exception:  # not a compound file, or a stream missing
            sizes = "- - - -"
        try:
            hidden = str(ppt_walk.slides(*ppt_walk.streams(path))[1])
        except Exception:
            hidden = "-"
        lo = pages(os.path.join(pdfs, os.path.splitext(name)[0] + ".pdf"))
        print(name, code, sizes, count, lo, hidden)


if __name__ == "__main__":
    main()
