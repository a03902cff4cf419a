#!/usr/bin/python3
"""What LibreOffice shows of workbooks: each book converted by one headless soffice run to CSV,
every sheet (the filter's sheet option -1), and the SHA-1 of its sheets' CSVs joined in sheet
order. Prints "NAME<TAB>SHA1" per book that LibreOffice converts.

Usage: xlsx_lo_csv.py NAME=BOOK [NAME=BOOK ...]
The table xlsx_lo_csv.tsv beside this script was made over the corpus with
  cd ../shared/corpus && find . -type f \\( -iname '*.xlsx' -o -iname '*.xlsm' \\) | sort |
    sed 's|^\\./||' | awk '{print $0"="$0}' | tr '\\n' '\\0' | xargs -0 python3 .../xlsx_lo_csv.py > xlsx_lo_csv.tsv
(the names are the books' paths inside the corpus).
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

FILTER = 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1'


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
        for start in range(0, len(books), 40):
            chunk = [os.path.join(inputs, b + os.path.splitext(p)[1].lower())
                     for (_, b), (_, p) in zip(books[start:start + 40], pairs[start:start + 40])]
            subprocess.run(['soffice', '-env:UserInstallation=file://' + os.path.join(work, 'profile'),
                            '--headless', '--convert-to', FILTER, '--outdir', outputs] + chunk,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=1800)
        made = sorted(os.listdir(outputs))
        for name, base in books:
            # One file per sheet, "BASE-SHEET.csv", in sheet order as LibreOffice numbers them
            # (a book of one sheet gives "BASE.csv").
            sheets = [f for f in made if f == base + '.csv' or f.startswith(base + '-')]
            if not sheets:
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
