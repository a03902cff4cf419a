#!/usr/bin/env python3
"""Unpacks a recovered-data file: entries of a 32-byte NUL-padded name, a little-endian 32-bit
length and the contents. Writes each entry into the output folder under its name and prints
the names, one a line; exits 1 on a damaged file."""
import os
import struct
import sys


def main():
    source, target = sys.argv[1], sys.argv[2]
    data = open(source, 'rb').read()
    at = 0
    while at < len(data):
        if at + 36 > len(data):
            sys.exit(1)
        name = data[at:at + 32].rstrip(b'\0').decode('ascii')
        (length,) = struct.unpack_from('<I', data, at + 32)
        if at + 36 + length > len(data):
            sys.exit(1)
        with open(os.path.join(target, name), 'wb') as out:
            out.write(data[at + 36:at + 36 + length])
        print(name)
        at += 36 + length


if __name__ == '__main__':
    main()
