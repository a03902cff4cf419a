#!/usr/bin/python3
"""Record edits of a binary presentation over python3-olefile, for the tests' fixtures.

ppt_edit.py IN OUT EDIT...   copies IN to OUT and edits OUT's "PowerPoint Document" stream in
                             place (every edit keeps each record's size, so the stream keeps
                             its length and every offset stays valid):

  scale-groups=K             every group rectangle (0xF009) and child anchor (0xF00F) times K:
                             the same drawing in units K times smaller
  placeholder=FROM:TO        every placeholder atom (3011) of type FROM gets type TO
  placeholder-shape=TYPE:SHAPE
                             every shape whose placeholder atom has type TYPE gets shape type
                             SHAPE (the instance of its 0xF00A record)
  fill-angle=FIXED           every fillAngle property (0x18B) gets the 16.16 value FIXED
  master-text-type=FROM:TO   every text header (3999) inside a main master (1016) of text type
                             FROM gets type TO
  char=FROM:TO               every UTF-16 character FROM (hexadecimal) of the text atoms
                             (4000) becomes TO
ppt_edit.py IN list          prints the records the edits touch: type offset value...
"""
import shutil
import struct
import sys

import olefile

GROUP_RECT, CHILD_ANCHOR, SHAPE, OPT, PLACEHOLDER = 0xF009, 0xF00F, 0xF00A, 0xF00B, 3011


def records(data, start, end, depth=0, path=()):
    """Every atom as (type, offset of its header, length, ver_inst, path of container types)."""
    at = start
    while at + 8 <= end:
        vi, t, n = struct.unpack_from('<HHI', data, at)
        if at + 8 + n > end:
            return
        if (vi & 0xF) == 0xF and depth < 40:
            yield (t, at, n, vi, path)
            yield from records(data, at + 8, at + 8 + n, depth + 1, path + ((t, at),))
        else:
            yield (t, at, n, vi, path)
        at += 8 + n


def shape_of(path):
    """The offset of the innermost shape container (0xF004) on a path."""
    for t, at in reversed(path):
        if t == 0xF004:
            return at
    return None


def edit(data, edits):
    all_records = list(records(data, 0, len(data)))
    for name, _, value in (e.partition('=') for e in edits):
        if name == 'scale-groups':
            k = int(value)
            for t, at, n, vi, path in all_records:
                if t in (GROUP_RECT, CHILD_ANCHOR) and n == 16:
                    v = struct.unpack_from('<4i', data, at + 8)
                    struct.pack_into('<4i', data, at + 8, *(x * k for x in v))
        elif name == 'placeholder':
            old, new = (int(x) for x in value.split(':'))
            for t, at, n, vi, path in all_records:
                if t == PLACEHOLDER and n >= 8 and data[at + 12] == old:
                    data[at + 12] = new
        elif name == 'placeholder-shape':
            kind, shape_type = (int(x) for x in value.split(':'))
            wanted = set()
            for t, at, n, vi, path in all_records:
                if t == PLACEHOLDER and n >= 8 and data[at + 12] == kind:
                    wanted.add(shape_of(path))
            for t, at, n, vi, path in all_records:
                if t == SHAPE and shape_of(path) in wanted:
                    struct.pack_into('<H', data, at, (vi & 0xF) | (shape_type << 4))
        elif name == 'fill-angle':
            fixed = int(value, 0)
            for t, at, n, vi, path in all_records:
                if t == OPT:
                    count = vi >> 4
                    for i in range(count):
                        p = at + 8 + 6 * i
                        if p + 6 > at + 8 + n:
                            break
                        if struct.unpack_from('<H', data, p)[0] & 0x3FFF == 0x18B:
                            struct.pack_into('<I', data, p + 2, fixed & 0xFFFFFFFF)
        elif name == 'master-text-type':
            old, new = (int(x) for x in value.split(':'))
            for t, at, n, vi, path in all_records:
                if t == 3999 and n >= 4 and any(pt == 1016 for pt, _ in path) and \
                        struct.unpack_from('<I', data, at + 8)[0] == old:
                    struct.pack_into('<I', data, at + 8, new)
        elif name == 'char':
            old, new = (int(x, 16) for x in value.split(':'))
            for t, at, n, vi, path in all_records:
                if t == 4000:
                    for p in range(at + 8, at + 8 + n - 1, 2):
                        if struct.unpack_from('<H', data, p)[0] == old:
                            struct.pack_into('<H', data, p, new)
        else:
            raise SystemExit('unknown edit ' + name)


def main(argv):
    if len(argv) >= 3 and argv[2] == 'list':
        o = olefile.OleFileIO(argv[1])
        d = o.openstream('PowerPoint Document').read()
        for t, at, n, vi, path in records(d, 0, len(d)):
            if t in (GROUP_RECT, CHILD_ANCHOR) and n == 16:
                print(hex(t), at, *struct.unpack_from('<4i', d, at + 8))
            elif t == PLACEHOLDER and n >= 8:
                print(t, at, 'position', struct.unpack_from('<i', d, at + 8)[0], 'type',
                      d[at + 12], 'size', d[at + 13])
        return 0
    if len(argv) < 4:
        print(__doc__)
        return 2
    shutil.copyfile(argv[1], argv[2])
    o = olefile.OleFileIO(argv[2], write_mode=True)
    data = bytearray(o.openstream('PowerPoint Document').read())
    edit(data, argv[3:])
    o.write_stream('PowerPoint Document', bytes(data))
    o.close()
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
