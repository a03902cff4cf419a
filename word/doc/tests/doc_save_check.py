#!/usr/bin/python3
"""Compares a saved .doc with the file it was saved from, through python3-olefile.

Usage: doc_save_check.py ORIGINAL SAVED [PASSWORD]

Prints one line per stream or storage of either file: "same PATH", "changed PATH",
"added PATH" or "removed PATH" (storages compared by their class id and children).  With a
password, the saved file is also decrypted with msoffcrypto-tool and "decrypted OK" or
"decrypted FAIL <reason>" printed.
"""
import io
import sys

import olefile


def entries(path):
    ole = olefile.OleFileIO(path)
    out = {}
    for entry in ole.listdir(streams=True, storages=True):
        name = "/".join(entry)
        kind = ole.get_type(entry)
        if kind == olefile.STGTY_STREAM:
            out[name] = ("stream", ole.openstream(entry).read())
        else:
            out[name] = ("storage", ole.getclsid(entry))
    out["<root clsid>"] = ("storage", ole.root.clsid)
    ole.close()
    return out


def main():
    original, saved = entries(sys.argv[1]), entries(sys.argv[2])
    for name in sorted(set(original) | set(saved)):
        if name not in saved:
            print("removed", name)
        elif name not in original:
            print("added", name)
        elif original[name] == saved[name]:
            print("same", name)
        else:
            print("changed", name)
    if len(sys.argv) > 3:
        import msoffcrypto
        try:
            with open(sys.argv[2], "rb") as f:
                office = msoffcrypto.OfficeFile(f)
                office.load_key(password=sys.argv[3])
                out = io.BytesIO()
                office.decrypt(out)
            print("decrypted OK")
        except Exception as error:  # the reason is the oracle's answer
            print("decrypted FAIL", type(error).__name__, error)


if __name__ == "__main__":
    main()
