#!/bin/sh
# Writes hidden-rows.xls here from hidden-rows.fods: LibreOffice's Excel 97-2003 export.
cd "$(dirname "$0")" && soffice --headless --convert-to xls:"MS Excel 97" hidden-rows.fods
