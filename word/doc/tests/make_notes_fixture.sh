#!/bin/sh
# Makes the notes fixtures of data/ from their .fodt with LibreOffice: notes_fixture.doc (a
# footnote, an endnote, a comment, a header and a table), and notes_footnote.doc,
# notes_endnote.doc and notes_comment.doc (each kind of note alone):
#   sh make_notes_fixture.sh [NAME...]   (run in word/doc/tests; NAME as notes_footnote)
set -e
profile=$(mktemp -d)
names=${*:-notes_fixture notes_footnote notes_endnote notes_comment}
for name in $names; do
  soffice -env:UserInstallation=file://"$profile" --headless --norestore --convert-to doc \
    --outdir data data/"$name".fodt
done
rm -rf "$profile"
