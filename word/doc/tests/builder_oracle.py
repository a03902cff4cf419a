#!/usr/bin/python3
"""Oracle of the Word 97 builder: LibreOffice's text of the documents the builder makes.
Runs the builder test with QRN_KEEP_BUILT so that it leaves its built files and the text each
should hold, converts the files to text with LibreOffice headless, and prints per document,
tab-separated: its name, the MD5 of the built file, the MD5 of LibreOffice's text and the MD5
of the expected text (paragraphs one a line, both without a final newline or byte-order mark).

    /usr/bin/python3 word/doc/tests/builder_oracle.py build-asan > word/doc/tests/data/builder_oracle.txt
"""
import glob
import hashlib
import os
import subprocess
import sys
import tempfile


def md5(data):
    return hashlib.md5(data).hexdigest()


def main():
    build = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        keep = os.path.join(work, "built")
        out = os.path.join(work, "text")
        os.makedirs(keep)
        env = dict(os.environ, QRN_KEEP_BUILT=keep)
        subprocess.run([os.path.join(build, "tests", "word_doc_tests"),
                        "--gtest_filter=BuilderTest.LibreOfficeReadsTheSameText"],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        docs = sorted(glob.glob(os.path.join(keep, "*.doc")))
        subprocess.run(["soffice", "--headless", "--norestore",
                        "-env:UserInstallation=file://" + os.path.join(work, "profile"),
                        "--convert-to", "txt:Text (encoded):UTF8", "--outdir", out] + docs,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        print("# name\tbuilt file MD5\tLibreOffice text MD5\texpected text MD5")
        for doc in docs:
            name = os.path.splitext(os.path.basename(doc))[0]
            with open(os.path.join(out, name + ".txt"), "rb") as f:
                text = f.read()
            if text.startswith(b"\xef\xbb\xbf"):
                text = text[3:]
            text = text.replace(b"\r\n", b"\n").rstrip(b"\n")
            with open(os.path.join(keep, name + ".expected"), "rb") as f:
                expected = f.read()
            with open(doc, "rb") as f:
                built = f.read()
            print("\t".join([name, md5(built), md5(text), md5(expected)]))


main()
