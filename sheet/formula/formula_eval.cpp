/*
 * Computes a parsed formula by walking its node tree and stores the result in the formula's cell.
 * formula_eval_cell resets the context and passes the root to Eval, which picks a handler by node
 * kind; the handlers come back to Eval for their operands with a greater depth. Spreadsheet errors
 * such as #REF! travel as ordinary values together with kOk, while any other return code ends the
 * walk. Handlers read the current sheet, row and column from the context, and EvalShared moves
 * that position for a while when it computes an array formula.
 */
#include "sheet/formula/formula_eval.h"

#include <cstdlib>
#include <cstring>

#include "sheet/engine/cell_store.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/function_table.h"

namespace sheet {
namespace {

constexpr uint32_t kFuncNumberRow = 8;

code_t Eval(calc_context* ctx, formula* f, formula_node* n, calc_operand* out, uint32_t flags,
            uint32_t depth);

bool IsError(const calc_operand* op) {
  // operand_value can give null. That counts as no error here, so callers still have to deal with
  // an operand that has no value.
  const calc_value* v = operand_value(op);
  return v != nullptr && v->kind == kValueError;
}

void BlankRule(calc_operand* op, uint32_t flags) {
  // A formula that merely points at a blank cell yields 0, not blank. Comparisons and function
  // arguments set kEvalKeepBlanks because they need to tell the two apart.
  if (flags & kEvalKeepBlanks) return;
  const calc_value* v = operand_value(op);
  if (v != nullptr && v->kind == kValueEmpty) {
    operand_free(op);
    operand_init_int(op, 0);
  }
}

formula_node* Child(formula* f, uint32_t index) {
  // An index outside the array gives null, which EvalChild treats as an empty operand and not as a
  // failure.
  return f != nullptr && f->nodes != nullptr && index < f->count ? &f->nodes[index] : nullptr;
}

code_t EvalChild(calc_context* ctx, formula* f, uint32_t index, calc_operand* out, uint32_t flags,
                 uint32_t depth) {
  // Set up before anything can fail, so callers may pass raw storage and call operand_free on it
  // whatever code comes back.
  operand_init_empty(out);
  formula_node* c = Child(f, index);
  if (c == nullptr) return kOk;
  return Eval(ctx, f, c, out, flags, depth + 1);
}

code_t EvalRoot(calc_context* ctx, formula* f, calc_operand* out, uint32_t flags, uint32_t depth) {
  // A name without a usable formula arrives here as null and becomes a kErrorName value, so the
  // rest of the formula still evaluates.
  if (f == nullptr || !formula_is_parsed(f) || f->nodes == nullptr || f->count == 0) {
    operand_init_error(out, kErrorName);
    return kOk;
  }
  return Eval(ctx, f, formula_root(f), out, flags, depth + 1);
}

// The value of one cell: a formula's cached value, a copy of a constant, empty when absent.
code_t CellValue(calc_context* ctx, void* sheet, uint32_t row, uint32_t col, calc_value* out) {
  cell_handle h = nullptr;
  out->kind = kValueEmpty;
  code_t rc = formula_read_cell(ctx, sheet, col, row, &h);
  if (rc != kOk || h == nullptr) return rc;
  // v points into the cell, so the value has to be copied before the handle is released.
  const calc_value* v = operand_value(&h->content);
  rc = v != nullptr ? value_copy(out, v) : kOk;
  cell_handle_release(&h);
  return rc;
}

// An area as an array of its cells' values on the given sheet.
code_t AreaToArray(calc_context* ctx, const area_ref* area, uint32_t at_row, uint32_t at_col,
                   calc_operand* out) {
  uintptr_t s1 = 0, s2 = 0;
  uint32_t rect[4];
  area_resolve_sheets(area, reinterpret_cast<uintptr_t>(ctx->sheet), at_row, at_col, &s1, &s2,
                      rect);
  range_normalize(rect);
  uint64_t rows = uint64_t(rect[2]) - rect[0] + 1, cols = uint64_t(rect[3]) - rect[1] + 1;
  // Array dimensions are 16 bits wide, so a whole column of 65536 rows is one too many. The
  // element limit lets 20000 rows by 200 columns through, exactly 4000000, but not 201 columns.
  // Too large an area is an error value, not a failure code.
  if (rows > 0xFFFF || cols > 0xFFFF || rows * cols > 4000000) {
    operand_init_error(out, kErrorMemory);
    return kOk;
  }
  if (operand_init_array(out, uint16_t(rows), uint16_t(cols)) != kOk) return kErrMemory;
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < cols; ++c) {
      calc_value* e = &out->u.value.u.array.elems[r * cols + c];
      // An area on a deleted sheet, or one that spans two different sheets, still gives an array
      // of the right size, with #REF! in each element.
      if (s1 == kRefSheetDeleted || (s2 != s1 && area->second.sheet != kRefSheetSelf)) {
        e->kind = kValueError;
        e->u.error = kErrorRef;
        continue;
      }
      code_t rc = CellValue(ctx, reinterpret_cast<void*>(s1), rect[0] + r, rect[1] + c, e);
      // The elements filled so far stay in out, and the caller releases them.
      if (rc != kOk) return rc;
    }
  return kOk;
}

void Move(calc_operand* out, calc_operand* from) {
  operand_free(out);
  *out = *from;
  // Emptying the source lets callers free it as usual after the move without touching what out now
  // owns.
  operand_init_empty(from);
}

// Negation or percent of one value, by its kind.
void UnaryValue(calc_value* out, const calc_value* v, bool negate) {
  double d = 0;
  switch (v->kind) {
    case kValueInt:
      // The negative of INT32_MIN, 2147483648, does not fit an int32_t, so that one value goes on
      // as a double. Percent also goes that way: 50 becomes 0.5.
      if (negate && v->u.i != INT32_MIN) {
        out->kind = kValueInt;
        out->u.i = -v->u.i;
        return;
      }
      d = v->u.i;
      break;
    case kValueNumber: d = v->u.d; break;
    case kValueBool: d = v->u.flag ? 1 : 0; break;
    case kValueText:
      if (!text_to_number(v->u.text, &d)) {
        out->kind = kValueError;
        out->u.error = kErrorValue;
        return;
      }
      break;
    // A plain assignment is enough here, as an error value carries only its code.
    case kValueError: *out = *v; return;
    default:
      out->kind = kValueError;
      out->u.error = kErrorValue;
      return;
  }
  out->kind = kValueNumber;
  out->u.d = negate ? -d : d * 0.01;
}

code_t EvalUnary(calc_context* ctx, formula* f, formula_node* n, calc_operand* out,
                 uint32_t flags, uint32_t depth) {
  calc_operand a;
  // Clearing kEvalKeepBlanks makes a blank operand count as 0.
  code_t rc = EvalChild(ctx, f, n->a, &a, flags & ~kEvalKeepBlanks, depth);
  if (rc != kOk) {
    operand_free(&a);
    return rc;
  }
  // Unary plus hands its operand on unchanged, so text stays text and is not converted to a
  // number.
  if (IsError(&a) || n->kind == kNodePlus) {
    Move(out, &a);
    return kOk;
  }
  const calc_value* v = operand_value(&a);
  bool negate = n->kind == kNodeNeg;
  if (v == nullptr) {
    operand_init_error(out, kErrorValue);
  } else if (v->kind == kValueArray) {
    uint16_t rows = v->u.array.rows, cols = v->u.array.cols;
    if (operand_init_array(out, rows, cols) != kOk) {
      operand_free(&a);
      return kErrMemory;
    }
    // Works element by element and keeps the shape. The cast makes the product unsigned 32-bit; as
    // plain int, two large 16-bit sizes could overflow.
    for (uint32_t i = 0; i < uint32_t(rows) * cols; ++i)
      UnaryValue(&out->u.value.u.array.elems[i], &v->u.array.elems[i], negate);
  } else {
    calc_value r{};
    UnaryValue(&r, v, negate);
    out->kind = kOperandConstant;
    out->u.value = r;
  }
  operand_free(&a);
  return kOk;
}

code_t EvalCompare(calc_context* ctx, formula* f, formula_node* n, calc_operand* out,
                   uint32_t flags, uint32_t depth) {
  calc_operand a, b;
  // Blanks are kept so that the comparison or concatenation sees an empty operand and not 0. An
  // error on the left becomes the result at once, and the right side is then not evaluated.
  code_t rc = EvalChild(ctx, f, n->a, &a, flags | kEvalKeepBlanks, depth);
  if (rc != kOk || IsError(&a)) {
    if (rc == kOk) Move(out, &a);
    // b has not been set up yet at this point, so only a may be freed.
    operand_free(&a);
    return rc;
  }
  rc = EvalChild(ctx, f, n->b, &b, flags | kEvalKeepBlanks, depth);
  if (rc != kOk || IsError(&b)) {
    if (rc == kOk) Move(out, &b);
    operand_free(&a);
    operand_free(&b);
    return rc;
  }
  if (n->kind == kNodeConcat) operand_concat(out, &a, &b, ctx->locale);
  else formula_eval_compare(out, n, &a, &b);
  operand_free(&a);
  operand_free(&b);
  return kOk;
}

// An arithmetic operand: errors pass, an area of the own sheet becomes an array.
code_t ArithOperand(calc_context* ctx, formula* f, uint32_t index, calc_operand* op,
                    uint32_t flags, uint32_t depth) {
  code_t rc = EvalChild(ctx, f, index, op, flags & ~kEvalKeepBlanks, depth);
  if (rc != kOk || op->kind != kOperandArea) return rc;
  // The area is copied out first because op->u.area points at a block that operand_free is about
  // to release.
  area_ref area = *op->u.area;
  operand_free(op);
  // Only areas without a sheet of their own are expanded for arithmetic; one that names a sheet
  // becomes #REF!.
  if (area.first.sheet != kRefSheetSelf) {
    operand_init_error(op, kErrorRef);
    return kOk;
  }
  return AreaToArray(ctx, &area, ctx->row, ctx->column, op);
}

code_t EvalArith(calc_context* ctx, formula* f, formula_node* n, calc_operand* out,
                 uint32_t flags, uint32_t depth) {
  calc_operand a, b;
  // The left operand goes first, so if both sides hold errors, the left one is the result.
  code_t rc = ArithOperand(ctx, f, n->a, &a, flags, depth);
  if (rc != kOk || IsError(&a)) {
    if (rc == kOk) Move(out, &a);
    operand_free(&a);
    return rc;
  }
  rc = ArithOperand(ctx, f, n->b, &b, flags, depth);
  if (rc != kOk || IsError(&b)) {
    if (rc == kOk) Move(out, &b);
    operand_free(&a);
    operand_free(&b);
    return rc;
  }
  formula_eval_arith(out, n, &a, &b);
  operand_free(&a);
  operand_free(&b);
  return kOk;
}

code_t EvalCall(calc_context* ctx, formula* f, formula_node* n, calc_operand* out,
                uint32_t flags, uint32_t depth) {
  const builtin_func* row = builtin_func_row(n->word);
  // A wrong number of arguments is settled before any of them is evaluated. A function number
  // without a table row skips this test and ends as kErrorUnimplemented further down.
  if (row != nullptr && (int64_t(n->argc) > row->max_args || int64_t(n->argc) < row->min_args)) {
    operand_init_error(out, kErrorValue);
    return kOk;
  }
  calc_operand* args = n->argc > 0 ? static_cast<calc_operand*>(
                                         std::calloc(n->argc, sizeof(calc_operand)))
                                   : nullptr;
  if (n->argc > 0 && args == nullptr) return kErrMemory;
  uint32_t done = 0;
  code_t rc = kOk;
  for (; done < n->argc; ++done) {
    const formula_node* arg = Child(f, formula_node_arg_index(n, done));
    if (n->word == kFuncNumberRow && arg != nullptr && arg->kind == kNodeCellRef &&
        arg->cref.sheet != kRefSheetDeleted) {
      // ROW measures the reference itself: a one-cell reference reaches it as a one-cell area.
      area_ref one{arg->cref, arg->cref};
      // The reference goes in as stored, with its relative flags, and the cell it names is not
      // read.
      rc = operand_init_area(&args[done], &one);
      if (rc != kOk) break;
      continue;
    }
    rc = EvalChild(ctx, f, formula_node_arg_index(n, done), &args[done], flags | kEvalKeepBlanks,
                   depth);
    if (rc != kOk) {
      // The clean-up loop stops before index done, so the argument that failed must be released
      // here.
      operand_free(&args[done]);
      break;
    }
    calc_operand* a = &args[done];
    // Although blanks are kept for arguments, a cell whose formula has an empty cached value
    // reaches the function as 0. A cell with no content at all stays blank.
    if (a->kind == kOperandFormula && a->u.formula.cached.kind == kValueEmpty) {
      a->u.formula.cached.kind = kValueInt;
      a->u.formula.cached.u.i = 0;
    }
  }
  if (rc == kOk) {
    if (row == nullptr || row->impl == nullptr || !builtin_func_implemented(n->word)) {
      operand_init_error(out, kErrorUnimplemented);
    } else {
      calc_operand result;
      operand_init_empty(&result);
      // A null return leaves out as it was. Otherwise the result is taken over bit for bit, which
      // is why result is not freed here.
      calc_operand* r = row->impl(&result, ctx, args, n->argc);
      if (r != nullptr) {
        operand_free(out);
        *out = *r;
      }
      BlankRule(out, flags);
      // A cell the function could not read: its value (an error at best) is no result.
      if (ctx->read_failure != kOk) rc = ctx->read_failure;
    }
  }
  for (uint32_t i = 0; i < done; ++i) operand_free(&args[i]);
  std::free(args);
  return rc;
}

code_t EvalCellRef(calc_context* ctx, formula_node* n, calc_operand* out, uint32_t flags) {
  const cell_ref& c = n->cref;
  if (c.sheet == kRefSheetDeleted) {
    operand_init_error(out, kErrorRef);
    return kOk;
  }
  uint32_t row = 0, col = 0;
  // Turns a relative reference into a fixed cell as seen from the context's position, which for an
  // array formula is the group's anchor.
  ref_resolve(&row, &col, &c, ctx->row, ctx->column);
  void* sheet = c.sheet == kRefSheetSelf ? ctx->sheet : reinterpret_cast<void*>(c.sheet);
  cell_handle h = nullptr;
  // A failed read is returned directly, so it need not be recorded in ctx->read_failure as reads
  // made inside functions are.
  code_t rc = sheet_get_cell(sheet, col, row, &h);
  if (rc != kOk) return rc;
  if (h != nullptr) {
    operand_free(out);
    // Takes the content the cell holds now. A formula in that cell is not evaluated from here, so
    // its value is only as fresh as its last computation.
    rc = operand_copy(out, &h->content);
    cell_handle_release(&h);
    if (rc != kOk) return rc;
  }
  BlankRule(out, flags);
  return kOk;
}

code_t EvalAreaOp(calc_context* ctx, formula* f, formula_node* n, calc_operand* out,
                  uint32_t flags, uint32_t depth) {
  calc_operand side[2];
  uint32_t rect[2][4];
  uintptr_t s1[2] = {0, 0}, s2[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    code_t rc = EvalChild(ctx, f, i == 0 ? n->a : n->b, &side[i], flags, depth);
    bool bad = rc != kOk || IsError(&side[i]) || side[i].kind != kOperandArea ||
               side[i].u.area->first.sheet == kRefSheetDeleted;
    // Both sides must come out as areas on a sheet that still exists. An error value from a side
    // is passed on; anything else becomes #REF!.
    if (bad) {
      if (rc == kOk && IsError(&side[i])) Move(out, &side[i]);
      else if (rc == kOk) operand_init_error(out, kErrorRef);
      // Frees only the sides evaluated so far, as side[1] is raw storage while i is 0.
      for (int k = 0; k <= i; ++k) operand_free(&side[k]);
      return rc;
    }
    // Passing 0 as the default marks a side without its own sheet; the sheet is filled in when the
    // result is built.
    area_resolve_sheets(side[i].u.area, 0, ctx->row, ctx->column, &s1[i], &s2[i], rect[i]);
    range_normalize(rect[i]);
  }
  uint32_t r[4];
  const uint32_t* a = rect[0];
  const uint32_t* b = rect[1];
  // The range operator gives the smallest rectangle around both sides, including cells in neither:
  // rows 0 to 2 and 5 to 6 make rows 0 to 6.
  if (n->kind == kNodeRange) {
    r[0] = a[0] < b[0] ? a[0] : b[0];
    r[1] = a[1] < b[1] ? a[1] : b[1];
    r[2] = a[2] > b[2] ? a[2] : b[2];
    r[3] = a[3] > b[3] ? a[3] : b[3];
  } else {
    // Sides with no common cell give #NULL!. Otherwise the overlap is the larger start and the
    // smaller end: A1:C3 and B2:D5 are {0,0,2,2} and {1,1,4,3}, which leaves {1,1,2,2}, or B2:C3.
    if (a[2] < b[0] || b[2] < a[0] || a[3] < b[1] || b[3] < a[1]) {
      operand_init_error(out, kErrorNull);
      operand_free(&side[0]);
      operand_free(&side[1]);
      return kOk;
    }
    r[0] = a[0] > b[0] ? a[0] : b[0];
    r[1] = a[1] > b[1] ? a[1] : b[1];
    r[2] = a[2] < b[2] ? a[2] : b[2];
    r[3] = a[3] < b[3] ? a[3] : b[3];
  }
  // The left side alone decides the sheet of the result.
  uintptr_t sheet = s1[0] != 0 ? s1[0] : reinterpret_cast<uintptr_t>(ctx->sheet);
  // The corners were already resolved for the current cell, so the relative flags are 0; otherwise
  // the next resolve would shift them again.
  area_ref result{{sheet, int32_t(r[0]), int32_t(r[1]), 0, 0},
                  {sheet, int32_t(r[2]), int32_t(r[3]), 0, 0}};
  operand_free(&side[0]);
  operand_free(&side[1]);
  return operand_init_area(out, &result);
}

// The value of one cell of an array formula's range: the result's element at the cell's place
// in the range. A result of one row (column) gives every row (column) of the range the same
// elements; a place past the result's rows or columns is #N/A.
code_t ArrayMemberValue(const shared_formula* g, uint32_t row, uint32_t column, calc_operand* out) {
  const calc_value* v = operand_value(out);
  if (v == nullptr || v->kind != kValueArray) return kOk;
  const uint32_t rows = v->u.array.rows, cols = v->u.array.cols;
  uint32_t r = row >= g->first_row ? row - g->first_row : 0;
  uint32_t c = column >= g->first_col ? column - g->first_col : 0;
  // With a result of 1 row and 3 columns in a range of 2 rows and 4 columns, the second row
  // repeats the first, and the fourth column, c = 3, is #N/A.
  if (rows == 1) r = 0;
  if (cols == 1) c = 0;
  calc_operand element;
  if (rows == 0 || cols == 0 || r >= rows || c >= cols) {
    operand_init_error(&element, kErrorNA);
  } else {
    operand_init_empty(&element);
    element.kind = kOperandConstant;
    // The element must be copied, because the Move below frees the array it lies in.
    code_t rc = value_copy(&element.u.value, &v->u.array.elems[size_t(r) * cols + c]);
    if (rc != kOk) return rc;
  }
  Move(out, &element);
  return kOk;
}

code_t EvalShared(calc_context* ctx, formula_node* n, calc_operand* out, uint32_t flags,
                  uint32_t depth) {
  shared_formula* g = static_cast<shared_formula*>(n->ref);
  if (g == nullptr) {
    operand_init_error(out, kErrorRef);
    return kOk;
  }
  const bool array = (g->flags & 1) != 0;
  const uint32_t row = ctx->row, column = ctx->column;
  // Each cell of an array formula is computed at the range's anchor and takes its element; a
  // shared formula is computed at the cell.
  if (array) {
    ctx->row = g->master_row;
    ctx->column = g->master_col;
  }
  code_t rc = EvalRoot(ctx, &g->master, out, flags, depth);
  // The position is put back before rc is looked at, so a failed evaluation does not leave the
  // context at the anchor.
  ctx->row = row;
  ctx->column = column;
  if (rc != kOk) return rc;
  if (out->kind == kOperandArea) {
    area_ref area = *out->u.area;
    operand_free(out);
    rc = AreaToArray(ctx, &area, g->master_row, g->master_col, out);
    if (rc != kOk) return rc;
  }
  return array ? ArrayMemberValue(g, row, column, out) : kOk;
}

code_t Eval(calc_context* ctx, formula* f, formula_node* n, calc_operand* out, uint32_t flags,
            uint32_t depth) {
  if (depth > kEvalMaxDepth) {
    // Self-referring names and trees too deep to walk end here, not on the stack.
    operand_init_error(out, kErrorValue);
    return kOk;
  }
  switch (n->kind) {
    case kNodeEq: case kNodeGt: case kNodeLt: case kNodeGe: case kNodeLe: case kNodeNe:
    case kNodeConcat:
      return EvalCompare(ctx, f, n, out, flags, depth);
    case kNodeAdd: case kNodeSub: case kNodeMul: case kNodeDiv: case kNodePow:
      return EvalArith(ctx, f, n, out, flags, depth);
    case kNodeFunction:
      return EvalCall(ctx, f, n, out, flags, depth);
    case kNodeName:
    case kNodeExternName: {
      code_t rc = EvalRoot(ctx, formula_node_name_formula(n), out, flags, depth);
      if (rc == kOk && n->kind == kNodeName) BlankRule(out, flags);
      return rc;
    }
    case kNodeConstant: {
      // The result must be a copy, since callers free or move it while the tree's constant is
      // needed again for the next evaluation.
      code_t rc = operand_copy(out, &n->operand);
      if (rc == kOk) BlankRule(out, flags);
      return rc;
    }
    case kNodeCellRef:
      return EvalCellRef(ctx, n, out, flags);
    case kNodeNeg: case kNodePlus: case kNodePercent:
      return EvalUnary(ctx, f, n, out, flags, depth);
    case kNodeEmbedded: {
      code_t rc = EvalRoot(ctx, &n->sub, out, flags, depth);
      if (rc == kOk) BlankRule(out, flags);
      return rc;
    }
    case kNodeRange: case kNodeIntersect:
      return EvalAreaOp(ctx, f, n, out, flags, depth);
    case kNodeRef3dUnresolved:
    case kNodeArea3dUnresolved:
    case kNodeArea3dError:
      operand_init_error(out, kErrorRef);
      return kOk;
    case kNodeShared:
      return EvalShared(ctx, n, out, flags, depth);
    // Kinds such as kNodeMissing leave out as the caller prepared it. Through EvalChild that is an
    // empty operand, so an omitted argument arrives as blank.
    default:
      return kOk;
  }
}

}  // namespace

