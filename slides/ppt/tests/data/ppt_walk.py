#!/usr/bin/python3
"""An independent reader of MS-PPT user edits over python3-olefile, for the tests.

ppt_walk.py edits FILE   one line per user edit, newest first:
                         offset previous directory document_persist_id seed
ppt_walk.py slides FILE  the slide count and how many of the slides are hidden
ppt_walk.py streams FILE the size and CRC-32 of "PowerPoint Document" and "Current User"
ppt_walk.py master-styles FILE
                         the fields each level of the main master's text styles gives
                         (TextMasterStyleAtom), one line a level when the document has one
                         main master: type level alignment line-spacing space-before
                         space-after bullet-char size font colour, -1 where the level gives
                         none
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


def paragraph_exception(data, at, out):
    """The fields of a TextPFException, in the file's order; the offset after it."""
    mask = struct.unpack_from("<I", data, at)[0]
    at += 4
    for bit, width, name in ((0xF, 2, None), (0x80, 2, "char"), (0x10, 2, None),
                             (0x40, 2, None), (0x20, 4, None), (0x800, 2, "align"),
                             (0x1000, 2, "line"), (0x2000, 2, "before"), (0x4000, 2, "after"),
                             (0x100, 2, None), (0x400, 2, None), (0x8000, 2, None)):
        if mask & bit:
            if name:
                out[name] = struct.unpack_from("<h" if width == 2 else "<i", data, at)[0]
            at += width
    if mask & 0x100000:
        at += 2 + 4 * struct.unpack_from("<H", data, at)[0]
    for bit in (0x10000, 0xE0000, 0x200000):
        if mask & bit:
            at += 2
    return at


def character_exception(data, at, out):
    mask = struct.unpack_from("<I", data, at)[0]
    at += 4
    if mask & 0xFFFF:
        at += 2
    for bit, width, name in ((0x10000, 2, "font"), (0x200000, 2, None), (0x400000, 2, None),
                             (0x800000, 2, None), (0x20000, 2, "size"), (0x40000, 4, "colour"),
                             (0x80000, 2, None), (0x100000, 2, None)):
        if mask & bit:
            if name:
                out[name] = struct.unpack_from("<H" if width == 2 else "<I", data, at)[0]
            at += width
    return at


def master_styles(doc):
    """(type, level, fields) of each level of the main master's TextMasterStyleAtoms."""
    masters = []
    at = 0
    while at + 8 <= len(doc):
        ver_inst, kind, length = header(doc, at)
        if kind == 1016:
            masters.append(at)
        at += 8 + length
    if len(masters) != 1:
        return []
    found = []
    pending = [masters[0]]
    while pending:
        for at, ver_inst, kind, length in children(doc, pending.pop()):
            if ver_inst & 0xF == 0xF:
                pending.append(at)
            elif kind == 4003:
                instance = ver_inst >> 4
                p = at + 8
                levels = struct.unpack_from("<H", doc, p)[0]
                p += 2
                for level in range(min(levels, 5)):
                    if instance >= 5:
                        p += 2
                    fields = {}
                    p = paragraph_exception(doc, p, fields)
                    p = character_exception(doc, p, fields)
                    found.append((instance, level, fields))
    return found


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
    elif what == "master-styles":
        names = ("align", "line", "before", "after", "char", "size", "font", "colour")
        for instance, level, fields in master_styles(doc):
            print(instance, level, *(fields.get(name, -1) for name in names))


if __name__ == "__main__":
    main()
