#!/bin/sh
# Extracts CCITT fax images of the shared corpus: the coded data as stored (NAME.fax, by qpdf)
# and the pixels poppler decodes (NAME.pbm, by pdfimages).  Run from this folder with the
# corpus at ../../../../../../shared/corpus/pdf: sh make_fixtures.sh
set -e
corpus=${CORPUS:-../../../../../../shared/corpus/pdf}
tmp=$(mktemp -d)
extract() {  # name file object image-number
  qpdf --show-object=$3 --raw-stream-data "$corpus/$2" > $1.fax
  pdfimages -f 1 -l 1 "$corpus/$2" $tmp/img
  cp $tmp/img-$(printf %03d $4).pbm $1.pbm
  rm -f $tmp/img-*
}
extract g4-eob-false ccitt_EndOfBlock_false.pdf 6 0
extract g4 ccitt_EndOfBlock_false.pdf 7 1
extract g3-1d-eob-false ccitt_EndOfBlock_false.pdf 8 2
extract g3-1d ccitt_EndOfBlock_false.pdf 9 3
extract g3-2d-eob-false ccitt_EndOfBlock_false.pdf 10 4
extract g3-2d ccitt_EndOfBlock_false.pdf 11 5
extract g4-blackis1 images_1bit_grayscale.pdf 10 6
extract g4-mask issue13561_reduced.pdf 15 0
rmdir $tmp
