#!/usr/bin/python3
"""Oracle of the picture streams: for every .doc of the corpus that python3-olefile reads as
Word 97-2003, every picture's data as MS-DOC and MS-ODRAW lay it out, tab-separated:

    file I cp kind width height length md5    an inline picture: a U+0001 of the main text
                                              whose character run has sprmCPicLocation (and
                                              not sprmCFData), its PICF in the Data stream,
                                              the BLIP after the inline shape container and the
                                              FBSE (with its name); size in twips
    file F cp kind - - length md5             a floating picture: a main-text shape anchor
                                              whose shape shows a blip, the BLIP at the FBSE's
                                              delay offset in the WordDocument stream

kind: 1 PICT, 2 WMF, 3 JPEG, 4 DIB, 5 PNG, 6 EMF, 7 other (no data); length and md5 are those
of the picture data after the BLIP's identifiers and metafile header or tag byte, inflated
with zlib where a metafile's compression byte is 0.

    /usr/bin/python3 word/doc/tests/doc_pictures.py ../shared/corpus/document > word/doc/tests/data/doc_pictures.txt
"""
import hashlib
import os
import struct
import sys
import zlib

import doc_drawings
import doc_sprms

KINDS = {0x542: 1, 0x216: 2, 0x46A: 3, 0x7A8: 4, 0x6E0: 5, 0x3D4: 6}


def blip(data, at, end):
    """(kind, length, md5) of the BLIP record at an offset, or kind 7 with no data."""
    if at + 8 > min(end, len(data)):
        return 7, None
    word, kind_type, size = struct.unpack_from('<HHI', data, at)
    instance = word >> 4
    if not 0xF018 <= kind_type <= 0xF117 or (instance & 0xFFFE) not in KINDS:
        return 7, None
    kind = KINDS[instance & 0xFFFE]
    two = instance & 1
    metafile = kind in (1, 2, 6)
    skip = ((64 if two else 48) + 2) if metafile else (33 if two else 17)
    start, stop = at + 8 + skip, min(at + 8 + size, end, len(data))
    if start > stop:
        return kind, None
    body = data[start:stop]
    if metafile and data[start - 2] == 0:
        body = zlib.decompressobj().decompress(body)
    return kind, body


def chpx_runs(wd, table):
    """(fc_start, fc_end, grpprl) of every character run of the bin table (pair 12)."""
    fc, lcb = doc_drawings.pair(wd, 12)
    if lcb < 4 or fc + lcb > len(table):
        return
    n = (lcb - 4) // 8
    for i in range(n):
        pn = struct.unpack_from('<I', table, fc + 4 * (n + 1) + 4 * i)[0] & 0x3FFFFF
        page = wd[pn * 512:pn * 512 + 512]
        if len(page) < 512:
            continue
        crun = page[511]
        for r in range(crun):
            start, end = struct.unpack_from('<II', page, 4 * r)
            offset = page[4 * (crun + 1) + r] * 2
            grpprl = b''
            if offset:
                grpprl = page[offset + 1:offset + 1 + page[offset]]
            yield start, end, grpprl


def sprms(grpprl):
    at = 0
    while at + 2 <= len(grpprl):
        opcode = struct.unpack_from('<H', grpprl, at)[0]
        size = 2 + doc_sprms.operand_length(opcode, grpprl, at + 2)
        yield opcode, grpprl[at + 2:at + size]
        at += size


