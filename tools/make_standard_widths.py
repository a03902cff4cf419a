#!/usr/bin/python3
"""Writes pdf/reader/StandardFontWidths.cpp: the advance widths of the twelve Latin standard
fonts (Times, Helvetica, Courier in four styles), Symbol and ZapfDingbats from the
metric-compatible URW fonts' AFM files that Debian ships (fonts-urw-base35), for the glyphs the
reader's glyph-name tables name (the Latin table; for Symbol and ZapfDingbats their own too).

    /usr/bin/python3 tools/make_standard_widths.py > pdf/reader/StandardFontWidths.cpp
"""
import os
import re
import sys

AFM = '/usr/share/fonts/type1/urw-base35'
FONTS = [  # the standard font, its URW metric twin
    ('Courier', 'NimbusMonoPS-Regular'),
    ('Courier-Bold', 'NimbusMonoPS-Bold'),
    ('Courier-BoldOblique', 'NimbusMonoPS-BoldItalic'),
    ('Courier-Oblique', 'NimbusMonoPS-Italic'),
    ('Helvetica', 'NimbusSans-Regular'),
    ('Helvetica-Bold', 'NimbusSans-Bold'),
    ('Helvetica-BoldOblique', 'NimbusSans-BoldItalic'),
    ('Helvetica-Oblique', 'NimbusSans-Italic'),
    ('Times-Bold', 'NimbusRoman-Bold'),
    ('Times-BoldItalic', 'NimbusRoman-BoldItalic'),
    ('Times-Italic', 'NimbusRoman-Italic'),
    ('Times-Roman', 'NimbusRoman-Regular'),
    ('Symbol', 'StandardSymbolsPS'),
    ('ZapfDingbats', 'D050000L'),
]
SYMBOLIC = ('Symbol', 'ZapfDingbats')


def glyph_names(root, table):
    text = open(os.path.join(root, 'pdf/reader', table)).read()
    return set(re.findall(r'\{"/([A-Za-z0-9_.]+)",', text))


def widths(path, names):
    out = {}
    for line in open(path, encoding='latin-1'):
        m = re.match(r'C -?\d+ ; WX (\d+) ; N (\S+) ;', line)
        if m and m.group(2) in names:
            out[m.group(2)] = int(m.group(1))
    return sorted(out.items())


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    latin = glyph_names(root, 'PDFGlyphNames.cpp')
    symbolic = latin | glyph_names(root, 'SymbolFontGlyphs.cpp')
    print('// The advance widths (thousandths of the text size) of the twelve Latin standard fonts, Symbol')
    print('// and ZapfDingbats, keyed by glyph name, from the AFM files of Debian\'s fonts-urw-base35 (the')
    print('// metric-compatible URW fonts).  Written by tools/make_standard_widths.py; do not edit.')
    print('#include "pdf/reader/StandardFontWidths.h"')
    print()
    print('namespace pdf {')
    print()
    print('namespace {')
    print()
    for font, twin in FONTS:
        table = widths(os.path.join(AFM, twin + '.afm'), symbolic if font in SYMBOLIC else latin)
        if not table:
            sys.exit('no widths read from ' + twin)
        ident = 'k' + font.replace('-', '')
        print('constexpr StandardGlyphWidth %s[] = {' % ident)
        for name, w in table:
            print('    {"/%s", %d},' % (name, w))
        print('};')
        print()
    print('}  // namespace')
    print()
    print('const StandardFontWidths kStandardFonts[] = {')
    for font, _ in FONTS:
        ident = 'k' + font.replace('-', '')
        print('    {"%s", %s, sizeof(%s) / sizeof(%s[0])},' % (font, ident, ident, ident))
    print('};')
    print('const uint32_t kStandardFontCount = sizeof(kStandardFonts) / sizeof(kStandardFonts[0]);')
    print()
    print('}  // namespace pdf')


if __name__ == '__main__':
    main()
