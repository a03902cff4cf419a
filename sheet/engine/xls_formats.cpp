// The .xls model's format tables: effective cell formats with their parent styles, number
// formats, fonts and XF entries found or added, colours of palette indexes.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sheet/engine/structural_edit.h"
#include "sheet/engine/wide_string.h"
#include "sheet/engine/xls_book.h"

namespace sheet {

namespace {

// Turns the indexes stored in a cell's format into usable values, and turns requested changes back
// into indexes. A read starts from an XF index: the entry is copied, groups it leaves open are
// taken from its parent, and its font, number format and colour numbers are then looked up in the
// book's tables. A change edits such a merged copy, finds or appends the number format, font and
// XF it needs, and gives the cell the resulting index. Table entries can serve many cells, so a
// change never edits one in place. Shared formulas are also looked up here by cell.
template <typename T>
T* At(const chunk_array* a, uint32_t i) {
  return static_cast<T*>(chunk_array_at(a, i));
}

// Three bytes per colour, without the leading byte that palette entries and colour values carry;
// hence the + 1 offsets wherever the two meet.
const uint8_t kFixed[8][3] = {{0, 0, 0},   {255, 255, 255}, {255, 0, 0},   {0, 255, 0},
                              {0, 0, 255}, {255, 255, 0},   {255, 0, 255}, {0, 255, 255}};

// The palette in use: the workbook's, or the default one without it.
const uint8_t* PaletteOf(const uint8_t* palette, uint32_t count, uint32_t* out_count) {
  if (palette != nullptr && count != 0) {
    *out_count = count;
    return palette;
  }
  return wbrec_palette(nullptr, out_count);
}

}  // namespace

// ---- colours

void color_of_index(const uint8_t* palette, uint32_t count, uint32_t index, uint8_t out[4]) {
  // Black with a leading 0xFF is the preset result: index 64 returns it as is, and so does an
  // index beyond the end of the palette.
  out[0] = 0xFF;
  out[1] = out[2] = out[3] = 0;
  if (index == 64) return;
  if (index == 65) {
    out[1] = out[2] = out[3] = 0xFF;
    return;
  }
  if (index < 8) {
    std::memcpy(out + 1, kFixed[index], 3);
    return;
  }
  uint32_t n = 0;
  const uint8_t* p = PaletteOf(palette, count, &n);
  // Palette position 0 is colour index 8, so index 10 reads bytes 8 to 11. The subtraction cannot
  // wrap, since indexes below 8 have already returned. All four bytes are copied, the leading one
  // included.
  if (index - 8 < n) std::memcpy(out, p + 4 * (index - 8), 4);
}

// Exact matches win, first among the eight fixed colours and then in the palette; only then is the
// closest palette entry taken. The leading byte of color is ignored throughout. On equal distance
// the lowest index stays, and an empty palette gives 8.
uint32_t biff_book_nearest_color(biff_book* b, const uint8_t color[4]) {
  for (uint32_t i = 0; i < 8; ++i)
    if (std::memcmp(kFixed[i], color + 1, 3) == 0) return i;
  uint32_t n = 0;
  const uint8_t* p = PaletteOf(b->palette, b->palette_count, &n);
  for (uint32_t i = 0; i < n; ++i)
    if (std::memcmp(p + 4 * i + 1, color + 1, 3) == 0) return 8 + i;
  double best = 0;
  uint32_t best_index = 8;
  for (uint32_t i = 0; i < n; ++i) {
    double dr = double(color[1]) - p[4 * i + 1], dg = double(color[2]) - p[4 * i + 2],
           db = double(color[3]) - p[4 * i + 3];
    // A weighted RGB distance: green always counts 4, while red and blue count 2 and 3 for a
    // colour with red below 128, and 3 and 2 otherwise. A difference of 10 in red alone is thus
    // about 14.1 in the first case and 17.3 in the second.
    double d = color[1] < 128 ? std::sqrt(2 * dr * dr + 4 * dg * dg + 3 * db * db)
                              : std::sqrt(3 * dr * dr + 4 * dg * dg + 2 * db * db);
    if (i == 0 || d < best) {
      best = d;
      best_index = 8 + i;
    }
  }
  return best_index;
}

// ---- number formats

const wchar* biff_book_number_format(biff_book* b, uint32_t id, uint16_t* out_id) {
  // The book's own entries come first, so a stored format replaces the built-in one with the same
  // id.
  for (uint32_t i = 0; i < b->numfmts.count; ++i) {
    biff_numfmt* f = At<biff_numfmt>(&b->numfmts, i);
    if (f->id == id) {
      if (out_id) *out_id = uint16_t(id);
      return f->text;
    }
  }
  if (id < 50) {
    if (const wchar* t = numfmt_builtin_text(id, nullptr)) {
      if (out_id) *out_id = uint16_t(id);
      return t;
    }
  }
  // An unknown id: format 0.
  if (out_id) *out_id = 0;
  // The reported id is 0 here, not the one asked for, so that it agrees with the text returned. A
  // format 0 stored in the book still goes before the plain default.
  for (uint32_t i = 0; i < b->numfmts.count; ++i) {
    biff_numfmt* f = At<biff_numfmt>(&b->numfmts, i);
    if (f->id == 0) return f->text;
  }
  return u"General";
}

// Reuses an id whose text already matches, in the book first and then among the built-in formats,
// before it appends a new entry.
code_t book_number_format_add(biff_book* b, const wchar* text, uint16_t* id) {
  for (uint32_t i = 0; i < b->numfmts.count; ++i) {
    biff_numfmt* f = At<biff_numfmt>(&b->numfmts, i);
    if (f->text != nullptr && wstr_icmp(f->text, text) == 0) {
      *id = f->id;
      return kOk;
    }
  }
  // A built-in id that the book has given its own text must not be handed out:
  // biff_book_number_format would return the book's text for it, not the one requested.
  auto redefined = [b](uint32_t v) {
    for (uint32_t i = 0; i < b->numfmts.count; ++i)
      if (At<biff_numfmt>(&b->numfmts, i)->id == v) return true;
    return false;
  };
  for (uint32_t v = 0; v < 50; ++v) {
    const wchar* t = numfmt_builtin_text(v, nullptr);
    if (t != nullptr && wstr_icmp(t, text) == 0 && !redefined(v)) {
      *id = uint16_t(v);
      return kOk;
    }
  }
  // New ids start at 164 and go one above the highest in use; gaps are not filled. With 164 and
  // 170 present the next is 171.
  uint32_t next = 164;
  for (uint32_t i = 0; i < b->numfmts.count; ++i) {
    uint32_t v = At<biff_numfmt>(&b->numfmts, i)->id;
    if (v >= next) next = v + 1;
  }
  // Keeps the id within 16 bits, so the casts below lose nothing.
  if (next >= 65535) return kErrUnknown;
  uint32_t n = wstr_len(text);
  wchar* copy = static_cast<wchar*>(b->host.allocator.alloc(b->host.allocator.context, (n + 1) * sizeof(wchar)));
  if (copy == nullptr) return kErrMemory;
  std::memcpy(copy, text, (n + 1) * sizeof(wchar));
  biff_numfmt f{uint16_t(next), copy};
  code_t rc = chunk_array_push(&b->numfmts, &f);
  // The table did not take the entry, so the text copy still belongs to this function.
  if (rc != kOk) {
    b->host.allocator.free(b->host.allocator.context, copy);
    return rc;
  }
  *id = uint16_t(next);
  return kOk;
}

// ---- fonts and XF entries

const biff_font* biff_book_font(biff_book* b, uint32_t font_index) {
  // Font numbering skips 4: index 3 is table position 3, but index 5 is position 4.
  if (font_index == 4) return nullptr;
  uint32_t pos = font_index > 4 ? font_index - 1 : font_index;
  return pos < b->fonts.count ? At<biff_font>(&b->fonts, pos) : nullptr;
}

// The result is a table position, not a font index; a caller that stores it in an XF must add one
// from position 4 on. The family is compared only when match_family is set. A font without a name
// matches nothing and is appended with an empty name.
code_t book_font_find_or_add(biff_book* b, const biff_font* font, int match_family, uint32_t* index) {
  for (uint32_t i = 0; i < b->fonts.count; ++i) {
    biff_font* f = At<biff_font>(&b->fonts, i);
    if (f->color == font->color && f->height == font->height && f->weight == font->weight &&
        (!match_family || f->family == font->family) && f->underline == font->underline &&
        f->script == font->script && f->style == font->style && f->charset == font->charset &&
        f->name != nullptr && font->name != nullptr && wstr_cmp(f->name, font->name) == 0) {
      *index = i;
      return kOk;
    }
  }
  biff_font copy = *font;
  uint32_t n = font->name != nullptr ? wstr_len(font->name) : 0;
  // The new entry needs its own name buffer, because the name passed in may belong to another
  // table entry or to the caller.
  copy.name = static_cast<wchar*>(b->host.allocator.alloc(b->host.allocator.context, (n + 1) * sizeof(wchar)));
  if (copy.name == nullptr) return kErrMemory;
  if (n != 0) std::memcpy(copy.name, font->name, n * sizeof(wchar));
  copy.name[n] = 0;
  copy.name_size = 0;
  copy.name_offset = 0;
  // These three names fix the family whatever the caller gave; any other name keeps the caller's
  // value.
  if (wstr_cmp(copy.name, u"Arial") == 0) copy.family = 2;
  else if (wstr_cmp(copy.name, u"Courier") == 0) copy.family = 3;
  else if (wstr_cmp(copy.name, u"Roman") == 0) copy.family = 1;
  code_t rc = chunk_array_push(&b->fonts, &copy);
  if (rc != kOk) {
    b->host.allocator.free(b->host.allocator.context, copy.name);
    return rc;
  }
  *index = b->fonts.count - 1;
  return kOk;
}

// All ten fields must agree, and the first match wins. Without a match, index is left untouched.
bool biff_book_xf_find(biff_book* b, const biff_xf* xf, uint32_t* index) {
  for (uint32_t i = 0; i < b->xfs.count; ++i) {
    const biff_xf* e = At<biff_xf>(&b->xfs, i);
    if (e->font == xf->font && e->numfmt == xf->numfmt && e->type == xf->type && e->align == xf->align &&
        e->rotation == xf->rotation && e->indent == xf->indent && e->attr == xf->attr &&
        e->border1 == xf->border1 && e->border2 == xf->border2 && e->fill == xf->fill) {
      *index = i;
      return true;
    }
  }
  return false;
}

code_t biff_book_xf_find_or_add(biff_book* b, const biff_xf* xf, uint32_t* index) {
  if (biff_book_xf_find(b, xf, index)) return kOk;
  code_t rc = chunk_array_push(&b->xfs, xf);
  if (rc == kOk) *index = b->xfs.count - 1;
  return rc;
}

void xf_merge_parent(biff_xf* cell, const biff_xf* parent) {
  // The sense of the parent's group bits depends on its kind: a style passes on the groups whose
  // bit is clear, any other entry those whose bit is set.
  const uint8_t d = (parent->type & kXfTypeStyle) ? 0 : 1;
  static const uint8_t kGroups[] = {kXfGroupFont, kXfGroupAlign, kXfGroupBorder, kXfGroupFill, kXfGroupNumfmt,
                                    kXfGroupProt};
  for (uint8_t g : kGroups) {
    // A group the cell defines itself is never overwritten. An inherited one gets its bit set, so
    // the merged copy reads as if the cell had defined it.
    if ((cell->attr & g) != 0 || ((parent->attr & g) != 0 ? 1 : 0) != d) continue;
    cell->attr |= g;
    switch (g) {
      case kXfGroupFont: cell->font = parent->font; break;
      case kXfGroupAlign: cell->align = parent->align; break;
      case kXfGroupBorder:
        cell->border1 = parent->border1;
        // border2 is shared by borders and fill, whose pattern is in its top six bits, so the
        // parent's bits are ORed in and those already there survive.
        cell->border2 |= parent->border2;
        break;
      case kXfGroupFill:
        cell->fill = parent->fill;
        cell->border2 |= parent->border2;
        break;
      case kXfGroupNumfmt: cell->numfmt = parent->numfmt; break;
      case kXfGroupProt: cell->type |= parent->type; break;
    }
  }
}

// Fills out with a merged copy and leaves the table entry as it is. An index outside the table
// fails before out is written.
code_t biff_sheet_cell_format(biff_sheet* s, uint32_t xf, uint32_t col, biff_xf* out) {
  biff_book* b = s->book;
  // 15 and 65535 stand for no format of the cell's own: the column's XF applies if there is one,
  // else entry 15.
  if (xf == 15 || xf == 65535) xf = col < 256 && s->col_info[col].present ? s->col_info[col].xf : 15;
  if (xf >= b->xfs.count) return kErrUnknown;
  *out = *At<biff_xf>(&b->xfs, xf);
  uint32_t parent = out->type >> 4;
  if ((out->type & 0x0FFF) == 0 && parent < b->xfs.count) xf_merge_parent(out, At<biff_xf>(&b->xfs, parent));
  return kOk;
}

// Reports the entry as stored, without merging its parent.
code_t biff_book_xf_number_format(biff_book* b, uint32_t xf, xf_text_summary* out) {
  if (xf >= b->xfs.count) return kErrUnknown;
  const biff_xf* e = At<biff_xf>(&b->xfs, xf);
  out->numfmt_text = biff_book_number_format(b, e->numfmt, nullptr);
  out->align = e->align;
  out->prot = e->type;
  return kOk;
}

// ---- shared formulas

// Writers point a group's tokens at its range's first cell or at the cell whose record the
// group's record follows: the anchor is matched first, then that cell.
shared_formula* biff_sheet_find_shared_formula(biff_sheet* s, uint32_t row, uint32_t col) {
  // Two separate passes, so an anchor match in a late entry still wins over a master cell match in
  // an earlier one.
  for (uint32_t i = 0; i < s->shared_formulas.count; ++i) {
    biff_shared_formula* e = At<biff_shared_formula>(&s->shared_formulas, i);
    if (e->anchor_row == row && e->anchor_col == col && !shared_formula_removed(&e->group)) return &e->group;
  }
  for (uint32_t i = 0; i < s->shared_formulas.count; ++i) {
    biff_shared_formula* e = At<biff_shared_formula>(&s->shared_formulas, i);
    if (e->group.master_row == row && e->group.master_col == col) return &e->group;
  }
  return nullptr;
}

}  // namespace sheet

