#!/usr/bin/python3
"""Compares a package saved by the model with the package it was saved from.

save_check.py [--edited] ORIGINAL SAVED NAME...  (NAME: the entries the model writes)

Every other entry must keep its stored bytes, check value and method; each written entry must
be well-formed XML; the saved archive must test whole; python-docx (when installed) must read
the same paragraphs from both, or with --edited read the saved package at all.  Prints one line per disagreement and "ok" at the end when
there is none."""
import struct
import sys
import zipfile
import xml.etree.ElementTree as ET


def stored_bytes(path, info):
    with open(path, 'rb') as f:
        f.seek(info.header_offset)
        header = f.read(30)
        name_length, extra_length = struct.unpack('<HH', header[26:30])
        f.seek(info.header_offset + 30 + name_length + extra_length)
        return f.read(info.compress_size)


def paragraphs(path):
    import docx
    return [p.text for p in docx.Document(path).paragraphs]


def main():
    edited = len(sys.argv) > 1 and sys.argv[1] == '--edited'
    arguments = sys.argv[2:] if edited else sys.argv[1:]
    original, saved, written = arguments[0], arguments[1], set(arguments[2:])
    problems = []
    with zipfile.ZipFile(original) as a, zipfile.ZipFile(saved) as b:
        bad = b.testzip()
        if bad is not None:
            problems.append('damaged entry ' + bad)
        old = {i.filename: i for i in a.infolist()}
        new = {i.filename: i for i in b.infolist()}
        for name in sorted(set(old) - set(new)):
            problems.append('lost ' + name)
        for name in sorted(set(new) - set(old) - written):
            problems.append('unexpected ' + name)
        for name, info in sorted(new.items()):
            if name in written:
                try:
                    ET.fromstring(b.read(name))
                except ET.ParseError as error:
                    problems.append('not XML %s: %s' % (name, error))
                continue
            was = old.get(name)
            if was is None:
                continue
            if (was.CRC, was.compress_type, was.compress_size, was.file_size) != \
               (info.CRC, info.compress_type, info.compress_size, info.file_size):
                problems.append('changed header ' + name)
            elif stored_bytes(original, was) != stored_bytes(saved, info):
                problems.append('changed bytes ' + name)
    try:
        import docx  # noqa: F401
        have_docx = True
    except ImportError:
        have_docx = False
    if have_docx:
        try:
            before = paragraphs(original)
        except Exception:  # python-docx refuses some packages the model opens
            before = None
        if before is not None:
            try:
                after = paragraphs(saved)
            except Exception as error:
                after = None
                problems.append('python-docx refuses the saved package: %s' % error)
            if after is not None and before != after and not edited:
                problems.append('paragraphs differ')
    for line in problems:
        print(line)
    if not problems:
        print('ok')


main()