// out must already be a set-up operand, as handlers may free its contents before writing.
// ctx->read_failure is not cleared here, so a code left from an earlier run would make the next
// function call fail.
code_t formula_eval_node(calc_context* ctx, formula* f, formula_node* node, calc_operand* out,
                         uint32_t flags) {
  if (node == nullptr) return kErrNullPointer;
  return Eval(ctx, f, node, out, flags, 0);
}

code_t formula_eval_cell(calc_context* ctx, cell_handle* cell) {
  // Both fields belong to one evaluation. A read failure left from the previous cell would
  // otherwise be reported for this one.
  ctx->result_format = nullptr;
  ctx->read_failure = kOk;
  if (cell == nullptr || *cell == nullptr) return kErrNullPointer;
  calc_operand& c = (*cell)->content;
  // Constants and formulas still held as text are left as they are, and that counts as success.
  if (c.kind != kOperandFormula || !formula_is_parsed(&c.u.formula.f)) return kOk;
  // A shallow copy that shares its nodes with the cell, so it must not be freed here.
  formula header = c.u.formula.f;
  // Its result would be no value the engine computed: the one the file stored stays.
  if (ctx->keep_stored && header.count > 0 && header.nodes != nullptr &&
      formula_calls_unimplemented(&header, formula_root(&header)))
    return kOk;
  calc_operand result;
  operand_init_empty(&result);
  code_t rc = header.count > 0 && header.nodes != nullptr
                  ? Eval(ctx, &header, formula_root(&header), &result, 0, 0)
                  : kOk;
  // On a failure code cell_set_result is not reached, so the cell keeps its previous result.
  if (rc != kOk) {
    operand_free(&result);
    return rc;
  }
  calc_value value{};
  // A cell holds one value, so an area is cut down to its first cell: a result of B2:C5 stores the
  // value of B2.
  if (result.kind == kOperandArea) {
    cell_handle h = nullptr;
    code_t at = area_cell_at(&h, result.u.area, 0, 0, ctx);
    // The two sheet errors become values shown in the cell; any other code means the read itself
    // failed and is returned.
    if (at == kSheetErrRef) {
      value.kind = kValueError;
      value.u.error = kErrorRef;
    } else if (at == kSheetErrValue) {
      value.kind = kValueError;
      value.u.error = kErrorValue;
    } else if (at != kOk) {
      operand_free(&result);
      return at;
    } else if (h != nullptr) {
      const calc_value* v = operand_value(&h->content);
      rc = v != nullptr ? value_copy(&value, v) : kOk;
      cell_handle_release(&h);
    }
    operand_free(&result);
    if (rc != kOk) return rc;
    rc = cell_set_result(*cell, &header, &value);
    value_free(&value);
    return rc;
  }
  const calc_value* v = operand_value(&result);
  // A result other than an area goes to the cell directly. v may point into result, so result is
  // freed only after this call.
  rc = cell_set_result(*cell, &header, v);
  operand_free(&result);
  return rc;
}

}  // namespace sheet
