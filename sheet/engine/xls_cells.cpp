// Cell edits of the .xls model: contents set (circular references refused, the calculation
// chain kept), cells cleared, shared formulas unshared, number formats stored in the cell's XF.
#include <cstdlib>
#include <cstring>

#include "sheet/engine/cell_edit.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formats/biff_rows.h"
#include "sheet/formula/calc_chain.h"

namespace sheet {

namespace {

bool InChain(const cell_rec* c) {
  return operand_is_parsed_formula(&c->content) && (c->chain_next_sheet != 0 || c->chain_next_cell == kChainEnd);
}

}  // namespace

uint32_t biff_sheet_new_cell_xf(biff_sheet* s, uint32_t col, uint32_t row) {
  biff_row_info r{};
  int missing = 1;
  if (s->index_offset != 0 &&
      biff_find_row_record(&s->book->host, s->book->stream, s->index_offset, uint16_t(row), &r, &missing) == kOk &&
      !missing && (r.options & kRowFormatted))
    return r.xf & 0x0FFF;
  if (col < 256 && s->col_info[col].present) return s->col_info[col].xf;
  return 15;
}

namespace {

code_t ShiftBook(void* book, uint32_t offset, int32_t delta) {
  return book_stream_shift(static_cast<biff_book*>(book), offset, delta);
}

// A new cell's row gets a stored ROW record (default height and format) when it has none, so
// that the row index covers it.
code_t EnsureRowRecord(biff_sheet* s, uint32_t col, uint32_t row) {
  biff_book* b = s->book;
  if (s->index_offset == 0) return kOk;
  biff_row_info r{};
  int missing = 0;
  code_t rc = biff_find_row_record(&b->host, b->stream, s->index_offset, uint16_t(row), &r, &missing);
  if (rc != kOk || !missing) return rc;
  r.first_col = uint16_t(col);
  r.last_col = uint16_t(col + 1);
  // The merged-range walk starts at a fixed record after the BOF, often the INDEX itself, whose
  // growth is reported at its own place: keep the start where it was relative to the BOF.
  const uint32_t merged_start = s->merged_offset - s->bof_offset;
  rc = biff_set_row_record(&b->host, b->record, b->record2, b->stream, s->index_offset, uint16_t(row), &r,
                           ShiftBook, b);
  if (s->merged_offset != 0) s->merged_offset = s->bof_offset + merged_start;
  return rc;
}

// Stores a number format in the cell's format entry (found or added) and gives the cell it.
// Undo puts a cell's format back by its number-format id alone, so an entry that already shows
// the format is preferred to a new one: the cell's own, an entry that sets the format, then one
// that takes it from its style.
code_t SetNumberFormat(biff_sheet* s, cell_handle h, uint32_t col, uint16_t id) {
  biff_book* b = s->book;
  if (h->xf >= b->xfs.count) return kErrUnknown;
  biff_xf shown{};
  if (biff_sheet_cell_format(s, h->xf, col, &shown) == kOk && shown.numfmt == id) return kOk;
  biff_xf xf = *static_cast<biff_xf*>(chunk_array_at(&b->xfs, h->xf));
  xf.numfmt = id;
  biff_xf inherited = xf;
  if (xf.type & kXfTypeStyle) xf.attr &= uint8_t(~kXfGroupNumfmt);
  else xf.attr |= kXfGroupNumfmt;
  inherited.attr = uint8_t(xf.attr & ~kXfGroupNumfmt);
  uint32_t index = 0;
  code_t rc = kOk;
  if (!biff_book_xf_find(b, &xf, &index) &&
      ((xf.type & kXfTypeStyle) || !biff_book_xf_find(b, &inherited, &index) ||
       biff_sheet_cell_format(s, index, col, &shown) != kOk || shown.numfmt != id))
    rc = biff_book_xf_find_or_add(b, &xf, &index);
  if (rc != kOk) return rc;
  h->xf = uint16_t(index);
  h->flags |= kCellChanged;
  return kOk;
}

}  // namespace

code_t sheet_unshare_formula(biff_sheet* s, cell_handle cell) {
  if (!operand_is_shared_member(&cell->content)) return kOk;
  shared_formula* group = operand_group_record(&cell->content);
  for (uint32_t i = 0; i < cell_list_count(&s->cells); ++i) {
    cell_handle h = nullptr;
    // A member left out would keep pointing at the group the others no longer share.
    if (code_t rc = cell_list_read(&h, &s->cells, i); rc != kOk) return rc;
    if (h != cell && operand_is_shared_member(&h->content) && operand_group_record(&h->content) == group) {
      formula copy{};
      code_t rc = formula_shared_master_copy(&h->content, &copy);
      if (rc != kOk) {
        cell_handle_release(&h);
        return rc;
      }
      formula_free(&h->content.u.formula.f, 1);
      cell_set_formula(h, &copy);
      h->flags |= kCellChanged;
    }
    cell_handle_release(&h);
  }
  return kOk;
}

code_t biff_sheet_set_cell_value(biff_sheet* s, uint32_t col, uint32_t row, cell_change_request* req,
                                 const calc_locale* locale) {
  biff_book* b = s->book;
  if (col > 255 || row > 65535) return kErrInvalidParameter;
  bool set_content = (req->content_flags & kChangeContent) != 0;
  calc_operand* op = req->operand;
  bool new_formula = set_content && op != nullptr && operand_is_parsed_formula(op);
  uint8_t reorder = 0;
  if (new_formula) {
    code_t rc = cell_prepare_formula(b, s, col, row, req, &reorder);
    if (rc != kOk) return rc;
    formula_clip_references(b, row << 8 | col, &op->u.formula.f, nullptr);
  }
  cell_handle h = nullptr;
  uint32_t index = 0;
  bool created = false, removed = false;
  // A cell whose block cannot be loaded is not "no cell": a new one would be a second record at
  // its place, and both would be saved.
  code_t rc = cell_list_fetch(&h, &s->cells, col, row, &index);
  if (rc != kOk) return rc;
  if (h == nullptr) {
    cell_rec rec{};
    rec.col = col;
    rec.row = row;
    rec.xf = uint16_t(biff_sheet_new_cell_xf(s, col, row));
    rec.flags = kCellEdited;
    operand_init_empty(&rec.content);
    if ((rc = EnsureRowRecord(s, col, row)) != kOk) return rc;
    if ((rc = sheet_insert_cell(s, &rec, &h, &index)) != kOk) return rc;
    created = true;
    if (!reorder) rc = calc_chain_shift_links(b, s, index, 1);
  }
  if (rc == kOk && set_content) {
    rc = cell_replace_chained(b, s, h, op, reorder, index, &removed, [](void* sheet, cell_handle c) {
      return sheet_unshare_formula(static_cast<biff_sheet*>(sheet), c);
    });
    if (rc == kOk) h->flags |= kCellEdited | kCellChanged;
  }
  const wchar* suggested = nullptr;
  if (rc == kOk) rc = cell_changed_chained(b, s, h, created || removed, &suggested, locale);
  if (rc == kOk && (req->format_flags & kChangeXfIndex)) {
    if (req->xf_index < b->xfs.count) {
      h->xf = uint16_t(req->xf_index);
      h->flags |= kCellChanged;
    } else {
      rc = kErrUnknown;
    }
  } else if (rc == kOk && ((req->format_flags & kChangeNumberFormat) || suggested != nullptr)) {
    uint16_t id = uint16_t(req->numfmt_id);
    const wchar* text = suggested != nullptr ? suggested : req->numfmt_text;
    if (text != nullptr) rc = book_number_format_add(b, text, &id);
    if (rc == kOk) rc = SetNumberFormat(s, h, col, id);
  }
  cell_handle_release(&h);
  return rc;
}

code_t biff_sheet_clear_cell(biff_sheet* s, uint32_t col, uint32_t row, uint32_t options, const calc_locale* locale) {
  biff_book* b = s->book;
  if (b->calc_list.count != 0) return kSheetErrCalcList;
  uint8_t locked = 0;
  if (code_t rc = biff_sheet_cell_locked(s, col, row, &locked); rc != kOk) return rc;
  if (locked) return kSheetErrLocked;
  cell_handle h = nullptr;
  if (code_t rc = cell_list_fetch(&h, &s->cells, col, row); rc != kOk || h == nullptr) return rc;
  if (operand_is_array_member(&h->content)) {
    cell_handle_release(&h);
    return kSheetErrArrayCell;
  }
  bool was_formula = operand_is_parsed_formula(&h->content);
  code_t rc = was_formula ? sheet_unshare_formula(s, h) : kOk;
  if (rc == kOk && was_formula && InChain(h)) rc = calc_chain_remove(b, s, h);
  if (rc == kOk) {
    calc_operand empty;
    operand_init_empty(&empty);
    cell_set_operand(h, &empty);
    h->flags |= kCellEdited | kCellChanged;
    if (options & 1) h->xf = 15;
  }
  if (rc == kOk && was_formula) {
    chain_cell c{s, h};
    rc = calc_link_first_dependent(b, &c);
  }
  if (rc == kOk && (options & 2)) {
    chain_cell c{s, h};
    const wchar* suggested = nullptr;
    rc = calc_cell_changed(&c, &suggested, locale);
  }
  cell_handle_release(&h);
  return rc;
}

code_t biff_sheet_cell_locked(biff_sheet* s, uint32_t col, uint32_t row, uint8_t* out) {
  *out = 0;
  if (!s->protected_flag) return kOk;
  cell_handle h = nullptr;
  if (code_t rc = cell_list_fetch(&h, &s->cells, col, row); rc != kOk) return rc;
  *out = 1;
  if (h == nullptr) return kOk;
  biff_xf xf{};
  code_t rc = biff_sheet_cell_format(s, h->xf, col, &xf);
  cell_handle_release(&h);
  if (rc == kOk && !(xf.type & kXfTypeLocked)) *out = 0;
  return kOk;
}

}  // namespace sheet

