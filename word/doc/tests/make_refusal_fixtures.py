#!/usr/bin/python3
# Writes the refusal fixtures of data/: copies of the corpus's page-break.doc whose FIB marks a
# feature the binary model refuses.  Run: /usr/bin/python3 make_refusal_fixtures.py CORPUS_DIR
import os, shutil, struct, sys

import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(sys.argv[1] if len(sys.argv) > 1 else '/work/shared/corpus/document',
                      'page-break.doc')
PAIRS = 154  # offset of the fc/lcb pairs


def lcb(index):
    return PAIRS + 8 * index + 4


# name -> (offset, struct format, value)
FIXTURES = {
    'refuse_glossary_flag.doc': (10, '<H', None),         # fDot | fGlsy
    'refuse_glossary_table.doc': (lcb(10), '<I', 8),      # PlcfGlsy
    'refuse_master.doc': (lcb(54), '<I', 8),              # PlcfWkb: subdocuments
    'refuse_versions.doc': (lcb(77), '<I', 8),            # DocUndoWord9
    'refuse_attached_autotext.doc': (8, '<h', 5),         # pnNext
    'refuse_writer.doc': (36, '<H', 0x445A),              # wMagicRevised
}

for name, (offset, fmt, value) in FIXTURES.items():
    target = os.path.join(HERE, 'data', name)
    shutil.copyfile(SOURCE, target)
    ole = olefile.OleFileIO(target, write_mode=True)
    stream = bytearray(ole.openstream('WordDocument').read())
    if value is None:
        flags = struct.unpack_from('<H', stream, offset)[0]
        struct.pack_into(fmt, stream, offset, flags | 0x0002)
    else:
        struct.pack_into(fmt, stream, offset, value)
    ole.write_stream('WordDocument', bytes(stream))
    ole.close()
    print(name)