#include "sheet/formats/biff_rows.h"

namespace sheet {

// ---- cell info

code_t biff_sheet_get_cell_info(biff_sheet* s, uint32_t col, uint32_t row, cell_info* info, const calc_locale*) {
  biff_book* b = s->book;
  // Drops the handle left from an earlier call, so info->cell must be initialised before the first
  // one.
  cell_handle_release(&info->cell);
  cell_handle h = nullptr;
  biff_xf xf{};
  bool merged = true;
  uint32_t xf_index = 15;
  if (code_t rc = cell_list_fetch(&h, &s->cells, col, row); rc != kOk) return rc;
  if (h != nullptr) {
    info->flags |= kInfoCellExists;
    xf_index = h->xf;
    // With kInfoHandle the handle passes to info, which then has to release it; otherwise it is
    // released here. The XF index is read beforehand for that reason.
    if (info->flags & kInfoHandle) info->cell = h;
    else cell_handle_release(&h);
    code_t rc = biff_sheet_cell_format(s, xf_index, col, &xf);
    if (rc != kOk) return rc;
  } else {
    info->flags &= ~uint32_t(kInfoCellExists);
    biff_row_info r{};
    int missing = 0;
    // A cell that does not exist takes its format from the row record, then the column, then entry
    // 15. Without an index offset the row is not searched, and the zeroed options lead on to the
    // column.
    if (s->index_offset != 0) {
      code_t rc = biff_find_row_record(&b->host, b->stream, s->index_offset, uint16_t(row), &r, &missing);
      if (rc != kOk) return rc;
    }
    // Only the low 12 bits of the row's field are the index: 0x300F gives 15.
    if (!missing && (r.options & kRowFormatted)) xf_index = r.xf & 0x0FFF;
    else if (col < 256 && s->col_info[col].present) xf_index = s->col_info[col].xf;
    if (xf_index >= b->xfs.count) return kErrUnknown;
    xf = *static_cast<biff_xf*>(chunk_array_at(&b->xfs, xf_index));
    merged = false;
  }
  (void)merged;
  if (info->flags & kInfoNumberFormat) info->numfmt_text = biff_book_number_format(b, xf.numfmt, &info->numfmt_id);
  if (info->flags & kInfoFont) {
    const biff_font* f = biff_book_font(b, xf.font);
    if (f == nullptr && b->fonts.count != 0) f = static_cast<biff_font*>(chunk_array_at(&b->fonts, 0));
    // The font description lives in the book, not in info, so the next font query on the same book
    // overwrites what info->font points to.
    font_render& r = b->render;
    std::memset(&r, 0, sizeof r);
    if (f != nullptr) {
      r.height = f->height;
      // Bit 0 is bold, from either the weight or the style bit, and bit 1 is italic: weight 700
      // with italic gives 3.
      r.flags = uint16_t(((f->weight > 400 || (f->style & kBiffFontBold)) ? 1 : 0) | ((f->style & kBiffFontItalic) ? 2 : 0));
      r.color_index = f->color;
      r.weight = f->weight;
      r.underline = f->underline;
      r.family = f->family;
      r.name = f->name;
    }
    info->font = &r;
    // 0x7FFF is mapped to index 64, which color_of_index turns into black.
    color_of_index(b->palette, b->palette_count, r.color_index == 0x7FFF ? 64 : r.color_index, info->font_color);
  }
  if (info->flags & kInfoFormat) {
    info->xf = uint16_t(xf_index);
    // An existing cell reports its alignment only if the group is set after the merge; a missing
    // cell's entry was not merged, so its value is taken as stored.
    info->align = (xf.attr & kXfGroupAlign) || !merged ? xf.align : 0;
    info->prot = xf.type;
    info->fill_pattern = uint8_t(xf.border2 >> 26);
    // border1 holds left, right, top and bottom in four bits each from the low end: 0x2011 is left
    // 1, right 1, top 0, bottom 2.
    info->bottom_border = uint8_t((xf.border1 >> 12) & 0x0F);
    info->left_border = uint8_t(xf.border1 & 0x0F);
    info->right_border = uint8_t((xf.border1 >> 4) & 0x0F);
    info->top_border = uint8_t((xf.border1 >> 8) & 0x0F);
  }
  if (info->flags & kInfoFill) {
    uint32_t pattern = xf.border2 >> 26;
    // fill packs two 7-bit colour indexes, the pattern colour lowest: 0x208A is pattern colour 10
    // and back colour 65. Without a pattern, index 65 gives white.
    color_of_index(b->palette, b->palette_count, pattern != 0 ? (xf.fill & 0x7F) : 65, info->pattern_color);
    color_of_index(b->palette, b->palette_count, (xf.fill >> 7) & 0x7F, info->back_color);
  }
  return kOk;
}

}  // namespace sheet

