#!/usr/bin/python3
# Writes a long generated document as flat ODF text for LibreOffice to turn into .doc, for
# word_memory_bench: paragraphs of seeded random words with bold and italic runs, a heading
# every 40 paragraphs, a footnote every 60, a comment every 200, a two-by-two table every 300
# and a header, until the text holds about CHARACTERS characters; with "short", paragraphs of
# one to three words alone (a paragraph for every dozen characters).
#   /usr/bin/python3 make_long_doc.py CHARACTERS OUT.fodt [short]
#   soffice --headless --norestore --convert-to doc:"MS Word 97" --outdir DIR OUT.fodt
import random
import sys
from xml.sax.saxutils import escape

WORDS = ("alpha beta gamma delta document paragraph handheld office suite memory window "
         "cache table piece story reader text format device screen letter number page "
         "line margin").split()

HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
  <style:style style:name="I" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Standard">
   <style:header><text:p>Generated document</text:p></style:header>
  </style:master-page>
 </office:master-styles>
 <office:body>
  <office:text>
"""
TAIL = """  </office:text>
 </office:body>
</office:document>
"""


def sentence(rng, low, high):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(low, high))).capitalize() + "."


def paragraph(rng):
    # Plain words with a bold or an italic run now and then; the characters it holds.
    parts, count = [], 0
    for _ in range(rng.randint(2, 6)):
        s = sentence(rng, 6, 20) + " "
        count += len(s)
        style = rng.choice((None, None, None, "B", "I"))
        parts.append(escape(s) if style is None else
                     '<text:span text:style-name="%s">%s</text:span>' % (style, escape(s)))
    return "".join(parts), count


def main():
    target, out = int(sys.argv[1]), sys.argv[2]
    short = len(sys.argv) > 3 and sys.argv[3] == "short"
    rng = random.Random(38)
    total, n = 0, 0
    with open(out, "w", encoding="utf-8") as f:
        f.write(HEAD)
        while short and total < target:
            words = " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 3)))
            f.write("<text:p>%s</text:p>\n" % escape(words))
            total += len(words) + 1
        while total < target:
            n += 1
            if n % 40 == 1:
                s = sentence(rng, 2, 5)
                f.write('<text:h text:outline-level="1">%s</text:h>\n' % escape(s))
                total += len(s) + 1
            body, count = paragraph(rng)
            if n % 60 == 0:
                body += ('<text:note text:note-class="footnote"><text:note-body><text:p>%s'
                         '</text:p></text:note-body></text:note>' % escape(sentence(rng, 5, 12)))
            if n % 200 == 0:
                body += ('<office:annotation><dc:creator>Bench</dc:creator><text:p>%s</text:p>'
                         '</office:annotation>' % escape(sentence(rng, 3, 8)))
            f.write("<text:p>%s</text:p>\n" % body)
            total += count + 1
            if n % 300 == 0:
                cells = "".join("<table:table-row>%s</table:table-row>" % "".join(
                    "<table:table-cell><text:p>%s</text:p></table:table-cell>"
                    % escape(sentence(rng, 1, 4)) for _ in range(2)) for _ in range(2))
                f.write('<table:table table:name="T%d"><table:table-column '
                        'table:number-columns-repeated="2"/>%s</table:table>\n' % (n, cells))
        f.write(TAIL)


if __name__ == "__main__":
    main()
