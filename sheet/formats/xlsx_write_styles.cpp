// The styles part of a saved package: number formats, fonts, fills and cell formats from the
// model, everything else of the source styles part carried through. A source entry that the
// model still holds as it was read is copied as it stood (theme colours, gradient fills,
// fractional sizes and extensions stay); entries the model changed or added are written from it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "sheet/formats/xlsx_write.h"
#include "sheet/formats/xlsx_xml.h"

namespace sheet {

namespace {

// The position of a name is the pattern number held in fill_entry: WriteFill indexes the table
// with it and ReadFill searches the table to get it back, so "solid" must stay at 1 and "gray125"
// at 17.
const char* const kPatterns[19] = {
    "none",     "solid",  "mediumGray", "darkGray",    "lightGray",       "darkHorizontal", "darkVertical",
    "darkDown", "darkUp", "darkGrid",   "darkTrellis", "lightHorizontal", "lightVertical",  "lightDown",
    "lightUp",  "lightGrid", "lightTrellis", "gray125", "gray0625"};

// The source part whole in memory (a styles part is small) with a tokenizer over it, so that an
// entry's bytes can be copied as they stood.
struct SourceStyles {
  // Owned here and freed by the destructor. The tokenizer reads these bytes from the first one on,
  // so a token's start and end serve as offsets into them, which is what lets MergeEntry copy an
  // entry.
  bytebuf bytes{};
  uint32_t at = 0;
  DXmlTokenizer tokenizer;
  DXmlToken t{};
  ~SourceStyles() { bytebuf_free(&bytes); }
};

// The tokenizer's input callback. It hands over at most n bytes from the cursor; once nothing is
// left it reports a count of 0 with success, which marks the end of input.
QRESULT ReadMemory(void* context, uint32_t n, uint8_t* buffer, uint32_t* count) {
  SourceStyles* s = static_cast<SourceStyles*>(context);
  uint32_t left = s->bytes.length - s->at;
  *count = n < left ? n : left;
  std::memcpy(buffer, s->bytes.data + s->at, *count);
  s->at += *count;
  return 0;
}

// Appends steps of 65536 bytes until one comes back short, so a part of exactly 65536 bytes takes
// a second step that yields 0. kErrEof is no failure here, because the last step may run into the
// end of the part. The tokenizer starts after the loop because ReadMemory serves from the finished
// buffer.
code_t LoadSource(xlsx_package* p, const char* name, SourceStyles* s) {
  for (;;) {
    code_t rc = bytebuf_reserve(&s->bytes, 65536);
    if (rc != kOk) return rc;
    code_t error = kOk;
    uint32_t got = xlsx_package_read_part(p, name, s->bytes.data + s->bytes.length, 65536, s->bytes.length, &error);
    if (error != kOk && error != kErrEof) return error;
    s->bytes.length += got;
    if (got < 65536) break;
  }
  return s->tokenizer.Start(ReadMemory, s) == 0 ? kOk : kErrMemory;
}

// Bytes 1 to 3 of c are red, green and blue; byte 0 is ignored and the alpha written is FF. {0,
// 0x12, 0x34, 0x56} gives rgb="FF123456".
code_t Colour(bytebuf* out, const char* element, const uint8_t c[4]) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", 0xFF000000u | (uint32_t(c[1]) << 16) | (uint32_t(c[2]) << 8) | c[3]);
  return xml_write_start_tag(out, 1, element, "%s", "rgb", text);
}

// A null text is written as an empty formatCode. After a failed step the rc tests pass over the
// rest, so control still reaches vstr_clear and the escaped copy is released on that path too.
code_t WriteNumFmt(bytebuf* out, const numfmt_entry* e) {
  char* utf8 = xlsx_utf8_dup(e->text != nullptr ? e->text : u"");
  if (utf8 == nullptr) return kErrMemory;
  vstr code;
  vstr_init(&code);
  code_t rc = xml_escape_text(utf8, &code);
  std::free(utf8);
  // The tag writer escapes only quotes: the text goes in already escaped, without them.
  if (rc == kOk) rc = xml_write_text(out, "<numFmt");
  char id[16];
  std::snprintf(id, sizeof id, "%u", e->id);
  if (rc == kOk) rc = xml_write_text(out, " numFmtId=\"");
  if (rc == kOk) rc = xml_write_text(out, id);
  if (rc == kOk) rc = xml_write_text(out, "\" formatCode=\"");
  if (rc == kOk) rc = xml_write_text(out, vstr_narrow(&code));
  if (rc == kOk) rc = xml_write_text(out, "\"/>");
  vstr_clear(&code);
  return rc;
}

// Children go out in one fixed order and those without a value are left out, so a plain black font
// has just sz and name.
code_t WriteFont(bytebuf* out, const font_entry* f) {
  code_t rc = xml_write_text(out, "<font>");
  static const char* const kUnderline[5] = {nullptr, "<u/>", "<u val=\"double\"/>", "<u val=\"singleAccounting\"/>",
                                            "<u val=\"doubleAccounting\"/>"};
  if (rc == kOk && (f->style & kFontBold)) rc = xml_write_text(out, "<b/>");
  // The range test keeps underline inside kUnderline; 0 and values above 4 write nothing.
  if (rc == kOk && f->underline >= 1 && f->underline <= 4) rc = xml_write_text(out, kUnderline[f->underline]);
  if (rc == kOk && (f->style & kFontStrike)) rc = xml_write_text(out, "<strike/>");
  if (rc == kOk && (f->style & kFontCondense)) rc = xml_write_text(out, "<condense/>");
  if (rc == kOk && (f->style & kFontExtend)) rc = xml_write_text(out, "<extend/>");
  if (rc == kOk && (f->style & kFontItalic)) rc = xml_write_text(out, "<i/>");
  if (rc == kOk && f->vertical == 1) rc = xml_write_text(out, "<vertAlign val=\"superscript\"/>");
  if (rc == kOk && f->vertical == 2) rc = xml_write_text(out, "<vertAlign val=\"subscript\"/>");
  if (rc == kOk) rc = xml_write_start_tag(out, 1, "sz", "%d", "val", int32_t(f->size));
  // Black is expressed by leaving the color element out; byte 0 has no say in the test.
  if (rc == kOk && (f->color[1] | f->color[2] | f->color[3]) != 0) rc = Colour(out, "color", f->color);
  if (rc == kOk) {
    // A name is attribute text like any other: "&", "<" and quotes are escaped.
    char* utf8 = xlsx_utf8_dup(f->name != nullptr ? f->name : u"");
    vstr name;
    vstr_init(&name);
    // The string is initialised before this step so that vstr_clear below is valid even when the
    // UTF-8 copy failed and nothing was escaped.
    rc = utf8 != nullptr ? xml_escape_text(utf8, &name) : kErrMemory;
    std::free(utf8);
    if (rc == kOk) rc = xml_write_text(out, "<name val=\"");
    if (rc == kOk) rc = xml_write_text(out, vstr_narrow(&name));
    if (rc == kOk) rc = xml_write_text(out, "\"/>");
    vstr_clear(&name);
  }
  if (rc == kOk && f->family != 0) rc = xml_write_start_tag(out, 1, "family", "%d", "val", int32_t(f->family));
  if (rc == kOk && f->charset != 0) rc = xml_write_start_tag(out, 1, "charset", "%d", "val", int32_t(f->charset));
  if (rc == kOk && (f->style & kFontOutline)) rc = xml_write_text(out, "<outline/>");
  if (rc == kOk && f->scheme == 1) rc = xml_write_text(out, "<scheme val=\"major\"/>");
  if (rc == kOk && f->scheme == 2) rc = xml_write_text(out, "<scheme val=\"minor\"/>");
  if (rc == kOk && (f->style & kFontShadow)) rc = xml_write_text(out, "<shadow/>");
  return rc == kOk ? xml_write_text(out, "</font>") : rc;
}

bool White(const uint8_t c[4]) { return c[1] == 255 && c[2] == 255 && c[3] == 255; }

code_t WriteFill(bytebuf* out, const fill_entry* f) {
  if (f->pattern == 0) return xml_write_text(out, "<fill><patternFill patternType=\"none\"/></fill>");
  if (f->pattern > 18) return kOk;
  code_t rc = xml_write_text(out, "<fill>");
  bool solid = f->pattern == 1;
  // A solid fill states both colours even when they are white. For the other patterns a white
  // colour is left out, which agrees with ReadFill, where both colours start as white.
  bool fg = solid || !White(f->color1), bg = solid || !White(f->color2);
  // With no colour to write, the patternFill tag closes itself, so its end tag below is written
  // under the opposite condition. The two tests must stay each other's negation.
  if (rc == kOk) rc = xml_write_start_tag(out, !fg && !bg, "patternFill", "%s", "patternType", kPatterns[f->pattern]);
  if (rc == kOk && fg) rc = Colour(out, "fgColor", f->color1);
  if (rc == kOk && bg) rc = Colour(out, "bgColor", f->color2);
  if (rc == kOk && (fg || bg)) rc = xml_write_text(out, "</patternFill>");
  return rc == kOk ? xml_write_text(out, "</fill>") : rc;
}

code_t WriteXf(bytebuf* out, const xf_entry* x) {
  // A mask test yields the value of the bit itself, while the attributes want 0 or 1.
  auto flag = [](bool on) { return on ? 1 : 0; };
  code_t rc = xml_write_start_tag(
      out, 0, "xf", "%d%d%d%d%d%D%D%D%D%D%D%D%D", "numFmtId", int32_t(x->numfmt), "fontId", int32_t(x->font), "fillId",
      int32_t(x->fill), "borderId", int32_t(x->border), "xfId", int32_t(x->parent), "quotePrefix",
      flag(x->flags & kXfQuote), 0, "applyFont", flag(x->flags & kXfApplyFont), 0, "applyFill",
      flag(x->flags & kXfApplyFill), 0, "applyBorder", flag(x->flags & kXfApplyBorder), 0, "applyNumberFormat",
      flag(x->flags2 & kXf2ApplyNumfmt), 0, "applyAlignment", flag(x->flags & kXfApplyAlign), 0, "applyProtection",
      flag(x->flags & kXfApplyProt), 0, "pivotButton", flag(x->flags2 & kXf2Pivot), 0);
  if (rc == kOk && (x->flags & kXfApplyAlign)) {
    static const char* const kHorizontal[8] = {"general", "left", "center", "right", "fill", "justify",
                                               "centerContinuous", "distributed"};
    static const char* const kVertical[5] = {"top", "center", "bottom", "justify", "distributed"};
    // Numbers outside the tables fall back to "general" and "bottom" instead of reading past the
    // arrays.
    const char* h = x->horizontal < 8 ? kHorizontal[x->horizontal] : "general";
    // Bottom is the schema's default; top is written like every other value.
    const char* v = x->vertical < 5 ? kVertical[x->vertical] : "bottom";
    // When nothing differs from the defaults, "" is passed as the vertical default, so "bottom" no
    // longer equals it and is written. The alignment element then carries one attribute instead of
    // none.
    bool all_default = std::strcmp(h, "general") == 0 && std::strcmp(v, "bottom") == 0 && x->text_options == 0 &&
                       x->rotation == 0 && x->relative_indent == 0 && x->reading_order == 0 && x->indent == 0;
    rc = xml_write_start_tag(out, 1, "alignment", "%S%S%D%D%D%D%D%D%D", "horizontal", h, "general", "vertical", v,
                             all_default ? "" : "bottom", "wrapText", flag(x->text_options & 1), 0, "textRotation",
                             int32_t(x->rotation), 0, "relativeIndent", int32_t(x->relative_indent), 0, "readingOrder",
                             int32_t(x->reading_order), 0, "indent", int32_t(x->indent), 0, "justifyLastLine",
                             flag(x->text_options & 2), 0, "shrinkToFit", flag(x->text_options & 4), 0);
  }
  // The locked attribute is written whether it is 0 or 1, since Excel takes a cell format without
  // it as locked; hidden is written when set.
  if (rc == kOk && (x->flags & kXfApplyProt))
    rc = xml_write_start_tag(out, 1, "protection", "%d%D", "locked", flag(x->flags & kXfLocked), "hidden",
                             flag(x->flags & kXfHidden), 0);
  return rc == kOk ? xml_write_text(out, "</xf>") : rc;
}

// Equality decides whether the source bytes are kept, so a field that WriteFont writes must be
// compared here too, or a change to it in the model would be lost. A null name equals an empty
// one.
bool SameFont(const font_entry* a, const font_entry* b) {
  return a->style == b->style && a->family == b->family && a->scheme == b->scheme && a->charset == b->charset &&
         a->size == b->size && a->underline == b->underline && a->vertical == b->vertical &&
         std::memcmp(a->color, b->color, 4) == 0 &&
         wstr_cmp(a->name != nullptr ? a->name : u"", b->name != nullptr ? b->name : u"") == 0;
}

bool SameFill(const fill_entry* a, const fill_entry* b) {
  return a->pattern == b->pattern && std::memcmp(a->color1, b->color1, 4) == 0 && std::memcmp(a->color2, b->color2, 4) == 0;
}

// The colour resolution the styles reader used.
wbrec_loader_table ColourTargets(void* workbook) {
  workbook_rec* rec = xlsx_doc_book(workbook);
  wbrec_loader_table t{};
  // These point into the workbook's own record, so the table must not outlive the workbook.
  t.named_colors = &rec->named_colors;
  t.palette = &rec->palette;
  return t;
}

// One fill element of the source as the styles reader reads it.
code_t ReadFill(const wbrec_loader_table* targets, DXmlTokenizer* tok, DXmlToken* t, fill_entry* f) {
  *f = fill_entry{0, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}};
  // An empty tag has no end tag, and the loop below would run on into the next entry. The defaults
  // stand: pattern 0 and both colours white.
  if (t->kind == xmlKindEmptyTag) return kOk;
  int32_t depth = t->depth;
  // Foreground and background colours count only between the tags of a patternFill. A gradient
  // fill therefore reads as pattern 0 with white colours, and its bytes are copied as long as the
  // model holds just that.
  bool pattern = false;
  for (;;) {
    code_t rc = xlsx_next_token(tok, t);
    if (rc != kOk) return rc;
    // The token is left on this end tag because MergeEntry takes the end offset of the copy from
    // it.
    if (t->kind == xmlKindEndTag && t->depth == depth) return kOk;
    if (t->kind == xmlKindEndTag && xml_name_is(t, "patternFill")) pattern = false;
    if (t->kind != xmlKindStartTag && t->kind != xmlKindEmptyTag) continue;
    if (xml_name_is(t, "patternFill")) {
      const char* type = FindXmlAttribute(t, "patternType");
      // A missing or unknown patternType leaves the pattern at 0.
      for (uint32_t i = 0; type != nullptr && i < 19; ++i)
        if (std::strcmp(type, kPatterns[i]) == 0) f->pattern = i;
      // An empty patternFill has no end tag to clear the flag later, so it must not set it.
      pattern = t->kind == xmlKindStartTag;
    } else if (pattern && xml_name_is(t, "fgColor")) {
      rc = xlsx_read_colour_attrs(targets, t, f->color1);
    } else if (pattern && xml_name_is(t, "bgColor")) {
      rc = xlsx_read_colour_attrs(targets, t, f->color2);
    }
    if (rc != kOk) return rc;
  }
}

