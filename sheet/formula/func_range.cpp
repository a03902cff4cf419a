// Range collectors (areas to arrays of numbers or values) and the database helpers that turn a
// criteria range into rows of matchers and collect the field values of matching records.
#include <cstdlib>
#include <cstring>

#include "sheet/engine/cell_store.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/function_library.h"

namespace sheet {
namespace {

// Walks areas cell by cell to gather numbers or copied values into growable arrays, and selects
// database records by criteria. The collectors hand func_area_walk a visitor and a context struct
// such as this one, which holds the target array, and turn a failed walk into an error in result.
// For databases, func_db_criteria_build maps criteria headings to sheet columns and builds rows of
// matchers, which func_db_collect_field tests on each record through func_db_row_matches. Rows are
// alternatives, while the items within a row must all hold. The built rows own their operands and
// must be released with func_db_criteria_free.
struct NumberCollect {
  calc_operand* result;
  void** data;
  grow_array* numbers;
  uint16_t flags;
};

// Writes the memory error itself, so the collector finds an error already in result and leaves it
// alone.
code_t PushNumber(NumberCollect* c, double d) {
  code_t rc = func_push(c->numbers, c->data, &d);
  if (rc != kOk) operand_init_error(c->result, kErrorMemory);
  return rc;
}

// Whether a cell's value is skipped under the flags; *v becomes the value looked at.
bool Skipped(const calc_value** v, uint16_t flags) {
  // An array is judged by its first element, or as empty when it has none, unless the flags skip
  // arrays outright. Since *v is redirected, the caller goes on to convert that element and not
  // the array.
  if ((*v)->kind == kValueArray) {
    if (flags & kCollectSkipArray) return true;
    const calc_value* a = *v;
    static const calc_value kEmpty = {};
    *v = a->u.array.rows && a->u.array.cols && a->u.array.elems ? &a->u.array.elems[0] : &kEmpty;
  }
  switch ((*v)->kind) {
    case kValueEmpty: return (flags & kCollectSkipEmpty) != 0;
    case kValueText: return (flags & kCollectSkipText) != 0;
    case kValueError: return (flags & kCollectSkipError) != 0;
    case kValueBool: return (flags & kCollectSkipBool) != 0;
    default: return false;
  }
}

code_t VisitNumber(void* data, uint32_t, void*, uint32_t, uint32_t, cell_handle cell) {
  NumberCollect* c = static_cast<NumberCollect*>(data);
  // A cell that does not exist counts as 0 unless empties are skipped.
  if (cell == nullptr) return (c->flags & kCollectSkipEmpty) ? kOk : PushNumber(c, 0.0);
  // A formula whose cached value is empty counts as 0 even when kCollectSkipEmpty is set, so this
  // test must stay ahead of Skipped.
  if (cell->content.kind == kOperandFormula && cell->content.u.formula.cached.kind == kValueEmpty)
    return PushNumber(c, 0.0);
  const calc_value* v = operand_value(&cell->content);
  if (v == nullptr || Skipped(&v, c->flags)) return kOk;
  double d = 0;
  // The flags go along because they also govern the conversion. On failure the code is returned
  // and nothing is pushed for this cell.
  code_t rc = value_coerce_number(v, c->result, &d, c->flags);
  if (rc != kOk) return rc;
  return PushNumber(c, d);
}

// Keeps the visitor's own failure apart from the walk's return code, so the collector can tell a
// failed copy or push from a walk that failed by itself.
struct ValueCollect {
  void** data;
  grow_array* values;
  code_t failure;
};

code_t VisitValue(void* data, uint32_t, void*, uint32_t, uint32_t, cell_handle cell) {
  ValueCollect* c = static_cast<ValueCollect*>(data);
  // Stays zeroed for a missing cell, so an entry is pushed for it too and the values keep their
  // positions in the area.
  calc_value v{};
  if (cell != nullptr) {
    code_t rc = value_copy(&v, func_plain_value(&cell->content));
    if (rc != kOk) return c->failure = rc;
  }
  code_t rc = func_push(c->values, c->data, &v);
  if (rc != kOk) {
    // The copy belongs to the array only once the push has succeeded; until then it must be freed
    // here.
    value_free(&v);
    return c->failure = rc;
  }
  return kOk;
}

void* BookSheet(calc_context* ctx, int32_t index) {
  return book_sheet_at(sheet_book(ctx->sheet), uint32_t(index));
}

}  // namespace

code_t formula_range_collect_numbers(calc_operand* result, const area_ref* area, void** data,
                                     grow_array* numbers, calc_context* ctx, uint16_t flags) {
  NumberCollect c{result, data, numbers, flags};
  // The last argument asks for missing cells as well, and is true just when empties are to be
  // counted.
  code_t rc = func_area_walk(area, ctx, VisitNumber, &c, (flags & kCollectSkipEmpty) == 0);
  if (rc == kSheetErrRef) {
    operand_init_error(result, kErrorRef);
  } else if (rc != kOk && operand_value(result)->kind != kValueError) {
    operand_init_error(result, kErrorMemory);  // the cell store could not be read
  }
  return rc;
}

void func_values_free(grow_array* values, void** data) {
  // The values must be freed before the array that holds them. A null *data is accepted.
  calc_value* v = static_cast<calc_value*>(*data);
  for (uint32_t i = 0; v != nullptr && i < values->count; ++i) value_free(&v[i]);
  grow_array_free(values, data);
}

code_t formula_range_collect_values(calc_operand* result, const area_ref* area, void** data,
                                    grow_array* values, calc_context* ctx) {
  ValueCollect c{data, values, kOk};
  // Passes true so that missing cells are visited too.
  code_t rc = func_area_walk(area, ctx, VisitValue, &c, true);
  if (rc == kOk) return kOk;
  if (rc == kSheetErrRef) {
    operand_init_error(result, kErrorRef);
  } else if (c.failure != kOk) {
    func_values_free(values, data);
    operand_init_error(result, kErrorMemory);
  } else {
    operand_init_error(result, kErrorValue);
    rc = kSheetErrValue;
  }
  return rc;
}

code_t func_db_field_column(const area_ref* database, const calc_operand* field, int32_t* offset,
                            calc_context* ctx) {
  *offset = -1;
  // A numeric field is a position counted from 1, so 3 gives offset 2. A text field is looked up
  // among the headings in the first row of the database's first sheet. When no heading matches,
  // the return is still kOk and *offset stays -1, so callers must test both.
  const calc_value* v = func_plain_value(field);
  if (v->kind == kValueInt || v->kind == kValueNumber || v->kind == kValueBool) {
    *offset = value_to_int(v) - 1;
    return kOk;
  }
  int32_t s1 = 0, s2 = 0;
  uint32_t rect[4];
  code_t rc = func_area_bounds(database, ctx, &s1, &s2, rect);
  if (rc != kOk) return rc;
  wchar* name = value_to_text(v, ctx->locale);
  if (name == nullptr) return kErrMemory;
  void* sheet = BookSheet(ctx, s1);
  for (uint32_t col = rect[1]; sheet != nullptr && col <= rect[3]; ++col) {
    cell_handle cell = nullptr;
    rc = formula_read_cell(ctx, sheet, col, rect[0], &cell);
    if (rc != kOk) break;
    const calc_value* h = cell != nullptr ? func_plain_value(&cell->content) : nullptr;
    // The comparison ignores case and the first match wins, so a repeated heading selects its
    // leftmost column. It must be finished before the release below, because h points into the
    // cell.
    bool same = h != nullptr && h->kind == kValueText &&
                wstr_icmp(h->u.text != nullptr ? h->u.text : u"", name) == 0;
    cell_handle_release(&cell);
    if (same) {
      *offset = int32_t(col - rect[1]);
      break;
    }
  }
  std::free(name);
  return rc;
}

// Releases each item's operand contents, then the operand block, then the item array and finally
// the rows. Null rows are accepted.
void func_db_criteria_free(criteria_row* rows, int32_t count) {
  for (int32_t r = 0; rows != nullptr && r < count; ++r) {
    for (uint32_t i = 0; i < rows[r].count; ++i) {
      operand_free(rows[r].items[i].data);
      std::free(rows[r].items[i].data);
    }
    std::free(rows[r].items);
  }
  std::free(rows);
}

namespace {

// Does for one unfinished row what func_db_criteria_free does for finished ones; items may be null
// when count is 0.
void FreeItems(criteria_item* items, uint32_t count) {
  criteria_row row{items, count};
  for (uint32_t i = 0; i < row.count; ++i) {
    operand_free(row.items[i].data);
    std::free(row.items[i].data);
  }
  std::free(items);
}

}  // namespace

code_t func_db_criteria_rows(grow_array* rows, void** data, const int32_t* column_map,
                             void* criteria_sheet, uint32_t first_col, uint32_t first_row,
                             uint32_t last_col, uint32_t last_row, const calc_locale* locale) {
  // Each sheet row becomes one criteria_row. On failure the rows pushed earlier stay in *data, and
  // the caller has to free them.
  for (uint32_t row = first_row; row <= last_row; ++row) {
    grow_array items_desc{sizeof(criteria_item), 0, 0};
    void* items = nullptr;
    code_t rc = kOk;
    for (uint32_t col = first_col; col <= last_col && rc == kOk; ++col) {
      // A negative entry marks a criteria column with no matching database column; its conditions
      // are ignored.
      if (column_map[col - first_col] < 0) continue;
      cell_handle cell = nullptr;
      rc = sheet_get_cell(criteria_sheet, col, row, &cell);
      if (rc != kOk || cell == nullptr) continue;
      if (cell->content.kind != kOperandArea && func_plain_value(&cell->content)->kind != kValueEmpty) {
        // Zeroed first because the criterion is freed below even when parsing fails.
        func_criteria fc{};
        rc = func_criteria_parse(&fc, &cell->content, locale);
        // The item needs an operand that outlives this loop pass, so the criterion moves to the
        // heap. After the struct copy, held is the sole owner and fc.criterion must not be freed
        // as well.
        calc_operand* held = rc == kOk ? static_cast<calc_operand*>(std::malloc(sizeof(calc_operand)))
                                       : nullptr;
        if (rc == kOk && held == nullptr) rc = kErrMemory;
        if (rc == kOk) {
          *held = fc.criterion;
          criteria_item item{fc.handler, held, column_map[col - first_col]};
          rc = grow_array_push(&items_desc, &items, &item);
          if (rc != kOk) {
            operand_free(held);
            std::free(held);
          }
        } else {
          operand_free(&fc.criterion);
        }
      }
      cell_handle_release(&cell);
    }
    // A row without items would match every record in func_db_row_matches, so it is not added.
    if (rc == kOk && items_desc.count > 0) {
      criteria_row r{static_cast<criteria_item*>(items), items_desc.count};
      rc = grow_array_push(rows, data, &r);
      // The item array now belongs to the pushed row, so FreeItems must be skipped.
      if (rc == kOk) continue;
    }
    FreeItems(static_cast<criteria_item*>(items), items_desc.count);
    if (rc != kOk) return rc;
  }
  return kOk;
}

code_t func_db_criteria_build(const area_ref* database, const area_ref* criteria,
                              criteria_row** rows, int32_t* count, calc_context* ctx) {
  *rows = nullptr;
  *count = 0;
  int32_t s1 = 0, s2 = 0;
  uint32_t rect[4];
  code_t rc = func_area_bounds(criteria, ctx, &s1, &s2, rect);
  if (rc != kOk) return rc;
  uint32_t cols = rect[3] - rect[1] + 1;
  // Holds one entry for each criteria column: the sheet column to test, or -1.
  int32_t* map = static_cast<int32_t*>(std::malloc(cols * sizeof(int32_t)));
  if (map == nullptr) return kErrMemory;
  int32_t d1 = 0, d2 = 0;
  uint32_t drect[4];
  rc = func_area_bounds(database, ctx, &d1, &d2, drect);
  grow_array desc{sizeof(criteria_row), 0, 0};
  void* data = nullptr;
  // The map is rebuilt for each sheet of the criteria area, while the rows add up across sheets. A
  // failed bounds call above skips the loop and still reaches the cleanup.
  for (int32_t s = s1; rc == kOk && s <= s2; ++s) {
    void* sheet = BookSheet(ctx, s);
    if (sheet == nullptr) {
      rc = kSheetErrRef;
      break;
    }
    for (uint32_t c = 0; rc == kOk && c < cols; ++c) {
      map[c] = -1;
      cell_handle cell = nullptr;
      rc = formula_read_cell(ctx, sheet, rect[1] + c, rect[0], &cell);
      if (rc != kOk || cell == nullptr) continue;
      bool blank = cell->content.kind == kOperandArea ||
                   operand_value(&cell->content)->kind == kValueEmpty;
      int32_t offset = -1;
      if (!blank) rc = func_db_field_column(database, &cell->content, &offset, ctx);
      // Turns the offset into a sheet column: a database starting at column 2 with a match at
      // offset 1 gives 3.
      if (rc == kOk && offset >= 0) map[c] = int32_t(drect[1]) + offset;
      cell_handle_release(&cell);
    }
    // The first row holds the headings, so an area of one row yields no criteria.
    if (rc == kOk && rect[2] > rect[0])
      rc = func_db_criteria_rows(&desc, &data, map, sheet, rect[1], rect[0] + 1, rect[3], rect[2],
                                 ctx->locale);
  }
  std::free(map);
  if (rc != kOk) {
    // Rows built before the failure are released here, and the caller keeps the null pointer and
    // zero count set at the start.
    func_db_criteria_free(static_cast<criteria_row*>(data), int32_t(desc.count));
    return rc;
  }
  *rows = static_cast<criteria_row*>(data);
  *count = int32_t(desc.count);
  return kOk;
}

int func_db_row_matches(void* sheet, uint32_t row, const criteria_row* rows, int32_t count) {
  // Stands in for a missing cell, so a matcher still gets an operand and can accept or reject
  // emptiness.
  calc_operand empty;
  operand_init_empty(&empty);
  for (int32_t r = 0; r < count; ++r) {
    bool all = true;
    for (uint32_t i = 0; all && i < rows[r].count; ++i) {
      const criteria_item& item = rows[r].items[i];
      cell_handle cell = nullptr;
      // A cell that cannot be read makes the row fail; the error is not reported.
      if (item.column < 0 || sheet_get_cell(sheet, uint32_t(item.column), row, &cell) != kOk) {
        all = false;
        break;
      }
      all = item.matcher(cell != nullptr ? &cell->content : &empty, item.data) != 0;
      cell_handle_release(&cell);
    }
    // One fully satisfied row is enough. With no rows at all the answer is 0.
    if (all) return 1;
  }
  return 0;
}

code_t func_db_collect_field(const area_ref* database, int32_t field_offset,
                             const criteria_row* rows, int32_t count, calc_context* ctx,
                             void** data, grow_array* numbers, uint16_t flags) {
  int32_t s1 = 0, s2 = 0;
  uint32_t rect[4];
  code_t rc = func_area_bounds(database, ctx, &s1, &s2, rect);
  if (rc != kOk) return rc;
  // field_offset counts from the database's first column and must not be negative, so a -1 from
  // func_db_field_column has to be handled before this call.
  uint32_t col = rect[1] + uint32_t(field_offset);
  for (int32_t s = s1; s <= s2; ++s) {
    void* sheet = BookSheet(ctx, s);
    if (sheet == nullptr) return kSheetErrRef;
    // Starts one below the heading row.
    for (uint32_t row = rect[0] + 1; row <= rect[2]; ++row) {
      cell_handle cell = nullptr;
      rc = formula_read_cell(ctx, sheet, col, row, &cell);
      if (rc != kOk) return rc;
      static const calc_value kEmpty = {};
      const calc_value* v = &kEmpty;
      bool skip = false;
      if (cell == nullptr) {
        skip = (flags & kCollectSkipEmpty) != 0;
      } else if (cell->content.kind == kOperandArea) {
        skip = true;
      } else {
        v = operand_value(&cell->content);
        skip = Skipped(&v, flags);
      }
      // The skip test runs first, so criteria are not evaluated for cells that would not count.
      // The conversion must come before the release, since v may point into the cell.
      if (!skip && func_db_row_matches(sheet, row, rows, count)) {
        double d = value_to_number(v);  // texts and errors count 0, booleans 1 or 0
        rc = func_push(numbers, data, &d);
      }
      cell_handle_release(&cell);
      if (rc != kOk) return rc;
    }
  }
  return kOk;
}

}  // namespace sheet
