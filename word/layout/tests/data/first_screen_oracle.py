#!/usr/bin/python3
"""LibreOffice's first screen of each package of PackageViewTest's table, on both screens: the
copy that line_oracle.py lays out for the pane at 100 % (its page's text as wide as the pane's;
here with its tables),
its first pages drawn by pdftoppm at the screen's resolution and joined (the pane has no pages:
each page's rows from its first with ink to its last), and of the pane's columns (behind the
half-inch margin) the share of the window's rows, from the first row with ink on, that have ink
(a pixel darker than half grey): a measure of how densely the first screen is filled.

    /usr/bin/python3 first_screen_oracle.py CORPUS_FOLDER > first_screens.txt
"""
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from line_oracle import lay_out  # noqa: E402

# The screens: width, height, dpi, then the pane's view width, twips a pixel and half an inch.
SCREENS = ((480, 640, 192, 464, 18, 40), (240, 320, 96, 224, 38, 18))
PACKAGES = ("document/bug65649.docx", "document/61787.docx", "document/61991.docx",
            "document/HeaderFooterUnicode.docx", "document/IllustrativeCases.docx",
            "document/heading123.docx", "document/endnotes.docx", "document/sample.docx",
            "openxml4j/TestPackageCommon.docx")
WINDOW_FRAME = 40  # the screen's rows above and below the pane


def read_pgm(path):
    """Width, height and the grey bytes of a binary PGM picture."""
    data = path.read_bytes()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:]


def inked_rows(width, height, pixels, left, columns):
    """The page's rows from its first with ink to its last, each whether it has ink."""
    inked = [any(pixels[y * width + x] < 128 for x in range(left, min(width, left + columns)))
             for y in range(height)]
    rows = [y for y, ink in enumerate(inked) if ink]
    return inked[rows[0]:rows[-1] + 1] if rows else []


def main():
    corpus = Path(sys.argv[1])
    print("# package screen_width inked_share")
    for name in PACKAGES:
        for width, height, dpi, view, tpp, half_inch in SCREENS:
            with tempfile.TemporaryDirectory() as folder:
                pdf, _ = lay_out(corpus / name, view, dpi, 100, tpp, half_inch, folder, keep_tables=True)
                stem = Path(folder) / "page"
                subprocess.run(["pdftoppm", "-r", str(dpi), "-gray", "-f", "1", "-l", "3", str(pdf), str(stem)],
                               check=True)
                flow = []
                for page in sorted(Path(folder).glob("page*.pgm")):
                    flow += inked_rows(*read_pgm(page), dpi // 2, view)
                rows = height - WINDOW_FRAME
                share = sum(flow[:rows]) / rows
            print(f"{Path(name).name} {width} {share:.3f}")


if __name__ == "__main__":
    main()
