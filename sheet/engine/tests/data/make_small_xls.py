#!/usr/bin/python3
"""Writes small.xls beside this script: LibreOffice's .xls (BIFF8) conversion of small.xlsx,
the fixture of the journal tests that open an .xls workbook. Run once; the output is committed:
    /usr/bin/python3 sheet/engine/tests/data/make_small_xls.py
"""
import atexit
import os
import shutil
import subprocess
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
work = tempfile.mkdtemp(prefix='qrn-lo-small-')
atexit.register(shutil.rmtree, work, True)
subprocess.run(['soffice', '--headless', '-env:UserInstallation=file://' + work + '/profile',
                '--convert-to', 'xls:MS Excel 97', '--outdir', work, os.path.join(here, 'small.xlsx')],
               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
shutil.copy(os.path.join(work, 'small.xls'), os.path.join(here, 'small.xls'))
