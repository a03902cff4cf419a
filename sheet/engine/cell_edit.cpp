// Cell edits of the package model.
#include "sheet/engine/cell_edit.h"

#include "sheet/engine/xls_book.h"

#include <cstring>

#include "sheet/formula/calc_chain.h"

namespace sheet {

namespace {

// A chained formula cell: its link names a sheet, or it ends the chain.
bool InChain(const cell_rec* c) {
  // The last cell of the chain is recognised by kChainEnd even when its link names no sheet; a
  // link with sheet 0 and any other cell value means the formula is not chained.
  return operand_is_parsed_formula(&c->content) && (c->chain_next_sheet != 0 || c->chain_next_cell == kChainEnd);
}

// Only widens the range: clearing a cell keeps its record and leaves these bounds as they are.
void GrowUsedRange(sheet_rec* s, uint32_t col, uint32_t row) {
  if (s->dimension[2] < col) s->dimension[2] = col;
  if (s->dimension[3] < row) s->dimension[3] = row;
}

// Without a workbook, or with a limit of 0 in it, the bounds fall back to the .xls grid of 65536
// rows, and 256 columns in ColLimit.
uint32_t RowLimit(void* doc) {
  workbook_rec* wb = xlsx_doc_book(doc);
  return wb != nullptr && wb->desc.row_limit != 0 ? wb->desc.row_limit : 65536;
}
uint32_t ColLimit(void* doc) {
  workbook_rec* wb = xlsx_doc_book(doc);
  return wb != nullptr && wb->desc.col_limit != 0 ? wb->desc.col_limit : 256;
}

// Moves only the relative parts; absolute ones keep naming the same row or column. The sum is done
// unsigned so that a negative offset passed as a wrapped value works without signed overflow: 5 +
// 0xFFFFFFFE gives 3.
void OffsetRef(cell_ref* r, uint32_t col_offset, uint32_t row_offset) {
  if (r->sheet == kRefSheetDeleted) return;
  if (r->col_rel) r->col = int32_t(uint32_t(r->col) + col_offset);
  if (r->row_rel) r->row = int32_t(uint32_t(r->row) + row_offset);
}

// A relative part is a distance from the cell at `at`, so it is added to that position in 64 bits
// before the test: row 2 with a distance of -3 gives -1, which is outside. Absolute parts are not
// tested.
bool OutOfBounds(const cell_ref& r, const cell_position& at, uint32_t rows, uint32_t cols) {
  if (r.row_rel) {
    int64_t row = int64_t(at.row) + r.row;
    if (row < 0 || row >= int64_t(rows)) return true;
  }
  if (r.col_rel) {
    int64_t col = int64_t(at.col) + r.col;
    if (col < 0 || col >= int64_t(cols)) return true;
  }
  return false;
}

}  // namespace

// A missing cell gives kOk with a null handle. The handle must be null or valid on entry, since
// the fetch releases it first, and the caller releases the one it gets.
code_t shrec_get_cell(sheet_rec* s, uint32_t col, uint32_t row, cell_handle* handle) {
  return cell_list_fetch(handle, &s->cells, col, row);
}

// Stores op at the cell, or empty contents when op is null, and adds a record if there is none. On
// success the contents belong to the cell and *op is zeroed; on failure they stay with the caller.
// The calculation chain is not touched, so a caller that may add a record must shift the links
// itself.
code_t shrec_put_operand(sheet_rec* s, uint32_t col, uint32_t row, calc_operand* op, uint32_t* index,
                         cell_handle* handle) {
  cell_handle h = nullptr;
  uint32_t at = 0;
  // A cell whose block cannot be loaded is not "no cell": inserting would put a second record
  // at its place (or at the list's start).
  if (code_t rc = cell_list_fetch(&h, &s->cells, col, row, &at); rc != kOk) return rc;
  if (h != nullptr) {
    if (op != nullptr) {
      cell_set_operand(h, op);
    } else {
      calc_operand empty;
      operand_init_empty(&empty);
      cell_set_operand(h, &empty);
    }
  } else {
    cell_rec rec{};
    rec.col = col;
    rec.row = row;
    rec.flags = kCellEdited | kCellChanged;
    if (op != nullptr) {
      rec.content = *op;
    } else {
      operand_init_empty(&rec.content);
    }
    // The fetch left in `at` the sorted place of the missing cell, so inserting there keeps the
    // list in row, then column order.
    code_t rc = cell_list_insert(&s->cells, at, &rec);
    if (rc != kOk) return rc;
    // The record now holds a bitwise copy of the contents; zeroing the source leaves a single
    // owner, so nothing is freed twice.
    if (op != nullptr) std::memset(op, 0, sizeof *op);
    GrowUsedRange(s, col, row);
    if (handle != nullptr) cell_list_get(&h, &s->cells, at);
  }
  if (index != nullptr) *index = at;
  if (handle != nullptr) {
    cell_handle_release(handle);
    *handle = h;
  } else {
    cell_handle_release(&h);
  }
  return kOk;
}

// Gives each member of the cell's shared group its own copy of the formula, so that one member can
// then change without affecting the rest. A cell that is missing, not shared or not parsed is left
// alone with kOk.
code_t shrec_unshare_group(sheet_rec* s, uint32_t col, uint32_t row) {
  cell_handle h = nullptr;
  if (code_t rc = cell_list_fetch(&h, &s->cells, col, row); rc != kOk || h == nullptr) return rc;
  if (!operand_is_shared_member(&h->content) || !formula_is_parsed(&h->content.u.formula.f)) {
    cell_handle_release(&h);
    return kOk;
  }
  const shared_formula* group = operand_group_record(&h->content);
  cell_handle_release(&h);
  code_t rc = kOk;
  // Both bounds are inclusive. Both loops test rc, so the `continue` after a failed fetch ends the
  // walk instead of skipping the cell.
  for (uint32_t r = group->first_row; rc == kOk && r <= group->last_row; ++r) {
    for (uint32_t c = group->first_col; rc == kOk && c <= group->last_col; ++c) {
      // A member left out would keep pointing at the group the others no longer share.
      if ((rc = cell_list_fetch(&h, &s->cells, c, r)) != kOk || h == nullptr) continue;
      // The group's rectangle may also hold plain values, ordinary formulas or members of another
      // group; only cells that point at this very record are changed.
      if (h->content.kind == kOperandFormula && formula_is_parsed(&h->content.u.formula.f) &&
          operand_group_record(&h->content) == group) {
        formula copy;
        rc = formula_shared_master_copy(&h->content, &copy);
        // The cell takes over the copy, so it is not freed here.
        if (rc == kOk) cell_set_formula(h, &copy);
      }
      cell_handle_release(&h);
    }
  }
  return rc;
}

// The answer counts from 1, so the group at position 0 gives 1 and 0 means no group or no cell.
code_t shrec_cell_group_index(sheet_rec* s, uint32_t col, uint32_t row, uint32_t* out) {
  *out = 0;
  cell_handle h = nullptr;
  if (code_t rc = cell_list_fetch(&h, &s->cells, col, row); rc != kOk || h == nullptr) return rc;
  const shared_formula* group = operand_is_shared_member(&h->content) ? operand_group_record(&h->content) : nullptr;
  cell_handle_release(&h);
  for (uint32_t i = 0; group != nullptr && i < s->shared_formulas.count; ++i)
    if (static_cast<shared_formula*>(chunk_array_at(&s->shared_formulas, i)) == group) *out = i + 1;
  return kOk;
}

// On an unprotected sheet the answer is 0 whatever the cell's format says. After a failure *out is
// 0 too, so the code must be checked first.
code_t shrec_cell_locked(sheet_rec* s, uint32_t col, uint32_t row, uint8_t* out) {
  *out = 0;
  if (!shrec_is_protected(s)) return kOk;
  xf_entry xf;
  code_t rc = shrec_cell_xf(s, col, row, &xf);
  if (rc != kOk) return rc;
  *out = (xf.flags & kXfLocked) != 0 ? 1 : 0;
  return kOk;
}

code_t formula_offset_refs(void*, formula* f, uint32_t col_offset, uint32_t row_offset) {
  if (f == nullptr || !formula_is_parsed(f) || f->nodes == nullptr) return kOk;
  for (uint32_t i = 0; i < f->count; ++i) {
    formula_node* n = &f->nodes[i];
    if (n->kind == kNodeCellRef) {
      OffsetRef(&n->cref, col_offset, row_offset);
    } else if (n->kind == kNodeConstant && n->operand.kind == kOperandArea && n->operand.u.area != nullptr) {
      area_ref* a = n->operand.u.area;
      // An area with one deleted corner is left whole; moving only the other corner would change
      // its shape.
      if (a->first.sheet == kRefSheetDeleted || a->second.sheet == kRefSheetDeleted) continue;
      OffsetRef(&a->first, col_offset, row_offset);
      OffsetRef(&a->second, col_offset, row_offset);
    }
  }
  return kOk;
}

// An out-of-range reference does not fail the call: its node becomes a reference error and the
// formula is still accepted.
code_t formula_check_ref_bounds(void* doc, const cell_position* at, formula* f, formula_node*) {
  if (f == nullptr || !formula_is_parsed(f) || f->nodes == nullptr) return kOk;
  uint32_t rows = RowLimit(doc), cols = ColLimit(doc);
  for (uint32_t i = 0; i < f->count; ++i) {
    formula_node* n = &f->nodes[i];
    if (n->kind == kNodeCellRef) {
      if (OutOfBounds(n->cref, *at, rows, cols)) formula_node_set_error(n, kErrorRef);
    } else if (n->kind == kNodeConstant && n->operand.kind == kOperandArea && n->operand.u.area != nullptr) {
      const area_ref* a = n->operand.u.area;
      // One corner outside the grid is enough to turn the whole area into an error.
      if (OutOfBounds(a->first, *at, rows, cols) || OutOfBounds(a->second, *at, rows, cols))
        formula_node_set_error(n, kErrorRef);
    } else if (n->kind == kNodeEmbedded) {
      // References in an embedded formula are distances from the same cell, so the position is
      // passed down unchanged.
      code_t rc = formula_check_ref_bounds(doc, at, &n->sub, nullptr);
      if (rc != kOk) return rc;
    }
  }
  return kOk;
}

code_t shrec_set_cell_xf_index(sheet_rec* s, uint32_t col, uint32_t row, uint32_t xf) {
  // The record keeps the index in 16 bits; 0x10000 would be stored as 0, another format.
  if (xf > 0xFFFF) return kErrUnknown;
  if (biff_sheet* b = biff_sheet_of(s)) {  // the journal's format undo reaches both models here
    cell_change_request req{};
    req.format_flags = kChangeXfIndex;
    req.xf_index = xf;
    return biff_sheet_set_cell_value(b, col, row, &req, nullptr);
  }
  cell_handle h = nullptr;
  if (code_t rc = cell_list_fetch(&h, &s->cells, col, row); rc != kOk) return rc;
  if (h != nullptr) {
    h->xf = uint16_t(xf);
    // The changed flag makes the store write the block again before evicting it; without it the
    // new format would be lost with the buffer.
    h->flags |= kCellEdited | kCellChanged;
    cell_handle_release(&h);
    return kOk;
  }
  uint32_t index = 0;
  // A format needs a record to sit on, so an empty cell is made for it.
  code_t rc = shrec_put_operand(s, col, row, nullptr, &index, &h);
  if (rc == kOk) {
    h->xf = uint16_t(xf);
    // A new cell moves the list positions after it; it may be read by a chained formula.
    rc = calc_chain_shift_links(s->document, s, index, 1);
    chain_cell c{s, h};
    if (rc == kOk) rc = calc_link_first_dependent(s->document, &c);
  }
  cell_handle_release(&h);
  return rc;
}

// Equal formats share one entry in the workbook; the cell only gets its index.
code_t shrec_set_cell_xf(sheet_rec* s, uint32_t col, uint32_t row, const xf_entry* xf) {
  uint32_t index = 0;
  code_t rc = wbrec_xf_find_or_add(s->document, xf, &index);
  if (rc != kOk) return rc;
  return shrec_set_cell_xf_index(s, col, row, index);
}

code_t cell_prepare_formula(void* book, void* sheet, uint32_t col, uint32_t row, cell_change_request* req,
                            uint8_t* reorder) {
  calc_operand* op = req->operand;
  // The references move first, and in the caller's own operand, because the circular check has to
  // see the cells the formula will really use.
  if (req->offset_flags & kChangeOffsetRefs) {
    code_t rc = formula_offset_refs(sheet, &op->u.formula.f, req->col_offset, req->row_offset);
    if (rc != kOk) return rc;
  }
  cell_rec scratch{};
  scratch.col = col;
  scratch.row = row;
  scratch.refs = 1;
  scratch.content = *op;  // read only: the check does not keep it
  // chain_pos takes the row before the column, the reverse of the parameters here.
  chain_pos at{sheet, row, col};
  uint8_t circular = 0;
  code_t rc = calc_check_circular(book, &at, &scratch, &circular, reorder);
  if (rc != kOk) return rc;
  return circular ? kSheetErrCircular : kOk;
}

code_t cell_replace_chained(void* book, void* sheet, cell_handle h, calc_operand* op, uint8_t reorder, uint32_t index,
                            bool* removed, code_t (*unshare)(void* sheet, cell_handle h)) {
  // Refused before anything is changed, so the caller's operand is still its own.
  if (operand_is_array_member(&h->content)) return kSheetErrArrayCell;
  code_t rc = kOk;
  if (operand_is_parsed_formula(&h->content)) {
    rc = unshare(sheet, h);
    // The old formula leaves the chain while the record still holds it, since InChain looks at the
    // contents. With reorder the removal is skipped, because the rebuild below makes the whole
    // chain anew.
    if (rc == kOk && !reorder && InChain(h)) {
      rc = calc_chain_remove(book, sheet, h);
      *removed = true;
    }
  }
  if (rc != kOk) return rc;
  calc_operand empty;
  operand_init_empty(&empty);
  cell_set_operand(h, op != nullptr ? op : &empty);
  if (!operand_is_parsed_formula(&h->content)) return kOk;
  chain_cell c{sheet, h};
  return reorder ? calc_chain_rebuild(book) : calc_chain_insert_formula(book, &c, index);
}

code_t cell_changed_chained(void* book, void* sheet, cell_handle h, bool placed, const wchar** suggested,
                            const calc_locale* locale) {
  chain_cell c{sheet, h};
  // A formula already got its link when it was inserted or the chain was rebuilt; only a cell
  // without one still needs to be tied to its first dependant.
  if (placed && !operand_is_parsed_formula(&h->content)) {
    code_t rc = calc_link_first_dependent(book, &c);
    if (rc != kOk) return rc;
  }
  return calc_cell_changed(&c, suggested, locale);
}

// The new formula is checked before the cell is fetched or made, so a refused one leaves the sheet
// as it was. Then come the contents, the recalculation and last the formats. Null contents with
// kChangeContent empty the cell.
code_t shrec_set_cell_value(sheet_rec* s, uint32_t col, uint32_t row, cell_change_request* req,
                            const calc_locale* locale) {
  void* doc = s->document;
  bool set_content = (req->content_flags & kChangeContent) != 0;
  calc_operand* op = req->operand;
  bool new_formula = set_content && op != nullptr && operand_is_parsed_formula(op);
  uint8_t reorder = 0;
  if (new_formula) {
    formula* f = &op->u.formula.f;
    code_t rc = cell_prepare_formula(doc, s, col, row, req, &reorder);
    if (rc != kOk) return rc;
    cell_position pos{s, row, col};
    rc = formula_check_ref_bounds(doc, &pos, f, formula_root(f));
    if (rc != kOk) return rc;
  }
  cell_handle h = nullptr;
  uint32_t index = 0;
  bool created = false, removed = false;
  code_t rc = kOk;
  if ((rc = cell_list_fetch(&h, &s->cells, col, row, &index)) != kOk) return rc;
  if (h == nullptr) {
    rc = shrec_put_operand(s, col, row, nullptr, &index, &h);
    if (rc != kOk) return rc;
    created = true;
    // The insertion pushed the following cells one position on, so links to them must follow. A
    // chain about to be rebuilt does not need it.
    if (!reorder) rc = calc_chain_shift_links(doc, s, index, 1);
  }
  if (rc == kOk && set_content) {
    rc = cell_replace_chained(doc, s, h, op, reorder, index, &removed,
                              [](void* sheet, cell_handle c) { return shrec_unshare_group(static_cast<sheet_rec*>(sheet), c->col, c->row); });
    if (rc == kOk && h->content.kind == kOperandConstant && h->content.u.value.kind == kValueText) {
      if (req->content_flags & kChangeRichText) h->flags |= kCellRich;
      else h->flags &= uint8_t(~kCellRich);
      h->flags |= kCellChanged;
    }
  }
  const wchar* suggested = nullptr;
  if (rc == kOk) rc = cell_changed_chained(doc, s, h, created || removed, &suggested, locale);
  // The format steps below look the cell up again by position, so the handle is not kept through
  // them; a held handle also keeps its block from being evicted.
  cell_handle_release(&h);
  if (rc == kOk && (req->format_flags & kChangeXfIndex)) rc = shrec_set_cell_xf_index(s, col, row, req->xf_index);
  // Runs after the XF index is set, so the number format is laid over the new XF. A format
  // suggested by the calculation wins over the one in the request.
  if (rc == kOk && ((req->format_flags & kChangeNumberFormat) || suggested != nullptr)) {
    uint32_t id = req->numfmt_id;
    if (suggested != nullptr) rc = wbrec_numfmt_find_or_add(doc, &id, suggested);
    else if (req->numfmt_text != nullptr) rc = wbrec_numfmt_find_or_add(doc, &id, req->numfmt_text);
    xf_entry xf;
    if (rc == kOk) rc = shrec_cell_xf(s, col, row, &xf);
    if (rc == kOk) {
      // Only this local copy changes; the cell moves to a matching entry, and other cells that use
      // the old one keep their format.
      xf.numfmt = id;
      rc = shrec_set_cell_xf(s, col, row, &xf);
    }
  }
  return rc;
}

// Empties the cell but keeps its record, so list positions, and the links that use them, need no
// shift. It is refused while the calculation list has entries, for a locked cell and for a member
// of an array formula.
code_t shrec_clear_cell(sheet_rec* s, uint32_t col, uint32_t row, const calc_locale* locale, int clear_format,
                        int recalculate) {
  void* doc = s->document;
  uint32_t pending = 0;
  wbrec_calc_list(doc, &pending);
  if (pending != 0) return kSheetErrCalcList;
  uint8_t locked = 0;
  code_t rc = shrec_cell_locked(s, col, row, &locked);
  if (rc != kOk) return rc;
  if (locked) return kSheetErrLocked;
  cell_handle h = nullptr;
  if ((rc = cell_list_fetch(&h, &s->cells, col, row)) != kOk || h == nullptr) return rc;
  if (operand_is_array_member(&h->content)) {
    cell_handle_release(&h);
    return kSheetErrArrayCell;
  }
  bool was_formula = operand_is_parsed_formula(&h->content);
  if (was_formula) rc = shrec_unshare_group(s, col, row);
  // Noted before the contents go: InChain needs a parsed formula and would answer false
  // afterwards.
  bool chained = was_formula && InChain(h);
  if (rc == kOk) {
    calc_operand empty;
    operand_init_empty(&empty);
    cell_set_operand(h, &empty);
    h->flags &= uint8_t(~kCellRich);
    if (clear_format) h->xf = 0;
  }
  chain_cell c{s, h};
  if (rc == kOk && was_formula) {
    if (chained) {
      // The record is no formula any more; the chain still holds it.
      rc = calc_chain_remove(doc, s, h);
    }
    // Must follow the removal: the cell is now a plain one that formulas may still read, so it is
    // tied to its first dependant before any recalculation.
    if (rc == kOk) rc = calc_link_first_dependent(doc, &c);
  }
  if (rc == kOk && recalculate) rc = calc_cell_changed(&c, nullptr, locale);
  cell_handle_release(&h);
  return rc;
}

// The .xls model is tried first, then the package model; a sheet of neither kind gives
// kErrNotImplemented.
code_t sheet_set_cell_value(void* sheet, uint32_t col, uint32_t row, cell_change_request* req,
                            const calc_locale* locale) {
  if (biff_sheet* b = biff_sheet_of(sheet)) return biff_sheet_set_cell_value(b, col, row, req, locale);
  if (!book_is_package_model(sheet)) return kErrNotImplemented;
  return shrec_set_cell_value(static_cast<sheet_rec*>(sheet), col, row, req, locale);
}

code_t sheet_clear_cell(void* sheet, uint32_t col, uint32_t row, const calc_locale* locale, int clear_format,
                        int recalculate) {
  // The .xls call takes both switches in one value, 1 for the format and 2 for recalculation, so
  // both together are 3.
  if (biff_sheet* b = biff_sheet_of(sheet))
    return biff_sheet_clear_cell(b, col, row, (clear_format ? 1u : 0u) | (recalculate ? 2u : 0u), locale);
  if (!book_is_package_model(sheet)) return kErrNotImplemented;
  return shrec_clear_cell(static_cast<sheet_rec*>(sheet), col, row, locale, clear_format, recalculate);
}

uint32_t sheet_new_cell_xf(void* sheet, uint32_t col, uint32_t row) {
  if (biff_sheet* b = biff_sheet_of(sheet)) return biff_sheet_new_cell_xf(b, col, row);
  // In the package model a new record starts zeroed, so its format index is 0.
  return 0;
}

int sheet_cell_is_locked(void* sheet, uint32_t col, uint32_t row) {
  // The answer has no room for a code: a cell that cannot be read counts as locked, so that
  // what asks refuses the change.
  uint8_t locked = 0;
  if (biff_sheet* b = biff_sheet_of(sheet)) return biff_sheet_cell_locked(b, col, row, &locked) != kOk || locked;
  // A sheet of neither model has no protection to ask about and counts as unlocked.
  if (!book_is_package_model(sheet)) return 0;
  return shrec_cell_locked(static_cast<sheet_rec*>(sheet), col, row, &locked) != kOk || locked;
}

}  // namespace sheet
