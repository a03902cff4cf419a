#!/usr/bin/python3
"""Operators of a PDF's first pages as qpdf reads their content streams: prints a line
"page N OP COUNT" for each operator of each page.

    qpdf_page_operators.py FILE [PAGES]
"""
import collections
import re
import subprocess
import sys

DELIM = b'()<>[]{}/%'
WS = b' \t\r\n\f\x00'

def tokens(data):
    i, n = 0, len(data)
    while i < n:
        c = data[i:i+1]
        if c in (b' ', b'\t', b'\r', b'\n', b'\f', b'\x00'):
            i += 1
        elif c == b'%':
            while i < n and data[i:i+1] not in (b'\r', b'\n'): i += 1
        elif c == b'(':
            depth, i = 1, i + 1
            while i < n and depth:
                ch = data[i:i+1]
                if ch == b'\\': i += 2; continue
                if ch == b'(': depth += 1
                elif ch == b')': depth -= 1
                i += 1
            yield ('str', None)
        elif c == b'<':
            if data[i+1:i+2] == b'<': i += 2; yield ('dict<', None)
            else:
                j = data.find(b'>', i)
                i = n if j < 0 else j + 1
                yield ('str', None)
        elif c == b'>':
            i += 2 if data[i+1:i+2] == b'>' else 1
            yield ('dict>', None)
        elif c in (b'[', b']', b'{', b'}'):
            i += 1
            yield ('punct', c)
        elif c == b'/':
            j = i + 1
            while j < n and data[j:j+1] not in WS and data[j] not in DELIM: j += 1
            i = j
            yield ('name', None)
        else:
            j = i
            while j < n and data[j:j+1] not in WS and data[j] not in DELIM: j += 1
            word = data[i:j]
            i = j if j > i else i + 1
            if re.fullmatch(rb'[+-]?(\d+\.?\d*|\.\d+)', word): yield ('num', None)
            elif word in (b'true', b'false', b'null'): yield ('kw', None)
            elif word == b'ID':
                # inline image data up to whitespace EI whitespace
                m = re.search(rb'\sEI(?=[\s]|$)', data[i+1:])
                i = n if m is None else i + 1 + m.end()
                yield ('op', b'ID')
            else:
                yield ('op', word)

def qpdf(*words):
    r = subprocess.run(['qpdf'] + list(words), capture_output=True)
    if r.returncode not in (0, 3):
        sys.exit(2)
    return r.stdout


def main(path, pages_wanted):
    """The operators of the first pages: their content streams (qpdf --show-pages) decoded
    by qpdf (--filtered-stream-data) and read one after another."""
    listing = qpdf('--show-pages', path).decode('latin-1')
    contents = collections.defaultdict(list)
    page = 0
    for line in listing.split('\n'):
        m = re.match(r'page (\d+):', line)
        if m:
            page = int(m.group(1))
            continue
        m = re.match(r'\s+(\d+) (\d+) R$', line)
        if m and 0 < page <= pages_wanted:
            contents[page].append(m.group(1) + ',' + m.group(2))
    for page in sorted(contents):
        body = b''.join(qpdf('--show-object=' + ref, '--filtered-stream-data', path) + b'\n'
                        for ref in contents[page])
        counts = collections.Counter()
        for kind, value in tokens(body):
            if kind == 'op':
                counts[value.decode('latin-1')] += 1
        for op, count in sorted(counts.items()):
            print('page %d %s %d' % (page, op, count))


if __name__ == '__main__':
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 3)
