#!/bin/sh
# Makes three_slides.ppt: a presentation of three slides with a title and a line of text each,
# written by LibreOffice Impress (libreoffice-impress-nogui) from the flat ODP three_slides.fodp
# beside this script.
set -e
here=$(dirname "$0")
out=$(mktemp -d)
soffice -env:UserInstallation=file://$out/profile --headless --infilter="OpenDocument Presentation Flat XML" --convert-to "ppt:MS PowerPoint 97" --outdir "$out" "$here/three_slides.fodp" >/dev/null
cp "$out/three_slides.ppt" "$here/three_slides.ppt"
rm -rf "$out"
# three_slides.pdf: LibreOffice's PDF of three_slides.ppt, what the text-size test draws with
# pdftoppm beside the model's rendering.
out=$(mktemp -d)
soffice -env:UserInstallation=file://$out/profile --headless --convert-to pdf --outdir "$out" "$here/three_slides.ppt" >/dev/null
cp "$out/three_slides.pdf" "$here/three_slides.pdf"
rm -rf "$out"
