#!/usr/bin/python3
"""Wrong passwords for the entries of a traditionally encrypted archive, as python's zipfile
judges them.

Usage: zip_password_oracle.py ARCHIVE ENTRY...

Prints one line per entry: the name, two wrong passwords whose check byte the entry's header
refuses, and one wrong password whose check byte it accepts (the data then reads wrong), tab
separated.  Candidates are "wrong 0", "wrong 1", ...: zip -P draws each header anew, so the
passwords that pass the check differ from archive to archive.
"""
import sys
import zipfile
import zlib


def verdict(archive, name, password):
    try:
        archive.read(name, pwd=password.encode())
        return "right"
    except RuntimeError:
        return "refused"
    except (zipfile.BadZipFile, zlib.error):
        return "passed"


def main():
    archive = zipfile.ZipFile(sys.argv[1])
    for name in sys.argv[2:]:
        refused, passed = [], None
        n = 0
        while len(refused) < 2 or passed is None:
            password = "wrong %d" % n
            n += 1
            v = verdict(archive, name, password)
            if v == "refused" and len(refused) < 2:
                refused.append(password)
            elif v == "passed" and passed is None:
                passed = password
        print("\t".join([name] + refused + [passed]))


main()
