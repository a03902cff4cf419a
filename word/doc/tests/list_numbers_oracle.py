#!/usr/bin/python3
"""Oracle of the list number texts: LibreOffice's text export of every corpus .doc that has
list overrides (data/doc_tables.txt), fuzzer files aside.  Prints per document a line
"= NAME", then each non-empty line of LibreOffice's text, stripped of the spaces around it
and cut to 40 characters (a list paragraph's line starts with its number).

    /usr/bin/python3 word/doc/tests/list_numbers_oracle.py ../shared/corpus/document > word/doc/tests/data/list_numbers_lo.txt
"""
import glob
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    corpus = sys.argv[1]
    names = []
    with open(os.path.join(HERE, "data", "doc_tables.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 12 or fields[11] in ("-", "0"):
                continue
            if fields[0].startswith("clusterfuzz") or fields[0].startswith("Fuzzed"):
                continue
            names.append(fields[0])
    with tempfile.TemporaryDirectory() as work:
        subprocess.run(["soffice", "--headless", "--norestore",
                        "-env:UserInstallation=file://" + os.path.join(work, "profile"),
                        "--convert-to", "txt:Text (encoded):UTF8", "--outdir", work] +
                       [os.path.join(corpus, n) for n in names],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for name in sorted(names):
            path = os.path.join(work, os.path.splitext(name)[0] + ".txt")
            if not os.path.exists(path):
                continue
            print("= " + name)
            with open(path, encoding="utf-8-sig") as f:
                for line in f.read().split("\n"):
                    line = line.strip()
                    if line:
                        print(line[:40])


main()
