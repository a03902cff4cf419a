#!/usr/bin/python3
"""Writes commands.doc with LibreOffice: three paragraphs, a hidden bookmark ("_Hidden", on
"First") before a visible one ("visible", on "third"), for the bookmark and link commands;
and commands.docx, LibreOffice's package of that document, for the list dialog on a package.
The flat document is the view tests' links fixture's but for its body.

    /usr/bin/python3 make_commands_fixture.py OUTPUT_FOLDER
"""
import sys
from pathlib import Path

from make_program_link_fixture import make_link_fixture, write_doc

BODY = """ <office:body>
  <office:text>
   <text:p><text:bookmark-start text:name="_Hidden"/>First<text:bookmark-end text:name="_Hidden"/> paragraph here.</text:p>
   <text:p>Second paragraph.</text:p>
   <text:p>The <text:bookmark-start text:name="visible"/>third<text:bookmark-end text:name="visible"/> paragraph.</text:p>
  </office:text>
 </office:body>
</office:document>
"""


def main():
    out = Path(sys.argv[1])
    write_doc("commands", BODY, out)
    make_link_fixture.convert(out / "commands.doc", "docx", out)


if __name__ == "__main__":
    main()