def inline_pictures(name, wd, table, data):
    fc, lcb = doc_drawings.pair(wd, 33)
    clx = table[fc:fc + lcb]
    at = 0
    while at < len(clx) and clx[at] == 1:
        at += 3 + struct.unpack_from('<H', clx, at + 1)[0]
    if at >= len(clx) or clx[at] != 2:
        return
    length = struct.unpack_from('<I', clx, at + 1)[0]
    plc = clx[at + 5:at + 5 + length]
    n = (length - 4) // 12
    cps = struct.unpack_from('<%dI' % (n + 1), plc)
    main_end = struct.unpack_from('<I', wd, 0x4C)[0]
    runs = sorted(chpx_runs(wd, table))
    for i in range(n):
        pfc = struct.unpack_from('<I', plc, 4 * (n + 1) + 8 * i + 2)[0]
        compressed = pfc & 0x40000000
        base = (pfc & 0x3FFFFFFF) // 2 if compressed else pfc
        unit = 1 if compressed else 2
        for cp in range(cps[i], min(cps[i + 1], main_end)):
            f = base + (cp - cps[i]) * unit
            if wd[f:f + unit] != (b'\x01' if compressed else b'\x01\x00'):
                continue
            location, is_data = None, False
            for start, end, grpprl in runs:
                if start <= f < end:
                    for opcode, operand in sprms(grpprl):
                        if opcode == 0x6A03 and len(operand) == 4:
                            location = struct.unpack('<I', operand)[0]
                        elif opcode == 0x0806 and operand[:1] == b'\x01':
                            is_data = True
                    break
            if location is None or is_data or location + 68 > len(data):
                continue
            lcb_pic, header = struct.unpack_from('<IH', data, location)
            mm = struct.unpack_from('<H', data, location + 6)[0]
            gw, gh, sx, sy = struct.unpack_from('<hhHH', data, location + 28)
            width, height = int(gw * sx / 1000), int(gh * sy / 1000)
            end = location + lcb_pic
            kind, body = 7, None
            if mm in (0x64, 0x66):
                at = location + max(header, 68)
                if mm == 0x66:
                    at += 1 + data[at]
                # The inline shape container, then the FBSE, its name and its BLIP.
                if at + 8 <= end and struct.unpack_from('<H', data, at + 2)[0] == 0xF004:
                    at += 8 + struct.unpack_from('<I', data, at + 4)[0]
                if at + 8 <= end and struct.unpack_from('<H', data, at + 2)[0] == 0xF007:
                    at += 8 + 36 + data[at + 8 + 33]
                    kind, body = blip(data, at, end)
            print_picture(name, 'I', cp, kind, width, height, body)


def print_picture(name, where, cp, kind, width, height, body):
    length = '-' if body is None else str(len(body))
    digest = '-' if body is None else hashlib.md5(body).hexdigest()
    print('\t'.join([name, where, str(cp), str(kind), str(width), str(height), length, digest]))


def floating_pictures(name, wd, table):
    fc, lcb = doc_drawings.pair(wd, 50)
    if lcb == 0 or fc + lcb > len(table):
        return
    block = table[fc:fc + lcb]
    layer = doc_drawings.Rec(0, 0, 0, lcb)
    try:
        doc_drawings.parse(block, 0, lcb, 0, layer)
    except ValueError:
        return
    sfc, slcb = doc_drawings.pair(wd, 40)
    if slcb < 4 or (slcb - 4) % 30 or sfc + slcb > len(table):
        return
    n = (slcb - 4) // 30
    for i in range(n):
        cp = struct.unpack_from('<I', table, sfc + 4 * i)[0]
        spid = struct.unpack_from('<I', table, sfc + 4 * (n + 1) + 26 * i)[0]
        rec = None
        for dg in (k for k in layer.kids if k.kind == 0xF002):
            rec = doc_drawings.find(block, dg, spid)
            if rec is not None:
                break
        if rec is None:
            continue
        kind, index = doc_drawings.kind_of(block, rec)
        offset = doc_drawings.delay(block, layer, index)
        if kind != 2 or offset is None:
            continue
        kind, body = blip(wd, offset, len(wd))
        print_picture(name, 'F', cp, kind, '-', '-', body)


def main(folder):
    for name in sorted(os.listdir(folder)):
        if not name.endswith('.doc'):
            continue
        opened = doc_drawings.open_document(os.path.join(folder, name))
        if opened is None:
            continue
        ole, wd, table = opened
        try:
            data = ole.openstream('Data').read() if ole.exists('Data') else b''
        except OSError:
            continue
        try:
            inline_pictures(name, wd, table, data)
        except (struct.error, IndexError, zlib.error):
            pass
        try:
            floating_pictures(name, wd, table)
        except (struct.error, IndexError, zlib.error):
            pass


if __name__ == '__main__':
    main(sys.argv[1])