// The values index kTableNames and kEntryNames and number the bits of the done mask, so they must
// change together. For the first three tables the value is also the place in kStyleOrder; cell
// formats are 3 here and 5 there.
enum Table : uint32_t { kNumFmts = 0, kFonts = 1, kFills = 2, kCellXfs = 3 };

// The index must be below the table's count. A table number other than the first three means cell
// formats, as in TableOf.
code_t WriteEntry(bytebuf* out, uint32_t table, void* workbook, uint32_t i) {
  switch (table) {
    case kNumFmts: return WriteNumFmt(out, static_cast<numfmt_entry*>(chunk_array_at(wbrec_num_formats(workbook), i)));
    case kFonts: return WriteFont(out, static_cast<font_entry*>(chunk_array_at(wbrec_fonts(workbook), i)));
    case kFills: return WriteFill(out, static_cast<fill_entry*>(chunk_array_at(wbrec_fills(workbook), i)));
    default: return WriteXf(out, static_cast<xf_entry*>(chunk_array_at(wbrec_xfs(workbook), i)));
  }
}

chunk_array* TableOf(uint32_t table, void* workbook) {
  switch (table) {
    case kNumFmts: return wbrec_num_formats(workbook);
    case kFonts: return wbrec_fonts(workbook);
    case kFills: return wbrec_fills(workbook);
    default: return wbrec_xfs(workbook);
  }
}

