#!/bin/sh
# Writes bordered.xls and bordered.xlsx here from bordered.fods: LibreOffice's Excel 97-2003 and
# Excel 2007-365 exports.
cd "$(dirname "$0")" && soffice --headless --convert-to xls:"MS Excel 97" bordered.fods &&
  soffice --headless --convert-to xlsx:"Calc MS Excel 2007 XML" bordered.fods
