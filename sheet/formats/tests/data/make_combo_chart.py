#!/usr/bin/python3
# Writes combo_chart.xlsx beside this script: a column chart combined with a line chart on the
# sheet "Data", titled "Costs" and "per year" in two paragraphs, as Excel writes a title of two
# lines. openpyxl makes the book, LibreOffice saves it as a package of its own (it writes the
# title as one run holding a line feed), and the run is then split into two paragraphs.
# combo_chart.xls is LibreOffice's .xls of the result:
#   /usr/bin/python3 sheet/formats/tests/data/make_combo_chart.py
#   cd sheet/formats/tests/data && soffice --headless --convert-to xls combo_chart.xlsx
import os
import re
import subprocess
import tempfile
import zipfile

from openpyxl import Workbook
from openpyxl.chart import BarChart, LineChart, Reference

here = os.path.dirname(os.path.abspath(__file__))
wb = Workbook()
ws = wb.active
ws.title = 'Data'
for row in [('Year', 'Costs', 'Share'), ('2021', 10, 1), ('2022', 14, 2), ('2023', 9, 3)]:
    ws.append(row)
bar = BarChart()
bar.add_data(Reference(ws, min_col=2, min_row=1, max_row=4), titles_from_data=True)
bar.set_categories(Reference(ws, min_col=1, min_row=2, max_row=4))
line = LineChart()
line.add_data(Reference(ws, min_col=3, min_row=1, max_row=4), titles_from_data=True)
bar += line
bar.title = 'Costs per year'
ws.add_chart(bar, 'E2')

with tempfile.TemporaryDirectory() as tmp:
    made = os.path.join(tmp, 'made.xlsx')
    wb.save(made)
    subprocess.run(['soffice', '-env:UserInstallation=file://' + tmp + '/profile', '--headless', '--convert-to',
                    'xlsx:Calc MS Excel 2007 XML', '--outdir', os.path.join(tmp, 'lo'), made], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with zipfile.ZipFile(os.path.join(tmp, 'lo', 'made.xlsx')) as src, \
            zipfile.ZipFile(os.path.join(here, 'combo_chart.xlsx'), 'w', zipfile.ZIP_DEFLATED) as out:
        for item in src.infolist():
            data = src.read(item.filename)
            if item.filename == 'xl/charts/chart1.xml':
                xml = data.decode('utf-8')
                # <a:p>PPR<a:r>RPR<a:t>Costs per year</a:t></a:r></a:p> becomes two such paragraphs.
                m = re.search(r'(<a:p>(?:(?!</a:p>).)*?<a:r>(?:(?!</a:r>).)*?<a:t>)Costs per year(</a:t></a:r></a:p>)',
                              xml)
                xml = xml[:m.start()] + m.group(1) + 'Costs' + m.group(2) + m.group(1) + 'per year' + m.group(2) + \
                    xml[m.end():]
                data = xml.encode('utf-8')
            out.writestr(item, data)
