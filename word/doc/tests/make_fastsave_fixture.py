#!/usr/bin/python3
"""Writes data/fastsave_modifiers.doc: a document as Word's fast save leaves it, with eleven Prc
entries in its CLX and 143 pieces, thirteen naming each entry (piece k names entry k % 11; bit 0
of the prm set, the index in bits 1-15).  The base is a .doc that LibreOffice makes here from
22 generated paragraphs; its pieces are split into the 143, the CLX with the entries is
appended to the table stream, fcClx and lcbClx point at it and fComplex is set.  The streams
are written again as one compound file with ../../../common/tests/data/encrypted/
make_compound.py (WordDocument and 1Table only, each padded to whole sectors).

    /usr/bin/python3 make_fastsave_fixture.py      (run in word/doc/tests)

ENTRIES below is what each entry holds; FastSaveFoldTest reads the entries back from the
file's own CLX.
"""
import os
import struct
import subprocess
import sys
import tempfile

import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'common', 'tests', 'data', 'encrypted'))
import make_compound  # noqa: E402

PAIRS = 154
CLX = 33
# The grpprl of each Prc entry: bold; italic; hidden; strike; underline; caps; deleted revision
# text; small caps and bold; colour red (ico 6); 14 pt; centred paragraphs.
ENTRIES = [
    bytes.fromhex('350801'), bytes.fromhex('360801'), bytes.fromhex('3c0801'),
    bytes.fromhex('370801'), bytes.fromhex('3e2a01'), bytes.fromhex('3b0801'),
    bytes.fromhex('000801'), bytes.fromhex('3a0801350801'), bytes.fromhex('422a06'),
    bytes.fromhex('434a1c00'), bytes.fromhex('612401'),
]
PIECES = 143


def words(n, seed):
    vocabulary = ('quill tally lantern folio bundle ledger margin column heading caret ribbon '
                  'index cipher vellum inkwell sextant harbour meadow').split()
    return ' '.join(vocabulary[(seed * 7 + i * 5) % len(vocabulary)] for i in range(n))


def make_base(folder):
    paragraphs = ''.join('<text:p>Paragraph %d: %s.</text:p>\n' % (i + 1, words(12 + i % 5, i))
                         for i in range(22))
    fodt = os.path.join(folder, 'fastsave_modifiers.fodt')
    with open(fodt, 'w') as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"'
                ' xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"'
                ' office:mimetype="application/vnd.oasis.opendocument.text">\n'
                '<office:body><office:text>\n' + paragraphs + '</office:text></office:body>'
                '</office:document>\n')
    subprocess.run(['soffice', '-env:UserInstallation=file://' + os.path.join(folder, 'profile'),
                    '--headless', '--norestore', '--convert-to', 'doc', '--outdir', folder, fodt],
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(folder, 'fastsave_modifiers.doc')


def pieces_of(table, fc, lcb):
    at = fc
    while table[at] == 1:
        at += 3 + struct.unpack_from('<H', table, at + 1)[0]
    assert table[at] == 2
    length = struct.unpack_from('<I', table, at + 1)[0]
    n = (length - 4) // 12
    cps = struct.unpack_from('<%dI' % (n + 1), table, at + 5)
    pcds = [struct.unpack_from('<HIH', table, at + 5 + 4 * (n + 1) + 8 * i) for i in range(n)]
    return list(cps), pcds


def split(cps, pcds, count):
    """The pieces cut at count - 1 evenly spread cps, each part keeping its piece's form."""
    last = cps[-1]
    cuts = sorted(set(cps) | {last * k // count for k in range(1, count)})
    out_cps, out_pcds = [], []
    for a, b in zip(cuts, cuts[1:]):
        i = max(j for j in range(len(pcds)) if cps[j] <= a)
        first, fc, prm = pcds[i]
        # Both forms step by 2 a character: 16-bit text by its bytes, 8-bit text (stored as
        # twice its offset) by one byte.
        fc += 2 * (a - cps[i])
        out_cps.append(a)
        out_pcds.append((first, fc, prm))
    out_cps.append(last)
    return out_cps, out_pcds


def main():
    with tempfile.TemporaryDirectory() as folder:
        ole = olefile.OleFileIO(make_base(folder))
        word = bytearray(ole.openstream('WordDocument').read())
        table_name = '1Table' if struct.unpack_from('<H', word, 10)[0] & 0x200 else '0Table'
        table = bytearray(ole.openstream(table_name).read())
        ole.close()
    fc, lcb = struct.unpack_from('<II', word, PAIRS + 8 * CLX)
    cps, pcds = split(*pieces_of(table, fc, lcb), PIECES)
    assert len(pcds) == PIECES, len(pcds)
    clx = b''.join(b'\x01' + struct.pack('<H', len(e)) + e for e in ENTRIES)
    plc = struct.pack('<%dI' % len(cps), *cps) + b''.join(
        struct.pack('<HIH', first, pfc, (k % len(ENTRIES)) << 1 | 1)
        for k, (first, pfc, _) in enumerate(pcds))
    clx += b'\x02' + struct.pack('<I', len(plc)) + plc
    while len(table) % 2:
        table.append(0)
    struct.pack_into('<II', word, PAIRS + 8 * CLX, len(table), len(clx))
    table += clx
    flags = struct.unpack_from('<H', word, 10)[0]
    struct.pack_into('<H', word, 10, flags | 0x0004)
    streams = []
    for name, data in (('WordDocument', bytes(word)), (table_name, bytes(table))):
        padded = max(4096, (len(data) + 511) // 512 * 512)
        streams.append((name, data + b'\0' * (padded - len(data))))
    target = os.path.join(HERE, 'data', 'fastsave_modifiers.doc')
    with open(target, 'wb') as f:
        f.write(make_compound.compound(streams))
    check = olefile.OleFileIO(target)
    assert check.openstream('WordDocument').read()[:len(word)] == bytes(word)
    print(target, len(pcds), 'pieces', len(ENTRIES), 'entries')


if __name__ == '__main__':
    main()
