#!/usr/bin/env python3
"""What Python's own XML reader finds in word-processing packages, for the part tests.

package_oracle.py MODE PACKAGE...  prints, per package, a line "= PACKAGE" and then:
  fonts: "part<TAB>part name", then "name<TAB>family code<TAB>1 when without content" for every w:font of word/fontTable.xml (the part the main
         document's relationships name), in document order;
  rels:  "main<TAB>part name" and "rel<TAB>id<TAB>target<TAB>type's last segment" for every Relationship of the main
         document part's relationships part.
  styles: "style<TAB>id<TAB>name<TAB>type<TAB>default flag" for every style with an id, in
         document order, and "default<TAB>id" for python-docx's default paragraph style;
  props: (python-docx) "p<TAB>i<TAB>pStyle<TAB>style id<TAB>jc<TAB>left<TAB>right<TAB>first<TAB>
         before<TAB>after<TAB>line<TAB>lineRule<TAB>tabs" for every body paragraph and "r<TAB>i<TAB>j<TAB>
         rStyle<TAB>style id<TAB>b<TAB>i<TAB>u<TAB>strike<TAB>caps<TAB>size<TAB>font<TAB>color<TAB>
         highlight<TAB>vertAlign<TAB>position<TAB>typeface" for each of its runs: each value from
         the first of direct formatting, the style chain (python-docx's styles and base styles) and
         the document defaults that gives it; "-" none gives it, "?" python-docx refuses the value,
         "theme" a theme font; the typeface is the ASCII font with theme references resolved
         through the theme part's Latin typefaces.
  story: props over the main story's paragraphs in story order: the body's own, those of table
         cells (python-docx's cells) and of content controls; each "p" line ends with
         "<TAB>table depth<TAB>1 when a list id is given (directly or by the style chain)<TAB>left
         <TAB>right<TAB>first" (the indents with the list level's laid over the style chain's,
         "-" where the level is not found plainly: overrides, style links), and
         its "r" lines are every run of its own text (in wrappers too, not in text boxes), each
         ending with "<TAB>the run's w:t, w:delText and w:instrText texts", and after them comes
         "mark<TAB>i<TAB>-<TAB>..." with the run values of the paragraph mark and an empty text;
         then per notes or comments part "s<TAB>story" (1 footnotes, 4 endnotes, 3 comments) and
         the same lines for the paragraphs of the notes the main text refers to, in the order of
         the references.
  numbering: "lvl<TAB>numId<TAB>level<TAB>numFmt<TAB>lvlText<TAB>start<TAB>override flag" for every
         level of every "w:num" of the numbering part: the abstract numbering's level (through one
         "w:numStyleLink": the style's, or its bases', numbering id), then the list's
         "w:lvlOverride" ("w:startOverride", and a "w:lvl" laid over the level but for its start);
         "-" for a value not given.
Texts are printed with backslash escapes for tab, newline and backslash.
"""
import posixpath
import sys
import zipfile
import xml.etree.ElementTree as ET

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
R = "{http://schemas.openxmlformats.org/package/2006/relationships}"
FAMILIES = {"roman": 1, "swiss": 2, "modern": 3, "script": 4}


