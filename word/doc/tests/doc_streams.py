#!/usr/bin/python3
"""Writes the stream table the open tests compare the session copies with.

For every .doc of the corpus's document folder: the size and MD5 of its WordDocument stream,
its table stream (the one bit 0x200 of the FIB flag word names) and its Data stream, as
python3-olefile reads them; stream names are matched without case.  For the RC4 document
password_tika_binaryrc4.doc the streams are those python3-msoffcrypto-tool decrypts with the
password "tika", with the clear header bytes (68 of WordDocument, 52 of the table stream) of
the file put back.

    /usr/bin/python3 word/doc/tests/doc_streams.py ../shared/corpus/document > word/doc/tests/data/doc_streams.txt
"""
import hashlib
import io
import os
import sys

import olefile

try:
    import msoffcrypto
except ImportError:
    msoffcrypto = None

PASSWORDS = {"password_tika_binaryrc4.doc": "tika"}


def find(ole, name):
    for entry in ole.listdir(streams=True, storages=False):
        if len(entry) == 1 and entry[0].lower() == name.lower():
            return entry
    return None


def streams_of(path):
    ole = olefile.OleFileIO(path)
    word = find(ole, "WordDocument")
    if word is None:
        return None
    wd = ole.openstream(word).read()
    if len(wd) < 12 or wd[0:2] != b"\xec\xa5":
        return None
    table_name = "1Table" if wd[11] & 0x02 else "0Table"
    result = {"WordDocument": wd}
    table = find(ole, table_name)
    if table is not None:
        result[table_name] = ole.openstream(table).read()
    data = find(ole, "Data")
    if data is not None:
        result["Data"] = ole.openstream(data).read()
    return result


def decrypted(path, password, clear):
    with open(path, "rb") as f:
        office = msoffcrypto.OfficeFile(f)
        office.load_key(password=password)
        out = io.BytesIO()
        office.decrypt(out)
    plain = streams_of(io.BytesIO(out.getvalue()))
    for name, data in plain.items():
        keep = 68 if name == "WordDocument" else 0 if name == "Data" else 52
        if name in clear:
            plain[name] = clear[name][:keep] + data[keep:]
    return plain


def main():
    folder = sys.argv[1]
    for name in sorted(os.listdir(folder)):
        if not name.lower().endswith(".doc"):
            continue
        path = os.path.join(folder, name)
        try:
            streams = streams_of(path)
        except Exception:
            streams = None
        if streams is None:
            continue
        if name in PASSWORDS and msoffcrypto is not None:
            streams = decrypted(path, PASSWORDS[name], streams)
        for stream, data in sorted(streams.items()):
            print(f"{name}\t{stream}\t{len(data)}\t{hashlib.md5(data).hexdigest()}")


main()
