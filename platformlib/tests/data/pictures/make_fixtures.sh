#!/bin/sh
# Bitmap and PICT fixtures of the picture tests, made with ImageMagick 6 (convert); each
# picture's .rgba is ImageMagick's own decoding of it (convert X -depth 8 rgba:-), the test oracle.
# The .dib files are the .bmp files without their 14-byte file header.
set -e
cd "$(dirname "$0")"
convert -size 7x5 gradient:red-blue -type truecolor BMP3:rgb24.bmp
convert -size 9x6 -seed 3 plasma:fractal -colors 200 -type palette -compress None BMP3:pal8.bmp
convert -size 9x6 gradient:yellow-navy -colors 12 -type palette BMP3:pal4.bmp
convert -size 13x4 pattern:checkerboard -type palette -compress RLE BMP3:rle8.bmp
convert -size 11x3 xc:white -fill black -draw 'line 0,0 10,2' -type bilevel BMP3:mono.bmp
# Version-5 headers (124 bytes; the bit-field masks inside the header).
convert -size 7x5 gradient:red-blue -type truecolor BMP:rgb24v5.bmp
convert -size 6x3 gradient:red-blue -define bmp:subtype=RGB565 BMP:rgb565v5.bmp
for f in rgb24 pal8 pal4 rle8 mono rgb24v5 rgb565v5; do
  tail -c +15 $f.bmp > $f.dib
  convert $f.bmp -depth 8 rgba:$f.rgba
done
convert -size 16x8 gradient:red-blue -type truecolor PICT:direct32.pict
convert direct32.pict -depth 8 rgba:direct32.rgba
convert -size 16x8 xc:red -fill blue -draw 'rectangle 0,0 7,3' -type palette -colors 4 PICT:indexed8.pict
convert indexed8.pict -depth 8 rgba:indexed8.rgba
