#!/usr/bin/python3
"""Writes the hand-made PDF fixtures of the reader's tests: base.pdf (a classic table),
hybrid.pdf (a table whose trailer names a cross-reference stream with /XRefStm) and
predictors.pdf (Flate streams with PNG and TIFF predictors).  See README."""
import zlib


def png_rows(data, columns, filters):
    """PNG-encodes rows of `columns` bytes, one filter type per row (0 None, 1 Sub, 2 Up)."""
    out = bytearray()
    previous = bytes(columns)
    for index in range(0, len(data), columns):
        row = data[index:index + columns].ljust(columns, b' ')
        kind = filters[(index // columns) % len(filters)]
        encoded = bytearray(row)
        for i in range(columns):
            if kind == 1:
                encoded[i] = (row[i] - (row[i - 1] if i > 0 else 0)) & 0xFF
            elif kind == 2:
                encoded[i] = (row[i] - previous[i]) & 0xFF
        out.append(kind)
        out += encoded
        previous = row
    return bytes(out)


def tiff_rows(data, columns):
    out = bytearray()
    for index in range(0, len(data), columns):
        row = data[index:index + columns]
        out += bytes([row[0]] + [(row[i] - row[i - 1]) & 0xFF for i in range(1, len(row))])
    return bytes(out)


def stream(dictionary, data):
    return b'<< ' + dictionary + b' /Length ' + str(len(data)).encode() + b' >>\nstream\n' + \
        data + b'\nendstream'


def write_pdf(path, objects, trailer, extra_sections=None):
    pdf = bytearray(b'%PDF-1.5\n%\xe2\xe3\xcf\xd3\n')
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(pdf))
        pdf += str(number).encode() + b' 0 obj\n' + body + b'\nendobj\n'
    if extra_sections:
        return extra_sections(pdf, offsets)
    xref = len(pdf)
    pdf += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
    for offset in offsets:
        pdf += b'%010d 00000 n \n' % offset
    pdf += b'trailer\n<< /Size %d ' % (len(objects) + 1) + trailer + b' >>\nstartxref\n%d\n%%%%EOF\n' % xref
    open(path, 'wb').write(pdf)


content1 = b'BT /F1 12 Tf 72 720 Td (Hello) Tj ET'
content2a = b'0 0 m 10 10 l'
content2b = b'S'
content3 = b'q 1 0 0 1 0 0 cm 0.5 g 0 0 100 100 re f Q'
tiff_data = bytes(range(0, 96, 3))

objects = [
    b'<< /Type /Catalog /Pages 2 0 R >>',
    b'<< /Type /Pages /Kids [ 3 0 R 4 0 R 5 0 R ] /Count 3 /MediaBox [ 0 0 612.9 792 ] >>',
    b'<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Rotate 90 /Resources << /ProcSet [ /PDF /Text ] >> >>',
    b'<< /Type /Page /Parent 2 0 R /Contents [ 7 0 R 8 0 R ] /CropBox [ 10 20 300 400 ] /UserUnit 2 >>',
    b'<< /Type /Page /Parent 2 0 R /Contents 9 0 R /MediaBox [ 612 792 0 0 ] /Rotate -90 >>',
    stream(b'/Filter /FlateDecode', zlib.compress(content1)),
    stream(b'', content2a),
    stream(b'/Filter [ /FlateDecode ]', zlib.compress(content2b)),
    stream(b'/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5 >>',
           zlib.compress(png_rows(content3, 5, [2, 1, 0]))),
    stream(b'/Filter /FlateDecode /DecodeParms << /Predictor 2 /Columns 8 /Colors 1 >>',
           zlib.compress(tiff_rows(tiff_data, 8))),
    b'[ 1 -2.5 +3 .5 (a\\(b\\)c) <414243> /Name true false null [ 1 [ 2 [ 3 ] ] ] << /Nested << /Deep 1 >> >> ]',
    b'<< /Title (Fixture) /Producer (make_fixtures) >>',
]

write_pdf('base.pdf', objects, b'/Root 1 0 R /Info 12 0 R')


def hybrid(pdf, offsets):
    # The table leaves object 12 out; only the cross-reference stream lists it.
    xref_stream_number = len(objects) + 1
    entries = bytearray()
    for number in range(0, xref_stream_number + 1):
        if number == 12:
            entries += bytes([1]) + offsets[11].to_bytes(4, 'big') + bytes([0])
        else:
            entries += bytes([0, 0, 0, 0, 0, 0])
    stream_offset = len(pdf)
    pdf += b'%d 0 obj\n' % xref_stream_number + stream(
        b'/Type /XRef /Size %d /W [ 1 4 1 ]' % (xref_stream_number + 1), bytes(entries)) + b'\nendobj\n'
    xref = len(pdf)
    pdf += b'xref\n0 %d\n0000000000 65535 f \n' % (xref_stream_number + 1)
    for number, offset in enumerate(offsets, start=1):
        if number == 12:
            pdf += b'0000000000 00001 f \n'
        else:
            pdf += b'%010d 00000 n \n' % offset
    pdf += b'%010d 00000 n \n' % stream_offset
    pdf += b'trailer\n<< /Size %d /Root 1 0 R /Info 12 0 R /XRefStm %d >>\nstartxref\n%d\n%%%%EOF\n' % (
        xref_stream_number + 1, stream_offset, xref)
    open('hybrid.pdf', 'wb').write(pdf)


write_pdf('hybrid.pdf', objects, b'', extra_sections=hybrid)
