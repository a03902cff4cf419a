#!/usr/bin/python3
"""Writes program_link.doc with LibreOffice: one link whose target is neither a web nor a mail
address but an address of another scheme ("penwick-recorder://go"). The flat
document is the view tests' links fixture's but for its body.

    /usr/bin/python3 make_program_link_fixture.py OUTPUT_FOLDER
"""
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[4] / "word/layout/tests/data"))
import make_link_fixture  # noqa: E402

BODY = """ <office:body>
  <office:text>
   <text:p>Start <text:a xlink:type="simple" xlink:href="penwick-recorder://go">the recorder</text:a> now.</text:p>
  </office:text>
 </office:body>
</office:document>
"""


def write_doc(name, body, out):
    """name.doc in out: the links fixture's flat document with the body given."""
    document = make_link_fixture.DOCUMENT.split(" <office:body>")[0] + body
    with tempfile.TemporaryDirectory() as folder:
        fodt = Path(folder) / (name + ".fodt")
        fodt.write_text(document, encoding="utf-8")
        make_link_fixture.convert(fodt, "doc", out)


def main():
    write_doc("program_link", BODY, Path(sys.argv[1]))


if __name__ == "__main__":
    main()
