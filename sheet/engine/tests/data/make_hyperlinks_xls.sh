#!/bin/sh
# Writes hyperlinks.xls here: a sheet with a number in A1 and hyperlinks at B2 (a web page), B4
# (a cell of the book; LibreOffice keeps the first cell of the B4:C5 written) and D7 (a web
# page); openpyxl writes the links, LibreOffice's export makes them HLINK records. Run once; the
# output is committed.
set -e
cd "$(dirname "$0")"
work=$(mktemp -d)
/usr/bin/python3 - "$work/hyperlinks.xlsx" <<'PY'
import sys
import openpyxl
from openpyxl.worksheet.hyperlink import Hyperlink
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Links'
ws['A1'] = 1
ws['B2'] = 'web'
ws['B2'].hyperlink = Hyperlink(ref='B2', target='https://example.com/', tooltip='a page')
ws['B4'] = 'back'
ws['B4'].hyperlink = Hyperlink(ref='B4:C5', location='Links!A1')
ws['D7'] = 'other'
ws['D7'].hyperlink = 'https://example.org/'
wb.save(sys.argv[1])
PY
soffice --headless -env:UserInstallation=file://$work/profile --convert-to xls:"MS Excel 97" --outdir "$work/xls" "$work/hyperlinks.xlsx" >/dev/null
cp "$work/xls/hyperlinks.xls" .
rm -rf "$work"
