/*
 * Keeps a workbook's lookup tables: shared strings, number formats, fonts, fills, cell formats,
 * defined names and colours. A cell holds the index of a cell format, which in turn holds indexes
 * into the font, fill, border and number format tables. The find-or-add functions return the index
 * of an equal entry where they find one and append otherwise. Reads go from the cell, or its
 * column when there is no cell, through MergedXf, which fills gaps from the parent style. Changes
 * take that merged copy, look up its altered parts first, then the whole format, and finally store
 * the new index on the cell.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sheet/engine/workbook.h"
#include "sheet/engine/cell_edit.h"
#include "sheet/engine/workbook_internal.h"

namespace sheet {

namespace {

using wbinternal::At;
using wbinternal::Rec;

// Red, green, blue for palette indexes 0 to 7. The first eight entries of kDefaultPalette repeat
// these colours in the same order, so each of them has two indexes, for example red at 2 and 10.
const uint8_t kBasic[8][3] = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},   {0, 255, 0},
                              {0, 0, 255},   {255, 255, 0},   {255, 0, 255}, {0, 255, 255}};

// Each value is 0xRRGGBB. Position i here is palette index i + 8, because indexes 0 to 7 belong to
// kBasic. Some colours occur twice, so searches by colour return the first position.
const uint32_t kDefaultPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

// Writes alpha, red, green, blue, the byte order of the colours in these tables, with alpha fixed
// at 0xFF. For example 0xFF9900 becomes FF FF 99 00. There is no range check: i must be below 56.
void DefaultColor(uint32_t i, uint8_t out[4]) {
  uint32_t rgb = kDefaultPalette[i];
  out[0] = 0xFF;
  out[1] = uint8_t(rgb >> 16);
  out[2] = uint8_t(rgb >> 8);
  out[3] = uint8_t(rgb);
}

struct NamedRgb {
  const char* name;
  uint8_t color[4];
};

// Used by wbrec_named_color when the workbook has no colour of that name. The tx and bg names
// repeat the dk and lt values: tx1 equals dk1 and bg2 equals lt2.
const NamedRgb kNamedColors[] = {
    {"lt1", {0xFF, 0xFF, 0xFF, 0xFF}},     {"dk1", {0xFF, 0x00, 0x00, 0x00}},
    {"lt2", {0xFF, 0xEE, 0xEC, 0xE1}},     {"dk2", {0xFF, 0x1F, 0x49, 0x7D}},
    {"accent1", {0xFF, 0x4F, 0x81, 0xBD}}, {"accent2", {0xFF, 0xC0, 0x50, 0x4D}},
    {"accent3", {0xFF, 0x9B, 0xBB, 0x59}}, {"accent4", {0xFF, 0x80, 0x64, 0xA2}},
    {"accent5", {0xFF, 0x4B, 0xAC, 0xC6}}, {"accent6", {0xFF, 0xF7, 0x96, 0x46}},
    {"hlink", {0xFF, 0x00, 0x00, 0xFF}},   {"folHlink", {0xFF, 0x80, 0x00, 0x80}},
    {"tx1", {0xFF, 0x00, 0x00, 0x00}},     {"tx2", {0xFF, 0x1F, 0x49, 0x7D}},
    {"bg1", {0xFF, 0xFF, 0xFF, 0xFF}},     {"bg2", {0xFF, 0xEE, 0xEC, 0xE1}},
};

// The position is the format id, so entries cannot be moved or removed. Ids 23 to 36 have no text
// and stay null, which callers must expect. The ?\? spelling gives two question marks without
// writing them side by side, where a trigraph could begin.
const char16_t* const kBuiltinFormats[50] = {
    u"General", u"0", u"0.00", u"#,##0", u"#,##0.00", u"\"$\"#,##0_);(\"$\"#,##0)",
    u"\"$\"#,##0_);[Red](\"$\"#,##0)", u"\"$\"#,##0.00_);(\"$\"#,##0.00)",
    u"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)", u"0%", u"0.00%", u"0.00E+00", u"# ?/?", u"# ?",
    u"M/D/YYYY", u"D-MMM-YY", u"D-MMM", u"MMM-YY", u"h:mm AM/PM", u"h:mm:ss AM/PM", u"h:mm",
    u"h:mm:ss", u"M/D/YYYY h:mm", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, u"#,##0_);(#,##0)",
    u"#,##0_);[Red](#,##0)", u"#,##0.00_);(#,##0.00)", u"#,##0.00_);[Red](#,##0.00)",
    u"_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)",
    u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)",
    u"_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"?\?_);_(@_)",
    u"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"?\?_);_(@_)", u"mm:ss", u"[h]:mm:ss",
    u"mm:ss.0", u"##0.0E+0", u"@"};

}  // namespace

// Compares red, green and blue only. Byte 0, the alpha, is ignored, so colours that differ just in
// alpha count as the same in the font, fill and palette searches.
int color_equal(const uint8_t a[4], const uint8_t b[4]) {
  return a[1] == b[1] && a[2] == b[2] && a[3] == b[3] ? 1 : 0;
}

// Null means that the id has no built-in text: either 50 and above or one of the gaps in the
// table. A locale changes only the order of day, month and year in ids 14 and 22; with date_order
// 1, id 14 gives D/M/YYYY. Other date_order values keep the table's text.
const wchar* numfmt_builtin_text(uint32_t id, const calc_locale* locale) {
  if (id >= 50) return nullptr;
  if (locale != nullptr && (id == 14 || id == 22)) {
    if (locale->date_order == 1) return id == 14 ? u"D/M/YYYY" : u"D/M/YYYY h:mm";
    if (locale->date_order == 2) return id == 14 ? u"YYYY/M/D" : u"YYYY/M/D h:mm";
  }
  return kBuiltinFormats[id];
}

// ---- shared strings

code_t wbrec_add_shared_string(void* doc, uint32_t zero, const char* utf8) {
  // All texts lie end to end in one pool, each with its terminating zero, and string_offsets holds
  // where each starts. Offsets are stored instead of pointers because the pool can move when it
  // grows. Equal texts are not merged: each call appends one.
  workbook_rec* wb = Rec(doc);
  if (wb == nullptr || zero != 0 || utf8 == nullptr) return kErrUnknown;
  uint64_t n = std::strlen(utf8);
  // The room is reckoned in UTF-8 bytes, which is enough because a UTF-8 text has at least as many
  // bytes as UTF-16 units. With length 100, capacity 110 and a text of 9 bytes, 100 + 9 + 1
  // reaches 110, so the pool grows to 100 + 10 + 10000 = 10110 units. The sums are 64-bit so that
  // they cannot wrap before the limit is checked.
  if (uint64_t(wb->pool_length) + n + 1 >= wb->pool_capacity) {
    uint64_t growth = n + 1 > 10000 ? n + 1 : 10000;
    uint64_t capacity = uint64_t(wb->pool_length) + n + 1 + growth;
    if (capacity > UINT32_MAX / 2) return kErrMemory;
    host_allocator* al = &wb->env.allocator;
    // The result goes to a separate pointer because the old block stays valid on failure; the
    // workbook then keeps its pool and its texts.
    void* grown = al->realloc(al->context, wb->pool, size_t(capacity) * sizeof(wchar));
    if (grown == nullptr) return kErrMemory;
    wb->pool = static_cast<wchar*>(grown);
    wb->pool_capacity = uint32_t(capacity);
  }
  uint32_t offset = wb->pool_length;
  // The offset is recorded before the pool length moves. If the push fails, pool_length is
  // unchanged and the next text starts at the same place.
  code_t rc = chunk_array_push(&wb->string_offsets, &offset);
  if (rc != kOk) return rc;
  wchar* at = wb->pool + offset;
  wstr_from_utf8(at, utf8);
  uint32_t len = wstr_len(at);
  // A text is cut to 32767 units. The pool length then advances by the shortened length plus its
  // zero, so the next text overwrites the cut tail.
  if (len > 32767) {
    len = 32767;
    at[len] = 0;
  }
  wb->pool_length += len + 1;
  return kOk;
}

// The text returned points into the pool. Adding another shared string may reallocate the pool and
// leave this pointer dangling, so use it or copy it before then. On failure *out is null.
code_t wbrec_shared_string(void* doc, uint32_t index, const wchar** out) {
  *out = nullptr;
  workbook_rec* wb = Rec(doc);
  if (wb == nullptr || index >= wb->string_offsets.count) return kErrUnknown;
  uint32_t offset = *At<uint32_t>(&wb->string_offsets, index);
  if (offset >= wb->pool_length) return kErrUnknown;
  *out = wb->pool + offset;
  return kOk;
}

// Compares addresses, not contents. The answer holds for the pool's present block only, since
// growth may move it.
int wbrec_is_pool_text(void* doc, const wchar* p) {
  workbook_rec* wb = Rec(doc);
  if (wb == nullptr || wb->pool == nullptr || p == nullptr) return 0;
  return p >= wb->pool && p <= wb->pool + wb->pool_length ? 1 : 0;
}

// ---- number formats, fonts, fills

code_t wbrec_numfmt_find_or_add(void* doc, uint32_t* id, const wchar* text) {
  // The workbook's own formats are searched before the built-in ones. The same loop works out the
  // id for a new entry: one above the highest in use, and at least 164. With entries 164 and 170
  // the new id is 171. Because ids may have gaps, *id is a format id and not a position in
  // numfmts.
  workbook_rec* wb = Rec(doc);
  if (wb == nullptr || text == nullptr) return kErrUnknown;
  uint32_t next = 164;
  for (uint32_t i = 0; i < wb->numfmts.count; ++i) {
    numfmt_entry* e = At<numfmt_entry>(&wb->numfmts, i);
    if (e->id + 1 > next) next = e->id + 1;
    if (wstr_cmp(e->text, text) == 0) {
      *id = e->id;
      return kOk;
    }
  }
  for (uint32_t k = 0; k < 50; ++k) {
    // Searched without a locale, so a text matches the table's month-first dates; D/M/YYYY does
    // not match id 14 and gets an entry of its own.
    const wchar* b = numfmt_builtin_text(k, nullptr);
    if (b != nullptr && wstr_cmp(b, text) == 0) {
      *id = k;
      return kOk;
    }
  }
  // The entry owns this copy of the text. Until the push succeeds nothing else refers to it, so
  // the failure path has to free it.
  numfmt_entry e{next, wstr_dup(text)};
  if (e.text == nullptr) return kErrMemory;
  code_t rc = chunk_array_push(&wb->numfmts, &e);
  if (rc != kOk) {
    std::free(e.text);
    return rc;
  }
  *id = next;
  return kOk;
}

// An entry in the workbook overrides the built-in text of the same id, and its text is returned as
// it stands whatever the locale. The result belongs to the workbook or to the static table, so the
// caller must not free it.
const wchar* wbrec_number_format_text(void* doc, uint32_t id, const calc_locale* locale) {
  workbook_rec* wb = Rec(doc);
  if (wb != nullptr)
    for (uint32_t i = 0; i < wb->numfmts.count; ++i) {
      numfmt_entry* e = At<numfmt_entry>(&wb->numfmts, i);
      if (e->id == id) return e->text;
    }
  return numfmt_builtin_text(id, locale);
}

namespace {

// Two fonts are equal when name, size, family, underline, colour without alpha, and the bold,
// italic and strike bits agree. Other style bits do not keep fonts apart.
bool FontEqual(const font_entry* a, const font_entry* b) {
  // Strike is compared too: a struck font is not the same font.
  const uint32_t style = kFontBold | kFontItalic | kFontStrike;
  return (a->style & style) == (b->style & style) && a->underline == b->underline &&
         a->size == b->size && a->family == b->family && wstr_cmp(a->name, b->name) == 0 &&
         color_equal(a->color, b->color);
}

}  // namespace

code_t wbrec_font_find_or_add(void* doc, uint32_t* index, const font_entry* font) {
  workbook_rec* wb = Rec(doc);
  if (wb == nullptr) return kErrUnknown;
  for (uint32_t i = 0; i < wb->fonts.count; ++i)
    if (FontEqual(At<font_entry>(&wb->fonts, i), font)) {
      *index = i;
      return kOk;
    }
  // The structure copy still shares the caller's name, so the table entry gets its own duplicate.
  // The caller keeps ownership of its name and may free it after the call, as
  // wbrec_apply_format_change does. A font without a name is accepted.
  font_entry copy = *font;
  copy.name = wstr_dup(font->name);
  if (font->name != nullptr && copy.name == nullptr) return kErrMemory;
  code_t rc = chunk_array_push(&wb->fonts, &copy);
  if (rc != kOk) {
    std::free(copy.name);
    return rc;
  }
  *index = wb->fonts.count - 1;
  return kOk;
}

code_t wbrec_fill_find_or_add(void* doc, uint32_t* index, const fill_entry* fill) {
  workbook_rec* wb = Rec(doc);
  if (wb == nullptr) return kErrUnknown;
  // Only solid fills, pattern 1, are looked up. A fill with another pattern is appended on each
  // call, even when an equal one is present.
  if (fill->pattern == 1)
    for (uint32_t i = 0; i < wb->fills.count; ++i) {
      fill_entry* e = At<fill_entry>(&wb->fills, i);
      if (e->pattern == 1 && color_equal(e->color1, fill->color1) && color_equal(e->color2, fill->color2)) {
        *index = i;
        return kOk;
      }
    }
  code_t rc = chunk_array_push(&wb->fills, fill);
  if (rc != kOk) return rc;
  *index = wb->fills.count - 1;
  return kOk;
}

// ---- formats

int xf_equal(const xf_entry* a, const xf_entry* b) {
  // Wrap (and the other text options) and rotation are compared too, so that a format change
  // never hands a cell another format's wrapping or rotation.
  return a->numfmt == b->numfmt && a->font == b->font && a->fill == b->fill && a->border == b->border &&
                 a->horizontal == b->horizontal && a->vertical == b->vertical && a->indent == b->indent &&
                 a->text_options == b->text_options && a->rotation == b->rotation && a->flags == b->flags &&
                 (a->flags2 & 1) == (b->flags2 & 1)
             ? 1
             : 0;
}

// Fills in what the cell format does not set itself. A group is taken only when its apply bit is
// clear in the cell and set in the style, so the cell's own choice wins. Setting the bit
// afterwards marks the value as in force for readers such as xf_to_summary.
void xf_apply_style(xf_entry* cell, const xf_entry* style) {
  if (!(cell->flags & kXfApplyFont) && (style->flags & kXfApplyFont)) {
    cell->font = style->font;
    cell->flags |= kXfApplyFont;
  }
  if (!(cell->flags & kXfApplyFill) && (style->flags & kXfApplyFill)) {
    cell->fill = style->fill;
    cell->flags |= kXfApplyFill;
  }
  if (!(cell->flags & kXfApplyProt) && (style->flags & kXfApplyProt)) {
    // The locked and hidden bits are cleared first, so the style can turn them off as well as on.
    // A plain OR would keep a locked bit that the style has cleared.
    cell->flags = uint8_t((cell->flags & ~(kXfLocked | kXfHidden)) | (style->flags & (kXfLocked | kXfHidden)));
    cell->flags |= kXfApplyProt;
  }
  if (!(cell->flags & kXfApplyAlign) && (style->flags & kXfApplyAlign)) {
    cell->horizontal = style->horizontal;
    cell->flags |= kXfApplyAlign;
  }
  if (!(cell->flags & kXfApplyBorder) && (style->flags & kXfApplyBorder)) {
    cell->border = style->border;
    cell->flags |= kXfApplyBorder;
  }
  if (!(cell->flags2 & kXf2ApplyNumfmt) && (style->flags2 & kXf2ApplyNumfmt)) {
    cell->numfmt = style->numfmt;
    cell->flags2 |= kXf2ApplyNumfmt;
  }
}

// Packs a format into small fields where zero stands for not applied. In align, bits 0 to 2 are
// the horizontal setting, bit 3 is text option 1 and bits 4 to 6 are the vertical setting.
// Horizontal 2, vertical 1 and the option set give 2 + 16 + 8 = 26. In prot, 1 is locked and 8 is
// the quote flag.
void xf_to_summary(const xf_entry* xf, format_summary* out) {
  std::memset(out, 0, sizeof *out);
  if (xf->flags & kXfApplyFont) out->font = uint16_t(xf->font);
  if (xf->flags2 & kXf2ApplyNumfmt) out->numfmt = uint16_t(xf->numfmt);
  if ((xf->flags & kXfApplyProt) && (xf->flags & kXfLocked)) out->prot |= 1;
  if (xf->flags & kXfQuote) out->prot |= 8;
  if (xf->flags & kXfApplyAlign) {
    out->align = uint8_t(xf->horizontal & 7);
    if (xf->vertical >= 1 && xf->vertical <= 4) out->align |= uint8_t(xf->vertical << 4);
    if (xf->text_options & 1) out->align |= 8;
  }
  out->rotation = uint8_t(xf->rotation);
}

// Unpacks the fields that xf_to_summary fills: align 26 gives horizontal 2, text option 1 and
// vertical 1. Zero font, numfmt and prot fields leave the target as it was, so start from a zeroed
// format for a full conversion. Alignment is marked as applied even when it is zero.
void xf_from_summary(xf_entry* xf, const format_summary* in) {
  if (in->font != 0) {
    xf->font = in->font;
    xf->flags |= kXfApplyFont;
  }
  if (in->numfmt != 0) {
    xf->numfmt = in->numfmt;
    xf->flags2 |= kXf2ApplyNumfmt;
  }
  if (in->prot & 1) xf->flags |= kXfLocked | kXfApplyProt;
  if (in->prot & 8) xf->flags |= kXfQuote;
  xf->horizontal = in->align & 7;
  xf->vertical = (in->align >> 4) & 7;
  if (in->align & 8) xf->text_options |= 1;
  else xf->text_options &= ~1u;
  xf->rotation = in->rotation;
  xf->flags |= kXfApplyAlign;
}

// Describes the stored format alone, without filling gaps from its parent style;
// shrec_cell_xf_summary gives the merged view. Either output may be null.
code_t wbrec_xf_summary(void* doc, uint32_t index, xf_text_summary* text, format_summary* out) {
  workbook_rec* wb = Rec(doc);
  if (wb == nullptr || index >= wb->xfs.count) return kErrUnknown;
  const xf_entry* xf = At<xf_entry>(&wb->xfs, index);
  format_summary summary;
  xf_to_summary(xf, &summary);
  if (out != nullptr) *out = summary;
  if (text != nullptr) {
    const wchar* t = wbrec_number_format_text(doc, xf->numfmt, nullptr);
    // An id without a text, such as a built-in gap, falls back to format 0, so numfmt_text is not
    // null on success. The text is borrowed from the workbook or from static data.
    if (t == nullptr) t = wbrec_number_format_text(doc, 0, nullptr);
    text->numfmt_text = t != nullptr ? t : u"General";
    text->align = summary.align;
    text->prot = summary.prot;
  }
  return kOk;
}

code_t wbrec_xf_find_or_add(void* doc, const xf_entry* xf, uint32_t* index) {
  workbook_rec* wb = Rec(doc);
  if (wb == nullptr) return kErrUnknown;
  for (uint32_t i = 0; i < wb->xfs.count; ++i)
    if (xf_equal(At<xf_entry>(&wb->xfs, i), xf)) {
      *index = i;
      return kOk;
    }
  code_t rc = chunk_array_push(&wb->xfs, xf);
  if (rc != kOk) return rc;
  *index = wb->xfs.count - 1;
  return kOk;
}

code_t wbrec_xf_find_or_add_summary(void* doc, const format_summary* summary, uint16_t* index) {
  xf_entry xf{};
  xf_from_summary(&xf, summary);
  uint32_t i = 0;
  code_t rc = wbrec_xf_find_or_add(doc, &xf, &i);
  if (rc == kOk) {
    // The summary interface carries 16-bit indexes. A larger index is refused instead of being cut
    // to its low bits, which would name a different format.
    if (i > 0xFFFF) return kErrUnknown;
    *index = uint16_t(i);
  }
  return rc;
}

namespace {

// Works on a copy, so the stored format keeps its gaps and its parent. Parent 0 means no style,
// and a parent past the end of style_xfs is ignored; only a bad format index is an error.
code_t MergedXf(sheet_rec* s, uint32_t index, xf_entry* out) {
  workbook_rec* wb = Rec(s->document);
  if (wb == nullptr || index >= wb->xfs.count) return kErrUnknown;
  *out = *At<xf_entry>(&wb->xfs, index);
  if (out->parent != 0 && out->parent < wb->style_xfs.count)
    xf_apply_style(out, At<xf_entry>(&wb->style_xfs, out->parent));
  return kOk;
}

}  // namespace

code_t shrec_cell_xf_summary(sheet_rec* s, uint32_t index, uint32_t col, format_summary* out) {
  // Index 15 is not looked up directly: it stands for the format of the column, and this is the
  // only use of col.
  if (index == 15) {
    col_info c;
    shrec_col_info_at(s, col, &c);
    index = c.xf;
  }
  xf_entry xf;
  code_t rc = MergedXf(s, index, &xf);
  if (rc != kOk) return rc;
  xf_to_summary(&xf, out);
  return kOk;
}

// Gives the format in force at a position, whether or not a cell exists there. A missing cell
// takes its column's format. The handle is needed only to read the index and is released before
// the merge, so the later error path has nothing to clean up.
code_t shrec_cell_xf(sheet_rec* s, uint32_t col, uint32_t row, xf_entry* out) {
  cell_handle h = nullptr;
  uint32_t index;
  if (code_t rc = cell_list_fetch(&h, &s->cells, col, row); rc != kOk) return rc;
  if (h != nullptr) {
    index = h->xf;
    cell_handle_release(&h);
  } else {
    col_info c;
    shrec_col_info_at(s, col, &c);
    index = c.xf;
  }
  return MergedXf(s, index, out);
}

// ---- names

name_record* wbrec_name_formula(void* doc, uint32_t index) {
  workbook_rec* wb = Rec(doc);
  if (wb == nullptr || index == 0 || index > wb->names.count) return nullptr;
  name_entry* n = At<name_entry>(&wb->names, index - 1);
  return n->in_use ? &n->rec : nullptr;
}

// Ignores case and skips entries not in use. The index handed back counts from 1 and can be passed
// to wbrec_name_formula; it is left untouched when nothing matches.
name_record* wbrec_find_name(void* doc, const wchar* text, uint32_t* index) {
  workbook_rec* wb = Rec(doc);
  if (wb == nullptr) return nullptr;
  for (uint32_t i = 0; i < wb->names.count; ++i) {
    name_entry* n = At<name_entry>(&wb->names, i);
    if (n->in_use && wstr_icmp(n->rec.text, text) == 0) {
      if (index != nullptr) *index = i + 1;
      return &n->rec;
    }
  }
  return nullptr;
}

// ---- colours

code_t wbrec_named_color(uint8_t out[4], void* doc, const char* name) {
  workbook_rec* wb = Rec(doc);
  if (wb != nullptr && name != nullptr)
    for (uint32_t i = 0; i < wb->named_colors.count; ++i) {
      named_color* c = At<named_color>(&wb->named_colors, i);
      if (c->name != nullptr && std::strcmp(c->name, name) == 0) {
        std::memcpy(out, c->color, 4);
        return kOk;
      }
    }
  for (const NamedRgb& c : kNamedColors)
    if (name != nullptr && std::strcmp(c.name, name) == 0) {
      std::memcpy(out, c.color, 4);
      return kOk;
    }
  out[0] = 255;
  out[1] = out[2] = out[3] = 0;
  return kOk;
}

// Returns four bytes per colour, borrowed from the workbook or from a static table shared by all
// callers. Entry 0 of the built-in table is what wbrec_palette_color calls index 8.
const uint8_t* wbrec_palette(void* doc, uint32_t* count) {
  workbook_rec* wb = Rec(doc);
  if (wb != nullptr && wb->palette_count != 0) {
    if (count) *count = wb->palette_count;
    return wb->palette;
  }
  static uint8_t builtin[56 * 4];
  // DefaultColor writes alpha 0xFF into the first byte, so a zero there means that the table has
  // not been filled yet.
  if (builtin[0] == 0)
    for (uint32_t i = 0; i < 56; ++i) DefaultColor(i, &builtin[i * 4]);
  if (count) *count = 56;
  return builtin;
}

// Indexes 64 and 65 are fixed as black and white and are tested first, so a workbook palette
// cannot change them. A workbook palette is then indexed directly. Without one, 0 to 7 come from
// kBasic and 8 to 63 from the default table, so index 10 reads position 2, red. Other indexes give
// four zero bytes, and the result is kOk in each case.
code_t wbrec_palette_color(void* doc, uint32_t index, uint8_t out[4]) {
  workbook_rec* wb = Rec(doc);
  static const uint8_t kBlack[4] = {255, 0, 0, 0}, kWhite[4] = {255, 255, 255, 255}, kNone[4] = {0, 0, 0, 0};
  if (index == 64) std::memcpy(out, kBlack, 4);
  else if (index == 65) std::memcpy(out, kWhite, 4);
  else if (wb != nullptr && wb->palette_count != 0) {
    if (index < wb->palette_count) std::memcpy(out, wb->palette + index * 4, 4);
    else std::memcpy(out, kNone, 4);
  } else if (index < 8) {
    out[0] = 255;
    std::memcpy(out + 1, kBasic[index], 3);
  } else if (index < 64) {
    DefaultColor(index - 8, out);
  } else {
    std::memcpy(out, kNone, 4);
  }
  return kOk;
}

// Tries exact matches first: the workbook palette, then the basic eight, then the default table.
// Only if all fail does it take the closest default colour. Pure red FF0000 therefore gives 2 from
// the basic colours when the workbook palette lacks it, while FE0000 has no exact match there and
// gives 10.
uint32_t wbrec_nearest_palette_index(void* doc, const uint8_t color[4]) {
  workbook_rec* wb = Rec(doc);
  if (wb != nullptr)
    for (uint32_t i = 0; i < wb->palette_count; ++i)
      if (color_equal(wb->palette + i * 4, color)) return i;
  for (uint32_t i = 0; i < 8; ++i)
    if (kBasic[i][0] == color[1] && kBasic[i][1] == color[2] && kBasic[i][2] == color[3]) return i;
  uint8_t c[4];
  for (uint32_t i = 0; i < 56; ++i) {
    DefaultColor(i, c);
    if (color_equal(c, color)) return i + 8;
  }
  double best = 1e300;
  uint32_t best_index = 8;
  for (uint32_t i = 0; i < 56; ++i) {
    DefaultColor(i, c);
    double dr = double(color[1]) - c[1], dg = double(color[2]) - c[2], db = double(color[3]) - c[3];
    // A weighted distance in which green counts most, and the weights of red and blue swap with
    // the red value of the colour sought. For red 100, green 0, blue 0, entry 800000 differs by 28
    // in red, giving sqrt(2 * 784), about 39.6, the smallest. It stands at positions 8 and 29; the
    // strict comparison keeps the first, so the result is 16.
    double d = color[1] < 128 ? std::sqrt(2 * dr * dr + 4 * dg * dg + 3 * db * db)
                              : std::sqrt(3 * dr * dr + 4 * dg * dg + 2 * db * db);
    if (d < best) {
      best = d;
      best_index = i + 8;
    }
  }
  return best_index;
}

// ---- cell info

code_t shrec_get_cell_info(sheet_rec* s, uint32_t col, uint32_t row, cell_info* info) {
  // info is both input and output: the request bits in flags choose what is filled in, and
  // kInfoCellExists is reset here and set again if there is a cell. The basic fields get defaults
  // first, so a missing cell does not show values from an earlier call.
  workbook_rec* wb = Rec(s->document);
  std::memset(info->pattern_color, 0xFF, 4);
  std::memset(info->back_color, 0xFF, 4);
  info->flags &= ~uint32_t(kInfoCellExists);
  info->prot = 0;
  info->fill_pattern = 0;
  info->bottom_border = info->top_border = info->left_border = info->right_border = 0;
  // Drops the handle that an earlier call left in info, so the structure can be reused from cell
  // to cell. It must therefore be initialised before its first use.
  cell_handle_release(&info->cell);
  cell_handle h = nullptr;
  uint32_t xf_index = 0;
  if (code_t rc = cell_list_fetch(&h, &s->cells, col, row); rc != kOk) return rc;
  if (h != nullptr) {
    info->flags |= kInfoCellExists;
    xf_index = h->xf;
    if (h->flags & kCellRich) info->prot = 8;
    // With kInfoHandle the reference passes to info, and the caller holds it even if a later step
    // returns an error. Otherwise it is released at once.
    if (info->flags & kInfoHandle) info->cell = h;
    else cell_handle_release(&h);
  }
  const uint32_t wants = info->flags & (kInfoNumberFormat | kInfoFont | kInfoFormat | kInfoFill);
  if (wants == 0 || wb == nullptr) return kOk;
  xf_entry xf;
  code_t rc = shrec_cell_xf(s, col, row, &xf);
  if (rc != kOk) return rc;
  if (info->flags & kInfoNumberFormat) {
    info->numfmt_id = uint16_t(xf.numfmt);
    info->numfmt_text = wbrec_number_format_text(s->document, xf.numfmt, nullptr);
    if (info->numfmt_text == nullptr) return kErrUnknown;
  }
  if (info->flags & kInfoFont) {
    // A format that does not apply a font uses font 0, the same rule as in
    // wbrec_apply_format_change.
    uint32_t fi = (xf.flags & kXfApplyFont) ? xf.font : 0;
    if (fi >= wb->fonts.count) return kErrUnknown;
    const font_entry* f = At<font_entry>(&wb->fonts, fi);
    // The workbook has a single render record. info->font points to it, so the next font request
    // on the same workbook overwrites what an earlier caller still sees. Its name is borrowed from
    // the font table.
    font_render& r = wb->render;
    std::memset(&r, 0, sizeof r);
    // Heights are in twentieths of the font size: size 11 gives 220. wbrec_apply_format_change
    // divides by 20 to go the other way.
    r.height = uint16_t(f->size * 20);
    r.color_index = uint16_t(wbrec_nearest_palette_index(s->document, f->color));
    bool bold = (f->style & kFontBold) != 0;
    r.weight = bold ? 700 : 400;
    r.flags = uint16_t((bold ? 1 : 0) | ((f->style & kFontItalic) ? 2 : 0));
    r.underline = uint8_t(f->underline);
    r.family = uint8_t(f->family);
    r.name = f->name;
    info->font = &r;
    std::memcpy(info->font_color, f->color, 4);
  }
  if (info->flags & kInfoFill) {
    if (xf.fill >= wb->fills.count) return kErrUnknown;
    const fill_entry* fill = At<fill_entry>(&wb->fills, xf.fill);
    if (fill->pattern == 1) {
      // A solid fill is all foreground: fgColor is the cell's colour (as .xls gives its pattern
      // colour); bgColor is never seen, so both report fgColor.
      std::memcpy(info->pattern_color, fill->color1, 4);
      std::memcpy(info->back_color, fill->color1, 4);
    } else {
      std::memcpy(info->pattern_color, fill->color1, 4);
      std::memcpy(info->back_color, fill->color2, 4);
    }
  }
  if (info->flags & kInfoFormat) {
    info->xf = uint16_t(xf_index);
    info->align = uint8_t(xf.horizontal & 7);
    // Added with OR because bit 8 may already be set for a rich cell.
    if (xf.flags & kXfLocked) info->prot |= 1;
    uint32_t pattern = 0;
    // A fill index out of range reads as no pattern here, whereas a kInfoFill request fails on it.
    // The pattern is reduced to 0 for none and 1 for any other.
    if (xf.fill < wb->fills.count) pattern = At<fill_entry>(&wb->fills, xf.fill)->pattern;
    info->fill_pattern = pattern == 0 ? 0 : 1;
    if (xf.border < wb->borders.count) {
      const border_entry* b = At<border_entry>(&wb->borders, xf.border);
      info->top_border = b->top;
      info->left_border = b->left;
      info->bottom_border = b->bottom;
      info->right_border = b->right;
    }
  }
  return kOk;
}

// ---- format changes

code_t wbrec_apply_format_change(void* doc, const cell_address* cell, const cell_format_change* change) {
  // The new index reaches the cell only in the last call, so an error before that leaves the
  // cell's format as it was. Fonts, number formats or fills added on the way stay in their tables.
  workbook_rec* wb = Rec(doc);
  if (wb == nullptr) return kErrUnknown;
  sheet_rec* s = wbrec_sheet_at(doc, cell->sheet);
  if (s == nullptr) return kErrUnknown;
  xf_entry xf;
  code_t rc = shrec_cell_xf(s, cell->col, cell->row, &xf);
  if (rc != kOk) return rc;
  uint32_t fi = (xf.flags & kXfApplyFont) ? xf.font : 0;
  if (fi >= wb->fonts.count) return kErrUnknown;
  font_entry font = *At<font_entry>(&wb->fonts, fi);
  // The copied entry's name belongs to the font table. Duplicating it, or the requested name,
  // gives this function a string of its own, which it can free after the lookup without harming
  // the table.
  font.name = wstr_dup(change->font_name != nullptr ? change->font_name : font.name);
  if (font.name == nullptr) return kErrMemory;
  if (change->font_size != 0) font.size = change->font_size / 20;
  // The palette index is resolved to a colour now, and the font stores the colour itself, not the
  // index.
  if (change->color_flag) wbrec_palette_color(doc, change->color_index, font.color);
  // Bit 4 says that the underline field counts; without it the underline stays. 0x21 and 0x22 are
  // folded into 1 and 2, and other unlisted values change nothing.
  if (change->style & 4) {
    switch (change->underline) {
      case 0: font.underline = 0; break;
      case 1:
      case 0x21: font.underline = 1; break;
      case 2:
      case 0x22: font.underline = 2; break;
      default: break;
    }
  }
  // Separate set and clear bits allow a third state: with neither, italic stays as it is. If both
  // are given, clearing wins because it comes last. Weight works alike: values other than 700 and
  // 400 leave bold alone.
  if (change->style & 1) font.style |= kFontItalic;
  if (change->style & 2) font.style &= ~uint32_t(kFontItalic);
  if (change->weight == 700) font.style |= kFontBold;
  if (change->weight == 400) font.style &= ~uint32_t(kFontBold);
  uint32_t index = 0;
  rc = wbrec_font_find_or_add(doc, &index, &font);
  // wbrec_font_find_or_add keeps its own duplicate when it adds an entry, so this one is freed on
  // success and failure alike, before the result is tested.
  std::free(font.name);
  if (rc != kOk) return rc;
  xf.font = index;
  xf.flags |= kXfApplyFont;
  if (change->numfmt != nullptr) {
    rc = wbrec_numfmt_find_or_add(doc, &index, change->numfmt);
    if (rc != kOk) return rc;
    xf.numfmt = index;
    xf.flags2 |= kXf2ApplyNumfmt;
  }
  if (change->fill & 1) {
    // Pattern 1 is a solid fill, which shows color1 only; color2 stays zero. Being solid, it can
    // share an equal fill already in the table.
    fill_entry fill{1, {}, {}};
    wbrec_palette_color(doc, change->fill_color, fill.color1);
    rc = wbrec_fill_find_or_add(doc, &index, &fill);
    if (rc != kOk) return rc;
    xf.fill = index;
    xf.flags |= kXfApplyFill;
  }
  // Values of 8 and above are ignored, since the packed align field has only three bits for the
  // horizontal setting.
  if ((change->align & 1) && change->horizontal < 8) {
    xf.horizontal = change->horizontal;
    xf.flags |= kXfApplyAlign;
  }
  if (change->protection & 3) {
    // Bit 1 locks and bit 2 unlocks; with both, unlocking wins because it runs last. Either one
    // marks protection as applied.
    if (change->protection & 1) xf.flags |= kXfLocked;
    if (change->protection & 2) xf.flags &= uint8_t(~kXfLocked);
    xf.flags |= kXfApplyProt;
  }
  // The merged copy stands alone now: it no longer takes anything from a style.
  xf.parent = 0;
  rc = wbrec_xf_find_or_add(doc, &xf, &index);
  if (rc != kOk) return rc;
  return shrec_set_cell_xf_index(s, cell->col, cell->row, index);
}

}  // namespace sheet
