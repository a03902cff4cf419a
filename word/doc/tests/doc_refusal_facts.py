#!/usr/bin/python3
"""The faults of refused documents as python3-olefile reads their streams, for the load tests.

    /usr/bin/python3 doc_refusal_facts.py A.doc B.doc ...

One line a file, its name then words naming what holds:
  not-word97     the FIB's wIdent is not 0xA5EC or its nFib is below 0x00C1 (Word 6/95)
  rc4            the FIB says encrypted and the table stream starts with RC4's version 1.1
  cryptoapi      the FIB says encrypted and the version is CryptoAPI's (2, 3 or 4 . 2)
  papx-bins-past the paragraph bin table (fcPlcfBtePapx, lcbPlcfBtePapx) ends past the table stream
  lfo-past       the list-override table's count of LFOs (16 bytes each) passes its length
  papx-run-out   a paragraph FKP page has a run whose offset points outside the page
  unreadable     olefile cannot read the file or it has no WordDocument stream
"""
import struct
import sys

import olefile

FC_LCB = 154  # FibRgFcLcb97 after FibBase, csw, fibRgW, cslw, fibRgLw and cbRgFcLcb


def stream(ole, name):
    for entry in ole.listdir(streams=True, storages=False):
        if len(entry) == 1 and entry[0].lower() == name.lower():
            return ole.openstream(entry).read()
    return None


def fc_lcb(word, index):
    at = FC_LCB + 8 * index
    if at + 8 > len(word):
        return 0, 0
    return struct.unpack_from('<II', word, at)


def facts(path):
    try:
        ole = olefile.OleFileIO(path)
    except Exception:
        return ['unreadable']
    word = stream(ole, 'WordDocument')
    if word is None or len(word) < 32:
        return ['unreadable']
    found = []
    ident, nfib = struct.unpack_from('<HH', word, 0)
    flags = struct.unpack_from('<H', word, 0x0A)[0]
    if ident != 0xA5EC or nfib < 0x00C1:
        return ['not-word97']
    table = stream(ole, '1Table' if flags & 0x0200 else '0Table') or b''
    if flags & 0x0100:
        major, minor = struct.unpack_from('<HH', table, 0) if len(table) >= 4 else (0, 0)
        if (major, minor) == (1, 1):
            found.append('rc4')
        elif major in (2, 3, 4) and minor == 2:
            found.append('cryptoapi')
        return found
    fc, lcb = fc_lcb(word, 13)  # fcPlcfBtePapx
    if lcb and fc + lcb > len(table):
        found.append('papx-bins-past')
    fc, lcb = fc_lcb(word, 74)  # fcPlfLfo
    if lcb >= 4 and fc + 4 <= len(table):
        count = struct.unpack_from('<I', table, fc)[0]
        if 4 + 16 * count > lcb:
            found.append('lfo-past')
    fc, lcb = fc_lcb(word, 13)
    if lcb >= 8 and fc + lcb <= len(table):
        n = (lcb - 4) // 8
        for k in range(n):
            page = struct.unpack_from('<I', table, fc + 4 * (n + 1) + 4 * k)[0] & 0x3FFFFF
            fkp = word[page * 512:page * 512 + 512]
            if len(fkp) < 512:
                continue
            crun = fkp[511]
            first = 4 * (crun + 1) + 13 * crun  # past rgfc and rgbx
            if first > 511:
                found.append('papx-run-out')
                break
            for r in range(crun):
                offset = 2 * fkp[4 * (crun + 1) + 13 * r]
                if offset == 0:
                    continue  # no properties: the style's
                if offset < first or offset + 1 > 511:
                    found.append('papx-run-out')
                    break
                # PapxInFkp: cb, then 2 * cb - 1 bytes; or cb 0, cb', then 2 * cb' bytes.
                cb = fkp[offset]
                end = offset + 1 + 2 * cb - 1 if cb else offset + 2 + 2 * fkp[offset + 1]
                if end > 511:
                    found.append('papx-run-out')
                    break
            if 'papx-run-out' in found:
                break
    return found


def main():
    for path in sys.argv[1:]:
        print('\t'.join([path.rsplit('/', 1)[-1]] + facts(path)))


if __name__ == '__main__':
    main()
