#!/bin/sh
# Makes data/notes_fixture.doc (a footnote, an endnote, a comment, a header and a table) from
# data/notes_fixture.fodt with LibreOffice:
#   sh make_notes_fixture.sh   (run in word/doc/tests)
set -e
profile=$(mktemp -d)
soffice -env:UserInstallation=file://"$profile" --headless --norestore --convert-to doc \
  --outdir data data/notes_fixture.fodt
rm -rf "$profile"
