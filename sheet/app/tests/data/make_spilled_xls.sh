#!/bin/sh
# Writes spilled.xls here from spilled.fods: LibreOffice's Excel 97-2003 export.
cd "$(dirname "$0")" && soffice --headless --convert-to xls:"MS Excel 97" spilled.fods
