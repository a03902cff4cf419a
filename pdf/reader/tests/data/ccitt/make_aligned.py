#!/usr/bin/python3
# Makes fax data with /EncodedByteAlign true (every row begins on a byte boundary), which the
# corpus lacks: a small Group 4 and a Group 3 one-dimensional image of a drawn picture, coded
# here with the code tables of ../../../CCITTCodes.cpp.  pdfimages then decodes each inside a
# one-image PDF; its PBM is the expected picture (and must equal the drawn one).
# Run from this folder: /usr/bin/python3 make_aligned.py
import atexit
import shutil
import re, subprocess, tempfile, os

src = open('../../../CCITTCodes.cpp').read()
def table(name):
    body = src[src.index('kWhite[]' if name == 'white' else 'kBlack[]' if name == 'black' else 'kExtended[]'):]
    body = body[:body.index('};')]
    return [(b, int(v)) for b, v in re.findall(r'\{"([01]+)", (-?\d+|kCCITTEndOfLine)\}', body.replace('kCCITTEndOfLine', '-2'))]
white, black, ext = table('white'), table('black'), table('ext')
codes = {True: {v: b for b, v in white + ext if v >= 0}, False: {v: b for b, v in black + ext if v >= 0}}

def run(length, is_white):
    out = ''
    while length >= 2560:
        out += codes[is_white][2560]; length -= 2560
    if length >= 64:
        m = length // 64 * 64
        out += codes[is_white][m]; length -= m
    return out + codes[is_white][length]

W, H = 50, 20
img = [[1 if (x - 25) ** 2 + (y - 10) ** 2 * 4 < 150 or (x + y) % 17 == 0 else 0 for x in range(W)] for y in range(H)]  # 1 = black

def changes(row):
    c, prev = [], 0
    for x, p in enumerate(row):
        if p != prev: c.append(x); prev = p
    return c

def after(ch, pos, row, colour):  # first change > pos whose new pixel colour != colour
    for x in ch:
        if x > pos and row[x] != colour: return x
    return W

def next_change(ch, pos):
    for x in ch:
        if x > pos: return x
    return W

def g4_row(row, ref):
    bits, a0, colour = '', -1, 0  # colour of a0: 0 white
    cr, rr = changes(row), changes(ref)
    while a0 < W:
        a1 = next_change(cr, a0)
        b1 = after(rr, a0, ref, colour) if True else 0
        b2 = next_change(rr, b1)
        if b2 < a1:
            bits += '0001'; a0 = b2
        elif abs(a1 - b1) <= 3:
            bits += {0: '1', 1: '011', 2: '000011', 3: '0000011', -1: '010', -2: '000010', -3: '0000010'}[a1 - b1]
            a0 = a1; colour ^= 1
        else:
            a2 = next_change(cr, a1)
            bits += '001' + run(a1 - max(a0, 0), colour == 0) + run(a2 - a1, colour != 0)
            a0 = a2
    return bits

def g3_row(row):
    bits, x, colour = '', 0, 0
    for c in changes(row) + [W]:
        bits += run(c - x, colour == 0); x = c; colour ^= 1
    if x < W: bits += run(W - x, colour == 0)
    return bits

def pack(rows, tail=''):
    bits = ''
    for r in rows:
        bits += r + '0' * (-len(r) % 8)  # every row ends on a byte boundary
    bits += tail
    bits += '0' * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))

ref = [0] * W
g4 = []
for row in img:
    g4.append(g4_row(row, ref)); ref = row
g3 = [g3_row(row) for row in img]

def pdfimages(data, k):
    d = b'<< /Type /XObject /Subtype /Image /Width %d /Height %d /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode /DecodeParms << /K %d /Columns %d /Rows %d /EncodedByteAlign true >> /Length %d >>' % (W, H, k, W, H, len(data))
    body = b'%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 20] /Resources << /XObject << /I 4 0 R >> >> /Contents 5 0 R >>\nendobj\n4 0 obj\n' + d + b'\nstream\n' + data + b'\nendstream\nendobj\n5 0 obj\n<< /Length 18 >>\nstream\n50 0 0 20 0 0 cm /I Do\nendstream\nendobj\ntrailer\n<< /Root 1 0 R /Size 6 >>\n%%EOF\n'
    folder = tempfile.mkdtemp()
    atexit.register(shutil.rmtree, folder, True)
    open(folder + '/a.pdf', 'wb').write(body)
    subprocess.run(['pdfimages', folder + '/a.pdf', folder + '/img'], check=True, capture_output=True)
    pbm = open(folder + '/img-000.pbm', 'rb').read()
    subprocess.run(['rm', '-rf', folder])
    return pbm

drawn = bytes(sum(p << (7 - i % 8) for i, p in enumerate(row[j:j + 8])) for row in img for j in range(0, W, 8))
for name, data, k in (('g3-1d-aligned', pack(g3), 0), ('g4-aligned', pack(g4, '000000000001' * 2), -1)):
    pbm = pdfimages(data, k)
    # Padding bits of a row are free: compare the 50 pixels only.
    got = pbm[-len(drawn):]
    assert all((a ^ b) & (0xC0 if i % 7 == 6 else 0xFF) == 0 for i, (a, b) in enumerate(zip(got, drawn))), \
        name + ': pdfimages does not give the drawn picture'
    open(name + '.fax', 'wb').write(data)
    open(name + '.pbm', 'wb').write(pbm)
