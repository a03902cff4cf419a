#!/usr/bin/python3
"""Makes slide_text.txt: per corpus presentation and slide, the text that pdftotext reads on
that page of LibreOffice's PDF conversion, with all white space removed (the test looks for
each word of the model's text blocks in it), and notes.txt: each slide's notes as LibreOffice's
.pptx conversion holds them (the a:t runs of the notes body, read with zipfile), white space
removed likewise.  LibreOffice is run once per format:

  soffice --headless --convert-to pdf --outdir OUT CORPUS/slideshow/NAME.ppt ...
  soffice --headless --convert-to pptx --outdir OUT CORPUS/slideshow/NAME.ppt ...
  make_slide_text.py OUT NAME.ppt ... > slide_text.txt
  make_slide_text.py --notes OUT NAME.ppt ... > notes.txt
"""
import html
import os
import re
import subprocess
import sys
import zipfile


def squeeze(text):
    return re.sub(r"\s+", "", text)


def pages(pdf):
    out = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def slide_text(folder, names):
    print("# name slide text-without-white-space (pdftotext of LibreOffice's PDF)")
    for name in names:
        pdf = os.path.join(folder, os.path.splitext(name)[0] + ".pdf")
        if not os.path.exists(pdf):
            continue
        for page in range(1, pages(pdf) + 1):
            text = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), pdf, "-"],
                                  capture_output=True, text=True).stdout
            print("%s %d %s" % (name, page, squeeze(text)))


def notes(folder, names):
    print("# name slide notes-without-white-space (LibreOffice's .pptx conversion)")
    for name in names:
        pptx = os.path.join(folder, os.path.splitext(name)[0] + ".pptx")
        if not os.path.exists(pptx):
            continue
        with zipfile.ZipFile(pptx) as z:
            slides = sorted((n for n in z.namelist()
                             if re.fullmatch(r"ppt/slides/slide\d+\.xml", n)),
                            key=lambda n: int(re.findall(r"\d+", n)[0]))
            for index, slide in enumerate(slides, 1):
                rels = slide.replace("slides/", "slides/_rels/") + ".rels"
                target = re.search(r'Target="\.\./notesSlides/(notesSlide\d+\.xml)"',
                                   z.read(rels).decode()) if rels in z.namelist() else None
                text = ""
                if target:
                    xml = z.read("ppt/notesSlides/" + target.group(1)).decode()
                    for shape in re.findall(r"<p:sp>.*?</p:sp>", xml, re.S):
                        if 'type="body"' in shape:
                            text += "".join(html.unescape(t) for t in re.findall(r"<a:t>([^<]*)</a:t>", shape))
                print("%s %d %s" % (name, index, squeeze(text)))


if __name__ == "__main__":
    if sys.argv[1] == "--notes":
        notes(sys.argv[2], sys.argv[3:])
    else:
        slide_text(sys.argv[1], sys.argv[2:])
