#!/usr/bin/env python3
"""Remakes lo_text.txt: LibreOffice's text conversion of every .docx and .docm of the corpus's
document/ and openxml4j/ folders, as the number of words (between ASCII whitespace) and the
FNV-1a (64-bit) digest of the words joined by single spaces (UTF-8).  Usage: lo_text.py CORPUS > lo_text.txt"""
import os
import subprocess
import sys
import tempfile


def fnv(data):
    h = 0xCBF29CE484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


corpus = sys.argv[1]
packages = []
for folder in ("document", "openxml4j"):
    for name in sorted(os.listdir(os.path.join(corpus, folder))):
        if name.endswith((".docx", ".docm")):
            packages.append((folder, name))
print("# LibreOffice's text of each package (soffice --headless --convert-to txt:Text): folder/name,")
print("# its number of words and the FNV-1a 64 of the words joined by spaces.  Made by lo_text.py CORPUS.")
with tempfile.TemporaryDirectory() as out:
    for folder, name in packages:
        sub = os.path.join(out, folder + "_" + name)
        os.mkdir(sub)
        subprocess.run(["soffice", "-env:UserInstallation=file://" + out + "/profile", "--headless",
                        "--convert-to", "txt:Text", "--outdir", sub, os.path.join(corpus, folder, name)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        texts = [f for f in os.listdir(sub) if f.endswith(".txt")]
        if not texts:
            continue
        # Words between ASCII whitespace, as the test splits them.
        text = open(os.path.join(sub, texts[0]), encoding="utf-8-sig", errors="replace").read()
        words = text.encode("utf-8").split()
        print("%s/%s %d %016x" % (folder, name, len(words), fnv(b" ".join(words))))
