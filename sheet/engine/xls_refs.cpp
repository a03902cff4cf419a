// Formulas of the .xls model under structural edits: which formulas refer to a sheet, and how
// references follow inserted and deleted rows, columns and sheets so that each keeps pointing
// at the same cell; references that lose their cell become #REF!.
#include <algorithm>
#include <utility>

#include "sheet/engine/xls_book.h"

namespace sheet {

namespace {

// A lost reference becomes a reference error that keeps its sheet (ptgRefErr, or ptgAreaErr3d
// for another sheet's cell, when it is written).
void LoseReference(formula_node* n, uintptr_t sheet) { formula_node_set_area3d(n, sheet, sheet); }

constexpr int64_t kLastRow = 65535, kLastCol = 255;
// Names that name names: the walk stops this deep rather than loop.
constexpr uint32_t kMaxDepth = 64;

// The operation codes, as these two tests read them: 1 inserts rows, 2 inserts columns, 3 deletes
// rows, 4 deletes columns. Code 0, a deleted sheet, is taken by AdjustDeletedSheet.
bool Rows(const sheet_edit* e) { return e->operation == 1 || e->operation == 3; }
bool Insert(const sheet_edit* e) { return e->operation == 1 || e->operation == 2; }
int64_t Limit(const sheet_edit* e) { return Rows(e) ? kLastRow : kLastCol; }

// The formula's own cell is packed as row << 8 | column: 0x0502 is row 5, column 2.
int64_t OwnField(const sheet_edit* e, bool rows) {
  return rows ? int64_t(e->cell_packed >> 8) : int64_t(e->cell_packed & 0xFF);
}

bool CellOnEdited(const sheet_edit* e) { return e->cell_sheet == reinterpret_cast<uintptr_t>(e->sheet); }

// Whether a reference's sheet word is the edited sheet (0: the formula's own sheet).
bool OnEdited(const sheet_edit* e, uintptr_t sheet) {
  return sheet == reinterpret_cast<uintptr_t>(e->sheet) || (sheet == kRefSheetSelf && CellOnEdited(e));
}

// The new place of a row (column) at or after an edit; a place inside a deleted run (only
// clipped corners reach here) lands on the first row after it.
int64_t MovedTo(const sheet_edit* e, int64_t v) {
  // With first 5 and count 3, an insert takes 7 to 10; a delete takes 9 to 6, and 6, inside the
  // run, to 5. The result is not held to the sheet's limit; callers that insert test for that.
  if (v < int64_t(e->first)) return v;
  if (Insert(e)) return v + e->count;
  return v >= int64_t(e->first) + e->count ? v - e->count : int64_t(e->first);
}

// The absolute row or column a reference points at. A relative field holds a distance from the
// formula's own cell, so it has no meaning without own, and the sum may fall outside the sheet.
int64_t Target(const cell_ref& r, bool rows, int64_t own) {
  int32_t v = rows ? r.row : r.col;
  return (rows ? r.row_rel : r.col_rel) ? own + v : int64_t(v);
}

int32_t SheetIndexIn(void* const* table, uint32_t count, uintptr_t sheet) {
  for (uint32_t i = 0; i < count; ++i)
    if (reinterpret_cast<uintptr_t>(table[i]) == sheet) return int32_t(i);
  return -1;
}

area_ref* AreaOf(formula_node* n) {
  if (n->kind != kNodeConstant || n->operand.kind != kOperandArea) return nullptr;
  return n->operand.u.area;
}

}  // namespace

// A range that starts with the formula's own sheet matches that sheet alone. Otherwise the place
// in the book's sheet order decides, so a sheet lying between the two ends counts though the range
// does not name it.
bool biff_sheet_in_ref_range(biff_book* b, void* sheet, uintptr_t first, uintptr_t last, void* own) {
  if (first == kSheetDeleted) return false;
  if (first == kRefSheetSelf) return sheet == own;
  void* const* table = static_cast<void* const*>(chunk_array_at(&b->sheets, 0));
  int32_t i = SheetIndexIn(table, b->sheets.count, reinterpret_cast<uintptr_t>(sheet));
  int32_t lo = SheetIndexIn(table, b->sheets.count, first);
  int32_t hi = SheetIndexIn(table, b->sheets.count, last == kRefSheetSelf ? first : last);
  // An end that is not in the table makes the range match nothing.
  if (i < 0 || lo < 0 || hi < 0) return false;
  if (lo > hi) std::swap(lo, hi);
  return i >= lo && i <= hi;
}

void biff_ref_adjust(cell_ref* ref, const sheet_edit* e) {
  bool rows = Rows(e);
  int64_t own = OwnField(e, rows);
  int64_t target = Target(*ref, rows, own);
  // The formula's cell and its target may lie on different sheets, so each moves by its own test.
  // A cell in row 10 with the relative row -2 points at row 8; one row inserted at 9 moves the
  // cell to 11 but not the target, and the field becomes -3. An absolute field just takes the new
  // target. Nothing is checked against the sheet's limits here.
  int64_t new_own = CellOnEdited(e) ? MovedTo(e, own) : own;
  int64_t new_target = OnEdited(e, ref->sheet) ? MovedTo(e, target) : target;
  int32_t& field = rows ? ref->row : ref->col;
  field = int32_t((rows ? ref->row_rel : ref->col_rel) ? new_target - new_own : new_target);
}

namespace {

bool RefersWalk(sheet_edit* e, const formula* f, void* sheet, uint32_t depth) {
  // Past the depth limit the answer is no reference, which ends the walk for names that lead back
  // to themselves.
  if (f == nullptr || !formula_is_parsed(f) || f->nodes == nullptr || depth > kMaxDepth) return false;
  void* const* table = e->old_sheets;
  uint32_t count = e->old_sheet_count;
  biff_sheet* s = biff_sheet_of(sheet);
  // Sheet ranges are resolved by the order before the edit when the caller kept it, else by the
  // book's present order.
  if (table == nullptr && s != nullptr) {
    table = static_cast<void* const*>(chunk_array_at(&s->book->sheets, 0));
    count = s->book->sheets.count;
  }
  uintptr_t word = reinterpret_cast<uintptr_t>(sheet);
  for (uint32_t i = 0; i < f->count; ++i) {
    formula_node* n = &f->nodes[i];
    switch (n->kind) {
      case kNodeCellRef:
        // Just an explicit sheet word counts: a reference to the formula's own sheet
        // (kRefSheetSelf) is not reported, even when that sheet is the one asked about.
        if (n->cref.sheet == word) return true;
        break;
      case kNodeEmbedded:
        if (RefersWalk(e, &n->sub, sheet, depth + 1)) return true;
        break;
      case kNodeName:
      case kNodeExternName:
        if (RefersWalk(e, formula_node_name_formula(n), sheet, depth + 1)) return true;
        break;
      case kNodeShared:
        if (RefersWalk(e, formula_node_shared_formula(n), sheet, depth + 1)) return true;
        break;
      default:
        if (area_ref* a = AreaOf(n)) {
          uintptr_t first = a->first.sheet, last = a->second.sheet;
          if (first == kRefSheetSelf || first == kSheetDeleted) break;
          int32_t at = SheetIndexIn(table, count, word);
          int32_t lo = SheetIndexIn(table, count, first), hi = SheetIndexIn(table, count, last);
          // The ends may stand in either order. With sheets A, B, C, the area A:C also refers to
          // B.
          if (at >= 0 && lo >= 0 && hi >= 0 && at >= std::min(lo, hi) && at <= std::max(lo, hi)) return true;
        }
        break;
    }
  }
  return false;
}

code_t AdjustDeletedSheet(sheet_edit* e, formula* f) {
  uintptr_t gone = reinterpret_cast<uintptr_t>(e->sheet);
  biff_sheet* s = biff_sheet_of(e->sheet);
  for (uint32_t i = 0; i < f->count; ++i) {
    formula_node* n = &f->nodes[i];
    // Shared formulas are not rewritten here. The walk stops with kErrUnknown, and nodes before
    // this one keep the changes already made.
    if (n->kind == kNodeShared) return kErrUnknown;
    if (n->kind == kNodeEmbedded) {
      if (code_t rc = AdjustDeletedSheet(e, &n->sub); rc != kOk) return rc;
      continue;
    }
    if (n->kind == kNodeCellRef && n->cref.sheet == gone) {
      n->cref.sheet = kSheetDeleted;
      if (s != nullptr) {
        uint32_t at = 0;
        // The book's extern entry that names just this sheet is marked deleted along with the
        // node, so that both say the same.
        if (book_extern_sheet_index(s->book, gone, gone, &at) == kOk) {
          biff_extern_sheet* x = static_cast<biff_extern_sheet*>(chunk_array_at(&s->book->externs, at));
          x->first = x->last = kSheetDeleted;
        }
      }
      continue;
    }
    area_ref* a = AreaOf(n);
    if (a == nullptr) continue;
    bool first_gone = a->first.sheet == gone, last_gone = a->second.sheet == gone;
    if (first_gone && last_gone) {
      // With both ends gone no sheet of the range is left; the area keeps its node and carries the
      // deleted mark in both ends.
      a->first.sheet = a->second.sheet = kSheetDeleted;
    } else if (first_gone || last_gone) {
      // The end that was deleted moves one sheet inward, by the table before the deletion.
      int32_t at = SheetIndexIn(e->old_sheets, e->old_sheet_count, gone);
      // With old sheets A, B, C, D, the area B:D becomes C:D when B goes and B:C when D goes. The
      // bounds tests keep the step inside the old table; a sheet not found there leaves the end as
      // it is.
      if (first_gone && at >= 0 && uint32_t(at) + 1 < e->old_sheet_count)
        a->first.sheet = reinterpret_cast<uintptr_t>(e->old_sheets[at + 1]);
      else if (last_gone && at > 0)
        a->second.sheet = reinterpret_cast<uintptr_t>(e->old_sheets[at - 1]);
    }
  }
  return kOk;
}

// An area whose sheet range holds the edited sheet (a plain area in a formula on it).
bool AreaOnEdited(const sheet_edit* e, const area_ref* a) {
  if (a->first.sheet == kSheetDeleted) return false;
  if (a->first.sheet == kRefSheetSelf) return CellOnEdited(e);
  biff_sheet* s = biff_sheet_of(e->sheet);
  // Without a model sheet there is no table to look between the ends, so the ends alone are
  // compared.
  if (s == nullptr) return OnEdited(e, a->first.sheet) || OnEdited(e, a->second.sheet);
  return biff_sheet_in_ref_range(s->book, e->sheet, a->first.sheet, a->second.sheet, nullptr);
}

void AdjustArea(sheet_edit* e, formula_node* n, area_ref* a) {
  bool rows = Rows(e);
  if (!AreaOnEdited(e, a)) {
    // The target stays; only a moving cell changes the relative fields.
    biff_ref_adjust(&a->first, e);
    biff_ref_adjust(&a->second, e);
    return;
  }
  int64_t own = OwnField(e, rows);
  // The corners may be stored in either order, and relative ones can be ordered only once resolved
  // against the cell. The references remember which corner is which, so that each result is stored
  // back into the field it came from.
  cell_ref& lo_ref = Target(a->first, rows, own) <= Target(a->second, rows, own) ? a->first : a->second;
  cell_ref& hi_ref = &lo_ref == &a->first ? a->second : a->first;
  int64_t lo = Target(lo_ref, rows, own), hi = Target(hi_ref, rows, own);
  int64_t limit = Limit(e);
  if (lo == 0 && hi == limit) return;  // whole columns under row edits, whole rows under column edits
  int64_t first = e->first, end = int64_t(e->first) + e->count;
  int64_t new_lo = MovedTo(e, lo), new_hi = MovedTo(e, hi);
  if (Insert(e)) {
    if (new_lo > limit) {  // both corners pushed past the last row
      formula_node_set_area3d(n, a->first.sheet, a->second.sheet);
      return;
    }
    // An area that starts on the sheet but grows past its end is cut: rows 10 to 65530 with 10
    // rows inserted at 5 become 20 to 65535.
    if (new_hi > limit) new_hi = limit;
  } else {
    // Deleting rows 5 to 9 turns the area 3 to 8 into 3 to 4, and 6 to 12 into 5 to 7. Only an
    // area wholly inside the run is lost.
    bool lo_in = lo >= first && lo < end, hi_in = hi >= first && hi < end;
    if (lo_in && hi_in) {
      formula_node_set_area3d(n, a->first.sheet, a->second.sheet);
      return;
    }
    // A corner inside the deleted run moves to the nearest row left beside it.
    if (hi_in) new_hi = first - 1;
  }
  // Relative corners are stored as distances from where the formula's cell stands after the edit,
  // not before it.
  int64_t new_own = CellOnEdited(e) ? MovedTo(e, own) : own;
  auto store = [&](cell_ref& r, int64_t target) {
    int32_t& field = rows ? r.row : r.col;
    field = int32_t((rows ? r.row_rel : r.col_rel) ? target - new_own : target);
  };
  store(lo_ref, new_lo);
  store(hi_ref, new_hi);
}

// Rewrites the nodes in place for row and column edits. Names are not followed: their nodes give
// no area and stay as they are.
code_t AdjustWalk(sheet_edit* e, formula* f) {
  bool rows = Rows(e);
  for (uint32_t i = 0; i < f->count; ++i) {
    formula_node* n = &f->nodes[i];
    switch (n->kind) {
      case kNodeShared:
        return kErrUnknown;
      case kNodeEmbedded:
        if (code_t rc = AdjustWalk(e, &n->sub); rc != kOk) return rc;
        break;
      case kNodeCellRef: {
        if (n->cref.sheet == kSheetDeleted) break;
        if (OnEdited(e, n->cref.sheet)) {
          int64_t r = Target(n->cref, rows, OwnField(e, rows));
          // An insert loses a cell pushed off the end: two rows inserted at 10 take row 65533 to
          // 65535, which stays, but 65534 to 65536, which is lost. A delete loses the cells inside
          // its run.
          bool lost = Insert(e) ? r >= int64_t(e->first) && r + e->count > Limit(e)
                                : r >= int64_t(e->first) && r < int64_t(e->first) + e->count;
          if (lost) {
            // Written back as a reference-error token, not as the #REF! constant.
            LoseReference(n, n->cref.sheet);
            break;
          }
        }
        // Also run for references to other sheets, since the formula's own cell may move and
        // change its relative fields.
        biff_ref_adjust(&n->cref, e);
        break;
      }
      default:
        if (area_ref* a = AreaOf(n)) AdjustArea(e, n, a);
        break;
    }
  }
  return kOk;
}

bool Outside(const cell_ref& r, uint32_t packed) {
  // The sums are tested for relative fields alone; an absolute field already holds the place
  // itself. From row 1, a relative row of -2 gives -1 and is outside.
  int64_t row = int64_t(packed >> 8) + r.row, col = int64_t(packed & 0xFF) + r.col;
  return (r.row_rel && (row < 0 || row > kLastRow)) || (r.col_rel && (col < 0 || col > kLastCol));
}

}  // namespace

bool biff_formula_refers_to_sheet(sheet_edit* e, const formula* f, const formula_node*, void* sheet) {
  return RefersWalk(e, f, sheet, 0);
}

code_t biff_formula_adjust_for_edit(sheet_edit* e, formula* f, formula_node*) {
  // A formula that is not parsed has no nodes to change and passes as success, untouched.
  if (f == nullptr || !formula_is_parsed(f) || f->nodes == nullptr) return kOk;
  if (e->operation == 0) return AdjustDeletedSheet(e, f);
  if (e->operation > 4) return kErrInvalidParameter;
  return AdjustWalk(e, f);
}

void formula_clip_references(biff_book*, uint32_t packed, formula* f, formula_node*) {
  if (f == nullptr || !formula_is_parsed(f) || f->nodes == nullptr) return;
  for (uint32_t i = 0; i < f->count; ++i) {
    formula_node* n = &f->nodes[i];
    if (n->kind == kNodeEmbedded) {
      // The book is not used by this function, so the nested call can pass null.
      formula_clip_references(nullptr, packed, &n->sub, nullptr);
    } else if (n->kind == kNodeCellRef) {
      if (Outside(n->cref, packed)) LoseReference(n, n->cref.sheet);
    } else if (area_ref* a = AreaOf(n)) {
      // One corner outside is enough to lose the whole area; it is not cut to the sheet.
      if (Outside(a->first, packed) || Outside(a->second, packed)) formula_node_set_area3d(n, a->first.sheet, a->second.sheet);
    }
  }
}

}  // namespace sheet

