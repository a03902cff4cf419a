#!/bin/sh
# Remakes list_numbers_lo.txt: LibreOffice's text conversion of the package that
# PackageModelTest.ListNumberTexts makes (QRN_KEEP_PACKAGE=FILE keeps a copy of it), one line
# per paragraph.  Usage: list_numbers_lo.sh PACKAGE.docx > list_numbers_lo.txt
set -e
out=$(mktemp -d)
soffice -env:UserInstallation=file://"$out"/profile --headless --convert-to txt:Text --outdir "$out" "$1" >/dev/null 2>&1
echo "# LibreOffice: soffice --headless --convert-to txt:Text of PackageModelTest.ListNumberTexts's package"
# LibreOffice writes UTF-8 with a byte-order mark and CR LF line ends.
sed -e '1s/^\xEF\xBB\xBF//' -e 's/\r$//' "$out"/*.txt
rm -rf "$out"
