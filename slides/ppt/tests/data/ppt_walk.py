#!/usr/bin/python3
"""An independent reader of MS-PPT user edits over python3-olefile, for the tests.

ppt_walk.py edits FILE   one line per user edit, newest first:
                         offset previous directory document_persist_id seed
ppt_walk.py slides FILE  the slide count and how many of the slides are hidden
ppt_walk.py streams FILE the size and CRC-32 of "PowerPoint Document" and "Current User"
"""
import struct
import sys
import zlib

import olefile


def streams(path):
    with olefile.OleFileIO(path) as ole:
        return ole.openstream("PowerPoint Document").read(), ole.openstream("Current User").read()


def header(data, at):
    if at + 8 > len(data):
        raise ValueError("record header past the stream at %d" % at)
    vi, rtype, length = struct.unpack_from("<HHI", data, at)
    return vi, rtype, length


def edits(doc, user):
    current = struct.unpack_from("<I", user, 16)[0]
    chain, seen = [], set()
    at = current
    while at != 0:
        if at in seen:
            raise ValueError("user edit chain loops at %d" % at)
        seen.add(at)
        vi, rtype, length = header(doc, at)
        if rtype != 4085 or length < 28:
            raise ValueError("no UserEditAtom at %d" % at)
        last, ver, minor, major, prev, directory, doc_id, seed = struct.unpack_from(
            "<IHBBIIII", doc, at + 8)
        chain.append((at, prev, directory, doc_id, seed))
        at = prev
    return chain


def persist_map(doc, chain):
    """Persist id to offset, the newest edit's directory first."""
    table = {}
    for _, _, directory, _, _ in chain:
        vi, rtype, length = header(doc, directory)
        if rtype != 6002:
            raise ValueError("no PersistDirectoryAtom at %d" % directory)
        at, end = directory + 8, directory + 8 + length
        while at + 4 <= end:
            run = struct.unpack_from("<I", doc, at)[0]
            at += 4
            first, count = run & 0xFFFFF, run >> 20
            for k in range(count):
                table.setdefault(first + k, struct.unpack_from("<I", doc, at)[0])
                at += 4
    return table


def children(doc, at):
    vi, rtype, length = header(doc, at)
    pos, end = at + 8, at + 8 + length
    while pos + 8 <= end:
        cvi, ctype, clen = header(doc, pos)
        yield pos, cvi, ctype, clen
        pos += 8 + clen


def slides(doc, user):
    chain = edits(doc, user)
    table = persist_map(doc, chain)
    document = table[chain[0][3]]
    count = hidden = 0
    for pos, vi, rtype, length in children(doc, document):
        if rtype != 4080 or (vi >> 4) != 0:
            continue
        for cpos, cvi, ctype, clen in children(doc, pos):
            if ctype != 1011:
                continue
            persist_id = struct.unpack_from("<I", doc, cpos + 8)[0]
            slide = table.get(persist_id)
            if slide is None or header(doc, slide)[1] != 1006:
                continue
            count += 1
            for spos, svi, stype, slen in children(doc, slide):
                # SlideShowSlideInfoAtom: the hidden flag is bit 2 of the byte at 10.
                if stype == 1017 and slen >= 11 and doc[spos + 8 + 10] & 4:
                    hidden += 1
    return count, hidden


def main():
    what, path = sys.argv[1], sys.argv[2]
    doc, user = streams(path)
    if what == "edits":
        for edit in edits(doc, user):
            print(*edit)
    elif what == "slides":
        print(*slides(doc, user))
    elif what == "streams":
        print(len(doc), "%08x" % zlib.crc32(doc), len(user), "%08x" % zlib.crc32(user))


if __name__ == "__main__":
    main()
