#!/usr/bin/python3
# The structure oracle of data/doc_structure.txt: bookmark names and the targets of hyperlinks
# and page references as LibreOffice's .docx of each listed corpus file has them (python-docx's
# XML).  /usr/bin/python3 doc_structure.py CORPUS_DIR > data/doc_structure.txt
# (or --files A.doc B.doc ... for any files)
# Lines: file B name | file H address-or-#anchor | file R bookmark (a PAGEREF field's target) |
#        file G extension width height (an inline picture: its media file's kind, twips)
import os, re, subprocess, sys, tempfile

import docx
from docx.oxml.ns import qn

FILES = ['hyperlink.doc', 'pageref.doc', 'parentinvguid.doc', '61490.doc', '53379.doc',
         'Bug52032_3.doc', 'picture.doc', 'testCroppedPictures.doc']


def report(path, name):
    """The B, H, R and G lines of one .docx under the document's name."""
    document = docx.Document(path)
    body = document.element.body
    rels = document.part.rels
    for b in body.iter(qn('w:bookmarkStart')):
        if b.get(qn('w:name')) != '_GoBack':
            print('\t'.join([name, 'B', b.get(qn('w:name'))]))
    for h in body.iter(qn('w:hyperlink')):
        rid = h.get(qn('r:id'))
        if rid is not None and rid in rels:
            print('\t'.join([name, 'H', rels[rid].target_ref]))
        elif h.get(qn('w:anchor')) is not None:
            print('\t'.join([name, 'H', '#' + h.get(qn('w:anchor'))]))
    code = ''.join(t.text or '' for t in body.iter(qn('w:instrText')))
    for f in body.iter(qn('w:fldSimple')):
        code += ' ' + f.get(qn('w:instr'), '')
    for m in re.finditer(r'PAGEREF\s+(\S+)', code):
        print('\t'.join([name, 'R', m.group(1)]))
    for inline in body.iter('{http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing}inline'):
        extent = inline.find('{http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing}extent')
        blip = next(inline.iter('{http://schemas.openxmlformats.org/drawingml/2006/main}blip'), None)
        rid = blip.get(qn('r:embed')) if blip is not None else None
        target = rels[rid].target_ref if rid in rels else ''
        print('\t'.join([name, 'G', os.path.splitext(target)[1].lstrip('.').lower(),
                         str(round(int(extent.get('cx')) / 635)),
                         str(round(int(extent.get('cy')) / 635))]))
    for m in re.finditer(r'HYPERLINK\s+(?:\\l\s+)?"([^"]*)"', code):
        print('\t'.join([name, 'H', m.group(1) if '\\l' not in m.group(0) else '#' + m.group(1)]))


def main():
    # doc_structure.py --files A.doc B.doc ...: the same lines for those files.
    files = sys.argv[2:] if sys.argv[1] == '--files' else [os.path.join(sys.argv[1], n) for n in FILES]
    with tempfile.TemporaryDirectory() as tmp:
        for source in files:
            subprocess.run(['soffice', '--headless', '--convert-to', 'docx', '--outdir', tmp, source],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           env=dict(os.environ, HOME=tmp))
            path = os.path.join(tmp, os.path.splitext(os.path.basename(source))[0] + '.docx')
            if os.path.exists(path):
                report(path, os.path.basename(source))


if __name__ == '__main__':
    main()
