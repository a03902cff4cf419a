#!/bin/sh
# Writes no-evaluator.xls and no-evaluator.xlsx here: formulas whose functions the program has no
# evaluator for (TEXT, SUBTOTAL, PPMT), one formula over their results and one plain formula,
# with the results LibreOffice computed and stored (openpyxl writes the formulas, LibreOffice's
# exports store the values). Run once; the outputs are committed.
set -e
cd "$(dirname "$0")"
work=$(mktemp -d)
/usr/bin/python3 - "$work/no-evaluator.xlsx" <<'PY'
import sys
import openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Kept'
ws['A1'] = 12.5
ws['A2'] = 3
ws['A3'] = 4
ws['B1'] = '=TEXT(A1,"0.00")'
ws['B2'] = '=SUBTOTAL(9,A1:A3)'
ws['B3'] = '=A2*2'
ws['B4'] = '=B2+1'
ws['B5'] = '=PPMT(0.1,1,3,1000)'
wb.save(sys.argv[1])
PY
soffice --headless --convert-to xls:"MS Excel 97" --outdir "$work/xls" "$work/no-evaluator.xlsx" >/dev/null
soffice --headless --convert-to xlsx:"Calc MS Excel 2007 XML" --outdir "$work/xlsx" "$work/no-evaluator.xlsx" >/dev/null
cp "$work/xls/no-evaluator.xls" "$work/xlsx/no-evaluator.xlsx" .
rm -rf "$work"
