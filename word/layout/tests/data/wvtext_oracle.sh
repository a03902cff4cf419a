#!/bin/sh
# Writes wvtext/NAME.txt for each document named: the text wvText prints, its HTML tags (the
# anchors it writes for links when no text browser is installed) removed.
#
#     sh wvtext_oracle.sh CORPUS/document/Bug52032_3.doc CORPUS/document/MarkAuthorsTable.doc ...
set -e
here=$(dirname "$0")
for doc in "$@"; do
  name=$(basename "$doc" .doc)
  wvText "$doc" "$here/wvtext/$name.raw" >/dev/null 2>&1
  sed -e 's/<[^>]*>//g' "$here/wvtext/$name.raw" > "$here/wvtext/$name.txt"
  rm -f "$here/wvtext/$name.raw"
done
