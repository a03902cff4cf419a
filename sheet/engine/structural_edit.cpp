// Row and column inserts and deletes over the whole workbook, and sheet renames.
#include "sheet/engine/structural_edit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "sheet/chart/chart_view.h"
#include "sheet/engine/cell_edit.h"
#include "sheet/engine/ref_text.h"
#include "sheet/engine/result_codes.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formula/calc_chain.h"

namespace sheet {

namespace {

// Carries a row, column or sheet edit through everything in the workbook that names a position:
// cells, formulas, names, charts, groups, notes, merged ranges and panes. A struct_edit travels
// through all steps; own is the cell that relative offsets count from and current the sheet being
// walked, and both must be set before formulas are adjusted. Edit checks what could stop the edit,
// records it and calls shrec_structural_edit, which ends by rebuilding the calculation chain and
// recalculating. Sheet deletes use the same formula walkers with their own operation code. Sheets
// with a biff_sheet behind them are passed on to the biff functions.
constexpr uint32_t kLastRow = 65535, kLastCol = 255;

// A sheet delete is neither a row edit nor an insert, so code that uses these two helpers must
// deal with that operation first.
bool Rows(const struct_edit* e) { return e->operation == kEditInsertRows || e->operation == kEditDeleteRows; }
bool Insert(const struct_edit* e) { return e->operation == kEditInsertRows || e->operation == kEditInsertCols; }

template <typename T>
T* At(chunk_array* a, uint32_t i) {
  return static_cast<T*>(chunk_array_at(a, i));
}

// The new place of a row (or column) index; -1 when it is deleted.
int64_t Moved(const struct_edit* e, int64_t v) {
  // Inserting 2 at 5 sends 5 to 7 and leaves 4. Deleting 2 at 5 gives -1 for 5 and 6 and sends 7
  // to 5. The result is not checked against the grid's limit; callers do that.
  if (Insert(e)) return v >= e->position ? v + e->count : v;
  if (v < e->position) return v;
  if (v < int64_t(e->position) + e->count) return -1;
  return v - e->count;
}

bool OnEdited(const cell_ref& r, const struct_edit* e) {
  // A self reference has no sheet pointer of its own, so it counts as edited only when the
  // formula's own cell stands on the edited sheet.
  return r.sheet == uintptr_t(e->sheet) || (r.sheet == kRefSheetSelf && e->own->sheet == e->sheet);
}

// The formula's own cell moves when it lies on the edited sheet at or after the position.
int64_t OwnMoved(const struct_edit* e, bool rows) {
  int64_t v = rows ? e->own->row : e->own->col;
  if (e->own->sheet != e->sheet) return v;
  int64_t m = Moved(e, v);
  // An own cell that is itself deleted keeps its old index, so offsets still have a point to count
  // from.
  return m < 0 ? v : m;
}

// The reference keeps its target: a relative one is given the offset from where its own cell
// now stands.
void KeepTarget(cell_ref* ref, const struct_edit* e) {
  bool rows = Rows(e);
  if (!(rows ? ref->row_rel : ref->col_rel)) return;
  int32_t& field = rows ? ref->row : ref->col;
  int64_t own = rows ? e->own->row : e->own->col;
  // With the own cell at row 10, an offset of 3 and 2 rows inserted at 5, the cell moves to 12 and
  // the offset becomes 1, which still reaches row 13.
  field = int32_t(own + field - OwnMoved(e, rows));
}

}  // namespace

// Returns 1, with the reference unchanged, when its target is deleted or pushed off the grid; the
// caller then makes it an error. A reference to another sheet cannot fail.
int ref_adjust_for_edit(cell_ref* ref, struct_edit* e) {
  bool rows = Rows(e);
  int32_t& field = rows ? ref->row : ref->col;
  uint8_t rel = rows ? ref->row_rel : ref->col_rel;
  int64_t own = rows ? e->own->row : e->own->col;
  int64_t limit = rows ? kLastRow : kLastCol;
  int64_t target = rel ? own + field : field;
  int64_t new_own = OwnMoved(e, rows);
  int64_t new_target = target;
  if (OnEdited(*ref, e)) {
    int64_t m = Moved(e, target);
    if (m < 0 || m > limit) return 1;
    new_target = m;
  }
  // A relative offset depends on both moves. From row 10 to row 7 it is -3; inserting 2 rows at 8
  // moves only the own cell, to 12, and the offset becomes -5.
  field = int32_t(rel ? new_target - new_own : new_target);
  return 0;
}

// References to a deleted sheet become #REF!; an area of sheets loses that end.
static code_t AdjustForDeletedSheet(struct_edit* e, formula* f) {
  workbook_rec* wb = xlsx_doc_book(e->sheet->document);
  uintptr_t gone = uintptr_t(e->sheet);
  for (uint32_t i = 0; i < f->count; ++i) {
    formula_node* n = &f->nodes[i];
    if (n->kind == kNodeExternName || n->kind == kNodeShared) return kErrUnknown;
    if (n->kind == kNodeEmbedded) {
      // Embedded formulas have node lists of their own, so they are walked in the same way.
      code_t rc = AdjustForDeletedSheet(e, &n->sub);
      if (rc != kOk) return rc;
    } else if (n->kind == kNodeCellRef && n->cref.sheet == gone) {
      formula_node_set_error(n, kErrorRef);
    } else if (n->kind == kNodeConstant && n->operand.kind == kOperandArea && n->operand.u.area != nullptr) {
      area_ref* a = n->operand.u.area;
      if (a->first.sheet == gone && a->second.sheet == gone) {
        formula_node_set_error(n, kErrorRef);
      } else if (a->first.sheet == gone || a->second.sheet == gone) {
        // The end that is the deleted sheet moves one sheet inwards.
        int32_t index = shrec_index(e->sheet);
        // The sheet is still in the workbook's list at this point, so its index is valid and its
        // neighbours can be looked up. If sheet 1 goes from an area over sheets 1 to 3, the area
        // then starts at sheet 2.
        if (a->first.sheet == gone)
          a->first.sheet = uintptr_t(index + 1 < int32_t(wb->sheets.count) ? wbrec_sheet_at(e->sheet->document, uint32_t(index + 1)) : nullptr);
        else
          a->second.sheet = uintptr_t(index > 0 ? wbrec_sheet_at(e->sheet->document, uint32_t(index - 1)) : nullptr);
      }
    }
  }
  return kOk;
}

code_t formula_adjust_for_edit(struct_edit* e, formula* f, formula_node*) {
  // A formula that has not been parsed has no nodes to adjust and is passed over without an error.
  if (f == nullptr || !formula_is_parsed(f) || f->nodes == nullptr) return kOk;
  if (e->operation == kEditDeleteSheet) return AdjustForDeletedSheet(e, f);
  bool rows = Rows(e);
  for (uint32_t i = 0; i < f->count; ++i) {
    formula_node* n = &f->nodes[i];
    switch (n->kind) {
      // Shared nodes cannot be adjusted in place because other cells use the same formula.
      // cell_adjust_for_edit gives the cell its own copy before it calls this.
      case kNodeExternName:
      case kNodeShared:
        return kErrUnknown;
      case kNodeEmbedded: {
        code_t rc = formula_adjust_for_edit(e, &n->sub, nullptr);
        if (rc != kOk) return rc;
        break;
      }
      case kNodeCellRef:
        // A reference that already lost its sheet has no target to follow.
        if (n->cref.sheet == kRefSheetDeleted) break;
        if (ref_adjust_for_edit(&n->cref, e)) formula_node_set_error(n, kErrorRef);
        break;
      case kNodeConstant: {
        if (n->operand.kind != kOperandArea || n->operand.u.area == nullptr) break;
        area_ref* a = n->operand.u.area;
        if (a->first.sheet == kRefSheetDeleted) break;
        if (a->first.sheet != a->second.sheet) {
          // An area over several sheets points where it did; only a relative corner follows
          // its own cell's move.
          KeepTarget(&a->first, e);
          KeepTarget(&a->second, e);
          break;
        }
        cell_ref& lo = a->first;
        cell_ref& hi = a->second;
        // The area lies on another sheet, so only the offsets of relative corners change. The
        // results can be ignored because ref_adjust_for_edit fails only for targets on the edited
        // sheet.
        if (!OnEdited(lo, e)) {
          ref_adjust_for_edit(&lo, e);
          ref_adjust_for_edit(&hi, e);
          break;
        }
        int64_t own = rows ? e->own->row : e->own->col;
        // Corners are compared and moved as absolute indices, since one may be relative and the
        // other not.
        auto abs = [&](const cell_ref& r) {
          int32_t v = rows ? r.row : r.col;
          return (rows ? r.row_rel : r.col_rel) ? own + v : int64_t(v);
        };
        int64_t a1 = abs(lo), a2 = abs(hi);
        // An area may be written with its corners in either order; from here on a1 is the lower
        // index.
        if (a1 > a2) std::swap(a1, a2);
        // Whole columns stay with row edits, whole rows with column edits.
        if (rows ? (a1 == 0 && a2 == kLastRow && !lo.row_rel && !hi.row_rel)
                 : (a1 == 0 && a2 == kLastCol && !lo.col_rel && !hi.col_rel))
          break;
        int64_t limit = rows ? kLastRow : kLastCol;
        int64_t n1 = Moved(e, a1), n2 = Moved(e, a2);
        if (Insert(e)) {
          if (n1 > limit) {
            formula_node_set_area3d(n, a->first.sheet, a->second.sheet);
            break;
          }
          // An area that is pushed partly off the grid is cut at the last row or column. Inserting
          // 10 rows at 65533 turns rows 65530 to 65535 into 65530 to 65545, and the end goes back
          // to 65535.
          if (n2 > limit) n2 = limit;
        } else {
          if (n1 < 0 && n2 < 0) {
            formula_node_set_area3d(n, a->first.sheet, a->second.sheet);
            break;
          }
          // A corner in the deleted rows moves to the nearest kept row inside the area.
          if (n1 < 0) n1 = e->position;
          // For rows 3 to 10, deleting 5 rows from 8 leaves 3 to 7. Deleting 3 rows from 2 takes
          // the upper corner, which becomes 2, while the lower one moves to 7.
          if (n2 < 0) n2 = int64_t(e->position) - 1;
        }
        int64_t new_own = OwnMoved(e, rows);
        auto store = [&](cell_ref& r, int64_t v) {
          int32_t& field = rows ? r.row : r.col;
          field = int32_t((rows ? r.row_rel : r.col_rel) ? v - new_own : v);
        };
        // Must be worked out before the first store, because abs reads the very fields that store
        // overwrites. It puts each new index back into the corner that held the old one, so the
        // written order survives.
        bool swapped = abs(lo) > abs(hi);
        store(swapped ? hi : lo, n1);
        store(swapped ? lo : hi, n2);
        break;
      }
      default:
        break;
    }
  }
  return kOk;
}

code_t range_adjust_for_edit(struct_edit* e, merged_range* m, uint8_t* changed, uint8_t* remove) {
  *changed = *remove = 0;
  bool rows = Rows(e);
  uint32_t& first = rows ? m->first_row : m->first_col;
  uint32_t& last = rows ? m->last_row : m->last_col;
  int64_t pos = e->position, count = e->count;
  // The bounds are inclusive, so an edit that starts past the last row or column cannot touch the
  // range.
  if (pos > last) return kOk;
  if (Insert(e)) {
    *changed = 1;
    // At or before the first row the whole range moves; further in, only the end moves and the
    // range grows to take in the new rows.
    if (pos <= first) first += uint32_t(count);
    last += uint32_t(count);
    return kOk;
  }
  if (pos > first) {
    *changed = 1;
    // The delete starts inside the range. For 2 to 9, deleting 2 at 5 gives an end of 7; deleting
    // 20 at 5 leaves 2 to 4.
    int64_t v = int64_t(last) - count;
    last = uint32_t(v > pos - 1 ? v : pos - 1);
    return kOk;
  }
  // The delete starts at or before the range but spares its end. For 5 to 9, deleting 4 at 3 keeps
  // the old 7 to 9, now at 3 to 5.
  if (pos + count <= last) {
    *changed = 1;
    int64_t f = int64_t(first) - count, l = int64_t(last) - count;
    first = uint32_t(f > pos ? f : pos);
    last = uint32_t(l > pos ? l : pos);
    return kOk;
  }
  *remove = 1;
  return kOk;
}

// Writes 0 to *result for an untouched cell, 1 for a changed one and 2 for one that must go. It
// never removes the cell itself: shrec_for_each_cell does that once the handle is released.
code_t cell_adjust_for_edit(struct_edit* e, cell_handle c, uint32_t* result) {
  *result = 0;
  bool on_edited = e->current == e->sheet;
  bool rows = Rows(e);
  uint32_t v = rows ? c->row : c->col;
  if (e->operation != kEditDeleteSheet && on_edited) {
    if (!Insert(e) && v >= e->position && v < e->position + e->count) {
      *result = 2;
      return kOk;
    }
    workbook_rec* wb = xlsx_doc_book(e->sheet->document);
    uint64_t limit = rows ? wb->desc.row_limit : wb->desc.col_limit;
    // Cells pushed off the grid are dropped. The insert functions have run InsertChecks by then,
    // which turns the edit down if any of these cells has content or its own format.
    if (Insert(e) && uint64_t(v) + e->count >= limit) {
      *result = 2;
      return kOk;
    }
  }
  // Formulas on other sheets change only when they refer to the edited sheet; a member of a
  // shared group that does gets its own copy of the group's formula first.
  // An array member's formula is its group's, adjusted once for the group.
  if (operand_is_parsed_formula(&c->content) && !operand_is_array_member(&c->content) &&
      (on_edited || formula_refers_to_sheet(e, &c->content.u.formula.f, nullptr, e->sheet))) {
    // Holds the position before the move, which is what the stored relative offsets still refer
    // to. For that reason the cell's own row or column is changed only after its formula.
    edit_cell_pos own{e->current, uint16_t(c->row), uint16_t(c->col)};
    e->own = &own;
    if (operand_is_shared_member(&c->content)) {
      formula copy{};
      code_t rc = formula_shared_master_copy(&c->content, &copy);
      if (rc != kOk) return rc;
      // The group formula is let go only after the copy has succeeded, so a failure leaves the
      // cell as it was.
      formula_free(&c->content.u.formula.f, 1);
      c->content.u.formula.f = copy;
    }
    code_t rc = formula_adjust_for_edit(e, &c->content.u.formula.f, nullptr);
    if (rc != kOk) return rc;
    c->flags |= kCellChanged;
    *result = 1;
  }
  if (e->operation != kEditDeleteSheet && on_edited) {
    int64_t m = Moved(e, v);
    if (m >= 0 && m != v) {
      (rows ? c->row : c->col) = uint32_t(m);
      c->flags |= kCellChanged;
      *result = 1;
    }
  }
  return kOk;
}

namespace {

// Says whether a formula reaches a sheet, also through names, embedded and shared formulas. The
// depth limit of 64 ends the walk when names refer to each other in a circle.
bool RefersToSheet(const formula* f, const sheet_rec* sheet, uint32_t depth) {
  if (f == nullptr || !formula_is_parsed(f) || f->nodes == nullptr || depth > 64) return false;
  const uintptr_t target = uintptr_t(sheet);
  const int32_t index = shrec_index(const_cast<sheet_rec*>(sheet));
  // These special values are not sheet addresses, so they must be sorted out before a value is
  // cast to a sheet pointer.
  auto real = [](uintptr_t s) { return s != kRefSheetSelf && s != kRefSheetDeleted && s != kRefSheetBook; };
  for (uint32_t i = 0; i < f->count; ++i) {
    const formula_node* n = &f->nodes[i];
    switch (n->kind) {
      case kNodeCellRef:
        if (n->cref.sheet == target) return true;
        break;
      case kNodeConstant: {
        if (n->operand.kind != kOperandArea || n->operand.u.area == nullptr) break;
        const area_ref* a = n->operand.u.area;
        if (!real(a->first.sheet)) break;
        int32_t i1 = shrec_index(reinterpret_cast<sheet_rec*>(a->first.sheet));
        int32_t i2 = real(a->second.sheet) ? shrec_index(reinterpret_cast<sheet_rec*>(a->second.sheet)) : i1;
        if (i1 > i2) std::swap(i1, i2);
        // An area over sheets 1 to 3 also refers to sheet 2, which it does not name. That is why
        // positions are compared here and not pointers.
        if (index >= i1 && index <= i2) return true;
        break;
      }
      case kNodeName:
      case kNodeExternName: {
        const name_record* rec = static_cast<const name_record*>(n->ref);
        if (rec != nullptr && RefersToSheet(&rec->f, sheet, depth + 1)) return true;
        break;
      }
      case kNodeEmbedded:
        if (RefersToSheet(&n->sub, sheet, depth + 1)) return true;
        break;
      case kNodeShared:
        if (RefersToSheet(formula_node_shared_formula(n), sheet, depth + 1)) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

void sheet_adjust_frozen_panes(void* s, bool rows, bool insert, uint32_t position, uint32_t count) {
  uint16_t pane[5];
  uint8_t window[20];
  sheet_get_pane(s, pane);
  sheet_get_window_settings(s, window);
  // pane: the split across the columns, the split across the rows, top row, left column;
  // the window's top row and left column are the words after its options word.
  uint16_t& split = rows ? pane[1] : pane[0];
  uint16_t& lower = rows ? pane[2] : pane[3];
  uint8_t* first_word = window + (rows ? 2 : 4);
  uint32_t first = uint32_t(first_word[0] | (first_word[1] << 8));
  if (split == 0) return;  // nothing frozen along this axis
  // The frozen part runs from the window's first row to this one, not included. Edits from here on
  // leave it as it is.
  uint32_t end = first + split;
  if (position >= end) return;
  if (insert) {
    split = uint16_t(split + count);
    lower = uint16_t(lower + count);
    sheet_set_pane(s, pane);
    return;
  }
  // Counts the deleted rows that lie before the end of the frozen part. With a first row of 0, a
  // split of 3 and 5 rows deleted at 1, that is 2, and the split becomes 1.
  uint32_t k = std::min<uint64_t>(end, uint64_t(position) + count) - position;
  // k equals end only when the delete starts at 0 and covers the whole frozen part; one row is
  // then kept.
  if (k == end) --k;
  uint32_t taken = 0;
  if (k < first) {
    first -= k;
  } else {
    // Rows scrolled out above the window are used up first, and only the rest shortens the split.
    // With first 2, split 3 and 3 rows deleted at 0, first becomes 0 and the split 2.
    taken = k - first;
    first = 0;
  }
  // Both subtractions are capped at the value itself, because the fields are unsigned and would
  // wrap below zero.
  split = uint16_t(split - std::min<uint32_t>(taken, split));
  lower = uint16_t(lower - std::min<uint32_t>(taken, lower));
  first_word[0] = uint8_t(first);
  first_word[1] = uint8_t(first >> 8);
  sheet_set_pane(s, pane);
  sheet_set_window_settings(s, window);
}

namespace {

// What an edit does to an array group as a whole. Cut means that it would split the group, which
// array_groups_check refuses.
enum : uint32_t { kGroupStays, kGroupMoves, kGroupGoes, kGroupCut };

// What inserting or deleting rows (columns) [position, position + count) does to a group's range.
uint32_t GroupFate(const shared_formula* g, bool rows, bool insert, uint32_t position, uint32_t count) {
  uint64_t first = rows ? g->first_row : g->first_col, last = rows ? g->last_row : g->last_col;
  // For a group on rows 4 to 6, an insert at 4 moves it, one at 5 or 6 cuts it and one at 7 leaves
  // it alone.
  if (insert) return position <= first ? kGroupMoves : position <= last ? kGroupCut : kGroupStays;
  uint64_t end = uint64_t(position) + count;
  if (end <= first) return kGroupMoves;
  if (position > last) return kGroupStays;
  // Deleting rows 4 to 6 or more takes that whole group away; deleting 6 to 8 would leave a part
  // behind and so counts as a cut.
  return position <= first && end > last ? kGroupGoes : kGroupCut;
}

// Marks an entry whose group is gone. The entry stays in its list, so the other entries keep their
// places.
constexpr uint32_t kRemovedGroupRow = 0xFFFFFFFF;

}  // namespace

bool shared_formula_removed(const shared_formula* g) { return g->first_row == kRemovedGroupRow; }

// Gives null for entries that are not array groups and for removed ones, so callers can simply
// skip null. The offset is where the shared_formula sits inside the list's element; it is 0 for
// the lists used here.
shared_formula* array_group_at(chunk_array* groups, size_t offset, uint32_t i) {
  auto* g = reinterpret_cast<shared_formula*>(static_cast<char*>(chunk_array_at(groups, i)) + offset);
  return (g->flags & 1) != 0 && !shared_formula_removed(g) ? g : nullptr;
}

// Changes nothing, so it can run over all lists before an edit starts. One group that would be
// split is enough to refuse the edit.
code_t array_groups_check(chunk_array* groups, size_t offset, bool rows, bool insert, uint32_t position,
                          uint32_t count) {
  for (uint32_t i = 0; i < groups->count; ++i) {
    const shared_formula* g = array_group_at(groups, offset, i);
    if (g != nullptr && GroupFate(g, rows, insert, position, count) == kGroupCut) return kSheetErrArrayCell;
  }
  return kOk;
}

// Expects array_groups_check to have passed, since a group that would be cut is left as it stands.
// It must run after the group formulas are adjusted, because they count from the old formula cell.
void array_groups_follow(chunk_array* groups, size_t offset, bool rows, bool insert, uint32_t position,
                         uint32_t count) {
  for (uint32_t i = 0; i < groups->count; ++i) {
    shared_formula* g = array_group_at(groups, offset, i);
    if (g == nullptr) continue;
    switch (GroupFate(g, rows, insert, position, count)) {
      case kGroupMoves: {
        uint32_t* fields[3] = {rows ? &g->first_row : &g->first_col, rows ? &g->last_row : &g->last_col,
                               rows ? &g->master_row : &g->master_col};
        for (uint32_t* v : fields) *v = insert ? *v + count : *v - count;
        break;
      }
      case kGroupGoes:
        formula_free(&g->master, 1);
        g->master = formula{};
        // The formula was freed and reset above, so the marked entry no longer holds any of it.
        g->first_row = g->master_row = kRemovedGroupRow;
        g->last_row = 0;
        break;
      default:
        break;
    }
  }
}

// Returns false when the entry must leave the list: its sheet or cell is deleted, or the insert
// pushes it off the grid. Otherwise the entry is updated in place and kept.
bool calc_list_entry_follow(calc_list_entry* entry, const void* sheet, uint32_t operation, uint32_t position,
                            uint32_t count) {
  if (entry->sheet != sheet) return true;
  if (operation == kEditDeleteSheet) return false;
  bool rows = operation == kEditInsertRows || operation == kEditDeleteRows;
  uint32_t& v = rows ? entry->row : entry->col;
  if (v < position) return true;
  if (operation == kEditInsertRows || operation == kEditInsertCols) {
    uint64_t moved = uint64_t(v) + count;
    if (moved > (rows ? kLastRow : kLastCol)) return false;
    v = uint32_t(moved);
    return true;
  }
  if (v < uint64_t(position) + count) return false;
  v -= count;
  return true;
}

int formula_refers_to_sheet(const struct_edit*, const formula* f, const formula_node*, const sheet_rec* sheet) {
  return RefersToSheet(f, sheet, 0) ? 1 : 0;
}

// Collects the formula cells with a reference that lies wholly inside the source or the
// destination range. One that only partly overlaps a range is not counted. A cell is pushed once
// for each matching reference, so the same cell can be pushed more than once.
code_t shrec_collect_range_users(void* doc, step_array* out, sheet_rec* source, const cell_rect* src,
                                 const cell_rect* dest) {
  auto inside = [](const cell_rect* r, uint32_t row, uint32_t col) {
    cell_rect at{int32_t(row), int32_t(col), int32_t(row), int32_t(col)};
    return range_contains(r, &at) != 0;
  };
  for (uint32_t si = 0; si < wbrec_sheet_count(doc); ++si) {
    sheet_rec* sheet = wbrec_sheet_at(doc, si);
    cell_iter it;
    cell_iter_init(&sheet->cells, &it);
    cell_handle h = nullptr;
    code_t rc = kOk;
    while (rc == kOk && cell_iter_next(&h, &it) != nullptr) {
      if (!operand_is_parsed_formula(&h->content)) continue;
      // The ranges lie on the source sheet: cells there inside either are movers, not users.
      if (sheet == source && (inside(src, h->row, h->col) || inside(dest, h->row, h->col))) continue;
      const formula* f = &h->content.u.formula.f;
      // A member of a shared group holds just one node that points to the group's formula. Its
      // references are resolved below from the member's own row and column.
      if (f->count == 1 && f->nodes[0].kind == kNodeShared) f = formula_node_shared_formula(&f->nodes[0]);
      for (uint32_t i = 0; rc == kOk && f != nullptr && formula_is_parsed(f) && i < f->count; ++i) {
        const formula_node* n = &f->nodes[i];
        uint32_t r1, c1, r2, c2;
        if (n->kind == kNodeCellRef) {
          const cell_ref& r = n->cref;
          bool on_source = r.sheet == uintptr_t(source) || (r.sheet == kRefSheetSelf && sheet == source);
          // The ranges belong to the source sheet, so references to other sheets cannot match even
          // when rows and columns agree.
          if (!on_source) continue;
          ref_resolve(&r1, &c1, &r, h->row, h->col);
          r2 = r1;
          c2 = c1;
        } else if (n->kind == kNodeConstant && n->operand.kind == kOperandArea && n->operand.u.area != nullptr) {
          const area_ref* a = n->operand.u.area;
          if (a->first.sheet != a->second.sheet) continue;
          bool on_source = a->first.sheet == uintptr_t(source) || (a->first.sheet == kRefSheetSelf && sheet == source);
          if (!on_source) continue;
          area_resolve_bounds(a, h->row, h->col, &r1, &r2, &c1, &c2);
        } else {
          continue;
        }
        bool in_src = inside(src, r1, c1) && inside(src, r2, c2);
        bool in_dest = inside(dest, r1, c1) && inside(dest, r2, c2);
        if (!in_src && !in_dest) continue;
        range_user u{sheet, uint16_t(h->row), uint16_t(h->col)};
        rc = step_array_push(out, &u);
      }
    }
    cell_handle_release(&h);
    if (rc == kOk) rc = it.error;  // a user left out would keep naming the moved cells
    if (rc != kOk) return rc;
  }
  return kOk;
}

// Gives inserted rows or columns the cell formats of the line before them. It must run after the
// cells have moved, when the new positions are vacant. An insert at 0 has no line before it, and
// sheets other than the edited one are skipped.
code_t shrec_extend_formats(sheet_rec* s, const struct_edit* e) {
  if (!Insert(e) || e->position == 0 || e->sheet != s) return kOk;
  bool rows = Rows(e);
  // The formatted cells of the row (column) before the inserted ones.
  std::vector<std::pair<uint32_t, uint16_t>> formats;  // column (row), format
  cell_iter it;
  cell_iter_init(&s->cells, &it);
  cell_handle h = nullptr;
  while (cell_iter_next(&h, &it) != nullptr) {
    // The formats are gathered first and applied afterwards, so that no cell is added to the list
    // while it is being iterated.
    if ((rows ? h->row : h->col) == e->position - 1 && h->xf != 0) formats.emplace_back(rows ? h->col : h->row, h->xf);
  }
  cell_handle_release(&h);
  if (it.error != kOk) return it.error;
  for (uint32_t k = 0; k < e->count; ++k) {
    for (const auto& [other, xf] : formats) {
      // For 2 rows inserted at 5, a formatted cell in row 4, column 2 gives new cells in rows 5
      // and 6 of that column.
      uint32_t col = rows ? other : e->position + k, row = rows ? e->position + k : other;
      cell_handle there = nullptr;
      uint32_t at = 0;
      code_t rc = cell_list_fetch(&there, &s->cells, col, row, &at);
      bool present = there != nullptr;
      cell_handle_release(&there);
      if (rc != kOk) return rc;
      // A cell that already stands there keeps its own format. Otherwise the fetch has set at to
      // the place where the new record goes in.
      if (present) continue;
      cell_rec rec{};
      rec.col = col;
      rec.row = row;
      rec.xf = xf;
      if ((rc = cell_list_insert(&s->cells, at, &rec)) != kOk) return rc;
    }
  }
  return kOk;
}

// The count is read again on each round because the step can have cells removed.
code_t shrec_for_each_cell(sheet_rec* s, struct_edit* e, code_t (*step)(struct_edit*, cell_handle, uint32_t*)) {
  for (uint32_t i = 0; i < cell_list_count(&s->cells);) {
    cell_handle h = nullptr;
    if (code_t rc = cell_list_read(&h, &s->cells, i); rc != kOk) return rc;
    uint32_t result = 0;
    code_t rc = step(e, h, &result);
    cell_handle_release(&h);
    if (rc != kOk) return rc;
    if (result == 2) {
      rc = cell_list_remove(&s->cells, i);
      if (rc != kOk) return rc;
      // The next cell has slid into slot i, so the index must not advance or that cell would be
      // missed.
      continue;
    }
    ++i;
  }
  return kOk;
}

// Every formula of every series of the sheet's charts, loaded first; a reference without a
// sheet means the sheet that holds the chart.
static code_t AdjustCharts(struct_edit* e, sheet_rec* sheet) {
  // Charts have no cell of their own, so relative references count from the first cell of their
  // sheet. The caller's own cell is put back at the end.
  edit_cell_pos own{sheet, 0, 0};
  edit_cell_pos* saved = e->own;
  e->own = &own;
  code_t rc = kOk;
  for (uint32_t i = 0; i < sheet->charts.count && rc == kOk; ++i) {
    chart* c = nullptr;
    if ((rc = shrec_load_chart(sheet, At<chart_entry>(&sheet->charts, i), &c)) != kOk || c == nullptr) break;
    for (uint32_t k = 0; k < c->series.count && rc == kOk; ++k) {
      chart_series* s = At<chart_series>(&c->series, k);
      for (uint32_t f = 0; f < kSeriesFormulas && rc == kOk; ++f)
        if (s->present[f]) rc = formula_adjust_for_edit(e, &s->formulas[f], nullptr);
    }
  }
  e->own = saved;
  return rc;
}

// The calculation list names the cells of the edited (or deleted) sheet where they are now.
static void CalcListFollow(void* doc, const struct_edit* e) {
  uint32_t n = 0;
  calc_list_entry* entries = wbrec_calc_list(doc, &n);
  uint32_t kept = 0;
  // Kept entries are moved down in place. kept never runs ahead of i, so no entry is overwritten
  // before it has been read.
  for (uint32_t i = 0; i < n; ++i)
    if (calc_list_entry_follow(&entries[i], e->sheet, e->operation, e->position, e->count)) entries[kept++] = entries[i];
  if (n != 0) xlsx_doc_book(doc)->calc_list_desc.count = kept;
}

// A sheet's array groups (in either list) whose formulas the edit reaches: each adjusted as from
// the group's formula cell.
static code_t AdjustArrayGroups(struct_edit* e, sheet_rec* sheet) {
  edit_cell_pos* saved = e->own;
  code_t rc = kOk;
  for (chunk_array* list : {&sheet->shared_formulas, &sheet->array_formulas}) {
    for (uint32_t i = 0; i < list->count && rc == kOk; ++i) {
      shared_formula* g = array_group_at(list, 0, i);
      // Groups on the edited sheet are adjusted in any case, because their own cell may move. On
      // other sheets only those that refer to the edited sheet are.
      if (g == nullptr || (sheet != e->sheet && !formula_refers_to_sheet(e, &g->master, nullptr, e->sheet))) continue;
      edit_cell_pos own{sheet, uint16_t(g->master_row), uint16_t(g->master_col)};
      e->own = &own;
      rc = formula_adjust_for_edit(e, &g->master, nullptr);
    }
  }
  e->own = saved;
  return rc;
}

// Carries out an edit that Edit has already checked. It stops at the first error without undoing
// earlier steps, which is why conditions that can be tested beforehand belong in Edit. The formula
// steps come before the array groups move, since they need the old positions.
code_t shrec_structural_edit(struct_edit* e, const calc_locale* locale) {
  sheet_rec* s = e->sheet;
  void* doc = s->document;
  bool rows = Rows(e);
  // Row entries.
  if (rows) {
    for (uint32_t i = 0; i < s->rows.count;) {
      row_info* r = At<row_info>(&s->rows, i);
      int64_t m = Moved(e, r->row);
      if (m < 0) {
        chunk_array_remove(&s->rows, i);
        // The following entry has taken this slot, so i stays.
        continue;
      }
      r->row = uint32_t(m);
      ++i;
    }
  } else if (e->position < 256) {
    // Column ranges: a range that holds the position grows (insert) or shrinks (delete).
    for (uint32_t i = 0; i < s->columns.count;) {
      col_info* c = At<col_info>(&s->columns, i);
      if (c->last < e->position) {
        ++i;
        continue;
      }
      if (Insert(e)) {
        // A range that starts exactly at the position grows instead of moving. Inserting 2 columns
        // at 3 turns 3 to 5 into 3 to 7; at 2 it becomes 5 to 7.
        if (c->first > e->position) c->first += e->count;
        c->last += e->count;
        if (c->first > 16383) c->first = 16383;
        if (c->last > 16383) c->last = 16383;
      } else {
        // The last deleted column, inclusive like the bounds of the ranges it is compared with.
        uint32_t end = e->position + e->count - 1;
        if (end < c->first) {
          c->first -= e->count;
          c->last -= e->count;
        } else if (e->position > c->first) {
          // For columns 3 to 9, deleting 5 and 6 gives an end of 7; deleting 5 to 12 leaves 3 to
          // 4.
          c->last = end < c->last ? c->last - e->count : e->position - 1;
        } else if (end < c->last) {
          // The start of the range is deleted but its end is not: for 3 to 9, deleting 2 to 4
          // keeps five columns, now 2 to 6.
          c->first = e->position;
          c->last -= e->count;
        } else {
          chunk_array_remove(&s->columns, i);
          continue;
        }
      }
      ++i;
    }
    // Every inserted column gets its own entry, shown, with the width and format of the range
    // now holding it.
    if (Insert(e) && e->position != 0) {
      for (uint32_t col = e->position; col < e->position + e->count && col < 256; ++col) {
        code_t rc = shrec_set_col_hidden(s, col, 0);
        if (rc != kOk) return rc;
      }
    }
  }
  // Defined names, with the edited sheet's first cell as their own cell.
  edit_cell_pos name_own{s, 0, 0};
  chunk_array* names = wbrec_names(doc);
  for (uint32_t i = 0; names != nullptr && i < names->count; ++i) {
    name_entry* n = At<name_entry>(names, i);
    // Unused slots remain in the name list and hold no formula to adjust.
    if (!n->in_use) continue;
    e->own = &name_own;
    code_t rc = formula_adjust_for_edit(e, &n->rec.f, nullptr);
    if (rc != kOk) return rc;
  }
  // The used range.
  uint32_t* dim = s->dimension;  // first column, first row, last column, last row
  uint32_t& first = rows ? dim[1] : dim[0];
  uint32_t& last = rows ? dim[3] : dim[2];
  uint32_t limit = rows ? xlsx_doc_book(doc)->desc.row_limit : xlsx_doc_book(doc)->desc.col_limit;
  if (Insert(e)) {
    if (e->position < first) first = e->position;
    uint64_t l = uint64_t(last) + e->count, p = uint64_t(e->position) + e->count;
    // An insert past the used range extends it: with a last row of 8, inserting 3 rows at 20 makes
    // it 23. The result is capped at the last valid index.
    uint64_t v = l > p ? l : p;
    last = uint32_t(v >= limit ? limit - 1 : v);
  } else if (e->position < first) {
    if (e->position + e->count >= last) {
      first = last = 0;
    } else {
      // For used rows 10 to 20, deleting 2 to 4 gives 7 to 17. Deleting 8 to 12 takes the old
      // start as well, so the range then begins at 8 and ends at 15.
      first = e->position < first - e->count ? (first >= e->count ? first - e->count : 0) : e->position;
      last -= e->count;
    }
  } else if (e->position <= last) {
    last = e->position + e->count < last ? last - e->count : e->position;
  }
  sheet_adjust_frozen_panes(s, rows, Insert(e), e->position, e->count);
  // Every sheet's cells.
  for (uint32_t i = 0; i < wbrec_sheet_count(doc); ++i) {
    // Tells cell_adjust_for_edit whether the cells it gets are on the edited sheet and move, or
    // only have formulas to fix.
    e->current = wbrec_sheet_at(doc, i);
    code_t rc = AdjustArrayGroups(e, e->current);
    if (rc == kOk) rc = shrec_for_each_cell(e->current, e, cell_adjust_for_edit);
    if (rc == kOk) rc = shrec_extend_formats(e->current, e);
    if (rc == kOk) rc = AdjustCharts(e, e->current);
    if (rc != kOk) return rc;
  }
  // Array groups of the edited sheet follow their cells, and so does the calculation list.
  if (e->operation != kEditDeleteSheet)
    for (chunk_array* list : {&s->shared_formulas, &s->array_formulas})
      array_groups_follow(list, 0, rows, Insert(e), e->position, e->count);
  // Runs after the formula steps and uses the same old positions as they do, since its entries
  // have not been moved until now.
  CalcListFollow(doc, e);
  // Notes of the edited sheet.
  for (uint32_t i = 0; i < s->notes.count;) {
    note_entry* n = At<note_entry>(&s->notes, i);
    int64_t m = Moved(e, rows ? n->row : n->col);
    if (m < 0) {
      // The entry owns its text, so the text is freed before the entry is dropped from the array.
      std::free(n->text);
      chunk_array_remove(&s->notes, i);
      continue;
    }
    (rows ? n->row : n->col) = uint32_t(m);
    ++i;
  }
  // Merged ranges.
  for (uint32_t i = 0; i < s->merged.count;) {
    uint8_t changed = 0, remove = 0;
    range_adjust_for_edit(e, At<merged_range>(&s->merged, i), &changed, &remove);
    // A merged range whose rows or columns are all deleted has nothing left to cover and goes.
    if (remove) {
      chunk_array_remove(&s->merged, i);
      continue;
    }
    ++i;
  }
  // Cells have moved or gone, so the chain is rebuilt before the recalculation relies on it.
  code_t rc = calc_chain_rebuild(doc);
  if (rc == kOk) rc = calc_recalc_all(doc, locale);
  return rc;
}

// Tests whether an insert fits before anything is changed. The used range after the insert must
// end within 65535 rows or 255 columns, counted from 0, and no cell with content may be pushed
// out.
static code_t InsertChecks(sheet_rec* s, uint32_t first, uint32_t count, bool rows) {
  void* doc = s->document;
  uint32_t limit = rows ? xlsx_doc_book(doc)->desc.row_limit : xlsx_doc_book(doc)->desc.col_limit;
  if (uint64_t(first) + count >= limit) return 0x07371716;
  uint64_t last = rows ? s->dimension[3] : s->dimension[2];
  uint64_t v = last + count > uint64_t(first) + count ? last + count : uint64_t(first) + count;
  if (v > (rows ? kLastRow : kLastCol)) return 0x0737173B;
  cell_iter it;
  cell_iter_init(&s->cells, &it);
  cell_handle h = nullptr;
  while (cell_iter_next(&h, &it) != nullptr) {
    uint64_t at = rows ? h->row : h->col;
    // A cell counts as empty only with no value and format 15. Any other format is treated as
    // content and can block the insert.
    bool empty = h->content.kind == kOperandConstant && h->content.u.value.kind == kValueEmpty && h->xf == 15;
    // The position of the insert is not considered: with a limit of 65536 and 2 new rows, a filled
    // cell in row 65534 refuses the insert wherever it starts.
    if (at + count >= limit && !empty) {
      cell_handle_release(&h);
      return 0x07371716;
    }
  }
  // An iteration that stopped on an error has not seen all cells, so its error is returned as the
  // result of the check.
  return it.error;
}

// The edit moves or fixes cells of every sheet: every block must load before it starts.
static code_t CheckCells(void* doc) {
  for (uint32_t i = 0; i < wbrec_sheet_count(doc); ++i)
    if (code_t rc = cell_list_check(&wbrec_sheet_at(doc, i)->cells); rc != kOk) return rc;
  return kOk;
}

// Common path of the four row and column edits. All checks come first, over both group lists and
// the cells of every sheet, because the edit itself is not rolled back.
static code_t Edit(sheet_rec* s, uint32_t op, uint32_t first, uint32_t count, const calc_locale* locale) {
  bool rows = op == kEditInsertRows || op == kEditDeleteRows, insert = op == kEditInsertRows || op == kEditInsertCols;
  for (chunk_array* list : {&s->shared_formulas, &s->array_formulas})
    if (code_t rc = array_groups_check(list, 0, rows, insert, first, count); rc != kOk) return rc;
  if (code_t rc = CheckCells(s->document); rc != kOk) return rc;
  edit_cell_pos own{s, 0, 0};
  struct_edit e{op, s, &own, s, first, count};
  // Kept for the save, which moves the source part's hyperlinks with the cells.
  sheet_edit_step step{op, first, count};
  if (code_t rc = chunk_array_push_growing(&s->edits, &step); rc != kOk) return rc;
  code_t rc = shrec_structural_edit(&e, locale);
  // The step was recorded before the edit ran. On failure it is taken off again, so the list names
  // only edits that succeeded.
  if (rc != kOk) chunk_array_remove(&s->edits, s->edits.count - 1);
  return rc;
}

// Sheets backed by a biff_sheet take their own path before any check here. A count of 0 succeeds
// without recording an edit or recalculating.
code_t shrec_insert_rows(sheet_rec* s, uint32_t first, uint32_t count, const calc_locale* locale) {
  if (biff_sheet* b = biff_sheet_of(s)) return biff_sheet_insert_rows(b, first, count, locale);
  if (count == 0) return kOk;
  code_t rc = InsertChecks(s, first, count, true);
  return rc != kOk ? rc : Edit(s, kEditInsertRows, first, count, locale);
}

code_t shrec_insert_columns(sheet_rec* s, uint32_t first, uint32_t count, const calc_locale* locale) {
  if (biff_sheet* b = biff_sheet_of(s)) return biff_sheet_insert_columns(b, first, count, locale);
  if (count == 0) return kOk;
  code_t rc = InsertChecks(s, first, count, false);
  return rc != kOk ? rc : Edit(s, kEditInsertCols, first, count, locale);
}

// A delete pushes nothing off the grid, so it does not need the checks made for inserts.
code_t shrec_delete_rows(sheet_rec* s, uint32_t first, uint32_t count, const calc_locale* locale) {
  if (biff_sheet* b = biff_sheet_of(s)) return biff_sheet_delete_rows(b, first, count, locale);
  return count == 0 ? kOk : Edit(s, kEditDeleteRows, first, count, locale);
}

code_t shrec_delete_columns(sheet_rec* s, uint32_t first, uint32_t count, const calc_locale* locale) {
  if (biff_sheet* b = biff_sheet_of(s)) return biff_sheet_delete_columns(b, first, count, locale);
  return count == 0 ? kOk : Edit(s, kEditDeleteCols, first, count, locale);
}

// Checks everything before it touches the sheet, so a refused name leaves the old one in place.
// Formulas hold sheet pointers, not names, and therefore need no change.
code_t shrec_rename(sheet_rec* s, const wchar* name) {
  if (biff_sheet* b = biff_sheet_of(s)) return biff_sheet_rename(b, name);
  void* doc = s->document;
  uint32_t pending = 0;
  wbrec_calc_list(doc, &pending);
  // A sheet cannot be renamed while the calculation list still has entries.
  if (pending != 0) return kSheetErrCalcList;
  if (name == nullptr || name[0] == 0) return kSheetErrEmptyName;
  uint32_t n = wstr_len(name);
  // The copy below writes the name and a terminator, so 31 characters fill 32 units.
  if (n > 31) return kSheetErrNameLong;
  code_t rc = sheet_name_check(name, int32_t(n));
  if (rc != kOk) return rc;
  sheet_rec* other = wbrec_find_sheet(doc, name, int32_t(n));
  // Finding the sheet itself is no conflict, so renaming a sheet to its present name succeeds.
  if (other != nullptr && other != s) return kSheetErrNameUsed;
  // Charts not loaded so far are read while the sheet still has its old name.
  wbrec_load_all_charts(doc);
  std::memcpy(s->name, name, size_t(n) * sizeof(wchar));
  s->name[n] = 0;
  return kOk;
}

// Creates a sheet with a unique name and puts it in front of before, or at the end when before is
// null or not in the list. *out stays null on failure. Type 2 takes the chart prefix, other types
// the sheet prefix.
code_t wbrec_insert_sheet(void* doc, sheet_rec* before, sheet_rec** out, uint32_t type,
                          const calc_locale* locale) {
  *out = nullptr;
  workbook_rec* wb = xlsx_doc_book(doc);
  if (wb == nullptr || wb->sheets.count == 0) return kErrUnknown;
  const wchar* prefix = nullptr;
  if (locale != nullptr && locale->sheet_prefix != nullptr)
    prefix = type == 2 ? locale->chart_prefix : locale->sheet_prefix;
  else
    prefix = type == 2 ? u"Chart" : u"Sheet";
  wchar* name = nullptr;
  code_t rc = book_unique_sheet_name(doc, &name, prefix);
  if (rc != kOk) return rc;
  host_allocator* al = &wb->env.allocator;
  sheet_rec* s = static_cast<sheet_rec*>(al->alloc(al->context, sizeof(sheet_rec)));
  if (s == nullptr) {
    std::free(name);
    return kErrMemory;
  }
  rc = shrec_init(wb, doc, s, type, name, nullptr, &wb->ops);
  std::free(name);
  if (rc != kOk) {
    // Initialisation failed, so only the raw memory goes back, to the allocator it came from.
    // After a successful shrec_init the sheet is released through shrec_free instead.
    al->free(al->context, s);
    return rc;
  }
  int32_t at = before != nullptr ? shrec_index(before) : -1;
  uint32_t index = at >= 0 ? uint32_t(at) : wb->sheets.count;
  rc = chunk_array_insert(&wb->sheets, index, &s);
  if (rc != kOk) {
    shrec_free(s);
    return rc;
  }
  // Keeps the same sheet as the first visible tab: with first_tab 3 and an insert at 1, it becomes
  // 4. A value of 0 stays at the beginning.
  if (wb->first_tab != 0 && wb->first_tab >= index) wb->first_tab++;
  *out = s;
  return kOk;
}

// Removes a sheet after turning references to it into errors. The order matters: formulas are
// adjusted while the sheet is still listed, then it leaves the list, and only then is it freed.
code_t book_delete_sheet(void* doc, sheet_rec* sheet, const calc_locale* locale) {
  if (biff_book* b = biff_book_of(doc)) {
    biff_sheet* s = biff_sheet_of(sheet);
    return s != nullptr ? biff_book_delete_sheet(b, s, locale) : kErrUnknown;
  }
  workbook_rec* wb = xlsx_doc_book(doc);
  if (wb == nullptr || sheet == nullptr) return kErrUnknown;
  if (wb->sheets.count <= 1) return 0x0737171F;
  // The last visible sheet stays; a hidden one may go while a visible one remains.
  uint32_t visible = 0;
  for (uint32_t i = 0; i < wb->sheets.count; ++i) {
    sheet_rec* s = *At<sheet_rec*>(&wb->sheets, i);
    // Only types 0 and 2 count as visible sheets; other types do not keep a workbook from losing
    // its last one.
    visible += s->visibility == 0 && (s->type == 0 || s->type == 2);
  }
  if (sheet->visibility == 0 && visible <= 1) return 0x07371720;
  code_t rc = CheckCells(doc);
  if (rc == kOk) rc = calc_chain_remove_sheet(doc, sheet);
  if (rc != kOk) return rc;
  edit_cell_pos own{sheet, 0, 0};
  // Position and count play no part in a sheet delete and stay 0.
  struct_edit e{kEditDeleteSheet, sheet, &own, sheet, 0, 0};
  chunk_array* names = wbrec_names(doc);
  for (uint32_t i = 0; names != nullptr && i < names->count; ++i) {
    name_entry* n = At<name_entry>(names, i);
    if (n->in_use) formula_adjust_for_edit(&e, &n->rec.f, nullptr);
  }
  for (uint32_t i = 0; i < wb->sheets.count; ++i) {
    sheet_rec* s = *At<sheet_rec*>(&wb->sheets, i);
    // The sheet's own cells are about to be freed with it, so adjusting them would be wasted work.
    if (s == sheet) continue;
    e.current = s;
    rc = AdjustArrayGroups(&e, s);
    if (rc == kOk) rc = shrec_for_each_cell(s, &e, cell_adjust_for_edit);
    if (rc == kOk) rc = AdjustCharts(&e, s);
    if (rc != kOk) return rc;
  }
  CalcListFollow(doc, &e);  // the sheet's entries go with it
  // Must be read before the removal. Afterwards the same index names the sheet that followed,
  // which is where the search for the next active sheet starts.
  int32_t index = shrec_index(sheet);
  chunk_array_remove(&wb->sheets, uint32_t(index));
  // Cleared before the sheet is freed, so that the workbook does not keep a pointer to it.
  if (wb->active == sheet) wb->active = nullptr;
  if (wb->first_tab != 0 && wb->first_tab >= uint32_t(index)) wb->first_tab--;
  shrec_free(sheet);
  sheet_rec* next = nullptr;
  // The nearest visible sheet of type 0 at or after the gap becomes active, then the nearest one
  // before it. If there is none, the first sheet in the list is taken.
  for (uint32_t i = uint32_t(index); i < wb->sheets.count && next == nullptr; ++i) {
    sheet_rec* s = *At<sheet_rec*>(&wb->sheets, i);
    if (s->type == 0 && s->visibility == 0) next = s;
  }
  for (int32_t i = index - 1; i >= 0 && next == nullptr; --i) {
    sheet_rec* s = *At<sheet_rec*>(&wb->sheets, uint32_t(i));
    if (s->type == 0 && s->visibility == 0) next = s;
  }
  if (next == nullptr) next = *At<sheet_rec*>(&wb->sheets, 0);
  wbrec_set_active_sheet(doc, next);
  rc = calc_chain_rebuild(doc);
  if (rc == kOk) rc = calc_recalc_all(doc, locale);
  return rc;
}

// ---- chart sheets

namespace {

chart_color_callbacks ChartColours(void* doc) {
  return chart_color_callbacks{doc, book_scheme_color, book_palette_color, book_date1904};
}

}  // namespace

// Puts the first chart on a sheet that has none. Until the entry is in the sheet's list, this
// function owns the chart and the entry's strings and frees them on failure.
code_t shrec_add_chart(void* doc, sheet_rec* sheet, const chart_settings* settings, const calc_locale*) {
  if (sheet == nullptr || settings == nullptr) return kErrUnknown;
  if (sheet->charts.count != 0) return kErrUnknown;
  chart_color_callbacks colours = ChartColours(doc);
  chart* c = nullptr;
  code_t rc = chart_create(doc, sheet, settings, &c, &sheet->env, &colours);
  if (rc != kOk) return rc;
  chart_entry entry{};
  entry.rec = c;
  // Marks a chart made here. shrec_edit_chart raises 0 to 1 for an existing chart and leaves 2
  // alone, so a new chart stays marked as new.
  entry.change_state = 2;
  if (sheet->ops.add_chart_part != nullptr) rc = sheet->ops.add_chart_part(sheet->part, &entry);
  if (rc == kOk) rc = chunk_array_push(&sheet->charts, &entry);
  if (rc != kOk) {
    std::free(entry.text);
    std::free(entry.part_ref);
    chart_free_contents(c);
    std::free(c);
    return rc;
  }
  // The title names the sheet when it can; a title that is no sheet name (a forbidden
  // character, a name in use) leaves the name the sheet was given.
  if (settings->title != nullptr && settings->title[0] != 0) {
    wchar name[32];
    uint32_t n = 0;
    // The title is cut to 31 characters, the longest name that shrec_rename accepts.
    for (; n < 31 && settings->title[n] != 0; ++n) name[n] = settings->title[n];
    name[n] = 0;
    shrec_rename(sheet, name);
  }
  return kOk;
}

// Adds a chart sheet at the end of the workbook and makes it active. The sheet comes first because
// the chart and its part need one to belong to, and it is made active only when complete.
code_t wbrec_add_chart_sheet(void* doc, const chart_settings* settings, const calc_locale* locale) {
  sheet_rec* made = nullptr;
  code_t rc = wbrec_insert_sheet(doc, nullptr, &made, 2, locale);
  if (rc != kOk) return rc;
  rc = shrec_add_chart(doc, made, settings, locale);
  if (rc == kOk && made->ops.finish_chart_sheet != nullptr) rc = made->ops.finish_chart_sheet(made->part);
  if (rc == kOk) rc = book_set_active_sheet(doc, made);
  if (rc != kOk) {
    // The new sheet goes again, so the book stays as its journal says.
    workbook_rec* wb = xlsx_doc_book(doc);
    int32_t at = shrec_index(made);
    if (wb != nullptr && at >= 0) chunk_array_remove(&wb->sheets, uint32_t(at));
    shrec_free(made);
  }
  return rc;
}

code_t shrec_edit_chart(void* doc, const chart_settings* settings, int32_t index, const calc_locale*) {
  sheet_rec* sheet = static_cast<sheet_rec*>(book_active_sheet(doc));
  if (sheet == nullptr || settings == nullptr) return kErrUnknown;
  // A negative index means the first chart of the active sheet.
  uint32_t i = index < 0 ? 0 : uint32_t(index);
  if (i >= sheet->charts.count) return kErrUnknown;
  chart_entry* entry = At<chart_entry>(&sheet->charts, i);
  chart* c = nullptr;
  code_t rc = shrec_load_chart(sheet, entry, &c);
  if (rc != kOk) return rc;
  if (c == nullptr) return kErrUnknown;
  chart_color_callbacks colours = ChartColours(doc);
  rc = chart_apply_settings(doc, settings, c, &sheet->env, &colours, 0);
  if (rc == kOk && entry->change_state == 0) entry->change_state = 1;
  return rc;
}

}  // namespace sheet
