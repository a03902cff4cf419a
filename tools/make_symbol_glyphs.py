#!/usr/bin/python3
"""Writes pdf/reader/SymbolFontGlyphs.cpp: the glyph names of the Symbol and ZapfDingbats
standard fonts with their Unicode characters (the Latin names among them too, as these fonts
give them: Symbol's bullet is U+2022), and each font's built-in encoding (code to character).  The names and codes come from the AFM files of Debian's fonts-urw-base35 (the
metric-compatible URW fonts); the character of each code is what pdftotext (poppler-utils)
reads from a page that shows the code in the font, unembedded and without /Encoding.

    /usr/bin/python3 tools/make_symbol_glyphs.py > pdf/reader/SymbolFontGlyphs.cpp
"""
import os
import re
import subprocess
import sys
import tempfile

AFM = '/usr/share/fonts/type1/urw-base35'
FONTS = [('Symbol', 'StandardSymbolsPS'), ('ZapfDingbats', 'D050000L')]


def afm_codes(path):
    codes = {}
    for line in open(path, encoding='latin-1'):
        m = re.match(r'C (\d+) ; WX \d+ ; N (\S+) ;', line)
        if m:
            codes[int(m.group(1))] = m.group(2)
    return codes


def page_pdf(font, codes):
    """One line a code: its number and "Q" in Helvetica, the code in the font, "Z"."""
    pages, lines, y = [], [], 780
    for i, code in enumerate(codes):
        lines.append('BT /F2 10 Tf 50 %d Td (%dQ) Tj /F1 10 Tf <%02X> Tj /F2 10 Tf (Z) Tj ET' % (y, code, code))
        y -= 12
        if y < 40 or i == len(codes) - 1:
            pages.append('\n'.join(lines))
            lines, y = [], 780
    helvetica = 3 + 2 * len(pages) + 1
    objects = ['<< /Type /Catalog /Pages 2 0 R >>',
               '<< /Type /Pages /Kids [%s] /Count %d >>' % (
                   ' '.join('%d 0 R' % (4 + 2 * i) for i in range(len(pages))), len(pages)),
               '<< /Type /Font /Subtype /Type1 /BaseFont /%s >>' % font]
    for i, content in enumerate(pages):
        objects.append('<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font '
                       '<< /F1 3 0 R /F2 %d 0 R >> >> /Contents %d 0 R >>' % (helvetica, 5 + 2 * i))
        objects.append('<< /Length %d >>\nstream\n%s\nendstream' % (len(content), content))
    objects.append('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>')
    out, offsets = '%PDF-1.4\n', []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        out += '%d 0 obj\n%s\nendobj\n' % (i + 1, body)
    xref = len(out)
    out += 'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
    out += ''.join('%010d 00000 n \n' % o for o in offsets)
    out += 'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref)
    return out.encode('latin-1')


def characters(font, codes):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, font + '.pdf')
        open(path, 'wb').write(page_pdf(font, codes))
        text = subprocess.run(['pdftotext', '-raw', path, '-'], capture_output=True, check=True).stdout.decode('utf-8')
    found = {}
    for m in re.finditer(r'(\d+)Q(.*)Z', text):
        if len(m.group(2)) == 1:
            found[int(m.group(1))] = ord(m.group(2))
    return found


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    names = {}
    encodings = []
    for font, twin in FONTS:
        codes = afm_codes(os.path.join(AFM, twin + '.afm'))
        chars = characters(font, sorted(codes))
        if len(chars) < 150:
            sys.exit('pdftotext read %d characters of %s' % (len(chars), font))
        table = [0] * 256
        for code, name in codes.items():
            if code in chars and code < 256:
                table[code] = chars[code]
                names.setdefault(name, chars[code])
        encodings.append((font, table))
    print('// The glyph names of the Symbol and ZapfDingbats standard fonts with their characters, and the')
    print('// two fonts\' built-in encodings.  Names and codes from the AFM files of Debian\'s')
    print('// fonts-urw-base35, characters as pdftotext reads each code.  Written by')
    print('// tools/make_symbol_glyphs.py; do not edit.')
    print('#include "pdf/reader/SymbolFontGlyphs.h"')
    print()
    print('namespace pdf {')
    print()
    print('// Sorted by name, byte-wise; both codes are the Unicode character.')
    print('const GlyphNameEntry kSymbolGlyphNames[] = {')
    for name in sorted(names, key=lambda n: ('/' + n).encode()):
        print('    {"/%s", 0x%04X, 0x%04X},' % (name, names[name], names[name]))
    print('};')
    print('const uint32_t kSymbolGlyphNameCount = sizeof(kSymbolGlyphNames) / sizeof(kSymbolGlyphNames[0]);')
    for font, table in encodings:
        print()
        print('const uint16_t k%sEncoding[256] = {' % font)
        for row in range(0, 256, 8):
            print('    ' + ' '.join('0x%04X,' % v for v in table[row:row + 8]))
        print('};')
    print()
    print('}  // namespace pdf')


if __name__ == '__main__':
    main()
