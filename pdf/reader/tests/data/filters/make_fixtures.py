#!/usr/bin/python3
# Makes the filter fixtures: encoded stream data (*.in) and what qpdf decodes it to (*.out).
# Each encoding is wrapped in a one-object PDF and decoded by
#   qpdf --show-object=1 --filtered-stream-data FILE
# Run from this folder: /usr/bin/python3 make_fixtures.py
import base64, random, subprocess, tempfile, zlib, os

def lzw_encode(data, early):
    out, bits, nbits = bytearray(), 0, 0
    def put(code, width):
        nonlocal bits, nbits
        bits = (bits << width) | code; nbits += width
        while nbits >= 8:
            nbits -= 8; out.append((bits >> nbits) & 0xFF)
    table = {bytes([i]): i for i in range(256)}
    width, nxt = 9, 258
    put(256, width)
    w = b''
    for b in data:
        wc = w + bytes([b])
        if wc in table:
            w = wc; continue
        put(table[w], width)
        if nxt < 4096:
            table[wc] = nxt; nxt += 1
        # The decoder adds its entries one code later, so it widens after this code.
        if nxt - 1 + early >= (1 << width) and width < 12: width += 1
        if nxt >= 4094:
            put(256, width); table = {bytes([i]): i for i in range(256)}; width, nxt = 9, 258
        w = bytes([b])
    if w: put(table[w], width)
    put(257, width)
    if nbits: out.append((bits << (8 - nbits)) & 0xFF)
    return bytes(out)

def png_predict(data, columns, filters):
    rows = [data[i:i + columns] for i in range(0, len(data), columns)]
    out, prev = bytearray(), bytes(columns)
    for n, row in enumerate(rows):
        f = filters[n % len(filters)]
        out.append(f)
        for i, b in enumerate(row):
            left = row[i - 1] if i >= 1 else 0
            out.append((b - (left if f == 1 else prev[i] if f == 2 else 0)) & 0xFF)
        prev = row
    return bytes(out)

def tiff_predict(data, columns, colors):
    out = bytearray()
    for r in range(0, len(data), columns * colors):
        row = data[r:r + columns * colors]
        out += bytes((row[i] - (row[i - colors] if i >= colors else 0)) & 0xFF for i in range(len(row)))
    return bytes(out)

def qpdf_decode(filt, parms, data):
    d = b'<< /Length %d /Filter %s %s>>' % (len(data), filt, (b'/DecodeParms ' + parms) if parms else b'')
    body = b'%PDF-1.4\n1 0 obj\n' + d + b'\nstream\n' + data + b'\nendstream\nendobj\n'
    body += b'2 0 obj\n<< /Type /Catalog /Pages 3 0 R >>\nendobj\n3 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n'
    xref = len(body)
    body += b'trailer\n<< /Root 2 0 R /Size 4 >>\nstartxref\n%d\n%%%%EOF\n' % xref
    with tempfile.NamedTemporaryFile(suffix='.pdf', delete=False) as f:
        f.write(body)
    try:
        return subprocess.run(['qpdf', '--show-object=1', '--filtered-stream-data', f.name],
                              capture_output=True).stdout
    finally:
        os.unlink(f.name)

rng = random.Random(7)
text = b''.join(rng.choice([b'stream ', b'object ', b'endobj ', b'0 0 1 rg ', b'BT /F1 12 Tf ', b'\n'])
                for _ in range(6000)) + bytes(rng.randrange(256) for _ in range(3000))

def write(name, encoded, decoded):
    open(name + '.in', 'wb').write(encoded)
    open(name + '.out', 'wb').write(decoded)

for early in (0, 1):
    enc = lzw_encode(text, early)
    write('lzw-early%d' % early, enc, qpdf_decode(b'/LZWDecode', b'<< /EarlyChange %d >>' % early, enc))

a85 = base64.a85encode(text + b'\0\0\0\0' * 8 + b'xy', wrapcol=75) + b'~>'
write('ascii85', a85, qpdf_decode(b'/ASCII85Decode', None, a85))

pixels = bytes((x * 3 + y * 5 + (x * y) % 7) & 0xFF for y in range(40) for x in range(30))
png = png_predict(pixels, 30, [0, 1, 2, 2, 1])
write('png-predictor', png,
      qpdf_decode(b'/FlateDecode', b'<< /Predictor 12 /Columns 30 >>', zlib.compress(png)))
tiff = tiff_predict(pixels, 10, 3)
write('tiff-predictor', tiff,
      qpdf_decode(b'/FlateDecode', b'<< /Predictor 2 /Colors 3 /Columns 10 >>', zlib.compress(tiff)))
