#!/usr/bin/python3
"""Writes commands.doc with LibreOffice: three paragraphs, a hidden bookmark ("_Hidden", on
"First") before a visible one ("visible", on "third"), for the bookmark and link commands.
The flat document is the view tests' links fixture's but for its body.

    /usr/bin/python3 make_commands_fixture.py OUTPUT_FOLDER
"""
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[4] / "word/layout/tests/data"))
import make_link_fixture  # noqa: E402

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
    document = make_link_fixture.DOCUMENT.split(" <office:body>")[0] + BODY
    with tempfile.TemporaryDirectory() as folder:
        fodt = Path(folder) / "commands.fodt"
        fodt.write_text(document, encoding="utf-8")
        make_link_fixture.convert(fodt, "doc", out)


if __name__ == "__main__":
    main()
