#!/usr/bin/python3
"""Checks a package saved from a source package, independently of the writer: the zip's CRCs,
every XML part well formed, every part the save does not rewrite byte-identical to the source's,
no calculation chain (nor its Override or relationship) left, and every Override and workbook
relationship naming a part that is there. Prints one line per problem; nothing when all is well.

Usage: xlsx_saved_check.py SOURCE.xlsx SAVED.xlsx
"""
import posixpath
import sys
import zipfile
import xml.etree.ElementTree as ET

CT = '{http://schemas.openxmlformats.org/package/2006/content-types}'
REL = '{http://schemas.openxmlformats.org/package/2006/relationships}'
REWRITTEN = ('.sheet.main+xml', '.sheet.macroEnabled.main+xml', '.template.main+xml',
             '.styles+xml', '.sharedStrings+xml', '.worksheet+xml', '.calcChain+xml', '.comments+xml')


def overrides(z):
    root = ET.fromstring(z.read('[Content_Types].xml'))
    return {o.get('PartName').lstrip('/'): o.get('ContentType') for o in root.iter(CT + 'Override')}


def rels_name(part):
    folder, name = posixpath.split(part)
    return posixpath.join(folder, '_rels', name + '.rels')


def main():
    source, saved = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2])
    problems = []
    bad = saved.testzip()
    if bad is not None:
        problems.append('crc ' + bad)
    names = {n.lower(): n for n in saved.namelist()}
    source_names = {n.lower(): n for n in source.namelist()}
    for name in saved.namelist():
        if name.endswith('.xml') or name.endswith('.rels') or name.endswith('.vml'):
            try:
                ET.fromstring(saved.read(name))
            except ET.ParseError as e:
                # A part may be as broken as it was in the source.
                kept = source_names.get(name.lower())
                try:
                    if kept is None:
                        raise ET.ParseError('new')
                    ET.fromstring(source.read(kept))
                    problems.append('xml %s: %s' % (name, e))
                except ET.ParseError:
                    if kept is None:
                        problems.append('xml %s: %s' % (name, e))
    types = overrides(source)
    saved_types = overrides(saved)
    workbook = next((p for p, t in types.items() if t.endswith('main+xml')), None)
    if workbook is None:
        for r in ET.fromstring(source.read('_rels/.rels')).iter(REL + 'Relationship'):
            if r.get('Type', '').endswith('/officeDocument'):
                workbook = r.get('Target').lstrip('/')
    workbook = workbook or 'xl/workbook.xml'
    skip = {'[content_types].xml', rels_name(workbook).lower()}
    skip |= {p.lower() for p, t in types.items() if t.endswith(REWRITTEN)}
    skip.add(workbook.lower())
    # Styles, strings and sheets named only by relationships (a Default content type covers them).
    wb_rels = source_names.get(rels_name(workbook).lower())
    if wb_rels:
        for r in ET.fromstring(source.read(wb_rels)).iter(REL + 'Relationship'):
            if r.get('Type', '').rsplit('/', 1)[-1] in ('styles', 'sharedStrings', 'worksheet', 'calcChain'):
                t = r.get('Target')
                skip.add((t.lstrip('/') if t.startswith('/') else posixpath.normpath(
                    posixpath.join(posixpath.dirname(workbook), t))).lower())
    for name in source.namelist():
        # VML drawings hold the note shapes, which are rewritten.
        if name.endswith('/') or name.lower() in skip or name.lower().endswith('.vml'):
            continue
        if name.lower() not in names:
            problems.append('missing ' + name)
        elif source.read(name) != saved.read(names[name.lower()]):
            problems.append('changed ' + name)
    for part, t in saved_types.items():
        if t.endswith('.calcChain+xml'):
            problems.append('calc chain override ' + part)
        if part.lower() not in names:
            problems.append('override without part ' + part)
    rels = rels_name(workbook)
    if rels.lower() in names:
        for r in ET.fromstring(saved.read(names[rels.lower()])).iter(REL + 'Relationship'):
            if r.get('Type', '').endswith('/calcChain'):
                problems.append('calc chain relationship')
            if r.get('TargetMode') == 'External':
                continue
            target = r.get('Target')
            joined = target.lstrip('/') if target.startswith('/') else posixpath.normpath(
                posixpath.join(posixpath.dirname(workbook), target))
            if joined.lower() not in names:
                problems.append('relationship without part ' + target)
    for name in saved.namelist():
        if 'calcchain' in name.lower():
            problems.append('calc chain part ' + name)
    for p in problems:
        print(p)


if __name__ == '__main__':
    main()
