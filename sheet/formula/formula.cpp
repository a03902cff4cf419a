/*
 * Keeps a spreadsheet formula as a flat array of nodes that refer to each other by 16-bit index,
 * with the root last. A builder grows the array, renumbers indexes when a node goes, and hands the
 * trimmed array to a formula, after which the formula owns it. Further functions turn relative
 * references into rows and columns for a given cell and read cells through the evaluation context.
 * A cell in a shared or array group holds a single node that points at the group's record, and
 * copying follows that pointer so that the copy owns a tree of its own.
 */
#include "sheet/formula/formula.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "sheet/engine/cell_store.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/function_table.h"

namespace sheet {

namespace {

// Depends on the enum order: kinds 0 to 11 take two operands, and so do 21 and 22. A new
// two-operand kind must be covered here, or node removal will not renumber its indexes.
bool IsBinary(uint32_t k) { return k <= kNodeConcat || k == kNodeRange || k == kNodeIntersect; }
bool IsUnary(uint32_t k) { return k >= kNodeNeg && k <= kNodePercent; }

}  // namespace

uint32_t formula_node_kind(const formula_node* n) { return n->kind; }
formula_node* formula_node_at(const formula* f, uint32_t i) { return &f->nodes[i]; }
// Whoever builds a formula must add its root after the other nodes, since the root is found only
// by its place at count - 1. Formulas still held as text give null.
formula_node* formula_root(const formula* f) {
  if (!formula_is_parsed(f) || f->count == 0 || f->nodes == nullptr) return nullptr;
  return &f->nodes[f->count - 1];
}
formula_node* formula_builder_node_at(const formula_builder* b, uint32_t i) { return &b->nodes[i]; }
formula_node* formula_node_left(const formula* f, const formula_node* n) { return &f->nodes[n->a]; }
formula_node* formula_node_right(const formula* f, const formula_node* n) { return &f->nodes[n->b]; }
uint32_t formula_node_arg_count(const formula_node* n) { return n->argc; }
// Up to 12 indexes lie inside the node; from 13 on the same union holds a pointer to a heap list.
// argc alone decides which member is valid, so it must not change without the storage.
uint16_t formula_node_arg_index(const formula_node* n, uint32_t i) {
  return n->argc <= kInlineArgs ? n->args[i] : n->arg_list[i];
}
formula_node* formula_node_arg(const formula* f, const formula_node* n, uint32_t i) {
  return &f->nodes[formula_node_arg_index(n, i)];
}
calc_operand* formula_node_operand(formula_node* n) { return &n->operand; }
formula* formula_node_subformula(formula_node* n) { return &n->sub; }

// Gives null when the name has no record or its formula is not parsed yet; the evaluator turns
// that null into a kErrorName value.
formula* formula_node_name_formula(const formula_node* n) {
  const name_record* rec = static_cast<const name_record*>(n->ref);
  if (rec == nullptr || !formula_is_parsed(&rec->f) || rec->f.nodes == nullptr) return nullptr;
  return const_cast<formula*>(&rec->f);
}

// The result points into the group's record and is not a copy, so the caller must not free it. The
// master may still be text.
formula* formula_node_shared_formula(const formula_node* n) {
  shared_formula* rec = static_cast<shared_formula*>(n->ref);
  return rec != nullptr ? &rec->master : nullptr;
}

// ---- setters

void formula_node_set_operand(formula_node* n, calc_operand* op) {
  // The release picks what to free by the node's kind, so it has to run before kind is
  // overwritten.
  formula_node_free_contents(n);
  n->kind = kNodeConstant;
  n->operand = *op;
  // The operand was moved bit for bit. Clearing the source leaves the node as the one owner, so a
  // later free of op cannot release the same block twice.
  std::memset(op, 0, sizeof *op);
}

void formula_node_set_area3d(formula_node* n, uintptr_t first, uintptr_t last) {
  formula_node_free_contents(n);
  n->kind = kNodeArea3dError;
  n->sheet1 = first;
  n->sheet2 = last;
}

// Unlike the operand, error and 3-D area setters, this one does not release the former contents,
// so the node must own nothing when it is called. The same holds for the int, text, area, binary,
// unary, function, reference and name setters.
void formula_node_set_number(formula_node* n, double v) {
  n->kind = kNodeConstant;
  operand_init_number(&n->operand, v);
}
void formula_node_set_int(formula_node* n, int32_t v) {
  n->kind = kNodeConstant;
  operand_init_int(&n->operand, v);
}
void formula_node_set_text(formula_node* n, wchar* text) {
  n->kind = kNodeConstant;
  operand_init_text(&n->operand, text);
}
void formula_node_set_error(formula_node* n, uint32_t code) {
  formula_node_free_contents(n);  // an area becoming #REF! gives its block back
  n->kind = kNodeConstant;
  operand_init_error(&n->operand, code);
}
code_t formula_node_set_area(formula_node* n, const area_ref* area) {
  n->kind = kNodeConstant;
  return operand_init_area(&n->operand, area);
}

void formula_node_set_binary(formula_node* n, uint32_t kind, uint16_t left, uint16_t right) {
  n->kind = kind;
  n->a = left;
  n->b = right;
}

void formula_node_set_unary(formula_node* n, uint32_t kind, uint16_t operand) {
  n->kind = kind;
  n->a = operand;
}

// Ownership of the list depends on count. With 3 arguments the indexes are copied and the list
// stays the caller's; with 13 the node keeps the list itself and the caller's pointer becomes
// null, so the caller can free its pointer in both cases. The list must come from malloc, as the
// node releases it with std::free.
void formula_node_set_function(formula_node* n, uint32_t number, uint16_t** list, uint32_t count) {
  n->kind = kNodeFunction;
  n->word = number;
  n->argc = count;
  if (count <= kInlineArgs) {
    for (uint32_t i = 0; i < count; ++i) n->args[i] = (*list)[i];
  } else {
    n->arg_list = *list;
    *list = nullptr;
  }
}

void formula_node_set_cell_ref(formula_node* n, const cell_ref* ref) {
  n->kind = kNodeCellRef;
  n->cref = *ref;
}

void formula_node_set_name(formula_node* n, uint16_t index, void* record) {
  n->kind = kNodeName;
  n->a = index;
  n->ref = record;
}

// Zeroed memory reads as kind 0, which is kNodeEq with both operands at index 0, so the caller has
// to set a kind before use.
formula_node* formula_node_new() {
  return static_cast<formula_node*>(std::calloc(1, sizeof(formula_node)));
}

// The node only borrows the record: releasing a node's contents leaves ref alone, so the record
// must outlive the node.
formula_node* formula_node_new_shared(shared_formula* record) {
  formula_node* n = formula_node_new();
  if (n != nullptr) {
    n->kind = kNodeShared;
    n->ref = record;
  }
  return n;
}

// ---- group tests

bool formula_is_parsed(const formula* f) { return (f->flags & kFormulaText) == 0; }

// Covers both shared and array groups. While the formula is text, membership shows in its flags;
// once parsed, it shows as a tree of exactly one shared node.
bool operand_is_group_formula(const calc_operand* op) {
  if (op->kind != kOperandFormula) return false;
  const formula& f = op->u.formula.f;
  if (!formula_is_parsed(&f)) return (f.flags & (kFormulaSharedMember | kFormulaArrayMember)) != 0;
  return f.count == 1 && f.nodes != nullptr && f.nodes[0].kind == kNodeShared;
}

bool operand_is_shared_member(const calc_operand* op) {
  if (op->kind != kOperandFormula) return false;
  const formula& f = op->u.formula.f;
  if (!formula_is_parsed(&f)) return (f.flags & kFormulaSharedMember) != 0;
  if (f.count != 1 || f.nodes == nullptr || f.nodes[0].kind != kNodeShared) return false;
  const shared_formula* rec = static_cast<const shared_formula*>(f.nodes[0].ref);
  // Bit 0 of the record tells the two groups apart: clear for a shared formula, set for an array
  // formula.
  return rec != nullptr && (rec->flags & 1) == 0;
}

bool operand_is_array_member(const calc_operand* op) {
  if (op->kind != kOperandFormula) return false;
  // formula_root gives null for text, so an array member that is not parsed yet answers false
  // here, although operand_is_group_formula answers true for it.
  const formula_node* root = formula_root(&op->u.formula.f);
  if (root == nullptr || root->kind != kNodeShared) return false;
  const shared_formula* rec = static_cast<const shared_formula*>(root->ref);
  return rec != nullptr && (rec->flags & 1) != 0;
}

shared_formula* operand_group_record(const calc_operand* op) {
  if (op->kind != kOperandFormula || !formula_is_parsed(&op->u.formula.f)) return nullptr;
  const formula& f = op->u.formula.f;
  if (f.count == 0 || f.nodes == nullptr || f.nodes[0].kind != kNodeShared) return nullptr;
  return static_cast<shared_formula*>(f.nodes[0].ref);
}

// ---- builder

void formula_builder_init(formula_builder* b, uint32_t capacity) {
  (void)capacity;
  // No storage is taken until the first node is added, and a builder left untouched finishes as a
  // formula with no nodes.
  b->nodes = nullptr;
  b->desc = {sizeof(formula_node), 0, 0};
}

code_t formula_builder_add_node(formula_builder* b, uint32_t kind, uint16_t* index) {
  // Node indexes and the formula's count are 16 bits wide, so the array stops at 65535 nodes and
  // the highest index is 65534.
  if (b->desc.count >= 0xFFFF) return kErrMemory;
  formula_node zero;
  std::memset(&zero, 0, sizeof zero);
  zero.kind = kind;
  // Room grows 0, 16, 32, 64 and so on, with 65535 as the cap. The array may move, so a node
  // pointer taken before an add may be stale after it; keep the index instead.
  if (b->desc.count >= b->desc.capacity) {
    // Doubling keeps a long formula's building linear.
    uint32_t room = b->desc.capacity < 8 ? 16 : b->desc.capacity * 2;
    if (room > 0xFFFF) room = 0xFFFF;
    void* grown = std::realloc(b->nodes, size_t(room) * sizeof(formula_node));
    // After a failed realloc the old array is still valid and still the builder's, so
    // formula_builder_free can release it.
    if (grown == nullptr) return kErrMemory;
    b->nodes = static_cast<formula_node*>(grown);
    b->desc.capacity = room;
  }
  void* data = b->nodes;
  code_t rc = grow_array_push(&b->desc, &data, &zero);
  b->nodes = static_cast<formula_node*>(data);
  if (rc != kOk) return rc;
  if (index != nullptr) *index = uint16_t(b->desc.count - 1);
  return kOk;
}

// Only marks the slot as free, so indexes already handed out keep their meaning while building
// goes on. formula_builder_finish closes the gaps.
void formula_builder_drop_node(formula_builder* b, uint32_t i) {
  if (i >= b->desc.count) return;
  formula_node_free_contents(&b->nodes[i]);
  std::memset(&b->nodes[i], 0, sizeof(formula_node));
  b->nodes[i].kind = kNodeFree;
}

namespace {

// Applies fn to every index slot of a node that refers to another node.
template <typename Fn>
bool ForEachIndex(formula_node* n, Fn fn) {
  // Visits a and b only for kinds where they are node indexes. In names and external references
  // these fields hold other numbers, which renumbering would corrupt. The walk stops at the first
  // false from fn.
  if (IsBinary(n->kind)) return fn(&n->a) && fn(&n->b);
  if (IsUnary(n->kind)) return fn(&n->a);
  if (n->kind == kNodeFunction) {
    for (uint32_t k = 0; k < n->argc; ++k)
      if (!fn(n->argc <= kInlineArgs ? &n->args[k] : &n->arg_list[k])) return false;
  }
  return true;
}

}  // namespace

code_t formula_builder_remove_node(formula_builder* b, uint32_t i) {
  if (i >= b->desc.count) return kErrUnknown;
  // This pass only looks: if another node still refers to i, the call fails before anything has
  // changed.
  for (uint32_t k = 0; k < b->desc.count; ++k) {
    if (k == i) continue;
    if (!ForEachIndex(&b->nodes[k], [i](uint16_t* x) { return *x != i; })) return kErrUnknown;
  }
  for (uint32_t k = 0; k < b->desc.count; ++k) {
    if (k == i) continue;
    // Nodes above i are about to slide down one place, so their indexes drop by one. When node 2
    // goes, a reference to 4 becomes 3 and a reference to 1 stays.
    ForEachIndex(&b->nodes[k], [i](uint16_t* x) {
      if (*x > i) --*x;
      return true;
    });
  }
  formula_node_free_contents(&b->nodes[i]);
  std::memmove(&b->nodes[i], &b->nodes[i + 1], (b->desc.count - i - 1) * sizeof(formula_node));
  b->desc.count--;
  return kOk;
}

code_t formula_builder_finish(formula* out, formula_builder* b) {
  // After a removal i stays put, because the next node has moved into that place and may be free
  // as well. If a live node still refers to a dropped one, finishing fails and the caller must
  // still free the builder.
  for (uint32_t i = 0; i < b->desc.count;) {
    if (b->nodes[i].kind == kNodeFree) {
      code_t rc = formula_builder_remove_node(b, i);
      if (rc != kOk) return rc;
    } else {
      ++i;
    }
  }
  out->flags = 0;
  out->count = uint16_t(b->desc.count);
  if (b->desc.count == 0) {
    std::free(b->nodes);
    out->nodes = nullptr;
  } else {
    void* trimmed = std::realloc(b->nodes, b->desc.count * sizeof(formula_node));
    if (trimmed == nullptr) return kErrMemory;
    out->nodes = static_cast<formula_node*>(trimmed);
  }
  // The formula owns the array now. Resetting the builder means a later formula_builder_free has
  // nothing to release.
  b->nodes = nullptr;
  b->desc = {sizeof(formula_node), 0, 0};
  return kOk;
}

void formula_builder_free(formula_builder* b) {
  for (uint32_t i = 0; i < b->desc.count; ++i) formula_node_free_contents(&b->nodes[i]);
  std::free(b->nodes);
  b->nodes = nullptr;
  b->desc = {sizeof(formula_node), 0, 0};
}

// ---- release

void formula_node_free_contents(formula_node* n) {
  // Names and shared nodes only borrow what ref points at, so nothing is freed for them. Inline
  // argument lists need no release either. Setting argc to 0 keeps a second call from seeing a
  // heap list.
  if (n->kind == kNodeFunction && n->argc > kInlineArgs) {
    std::free(n->arg_list);
    n->arg_list = nullptr;
    n->argc = 0;
  } else if (n->kind == kNodeConstant || n->kind == kNodeEmbedded) {
    operand_free(&n->operand);
    std::memset(&n->operand, 0, sizeof n->operand);
    if (n->kind == kNodeEmbedded) formula_free(&n->sub, 1);
  }
}

void formula_free(formula* f, int free_array) {
  if (!formula_is_parsed(f)) {
    // The text of an array member is freed here only if kFormulaOwnsText is set, the mark
    // formula_copy puts on its own duplicate. Other text formulas own their text.
    if ((f->flags & kFormulaArrayMember) == 0 || (f->flags & kFormulaOwnsText) != 0) std::free(f->text);
    f->text = nullptr;
    return;
  }
  if (f->nodes == nullptr) return;
  for (uint32_t i = 0; i < f->count; ++i) formula_node_free_contents(&f->nodes[i]);
  // With free_array at 0 the node contents go but the array and its count stay, for a caller that
  // manages the block itself.
  if (free_array) {
    std::free(f->nodes);
    f->nodes = nullptr;
    f->count = 0;
  }
}

// Succeeds only when the whole formula is one constant area. The corners are copied out as stored,
// with relative parts not yet resolved.
code_t formula_root_area(const formula* f, area_ref* out) {
  if (!formula_is_parsed(f)) return kErrUnknown;
  const formula_node* root = formula_root(f);
  if (root == nullptr || root->kind != kNodeConstant || root->operand.kind != kOperandArea)
    return kErrNotImplemented;
  *out = *root->operand.u.area;
  return kOk;
}

// ---- references

void ref_resolve(uint32_t* row, uint32_t* col, const cell_ref* ref, uint32_t at_row, uint32_t at_col) {
  // Relative positions wrap around a grid of 256 columns and 65536 rows. In C++ the remainder
  // keeps the sign, hence the second step: offset -1 at column 0 gives -1, then 255.
  if (ref->col_rel) *col = uint32_t(((int64_t(ref->col) + at_col) % 256 + 256) % 256);
  else *col = uint32_t(ref->col);
  if (ref->row_rel) *row = uint32_t(((int64_t(ref->row) + at_row) % 65536 + 65536) % 65536);
  else *row = uint32_t(ref->row);
}

void ref_resolve_packed(const cell_ref* ref, uint32_t packed, uint16_t* row, uint8_t* col) {
  // The low 16 bits hold the row and the next 8 the column, so 0x00030005 is row 5, column 3.
  // Narrowing the sums to 16 and 8 bits gives the same wrap as ref_resolve.
  uint16_t at_row = uint16_t(packed & 0xFFFF);
  uint8_t at_col = uint8_t((packed >> 16) & 0xFF);
  *row = ref->row_rel ? uint16_t(at_row + ref->row) : uint16_t(ref->row);
  *col = ref->col_rel ? uint8_t(at_col + ref->col) : uint8_t(ref->col);
}

void ref_resolve_at_cell(uintptr_t* sheet, uint16_t* row, uint8_t* col, const cell_ref* ref,
                         uintptr_t cell_sheet, uint32_t packed) {
  *sheet = ref->sheet != kRefSheetSelf ? ref->sheet : cell_sheet;
  ref_resolve_packed(ref, packed, row, col);
}

void area_resolve_bounds(const area_ref* area, uint32_t row, uint32_t col, uint32_t* first_row,
                         uint32_t* last_row, uint32_t* first_col, uint32_t* last_col) {
  uint32_t r1, c1, r2, c2;
  // The corners are resolved apart and then sorted, because wrapping can swap them: relative rows
  // 0 and 2 at row 65535 become 65535 and 1, which gives rows 1 to 65535.
  ref_resolve(&r1, &c1, &area->first, row, col);
  ref_resolve(&r2, &c2, &area->second, row, col);
  *first_row = r1 < r2 ? r1 : r2;
  *last_row = r1 < r2 ? r2 : r1;
  *first_col = c1 < c2 ? c1 : c2;
  *last_col = c1 < c2 ? c2 : c1;
}

void area_resolve_sheets(const area_ref* area, uintptr_t default_sheet, uint32_t row, uint32_t col,
                         uintptr_t* first_sheet, uintptr_t* last_sheet, uint32_t rect[4]) {
  // rect is laid out as first row, first column, last row, last column, hence the crossed order of
  // the pointers.
  area_resolve_bounds(area, row, col, &rect[0], &rect[2], &rect[1], &rect[3]);
  *first_sheet = area->first.sheet != kRefSheetSelf ? area->first.sheet : default_sheet;
  *last_sheet = area->second.sheet != kRefSheetSelf ? area->second.sheet : *first_sheet;
}

void range_normalize(uint32_t rect[4]) {
  if (rect[0] > rect[2]) std::swap(rect[0], rect[2]);
  if (rect[1] > rect[3]) std::swap(rect[1], rect[3]);
}

code_t formula_read_failed(calc_context* ctx, code_t rc) {
  // Later failures do not replace the first one. It stays until formula_eval_cell clears it for
  // the next cell.
  if (rc != kOk && ctx->read_failure == kOk) ctx->read_failure = rc;
  return rc;
}

code_t formula_read_cell(calc_context* ctx, void* sheet, uint32_t col, uint32_t row, cell_handle* out) {
  return formula_read_failed(ctx, sheet_get_cell(sheet, col, row, out));
}

code_t area_cell_at(cell_handle* out, const area_ref* area, int32_t offset, int32_t row_offset,
                    calc_context* ctx) {
  *out = nullptr;
  if (area->first.sheet == kRefSheetDeleted || area->second.sheet == kRefSheetDeleted) return kSheetErrRef;
  void* first = area->first.sheet == kRefSheetSelf ? ctx->sheet : reinterpret_cast<void*>(area->first.sheet);
  // If either corner has no sheet of its own, the area covers a single sheet, that of the first
  // corner.
  void* last = area->first.sheet == kRefSheetSelf || area->second.sheet == kRefSheetSelf
                   ? first
                   : reinterpret_cast<void*>(area->second.sheet);
  int32_t s1 = sheet_index(first), s2 = sheet_index(last);
  if (s1 < 0 || s2 < 0) return kSheetErrRef;
  if (s1 > s2) std::swap(s1, s2);
  uint32_t r1, r2, c1, c2;
  area_resolve_bounds(area, ctx->row, ctx->column, &r1, &r2, &c1, &c2);
  int64_t cols = int64_t(c2) - c1 + 1, rows = int64_t(r2) - r1 + 1, sheets = int64_t(s2) - s1 + 1;
  // offset runs through the columns of one sheet and then on to the next sheet. With 3 columns on
  // 2 sheets, offset 4 is the second column of the second sheet and offset 6 is out of range.
  if (offset < 0 || offset >= sheets * cols || row_offset < 0 || row_offset >= rows) return kSheetErrValue;
  void* book = sheet_book(first);
  void* sheet = book_sheet_at(book, uint32_t(s1 + offset / cols));
  if (sheet == nullptr) return kSheetErrRef;
  return formula_read_cell(ctx, sheet, uint32_t(c1 + offset % cols), uint32_t(r1 + row_offset), out);
}

code_t operand_deref_cell(calc_operand* err, cell_handle* out, const area_ref* area,
                          calc_context* ctx) {
  *out = nullptr;
  if (area->first.sheet == kRefSheetDeleted || area->second.sheet == kRefSheetDeleted) {
    if (err != nullptr) operand_init_error(err, kErrorRef);
    return kSheetErrRef;
  }
  void* sheet = area->first.sheet == kRefSheetSelf ? ctx->sheet : reinterpret_cast<void*>(area->first.sheet);
  uint32_t r1, r2, c1, c2;
  area_resolve_bounds(area, ctx->row, ctx->column, &r1, &r2, &c1, &c2);
  // An area of one cell is that cell, read from any row (writers store cell references so).
  if (r1 == r2 && c1 == c2) return formula_read_cell(ctx, sheet, c1, r1, out);
  // A one-column area stands for its cell in the formula's own row: rows 0 to 9 read from row 4
  // give row 4, and from row 12 an error. Areas of several columns fail in any row.
  if (c1 != c2 || ctx->row < r1 || ctx->row > r2) {
    if (err != nullptr) operand_init_error(err, kErrorValue);
    return kSheetErrValue;
  }
  return formula_read_cell(ctx, sheet, c1, ctx->row, out);
}

namespace {

bool CallsUnimplemented(const formula* f, const formula_node* n, int depth) {
  // The depth limit ends the walk when a name or shared formula leads back to itself; such a
  // branch counts as having nothing unimplemented.
  if (n == nullptr || depth > 64) return false;
  if (n->kind == kNodeEmbedded) {
    const formula_node* root = formula_root(&n->sub);
    return root != nullptr && CallsUnimplemented(&n->sub, root, depth + 1);
  }
  if (IsBinary(n->kind)) {
    if (n->a >= f->count || n->b >= f->count) return false;
    return CallsUnimplemented(f, &f->nodes[n->a], depth + 1) || CallsUnimplemented(f, &f->nodes[n->b], depth + 1);
  }
  if (IsUnary(n->kind)) return n->a < f->count && CallsUnimplemented(f, &f->nodes[n->a], depth + 1);
  // A reference the engine cannot follow (into another workbook): no result it gives is the
  // formula's.
  if (n->kind == kNodeRef3dUnresolved || n->kind == kNodeArea3dUnresolved) return true;
  if (n->kind == kNodeExternName) {
    const formula* nf = formula_node_name_formula(n);
    return nf != nullptr && CallsUnimplemented(nf, formula_root(nf), depth + 1);
  }
  if (n->kind == kNodeShared) {
    const formula* mf = formula_node_shared_formula(n);
    return mf != nullptr && formula_is_parsed(mf) && CallsUnimplemented(mf, formula_root(mf), depth + 1);
  }
  if (n->kind == kNodeFunction) {
    // The bound must be tested first, as word indexes the table directly.
    if (n->word >= kBuiltinFuncCount || builtin_func_table[n->word].impl == nullptr) return true;
    for (uint32_t i = 0; i < n->argc; ++i) {
      uint16_t k = formula_node_arg_index(n, i);
      if (k < f->count && CallsUnimplemented(f, &f->nodes[k], depth + 1)) return true;
    }
  }
  return false;
}

}  // namespace

bool formula_calls_unimplemented(const formula* f, const formula_node* node) {
  return CallsUnimplemented(f, node, 0);
}

// ---- copies

code_t formula_copy(formula* out, const formula* src) {
  std::memset(out, 0, sizeof *out);
  const formula* from = src;
  // Follows group nodes to the master, so the copy of a member is a full tree that no longer needs
  // the group's record.
  while (formula_is_parsed(from) && from->count == 1 && from->nodes != nullptr &&
         from->nodes[0].kind == kNodeShared && from->nodes[0].ref != nullptr) {
    from = &static_cast<shared_formula*>(from->nodes[0].ref)->master;
  }
  if (!formula_is_parsed(from)) {
    out->flags = from->flags;
    out->text = wstr_dup(from->text != nullptr ? from->text : u"");
    if (out->text == nullptr) {
      out->flags = 0;
      return kErrMemory;
    }
    // The copy owns its text, whatever group owned the source's.
    if (out->flags & kFormulaArrayMember) out->flags |= kFormulaOwnsText;
    return kOk;
  }
  if (from->count == 0 || from->nodes == nullptr) return kOk;
  formula_node* nodes = static_cast<formula_node*>(std::malloc(from->count * sizeof(formula_node)));
  if (nodes == nullptr) return kErrMemory;
  // This copies pointers too, so at first the new nodes share their blocks with the source. The
  // loop gives them blocks of their own, and done counts the nodes already separated.
  std::memcpy(nodes, from->nodes, from->count * sizeof(formula_node));
  code_t rc = kOk;
  uint32_t done = 0;
  for (; done < from->count; ++done) {
    formula_node* n = &nodes[done];
    // A shared node is followed only when it is the whole formula; inside a larger tree it makes
    // the copy fail.
    if (n->kind == kNodeShared) {
      rc = kErrUnknown;
      break;
    }
    if (n->kind == kNodeFunction && n->argc > kInlineArgs) {
      uint16_t* list = static_cast<uint16_t*>(std::malloc(n->argc * sizeof(uint16_t)));
      if (list == nullptr) {
        rc = kErrMemory;
        break;
      }
      std::memcpy(list, from->nodes[done].arg_list, n->argc * sizeof(uint16_t));
      n->arg_list = list;
    } else if (n->kind == kNodeConstant || n->kind == kNodeEmbedded) {
      rc = operand_copy(&n->operand, &from->nodes[done].operand);
      if (rc == kOk && n->kind == kNodeEmbedded) {
        rc = formula_copy(&n->sub, &from->nodes[done].sub);
        // This node is not yet counted in done, so the clean-up below would miss the operand just
        // copied.
        if (rc != kOk) operand_free(&n->operand);
      }
      if (rc != kOk) break;
    }
  }
  if (rc != kOk) {
    // Stops at done because the nodes after it still point at the source's blocks, which must not
    // be freed.
    for (uint32_t i = 0; i < done; ++i) formula_node_free_contents(&nodes[i]);
    std::free(nodes);
    return rc;
  }
  out->flags = 0;
  out->count = from->count;
  out->nodes = nodes;
  return kOk;
}

code_t formula_shared_master_copy(const calc_operand* op, formula* out) {
  if (op->kind != kOperandFormula) return kErrUnknown;
  const shared_formula* rec = operand_group_record(op);
  // Array groups are refused, and so are members still held as text, which have no record to
  // follow.
  if (rec == nullptr || (rec->flags & 1) != 0) return kErrUnknown;
  std::memset(out, 0, sizeof *out);
  return formula_copy(out, &rec->master);
}

}  // namespace sheet
