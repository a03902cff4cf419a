#!/usr/bin/python3
"""Writes password-abc.xls here: a small workbook saved by LibreOffice as Excel 97-2003 with
the password "abc" (RC4 encryption), its first cell "secret", B1 42.

Usage: make_password_xls.py (runs soffice headless with a private profile)."""
import atexit, os, shutil, subprocess, tempfile, time
import uno
from com.sun.star.beans import PropertyValue

here = os.path.dirname(os.path.abspath(__file__))
profile = tempfile.mkdtemp()
atexit.register(shutil.rmtree, profile, True)
office = subprocess.Popen(['soffice', '--headless', '--invisible', '-env:UserInstallation=file://' + profile,
                           '--accept=pipe,name=qrnpw;urp;'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', local)
for _ in range(100):
    try:
        context = resolver.resolve('uno:pipe,name=qrnpw;urp;StarOffice.ComponentContext')
        break
    except Exception:
        time.sleep(0.2)
desktop = context.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', context)
def prop(name, value):
    p = PropertyValue(); p.Name = name; p.Value = value; return p
doc = desktop.loadComponentFromURL('private:factory/scalc', '_blank', 0, (prop('Hidden', True),))
sheet = doc.Sheets.getByIndex(0)
sheet.getCellByPosition(0, 0).String = 'secret'
sheet.getCellByPosition(1, 0).Value = 42
target = uno.systemPathToFileUrl(os.path.join(here, 'password-abc.xls'))
doc.storeToURL(target, (prop('FilterName', 'MS Excel 97'), prop('Password', 'abc')))
doc.close(True)
try:
    desktop.terminate()
except Exception:
    pass
office.wait(timeout=30)