const char* const kTableNames[4] = {"numFmts", "fonts", "fills", "cellXfs"};
const char* const kEntryNames[4] = {"numFmt", "font", "fill", "xf"};

// The source entry at the current token (its start or empty tag) is the model's entry i as it
// was read: its bytes are copied; otherwise the model's entry is written.
code_t MergeEntry(xlsx_writer* w, SourceStyles* s, uint32_t table, void* workbook, uint32_t i) {
  // Taken before a reader runs: afterwards the token stands on the entry's end tag and its start
  // would be lost.
  uint32_t start = s->t.start;
  const wbrec_loader_table targets = ColourTargets(workbook);
  bool same = false;
  code_t rc = kOk;
  chunk_array* list = TableOf(table, workbook);
  switch (table) {
    case kFonts: {
      font_entry f{};
      rc = xlsx_read_font(&targets, nullptr, &s->tokenizer, &s->t, &f);
      same = rc == kOk && SameFont(&f, static_cast<font_entry*>(chunk_array_at(list, i)));
      std::free(f.name);
      break;
    }
    case kFills: {
      fill_entry f{};
      rc = ReadFill(&targets, &s->tokenizer, &s->t, &f);
      same = rc == kOk && SameFill(&f, static_cast<fill_entry*>(chunk_array_at(list, i)));
      break;
    }
    // Cell formats alone arrive here, since WriteTable skips the source's number formats without
    // calling MergeEntry.
    default: {
      xf_entry x{};
      rc = xlsx_read_xf(&s->tokenizer, &s->t, 0, &x);
      // As the cell-format list reader holds them: every part of a cell's format applies.
      x.flags |= kXfApplyFont | kXfApplyFill | kXfApplyBorder | kXfApplyAlign | kXfApplyProt;
      // The flags must be raised before the comparison. Otherwise a source xf without its apply
      // attributes would differ from the model's entry and be rewritten for no reason.
      x.flags2 |= kXf2ApplyNumfmt;
      const xf_entry* m = static_cast<xf_entry*>(chunk_array_at(list, i));
      // The fields named beside xf_equal make sure that a change in one of them alone still gets
      // the entry rewritten.
      same = rc == kOk && xf_equal(&x, m) && x.parent == m->parent && x.flags2 == m->flags2 &&
             x.relative_indent == m->relative_indent && x.reading_order == m->reading_order;
      break;
    }
  }
  // A read error ends the save; the model's entry is not written in place of one that could not be
  // read to its end.
  if (rc != kOk) return rc;
  // The reader leaves the token on the element's end (or its empty tag).
  if (same) return bytebuf_put(&w->out, s->bytes.data + start, s->t.end - start);
  return WriteEntry(&w->out, table, workbook, i);
}

