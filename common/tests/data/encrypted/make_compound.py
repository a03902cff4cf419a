#!/usr/bin/python3
"""Writes small compound files (version 3, 512-byte sectors) with the streams named, each
stream held in ordinary sectors, and checks each with olefile:
    make_compound.py OUT NAME[=BYTES] ...
A stream's content is BYTES (or its name) repeated to 4096 bytes, the mini stream cutoff."""
import struct
import sys

import olefile

FREE, END, FAT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD
NONE = 0xFFFFFFFF


def entry(name, kind, left=NONE, right=NONE, child=NONE, start=END, size=0):
    encoded = (name + "\0").encode("utf-16-le")
    return (encoded.ljust(64, b"\0") + struct.pack("<HBB3I", len(encoded), kind, 1, left, right, child)
            + b"\0" * 36 + struct.pack("<IQ", start, size))


def order(name):
    # The directory's sibling order: shorter names first, then by upper-cased characters.
    return (len(name), name.upper())


def compound(streams):
    streams = sorted(streams, key=lambda s: order(s[0]))
    sectors_each = [len(data) // 512 for _, data in streams]
    fat = [FAT, END]  # sector 0 holds the FAT, sector 1 the directory
    starts = []
    for count in sectors_each:
        starts.append(len(fat))
        fat += list(range(len(fat) + 1, len(fat) + count)) + [END]
    assert len(fat) <= 128
    fat += [FREE] * (128 - len(fat))
    # A chain of right siblings under the root: each name orders after the one before.
    directory = entry("Root Entry", 5, child=1 if streams else NONE)
    for n, ((name, data), start) in enumerate(zip(streams, starts)):
        right = n + 2 if n + 1 < len(streams) else NONE
        directory += entry(name, 2, right=right, start=start, size=len(data))
    while len(directory) % 512:
        directory += entry("", 0)
    assert len(directory) == 512
    header = (bytes.fromhex("D0CF11E0A1B11AE1") + b"\0" * 16
              + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + b"\0" * 6
              + struct.pack("<IIIIIIIII", 0, 1, 1, 0, 4096, END, 0, END, 0)
              + struct.pack("<I", 0) + struct.pack("<I", FREE) * 108)
    assert len(header) == 512
    body = struct.pack("<128I", *fat) + directory + b"".join(data for _, data in streams)
    return header + body


if __name__ == "__main__":
    out, specs = sys.argv[1], sys.argv[2:]
    streams = []
    for spec in specs:
        name, _, content = spec.partition("=")
        pattern = (content or name).encode()
        streams.append((name, (pattern * (4096 // len(pattern) + 1))[:4096]))
    with open(out, "wb") as f:
        f.write(compound(streams))
    ole = olefile.OleFileIO(out)
    assert sorted("/".join(e) for e in ole.listdir()) == sorted(name for name, _ in streams)
    for name, data in streams:
        assert ole.openstream(name).read() == data
    print(out, sorted("/".join(e) for e in ole.listdir()))
