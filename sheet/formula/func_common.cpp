// What the function families share: the area walk, the single-value rule, result helpers.
#include <cmath>
#include <cstdlib>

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

namespace {

struct Walk {
  calc_context* ctx;
  area_visitor visit;
  void* data;
  bool absent;
  uint32_t rect[4];
  uint32_t offset;
  void* sheet;
  uint32_t row, col;  // the next position not yet visited
};

// Visits the positions without a cell from the next one up to (row, col), not including it.
code_t Gap(Walk* w, uint32_t row, uint32_t col) {
  if (!w->absent) {
    // Nothing to visit: the walk moves there at once, however many positions lie between.
    if (w->row < row || (w->row == row && w->col < col)) {
      w->row = row;
      w->col = col;
    }
    return kOk;
  }
  for (; w->row < row || (w->row == row && w->col < col);) {
    if (w->absent) {
      code_t rc = w->visit(w->data, w->offset, w->sheet, w->row, w->col, nullptr);
      if (rc != kOk) return rc;
    }
    if (++w->col > w->rect[3]) {
      w->col = w->rect[1];
      ++w->row;
    }
  }
  return kOk;
}

// Cells outside the area's columns walked over one by one before the walk seeks the next
// place inside it: a seek costs a few loads, a few cells beside a wide area cost fewer.
constexpr uint32_t kWalkOutside = 8;

// Where the cell at a list position lies against (row, col): -1 before it, 1 at or after it, 0
// when the cell cannot be read.
int Side(cell_list* list, uint32_t pos, uint32_t row, uint32_t col) {
  cell_handle h = nullptr;
  if (cell_list_get(&h, list, pos) == nullptr) return 0;
  int s = h->row < row || (h->row == row && h->col < col) ? -1 : 1;
  cell_handle_release(&h);
  return s;
}

// The first list position from `from` on whose cell lies at or after (row, col), found by
// steps that double and then halving, so that passing d cells costs about 2 log d loads; n
// when there is none, `from` when a cell cannot be read (the walk then goes on one by one).
uint32_t Seek(cell_list* list, uint32_t from, uint32_t n, uint32_t row, uint32_t col) {
  uint32_t before = from, step = 1;  // `before` lies before the place
  uint32_t after = n;
  while (before + step < n) {
    int s = Side(list, before + step, row, col);
    if (s == 0) return from;
    if (s > 0) {
      after = before + step;
      break;
    }
    before += step;
    step *= 2;
  }
  while (after - before > 1) {
    uint32_t mid = before + (after - before) / 2;
    int s = Side(list, mid, row, col);
    if (s == 0) return from;
    (s > 0 ? after : before) = mid;
  }
  return after;
}

constexpr uint32_t kNoPos = 0xFFFFFFFF;

// One sheet of the area: its cells in the cell list's row-then-column order, the positions
// between them visited empty. The cells of a row beside a narrow area are passed over: the rows
// of a table tend to hold their cells alike, so once a row is done the next one's first place
// in the area is guessed one stride (between the last two rows' first cells in the area) on and
// tried with two loads; many cells outside the area are passed by a seek.
code_t WalkSheet(Walk* w) {
  w->row = w->rect[0];
  w->col = w->rect[1];
  cell_list* list = sheet_cells(w->sheet);
  if (list == nullptr) return kErrUnknown;
  uint32_t n = cell_list_count(list);
  uint32_t outside = 0;
  uint32_t first = kNoPos, first_row = 0, stride = 0;  // this row's first cell in the area
  bool guessed = false;
  uint32_t start = 0;
  cell_handle at = nullptr;
  code_t found = cell_list_fetch(&at, list, w->rect[1], w->rect[0], &start);
  cell_handle_release(&at);
  if (found != kOk) return formula_read_failed(w->ctx, found);
  for (uint32_t pos = start; pos < n; ++pos) {
    cell_handle cell = nullptr;
    if (code_t rc = cell_list_read(&cell, list, pos); rc != kOk) return formula_read_failed(w->ctx, rc);
    if (cell == nullptr) return kErrUnknown;
    uint32_t row = cell->row, col = cell->col;
    code_t rc = kOk;
    if (row > w->rect[2]) {
      cell_handle_release(&cell);
      break;
    }
    bool inside = col >= w->rect[1] && col <= w->rect[3];
    if (inside && (first == kNoPos || row != first_row)) {
      stride = first != kNoPos && row == first_row + 1 ? pos - first : 0;
      first = pos;
      first_row = row;
      guessed = false;
    }
    if (inside) {
      outside = 0;
    } else if (col > w->rect[3] && row == first_row && row < w->rect[2] && stride != 0 && !guessed) {
      guessed = true;
      uint32_t guess = first + stride;
      if (guess > pos + 1 && guess < n && Side(list, guess - 1, row + 1, w->rect[1]) < 0 &&
          Side(list, guess, row + 1, w->rect[1]) > 0) {
        pos = guess - 1;
        outside = 0;
      }
    }
    if (!inside && pos + 1 < n && ++outside == kWalkOutside) {
      outside = 0;
      uint32_t next = col < w->rect[1] ? Seek(list, pos, n, row, w->rect[1])
                      : row < w->rect[2] ? Seek(list, pos, n, row + 1, w->rect[1])
                                         : n;
      if (next > pos + 1) pos = next - 1;
    }
    if (row >= w->rect[0] && inside) {
      rc = Gap(w, row, col);
      if (rc == kOk) rc = w->visit(w->data, w->offset, w->sheet, row, col, cell);
      if (rc == kOk) {
        w->row = row;
        w->col = col;
        if (++w->col > w->rect[3]) {
          w->col = w->rect[1];
          ++w->row;
        }
      }
    }
    cell_handle_release(&cell);
    if (rc != kOk) return rc;
  }
  return Gap(w, w->rect[2] + 1, w->rect[1]);
}

}  // namespace

code_t func_area_walk(const area_ref* area, calc_context* ctx, area_visitor visit, void* data,
                      bool absent) {
  int32_t s1 = 0, s2 = 0;
  Walk w{ctx, visit, data, absent, {0, 0, 0, 0}, 0, nullptr, 0, 0};
  code_t rc = func_area_bounds(area, ctx, &s1, &s2, w.rect);
  if (rc != kOk) return rc;
  void* book = sheet_book(ctx->sheet);
  for (int32_t s = s1; s <= s2; ++s) {
    w.sheet = book_sheet_at(book, uint32_t(s));
    if (w.sheet == nullptr) return kSheetErrRef;
    w.offset = uint32_t(s - s1);
    rc = WalkSheet(&w);
    if (rc == kAreaWalkStop) return kOk;
    if (rc != kOk) return rc;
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

code_t func_push(grow_array* a, void** data, const void* elem) {
  if (a->count >= a->capacity) {
    uint64_t room = a->capacity < 16 ? 16 : uint64_t(a->capacity) * 2;
    if (room * a->elem_size > UINT32_MAX) room = UINT32_MAX / a->elem_size;
    if (room <= a->count) return kErrMemory;
    void* grown = std::realloc(*data, size_t(room) * a->elem_size);
    if (grown == nullptr) return kErrMemory;
    *data = grown;
    a->capacity = uint32_t(room);
  }
  return grow_array_push(a, data, elem);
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
