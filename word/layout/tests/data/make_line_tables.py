#!/usr/bin/python3
"""Makes every committed first-words list of LineBreakTest: each document at both screens and
three zooms, through line_oracle.py.  The geometry is the pane's (the test checks each list's
header against it): 464 or 224 pixels of view, 18 or 38 twips a pixel, half an inch 40 or 18
pixels.  Corpus documents and packages are read from the corpus folder given (../shared/corpus
from the worktree), the fixtures from this folder; names after it make only those lists.

    /usr/bin/python3 make_line_tables.py [CORPUS_FOLDER [NAME ...]]
"""
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

HERE = Path(__file__).resolve().parent
SCREENS = ((464, 192, 18, 40), (224, 96, 38, 18))
ZOOMS = (75, 100, 140)
FIXTURES = ("layout.docx", "features.docx")
CORPUS = ("document/parentinvguid.doc", "document/lists-margins.doc", "document/Bug47958.doc",
          "document/o_kurs.doc", "document/53379.doc",
          # Word-processing packages: each list is named after the package's stem alone.
          "document/sample.docx", "document/endnotes.docx", "document/heading123.docx",
          "document/61787.docx", "document/IllustrativeCases.docx", "document/61991.docx",
          "document/HeaderFooterUnicode.docx", "document/bug65649.docx",
          "openxml4j/TestPackageCommon.docx")


def make(job):
    source, width, dpi, tpp, half_inch, zoom = job
    output = HERE / f"lines_{source.stem}_{width}_{zoom}.txt"
    subprocess.run([sys.executable, str(HERE / "line_oracle.py"), str(source), str(width),
                    str(dpi), str(zoom), str(tpp), str(half_inch), str(output)], check=True)


def main():
    sources = [HERE / name for name in FIXTURES]
    if len(sys.argv) > 1:
        sources += [Path(sys.argv[1]) / name for name in CORPUS]
    if len(sys.argv) > 2:
        sources = [source for source in sources if source.name in sys.argv[2:]]
    jobs = [(source, width, dpi, tpp, half_inch, zoom) for source in sources
            for width, dpi, tpp, half_inch in SCREENS for zoom in ZOOMS]
    # Each run has a LibreOffice profile of its own, so that a few can run at once.
    with ThreadPoolExecutor(3) as pool:
        list(pool.map(make, jobs))


if __name__ == "__main__":
    main()
