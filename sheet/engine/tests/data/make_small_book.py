#!/usr/bin/python3
"""Writes small.xlsx, the committed fixture of the engine's file-layer test:
    /usr/bin/python3 make_small_book.py
"""
import openpyxl
from openpyxl.comments import Comment
from openpyxl.styles import Alignment, Font, PatternFill
from openpyxl.workbook.defined_name import DefinedName

wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Figures'
ws['A1'] = 'Name'
ws['B1'] = 'Amount'
ws['A1'].font = Font(name='Arial', size=12, bold=True, color='FF1F497D')
ws['B1'].font = Font(name='Times New Roman', size=10, italic=True, underline='double')
ws['A2'] = 'caf\u00e9 \U0001F600'
ws['B2'] = 12.5
ws['B2'].number_format = '0.000'
ws['B3'] = True
ws['B4'] = '=SUM(B2:B3)'
ws['C2'] = 'wrapped'
ws['C2'].alignment = Alignment(wrap_text=True, horizontal='center')
ws['C3'].fill = PatternFill('solid', fgColor='FFFFFF00')
ws['C4'].fill = PatternFill('darkGrid', fgColor='FF00FF00', bgColor='FF0000FF')
ws['A2'].comment = Comment('a note', 'tester')
ws.merge_cells('D1:E2')
ws.column_dimensions['A'].width = 20
ws.column_dimensions['C'].hidden = True
ws.row_dimensions[3].height = 30
ws.row_dimensions[5].hidden = True
ws.freeze_panes = 'B2'
second = wb.create_sheet('Second')
second['A1'] = 3
second.sheet_state = 'hidden'
wb.defined_names.append(DefinedName('Total', attr_text='Figures!$B$4'))
wb.save('small.xlsx')
