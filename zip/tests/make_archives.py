#!/usr/bin/env python3
"""Writes the zip engine tests' hostile and special archives into the folder given."""
import os
import struct
import sys
import zipfile
import zlib

out = sys.argv[1]


def path(name):
    return os.path.join(out, name)


def patch_sizes(name, entry_index, compressed=None, uncompressed=None):
    """Rewrites the declared sizes of one entry in its local header and central record."""
    data = bytearray(open(path(name), 'rb').read())
    with zipfile.ZipFile(path(name)) as z:
        info = z.infolist()[entry_index]
    local = info.header_offset
    central = data.find(b'PK\x01\x02')
    for _ in range(entry_index):
        n, m, k = struct.unpack_from('<HHH', data, central + 28)
        central += 46 + n + m + k
    if compressed is not None:
        struct.pack_into('<I', data, local + 18, compressed)
        struct.pack_into('<I', data, central + 20, compressed)
    if uncompressed is not None:
        struct.pack_into('<I', data, local + 22, uncompressed)
        struct.pack_into('<I', data, central + 24, uncompressed)
    open(path(name), 'wb').write(bytes(data))


# Entry names that try to leave the extraction folder.
with zipfile.ZipFile(path('escape.zip'), 'w') as z:
    for name in ['../evil1.txt', 'a/../../evil2.txt', '/abs/evil3.txt', 'C:/evil4.txt',
                 'C:\\evil5.txt', '..\\..\\evil6.txt', 'sub/../..', 'ok.txt']:
        info = zipfile.ZipInfo('placeholder')
        info.filename = name  # ZipInfo would turn the backslashes into slashes
        z.writestr(info, b'pwned ' + name.encode())

# Declared sizes far beyond the data: 4 GB from 30 bytes, and a 50 MB deflated entry
# from a few hundred bytes (a ratio of thousands).
with zipfile.ZipFile(path('bomb_declared.zip'), 'w') as z:
    z.writestr('huge.bin', b'x' * 30)
patch_sizes('bomb_declared.zip', 0, uncompressed=0xFFFFFFF0)
with zipfile.ZipFile(path('bomb_ratio.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('ratio.bin', b'\0' * 200000)
patch_sizes('bomb_ratio.zip', 0, uncompressed=50 * 1024 * 1024)

# A deflated entry whose data ends before its declared size (a plausible ratio).
text = b''.join(b'line %d of the short entry\n' % i for i in range(2000))
with zipfile.ZipFile(path('short.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('short.txt', text)
    z.writestr('fine.txt', b'fine')
patch_sizes('short.zip', 0, uncompressed=len(text) + 5000)

# Deflate data damaged half way.
with zipfile.ZipFile(path('damaged.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('damaged.txt', text * 4)
data = bytearray(open(path('damaged.zip'), 'rb').read())
for i in range(2000, 2400):
    data[i] ^= 0x5A
open(path('damaged.zip'), 'wb').write(bytes(data))

# An archive cut in the middle of its central directory.
data = open(path('short.zip'), 'rb').read()
open(path('cut.zip'), 'wb').write(data[:len(data) - 40])

# Names with the language-encoding flag (python sets it for names beyond ASCII) and
# names without it whose bytes are above 127.
with zipfile.ZipFile(path('names.zip'), 'w') as z:
    z.writestr('dossier/café.txt', b'utf8 name')
    z.writestr('日本/語.txt', b'cjk')
    z.writestr('cafX.txt', b'narrow name')
# The byte 0x82 without the flag: e-acute in code page 437, a low quotation mark in 1252.
data = open(path('names.zip'), 'rb').read().replace(b'cafX.txt', b'caf\x82.txt')
open(path('names.zip'), 'wb').write(data)

# Folder names differing in case, and folders named only through their entries.
with zipfile.ZipFile(path('case.zip'), 'w') as z:
    for name in ['a/', 'a/x.txt', 'b/c/y.txt', 'doc/1.txt', 'docs/2.txt', 'Doc/3.txt', 'empty.txt']:
        z.writestr(name, b'' if name.endswith('/') or name == 'empty.txt' else name.encode())

# 50 and 1000 entries for the progress steps.
for count in (50, 1000):
    with zipfile.ZipFile(path('many%d.zip' % count), 'w') as z:
        for i in range(count):
            z.writestr('f%04d.txt' % i, b'%d' % i)

# An entry path of 1500 bytes (names are read up to 1023) and one whose file name alone is
# longer than a path may be on the device.
with zipfile.ZipFile(path('long.zip'), 'w') as z:
    z.writestr('d/' + 'n' * 1498, b'long path')
    z.writestr('e/' + 'm' * 300 + '.txt', b'long name')

# A directory whose end record declares no entries while it holds two.
with zipfile.ZipFile(path('uncounted.zip'), 'w') as z:
    z.writestr('one.txt', b'1')
    z.writestr('two.txt', b'2')
data = bytearray(open(path('uncounted.zip'), 'rb').read())
end = data.rfind(b'PK\x05\x06')
struct.pack_into('<HH', data, end + 8, 0, 0)
open(path('uncounted.zip'), 'wb').write(bytes(data))

# Files that are not archives under an archive's name: text, a PDF's start, nothing at all.
open(path('text.zip'), 'wb').write(b'Just a few lines of text,\nnot an archive.\n')
open(path('pdf.zip'), 'wb').write(b'%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n')
open(path('zero.zip'), 'wb').write(b'')

# A valid archive without entries: its end record alone.
zipfile.ZipFile(path('empty.zip'), 'w').close()

# A stored entry whose data no longer matches its CRC-32, beside a good one.
with zipfile.ZipFile(path('crc.zip'), 'w') as z:
    z.writestr('bad/wrong.txt', b'these bytes are changed after the CRC was taken')
    z.writestr('good.txt', b'good')
data = bytearray(open(path('crc.zip'), 'rb').read())
at = data.find(b'these bytes')
data[at] = ord('T')
open(path('crc.zip'), 'wb').write(bytes(data))

# An entry and a folder of the same name (x and x/), and entries after them.
with zipfile.ZipFile(path('clash.zip'), 'w') as z:
    z.writestr('x/y.txt', b'in the folder')
    z.writestr('x', b'the file x')
    z.writestr('after.txt', b'after')
