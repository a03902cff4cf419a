#!/usr/bin/python3
"""The single-property piece modifier oracle of data/prm0_properties.txt: a copy of the
fast-saved corpus file ob_is.doc whose pieces listed in CASES carry one-sprm modifiers (the prm
word of their piece descriptor: bit 0 clear, isprm in bits 1-7, the operand in the high byte)
in place of none, read as data/doc_properties.txt reads the corpus (LibreOffice's .docx through
python-docx; see doc_properties.py).

    /usr/bin/python3 prm0_properties.py CORPUS_DIR > data/prm0_properties.txt

Lines before the properties: "NAME X base FILE", "NAME X patch OFFSET HEX" (bytes of the raw
file: the prm words, found through the FAT with python3-olefile) and "NAME X piece INDEX
ISPRM OPERAND ATTRIBUTE" for each case.
"""
import os
import shutil
import struct
import sys
import tempfile

import olefile

import doc_properties

BASE = 'ob_is.doc'
NAME = 'ob_is_prm0.doc'
# piece, isprm, operand, the attribute it sets (as the property tables name them)
CASES = [
    (30, 85, 1, 'bold'), (32, 86, 1, 'italic'), (36, 94, 1, 'underline'),
    (38, 87, 1, 'strike'), (40, 91, 1, 'caps'), (42, 90, 1, 'small caps'),
    (48, 98, 6, 'colour'), (52, 77, 7, 'highlight'), (44, 5, 1, 'alignment'),
    (54, 5, 2, 'alignment'), (62, 13, 1, 'none'),
]


def stream_offsets(ole, name):
    """Raw file offset of every byte of a stream kept in big sectors."""
    entry = ole.direntries[ole._find(name)]
    sector = entry.isectStart
    chain = []
    while sector < 0xFFFFFFFA and len(chain) * ole.sector_size < entry.size:
        chain.append(sector)
        sector = ole.fat[sector]
    return lambda p: (chain[p // ole.sector_size] + 1) * ole.sector_size + p % ole.sector_size


def main():
    source = os.path.join(sys.argv[1], BASE)
    ole = olefile.OleFileIO(source)
    wd = ole.openstream('WordDocument').read()
    table_name = '1Table' if struct.unpack_from('<H', wd, 10)[0] & 0x200 else '0Table'
    table = ole.openstream(table_name).read()
    offset_of = stream_offsets(ole, table_name)
    fc, lcb = struct.unpack_from('<II', wd, 154 + 8 * 33)
    at = fc
    while table[at] == 1:
        at += 3 + struct.unpack_from('<H', table, at + 1)[0]
    assert table[at] == 2
    length = struct.unpack_from('<I', table, at + 1)[0]
    plc = at + 5
    n = (length - 4) // 12
    patches = []
    for piece, isprm, operand, _ in CASES:
        prm_at = plc + 4 * (n + 1) + 8 * piece + 6
        assert struct.unpack_from('<H', table, prm_at)[0] == 0, piece
        prm = (isprm << 1) | (operand << 8)
        patches.append((offset_of(prm_at), struct.pack('<H', prm)))
    ole.close()
    print('\t'.join([NAME, 'X', 'base', BASE]))
    for offset, data in patches:
        print('\t'.join([NAME, 'X', 'patch', str(offset), data.hex()]))
    for piece, isprm, operand, attribute in CASES:
        print('\t'.join([NAME, 'X', 'piece', str(piece), str(isprm), str(operand), attribute]))
    sys.stdout.flush()
    with tempfile.TemporaryDirectory() as tmp:
        target = os.path.join(tmp, NAME)
        shutil.copyfile(source, target)
        with open(target, 'r+b') as f:
            for offset, data in patches:
                f.seek(offset)
                f.write(data)
        doc_properties.describe(NAME, target, tmp)


if __name__ == '__main__':
    main()
