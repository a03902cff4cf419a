// What the function families share: the area walk, the single-value rule, result helpers.
#include <cmath>

#include "sheet/engine/cell_store.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/function_library.h"

namespace sheet {

code_t func_area_bounds(const area_ref* area, calc_context* ctx, int32_t* first_sheet,
                        int32_t* last_sheet, uint32_t rect[4]) {
  if (area->first.sheet == kRefSheetDeleted || area->second.sheet == kRefSheetDeleted)
    return kSheetErrRef;
  void* first = area->first.sheet == kRefSheetSelf ? ctx->sheet
                                                   : reinterpret_cast<void*>(area->first.sheet);
  void* last = area->second.sheet == kRefSheetSelf ? first
                                                   : reinterpret_cast<void*>(area->second.sheet);
  *first_sheet = sheet_index(first);
  *last_sheet = sheet_index(last);
  if (*first_sheet < 0 || *last_sheet < 0) return kSheetErrRef;
  area_resolve_bounds(area, ctx->row, ctx->column, &rect[0], &rect[2], &rect[1], &rect[3]);
  return kOk;
}

code_t func_area_walk(const area_ref* area, calc_context* ctx, area_visitor visit, void* data) {
  int32_t s1 = 0, s2 = 0;
  uint32_t rect[4];
  code_t rc = func_area_bounds(area, ctx, &s1, &s2, rect);
  if (rc != kOk) return rc;
  void* book = sheet_book(ctx->sheet);
  for (int32_t s = s1; s <= s2; ++s) {
    void* sheet = book_sheet_at(book, uint32_t(s));
    if (sheet == nullptr) return kSheetErrRef;
    for (uint32_t row = rect[0]; row <= rect[2]; ++row)
      for (uint32_t col = rect[1]; col <= rect[3]; ++col) {
        cell_handle cell = nullptr;
        rc = sheet_get_cell(sheet, col, row, &cell);
        if (rc != kOk) return rc;
        rc = visit(data, uint32_t(s - s1), sheet, row, col, cell);
        cell_handle_release(&cell);
        if (rc == kAreaWalkStop) return kOk;
        if (rc != kOk) return rc;
      }
  }
  return kOk;
}

const calc_value* func_plain_value(const calc_operand* op) {
  static const calc_value kEmpty = {};
  const calc_value* v = operand_value(op);
  if (v == nullptr) return &kEmpty;
  if (v->kind == kValueArray) {
    if (v->u.array.rows == 0 || v->u.array.cols == 0 || v->u.array.elems == nullptr) return &kEmpty;
    return &v->u.array.elems[0];
  }
  return v;
}

int func_single_value(const calc_operand* arg, calc_context* ctx, cell_handle* held,
                      const calc_value** value, uint32_t* error) {
  *held = nullptr;
  if (arg->kind != kOperandArea) {
    *value = func_plain_value(arg);
    return 0;
  }
  calc_operand err;
  operand_init_empty(&err);
  code_t rc = operand_deref_cell(&err, held, arg->u.area, ctx);
  if (rc != kOk) {
    const calc_value* e = operand_value(&err);
    *error = e != nullptr && e->kind == kValueError ? e->u.error : kErrorRead;
    operand_free(&err);
    return 2;
  }
  if (*held == nullptr) return 1;
  *value = func_plain_value(&(*held)->content);
  return 0;
}

bool func_is_numeric(const calc_value* v) { return v->kind == kValueInt || v->kind == kValueNumber; }

calc_operand* func_error(calc_operand* result, uint32_t code) {
  operand_free(result);
  operand_init_error(result, code);
  return result;
}

calc_operand* func_number(calc_operand* result, double v) {
  operand_free(result);
  // No spreadsheet value is infinite or not a number: such a result is #NUM!.
  if (!std::isfinite(v)) operand_init_error(result, kErrorNum);
  else operand_init_number(result, v);
  return result;
}

calc_operand* func_status(calc_operand* result, code_t status) {
  return func_error(result, builtin_status_error(status));
}

namespace {

calc_operand* TakeError(calc_operand* result, calc_operand* err) {
  operand_free(result);
  *result = *err;
  return result;
}

}  // namespace

bool func_arg_number(calc_operand* result, calc_context* ctx, const calc_operand* arg, double* out,
                     uint32_t flags) {
  calc_operand err;
  operand_init_empty(&err);
  if (operand_arg_number(arg, &err, out, ctx, kCoercePassError | flags) == kOk) return true;
  TakeError(result, &err);
  return false;
}

bool func_arg_int(calc_operand* result, calc_context* ctx, const calc_operand* arg, int32_t* out,
                  uint32_t flags) {
  calc_operand err;
  operand_init_empty(&err);
  if (operand_arg_int(arg, &err, out, ctx, kCoercePassError | flags) == kOk) return true;
  TakeError(result, &err);
  return false;
}

bool func_arg_text(calc_operand* result, calc_context* ctx, const calc_operand* arg, wchar** out) {
  calc_operand err;
  operand_init_empty(&err);
  if (operand_arg_text(arg, &err, out, ctx, kCoercePassError) == kOk) return true;
  TakeError(result, &err);
  return false;
}

}  // namespace sheet