namespace sheet {

namespace {

// Adds an extern entry for the sheets that the formula's references name. Names are not followed.
// On failure the walk stops, and entries added before it stay.
code_t RegisterWalk(biff_book* b, const formula* f, uint32_t depth) {
  if (f == nullptr || !formula_is_parsed(f) || f->nodes == nullptr || depth > kMaxDepth) return kOk;
  for (uint32_t i = 0; i < f->count; ++i) {
    const formula_node* n = &f->nodes[i];
    uintptr_t first = kRefSheetSelf, last = kRefSheetSelf;
    if (n->kind == kNodeCellRef) {
      first = last = n->cref.sheet;
    } else if (n->kind == kNodeArea3dError) {
      first = n->sheet1;
      last = n->sheet2;
    } else if (n->kind == kNodeEmbedded) {
      if (code_t rc = RegisterWalk(b, &n->sub, depth + 1); rc != kOk) return rc;
      continue;
    } else if (const area_ref* a = AreaOf(const_cast<formula_node*>(n))) {
      // When one end is the formula's own sheet word, the other end's sheet stands for both.
      first = a->first.sheet != kRefSheetSelf ? a->first.sheet : a->second.sheet;
      last = a->second.sheet != kRefSheetSelf ? a->second.sheet : a->first.sheet;
    }
    // References within the own sheet need no entry. kSheetDeleted is not skipped, so a lost
    // reference is registered too.
    if (first == kRefSheetSelf || first == kSheetBookItself) continue;
    if (code_t rc = biff_extern_sheet_add(b, first, last == kRefSheetSelf ? first : last); rc != kOk) return rc;
  }
  return kOk;
}

}  // namespace

code_t biff_formula_register_externs(biff_book* b, const formula* f) { return RegisterWalk(b, f, 0); }

}  // namespace sheet
