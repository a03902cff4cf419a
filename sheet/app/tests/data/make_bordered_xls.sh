#!/bin/sh
# Writes bordered.xls here from bordered.fods: LibreOffice's Excel 97-2003 export.
cd "$(dirname "$0")" && soffice --headless --convert-to xls:"MS Excel 97" bordered.fods
