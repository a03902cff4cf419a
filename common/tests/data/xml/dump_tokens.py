#!/usr/bin/python3
"""Writes what expat reports for each XML file given, as FILE.tokens, one event a line:
   S<TAB>depth<TAB>name{<TAB>attribute<TAB>value}   start of an element (attributes in order)
   E<TAB>depth<TAB>name                              end of an element
   T<TAB>depth<TAB>text                              character data, adjacent pieces joined
Depth counts from 0 at the root; text has the depth of the element it stands in.  Fields
are UTF-8 with backslash, tab, and control bytes written as \\\\, \\t, \\n, \\r and \\xHH.
Comments, processing instructions and the prolog are not events."""
import sys
import xml.parsers.expat


def escape(text):
    out = bytearray()
    for b in text.encode("utf-8"):
        if b == 0x5C:
            out += b"\\\\"
        elif b == 0x09:
            out += b"\\t"
        elif b == 0x0A:
            out += b"\\n"
        elif b == 0x0D:
            out += b"\\r"
        elif b < 0x20 or b == 0x7F:
            out += b"\\x%02X" % b
        else:
            out.append(b)
    return bytes(out)


def dump(data):
    lines = []
    depth = -1
    text = []

    def flush():
        if text:
            lines.append(b"T\t%d\t" % depth + escape("".join(text)))
            text.clear()

    def start(name, attributes):
        nonlocal depth
        flush()
        depth += 1
        fields = [b"S", b"%d" % depth, escape(name)]
        for i in range(0, len(attributes), 2):
            fields += [escape(attributes[i]), escape(attributes[i + 1])]
        lines.append(b"\t".join(fields))

    def end(name):
        nonlocal depth
        flush()
        lines.append(b"E\t%d\t" % depth + escape(name))
        depth -= 1

    def characters(data):
        if depth >= 0:
            text.append(data)

    parser = xml.parsers.expat.ParserCreate()
    parser.ordered_attributes = True
    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = characters
    parser.Parse(data, True)
    flush()
    return b"".join(line + b"\n" for line in lines)


if __name__ == "__main__":
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            data = f.read()
        with open(path + ".tokens", "wb") as f:
            f.write(dump(data))
