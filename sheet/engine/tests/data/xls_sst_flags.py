#!/usr/bin/python3
# Prints, for each string of an .xls workbook's shared-string table (olefile reads the
# stream), its number and whether it has formatting runs (r) and a phonetic block (p), one
# line each for the strings that have either: "index r p". Usage: xls_sst_flags.py workbook.xls
import struct
import sys

import olefile

ole = olefile.OleFileIO(sys.argv[1])
name = [n for n in ('Workbook', 'WORKBOOK', 'workbook') if ole.exists(n)][0]
data = ole.openstream(name).read()
at, pieces = 0, None
while at + 4 <= len(data):
    rid, length = struct.unpack_from('<HH', data, at)
    body = data[at + 4:at + 4 + length]
    if rid == 0x00FC:
        pieces = [body[8:]]
    elif rid == 0x003C and pieces is not None:
        pieces.append(body)
    elif pieces is not None:
        break
    at += 4 + length
piece, pos = 0, 0


def take(n):
    global piece, pos
    out = b''
    while n:
        if pos == len(pieces[piece]):
            piece, pos = piece + 1, 0
        k = min(n, len(pieces[piece]) - pos)
        out += pieces[piece][pos:pos + k]
        pos, n = pos + k, n - k
    return out


index = 0
while pieces is not None:
    if pos == len(pieces[piece]) and piece + 1 == len(pieces):
        break
    chars = struct.unpack('<H', take(2))[0]
    options = take(1)[0]
    runs = struct.unpack('<H', take(2))[0] if options & 0x08 else 0
    phonetic = struct.unpack('<I', take(4))[0] if options & 0x04 else 0
    wide = options & 1
    done = 0
    while done < chars:
        if pos == len(pieces[piece]):
            piece, pos = piece + 1, 0
            wide = pieces[piece][pos] & 1
            pos += 1
        k = min(chars - done, (len(pieces[piece]) - pos) // (2 if wide else 1))
        pos += k * (2 if wide else 1)
        done += k
    take(4 * runs)
    take(phonetic)
    if runs or phonetic:
        print('%d %s %s' % (index, 'r' if runs else '-', 'p' if phonetic else '-'))
    index += 1
