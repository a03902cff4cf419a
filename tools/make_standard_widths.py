#!/usr/bin/python3
"""Writes pdf/reader/StandardFontWidths.cpp: the advance widths of the twelve Latin standard
fonts (Times, Helvetica, Courier in four styles) from the metric-compatible URW fonts' AFM files
that Debian ships (fonts-urw-base35), for the glyphs the reader's glyph-name table names.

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
]


def glyph_names(root):
    text = open(os.path.join(root, 'pdf/reader/PDFGlyphNames.cpp')).read()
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
    names = glyph_names(root)
    print('// The advance widths (thousandths of the text size) of the twelve Latin standard fonts,')
    print('// keyed by glyph name, from the AFM files of Debian\'s fonts-urw-base35 (the metric-compatible')
    print('// URW fonts).  Written by tools/make_standard_widths.py; do not edit.')
    print('#include "pdf/reader/StandardFontWidths.h"')
    print()
    print('namespace pdf {')
    print()
    print('namespace {')
    print()
    for font, twin in FONTS:
        table = widths(os.path.join(AFM, twin + '.afm'), names)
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