namespace sheet {

// ---- protection, filled rows, row heights from fonts

void biff_sheet_set_protected(biff_sheet* s, uint32_t on) {
  s->protected_flag = uint8_t(on);
  s->protect_words[0] = on;
  s->protect_words[1] = on;
}

int biff_sheet_protection_allows(biff_sheet* s, uint32_t bit) {
  if (!s->protected_flag) return 1;
  uint32_t options = s->protect_options_stored ? s->protect_options : 0x4400u;
  return (options & bit) != 0 ? 1 : 0;
}

int biff_sheet_selection_allowed(biff_sheet* s, const uint32_t range[4]) {
  constexpr uint32_t kSelectLocked = 0x0400, kSelectUnlocked = 0x4000;
  if (!s->protected_flag) return 1;
  bool locked_ok = biff_sheet_protection_allows(s, kSelectLocked) != 0;
  bool unlocked_ok = biff_sheet_protection_allows(s, kSelectUnlocked) != 0;
  if (locked_ok && unlocked_ok) return 1;
  uint32_t c0 = range[0] < range[2] ? range[0] : range[2], c1 = range[0] < range[2] ? range[2] : range[0];
  uint32_t r0 = range[1] < range[3] ? range[1] : range[3], r1 = range[1] < range[3] ? range[3] : range[1];
  if (c1 > 255) c1 = 255;
  if (r1 > 65535) r1 = 65535;
  // A cell that cannot be read is not selected: the answer is a refusal either way.
  for (uint32_t r = r0; r <= r1; ++r)
    for (uint32_t c = c0; c <= c1; ++c) {
      uint8_t locked = 0;
      if (biff_sheet_cell_locked(s, c, r, &locked) != kOk || !(locked ? locked_ok : unlocked_ok)) return 0;
    }
  return 1;
}

code_t sheet_fill_rows(biff_sheet* s, uint32_t first, uint32_t end, uint32_t n) {
  uint32_t run = end > first ? end - first : 0;
  if (run == 0 || n == 0) return kOk;
  // The run's cells first: the list shifts under the inserts.
  struct seed {
    uint32_t col, row;
    uint16_t xf;
  };
  seed* seeds = static_cast<seed*>(std::malloc(run * sizeof(seed)));
  if (seeds == nullptr) return kErrMemory;
  uint32_t count = 0;
  for (uint32_t i = first; i < end; ++i) {
    cell_handle h = nullptr;
    if (code_t rc = cell_list_read(&h, &s->cells, i); rc != kOk) {
      std::free(seeds);
      return rc;
    }
    if (h == nullptr) continue;
    seeds[count++] = seed{h->col, h->row, h->xf};
    cell_handle_release(&h);
  }
  code_t rc = kOk;
  uint32_t at = end;
  for (uint32_t k = 1; rc == kOk && k <= n; ++k) {
    for (uint32_t i = 0; rc == kOk && i < count; ++i) {
      if (seeds[i].row + k > 65535) continue;
      cell_rec rec{};
      rec.col = seeds[i].col;
      rec.row = seeds[i].row + k;
      rec.xf = seeds[i].xf;
      rec.flags = kCellChanged;
      operand_init_empty(&rec.content);
      rc = cell_list_insert(&s->cells, at++, &rec);
      if (rc == kOk) {
        if (s->row_count < rec.row + 1) s->row_count = rec.row + 1;
        if (s->col_count < rec.col + 1) s->col_count = uint16_t(rec.col + 1);
      }
    }
  }
  std::free(seeds);
  return rc;
}

code_t biff_sheet_autofit_row(biff_sheet* s, uint32_t row, uint8_t* changed) {
  if (changed != nullptr) *changed = 0;
  if (row > 65535 || s->index_offset == 0) return kOk;
  biff_book* b = s->book;
  biff_row_info r{};
  int missing = 0;
  code_t rc = biff_find_row_record(&b->host, b->stream, s->index_offset, uint16_t(row), &r, &missing);
  if (rc != kOk) return rc;
  if (!missing && (r.options & kRowCustom)) return kOk;
  uint32_t tallest = 0;
  for (uint32_t col = 0; col < s->col_count && col < 256; ++col) {
    cell_handle h = nullptr;
    uint32_t xf = 15;
    if ((rc = cell_list_fetch(&h, &s->cells, col, row)) != kOk) return rc;
    if (h != nullptr) {
      xf = h->xf;
      cell_handle_release(&h);
    } else if (!missing && (r.options & kRowFormatted)) {
      xf = r.xf & 0x0FFF;
    }
    biff_xf e{};
    if (biff_sheet_cell_format(s, xf, col, &e) != kOk) continue;
    const biff_font* f = biff_book_font(b, e.font);
    if (f != nullptr && f->height + 49u > tallest) tallest = f->height + 49u;
  }
  uint32_t current = (r.height & 0x8000) || missing ? s->default_row_height : (r.height & 0x7FFF);
  if (tallest == 0 || tallest == current) return kOk;
  rc = biff_sheet_set_row_height(s, row, tallest, 0);
  if (rc == kOk && changed != nullptr) *changed = 1;
  return rc;
}

}  // namespace sheet
