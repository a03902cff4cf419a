// Logical and information functions: IF, AND, OR, NOT and the booleans; the IS functions, N and
// ERROR.TYPE, which look at an error value rather than fail on it.
#include "sheet/engine/cell_store.h"
#include "sheet/formula/function_library.h"

namespace sheet {
namespace {

// Conditions, logical joins and type tests end in one operand, and the old result is freed before
// a new one is written. Functions of a single value ask func_single_value, where 0 means a value,
// 1 a missing cell and 2 an error; the cell handle it fills is released after the last read of
// that value. AND and OR instead pass their values to LookAt, which shares a Logic with AndOr and
// may settle the answer early. The IS functions differ only in the IsRule they hand to Is.
calc_operand* Bool(calc_operand* result, bool flag) {
  operand_free(result);
  operand_init_bool(result, flag ? 1 : 0);
  return result;
}

// The chosen value of IF: an area stays a reference, an array gives its first element, an
// empty value the integer 0.
calc_operand* Chosen(calc_operand* result, const calc_operand* arg) {
  // The old result goes first, so the chosen argument must not share storage with it.
  operand_free(result);
  if (arg->kind == kOperandArea) {
    if (operand_copy(result, arg) != kOk) operand_init_error(result, kErrorMemory);
    return result;
  }
  const calc_value* v = arg->kind == kOperandFormula ? func_plain_value(arg) : operand_value(arg);
  if (v->kind == kValueEmpty) {
    operand_init_int(result, 0);
    return result;
  }
  operand_init_empty(result);
  // The result gets its own copy of the value; when copying fails it becomes a memory error.
  if (value_copy(&result->u.value, v) != kOk) operand_init_error(result, kErrorMemory);
  return result;
}

// A condition by the single-value rule, as a number: errors propagate, a text is #VALUE!; a
// missing cell counts as `no_cell`. False when the result already holds the error.
bool Condition(calc_operand* result, calc_context* ctx, const calc_operand* arg, double no_cell,
               double* out) {
  cell_handle held = nullptr;
  const calc_value* v = nullptr;
  uint32_t error = 0;
  int found = func_single_value(arg, ctx, &held, &v, &error);
  if (found == 2) {
    func_error(result, error);
    return false;
  }
  *out = no_cell;
  calc_operand err;
  operand_init_empty(&err);
  // A missing cell skips the coercion, which leaves *out at no_cell.
  code_t rc = found == 1 ? kOk : value_coerce_number(v, &err, out, kCoercePassError | kCoerceRefuseText);
  // This waits until the coercion has read v, which may belong to the held cell.
  cell_handle_release(&held);
  if (rc == kOk) return true;
  // The error moves into the result by struct copy, so err is not freed as well.
  operand_free(result);
  *result = err;
  return false;
}

}  // namespace

// Picks between operands already present in args. A nonzero condition takes the second; a zero or
// missing cell takes the third, or gives FALSE when there is no third.
calc_operand* func_if(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  double d = 0;
  if (!Condition(result, ctx, &args[0], 0, &d)) return result;
  if (d != 0) return Chosen(result, &args[1]);
  if (count < 3) return Bool(result, false);
  return Chosen(result, &args[2]);
}

namespace {

// 0 go on, 1 decided (the result is set).
struct Logic {
  bool is_and;
  // Values that took part without deciding; if it is still 0 at the end, there was nothing to
  // judge.
  uint32_t counted;
  // Borrowed from the caller, and written only when a value decides the answer.
  calc_operand* result;
};

// Empty values and texts are passed over without being counted. The first deciding value wins, so
// the order matters: AND(FALSE, #N/A) is FALSE, while AND(#N/A, FALSE) is #N/A.
int LookAt(Logic* l, const calc_value* v) {
  if (v->kind == kValueEmpty || v->kind == kValueText) return 0;
  if (v->kind == kValueError) {
    func_error(l->result, v->u.error);
    return 1;
  }
  double d = value_to_number(v);
  if (l->is_and && d == 0) {
    Bool(l->result, false);
    return 1;
  }
  if (!l->is_and && d != 0) {
    Bool(l->result, true);
    return 1;
  }
  ++l->counted;
  return 0;
}

// Applies LookAt to the cells of an area. The stop code is one above kAreaWalkStop, so that AndOr
// can tell a result already set from a walk that failed.
code_t VisitLogic(void* data, uint32_t, void*, uint32_t, uint32_t, cell_handle cell) {
  Logic* l = static_cast<Logic*>(data);
  if (cell == nullptr || cell->content.kind == kOperandArea) return kOk;
  // A formula cell whose cached value is empty makes AND false. OR has no such rule, and LookAt
  // passes over the empty value.
  if (l->is_and && cell->content.kind == kOperandFormula &&
      cell->content.u.formula.cached.kind == kValueEmpty) {
    Bool(l->result, false);
    return kAreaWalkStop + 1;
  }
  return LookAt(l, func_plain_value(&cell->content)) ? kAreaWalkStop + 1 : kOk;
}

// Goes through the arguments from left to right with one Logic, so the count runs across areas,
// arrays and single values alike.
calc_operand* AndOr(calc_operand* result, calc_context* ctx, const calc_operand* args,
                    uint32_t count, bool is_and) {
  Logic l{is_and, 0, result};
  for (uint32_t i = 0; i < count; ++i) {
    const calc_operand* a = &args[i];
    if (a->kind == kOperandArea) {
      code_t rc = func_area_walk(a->u.area, ctx, VisitLogic, &l);
      // The visitor has already set the result, so it must not be overwritten here.
      if (rc == kAreaWalkStop + 1) return result;
      if (rc == kSheetErrRef) return func_error(result, kErrorRef);
      if (rc != kOk) return func_error(result, kErrorMemory);
      continue;
    }
    const calc_value* v = operand_value(a);
    if (a->kind == kOperandConstant && v->kind == kValueArray) {
      uint32_t cells = uint32_t(v->u.array.rows) * v->u.array.cols;
      for (uint32_t k = 0; k < cells; ++k)
        if (LookAt(&l, &v->u.array.elems[k])) return result;
      continue;
    }
    // The same rule as in VisitLogic, for a formula operand given directly as an argument.
    if (is_and && a->kind == kOperandFormula && v->kind == kValueEmpty) return Bool(result, false);
    if (LookAt(&l, func_plain_value(a))) return result;
  }
  // AND("x") ends here because its text was never counted, while AND("x", TRUE) counts one value
  // and is TRUE.
  if (l.counted == 0) return func_error(result, kErrorValue);
  // No value decided, so for AND they were all nonzero and for OR all zero. The answer therefore
  // equals is_and.
  return Bool(result, is_and);
}

}  // namespace

calc_operand* func_and(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  return AndOr(result, ctx, args, count, true);
}

calc_operand* func_or(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  return AndOr(result, ctx, args, count, false);
}

// A missing cell counts as 0, so its negation is TRUE.
calc_operand* func_not(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  double d = 0;
  if (!Condition(result, ctx, &args[0], 0, &d)) return result;
  return Bool(result, d == 0);
}

calc_operand* func_true(calc_operand* result, calc_context*, calc_operand*, uint32_t) {
  return Bool(result, true);
}

calc_operand* func_false(calc_operand* result, calc_context*, calc_operand*, uint32_t) {
  return Bool(result, false);
}

calc_operand* func_na(calc_operand* result, calc_context*, calc_operand*, uint32_t) {
  return func_error(result, kErrorNA);
}

namespace {

// What an IS function answers for a failed area (given its error), a missing cell, a value.
struct IsRule {
  // Asked when no single value could be had, so an error there yields a boolean and is not passed
  // on.
  bool (*failed)(uint32_t error);
  bool no_cell;
  bool (*test)(const calc_value* v);
};

bool IsNA(const calc_value* v) { return v->kind == kValueError && v->u.error == kErrorNA; }
bool IsError(const calc_value* v) { return v->kind == kValueError; }
// Leaves #N/A out, so for any error value exactly one of IsNA and IsErr holds.
bool IsErr(const calc_value* v) { return v->kind == kValueError && v->u.error != kErrorNA; }
bool IsText(const calc_value* v) { return v->kind == kValueText; }
bool IsNumber(const calc_value* v) { return func_is_numeric(v); }
bool IsLogical(const calc_value* v) { return v->kind == kValueBool; }
bool IsBlank(const calc_value* v) { return v->kind == kValueEmpty; }
bool IsNonText(const calc_value* v) { return v->kind != kValueText; }

// These give the failed case the answer that the matching value test would give for the same
// error.
bool FailedNA(uint32_t error) { return error == kErrorNA; }
bool FailedErr(uint32_t error) { return error != kErrorNA; }
// Serves both ISERROR and ISNONTEXT, since a failed area is an error and is also not a text.
bool FailedTrue(uint32_t) { return true; }
bool FailedFalse(uint32_t) { return false; }

calc_operand* Is(calc_operand* result, calc_context* ctx, const calc_operand* args, const IsRule& rule) {
  cell_handle held = nullptr;
  const calc_value* v = nullptr;
  uint32_t error = 0;
  int found = func_single_value(&args[0], ctx, &held, &v, &error);
  // v is read only when found is 0; the other two outcomes are answered from the rule alone.
  bool answer = found == 2 ? rule.failed(error) : found == 1 ? rule.no_cell : rule.test(v);
  cell_handle_release(&held);
  return Bool(result, answer);
}

}  // namespace

// Defines one worksheet function with its own constant rule. The arguments are the test for a
// failed area, the answer for a missing cell and the test for a value.
#define SHEET_IS_FUNCTION(name, failed, no_cell, test)                                         \
  calc_operand* name(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) { \
    static const IsRule rule = {failed, no_cell, test};                                        \
    return Is(result, ctx, args, rule);                                                        \
  }

// A missing cell answers true only for ISBLANK and ISNONTEXT, as it is empty and holds no text.
SHEET_IS_FUNCTION(func_isna, FailedNA, false, IsNA)
SHEET_IS_FUNCTION(func_iserror, FailedTrue, false, IsError)
SHEET_IS_FUNCTION(func_iserr, FailedErr, false, IsErr)
SHEET_IS_FUNCTION(func_istext, FailedFalse, false, IsText)
SHEET_IS_FUNCTION(func_isnumber, FailedFalse, false, IsNumber)
SHEET_IS_FUNCTION(func_islogical, FailedFalse, false, IsLogical)
SHEET_IS_FUNCTION(func_isblank, FailedFalse, true, IsBlank)
SHEET_IS_FUNCTION(func_isnontext, FailedTrue, true, IsNonText)

#undef SHEET_IS_FUNCTION

calc_operand* func_n(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  ctx->result_format = nullptr;
  cell_handle held = nullptr;
  const calc_value* v = nullptr;
  uint32_t error = 0;
  int found = func_single_value(&args[0], ctx, &held, &v, &error);
  operand_free(result);
  // A missing cell and a failed area both give 0. An error found as a value is different: the
  // switch below passes it on.
  if (found != 0) {
    operand_init_int(result, 0);
  } else {
    switch (v->kind) {
      case kValueNumber: operand_init_number(result, v->u.d); break;
      case kValueInt: operand_init_int(result, v->u.i); break;
      case kValueBool: operand_init_int(result, v->u.flag ? 1 : 0); break;
      case kValueError: operand_init_error(result, v->u.error); break;
      default: operand_init_int(result, 0); break;
    }
  }
  cell_handle_release(&held);
  return result;
}

calc_operand* func_error_type(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  cell_handle held = nullptr;
  const calc_value* v = nullptr;
  uint32_t error = 0;
  int found = func_single_value(&args[0], ctx, &held, &v, &error);
  operand_free(result);
  // The order of the two tests matters, because v may be read only when found is 0.
  if (found != 0 || v->kind != kValueError) {
    operand_init_error(result, kErrorNA);
  } else {
    // operand_error_type takes an operand, so the bare error code is wrapped in a temporary one.
    calc_operand e;
    operand_init_error(&e, v->u.error);
    operand_error_type(result, &e);
  }
  cell_handle_release(&held);
  return result;
}

}  // namespace sheet
