#!/usr/bin/python3
"""Writes text_boxes.fodt (flat OpenDocument text) and text_boxes.doc from it with LibreOffice:
twelve paragraphs with two text boxes among them, a short one and a longer one; Liberation Sans
at 12 points.

    /usr/bin/python3 make_text_box_fixture.py OUTPUT_FOLDER
"""
import sys

from fodt_fixture import write_doc


def box(name, text):
    return (f'<draw:frame draw:name="{name}" text:anchor-type="as-char" svg:width="2in" '
            f'svg:height="0.6in"><draw:text-box><text:p>{text}</text:p></draw:text-box></draw:frame>')


def main():
    marks = {2: box("first", "Short box."), 6: box("second", "The second box holds more words.")}
    body = "".join(f"   <text:p>Paragraph {i} of the text boxes fixture{marks.get(i, '')} end.</text:p>\n"
                   for i in range(12))
    write_doc(sys.argv[1], "text_boxes", body)


if __name__ == "__main__":
    main()
