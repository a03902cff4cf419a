#!/bin/sh
# Makes the JPEG fixtures with libjpeg-turbo's cjpeg and their expected pixels with djpeg
# (fast integer DCT, as the decoder uses).  Run from this folder: sh make_fixtures.sh
set -e
/usr/bin/python3 - <<'PY'
w, h = 37, 23
px = bytearray()
for y in range(h):
    for x in range(w):
        px += bytes(((x * 7 + y * 3) & 0xFF, (x * y) & 0xFF, (255 - x * 5) & 0xFF))
open('source.ppm', 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + px)
PY
cjpeg -quality 85 source.ppm > rgb.jpg
cjpeg -quality 85 -progressive source.ppm > rgb-progressive.jpg
cjpeg -quality 85 -grayscale source.ppm > grey.jpg
for f in rgb rgb-progressive; do djpeg -dct fast -pnm $f.jpg > $f.ppm; done
djpeg -dct fast -pnm grey.jpg > grey.pgm
# A Huffman table whose code counts overflow: libjpeg refuses it.
/usr/bin/python3 - <<'PY'
data = bytearray(open('rgb.jpg', 'rb').read())
dht = data.index(b'\xff\xc4')
for i in range(dht + 5, dht + 21): data[i] = 0xFF
open('corrupt.jpg', 'wb').write(data)
PY
# The baseline file cut inside its entropy-coded data.
head -c 950 rgb.jpg > truncated.jpg
rm source.ppm
