#!/usr/bin/python3
# The properties oracle of data/doc_properties.txt: each listed corpus .doc converted once by
# LibreOffice to .docx and read with python-docx, its properties resolved through the run, its
# character style, the paragraph style chain and the document defaults.
#
#   /usr/bin/python3 doc_properties.py CORPUS_DIR > data/doc_properties.txt
#   /usr/bin/python3 doc_properties.py --files A.doc B.doc ...   (any files, same lines)
#
# (soffice --headless --convert-to docx --outdir TMP FILE for each file.)  Lines, tab-separated:
#   file P n alignment left right first_line before after      one per body paragraph, in order
#   file R n text bold italic underline strike caps small_caps half_points font colour highlight
#   file T cells...                                             cell counts of top-level rows
# Lengths in twips; colour RRGGBB or "auto"; highlight 0/1; text with \t, \n and \\ escaped.
import os, subprocess, sys, tempfile

import docx
from docx.oxml.ns import qn
from docx.text.paragraph import Paragraph
from docx.text.run import Run

FILES = [
    'page-break.doc', 'page-break-before.doc', 'lists-margins.doc', 'hyperlink.doc',
    'pageref.doc', 'documentProperties.doc', 'Bug46817.doc', 'equation.doc', '61490.doc',
    '53379.doc', 'Bug52032_3.doc', 'parentinvguid.doc', 'o_kurs.doc', 'ob_is.doc',
]

ALIGN = {'left': 0, 'start': 0, 'center': 1, 'right': 2, 'end': 2, 'both': 3, 'distribute': 4}


def chain(style):
    while style is not None:
        yield style
        style = style.base_style


def defaults(document):
    rpr = document.styles.element.find(qn('w:docDefaults'))
    return rpr


def run_value(run, paragraph, getter, default):
    value = getter(run.font)
    if value is not None:
        return value
    if run.style is not None and run.style.name != 'Default Paragraph Font':
        for s in chain(run.style):
            value = getter(s.font)
            if value is not None:
                return value
    for s in chain(paragraph.style):
        value = getter(s.font)
        if value is not None:
            return value
    return default


def para_value(paragraph, getter, default):
    value = getter(paragraph.paragraph_format)
    if value is not None:
        return value
    for s in chain(paragraph.style):
        value = getter(s.paragraph_format)
        if value is not None:
            return value
    return default


def default_run(document):
    """Size (half-points) and font of the document defaults."""
    size, font = 20, ''
    dd = document.styles.element.find(qn('w:docDefaults'))
    if dd is not None:
        rpr = dd.find(qn('w:rPrDefault'))
        rpr = rpr.find(qn('w:rPr')) if rpr is not None else None
        if rpr is not None:
            sz = rpr.find(qn('w:sz'))
            if sz is not None:
                size = int(sz.get(qn('w:val')))
            fonts = rpr.find(qn('w:rFonts'))
            if fonts is not None and fonts.get(qn('w:ascii')):
                font = fonts.get(qn('w:ascii'))
    return size, font


def twips(length):
    return 0 if length is None else int(round(length.twips))


def escape(text):
    return text.replace('\\', '\\\\').replace('\t', '\\t').replace('\n', '\\n')


def report(target, name):
    """The P, R and T lines of one .docx under the document's name."""
    document = docx.Document(target)
    size_default, font_default = default_run(document)
    body = document.element.body
    for n, p in enumerate(body.iter(qn('w:p'))):
        paragraph = Paragraph(p, document._body)
        jc = 0
        ppr = p.find(qn('w:pPr'))
        direct = ppr.find(qn('w:jc')) if ppr is not None else None
        if direct is not None:
            jc = ALIGN.get(direct.get(qn('w:val')), 0)
        else:
            for s in chain(paragraph.style):
                spr = s.element.find(qn('w:pPr'))
                j = spr.find(qn('w:jc')) if spr is not None else None
                if j is not None:
                    jc = ALIGN.get(j.get(qn('w:val')), 0)
                    break
        fields = [jc] + [twips(para_value(paragraph, g, None)) for g in (
            lambda f: f.left_indent, lambda f: f.right_indent,
            lambda f: f.first_line_indent, lambda f: f.space_before,
            lambda f: f.space_after)]
        print('\t'.join([name, 'P', str(n)] + [str(v) for v in fields]))
        for r in p.iter(qn('w:r')):
            run = Run(r, paragraph)
            text = run.text
            if not text:
                continue
            bold = run_value(run, paragraph, lambda f: f.bold, False)
            italic = run_value(run, paragraph, lambda f: f.italic, False)
            underline = run_value(run, paragraph, lambda f: f.underline, False)
            strike = run_value(run, paragraph, lambda f: f.strike, False)
            caps = run_value(run, paragraph, lambda f: f.all_caps, False)
            small = run_value(run, paragraph, lambda f: f.small_caps, False)
            size = run_value(run, paragraph, lambda f: f.size, None)
            half = size_default if size is None else int(round(size.pt * 2))
            font = run_value(run, paragraph, lambda f: f.name, None) or font_default
            colour = run_value(run, paragraph,
                               lambda f: f.color.rgb if f.color.type is not None else None,
                               None)
            highlight = run_value(run, paragraph, lambda f: f.highlight_color, None)
            print('\t'.join([name, 'R', str(n), escape(text)] + [str(int(bool(v))) for v in (
                bold, italic, underline not in (False, None, 0), strike, caps, small)] +
                [str(half), font, str(colour) if colour is not None else 'auto',
                 '1' if highlight not in (None, 0) else '0']))
    for table in body.iterchildren(qn('w:tbl')):
        counts = [str(len(tr.findall(qn('w:tc')))) for tr in table.iterchildren(qn('w:tr'))]
        print('\t'.join([name, 'T'] + counts))


def convert(source, folder):
    """LibreOffice's .docx of the document in the folder, or None."""
    subprocess.run(['soffice', '--headless', '--convert-to', 'docx', '--outdir', folder, source],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False,
                   env=dict(os.environ, HOME=folder))
    target = os.path.join(folder, os.path.splitext(os.path.basename(source))[0] + '.docx')
    return target if os.path.exists(target) else None


def main():
    # doc_properties.py --files A.doc B.doc ...: the same lines for those files.
    files = sys.argv[2:] if sys.argv[1] == '--files' else [os.path.join(sys.argv[1], n) for n in FILES]
    with tempfile.TemporaryDirectory() as tmp:
        for source in files:
            target = convert(source, tmp)
            if target is not None:
                report(target, os.path.basename(source))


if __name__ == '__main__':
    main()
