#!/usr/bin/python3
# Writes xls_globals.txt beside this script: what python3-xlrd reads of the workbook globals of
# every corpus .xls (date mode, worksheet names and visibility, number formats, fonts, palette,
# XF count; built-in formats only where a FORMAT record gives them another text), or "refused" for a file xlrd does not read. Run once; the output is committed:
#   /usr/bin/python3 sheet/engine/tests/data/make_xls_globals.py ../shared/corpus
import glob
import os
import sys

import xlrd

corpus = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))
out = open(os.path.join(here, 'xls_globals.txt'), 'w')
for path in sorted(glob.glob(os.path.join(corpus, 'spreadsheet', '*.xls'))):
    name = os.path.basename(path)
    try:
        bk = xlrd.open_workbook(path, formatting_info=True, on_demand=True, logfile=open(os.devnull, 'w'))
    except Exception:
        out.write('file %s refused\n' % name)
        continue
    if bk.biff_version != 80:
        out.write('file %s biff %d\n' % (name, bk.biff_version))
        continue
    out.write('file %s\n' % name)
    out.write('datemode %d\n' % bk.datemode)
    for i, n in enumerate(bk.sheet_names()):
        out.write('sheet %d %d %s\n' % (i, bk._sheet_visibility[i], n.encode('unicode_escape').decode('ascii')))
    for key in sorted(bk.format_map):
        f = bk.format_map[key]
        if xlrd.formatting.std_format_strings.get(key) == f.format_str:
            continue  # xlrd's own text of a built-in id (no FORMAT record, or the same text)
        out.write('fmt %d %s\n' % (key, (f.format_str or '').encode('unicode_escape').decode('ascii')))
    for i, f in enumerate(bk.font_list):
        if i == 4:
            continue
        out.write('font %d %d %d %d %d %d %d %d %s\n' % (i, f.height, f.weight, f.italic, f.underline_type,
                                                      f.colour_index, f.family, f.character_set,
                                                      f.name.encode('unicode_escape').decode('ascii')))
    for i in range(8, 64):
        rgb = bk.colour_map.get(i)
        if rgb is not None and rgb != xlrd.formatting.default_palette[80][i - 8]:
            out.write('colour %d %02X%02X%02X\n' % (i, rgb[0], rgb[1], rgb[2]))
    out.write('xfs %d\n' % len(bk.xf_list))
    bk.release_resources()
out.close()
