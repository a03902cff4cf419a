// Rows and columns inserted and deleted in an .xls-model workbook: cells move in the cell store,
// formulas of every sheet and defined names follow, column entries, frozen panes and the used
// range keep in step; then the stream's ROW and cell records, merged ranges and notes follow
// and the workbook is recalculated.
#include <cstddef>
#include <cstring>
#include <vector>

#include "sheet/engine/record_port.h"
#include "sheet/engine/structural_edit.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formats/biff_structure.h"
#include "sheet/formula/calc_chain.h"

namespace sheet {

namespace {

constexpr uint32_t kRowLimit = 65536, kColLimit = 256;

bool Rows(uint32_t op) { return op == kEditInsertRows || op == kEditDeleteRows; }
bool Insert(uint32_t op) { return op == kEditInsertRows || op == kEditInsertCols; }

code_t Shift(void* book, uint32_t offset, int32_t delta) {
  return book_stream_shift(static_cast<biff_book*>(book), offset, delta);
}

// A change inside the edited sheet after its INDEX (merged ranges and notes may stand between a
// row block and its DBCELL): the workbook's offsets move, and so do the DBCELLs after it.
code_t ShiftInSheet(void* sheet, uint32_t offset, int32_t delta) {
  biff_sheet* s = static_cast<biff_sheet*>(sheet);
  biff_book* b = s->book;
  if (code_t rc = book_stream_shift(b, offset, delta); rc != kOk) return rc;
  if (s->index_offset == 0 || s->index_offset > offset) return kOk;  // none, or moved whole
  uint16_t id = 0, length = 0;
  if (code_t rc = biff_read_record_header(b->stream, s->index_offset, &id, &length); rc != kOk) return rc;
  if (id != kRecIndex || length < 16) return kErrUnknown;
  for (uint32_t k = 0; k < (length - 16u) / 4u; ++k) {
    uint32_t at = s->index_offset + 20 + 4 * k, v = 0;
    if (code_t rc = strm_read_u32_at(b->stream, at, &v); rc != kOk) return rc;
    if (v < offset) continue;
    uint32_t moved = uint32_t(int64_t(v) + delta), back = 0;
    if (code_t rc = strm_write_u32_at(b->stream, at, moved); rc != kOk) return rc;
    // A DBCELL names its block's first ROW record by the distance back to it.
    if (code_t rc = strm_read_u32_at(b->stream, moved + 4, &back); rc != kOk) return rc;
    if (back <= v && v - back < offset)
      if (code_t rc = strm_write_u32_at(b->stream, moved + 4, uint32_t(int64_t(back) + delta)); rc != kOk) return rc;
  }
  return kOk;
}

biff_sheet* SheetAt(biff_book* b, uint32_t i) { return *static_cast<biff_sheet**>(chunk_array_at(&b->sheets, i)); }

void AdjustColumnEntries(biff_sheet* s, uint32_t op, uint32_t c, uint32_t n) {
  if (c > 255 || n < 1) return;
  uint32_t k = n < 256 - c ? n : 256 - c;
  biff_col_info* e = s->col_info;
  if (Insert(op)) {
    std::memmove(e + c + k, e + c, (256 - c - k) * sizeof(biff_col_info));
    for (uint32_t i = c; i < c + k; ++i) {
      if (c == 0) {
        e[i] = biff_col_info{};
      } else {
        e[i] = e[c - 1];
        e[i].options &= uint16_t(~1u);
      }
    }
    return;
  }
  biff_col_info last = e[255];
  std::memmove(e + c, e + c + k, (256 - c - k) * sizeof(biff_col_info));
  for (uint32_t i = 256 - k; i < 256; ++i) e[i] = k == 256 ? biff_col_info{} : last;
}

// The used range from the cells that remain; a cell that cannot be loaded gives the load's code
// (the range of the cells before it would be too small).
code_t RecountUsedRange(biff_sheet* s) {
  uint32_t rows = 0, cols = 0;
  int32_t first_row = -1;
  int16_t first_col = -1;
  cell_iter it;
  cell_iter_init(&s->cells, &it);
  cell_handle h = nullptr;
  while (cell_iter_next(&h, &it) != nullptr) {
    if (h->row + 1 > rows) rows = h->row + 1;
    if (h->col + 1 > cols) cols = h->col + 1;
    if (first_row < 0 || int32_t(h->row) < first_row) first_row = int32_t(h->row);
    if (first_col < 0 || int16_t(h->col) < first_col) first_col = int16_t(h->col);
  }
  if (it.error != kOk) return it.error;
  s->row_count = rows;
  s->col_count = uint16_t(cols);
  s->first_row = first_row < 0 ? 0 : first_row;
  s->first_col = first_col < 0 ? 0 : first_col;
  return kOk;
}

// One cell of any sheet: its formula follows the edit, and on the edited sheet it moves (or goes).
code_t AdjustCell(sheet_edit* e, biff_sheet* current, cell_handle h, bool* remove) {
  *remove = false;
  uint32_t op = e->operation;
  bool on_edited = current == e->sheet;
  bool rows = Rows(op);
  uint32_t v = rows ? h->row : h->col;
  uint32_t limit = rows ? kRowLimit : kColLimit;
  if (op != kEditDeleteSheet && on_edited && v >= e->first) {
    if (Insert(op) ? uint64_t(v) + e->count >= limit : v < e->first + e->count) {
      *remove = true;
      return kOk;
    }
  }
  if (operand_is_parsed_formula(&h->content) && !operand_is_array_member(&h->content) &&
      (on_edited || biff_formula_refers_to_sheet(e, &h->content.u.formula.f, nullptr, e->sheet))) {
    if (operand_is_shared_member(&h->content)) {
      formula copy{};
      if (code_t rc = formula_shared_master_copy(&h->content, &copy); rc != kOk) return rc;
      formula_free(&h->content.u.formula.f, 1);
      cell_set_formula(h, &copy);
    }
    e->cell_sheet = reinterpret_cast<uintptr_t>(current);
    e->cell_packed = h->row << 8 | (h->col & 0xFF);
    if (code_t rc = biff_formula_adjust_for_edit(e, &h->content.u.formula.f, nullptr); rc != kOk) return rc;
    h->flags |= kCellChanged;
  }
  if (op != kEditDeleteSheet && on_edited && v >= e->first) {
    uint32_t moved = Insert(op) ? v + e->count : v - e->count;
    (rows ? h->row : h->col) = moved;
    h->flags |= kCellChanged;
  }
  return kOk;
}

constexpr size_t kGroupOffset = offsetof(biff_shared_formula, group);

// The sheet's array groups whose formulas the edit reaches: each adjusted as from the group's
// formula cell (its members hold no formula of their own).
code_t AdjustArrayGroups(sheet_edit* e, biff_sheet* current) {
  for (uint32_t i = 0; i < current->shared_formulas.count; ++i) {
    shared_formula* g = array_group_at(&current->shared_formulas, kGroupOffset, i);
    if (g == nullptr || (current != e->sheet && !biff_formula_refers_to_sheet(e, &g->master, nullptr, e->sheet)))
      continue;
    e->cell_sheet = reinterpret_cast<uintptr_t>(current);
    e->cell_packed = g->master_row << 8 | (g->master_col & 0xFF);
    if (code_t rc = biff_formula_adjust_for_edit(e, &g->master, nullptr); rc != kOk) return rc;
  }
  return kOk;
}

// After the cells moved, the edited sheet's array groups follow them; anchors name the first cell.
void FollowArrayGroups(biff_sheet* s, uint32_t op, uint32_t first, uint32_t count) {
  array_groups_follow(&s->shared_formulas, kGroupOffset, Rows(op), Insert(op), first, count);
  for (uint32_t i = 0; i < s->shared_formulas.count; ++i) {
    auto* e = static_cast<biff_shared_formula*>(chunk_array_at(&s->shared_formulas, i));
    if (array_group_at(&s->shared_formulas, kGroupOffset, i) == nullptr) continue;
    e->anchor_row = uint16_t(e->group.first_row);
    e->anchor_col = uint8_t(e->group.first_col);
  }
}

code_t AdjustSheetCells(sheet_edit* e, biff_sheet* current) {
  if (code_t rc = AdjustArrayGroups(e, current); rc != kOk) return rc;
  for (uint32_t i = 0; i < cell_list_count(&current->cells);) {
    cell_handle h = nullptr;
    if (code_t rc = cell_list_read(&h, &current->cells, i); rc != kOk) return rc;
    bool remove = false;
    code_t rc = AdjustCell(e, current, h, &remove);
    cell_handle_release(&h);
    if (rc != kOk) return rc;
    if (remove) {
      if ((rc = cell_list_remove(&current->cells, i)) != kOk) return rc;
      continue;
    }
    ++i;
  }
  return kOk;
}

// Inserted columns: each formatted cell just left of them gives its row empty cells of its format.
code_t ExtendColumnFormats(biff_sheet* s, uint32_t c, uint32_t n) {
  if (c == 0 || c > 255) return kOk;
  uint32_t k = n < 256 - c ? n : 256 - c;
  for (uint32_t i = 0; i < cell_list_count(&s->cells); ++i) {
    cell_handle h = nullptr;
    if (code_t rc = cell_list_read(&h, &s->cells, i); rc != kOk) return rc;
    uint32_t col = h->col, row = h->row, xf = h->xf;
    cell_handle_release(&h);
    if (col != c - 1 || xf == 15) continue;
    for (uint32_t j = 0; j < k; ++j) {
      cell_rec rec{};
      rec.col = c + j;
      rec.row = row;
      rec.xf = uint16_t(xf);
      rec.flags = kCellChanged;
      operand_init_empty(&rec.content);
      if (code_t rc = cell_list_insert(&s->cells, i + 1 + j, &rec); rc != kOk) return rc;
    }
    i += k;
  }
  return kOk;
}

}  // namespace

code_t biff_apply_structure_change(sheet_edit* e, const calc_locale* locale) {
  biff_sheet* s = biff_sheet_of(e->sheet);
  if (s == nullptr) return kErrInvalidParameter;
  biff_book* b = s->book;
  uint32_t op = e->operation;
  if (op == kEditInsertCols || op == kEditDeleteCols) AdjustColumnEntries(s, op, e->first, e->count);
  if (op != kEditDeleteSheet) {
    biff_sheet_move_string_indexes(s, op, e->first, e->count);
    biff_sheet_move_kept_formulas(s, op, e->first, e->count);
  }
  // Defined names: their references are absolute or lie on named sheets; no cell of theirs moves.
  for (uint32_t i = 0; i < b->names.count; ++i) {
    biff_name* n = static_cast<biff_name*>(chunk_array_at(&b->names, i));
    if (!n->live) continue;
    if (op == kEditDeleteSheet && n->rec.sheet == reinterpret_cast<uintptr_t>(e->sheet)) {
      n->rec.sheet = kSheetDeleted;
      continue;
    }
    e->cell_sheet = 0;
    e->cell_packed = 0;
    if (code_t rc = biff_formula_adjust_for_edit(e, &n->rec.f, nullptr); rc != kOk) return rc;
  }
  if (op != kEditDeleteSheet)
    sheet_adjust_frozen_panes(s, Rows(op), Insert(op), e->first, e->count);
  for (uint32_t i = 0; i < b->sheets.count; ++i)
    if (code_t rc = AdjustSheetCells(e, SheetAt(b, i)); rc != kOk) return rc;
  if (op != kEditDeleteSheet) FollowArrayGroups(s, op, e->first, e->count);
  // The calculation list names the edited sheet's cells where they are now.
  for (uint32_t i = 0; i < b->calc_list.count;) {
    auto* entry = static_cast<calc_list_entry*>(chunk_array_at(&b->calc_list, i));
    if (calc_list_entry_follow(entry, e->sheet, op, e->first, e->count)) {
      ++i;
    } else {
      chunk_array_remove(&b->calc_list, i);
    }
  }
  if (op == kEditInsertCols)
    if (code_t rc = ExtendColumnFormats(s, e->first, e->count); rc != kOk) return rc;
  if (op != kEditDeleteSheet)
    if (code_t rc = RecountUsedRange(s); rc != kOk) return rc;
  code_t rc = calc_chain_rebuild(b);
  if (rc == kOk) rc = calc_recalc_all(b, locale);
  return rc;
}

namespace {

code_t InsertChecks(biff_sheet* s, uint32_t first, uint32_t count, bool rows) {
  uint32_t limit = rows ? kRowLimit : kColLimit;
  if (uint64_t(first) + count >= limit) return kErrStructureLimit;
  biff_book* b = s->book;
  code_t rc = biff_merged_cells_check(b->stream, s->merged_offset, first, count, rows, limit);
  if (rc != kOk) return rc;
  cell_iter it;
  cell_iter_init(&s->cells, &it);
  cell_handle h = nullptr;
  while (cell_iter_next(&h, &it) != nullptr) {
    uint64_t at = rows ? h->row : h->col;
    const calc_operand& c = h->content;
    bool empty = c.kind == kOperandConstant && c.u.value.kind == kValueEmpty && h->xf == 15;
    if (at + count >= limit && !empty) {
      cell_handle_release(&h);
      return kErrStructureLimit;
    }
  }
  if (it.error != kOk) return it.error;
  return biff_notes_check(b->stream, s->notes_offset, rows, first, count);
}

// The edit moves or fixes cells of every sheet: every block must load before it starts.
code_t CheckCells(biff_book* b) {
  for (uint32_t i = 0; i < b->sheets.count; ++i) {
    biff_sheet* s = SheetAt(b, i);
    if (s->cells.store == nullptr) continue;
    if (code_t rc = cell_list_check(&s->cells); rc != kOk) return rc;
  }
  return kOk;
}

code_t Edit(biff_sheet* s, uint32_t op, uint32_t first, uint32_t count, const calc_locale* locale) {
  biff_book* b = s->book;
  bool rows = Rows(op), insert = Insert(op);
  // A refused formula is saved as its stored records: their references must be able to follow.
  if (code_t rc = biff_book_follow_kept_formulas(b, s, op, first, count, 0); rc != kOk) return rc;
  if (code_t rc = array_groups_check(&s->shared_formulas, kGroupOffset, rows, insert, first, count); rc != kOk)
    return rc;
  if (insert)
    if (code_t rc = InsertChecks(s, first, count, rows); rc != kOk) return rc;
  if (code_t rc = CheckCells(b); rc != kOk) return rc;
  if (code_t rc = biff_book_follow_kept_formulas(b, s, op, first, count, 1); rc != kOk) return rc;
  // The row before inserted rows lends them its settings, shown.
  biff_row_info before{};
  int missing = 1;
  if (rows && insert && first > 0 && s->index_offset != 0) {
    code_t rc = biff_find_row_record(&b->host, b->stream, s->index_offset, uint16_t(first - 1), &before, &missing);
    if (rc != kOk) return rc;
  }
  sheet_edit e{op, s, 0, 0, first, count, nullptr, 0};
  code_t rc = biff_apply_structure_change(&e, locale);
  if (rc != kOk) return rc;
  int32_t signed_count = insert ? int32_t(count) : -int32_t(count);
  if (rows && s->index_offset != 0) {
    uint32_t index = s->index_offset;
    s->index_offset = 0;  // the shifts must not move the index being rebuilt
    rc = biff_shift_rows_in_stream(&b->host, b->stream, b->record, b->record2, s->bof_offset, &index, first,
                                   signed_count, Shift, b);
    s->index_offset = index;
    // The rebuilt index reports its change of size at its own place: the merged-range walk
    // starts again from the record after the BOF.
    s->merged_offset = s->bof_offset + 20;
    if (rc != kOk) return rc;
    if (insert && !missing) {
      before.options &= uint16_t(~kRowHidden);
      for (uint32_t r = first; r < first + count && r < kRowLimit; ++r) {
        before.row = uint16_t(r);
        rc = biff_set_row_record(&b->host, b->record, b->record2, b->stream, s->index_offset, uint16_t(r), &before,
                                 Shift, b);
        if (rc != kOk) return rc;
      }
    }
  }
  uint32_t limit = rows ? kRowLimit : kColLimit;
  rc = biff_merged_cells_adjust(b->stream, b->record, s->merged_offset, first, signed_count, rows, limit,
                                ShiftInSheet, s);
  if (rc == kOk)
    rc = biff_hyperlinks_adjust(b->stream, s->bof_offset + 20, first, signed_count, rows, limit, ShiftInSheet, s);
  if (rc == kOk)
    rc = biff_notes_adjust(b->stream, s->notes_offset, s->bof_offset + 20, rows, first, signed_count, ShiftInSheet, s);
  if (rc == kOk && rows) rc = sheet_index_rows(b, s);
  // The charts' series links last: the stream's rows and records are in place.
  if (rc == kOk) rc = biff_book_adjust_charts(b, &e);
  return rc;
}

}  // namespace

code_t biff_sheet_insert_rows(biff_sheet* s, uint32_t first, uint32_t count, const calc_locale* locale) {
  return count == 0 ? kOk : Edit(s, kEditInsertRows, first, count, locale);
}
code_t biff_sheet_insert_columns(biff_sheet* s, uint32_t first, uint32_t count, const calc_locale* locale) {
  return count == 0 ? kOk : Edit(s, kEditInsertCols, first, count, locale);
}
code_t biff_sheet_delete_rows(biff_sheet* s, uint32_t first, uint32_t count, const calc_locale* locale) {
  if (first > 65535) return kErrInvalidParameter;
  if (uint64_t(first) + count > kRowLimit) count = kRowLimit - first;
  return count == 0 ? kOk : Edit(s, kEditDeleteRows, first, count, locale);
}
code_t biff_sheet_delete_columns(biff_sheet* s, uint32_t first, uint32_t count, const calc_locale* locale) {
  if (first > 255) return kErrInvalidParameter;
  if (uint64_t(first) + count > kColLimit) count = kColLimit - first;
  return count == 0 ? kOk : Edit(s, kEditDeleteCols, first, count, locale);
}

code_t biff_book_delete_sheet(biff_book* b, biff_sheet* s, const calc_locale* locale) {
  if (b->calc_list.count != 0) return 0x07371715;
  if (b->sheets.count <= 1) return 0x0737171F;
  // The last visible sheet stays; a hidden one may go while a visible one remains.
  uint32_t visible = 0;
  for (uint32_t i = 0; i < b->sheets.count; ++i) {
    biff_sheet* o = SheetAt(b, i);
    visible += o->visibility == 0 && (o->type == 0 || o->type == 2);
  }
  if (s->visibility == 0 && visible <= 1) return 0x07371720;
  int32_t index = biff_sheet_index(s);
  if (index < 0) return kErrInvalidParameter;
  code_t rc = CheckCells(b);
  if (rc == kOk) rc = calc_chain_remove_sheet(b, s);
  if (rc != kOk) return rc;
  // The table before the deletion names the sheets that 3-D references span.
  std::vector<void*> before(b->sheets.count);
  for (uint32_t i = 0; i < b->sheets.count; ++i) before[i] = SheetAt(b, i);
  sheet_edit e{kEditDeleteSheet, s, 0, 0, 0, 0, before.data(), uint32_t(before.size())};
  // Charts' links to the sheet are lost while its external-sheet entries still name it.
  if ((rc = biff_book_adjust_charts(b, &e)) != kOk) return rc;
  // External-sheet entries of the workbook itself: an entry of the sheet alone is deleted, one
  // that starts or ends at it starts at the next or ends at the previous sheet.
  const uintptr_t gone = reinterpret_cast<uintptr_t>(s);
  auto neighbour = [&](int32_t at) {
    return at >= 0 && uint32_t(at) < b->sheets.count ? reinterpret_cast<uintptr_t>(SheetAt(b, uint32_t(at)))
                                                     : kSheetDeleted;
  };
  for (uint32_t i = 0; i < b->externs.count; ++i) {
    biff_extern_sheet* x = static_cast<biff_extern_sheet*>(chunk_array_at(&b->externs, i));
    if (x->supbook != b->supbook_self) continue;
    if (x->first == gone && x->last == gone) {
      x->first = x->last = kSheetDeleted;
    } else if (x->first == gone) {
      x->first = neighbour(index + 1);
      if (x->first == kSheetDeleted) x->last = kSheetDeleted;
    } else if (x->last == gone) {
      x->last = neighbour(index - 1);
      if (x->last == kSheetDeleted) x->first = kSheetDeleted;
    } else {
      continue;
    }
    b->extern_changed |= 1;
  }
  biff_sheet* active = biff_book_active_sheet(b);
  chunk_array_remove(&b->sheets, uint32_t(index));
  rc = biff_apply_structure_change(&e, locale);
  if (rc == kOk) rc = biff_delete_sheet_records(b->stream, s->boundsheet_offset, s->bof_offset, Shift, b);
  sheet_free(b, s);
  b->host.allocator.free(b->host.allocator.context, s);
  if (rc != kOk) return rc;
  // The new active sheet: the first visible worksheet from the deleted one's place on, else the
  // nearest before it; another active sheet stays active (its tab moves down by one).
  biff_sheet* next = active != s ? active : nullptr;
  for (uint32_t i = uint32_t(index); i < b->sheets.count && next == nullptr; ++i)
    if (SheetAt(b, i)->type == 0 && SheetAt(b, i)->visibility == 0) next = SheetAt(b, i);
  for (int32_t i = index - 1; i >= 0 && next == nullptr; --i)
    if (SheetAt(b, uint32_t(i))->type == 0 && SheetAt(b, uint32_t(i))->visibility == 0) next = SheetAt(b, uint32_t(i));
  if (next == nullptr) next = SheetAt(b, 0);
  return biff_book_set_active_sheet(b, next);
}

code_t biff_sheet_sort_notes(biff_sheet* s, const uint32_t range[4], const uint32_t* order, uint32_t count) {
  if (range[2] < range[0] || range[3] < range[1]) return kErrUnknown;
  for (uint32_t k = 0; k < count; ++k)
    if (order[k] < range[0] || order[k] > range[2]) return kErrUnknown;
  return biff_renumber_sorted_notes(s->book->stream, s->notes_offset, range, order, count);
}

}  // namespace sheet
