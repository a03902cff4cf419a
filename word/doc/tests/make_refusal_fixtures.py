#!/usr/bin/python3
# Writes the refusal fixtures of data/: copies of the corpus's page-break.doc whose FIB marks a
# feature the binary model refuses; one whose first style is based on itself; and a copy of the
# word view's features.doc whose paragraph style "List Bullet" is based on a character style.
# Run: /usr/bin/python3 make_refusal_fixtures.py CORPUS_DIR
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

def patch_stylesheet(source, name, edit):
    """Copies source to data/name and lets edit change the table stream's bytes, given the
    stylesheet's offset there."""
    target = os.path.join(HERE, 'data', name)
    shutil.copyfile(source, target)
    ole = olefile.OleFileIO(target, write_mode=True)
    word = ole.openstream('WordDocument').read()
    table_name = '1Table' if struct.unpack_from('<H', word, 10)[0] & 0x0200 else '0Table'
    table = bytearray(ole.openstream(table_name).read())
    fc, _ = struct.unpack_from('<II', word, PAIRS + 8 * 1)
    edit(table, fc)
    ole.write_stream(table_name, bytes(table))
    ole.close()
    print(name)


def set_base(table, entry, base):
    """istdBase: the high 12 bits of the STD's second word (entry: the STD's first byte)."""
    second = struct.unpack_from('<H', table, entry + 2)[0]
    struct.pack_into('<H', table, entry + 2, (second & 0x000F) | (base << 4))


def loop_first_style(table, fc):
    # A style chain that loops: style 0 based on itself.
    cb_stshi = struct.unpack_from('<H', table, fc)[0]
    set_base(table, fc + 2 + cb_stshi + 2, 0)


def list_bullet_on_strong(table, fc):
    # The paragraph style "List Bullet" based on the character style "Strong" (bold), as
    # documents of other writers have paragraph styles based on "Footnote Reference".
    cb_stshi, cstd, cb_base = struct.unpack_from('<HHH', table, fc)
    entries = {}
    at = fc + 2 + cb_stshi
    for istd in range(cstd):
        cb = struct.unpack_from('<H', table, at)[0]
        if cb:
            length = struct.unpack_from('<H', table, at + 2 + cb_base)[0]
            name = table[at + 4 + cb_base:at + 4 + cb_base + 2 * length].decode('utf-16-le')
            entries[name] = (istd, at + 2)
        at += 2 + cb
    set_base(table, entries['List Bullet'][1], entries['Strong'][0])


patch_stylesheet(SOURCE, 'bounded_style_loop.doc', loop_first_style)
# From the word view's LibreOffice-made features.doc, which has list paragraphs.
patch_stylesheet(os.path.join(HERE, '..', '..', 'layout', 'tests', 'data', 'features.doc'),
                 'style_on_character_base.doc', list_bullet_on_strong)
