#!/usr/bin/python3
"""Writes colours.fodt (flat OpenDocument text) and colours.doc from it with LibreOffice: white
words on the page, white words on a black character background, white words in a table cell
shaded black, and black words; Liberation Sans at 12 points.

    /usr/bin/python3 make_colours_fixture.py OUTPUT_FOLDER
"""
import sys
from pathlib import Path

from fodt_fixture import write_doc

STYLES = """
  <style:style style:name="W" style:family="text"><style:text-properties fo:color="#ffffff"/></style:style>
  <style:style style:name="WB" style:family="text"><style:text-properties fo:color="#ffffff" fo:background-color="#000000"/></style:style>
  <style:style xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" style:name="C" style:family="table-cell"><style:table-cell-properties fo:background-color="#000000" fo:border="0.5pt solid #000000"/></style:style>
 """
BODY = """   <text:p><text:span text:style-name="W">white on the page</text:span></text:p>
   <text:p><text:span text:style-name="WB">white on black</text:span></text:p>
   <table:table xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" table:name="T">
    <table:table-column/>
    <table:table-row><table:table-cell table:style-name="C" office:value-type="string"><text:p><text:span text:style-name="W">white in a black cell</text:span></text:p></table:table-cell></table:table-row>
   </table:table>
   <text:p>black words</text:p>
"""


def main():
    write_doc(Path(sys.argv[1]), "colours", BODY, STYLES)


if __name__ == "__main__":
    main()
