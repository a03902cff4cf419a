// Series evaluation: the formulas of a chart's series are walked and the cells they refer to
// copied into the series' value lists and names.
#include <cstdlib>
#include <initializer_list>

#include "sheet/engine/chart_record.h"
#include "sheet/engine/workbook.h"

namespace sheet {

namespace {

// Deep enough for any formula the parser builds; stops names that refer to themselves.
constexpr uint32_t kMaxDepth = 64;

// These tests compare kinds by number, so they rely on the order of the node kinds; a new kind
// placed inside a span joins that group.
bool IsBinary(uint32_t k) { return k <= kNodeConcat || k == kNodeRange || k == kNodeIntersect; }
bool IsUnary(uint32_t k) { return k >= kNodeNeg && k <= kNodePercent; }
bool IsName(uint32_t k) { return k == kNodeName || k == kNodeExternName; }

// Tells whether a formula draws on references alone, so that its values can be read afresh from
// cells. One plain constant is enough to fail it: a function with the arguments A1:A3 and 5 gives
// 0. Nesting deeper than kMaxDepth also gives 0.
int IsRange(const formula* f, const formula_node* n, uint32_t depth) {
  if (f == nullptr || n == nullptr || depth > kMaxDepth) return 0;
  uint32_t k = n->kind;
  if (IsUnary(k)) return IsRange(f, formula_node_left(f, n), depth + 1);
  if (k == kNodeEmbedded || IsName(k)) {
    const formula* sub = k == kNodeEmbedded ? &n->sub : formula_node_name_formula(n);
    if (sub == nullptr) return 0;
    return IsRange(sub, formula_root(sub), depth + 1);
  }
  if (IsBinary(k))
    return IsRange(f, formula_node_left(f, n), depth + 1) && IsRange(f, formula_node_right(f, n), depth + 1);
  if (k == kNodeFunction) {
    for (uint32_t i = 0; i < formula_node_arg_count(n); ++i)
      if (!IsRange(f, formula_node_arg(f, n, i), depth + 1)) return 0;
    return 1;
  }
  if (k == kNodeConstant) {
    if (n->operand.kind != kOperandArea || n->operand.u.area == nullptr) return 0;
    const area_ref* a = n->operand.u.area;
    return a->first.sheet != kRefSheetDeleted && a->second.sheet != kRefSheetDeleted;
  }
  if (k == kNodeCellRef) return n->cref.sheet != kRefSheetDeleted;
  return 1;
}

// Adds one value (owned by the call) to the series.
code_t AddValue(chart* c, chart_series* s, uint32_t kind, calc_value* v) {
  // Each value replaces the name set before it, so a name formula over A1:A3 ends with the text of
  // A3.
  if (kind == kChartName) {
    code_t rc = chart_series_set_name_from_value(c, s, v);
    value_free(v);
    return rc;
  }
  chart_value_list* list = chart_series_find_values(s, kind);
  if (list == nullptr) list = chart_series_add_values(s, kind);
  if (list == nullptr) {
    value_free(v);
    return kErrMemory;
  }
  // A single text among the categories is enough to make them labels, except on a scatter chart.
  if (v->kind == kValueText && kind == kChartCategories && c->type != kChartScatter) s->categories_are_labels = 1;
  code_t rc = chunk_array_push(&list->values, v);
  if (rc != kOk) value_free(v);
  return rc;
}

// A flat value list about to take an area's cells grows once to hold them all, not step by step
// (a whole column would otherwise be copied a thousand times over as it grows).
void ReserveFor(chart_series* s, uint32_t kind, uint64_t cells) {
  // Only an optimisation: nothing is reported on failure, because AddValue meets the same shortage
  // and returns the error.
  if (kind == kChartName) return;
  chart_value_list* list = chart_series_find_values(s, kind);
  if (list == nullptr) list = chart_series_add_values(s, kind);
  if (list == nullptr || list->values.factor != 0) return;
  const uint64_t room = uint64_t(list->values.capacity) - list->values.count;
  // Keeps the array's size in bytes within 32 bits; larger requests are left to ordinary growth.
  const uint64_t most = UINT32_MAX / sizeof(calc_value);
  if (cells <= room || cells > most) return;
  const uint32_t step = list->values.step;
  // For an empty list and 1000 cells, room is 0 and the step becomes 1000 for one insert. That
  // element is a placeholder, removed at once so that the count is unchanged, and the usual step
  // is then put back.
  list->values.step = uint32_t(cells - room);
  const code_t rc = chunk_array_insert(&list->values, list->values.count, nullptr);
  if (rc == kOk) chunk_array_remove(&list->values, list->values.count - 1);
  list->values.step = step;
}

// Any word other than the two markers is taken as a sheet pointer, so callers must rule out
// kRefSheetDeleted first.
void* SheetOf(void* book, void* sheet, uintptr_t word) {
  (void)book;
  return word == kRefSheetSelf || word == kRefSheetBook ? sheet : reinterpret_cast<void*>(word);
}

// The flags go in as a request and come back telling whether the cell exists. The handle is held
// until the content has been copied and is released on failure too.
code_t LoadCellContent(void* book, void* sheet, chart* c, void* on, uint32_t col, uint32_t row,
                       chart_series* s, uint32_t kind, bool missing_adds) {
  cell_info info{};
  info.flags = kInfoHandle;
  code_t rc = sheet_get_cell_info(on, col, row, &info, nullptr);
  if (rc != kOk) {
    cell_handle_release(&info.cell);
    return rc;
  }
  if ((info.flags & kInfoCellExists) && info.cell != nullptr) {
    rc = chart_series_load_operand(book, sheet, c, &info.cell->content, s, kind);
  } else if (missing_adds) {
    // Within an area a missing cell still takes a place: A1:A3 without A2 gives three values, the
    // second empty, so later values keep their positions.
    calc_value empty{};
    rc = AddValue(c, s, kind, &empty);
  }
  cell_handle_release(&info.cell);
  return rc;
}

// Collects operands from left to right without applying operators or functions: A1&B1 adds the
// value of A1 and then that of B1. The first error stops the walk, and values already added stay
// in the series.
code_t Walk(void* book, void* sheet, chart* c, const formula* f, const formula_node* n, chart_series* s,
            uint32_t kind, uint32_t depth) {
  if (f == nullptr || n == nullptr) return kOk;
  // IsRange uses the same limit but answers 0, so chart_update_series skips such a formula, while
  // a direct load reports an error.
  if (depth > kMaxDepth) return kErrUnknown;
  uint32_t k = n->kind;
  if (k == kNodeConstant) return chart_series_load_operand(book, sheet, c, &n->operand, s, kind);
  if (k == kNodeCellRef) {
    // A deleted cell reference stops the walk with an error, whereas a deleted area adds one empty
    // value.
    if (n->cref.sheet == kRefSheetDeleted) return kErrUnknown;
    return chart_series_load_cell(book, sheet, c, &n->cref, s, kind);
  }
  if (IsUnary(k)) return Walk(book, sheet, c, f, formula_node_left(f, n), s, kind, depth + 1);
  if (IsBinary(k)) {
    code_t rc = Walk(book, sheet, c, f, formula_node_left(f, n), s, kind, depth + 1);
    return rc != kOk ? rc : Walk(book, sheet, c, f, formula_node_right(f, n), s, kind, depth + 1);
  }
  if (k == kNodeFunction) {
    for (uint32_t i = 0; i < formula_node_arg_count(n); ++i)
      if (code_t rc = Walk(book, sheet, c, f, formula_node_arg(f, n, i), s, kind, depth + 1); rc != kOk) return rc;
    return kOk;
  }
  if (k == kNodeEmbedded || IsName(k)) {
    const formula* sub = k == kNodeEmbedded ? &n->sub : formula_node_name_formula(n);
    // Nodes belong to their formula, so the walk goes on with sub in place of f. A name without a
    // formula adds nothing.
    return sub != nullptr ? Walk(book, sheet, c, sub, formula_root(sub), s, kind, depth + 1) : kOk;
  }
  return kOk;
}

}  // namespace

int chart_formula_is_range(const formula* f, const formula_node* node) { return IsRange(f, node, 0); }

// Appends to what the series already holds, so old values must be dropped first when reloading.
code_t sheet_chart_load_formula(chart* c, void* sheet, const formula* f, const formula_node* node,
                                chart_series* s, uint32_t kind) {
  return Walk(sheet_book(sheet), sheet, c, f, node, s, kind, 0);
}

// An area adds a value per cell, and any other operand adds exactly one, which is empty when the
// operand is neither a constant nor a formula.
code_t chart_series_load_operand(void* book, void* sheet, chart* c, const calc_operand* op, chart_series* s,
                                 uint32_t kind) {
  calc_value v{};
  if (op->kind == kOperandArea) {
    const area_ref* a = op->u.area;
    if (a == nullptr || a->first.sheet == kRefSheetDeleted || a->second.sheet == kRefSheetDeleted)
      return AddValue(c, s, kind, &v);
    void* first_sheet = SheetOf(book, sheet, a->first.sheet);
    void* last_sheet = SheetOf(book, sheet, a->second.sheet);
    int32_t first = sheet_index(first_sheet), last = sheet_index(last_sheet);
    if (first < 0 || last < 0) return kOk;
    uint32_t r0, r1, c0, c1;
    area_resolve_bounds(a, 0, 0, &r0, &r1, &c0, &c1);
    // The product is taken in 64 bits, since whole columns over several sheets can pass 32 bits.
    // Two sheets of 3 columns by 10 rows reserve 60 places.
    ReserveFor(s, kind, uint64_t(last - first + 1) * (c1 - c0 + 1) * (r1 - r0 + 1));
    for (int32_t si = first; si <= last; ++si) {
      void* on = book_sheet_at(book, uint32_t(si));
      if (on == nullptr) return kOk;
      // Cells are taken column by column, so A1:B2 is stored as A1, A2, B1, B2.
      for (uint32_t col = c0; col <= c1; ++col)
        for (uint32_t row = r0; row <= r1; ++row)
          if (code_t rc = LoadCellContent(book, sheet, c, on, col, row, s, kind, true); rc != kOk) return rc;
    }
    return kOk;
  }
  // A formula cell supplies its cached result; nothing is recalculated here.
  const calc_value* src = op->kind == kOperandConstant ? &op->u.value
                          : op->kind == kOperandFormula ? &op->u.formula.cached
                                                        : nullptr;
  if (src != nullptr)
    if (code_t rc = value_copy(&v, src); rc != kOk) return rc;
  return AddValue(c, s, kind, &v);
}

// A missing cell adds nothing here, unlike a gap inside an area.
code_t chart_series_load_cell(void* book, void* sheet, chart* c, const cell_ref* ref, chart_series* s,
                              uint32_t kind) {
  if (ref->sheet == kRefSheetDeleted) return kOk;
  uint32_t row = 0, col = 0;
  ref_resolve(&row, &col, ref, 0, 0);
  return LoadCellContent(book, sheet, c, SheetOf(book, sheet, ref->sheet), col, row, s, kind, false);
}

// Refreshes values, categories and name from the cells; the other kinds keep what they hold. An
// error ends the update at once, leaving earlier series refreshed and later ones untouched.
code_t chart_update_series(void* sheet, chart* c) {
  if (c->flags & kChartStatic) return kOk;
  for (uint32_t i = 0; i < c->series.count; ++i) {
    chart_series* s = static_cast<chart_series*>(chunk_array_at(&c->series, i));
    for (uint32_t kind : {kChartValues, kChartCategories, kChartName}) {
      if (!s->present[kind]) continue;
      const formula* f = &s->formulas[kind];
      const formula_node* root = formula_root(f);
      if (!chart_formula_is_range(f, root)) continue;  // cached values from the file stay
      // Loading appends, so without this drop each update would add the cells again behind the old
      // values.
      chart_series_drop_values(c, s, kind);
      if (code_t rc = sheet_chart_load_formula(c, sheet, f, root, s, kind); rc != kOk) return rc;
    }
  }
  return kOk;
}

}  // namespace sheet
