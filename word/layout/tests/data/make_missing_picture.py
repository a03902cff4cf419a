#!/usr/bin/python3
"""Writes missing_picture.doc: drawing.doc with its picture's PNG data spoilt in place (the
signature and the header chunk's name overwritten), so that the document is whole but the
picture cannot be decoded.

    /usr/bin/python3 make_missing_picture.py drawing.doc missing_picture.doc
"""
import sys


def main():
    data = bytearray(open(sys.argv[1], "rb").read())
    at = data.find(b"\x89PNG\r\n\x1a\n")
    if at < 0:
        sys.exit("no PNG picture in " + sys.argv[1])
    data[at:at + 16] = b"\0" * 16
    open(sys.argv[2], "wb").write(data)


if __name__ == "__main__":
    main()
