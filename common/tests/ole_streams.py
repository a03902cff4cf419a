#!/usr/bin/python3
# Lists every stream of compound files as python3-olefile reads them, one line per stream:
#   FILE <tab> path <tab> OK | REFUSED <tab> reason
#   STREAM <tab> entry index <tab> size <tab> bytes read <tab> sha256 (or ERROR) <tab> path
#          <tab> defects olefile noted while reading it
# olefile hands out fewer bytes than the size says when a chain ends early or runs off the file;
# the digest covers the bytes it read.  Names keep the low byte of each character, as the
# suite's reader does.
import hashlib
import sys

import olefile


def low_bytes(name):
    return "".join(chr(ord(c) & 0xFF) for c in name)


def walk(ole, entry, prefix, out):
    for kid in entry.kids:
        path = prefix + low_bytes(kid.name)
        if kid.entry_type == olefile.STGTY_STREAM:
            before = len(ole.parsing_issues)
            try:
                data = ole._open(kid.isectStart, kid.size).read()
                length, digest = len(data), hashlib.sha256(data).hexdigest()
            except Exception:
                length, digest = 0, "ERROR"
            defects = len(ole.parsing_issues) - before
            out.append("STREAM\t%d\t%d\t%d\t%s\t%s\t%d" % (kid.sid, kid.size, length, digest, path, defects))
        elif kid.entry_type == olefile.STGTY_STORAGE:
            walk(ole, kid, path + "/", out)


def main():
    for path in sys.argv[1:]:
        out = []
        try:
            ole = olefile.OleFileIO(path)
            walk(ole, ole.root, "", out)
            ole.close()
        except Exception as error:
            reason = ("%s: %s" % (type(error).__name__, error)).replace("\n", " ").replace("\t", " ")
            print("FILE\t%s\tREFUSED\t%s" % (path, reason))
            continue
        print("FILE\t%s\tOK" % path)
        for line in out:
            print(line)


if __name__ == "__main__":
    main()
