#!/usr/bin/python3
# Writes data/style_on_character_base.doc: a copy of the word view's LibreOffice-made
# features.doc whose paragraph style "List Bullet" is based on the character style "Strong"
# (bold), as documents of other writers have paragraph styles based on "Footnote Reference".
# Run: /usr/bin/python3 make_style_base_fixture.py
import os, shutil, struct

import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, '..', '..', 'layout', 'tests', 'data', 'features.doc')
TARGET = os.path.join(HERE, 'data', 'style_on_character_base.doc')
PAIRS = 154  # offset of the fc/lcb pairs

shutil.copyfile(SOURCE, TARGET)
ole = olefile.OleFileIO(TARGET, write_mode=True)
word = ole.openstream('WordDocument').read()
table_name = '1Table' if struct.unpack_from('<H', word, 10)[0] & 0x0200 else '0Table'
table = bytearray(ole.openstream(table_name).read())
fc, _ = struct.unpack_from('<II', word, PAIRS + 8 * 1)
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
paragraph, character = entries['List Bullet'], entries['Strong']
# istdBase: the high 12 bits of the STD's second word.
second = struct.unpack_from('<H', table, paragraph[1] + 2)[0]
struct.pack_into('<H', table, paragraph[1] + 2, (second & 0x000F) | (character[0] << 4))
ole.write_stream(table_name, bytes(table))
ole.close()
print(os.path.basename(TARGET))
