"""A headless LibreOffice for the oracle scripts: its desktop over python3-uno, and UNO
property values."""
import atexit, os, shutil, subprocess, tempfile, time

import uno
from com.sun.star.beans import PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def connect(tag):
    """Starts soffice on a fresh profile; answers (process, desktop)."""
    pipe = "qrn_%s_%d" % (tag, os.getpid())
    profile = tempfile.mkdtemp(prefix="qrn-lo-")
    atexit.register(shutil.rmtree, profile, True)
    proc = subprocess.Popen(["soffice", "--headless", "--norestore", "--nologo",
                             "-env:UserInstallation=file://" + profile,
                             "--accept=pipe,name=%s;urp;" % pipe])
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    for _ in range(100):
        try:
            ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            return proc, ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        except Exception:
            time.sleep(0.3)
    raise SystemExit("soffice did not answer")


def close(proc, desktop):
    """Ends the soffice that connect started and waits for it."""
    try:
        desktop.terminate()
    except Exception:
        pass
    proc.wait()
