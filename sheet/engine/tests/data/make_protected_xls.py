#!/usr/bin/python3
# Writes protected.xls beside this script: a small workbook LibreOffice saves as Excel 97 with
# the password "secret" (RC4). Run once; the output is committed:
#   /usr/bin/python3 sheet/engine/tests/data/make_protected_xls.py
import atexit
import shutil
import os
import subprocess
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


here = os.path.dirname(os.path.abspath(__file__))
profile = tempfile.mkdtemp(prefix='qrn-lo-')
atexit.register(shutil.rmtree, profile, True)
pipe = 'qrn_i31_%d' % os.getpid()
office = subprocess.Popen(['soffice', '--headless', '--invisible', '--norestore',
                           '-env:UserInstallation=file://' + profile,
                           '--accept=pipe,name=%s;urp;' % pipe])
try:
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', local)
    for _ in range(60):
        try:
            ctx = resolver.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % pipe)
            break
        except Exception:
            time.sleep(0.5)
    desktop = ctx.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', ctx)
    doc = desktop.loadComponentFromURL('private:factory/scalc', '_blank', 0, (prop('Hidden', True),))
    sheet = doc.Sheets.getByIndex(0)
    sheet.Name = 'Data'
    sheet.getCellByPosition(0, 0).String = 'Protected text'
    sheet.getCellByPosition(1, 0).Value = 42
    sheet.getCellByPosition(1, 1).Formula = '=B1*2'
    out = os.path.join(here, 'protected.xls')
    doc.storeToURL(uno.systemPathToFileUrl(out), (prop('FilterName', 'MS Excel 97'), prop('Password', 'secret')))
    doc.close(True)
    try:
        desktop.terminate()
    except Exception:
        pass
finally:
    time.sleep(1)
    office.kill()
    office.wait()
