#!/usr/bin/python3
"""Writes hidden.fodt (flat OpenDocument text) and hidden.doc from it with LibreOffice:
paragraphs with hidden runs (a style that does not display them) at their start, middle and
end, a whole hidden paragraph, links (their field codes hidden), and a hidden last paragraph;
Liberation Sans at 12 points.  hidden_shown.txt beside them is the text a reader shows, one
paragraph a line (hidden text left out, links by their text).

    /usr/bin/python3 make_hidden_fixture.py OUTPUT_FOLDER
"""
import sys
from pathlib import Path

from fodt_fixture import write_doc

STYLES = """
  <style:style style:name="H" style:family="text"><style:text-properties text:display="none"/></style:style>
  <style:style style:name="HP" style:family="paragraph"><style:text-properties text:display="none"/></style:style>
 """
WORDS = "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima".split()


def words(i, n):
    return " ".join(WORDS[(i + k) % len(WORDS)] for k in range(n))


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    body = []
    shown = []
    for i in range(12):
        hidden = f'<text:span text:style-name="H">secret{i} </text:span>'
        kind = i % 4
        if kind == 0:
            text = f"{hidden}{words(i, 18)} end."
            shown.append(f"{words(i, 18)} end.")
        elif kind == 1:
            text = f"{words(i, 9)} {hidden}{words(i + 3, 9)} end."
            shown.append(f"{words(i, 9)} {words(i + 3, 9)} end.")
        elif kind == 2:
            text = (f'{words(i, 6)} <text:a xlink:type="simple" xlink:href="https://example.org/{i}">'
                    f'link {i}</text:a> {words(i + 1, 8)} end.')
            shown.append(f"{words(i, 6)} link {i} {words(i + 1, 8)} end.")
        else:
            text = f"{words(i, 16)} end{hidden}"
            shown.append(f"{words(i, 16)} end")
        body.append(f"   <text:p>{text}</text:p>")
        if i == 5:
            body.append('   <text:p text:style-name="HP">a paragraph all hidden</text:p>')
    body.append("   <text:p>the last shown paragraph.</text:p>")
    shown.append("the last shown paragraph.")
    (out / "hidden_shown.txt").write_text("\n".join(shown) + "\n", encoding="utf-8")
    body.append('   <text:p text:style-name="HP">hidden at the end</text:p>')
    write_doc(out, "hidden", "\n".join(body) + "\n", STYLES)


if __name__ == "__main__":
    main()
