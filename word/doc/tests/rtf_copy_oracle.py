#!/usr/bin/python3
"""Oracle of the RTF copies of corpus stories: LibreOffice's reading of them.

    /usr/bin/python3 word/doc/tests/rtf_copy_oracle.py build-asan

Runs the copy test with QRN_KEEP_BUILT so that it leaves each RTF copy it writes, converts
them to .odt and writes word/doc/tests/data/rtf_copy_lo.txt: per copy "= NAME" and the RTF's
MD5, then per paragraph "P", its alignment, margin-left, margin-right and text-indent, and per
span "T", its text and character properties (as rtf_oracle.py writes them).
"""
import hashlib
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import rtf_oracle  # noqa: E402


def main():
    build = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        keep = rtf_oracle.run_keeping(build, work, "RtfCopyCorpus.*")
        names = sorted(n for n in os.listdir(keep) if n.endswith(".rtf"))
        rtf_oracle.convert(os.path.join(work, "profile"), "odt", work,
                           [os.path.join(keep, n) for n in names])
        lines = []
        for name in names:
            digest = hashlib.md5(open(os.path.join(keep, name), "rb").read()).hexdigest()
            lines.append("= " + name[:-4] + "\t" + digest)
            lines += rtf_oracle.odt_lines(os.path.join(work, name[:-4] + ".odt"), indents=True)
    with open(os.path.join(HERE, "data", "rtf_copy_lo.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


main()
