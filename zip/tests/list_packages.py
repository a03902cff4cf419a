#!/usr/bin/env python3
"""Lists the zip packages of the corpus as python's zipfile reads them, for the engine's
corpus test: "FILE<tab>path" per package (or "BAD<tab>path" when zipfile refuses it), then
"<tab>entry-path size" per file entry.  Entry paths are shown as the engine's tree holds
them: names without the language-encoding flag decoded as Windows-1252, empty and "."
components dropped, folders matched without regard to case."""
import os
import sys
import zipfile

root, shard, shards = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
paths = []
for folder, _, files in os.walk(root):
    for f in files:
        p = os.path.join(folder, f)
        with open(p, 'rb') as fh:
            if fh.read(4) == b'PK\x03\x04':
                paths.append(p)
paths.sort()
for i, p in enumerate(paths):
    if i % shards != shard:
        continue
    try:
        with zipfile.ZipFile(p) as z:
            infos = z.infolist()
    except Exception:
        print('BAD\t' + p)
        continue
    print('FILE\t' + p)
    folders = {}
    for info in infos:
        name = info.orig_filename
        if not info.flag_bits & 0x800:
            name = name.encode('cp437').decode('cp1252', errors='replace')
        parts = name[:1023].split('/')
        shown = []
        for part in parts[:-1]:
            if part in ('', '.'):
                continue
            key = '/'.join(shown + [part.lower()]).lower()
            folders.setdefault(key, part)
            shown.append(folders[key])
        if parts[-1]:
            print('\t' + '/'.join(shown + [parts[-1]]) + ' ' + str(info.file_size))
