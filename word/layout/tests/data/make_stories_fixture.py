#!/usr/bin/python3
"""Writes stories.fodt (flat OpenDocument text) and stories.doc from it with LibreOffice: forty
paragraphs of text with two footnotes, two endnotes, two comments and a text box among them,
enough text for antiword to read its notes; Liberation Sans at 12 points.

    /usr/bin/python3 make_stories_fixture.py OUTPUT_FOLDER
"""
import sys

from fodt_fixture import write_doc

WORDS = "the quick brown fox jumps over the lazy dog and runs far away".split()


def filler(i):
    return " ".join(WORDS[(i + k) % len(WORDS)] for k in range(24))


def note(cls, ident, citation, body):
    return (f'<text:note text:id="{ident}" text:note-class="{cls}">'
            f'<text:note-citation>{citation}</text:note-citation>'
            f'<text:note-body><text:p>{body}</text:p></text:note-body></text:note>')


def main():
    marks = {
        3: note("footnote", "f1", "1", "First footnote of the fixture."),
        9: note("footnote", "f2", "2", "Second footnote, a little longer than the first one."),
        14: note("endnote", "e1", "i", "First endnote."),
        21: note("endnote", "e2", "ii", "Second endnote with more words in it."),
        17: '<office:annotation><dc:creator>a</dc:creator><text:p>A comment on this.</text:p></office:annotation>',
        26: '<office:annotation><dc:creator>b</dc:creator><text:p>Another comment.</text:p></office:annotation>',
        30: ('<draw:frame draw:name="box" text:anchor-type="as-char" svg:width="2in" svg:height="0.6in">'
             '<draw:text-box><text:p>Text in the box.</text:p></draw:text-box></draw:frame>'),
    }
    body = "".join(f"   <text:p>Paragraph {i}: {filler(i)}{marks.get(i, '')} end.</text:p>\n"
                   for i in range(40))
    write_doc(sys.argv[1], "stories", body)


if __name__ == "__main__":
    main()
