// Lookup and reference functions: one comparison and one forward scan serve MATCH, VLOOKUP and
// HLOOKUP; INDEX and CHOOSE pick; ROW, ROWS and COLUMNS measure references.
#include <cstdlib>

#include "sheet/engine/cell_store.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/function_library.h"

namespace sheet {

// Positions are found by comparing values in order, and the position then becomes a number, a
// copied value or a narrowed reference. The comparison answers 0 for equal, 1 when the element
// ranks above the key, 2 when it ranks below and 3 when the two do not compare. Scan turns these
// codes into a match and keeps its state between elements, so constant arrays and areas read cell
// by cell follow the same rules. Positions count from 0 inside and from 1 in worksheet arguments
// and answers, with -1 for nothing found.
int func_lookup_compare(const calc_value* element, const calc_value* key) {
  bool kn = func_is_numeric(key);
  switch (element->kind) {
    case kValueInt:
    case kValueNumber: {
      if (kn) {
        double a = value_to_number(element), b = value_to_number(key);
        return a == b ? 0 : a > b ? 1 : 2;
      }
      // Numbers rank below texts and booleans; an empty or error key compares with nothing.
      return key->kind == kValueText || key->kind == kValueBool ? 2 : 3;
    }
    case kValueText: {
      if (kn) return 1;
      if (key->kind != kValueText) return 3;
      // wstr_icmp answers the key against the element.
      int c = -wstr_icmp(element->u.text != nullptr ? element->u.text : u"",
                         key->u.text != nullptr ? key->u.text : u"");
      return c == 0 ? 0 : c > 0 ? 1 : 2;
    }
    case kValueBool: {
      // A boolean element ranks above number and text keys.
      if (kn || key->kind == kValueText) return 1;
      if (key->kind != kValueBool) return 3;
      int a = element->u.flag != 0, b = key->u.flag != 0;
      return a == b ? 0 : a > b ? 1 : 2;
    }
    // Empty, error and other remaining elements match no key.
    default: return 3;
  }
}

namespace {

// The forward scan of MATCH, VLOOKUP and HLOOKUP, one element at a time: an exact match ends it
// at the first equal element; an approximate one at the first equal element, or past the last
// element on the candidate's side once there is a candidate.
struct Scan {
  calc_value key;  // texts are only read, so a shallow copy serves
  // 0 asks for an exact match, a positive type expects ascending values and a negative one
  // descending values.
  int32_t match_type;
  // Holds a code of func_lookup_compare: 2, an element below the key, for ascending values, and 1
  // for descending ones.
  int before;  // the side a candidate lies on
  int32_t candidate = -1;
  int32_t found = -1;
  // The position of the next element, counting those passed over by Skip.
  uint64_t seen = 0;
  // An empty key is searched for as the number 0. The copied key still points to the caller's
  // text, so the caller's value must outlive the scan.
  Scan(const calc_value* k, int32_t type) : key(*k), match_type(type), before(type > 0 ? 2 : 1) {
    if (key.kind == kValueEmpty) {
      key.kind = kValueNumber;
      key.u.d = 0;
    }
  }
  // True when the scan is over.
  bool Step(const calc_value* element) {
    int32_t i = int32_t(seen++);
    int c = func_lookup_compare(element, &key);
    if (match_type == 0) {
      if (c == 0) found = i;
      return c == 0;
    }
    if (c == before) {
      candidate = i;
      return false;
    }
    if (c == 0) found = i;
    return c == 0 || candidate >= 0;
  }
  // Positions without a cell compare with nothing: an approximate scan with a candidate ends
  // at the first of them, any other scan passes over them.
  bool Skip(uint64_t count) {
    if (match_type != 0 && candidate >= 0) return true;
    seen += count;
    return false;
  }
  // An equal element outranks the candidate; in an exact scan the candidate stays -1.
  int32_t Result() const { return found >= 0 ? found : candidate; }
};

}  // namespace

// The stride is the distance between compared elements: 1 along a row, or the number of columns
// when going down a column of a row-major array. The answer counts compared elements and is not an
// offset into values.
int32_t func_lookup_search(const calc_value* values, const calc_value* key, uint32_t count,
                           int32_t match_type, uint32_t stride) {
  Scan scan(key, match_type);
  // Step does the work inside the condition, so the body is empty.
  for (uint32_t i = 0; i < count && !scan.Step(&values[size_t(i) * stride]); ++i) {
  }
  return scan.Result();
}

namespace {

bool Deleted(const area_ref* a) {
  return a->first.sheet == kRefSheetDeleted || a->second.sheet == kRefSheetDeleted;
}

// A constant array argument, or null.
const calc_value* ConstArray(const calc_operand* a) {
  if (a->kind != kOperandConstant || a->u.value.kind != kValueArray) return nullptr;
  return &a->u.value;
}

// The error of an argument that is neither an area nor an array: its own error, or #VALUE!.
calc_operand* OtherError(calc_operand* result, const calc_operand* a) {
  const calc_value* v = func_plain_value(a);
  return func_error(result, v->kind == kValueError ? v->u.error : kErrorValue);
}

// The result is freed before the copy, so v must not point into it.
calc_operand* Copy(calc_operand* result, const calc_value* v) {
  operand_free(result);
  operand_init_empty(result);
  if (value_copy(&result->u.value, v) != kOk) operand_init_error(result, kErrorMemory);
  return result;
}

struct AreaScan {
  Scan scan;
  // First row, first column, last row, last column.
  uint32_t rect[4];
};

// A cell of the area at its place in the walk's order; the positions passed over had none.
code_t VisitScan(void* data, uint32_t sheet_offset, void*, uint32_t row, uint32_t col, cell_handle cell) {
  AreaScan* a = static_cast<AreaScan*>(data);
  uint64_t cols = uint64_t(a->rect[3]) - a->rect[1] + 1, rows = uint64_t(a->rect[2]) - a->rect[0] + 1;
  // Numbers the cells sheet by sheet and row by row. In an area three columns wide, the third cell
  // of the second row is at 1 * 3 + 2 = 5.
  uint64_t at = sheet_offset * rows * cols + (row - a->rect[0]) * cols + (col - a->rect[1]);
  // A gap before this cell means positions without cells. If 3 positions were seen and this one is
  // 5, two are skipped, and that alone may end the scan before the cell is compared.
  if (at > a->scan.seen && a->scan.Skip(at - a->scan.seen)) return kAreaWalkStop;
  return a->scan.Step(func_plain_value(&cell->content)) ? kAreaWalkStop : kOk;
}

// The scan over an area's positions in the walk's order, each cell read where it lies and the
// positions without one passed over together; -1 when nothing is found. A failed walk sets
// the result's error.
code_t SearchArea(calc_operand* result, const area_ref* a, calc_context* ctx, const calc_value* key,
                  int32_t type, int32_t* found) {
  AreaScan scan{Scan(key, type), {0, 0, 0, 0}};
  // The bounds come back as both rows and then both columns, so they are stored crosswise to suit
  // the order in rect.
  area_resolve_bounds(a, ctx->row, ctx->column, &scan.rect[0], &scan.rect[2], &scan.rect[1], &scan.rect[3]);
  code_t rc = func_area_walk(a, ctx, VisitScan, &scan, false);
  *found = scan.scan.Result();
  if (rc == kOk) return kOk;
  func_error(result, rc == kSheetErrRef ? kErrorRef : kErrorValue);
  return rc;
}

// An area narrowed to absolute rows and columns, keeping its sheets.
area_ref Narrowed(const area_ref* a, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) {
  area_ref n = *a;
  n.first.row = int32_t(r1);
  n.first.col = int32_t(c1);
  n.second.row = int32_t(r2);
  n.second.col = int32_t(c2);
  // The rows and columns are already absolute; with the relative flags left on they would be
  // shifted by the formula's own position again.
  n.first.row_rel = n.first.col_rel = n.second.row_rel = n.second.col_rel = 0;
  return n;
}

}  // namespace

calc_operand* func_match(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  if (args[0].kind == kOperandArea) return func_error(result, kErrorValue);
  const calc_value* key = func_plain_value(&args[0]);
  if (key->kind == kValueError) return func_error(result, key->u.error);
  int32_t type = 1;
  if (count > 2 && !func_arg_int(result, ctx, &args[2], &type)) return result;
  // Only the sign of the type counts, so 5 acts as 1 and -3 as -1.
  type = type > 0 ? 1 : type == 0 ? 0 : -1;
  int32_t found = -1;
  if (args[1].kind == kOperandArea) {
    const area_ref* a = args[1].u.area;
    if (Deleted(a)) return func_error(result, kErrorRef);
    uint32_t r1, r2, c1, c2;
    area_resolve_bounds(a, ctx->row, ctx->column, &r1, &r2, &c1, &c2);
    // A position in a block of several rows and columns would be ambiguous, so the area must be a
    // single row or column.
    if (r1 != r2 && c1 != c2) return func_error(result, kErrorNA);
    if (SearchArea(result, a, ctx, key, type, &found) != kOk) return result;
  } else if (const calc_value* arr = ConstArray(&args[1])) {
    if (arr->u.array.rows != 1 && arr->u.array.cols != 1) return func_error(result, kErrorNA);
    found = func_lookup_search(arr->u.array.elems, key,
                               uint32_t(arr->u.array.rows) * arr->u.array.cols, type, 1);
  } else {
    return OtherError(result, &args[1]);
  }
  if (found < 0) return func_error(result, kErrorNA);
  operand_free(result);
  // The scan counts from 0 and MATCH from 1.
  operand_init_int(result, found + 1);
  return result;
}

namespace {

// One routine for both directions: the key is sought in the first column or row of the table, and
// index picks the column or row that the answer comes from.
calc_operand* Lookup(calc_operand* result, calc_context* ctx, const calc_operand* args,
                     uint32_t count, bool vertical) {
  if (args[0].kind == kOperandArea) return func_error(result, kErrorValue);
  const calc_value* key = func_plain_value(&args[0]);
  if (key->kind == kValueError) return func_error(result, key->u.error);
  // Scan would search for an empty key as 0, so it has to be refused before the search.
  if (key->kind == kValueEmpty) return func_error(result, kErrorNA);
  int32_t index = 0, range = 1;
  const calc_operand* table = &args[1];
  const calc_value* arr = ConstArray(table);
  if (table->kind == kOperandArea && Deleted(table->u.area)) return func_error(result, kErrorRef);
  if (table->kind != kOperandArea && arr == nullptr) return OtherError(result, table);
  if (!func_arg_int(result, ctx, &args[2], &index, kCoerceRefuseEmpty)) return result;
  if (index < 1) return func_error(result, kErrorValue);
  if (count > 3 && !func_arg_int(result, ctx, &args[3], &range)) return result;
  int32_t type = range == 0 ? 0 : 1;

  if (arr != nullptr) {
    uint32_t rows = arr->u.array.rows, cols = arr->u.array.cols;
    // Going down the first column steps over a whole row each time, while going along the first
    // row steps by one.
    int32_t found = vertical ? func_lookup_search(arr->u.array.elems, key, rows, type, cols)
                             : func_lookup_search(arr->u.array.elems, key, cols, type, 1);
    if (found < 0) return func_error(result, kErrorNA);
    // Checked after the search, so a key that is not found gives #N/A even when the index is too
    // large.
    if (uint32_t(index) > (vertical ? cols : rows)) return func_error(result, kErrorRef);
    uint32_t r = vertical ? uint32_t(found) : uint32_t(index - 1);
    uint32_t c = vertical ? uint32_t(index - 1) : uint32_t(found);
    // In an array of 3 rows and 2 columns, row position 1 and index 2 give element 1 * 2 + 1 = 3.
    return Copy(result, &arr->u.array.elems[size_t(r) * cols + c]);
  }

  const area_ref* a = table->u.area;
  uint32_t r1, r2, c1, c2;
  area_resolve_bounds(a, ctx->row, ctx->column, &r1, &r2, &c1, &c2);
  // The search sees only the first column or row; the answer is then read from the full area.
  area_ref first = vertical ? Narrowed(a, r1, c1, r2, c1) : Narrowed(a, r1, c1, r1, c2);
  int32_t found = -1;
  if (SearchArea(result, &first, ctx, key, type, &found) != kOk) return result;
  if (found < 0) return func_error(result, kErrorNA);
  if (uint32_t(index) > (vertical ? c2 - c1 + 1 : r2 - r1 + 1)) return func_error(result, kErrorRef);
  cell_handle cell = nullptr;
  // The column offset goes before the row offset, which is why index and found change places
  // between the two calls.
  code_t rc = vertical ? area_cell_at(&cell, a, index - 1, found, ctx)
                       : area_cell_at(&cell, a, found, index - 1, ctx);
  if (rc != kOk) return func_error(result, kErrorValue);
  // Stands in for a position without a cell, so the answer there is an empty value.
  static const calc_value kEmpty = {};
  Copy(result, cell != nullptr ? func_plain_value(&cell->content) : &kEmpty);
  // The value copied above lies in the cell, so the handle is released only afterwards.
  cell_handle_release(&cell);
  return result;
}

}  // namespace

calc_operand* func_vlookup(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  return Lookup(result, ctx, args, count, true);
}

calc_operand* func_hlookup(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  return Lookup(result, ctx, args, count, false);
}

namespace {

// With both a row and a column the answer is the value of one cell. A 0 for either keeps that
// whole direction, and the answer is then a narrower reference.
calc_operand* IndexRef(calc_operand* result, calc_context* ctx, const calc_operand* args,
                       uint32_t count) {
  const area_ref* a = args[0].u.area;
  if (Deleted(a)) return func_error(result, kErrorRef);
  int32_t s1 = 0, s2 = 0;
  uint32_t rect[4];
  if (func_area_bounds(a, ctx, &s1, &s2, rect) != kOk) return func_error(result, kErrorRef);
  // Rows and columns pick cells within one sheet, so an area across several sheets is refused.
  if (s1 != s2) return func_error(result, kErrorValue);
  int32_t row = 0, col = 0, area_number = 1;
  if (!func_arg_int(result, ctx, &args[1], &row)) return result;
  if (row < 0) return func_error(result, kErrorValue);
  if (count > 2 && !func_arg_int(result, ctx, &args[2], &col)) return result;
  if (col < 0) return func_error(result, kErrorValue);
  if (count > 3 && !func_arg_int(result, ctx, &args[3], &area_number)) return result;
  if (area_number < 1) return func_error(result, kErrorValue);
  // The argument holds a single area, so any higher number refers to nothing.
  if (area_number > 1) return func_error(result, kErrorRef);
  uint32_t rows = rect[2] - rect[0] + 1, cols = rect[3] - rect[1] + 1;
  // The casts rely on negative numbers having been refused above.
  if (uint32_t(row) > rows || uint32_t(col) > cols) return func_error(result, kErrorRef);
  if (row != 0 && col != 0) {
    cell_handle cell = nullptr;
    // A reference to the formula's own sheet holds a marker instead of a sheet pointer, so the
    // sheet comes from the context.
    void* sheet = a->first.sheet == kRefSheetSelf ? ctx->sheet : reinterpret_cast<void*>(a->first.sheet);
    if (formula_read_cell(ctx, sheet, rect[1] + uint32_t(col) - 1, rect[0] + uint32_t(row) - 1, &cell) != kOk)
      return func_error(result, kErrorValue);
    const calc_value* v = cell != nullptr ? func_plain_value(&cell->content) : nullptr;
    // A missing cell and an empty one both give the integer 0.
    if (v == nullptr || v->kind == kValueEmpty) {
      operand_free(result);
      operand_init_int(result, 0);
    } else {
      Copy(result, v);
    }
    cell_handle_release(&cell);
    return result;
  }
  uint32_t r1 = rect[0], r2 = rect[2], c1 = rect[1], c2 = rect[3];
  // For B2:D5 with row 2 and column 0 this leaves B3:D3; with both 0 the area stays as it was.
  if (row != 0) r1 = r2 = rect[0] + uint32_t(row) - 1;
  if (col != 0) c1 = c2 = rect[1] + uint32_t(col) - 1;
  area_ref narrowed = Narrowed(a, r1, c1, r2, c2);
  operand_free(result);
  if (operand_init_area(result, &narrowed) != kOk) operand_init_error(result, kErrorMemory);
  return result;
}

calc_operand* IndexArray(calc_operand* result, calc_context* ctx, const calc_operand* args,
                         uint32_t count, const calc_value* arr) {
  int32_t row = 0, col = 0;
  uint32_t rows = arr->u.array.rows, cols = arr->u.array.cols;
  if (!func_arg_int(result, ctx, &args[1], &row)) return result;
  if (row < 0) return func_error(result, kErrorValue);
  if (uint32_t(row) > rows) return func_error(result, kErrorRef);
  if (count > 2 && !func_arg_int(result, ctx, &args[2], &col)) return result;
  if (col < 0) return func_error(result, kErrorValue);
  if (uint32_t(col) > cols) return func_error(result, kErrorRef);
  // A single element is returned as a plain value even when row or column is 0, where a larger
  // array would give an array.
  if (rows == 1 && cols == 1) return Copy(result, &arr->u.array.elems[0]);
  if (row != 0 && col != 0) return Copy(result, &arr->u.array.elems[size_t(row - 1) * cols + (col - 1)]);
  if (row == 0 && col == 0) return Copy(result, arr);
  // The part is built aside, so the result is replaced only when all elements have been copied and
  // a failure has just the part to free.
  calc_operand part;
  uint16_t prow = row != 0 ? 1 : uint16_t(rows), pcol = row != 0 ? uint16_t(cols) : 1;
  if (operand_init_array(&part, prow, pcol) != kOk) return func_error(result, kErrorMemory);
  for (uint32_t i = 0; i < uint32_t(prow) * pcol; ++i) {
    // A row is read in sequence, a column by steps of cols. In an array of 2 rows and 3 columns,
    // column 2 takes elements 1 and 4.
    size_t from = row != 0 ? size_t(row - 1) * cols + i : size_t(i) * cols + (col - 1);
    if (value_copy(&part.u.value.u.array.elems[i], &arr->u.array.elems[from]) != kOk) {
      operand_free(&part);
      return func_error(result, kErrorMemory);
    }
  }
  operand_free(result);
  *result = part;
  return result;
}

}  // namespace

calc_operand* func_index(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  if (args[0].kind == kOperandArea) return IndexRef(result, ctx, args, count);
  if (const calc_value* arr = ConstArray(&args[0])) return IndexArray(result, ctx, args, count, arr);
  // Any other argument acts as a block of one row and one column, so 0 and 1 are the accepted
  // positions.
  int32_t row = 0, col = 0, area_number = 1;
  if (!func_arg_int(result, ctx, &args[1], &row)) return result;
  if (row < 0) return func_error(result, kErrorValue);
  if (row > 1) return func_error(result, kErrorRef);
  if (count > 2 && !func_arg_int(result, ctx, &args[2], &col)) return result;
  if (col < 0) return func_error(result, kErrorValue);
  if (col > 1) return func_error(result, kErrorRef);
  if (count > 3 && !func_arg_int(result, ctx, &args[3], &area_number)) return result;
  if (area_number < 1) return func_error(result, kErrorValue);
  if (area_number > 1) return func_error(result, kErrorRef);
  return Copy(result, operand_value(&args[0]));
}

calc_operand* func_choose(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  int32_t index = 0;
  if (!func_arg_int(result, ctx, &args[0], &index, kCoerceRefuseArea | kCoerceRefuseEmpty)) return result;
  // args[0] is the index itself, so the choices start at args[1] and the index must stay below
  // count. With two choices count is 3, and an index of 3 is refused.
  if (index < 1 || uint32_t(index) >= count) return func_error(result, kErrorValue);
  operand_free(result);
  if (operand_copy(result, &args[index]) != kOk) operand_init_error(result, kErrorMemory);
  return result;
}

calc_operand* func_row(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  if (count != 1 || args[0].kind != kOperandArea) return func_error(result, kErrorValue);
  uint32_t r1, r2, c1, c2;
  area_resolve_bounds(args[0].u.area, ctx->row, ctx->column, &r1, &r2, &c1, &c2);
  uint32_t rows = r2 - r1 + 1, cols = c2 - c1 + 1;
  operand_free(result);
  if (rows == 1 && cols == 1) {
    // Rows are held from 0 and shown from 1.
    operand_init_int(result, int32_t(r1 + 1));
    return result;
  }
  // An array too large to hold is refused as running out of memory is.
  if (rows > 0xFFFF || cols > 0xFFFF || uint64_t(rows) * cols > 4000000 ||
      operand_init_array(result, uint16_t(rows), uint16_t(cols)) != kOk)
    return func_error(result, kErrorNA);
  // Every element holds the number of its own row, repeated across the columns: A2:B3 gives 2, 2
  // and then 3, 3.
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < cols; ++c) {
      calc_value* e = &result->u.value.u.array.elems[size_t(r) * cols + c];
      e->kind = kValueInt;
      e->u.i = int32_t(r1 + r + 1);
    }
  return result;
}

namespace {

// Counts from the resolved bounds of an area or the stored size of an array: B2:D5 has 4 rows and
// 3 columns. Any other argument, an error value included, counts as 1.
calc_operand* Extent(calc_operand* result, calc_context* ctx, const calc_operand* arg, bool rows) {
  int32_t n = 1;
  if (arg->kind == kOperandArea) {
    if (Deleted(arg->u.area)) return func_error(result, kErrorRef);
    uint32_t r1, r2, c1, c2;
    area_resolve_bounds(arg->u.area, ctx->row, ctx->column, &r1, &r2, &c1, &c2);
    n = int32_t(rows ? r2 - r1 + 1 : c2 - c1 + 1);
  } else if (const calc_value* arr = ConstArray(arg)) {
    n = rows ? arr->u.array.rows : arr->u.array.cols;
  }
  operand_free(result);
  operand_init_int(result, n);
  return result;
}

}  // namespace

calc_operand* func_rows(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  return Extent(result, ctx, &args[0], true);
}

calc_operand* func_columns(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  return Extent(result, ctx, &args[0], false);
}

}  // namespace sheet