// Writes a table: from the model alone, or merged with the source element at the current token.
code_t WriteTable(xlsx_writer* w, SourceStyles* s, uint32_t table, void* workbook) {
  chunk_array* list = TableOf(table, workbook);
  // A null s means a new part. write_before passes a text token instead, which also makes this
  // false, so the table comes from the model alone and the tokenizer does not move.
  bool present = s != nullptr && (s->t.kind == xmlKindStartTag || s->t.kind == xmlKindEmptyTag) &&
                 xml_name_is(&s->t, kTableNames[table]);
  // A table that is empty in the model is left out, and a source element with content is stepped
  // over so that the walk goes on behind it.
  if (list->count == 0) {
    return present && s->t.kind == xmlKindStartTag ? code_t(s->tokenizer.SkipElement(nullptr, nullptr)) : kOk;
  }
  char count[16];
  // The count is the model's. With 3 source entries and 5 in the model, 3 are merged and the last
  // loop writes 2; with 5 against 3, the two surplus source entries are skipped.
  std::snprintf(count, sizeof count, "%u", list->count);
  code_t rc = xml_write_text(&w->out, "<");
  if (rc == kOk) rc = xml_write_text(&w->out, kTableNames[table]);
  if (rc == kOk) rc = xml_write_text(&w->out, " count=\"");
  if (rc == kOk) rc = xml_write_text(&w->out, count);
  if (rc == kOk) rc = xml_write_text(&w->out, "\">");
  uint32_t i = 0;
  // Number formats are exact in the model; the other tables keep their source entries.
  if (present && s->t.kind == xmlKindStartTag) {
    int32_t depth = s->t.depth;
    while (rc == kOk) {
      rc = xlsx_next_token(&s->tokenizer, &s->t);
      if (rc != kOk) break;
      if (s->t.kind == xmlKindEndTag && s->t.depth == depth) break;
      if (s->t.kind != xmlKindStartTag && s->t.kind != xmlKindEmptyTag) continue;
      // For number formats this skips each source entry, so i stays 0 and the loop below writes
      // the whole list. Elements of another name are dropped and do not advance i.
      if (!xml_name_is(&s->t, kEntryNames[table]) || i >= list->count || table == kNumFmts) {
        if (s->t.kind == xmlKindStartTag) rc = code_t(s->tokenizer.SkipElement(nullptr, nullptr));
        continue;
      }
      // Entries are paired by position, because cell formats refer to fonts and fills by index:
      // source entry n is set against model entry n, and the model's numbering holds.
      rc = MergeEntry(w, s, table, workbook, i++);
      if (rc == kOk) rc = xlsx_write_flush_big(w);
    }
  }
  for (; i < list->count && rc == kOk; ++i) {
    rc = WriteEntry(&w->out, table, workbook, i);
    if (rc == kOk) rc = xlsx_write_flush_big(w);
  }
  if (rc == kOk) rc = xml_write_text(&w->out, "</");
  if (rc == kOk) rc = xml_write_text(&w->out, kTableNames[table]);
  if (rc == kOk) rc = xml_write_text(&w->out, ">");
  return rc == kOk ? xlsx_write_flush_big(w) : rc;
}