#include "sheet/engine/cell_edit.h"

namespace sheet {

// ---- format changes

code_t biff_book_format_cell(biff_book* b, const cell_address* cell, const cell_format_change* change) {
  if (cell->sheet >= b->sheets.count || cell->row > 65535 || cell->col > 255) return kErrInvalidParameter;
  biff_sheet* s = *static_cast<biff_sheet**>(chunk_array_at(&b->sheets, cell->sheet));
  uint32_t current = 15;
  cell_handle h = nullptr;
  if (code_t rc = cell_list_fetch(&h, &s->cells, cell->col, cell->row); rc != kOk) return rc;
  if (h != nullptr) {
    current = h->xf;
    cell_handle_release(&h);
  }
  biff_xf xf{};
  // Edits start from the merged format, so whatever the change does not mention keeps its present
  // look.
  code_t rc = biff_sheet_cell_format(s, current, cell->col, &xf);
  if (rc != kOk) return rc;
  if (change->numfmt != nullptr) {
    uint16_t id = 0;
    // If a later table step fails, the cell keeps its format, but entries already added stay in
    // the tables.
    if ((rc = book_number_format_add(b, change->numfmt, &id)) != kOk) return rc;
    xf.numfmt = id;
    xf.attr |= kXfGroupNumfmt;
  }
  const biff_font* base = biff_book_font(b, xf.font);
  if (base == nullptr && b->fonts.count != 0) base = At<biff_font>(&b->fonts, 0);
  if (base != nullptr) {
    biff_font font = *base;
    // The name is only borrowed: book_font_find_or_add reads it and makes its own copy when it
    // appends.
    if (change->font_name != nullptr) font.name = const_cast<wchar*>(change->font_name);
    if (change->font_size != 0) font.height = uint16_t(change->font_size);
    // Other weights are ignored. The style bit is kept in step because biff_sheet_get_cell_info
    // takes either one as bold.
    if (change->weight == 400 || change->weight == 700) {
      font.weight = change->weight;
      if (font.weight > 400) font.style |= kBiffFontBold;
      else font.style &= uint16_t(~kBiffFontBold);
    }
    if (change->color_flag) font.color = change->color_index;
    if (change->style & 1) font.style |= kBiffFontItalic;
    // Tested after the setting bit, so clearing wins when both are given.
    if (change->style & 2) font.style &= uint16_t(~kBiffFontItalic);
    if (change->style & 4) {
      // 0x21 and 0x22 are treated as 1 and 2; any other value above 2 leaves the underline alone.
      uint8_t kind = change->underline == 0x21 ? 1 : change->underline == 0x22 ? 2 : change->underline;
      if (kind <= 2) {
        font.underline = kind;
        if (kind != 0) font.style |= kBiffFontUnderline;
        else font.style &= uint16_t(~kBiffFontUnderline);
      }
    }
    uint32_t pos = 0;
    if ((rc = book_font_find_or_add(b, &font, 0, &pos)) != kOk) return rc;
    // Font index 4 does not exist: table positions from 4 on are stored one higher.
    uint16_t index = uint16_t(pos >= 4 ? pos + 1 : pos);
    if (index != xf.font) {
      xf.font = index;
      xf.attr |= kXfGroupFont;
    }
  }
  if ((change->align & 1) && change->horizontal < 8) {
    xf.attr |= kXfGroupAlign;
    // Only the low three bits change: 0x21 with horizontal 2 becomes 0x22.
    xf.align = uint8_t((xf.align & ~7u) | change->horizontal);
  }
  if (change->fill & 1) {
    uint32_t pattern = xf.border2 >> 26;
    // A cell without a pattern would not show the colour, so it gets pattern 1 first.
    if (pattern == 0) {
      pattern = 1;
      xf.border2 = (xf.border2 & 0x03FFFFFFu) | (pattern << 26);
    }
    xf.attr |= kXfGroupFill;
    uint16_t colour = uint16_t(change->fill_color & 0x7F);
    // With pattern 1 the requested colour goes into the low seven bits, with any other pattern
    // into the next seven; the other index is kept.
    if (pattern == 1) xf.fill = uint16_t((xf.fill & ~0x7Fu) | colour);
    else xf.fill = uint16_t((xf.fill & ~(0x7Fu << 7)) | (colour << 7));
  }
  if (change->protection & 3) {
    xf.attr |= kXfGroupProt;
    if (change->protection & 1) xf.type |= kXfTypeLocked;
    if (change->protection & 2) xf.type &= uint16_t(~kXfTypeLocked);
  }
  // The merge can OR the parent style's type bits into the copy, so the style mark is cleared
  // before the entry is used for a cell.
  xf.type &= uint16_t(~kXfTypeStyle);
  uint32_t index = 0;
  if ((rc = biff_book_xf_find_or_add(b, &xf, &index)) != kOk) return rc;
  // The cell already uses this entry, so nothing needs to be written.
  if (index == current) return kOk;
  cell_change_request req{};
  req.format_flags = kChangeXfIndex;
  req.xf_index = index;
  return biff_sheet_set_cell_value(s, cell->col, cell->row, &req, nullptr);
}

}  // namespace sheet