def esc(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def parse(archive, name):
    try:
        return ET.fromstring(archive.read(name))
    except Exception:
        return None


def main_part(archive):
    root = parse(archive, "_rels/.rels")
    if root is not None:
        for rel in root.iter(R + "Relationship"):
            if rel.get("Type", "").endswith("/officeDocument"):
                return rel.get("Target", "").lstrip("/")
    return "word/document.xml"


def rels_name(part):
    folder, name = posixpath.split(part)
    return posixpath.join(folder, "_rels", name + ".rels")


def part_of_type(archive, part, suffix):
    root = parse(archive, rels_name(part))
    if root is None:
        return None
    for rel in root.iter(R + "Relationship"):
        if rel.get("Type", "").endswith(suffix) and rel.get("TargetMode") != "External":
            target = rel.get("Target", "")
            if target.startswith("/"):
                return target[1:]
            return posixpath.normpath(posixpath.join(posixpath.dirname(part), target))
    return None


def fonts(archive):
    name = part_of_type(archive, main_part(archive), "/fontTable")
    root = parse(archive, name) if name else None
    if root is None:
        return
    print("part\t%s" % esc(name))
    for font in root.iter(W + "font"):
        family = font.find(W + "family")
        code = FAMILIES.get(family.get(W + "val"), 0) if family is not None else 0
        # An element without content may have been written as an empty-element tag.
        bare = len(font) == 0 and not (font.text or "")
        print("%s\t%d\t%d" % (esc(font.get(W + "name", "")), code, bare))


def rels(archive):
    main = main_part(archive)
    print("main\t%s" % esc(main))
    root = parse(archive, rels_name(main))
    if root is None or root.tag != R + "Relationships":
        return
    for rel in root.findall(R + "Relationship"):
        if rel.get("Id") is not None and rel.get("Target") is not None:
            kind = rel.get("Type", "").rsplit("/", 1)[-1]
            print("rel\t%s\t%s\t%s" % (esc(rel.get("Id")), esc(rel.get("Target")), esc(kind)))


def numbering(archive):
    main = main_part(archive)
    name = part_of_type(archive, main, "/numbering")
    root = parse(archive, name) if name else None
    if root is None:
        return
    styles_name = part_of_type(archive, main, "/styles")
    styles_root = parse(archive, styles_name) if styles_name else None
    by_style = {}
    if styles_root is not None:
        for style in styles_root.findall(W + "style"):
            by_style.setdefault(style.get(W + "styleId"), style)
    abstracts = {}
    for abstract in root.findall(W + "abstractNum"):
        abstracts.setdefault(abstract.get(W + "abstractNumId"), abstract)
    nums = {}
    for num in root.findall(W + "num"):
        nums.setdefault(num.get(W + "numId"), num)

    def style_num(style_id):
        seen = set()
        style = by_style.get(style_id)
        while style is not None and style_id not in seen:
            seen.add(style_id)
            num_id = style.find(W + "pPr/" + W + "numPr/" + W + "numId")
            if num_id is not None:
                return num_id.get(W + "val")
            based = style.find(W + "basedOn")
            style_id = based.get(W + "val") if based is not None else None
            style = by_style.get(style_id)
        return None

    def lay(level, values, keep_start):
        for child in level:
            value = child.get(W + "val")
            if value is None:
                continue
            if child.tag == W + "start" and not keep_start:
                values["start"] = value
            elif child.tag == W + "numFmt":
                values["fmt"] = value
            elif child.tag == W + "lvlText":
                values["text"] = value

    def resolve(num_id, ilvl, follow):
        num = nums.get(num_id)
        if num is None:
            return None
        ref = num.find(W + "abstractNumId")
        abstract = abstracts.get(ref.get(W + "val") if ref is not None else None)
        if abstract is None:
            return None
        link = abstract.find(W + "numStyleLink")
        if link is not None and follow:
            linked = style_num(link.get(W + "val"))
            if linked not in (None, "0"):
                return resolve(linked, ilvl, False)
        values = {"fmt": "-", "text": "-", "start": "-", "override": "0"}
        for level in abstract.findall(W + "lvl"):
            if level.get(W + "ilvl") == str(ilvl):
                lay(level, values, False)
                break
        for override in num.findall(W + "lvlOverride"):
            if override.get(W + "ilvl") != str(ilvl):
                continue
            for child in override:
                if child.tag == W + "startOverride" and child.get(W + "val") is not None:
                    values["start"] = child.get(W + "val")
                    values["override"] = "1"
                elif child.tag == W + "lvl" and child.get(W + "ilvl") == str(ilvl):
                    lay(child, values, True)
        return values

    for num_id in sorted(nums, key=lambda i: int(i) if (i or "").isdigit() else -1):
        for ilvl in range(9):
            values = resolve(num_id, ilvl, True)
            if values is None:
                print("missing\t%s" % num_id)
                break
            print("lvl\t%s\t%d\t%s\t%s\t%s\t%s" % (num_id, ilvl, values["fmt"], esc(values["text"]),
                                                    values["start"], values["override"]))


def walk(style):
    seen = set()
    while style is not None and style.style_id not in seen:
        seen.add(style.style_id)
        yield style
        try:
            style = style.base_style
        except Exception:
            return


def styles(path):
    import docx
    from docx.enum.style import WD_STYLE_TYPE
    try:
        document = docx.Document(path)
    except Exception:
        return
    # The style elements themselves: python-docx's style objects refuse a style without a type.
    for element in document.styles.element.style_lst:
        if element.styleId is None:
            continue
        print("style\t%s\t%s\t%s\t%d" % (esc(element.styleId), esc(element.name_val or ""),
                                          element.get(W + "type", "paragraph"),
                                          1 if element.get(W + "default") in ("1", "true", "on") else 0))
    try:
        default = document.styles.default(WD_STYLE_TYPE.PARAGRAPH)
    except Exception:
        default = None
    print("default\t%s" % (esc(default.style_id) if default is not None else "-"))


def first(sources, get):
    for source in sources:
        if source is None:
            continue
        try:
            value = get(source)
        except Exception:
            return "?"
        if value is not None:
            return value
    return "-"


def twips(length):
    return str(length.twips) if length is not None else None


def on_off(element):
    return None if element is None else ("1" if element.val else "0")


def attr(element, name):
    return None if element is None else element.get(W + name)


def tabs(sources):
    stops = {}
    for source in reversed([s for s in sources if s is not None]):
        if source.tabs is None:
            continue
        for tab in source.tabs.findall(W + "tab"):
            if tab.get(W + "pos") is None:
                continue
            try:
                pos = tab.pos.twips
            except Exception:
                return "?"
            if tab.get(W + "val") == "clear":
                stops.pop(pos, None)
            else:
                stops[pos] = "%s:%s" % (tab.get(W + "val", "left"), tab.get(W + "leader", "none"))
    return ",".join("%d:%s" % (pos, stops[pos]) for pos in sorted(stops)) or "-"


def font(rpr):
    fonts = rpr.rFonts
    if fonts is None:
        return None
    if fonts.get(W + "asciiTheme") is not None or fonts.get(W + "hAnsiTheme") is not None:
        return "theme"
    return fonts.get(W + "ascii") or fonts.get(W + "hAnsi")


def colour(rpr):
    if rpr.color is None or rpr.color.get(W + "val") is None:
        return None
    value = rpr.color.val
    return "auto" if str(value) == "auto" or value is None else str(value).upper()


def size(rpr):
    if rpr.sz is None or rpr.sz.get(W + "val") is None:
        return None
    return str(int(round(rpr.sz_val.pt * 2)))


def theme_typefaces(document):
    """The theme's major and minor Latin typefaces (None when not given), from the theme part the
    main part's relationships name."""
    faces = {"major": None, "minor": None}
    try:
        part = next(p for p in document.part.rels.values() if p.reltype.endswith("/theme")).target_part
        root = ET.fromstring(part.blob)
    except Exception:
        return faces
    scheme = root.find(A + "themeElements/" + A + "fontScheme")
    if scheme is None:
        return faces
    for key in faces:
        latin = scheme.find(A + key + "Font/" + A + "latin")
        if latin is not None:
            faces[key] = latin.get("typeface")
    return faces


def typeface(rpr, faces):
    """The ASCII typeface of an element's "w:rFonts": its theme reference resolved through the
    theme ("minor..." the minor typeface, any other the major one), as the reader takes them:
    "w:ascii" and "w:asciiTheme" in document order, "w:hAnsi" and "w:hAnsiTheme" while neither
    is given."""
    fonts = rpr.rFonts
    if fonts is None:
        return None
    chosen = None
    ascii_seen = False
    for name, value in fonts.attrib.items():
        local = name[len(W):] if name.startswith(W) else None
        if local in ("ascii", "asciiTheme") or (local in ("hAnsi", "hAnsiTheme") and not ascii_seen):
            if local.endswith("Theme"):
                value = faces["minor" if value.startswith("minor") else "major"] or ""
            chosen = value
            ascii_seen = ascii_seen or local in ("ascii", "asciiTheme")
    return chosen


STYLES = {}


def style_of(document, style_id, kind):
    """python-docx's style of a paragraph or run (what its "style" property answers), kept by
    id for the package being read: python-docx looks a style up by walking every style."""
    from docx.enum.style import WD_STYLE_TYPE
    key = (style_id, kind)
    if key not in STYLES:
        try:
            STYLES[key] = document.part.get_style(
                style_id, WD_STYLE_TYPE.PARAGRAPH if kind == "paragraph" else WD_STYLE_TYPE.CHARACTER)
        except Exception:
            STYLES[key] = None
    return STYLES[key]


def list_level_properties(document, num_id, ilvl):
    """The w:pPr of a list's level: the abstract numbering's, when the list has no level
    overrides and the abstract numbering no style link; None otherwise."""
    try:
        root = document.part.numbering_part.element
    except Exception:
        return None
    nums = [n for n in root.findall(W + "num") if n.get(W + "numId") == num_id]
    if len(nums) != 1 or nums[0].find(W + "lvlOverride") is not None:
        return None
    ref = nums[0].find(W + "abstractNumId")
    abstracts = [a for a in root.findall(W + "abstractNum") if ref is not None and a.get(W + "abstractNumId") == ref.get(W + "val")]
    if len(abstracts) != 1 or abstracts[0].find(W + "numStyleLink") is not None or abstracts[0].find(W + "styleLink") is not None:
        return None
    for lvl in abstracts[0].findall(W + "lvl"):
        if lvl.get(W + "ilvl") == ilvl:
            return lvl.find(W + "pPr")
    return None


def paragraph_lines(document, index, paragraph, level, faces):
    """The "p" line of a paragraph and the "r" lines of its runs; with a level, the level and the
    list flag end the "p" line and a "mark" line for the paragraph mark follows the runs."""
    defaults = document.styles.element.find(W + "docDefaults")
    ppr_default = defaults.find(W + "pPrDefault/" + W + "pPr") if defaults is not None else None
    rpr_default = defaults.find(W + "rPrDefault/" + W + "rPr") if defaults is not None else None
    ppr = paragraph._p.pPr
    raw = attr(ppr.pStyle, "val") if ppr is not None else None
    style = style_of(document, paragraph._p.style, "paragraph")
    chain = list(walk(style))
    sources = [ppr] + [s.element.pPr for s in chain] + [ppr_default]
    fields = [
        first(sources, lambda s: attr(s.jc, "val")),
        first(sources, lambda s: twips(s.ind_left) if attr(s.ind, "left") is not None else None),
        first(sources, lambda s: twips(s.ind_right) if attr(s.ind, "right") is not None else None),
        first(sources, lambda s: twips(s.first_line_indent)),
        first(sources, lambda s: twips(s.spacing_before) if attr(s.spacing, "before") is not None else None),
        first(sources, lambda s: twips(s.spacing_after) if attr(s.spacing, "after") is not None else None),
        first(sources, lambda s: str(int(attr(s.spacing, "line"))) if attr(s.spacing, "line") is not None else None),
        first(sources, lambda s: attr(s.spacing, "lineRule")),
        tabs(sources),
    ]
    if level is not None:
        # Whether a list level's indents may lie under the paragraph's own (python-docx does
        # not read numbering): a list id other than 0, given directly or by the style chain.
        numbered = first(sources[:-1], lambda s: attr(s.find(W + "numPr/" + W + "numId"), "val"))
        fields += [str(level), "0" if numbered in ("-", "?", "0") else "1"]
        # The indents with the list level's w:pPr laid over the style chain's, under the
        # paragraph's own, where the level is found plainly ("-" otherwise).
        level_ppr = None
        if numbered not in ("-", "?", "0"):
            ilvl = first(sources[:-1], lambda s: attr(s.find(W + "numPr/" + W + "ilvl"), "val"))
            level_ppr = list_level_properties(document, numbered, "0" if ilvl in ("-", "?") else ilvl)
        if level_ppr is None:
            fields += ["-", "-", "-"]
        else:
            listed = [ppr, level_ppr] + sources[1:]
            fields += [
                first(listed, lambda s: twips(s.ind_left) if attr(s.ind, "left") is not None else None),
                first(listed, lambda s: twips(s.ind_right) if attr(s.ind, "right") is not None else None),
                first(listed, lambda s: twips(s.first_line_indent)),
            ]
    print("\t".join(["p", str(index), raw or "-", style.style_id if style is not None else "-"] + [esc(f) for f in fields]))
    paragraph_rprs = [s.element.rPr for s in chain]

    def run_line(kind, j, rpr, style_id, text=None):
        raw_run = attr(rpr.find(W + "rStyle"), "val") if rpr is not None else None
        run_style = style_of(document, style_id, "character")
        run_chain = [s.element.rPr for s in walk(run_style)]
        rs = [rpr] + run_chain + paragraph_rprs + [rpr_default]
        values = [
            first(rs, lambda s: on_off(s.b)),
            first(rs, lambda s: on_off(s.i)),
            first(rs, lambda s: (attr(s.u, "val") or "") if s.u is not None else None),
            first(rs, lambda s: on_off(s.strike)),
            first(rs, lambda s: on_off(s.caps)),
            first(rs, size),
            first(rs, font),
            first(rs, colour),
            first(rs, lambda s: attr(s.highlight, "val")),
            first(rs, lambda s: attr(s.vertAlign, "val")),
            first(rs, lambda s: attr(s.find(W + "position"), "val")),
            first(rs, lambda s: typeface(s, faces)),
        ]
        if text is not None:
            values.append(text)
        print("\t".join([kind, str(index), j, raw_run or "-",
                          run_style.style_id if run_style is not None else "-"] + [esc(v) for v in values]))

    if level is None:
        for j, run in enumerate(paragraph.runs):
            run_line("r", str(j), run._r.rPr, run._r.style)
        return
    # Every run of the paragraph's own text, in wrappers too, with its text.
    for j, r in enumerate(own_runs(paragraph._p)):
        run_line("r", str(j), r.rPr, r.style, run_text(r))
    # The paragraph mark: the properties' own run properties over the same chain.
    mark = ppr.find(W + "rPr") if ppr is not None else None
    rstyle = mark.find(W + "rStyle") if mark is not None else None
    run_line("mark", "-", mark, rstyle.get(W + "val") if rstyle is not None else None, "")


def inside_text_box(element, top):
    """Whether element lies in a text box (its own story) below top."""
    parent = element.getparent()
    while parent is not None and parent is not top:
        if parent.tag == W + "txbxContent":
            return True
        parent = parent.getparent()
    return False


def own_runs(p):
    """The paragraph's runs in document order, those in links, fields, insertions, deletions and
    other wrappers included, those of text boxes left out."""
    return [r for r in p.iter(W + "r") if not inside_text_box(r, p)]


def run_text(r):
    """A run's text, deleted text and field instructions, text boxes left out."""
    return "".join(e.text or "" for e in r.iter(W + "t", W + "delText", W + "instrText") if not inside_text_box(e, r))


def open_document(path):
    """python-docx's document (None when it refuses the package) and its theme typefaces, the
    styles kept of another package forgotten."""
    import docx
    STYLES.clear()
    try:
        document = docx.Document(path)
    except Exception:
        return None, None
    return document, theme_typefaces(document)


def props(path):
    document, faces = open_document(path)
    if document is None:
        return
    for i, paragraph in enumerate(document.paragraphs):
        paragraph_lines(document, i, paragraph, None, faces)


def story_paragraphs(element, parent, level):
    """The paragraphs under element in the order of the story, each with its table depth: a
    table's paragraphs as python-docx's cells hold them (each "w:tc" once, with the nested
    tables among them), content controls and other wrappers entered, text boxes (inside
    paragraphs) left to their own story."""
    from docx.table import Table, _Cell
    from docx.text.paragraph import Paragraph
    for child in element:
        if child.tag == W + "p":
            yield Paragraph(child, parent), level
        elif child.tag == W + "tbl":
            table = Table(child, parent)
            for tc in child.iter(W + "tc"):
                if owner_table(tc) is child:
                    yield from story_paragraphs(tc, _Cell(tc, table), level + 1)
        elif child.tag not in (W + "sectPr", W + "tblPr", W + "tcPr", W + "trPr"):
            yield from story_paragraphs(child, parent, level)


def owner_table(element):
    parent = element.getparent()
    while parent is not None and parent.tag != W + "tbl":
        parent = parent.getparent()
    return parent


def story(path):
    """props over the paragraphs of the main story in story order, then over those of the notes
    and comments the main text refers to, story by story."""
    document, faces = open_document(path)
    if document is None:
        return
    for i, (paragraph, level) in enumerate(story_paragraphs(document.element.body, document._body, 0)):
        paragraph_lines(document, i, paragraph, level, faces)
    from docx.oxml import parse_xml
    for number, suffix, element, reference in NOTE_KINDS:
        try:
            part = next(r.target_part for r in document.part.rels.values()
                        if r.reltype.endswith(suffix) and not r.is_external)
            root = parse_xml(part.blob)
        except Exception:
            continue
        by_id = {}
        for note in root.iter(W + element):
            by_id.setdefault(note.get(W + "id"), note)
        print("s\t" + number)
        i = 0
        for ref in document.element.body.iter(W + reference):
            note = by_id.get(ref.get(W + "id"))
            if note is None:
                continue
            for paragraph, level in story_paragraphs(note, document._body, 0):
                paragraph_lines(document, i, paragraph, level, faces)
                i += 1


# Elements whose text python-docx's paragraph text leaves out or which hold stories of their own.
OUTSIDE = {W + n for n in ("drawing", "pict", "object", "del", "moveFrom", "delText", "instrText")}


def loose_text(element, direct):
    """Whether a paragraph has run text outside its direct runs (in links, fields, wrappers)."""
    for child in element:
        if child.tag in OUTSIDE:
            continue
        if child.tag in (W + "t", W + "tab", W + "br", W + "cr") and not direct:
            return True
        inner_direct = element.tag == W + "p" and child.tag == W + "r"
        if loose_text(child, direct or inner_direct):
            return True
    return False


def body_paragraphs(element):
    for child in element:
        if child.tag == W + "p":
            yield child
        elif child.tag != W + "sectPr":
            yield from body_paragraphs(child)


def text(path):
    """The body's paragraphs in reading order (table cells and content controls included) with
    python-docx's text, and whether that text is the paragraph's whole run text."""
    import docx
    from docx.text.paragraph import Paragraph
    try:
        document = docx.Document(path)
        body = document.element.body
    except Exception:
        return
    print("m\t" + document.part.partname.lstrip("/"))
    for i, p in enumerate(body_paragraphs(body)):
        whole = 0 if loose_text(p, False) else 1
        print("\t".join(["p", str(i), str(whole), esc(Paragraph(p, None).text)]))


NOTE_KINDS = (("1", "/footnotes", "footnote", "footnoteReference"),
              ("4", "/endnotes", "endnote", "endnoteReference"),
              ("3", "/comments", "comment", "commentReference"))


def notes(archive):
    """Per notes or comments part: its name, then the text of the notes the main text refers
    to, in the order of the references (each paragraph's "w:t" texts, paragraphs apart)."""
    main = main_part(archive)
    document = parse(archive, main)
    if document is None:
        return
    for story, suffix, element, reference in NOTE_KINDS:
        name = part_of_type(archive, main, suffix)
        root = parse(archive, name) if name else None
        if root is None:
            continue
        by_id = {n.get(W + "id"): n for n in root.iter(W + element)}
        words = []
        for ref in document.iter(W + reference):
            note = by_id.get(ref.get(W + "id"))
            if note is None:
                continue
            for p in note.iter(W + "p"):
                words.append("".join(t.text or "" for t in p.iter(W + "t")))
        print("\t".join(["s", story, name, esc(" ".join(words))]))


def main():
    mode = sys.argv[1]
    for path in sys.argv[2:]:
        print("= " + path)
        if mode in ("styles", "props", "story", "text"):
            {"styles": styles, "props": props, "story": story, "text": text}[mode](path)
            continue
        try:
            archive = zipfile.ZipFile(path)
        except Exception:
            continue
        with archive:
            {"fonts": fonts, "rels": rels, "numbering": numbering, "notes": notes}[mode](archive)


if __name__ == "__main__":
    main()
