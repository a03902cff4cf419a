// Criteria (a value, or a text such as >=10 or <>abc) turned into matchers; COUNTIF, SUMIF and
// the database functions.
#include <cstdlib>
#include <cstring>

#include "sheet/engine/cell_store.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/function_library.h"

namespace sheet {
namespace {

// Kinds of a comparison: 0 numeric, 1 boolean, 2 error, 3 text, -1 anything else.
int Class(const calc_value* v) {
  // Integers and numbers share class 0, so 3 and 3.0 compare by value. Empty and array values fall
  // to -1, which Order refuses, so they satisfy none of the matchers.
  switch (v->kind) {
    case kValueInt: case kValueNumber: return 0;
    case kValueBool: return 1;
    case kValueError: return 2;
    case kValueText: return 3;
    default: return -1;
  }
}

// A null text pointer is read as an empty string, so the comparisons below need no null check.
const wchar* TextOf(const calc_value* v) { return v->u.text != nullptr ? v->u.text : u""; }

// Orders a cell against a criterion of the same class: -1, 0, 1; 2 when they do not compare.
int Order(const calc_operand* cell, const calc_operand* criterion) {
  const calc_value* a = func_plain_value(cell);
  const calc_value* b = func_plain_value(criterion);
  int ca = Class(a), cb = Class(b);
  // Past this line both values have the same class, so each case may read the same union member
  // from a and b. Text "5" against the number 5 ends here with 2.
  if (ca < 0 || ca != cb) return 2;
  switch (ca) {
    case 0: {
      double x = value_to_number(a), y = value_to_number(b);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    // Flags are reduced to 0 or 1 first, so two different nonzero flags still count as the same
    // true; true against false gives 1.
    case 1: return int(a->u.flag != 0) - int(b->u.flag != 0);
    case 2: {
      // Errors are ranked by their index, not by the raw code, so < and > on error values follow
      // the order error_code_index defines.
      uint32_t x = error_code_index(a->u.error), y = error_code_index(b->u.error);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    default: {
      // The result is folded to exactly -1, 0 or 1 because the matchers test for those values and
      // 2 is reserved for a mismatch.
      int c = -wstr_icmp(TextOf(a), TextOf(b));  // wstr_icmp answers b against a
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
  }
}

}  // namespace

// Equality alone accepts a text cell holding "10" for the criterion 10. The ordering matchers go
// straight to Order, where that pair gives 2, so the same cell fails >=10.
int func_crit_equal(const calc_operand* cell, const calc_operand* criterion) {
  const calc_value* a = func_plain_value(cell);
  const calc_value* b = func_plain_value(criterion);
  double d = 0;
  // The one conversion: a text cell that reads as a number meets a numeric criterion.
  if (a->kind == kValueText && func_is_numeric(b) && text_to_number(a->u.text, &d))
    return d == value_to_number(b) ? 1 : 0;
  // Text that does not read as a number arrives here too, and against a numeric criterion Order
  // gives 2, hence no match.
  return Order(cell, criterion) == 0 ? 1 : 0;
}

int func_crit_not_equal(const calc_operand* cell, const calc_operand* criterion) {
  int o = Order(cell, criterion);
  // Both accepted answers are spelled out because a plain o != 0 would let 2 through. As it
  // stands, a cell holding 5 does not satisfy <>abc, and neither does an empty one.
  return o == -1 || o == 1 ? 1 : 0;
}

int func_crit_less(const calc_operand* cell, const calc_operand* criterion) {
  return Order(cell, criterion) == -1 ? 1 : 0;
}

int func_crit_greater(const calc_operand* cell, const calc_operand* criterion) {
  return Order(cell, criterion) == 1 ? 1 : 0;
}

int func_crit_less_equal(const calc_operand* cell, const calc_operand* criterion) {
  int o = Order(cell, criterion);
  return o == -1 || o == 0 ? 1 : 0;
}

int func_crit_greater_equal(const calc_operand* cell, const calc_operand* criterion) {
  int o = Order(cell, criterion);
  // A test of o >= 0 would also accept 2, so cells of another class would pass.
  return o == 1 || o == 0 ? 1 : 0;
}

// The criterion in out is overwritten without being freed, so it must own nothing on entry. After
// kOk it may own a copied value or text, which the caller releases with operand_free.
code_t func_criteria_parse(func_criteria* out, const calc_operand* arg, const calc_locale* locale) {
  // Equality stands unless an operator is found below, so a plain 10 or abc means "equal to".
  out->handler = func_crit_equal;
  operand_init_empty(&out->criterion);
  const calc_value* v = func_plain_value(arg);
  // An empty criterion argument becomes the integer 0: it matches cells holding 0, not empty
  // cells, whose class is -1.
  if (v->kind == kValueEmpty) {
    operand_init_int(&out->criterion, 0);
    return kOk;
  }
  // Numbers, booleans and errors need no parsing; the value is copied and compared by equality.
  if (v->kind != kValueText) return value_copy(&out->criterion.u.value, v);
  const wchar* t = TextOf(v);
  struct Op {
    const char16_t* text;
    criteria_matcher handler;
  };
  // The first prefix that fits wins, so the two-character operators must stand before the
  // one-character ones. With "<" first, "<=5" would leave "=5" as the operand.
  static const Op kOps[] = {{u"<=", func_crit_less_equal}, {u">=", func_crit_greater_equal},
                            {u"<>", func_crit_not_equal},  {u"<", func_crit_less},
                            {u"=", func_crit_equal},       {u">", func_crit_greater}};
  for (const Op& op : kOps) {
    uint32_t n = wstr_len(op.text);
    if (wstr_ncmp(t, op.text, n) == 0) {
      out->handler = op.handler;
      // For ">=10", n is 2 and t moves on to "10". Just one operator is taken; whatever follows it
      // belongs to the operand.
      t += n;
      break;
    }
  }
  double d = 0;
  uint32_t code = 0;
  // The first reading that succeeds fixes the criterion's class, and with it the cells that can
  // match. "10" becomes a number before it could be kept as text, so >=10 tests numeric cells.
  if (text_to_number(t, &d)) {
    operand_init_number(&out->criterion, d);
  } else if (wstr_icmp(t, bool_keyword_text(0, locale)) == 0) {
    // Keyword 0 is the word for true and keyword 1 the word for false, the reverse of the flags
    // stored.
    operand_init_bool(&out->criterion, 1);
  } else if (wstr_icmp(t, bool_keyword_text(1, locale)) == 0) {
    operand_init_bool(&out->criterion, 0);
  } else if (error_text_parse(t, wstr_len(t), locale, &code) > 0) {
    operand_init_error(&out->criterion, code);
  } else {
    // t points into the argument's own text, so the criterion gets a copy it can own. "<>abc"
    // leaves "abc" here.
    wchar* copy = wstr_dup(t);
    // The criterion is still empty at this point, so a caller has nothing to release after this
    // failure.
    if (copy == nullptr) return kErrMemory;
    operand_init_text(&out->criterion, copy);
  }
  return kOk;
}

namespace {

// A criteria argument that is itself a range has no single value: #VALUE!.
code_t ParseArgument(func_criteria* fc, const calc_operand* arg, calc_context* ctx,
                     calc_operand* result) {
  // Emptying the criterion first keeps it defined on the early return below.
  operand_init_empty(&fc->criterion);
  if (arg->kind == kOperandArea) {
    func_error(result, kErrorValue);
    return kSheetErrValue;
  }
  code_t rc = func_criteria_parse(fc, arg, ctx->locale);
  // Whatever the parse failure was, the result shows the memory error. On each failing path the
  // result is already filled, so callers return it as it is.
  if (rc != kOk) func_error(result, kErrorMemory);
  return rc;
}

// State passed through the walk's data pointer; fc is borrowed from func_countif's stack frame.
struct CountIf {
  func_criteria* fc;
  int32_t count;
};

code_t VisitCountIf(void* data, uint32_t, void*, uint32_t, uint32_t, cell_handle cell) {
  CountIf* c = static_cast<CountIf*>(data);
  // A null handle is a position without a cell. It is skipped before the matcher sees it, so it is
  // not counted even for the criterion 0.
  if (cell != nullptr && c->fc->handler(&cell->content, &c->fc->criterion)) ++c->count;
  return kOk;
}

}  // namespace

calc_operand* func_countif(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  // Both range checks come before the criterion is parsed, so these returns have nothing to free.
  if (args[0].kind != kOperandArea) return func_error(result, kErrorValue);
  if (args[0].u.area->first.sheet == kRefSheetDeleted || args[0].u.area->second.sheet == kRefSheetDeleted)
    return func_error(result, kErrorRef);
  func_criteria fc{};
  if (ParseArgument(&fc, &args[1], ctx, result) != kOk) return result;
  CountIf c{&fc, 0};
  code_t rc = func_area_walk(args[0].u.area, ctx, VisitCountIf, &c, false);
  // The criterion is released before rc is examined, so the error returns below need no cleanup of
  // their own.
  operand_free(&fc.criterion);
  if (rc == kSheetErrRef) return func_error(result, kErrorRef);
  if (rc != kOk) return func_error(result, kErrorRead);
  operand_free(result);
  operand_init_int(result, c.count);
  return result;
}

namespace {

// State of one SUMIF walk. The tested range's corner is kept beside the sum range's so that a
// matching cell's offset in one can be applied to the other.
struct SumIf {
  calc_context* ctx;
  func_criteria* fc;
  void* book;
  int32_t sum_first, sum_last;
  uint32_t top, left;        // the sum range's top-left corner
  uint32_t range_top, range_left;
  double sum;
  uint32_t error;            // an error value met in the sum range, else 0xFFFFFFFF
};

code_t VisitSumIf(void* data, uint32_t sheet_offset, void*, uint32_t row, uint32_t col,
                  cell_handle cell) {
  SumIf* s = static_cast<SumIf*>(data);
  if (cell == nullptr || !s->fc->handler(&cell->content, &s->fc->criterion)) return kOk;
  // The tested sheet's offset selects the sheet to sum, held at the last one of the sum range. If
  // that range covers sheets 2 to 3, offset 2 gives 4, which is cut back to 3.
  int32_t index = s->sum_first + int32_t(sheet_offset);
  if (index > s->sum_last) index = s->sum_last;
  void* sheet = book_sheet_at(s->book, uint32_t(index));
  if (sheet == nullptr) return kSheetErrRef;
  cell_handle target = nullptr;
  // Just the sum range's corner is used, not its size. Testing B2:B5 with the sum range D10:D11, a
  // match in B5 reads row 10 + (5 - 2) = 13, that is D13.
  code_t rc = formula_read_cell(s->ctx, sheet, s->left + (col - s->range_left), s->top + (row - s->range_top),
                                 &target);
  if (rc != kOk) return rc;
  // A missing cell, text or a boolean adds nothing; an error value is remembered.
  if (target != nullptr) {
    const calc_value* v = func_plain_value(&target->content);
    if (func_is_numeric(v)) s->sum += value_to_number(v);
    if (v->kind == kValueError) s->error = v->u.error;
  }
  // v points into the target cell, so the handle is released only after the number or error code
  // has been taken out.
  cell_handle_release(&target);
  // The first error ends the walk, since func_sumif then returns that error and drops the partial
  // sum.
  return s->error != 0xFFFFFFFF ? kAreaWalkStop : kOk;
}

// The number of a SUMIF item: an integer or number, an error value as the result, else 0.
calc_operand* ItemNumber(calc_operand* result, const calc_value* v) {
  if (v->kind == kValueError) return func_error(result, v->u.error);
  return func_number(result, func_is_numeric(v) ? value_to_number(v) : 0.0);
}

bool Deleted(const area_ref* a) {
  return a->first.sheet == kRefSheetDeleted || a->second.sheet == kRefSheetDeleted;
}

}  // namespace

calc_operand* func_sumif(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  const calc_operand* range = &args[0];
  // A null sum means the tested range is also the one summed.
  const calc_operand* sum = count > 2 ? &args[2] : nullptr;
  // Deleted sheets give #REF! and array values #VALUE!, for either range, before a criterion
  // exists that would need freeing.
  if (range->kind == kOperandArea && Deleted(range->u.area)) return func_error(result, kErrorRef);
  if (range->kind != kOperandArea && operand_value(range)->kind == kValueArray)
    return func_error(result, kErrorValue);
  if (sum != nullptr && sum->kind == kOperandArea && Deleted(sum->u.area))
    return func_error(result, kErrorRef);
  if (sum != nullptr && sum->kind != kOperandArea && operand_value(sum)->kind == kValueArray)
    return func_error(result, kErrorValue);
  func_criteria fc{};
  if (ParseArgument(&fc, &args[1], ctx, result) != kOk) return result;

  // The cell-by-cell walk needs real ranges on both sides; a plain value on either side leads to
  // the single test further down.
  if (range->kind == kOperandArea && (sum == nullptr || sum->kind == kOperandArea)) {
    // Without a third argument both corners coincide, so each matching cell adds its own value.
    const area_ref* sum_area = sum != nullptr ? sum->u.area : range->u.area;
    SumIf s{ctx, &fc, sheet_book(ctx->sheet), 0, 0, 0, 0, 0, 0, 0.0, 0xFFFFFFFF};
    uint32_t rect[4], range_rect[4];
    int32_t r1 = 0, r2 = 0;
    code_t rc = func_area_bounds(sum_area, ctx, &s.sum_first, &s.sum_last, rect);
    if (rc == kOk) rc = func_area_bounds(range->u.area, ctx, &r1, &r2, range_rect);
    s.top = rect[0];
    s.left = rect[1];
    s.range_top = range_rect[0];
    s.range_left = range_rect[1];
    if (rc == kOk) rc = func_area_walk(range->u.area, ctx, VisitSumIf, &s, false);
    operand_free(&fc.criterion);
    if (rc == kSheetErrRef) return func_error(result, kErrorRef);
    if (rc != kOk) return func_error(result, kErrorRead);
    // An error found in a summed cell replaces the total.
    if (s.error != 0xFFFFFFFF) return func_error(result, s.error);
    return func_number(result, s.sum);
  }

  // A single tested value: the range itself, or only the range's top-left cell.
  cell_handle tested = nullptr, summed = nullptr;
  const calc_operand* test = range;
  code_t rc = kOk;
  if (range->kind == kOperandArea) {
    // With a range here, the sum argument must be a plain value, so there is nothing to step
    // through in parallel and one cell is tested.
    rc = area_cell_at(&tested, range->u.area, 0, 0, ctx);
    test = tested != nullptr ? &tested->content : nullptr;
  }
  const calc_value* item = nullptr;
  static const calc_value kEmpty = {};
  if (rc == kOk && test != nullptr && fc.handler(test, &fc.criterion)) {
    // The value to return is the tested value itself, the top-left cell of the sum range, or the
    // plain sum argument, in that order of cases.
    if (sum == nullptr) {
      item = func_plain_value(test);
    } else if (sum->kind == kOperandArea) {
      rc = area_cell_at(&summed, sum->u.area, 0, 0, ctx);
      item = summed != nullptr ? func_plain_value(&summed->content) : &kEmpty;
    } else {
      item = func_plain_value(sum);
    }
  }
  operand_free(&fc.criterion);
  if (rc == kSheetErrRef) func_error(result, kErrorRef);
  else if (rc != kOk) func_error(result, kErrorRead);
  else ItemNumber(result, item != nullptr ? item : &kEmpty);
  // item may point into either cell, so both handles are held until ItemNumber has read it.
  cell_handle_release(&tested);
  cell_handle_release(&summed);
  return result;
}

namespace {

// rows belongs to the caller once DbPrepare returns true, and is released with
// func_db_criteria_free. database is borrowed from the arguments.
struct DbArgs {
  const area_ref* database;
  int32_t field;
  criteria_row* rows;
  int32_t row_count;
};

// Steps common to the database functions: checks, the field column, the criteria list. On
// failure the result holds the error and false comes back.
bool DbPrepare(calc_operand* result, calc_context* ctx, const calc_operand* args, DbArgs* db) {
  db->rows = nullptr;
  db->row_count = 0;
  const calc_operand* database = &args[0];
  const calc_operand* field = &args[1];
  const calc_operand* criteria = &args[2];
  if (database->kind != kOperandArea || field->kind == kOperandArea) {
    func_error(result, kErrorValue);
    return false;
  }
  const calc_value* fv = operand_value(field);
  // An error produced by a formula in the field argument becomes #VALUE!, while any other error
  // value there passes through with its own code just below.
  if (fv->kind == kValueArray || fv->kind == kValueEmpty ||
      (field->kind == kOperandFormula && fv->kind == kValueError)) {
    func_error(result, kErrorValue);
    return false;
  }
  if (fv->kind == kValueError) {
    func_error(result, fv->u.error);
    return false;
  }
  if (criteria->kind != kOperandArea) {
    func_error(result, kErrorValue);
    return false;
  }
  int32_t s1, s2;
  uint32_t drect[4], crect[4];
  code_t rc = func_area_bounds(database->u.area, ctx, &s1, &s2, drect);
  if (rc == kOk) rc = func_area_bounds(criteria->u.area, ctx, &s1, &s2, crect);
  if (rc != kOk) {
    func_status(result, rc);
    return false;
  }
  // Each range needs a heading row and at least one row under it, so equal top and bottom rows are
  // refused.
  if (drect[2] == drect[0] || crect[2] == crect[0]) {
    func_error(result, kErrorValue);
    return false;
  }
  rc = func_db_field_column(database->u.area, field, &db->field, ctx);
  if (rc != kOk) {
    func_status(result, rc);
    return false;
  }
  // The field is an offset from the database's left column. For A1:D10 the width term is 3, so 0
  // to 3 are accepted.
  if (db->field < 0 || uint32_t(db->field) > drect[3] - drect[1]) {
    func_error(result, kErrorValue);
    return false;
  }
  rc = func_db_criteria_build(database->u.area, criteria->u.area, &db->rows, &db->row_count, ctx);
  if (rc != kOk) {
    func_status(result, rc);
    return false;
  }
  db->database = database->u.area;
  return true;
}

// These flags go unchanged to func_db_collect_field. DCOUNT and DCOUNTA share func_agg_count and
// differ only in the flag they pass.
constexpr uint16_t kDbNumbersOnly = 0x249;
constexpr uint16_t kDbNonEmpty = 0x282;
constexpr uint16_t kDbSumRule = 0x309;

calc_operand* Database(calc_operand* result, calc_context* ctx, const calc_operand* args,
                       func_aggregate aggregate, uint16_t flags) {
  DbArgs db{};
  if (!DbPrepare(result, ctx, args, &db)) return result;
  grow_array desc{sizeof(double), 0, 0};
  void* data = nullptr;
  code_t rc = func_db_collect_field(db.database, db.field, db.rows, db.row_count, ctx, &data,
                                    &desc, flags);
  double value = 0;
  if (rc == kOk) rc = aggregate(static_cast<const double*>(data), int32_t(desc.count), &value);
  // The array and the criteria rows are released whether collecting and aggregating succeeded or
  // not.
  grow_array_free(&desc, &data);
  func_db_criteria_free(db.rows, db.row_count);
  if (rc != kOk) return func_status(result, rc);
  return func_number(result, value);
}

}  // namespace

#define SHEET_DATABASE_FUNCTION(name, aggregate, flags)                                         \
  calc_operand* name(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) { \
    return Database(result, ctx, args, aggregate, flags);                                      \
  }

SHEET_DATABASE_FUNCTION(func_dcount, func_agg_count, kDbNumbersOnly)
SHEET_DATABASE_FUNCTION(func_dcounta, func_agg_count, kDbNonEmpty)
SHEET_DATABASE_FUNCTION(func_dsum, func_agg_sum, kDbSumRule)
SHEET_DATABASE_FUNCTION(func_daverage, func_agg_average, kDbSumRule)
SHEET_DATABASE_FUNCTION(func_dmin, func_agg_min, kDbSumRule)
SHEET_DATABASE_FUNCTION(func_dmax, func_agg_max, kDbSumRule)
SHEET_DATABASE_FUNCTION(func_dproduct, func_agg_product, kDbSumRule)
SHEET_DATABASE_FUNCTION(func_dstdev, func_agg_stdev, kDbSumRule)
SHEET_DATABASE_FUNCTION(func_dstdevp, func_agg_stdevp, kDbSumRule)
SHEET_DATABASE_FUNCTION(func_dvar, func_agg_var, kDbSumRule)
SHEET_DATABASE_FUNCTION(func_dvarp, func_agg_varp, kDbSumRule)

#undef SHEET_DATABASE_FUNCTION

calc_operand* func_dget(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  DbArgs db{};
  if (!DbPrepare(result, ctx, args, &db)) return result;
  int32_t s1 = 0, s2 = 0;
  uint32_t rect[4];
  code_t rc = func_area_bounds(db.database, ctx, &s1, &s2, rect);
  // db.field counts from the database's left column; this turns it into a sheet column.
  uint32_t col = rect[1] + uint32_t(db.field);
  calc_value found{};
  uint32_t hits = 0, records = 0;
  void* book = sheet_book(ctx->sheet);
  for (int32_t s = s1; rc == kOk && s <= s2 && hits < 2; ++s) {
    void* sheet = book_sheet_at(book, uint32_t(s));
    if (sheet == nullptr) {
      rc = kSheetErrRef;
      break;
    }
    // The row after the headings is the first record. Two hits already settle the answer, so both
    // loops stop there.
    for (uint32_t row = rect[0] + 1; rc == kOk && row <= rect[2] && hits < 2; ++row) {
      // With no criteria rows each record qualifies, and records are counted instead of hits.
      bool take = db.row_count == 0;
      if (take) ++records;
      else if (!func_db_row_matches(sheet, row, db.rows, db.row_count)) continue;
      cell_handle cell = nullptr;
      rc = formula_read_cell(ctx, sheet, col, row, &cell);
      if (rc != kOk) break;
      const calc_value* v = cell != nullptr ? func_plain_value(&cell->content) : nullptr;
      if (db.row_count == 0) {
        if (records == 1 && v != nullptr) rc = value_copy(&found, v);
      } else if (v != nullptr && v->kind != kValueEmpty) {
        // Only the first hit is copied; the second merely proves that the answer is not unique.
        if (++hits == 1) rc = value_copy(&found, v);
      }
      cell_handle_release(&cell);
      if (db.row_count == 0 && records > 1) break;
    }
  }
  func_db_criteria_free(db.rows, db.row_count);
  operand_free(result);
  if (rc != kOk) {
    value_free(&found);
    return func_status(result, rc);
  }
  bool single = db.row_count == 0 ? records == 1 : hits == 1;
  if (!single) {
    value_free(&found);
    // More than one candidate gives #NUM!, none gives #VALUE!.
    return func_error(result, db.row_count == 0 ? (records > 1 ? kErrorNum : kErrorValue)
                                                : (hits > 1 ? kErrorNum : kErrorValue));
  }
  operand_init_empty(result);
  // Ownership of found passes to the result, which is why it is not freed on this path.
  result->u.value = found;
  return result;
}

}  // namespace sheet
