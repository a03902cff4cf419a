#!/usr/bin/python3
"""Makes every committed first-words list of LineBreakTest: each document at both screens and
three zooms, through line_oracle.py.  The geometry is the pane's (the test checks each list's
header against it): 464 or 224 pixels of view, 18 or 38 twips a pixel, half an inch 40 or 18
pixels.  Corpus documents are read from the corpus folder given (../shared/corpus/document
from the worktree), the fixtures from this folder.

    /usr/bin/python3 make_line_tables.py [CORPUS_DOCUMENT_FOLDER]
"""
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
SCREENS = ((464, 192, 18, 40), (224, 96, 38, 18))
ZOOMS = (75, 100, 140)
FIXTURES = ("layout.docx", "features.docx")
CORPUS = ("parentinvguid.doc", "lists-margins.doc", "Bug47958.doc", "o_kurs.doc", "53379.doc")


def main():
    sources = [HERE / name for name in FIXTURES]
    if len(sys.argv) > 1:
        sources += [Path(sys.argv[1]) / name for name in CORPUS]
    for source in sources:
        for width, dpi, tpp, half_inch in SCREENS:
            for zoom in ZOOMS:
                output = HERE / f"lines_{source.stem}_{width}_{zoom}.txt"
                subprocess.run([sys.executable, str(HERE / "line_oracle.py"), str(source), str(width),
                                str(dpi), str(zoom), str(tpp), str(half_inch), str(output)], check=True)


if __name__ == "__main__":
    main()
