#!/bin/bash
# contact_sheet.sh BUILD PDFDIR OUT.jpg < LIST: for each "PACKAGE SLIDE" line of LIST (a
# package of the corpus's slideshow/ folder), slide SLIDE drawn by pptx_png at 640 and 240
# pixels beside LibreOffice's rendering of it (page SLIDE of PDFDIR/PACKAGE.pdf, which
# soffice --headless --convert-to pdf made, rasterised by pdftoppm at 640), all in one sheet.
set -euo pipefail
build=$1; pdfs=$2; out=$3
corpus=$(cd "$(dirname "$0")/../../.." && pwd)/../shared/corpus/slideshow
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
while read -r file slide; do
  base="${file%.*}_$slide"
  "$build/tools/pptx_png" "$corpus/$file" "$slide" 640 "$work/$base.ours640.png" || true
  "$build/tools/pptx_png" "$corpus/$file" "$slide" 240 "$work/$base.ours240.png" || true
  pdftoppm -f "$slide" -l "$slide" -png -scale-to-x 640 -scale-to-y -1 "$pdfs/${file%.*}.pdf" \
    "$work/$base.libreoffice" || true
  montage -label '%t' "$work/$base.ours640.png" "$work/$base".libreoffice*.png \
    "$work/$base.ours240.png" -tile 3x1 -geometry +4+4 -pointsize 12 "$work/$base.sheet.png"
done
montage "$work"/*.sheet.png -tile 2x -geometry +2+2 "$work/all.png"
convert "$work/all.png" -resize 50% -quality 80 "$out"
