#!/bin/sh
# Makes the JPEG fixtures with libjpeg-turbo's cjpeg and their expected pixels with djpeg
# (fast integer DCT, as the decoder uses); a CMYK one with ImageMagick.  Run from this folder: sh make_fixtures.sh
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
# CMYK with an Adobe marker, by ImageMagick (Debian's imagemagick), and the samples it decodes.
# ImageMagick stores CMYK inverted, as Adobe does, and inverts again when reading: the stored
# samples a JPEG decoder delivers are 255 minus these.
convert-im6.q16 source.ppm -colorspace CMYK -quality 95 cmyk.jpg
convert-im6.q16 cmyk.jpg -depth 8 cmyk:cmyk.raw
rm source.ppm
