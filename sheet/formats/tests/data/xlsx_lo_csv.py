#!/usr/bin/python3
"""What LibreOffice shows of workbooks: each book converted by one headless soffice run to CSV,
every sheet (the filter's sheet option -1), and the SHA-1 of its sheets' CSVs joined in sheet
order. Prints "NAME<TAB>SHA1" per book that LibreOffice converts.

Usage: xlsx_lo_csv.py NAME=BOOK [NAME=BOOK ...]
The table xlsx_lo_csv.tsv beside this script was made over the corpus with
  cd ../shared/corpus && find . -type f \\( -iname '*.xlsx' -o -iname '*.xlsm' \\) | sort |
    sed 's|^\\./||' | awk '{print $0"="$0}' | tr '\\n' '\\0' | xargs -0 python3 .../xlsx_lo_csv.py > xlsx_lo_csv.tsv
(the names are the books' paths inside the corpus).

What LibreOffice writes is bounded: no file past FILE_LIMIT, no conversion past its time. A batch
that passes either is converted again book by book, and a book that passes one alone is left out
of the output with a line on stderr. Corpus books the table leaves out, so the test does not
compare them:
  spreadsheet/poc-shared-strings.xlsx: its CSV runs past FILE_LIMIT
  LibreOffice gives no CSV of them (encrypted, or it cannot load them):
    poifs/60320-protected.xlsx, poifs/extenxls_pwd123.xlsx, poifs/protected_sha512.xlsx,
    spreadsheet/protected_passtika.xlsx, spreadsheet/49609.xlsx, spreadsheet/xlsx-corrupted.xlsx,
    spreadsheet/crash-274d6342e4842d61be0fb48eaadad6208ae767ae.xlsx, and the nine
    spreadsheet/clusterfuzz-testcase-minimized-*.xlsx
"""
import hashlib
import os
import resource
import signal
import shutil
import subprocess
import sys
import tempfile

FILTER = 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1'
FILE_LIMIT = 256 << 20  # bytes of any one file LibreOffice writes (one book's CSV ran to 12.5 GB)
TOTAL_LIMIT = 1 << 30  # bytes of all the CSVs of one batch
SECONDS_PER_BOOK = 120
BATCH = 40


def bounded():
    # In the child: a write past FILE_LIMIT raises SIGXFSZ, which ends soffice there.
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_LIMIT, FILE_LIMIT))


def convert(work, outputs, paths):
    """Runs one soffice over PATHS into OUTPUTS; returns why it failed, or None."""
    proc = subprocess.Popen(['soffice', '-env:UserInstallation=file://' + os.path.join(work, 'profile'),
                             '--headless', '--convert-to', FILTER, '--outdir', outputs] + paths,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            preexec_fn=bounded, start_new_session=True)
    limit = SECONDS_PER_BOOK * len(paths)
    try:
        rc = proc.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        rc = None
    finally:
        # soffice leaves soffice.bin behind it: end the whole process group.
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()
    if rc is None:
        return 'no result in %d s' % limit
    sizes = [os.path.getsize(os.path.join(outputs, f)) for f in os.listdir(outputs)]
    # soffice.bin is a grandchild: its SIGXFSZ may reach us only as a cut file and some status.
    if rc in (-signal.SIGXFSZ, 128 + signal.SIGXFSZ) or any(n >= FILE_LIMIT for n in sizes):
        return 'a CSV past %d MB' % (FILE_LIMIT >> 20)
    total = sum(sizes)
    if total > TOTAL_LIMIT:
        return 'CSVs past %d MB in all' % (TOTAL_LIMIT >> 20)
    return None


def keep(batch, outputs):
    for f in os.listdir(batch):
        os.rename(os.path.join(batch, f), os.path.join(outputs, f))


def main():
    pairs = [a.split('=', 1) for a in sys.argv[1:]]
    work = tempfile.mkdtemp(prefix='qrn-lo-csv-')
    try:
        inputs = os.path.join(work, 'in')
        outputs = os.path.join(work, 'out')
        os.makedirs(inputs)
        os.makedirs(outputs)
        books = []
        for i, (name, path) in enumerate(pairs):
            # Numbered copies: books of one file name in different folders stay apart.
            ext = os.path.splitext(path)[1].lower()
            link = os.path.join(inputs, 'b%05d%s' % (i, ext))
            shutil.copyfile(path, link)
            books.append((name, 'b%05d' % i))
        paths = {b: os.path.join(inputs, b + os.path.splitext(p)[1].lower())
                 for (_, b), (_, p) in zip(books, pairs)}
        names = dict((b, n) for n, b in books)
        cut = set()  # books left out for passing a bound
        for start in range(0, len(books), BATCH):
            chunk = [b for _, b in books[start:start + BATCH]]
            batch = os.path.join(work, 'batch')
            os.makedirs(batch)
            if convert(work, batch, [paths[b] for b in chunk]) is None:
                keep(batch, outputs)
            else:
                shutil.rmtree(batch)
                for b in chunk:
                    os.makedirs(batch)
                    why = convert(work, batch, [paths[b]])
                    if why is None:
                        keep(batch, outputs)
                    else:
                        sys.stderr.write('%s: left out: %s\n' % (names[b], why))
                        cut.add(names[b])
                    shutil.rmtree(batch)
            shutil.rmtree(batch, ignore_errors=True)
        made = sorted(os.listdir(outputs))
        for name, base in books:
            # One file per sheet, "BASE-SHEET.csv", in sheet order as LibreOffice numbers them
            # (a book of one sheet gives "BASE.csv").
            sheets = [f for f in made if f == base + '.csv' or f.startswith(base + '-')]
            if not sheets:
                if name not in cut:
                    sys.stderr.write('%s: left out: LibreOffice gives no CSV of it\n' % name)
                continue
            digest = hashlib.sha1()
            for f in sheets:
                with open(os.path.join(outputs, f), 'rb') as data:
                    digest.update(f[len(base):].encode('utf-8', 'surrogateescape') + b'\0' + data.read())
            print('%s\t%s' % (name, digest.hexdigest()))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
