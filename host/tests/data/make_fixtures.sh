#!/usr/bin/env bash
# Makes the graphics fixtures of the host tests (run once; the outputs are committed).
# Needs ImageMagick (convert) and python3-fonttools (pyftsubset), Debian packages.
set -euo pipefail
cd "$(dirname "$0")"

# A private font with a family name no system has: DejaVu Sans cut to ASCII and renamed
# (its licence asks that a changed font carry another name).
/usr/bin/python3 -m fontTools.subset /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
  --unicodes=U+0020-007E --output-file=PenwickTestSans.ttf --name-IDs='*' --no-hinting
/usr/bin/python3 - <<'PY'
from fontTools.ttLib import TTFont
f = TTFont("PenwickTestSans.ttf")
for rec in f["name"].names:
    if rec.nameID in (1, 4, 16):
        rec.string = "Penwick Test Sans"
    elif rec.nameID == 6:
        rec.string = "PenwickTestSans"
f.save("PenwickTestSans.ttf")
PY

# Pictures: 13 x 7 (odd widths exercise row padding), varied colours.
convert -size 13x7 -seed 7 plasma:fractal -depth 8 png24:picture.png
convert -size 13x7 -seed 7 plasma:fractal -depth 8 \
  \( -size 13x7 gradient:white-black -rotate 90 -resize 13x7! \) \
  -alpha off -compose CopyOpacity -composite png32:picture_alpha.png
convert picture.png -type TrueColor bmp3:picture24.bmp
convert picture.png -type TrueColor -define bmp:subtype=RGB565 bmp:picture16.bmp
convert picture.png -colors 200 -type Palette -compress None bmp3:picture8.bmp
convert picture.png -colors 12 -type Palette -depth 4 bmp3:picture4.bmp
convert picture.png -monochrome bmp3:picture1.bmp
convert picture.png -colors 200 -type Palette -compress RLE bmp3:picture_rle8.bmp
convert picture.png -colors 200 -type Palette bmp2:picture_core.bmp
convert picture_alpha.png -type TrueColorAlpha bmp:picture32a.bmp
convert picture.png -quality 92 picture.jpg
convert picture.png -quality 92 -interlace Plane picture_progressive.jpg
convert picture.png -colorspace Gray -quality 92 picture_gray.jpg
convert picture.png png8:picture_palette.png
convert picture.png -colorspace Gray picture_gray.png
convert picture.png -depth 16 png48:picture16.png
convert picture_alpha.png -interlace PNG png32:picture_interlaced.png

# What ImageMagick decodes from each: 8-bit red, green, blue, alpha, rows top-down.
for f in picture_core.bmp picture24.bmp picture16.bmp picture8.bmp picture4.bmp picture1.bmp picture_rle8.bmp \
         picture32a.bmp picture.jpg picture_progressive.jpg picture_gray.jpg picture.png \
         picture_alpha.png picture_palette.png picture_gray.png picture16.png \
         picture_interlaced.png; do
  convert "$f" -depth 8 "rgba:$f.rgba"
done

# GIF pictures of the shell's picture loader: an interlaced one (with ImageMagick's pixels), and
# a 4 x 3 magenta one whose magenta is the transparent colour, red at (0,0), blue at (3,2).
convert picture.png -colors 64 -interlace GIF picture_interlaced.gif
convert picture_interlaced.gif -depth 8 rgba:picture_interlaced.gif.rgba
convert -size 4x3 xc:magenta -fill red -draw 'point 0,0' -fill blue -draw 'point 3,2' \
  -transparent magenta -transparent-color magenta transparent.gif