// The schema order of the styleSheet children the walk knows.
const char* const kStyleOrder[6] = {"numFmts", "fonts", "fills", "borders", "cellStyleXfs", "cellXfs"};

int32_t OrderOf(const DXmlToken* t) {
  for (int32_t i = 0; i < 6; ++i)
    if (xml_name_is(t, kStyleOrder[i])) return i;
  return 6;  // cellStyles, dxfs, tableStyles, colors, extLst: after them all
}

}  // namespace

// Without a source the part is built from the model and a few fixed elements; with one, the
// children of its root are copied, merged or supplemented in turn. The tokenizer state is a plain
// owning pointer, so a return added after its creation must delete it. Buffered output is flushed
// at the end on success only.
code_t xlsx_write_styles(xlsx_writer* w, xlsx_package* source, const char* name, void* workbook) {
  if (source == nullptr) {
    code_t rc = xml_write_text(&w->out, kXmlDeclaration);
    if (rc == kOk) rc = xml_write_start_tag(&w->out, 0, "styleSheet", "%s", "xmlns", kMainNamespace);
    for (uint32_t table = kNumFmts; table <= kFills && rc == kOk; ++table) rc = WriteTable(w, nullptr, table, workbook);
    // One border and one cell style format are supplied so that index 0 exists in both lists for
    // the cell formats that follow.
    if (rc == kOk)
      rc = xml_write_text(&w->out,
                          "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
                          "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
                          "</cellStyleXfs>");
    if (rc == kOk) rc = WriteTable(w, nullptr, kCellXfs, workbook);
    if (rc == kOk) rc = xml_write_text(&w->out, "</styleSheet>");
    return rc == kOk ? xlsx_write_flush(w) : rc;
  }
  SourceStyles* s = new (std::nothrow) SourceStyles;
  if (s == nullptr) return kErrMemory;
  code_t rc = LoadSource(source, name, s);
  // The prolog, the root start tag, then its children in schema order with the model's tables
  // in their places, inserted where the source lacks them.
  bool root = false;
  while (rc == kOk && !root) {
    rc = xlsx_next_token(&s->tokenizer, &s->t);
    if (rc != kOk) break;
    root = s->t.kind == xmlKindStartTag && xml_name_is(&s->t, "styleSheet");
    if (s->t.kind == xmlKindEmptyTag && xml_name_is(&s->t, "styleSheet")) {
      // An empty style sheet holds nothing to keep: the part is written as a new one.
      delete s;
      // Drops the prolog tokens buffered by this loop, since the new part begins with its own
      // declaration. The call passes a null source and so takes the first branch, going no deeper.
      w->out.length = 0;
      return xlsx_write_styles(w, nullptr, name, workbook);
    }
    if (root) rc = xlsx_write_root(&w->out, &s->t, nullptr);
    else if (s->t.kind != xmlKindMarkup) rc = xml_write_token(&s->t, &w->out, nullptr);
  }
  // Input that ends before a styleSheet start tag is an error, so it is not reported with the code
  // that elsewhere just means the tokens have run out. A loading error with that code is mapped as
  // well.
  if (rc == kErrNotFound) rc = kErrUnknown;
  uint32_t done = 0;  // bit per table written
  auto write_before = [&](int32_t order) -> code_t {
    // Tables whose place lies before this child and that are not written yet.
    code_t r = kOk;
    for (uint32_t table = kNumFmts; table <= kCellXfs && r == kOk; ++table) {
      // Cell formats come after borders (3) and cellStyleXfs (4), hence place 5. If a source goes
      // from fonts straight to borders, the order at borders is 3, so fills, at place 2 and not
      // yet done, are inserted there.
      int32_t place = table == kCellXfs ? 5 : int32_t(table);
      if ((done & (1u << table)) == 0 && place < order) {
        // WriteTable looks at the current token for its source element. A text token hides the
        // child that is waiting, so nothing of it is consumed, and the real token is put back for
        // the caller.
        DXmlToken kept = s->t;
        DXmlToken none{};
        none.kind = xmlKindText;
        s->t = none;
        r = WriteTable(w, s, table, workbook);
        s->t = kept;
        done |= 1u << table;
      }
    }
    return r;
  };
  int32_t depth = s->t.depth;
  while (rc == kOk) {
    rc = xlsx_next_inside(&s->tokenizer, &s->t);
    if (rc != kOk) break;
    if (s->t.kind == xmlKindEndTag && s->t.depth == depth) {
      // The argument lies above the place of every table, so those still unwritten go in just
      // before the root's end tag.
      rc = write_before(7);
      if (rc == kOk) rc = xml_write_token(&s->t, &w->out, nullptr);
      break;
    }
    if (s->t.kind == xmlKindMarkup) continue;
    if (s->t.kind != xmlKindStartTag && s->t.kind != xmlKindEmptyTag) {
      rc = xml_write_token(&s->t, &w->out, nullptr);
      continue;
    }
    int32_t order = OrderOf(&s->t);
    rc = write_before(order);
    if (rc != kOk) break;
    // 9 marks a child that is not a table of the model; borders and cellStyleXfs fall into this
    // group and are copied.
    uint32_t table = order == 0 ? uint32_t(kNumFmts) : order == 1 ? uint32_t(kFonts) : order == 2 ? uint32_t(kFills)
                     : order == 5 ? uint32_t(kCellXfs) : 9u;
    if (table != 9 && (done & (1u << table)) == 0) {
      rc = WriteTable(w, s, table, workbook);
      done |= 1u << table;
    } else if (table != 9) {
      // The table is already out, for example when fonts stand after borders in the source:
      // write_before(3) wrote them from the model, and a second element would double them.
      if (s->t.kind == xmlKindStartTag) rc = code_t(s->tokenizer.SkipElement(nullptr, nullptr));
    } else {
      // Any other child is copied as it stood.
      uint32_t start = s->t.start, end = s->t.end;
      // SkipElement moves end behind the matching end tag, so the copy spans the whole element. An
      // empty tag is already whole with its own offsets.
      if (s->t.kind == xmlKindStartTag) rc = code_t(s->tokenizer.SkipElement(nullptr, &end));
      if (rc == kOk) rc = bytebuf_put(&w->out, s->bytes.data + start, end - start);
    }
    if (rc == kOk) rc = xlsx_write_flush_big(w);
  }
  // Whatever follows the root (nothing but blanks in practice) is copied.
  while (rc == kOk) {
    rc = xlsx_next_token(&s->tokenizer, &s->t);
    // Here the end of input is the normal way out, so it becomes success.
    if (rc == kErrNotFound) {
      rc = kOk;
      break;
    }
    if (rc == kOk && s->t.kind != xmlKindMarkup) rc = xml_write_token(&s->t, &w->out, nullptr);
  }
  delete s;
  return rc == kOk ? xlsx_write_flush(w) : rc;
}

}  // namespace sheet
