#!/usr/bin/python3
# The structure oracle of data/doc_structure.txt: bookmark names and the targets of hyperlinks
# and page references as LibreOffice's .docx of each listed corpus file has them (python-docx's
# XML).  /usr/bin/python3 doc_structure.py CORPUS_DIR > data/doc_structure.txt
# Lines: file B name | file H address-or-#anchor | file R bookmark (a PAGEREF field's target)
import os, re, subprocess, sys, tempfile

import docx
from docx.oxml.ns import qn

FILES = ['hyperlink.doc', 'pageref.doc', 'parentinvguid.doc', '61490.doc', '53379.doc',
         'Bug52032_3.doc']

corpus = sys.argv[1]
with tempfile.TemporaryDirectory() as tmp:
    for name in FILES:
        subprocess.run(['soffice', '--headless', '--convert-to', 'docx', '--outdir', tmp,
                        os.path.join(corpus, name)], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=dict(os.environ, HOME=tmp))
        path = os.path.join(tmp, os.path.splitext(name)[0] + '.docx')
        if not os.path.exists(path):
            continue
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
        for m in re.finditer(r'HYPERLINK\s+(?:\\l\s+)?"([^"]*)"', code):
            print('\t'.join([name, 'H', m.group(1) if '\\l' not in m.group(0) else '#' + m.group(1)]))
