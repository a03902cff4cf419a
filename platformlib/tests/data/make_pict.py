#!/usr/bin/python3
# Hand-built QuickDraw PICT pictures of the PICT player tests, version 1 and version 2, with
# lines, rectangles, ovals, patterns and colours; written with the 512-byte file preamble.
import struct, sys

def rect(t, l, b, r): return struct.pack('>4h', t, l, b, r)
def pt(v, h): return struct.pack('>2h', v, h)

def v1():
    body = b'\x11\x01'
    body += b'\x01' + struct.pack('>h', 10) + rect(0, 0, 150, 200)
    body += b'\x09' + b'\xff' * 8          # pen pattern: black
    body += b'\x0a' + b'\xff' * 8          # fill pattern: solid
    body += b'\x0e' + struct.pack('>I', 205) + b'\x34' + rect(20, 20, 60, 90)      # red fill
    body += b'\x0e' + struct.pack('>I', 409) + b'\x54' + rect(20, 110, 70, 180)    # blue oval
    body += b'\x0e' + struct.pack('>I', 341) + b'\x31' + rect(80, 20, 130, 90)     # green paint
    body += b'\x0e' + struct.pack('>I', 33) + b'\x20' + pt(90, 110) + pt(140, 190)  # black line
    body += b'\x50' + rect(80, 110, 140, 190)                                      # oval frame
    body += b'\xff'
    return struct.pack('>h', len(body) + 10) + rect(0, 0, 150, 200) + body

def v2():
    ops = b''
    def op(code, data=b''):
        nonlocal ops
        if len(ops) % 2: ops += b'\x00'
        ops += struct.pack('>H', code) + data
    op(0x0C00, struct.pack('>hh', -2, 0) + struct.pack('>II', 72 << 16, 72 << 16) +
       rect(0, 0, 150, 200) + b'\x00' * 4)
    op(0x001E)
    op(0x0001, struct.pack('>h', 10) + rect(0, 0, 150, 200))
    op(0x0009, b'\xff' * 8)
    op(0x000A, b'\xff' * 8)
    op(0x001A, struct.pack('>3H', 0xFFFF, 0x8000, 0))      # orange
    op(0x0034, rect(10, 10, 70, 100))
    op(0x001A, struct.pack('>3H', 0x8000, 0, 0x8000))      # purple
    op(0x0054, rect(10, 110, 70, 190))
    op(0x001A, struct.pack('>3H', 0, 0x8000, 0x8000))      # teal
    poly = struct.pack('>h', 10 + 4 * 4) + rect(80, 20, 140, 100) + pt(80, 60) + pt(140, 100) + pt(140, 20) + pt(80, 60)
    op(0x0074, poly)
    op(0x001A, struct.pack('>3H', 0, 0, 0))
    op(0x0030, rect(80, 110, 140, 190))
    op(0x0020, pt(85, 115) + pt(135, 185))
    op(0x00FF)
    head = struct.pack('>h', 0) + rect(0, 0, 150, 200) + b'\x00\x11\x02\xff'
    return head + ops

for name, data in (('vector1.pict', v1()), ('vector2.pict', v2())):
    open(name, 'wb').write(b'\x00' * 512 + data)
