// Aggregate and statistical functions: the numbers of the arguments gathered into one array,
// then reduced by an aggregate routine; COUNT, COUNTA and COUNTBLANK count cells.
#include <cmath>
#include <cstdlib>

#include "sheet/engine/cell_store.h"
#include "sheet/formula/function_library.h"

namespace sheet {
namespace {

// Turns function arguments into one number or one error. SUM and its relatives go through Reduce,
// which has func_collect_numbers flatten the arguments into a temporary array of doubles, runs one
// aggregate routine over it and releases it. The aggregates build on each other: deviations use
// the average, which uses the sum, and Spread derives the variances from the deviations. The
// counting functions share Count or walk the area themselves. Results go through helpers that free
// the old result first, so it must be an initialised operand on entry.
constexpr uint16_t kSumRule = 0x309;      // numbers only; an error cell is the result
constexpr uint16_t kNumbersOnly = 0x249;  // COUNT: errors skipped too
constexpr uint16_t kNonEmpty = 0x282;     // COUNTA: every existing non-empty cell
// Constant arrays: numbers collected, an error element passed on.
constexpr uint32_t kArrayRule = kCoerceCollectError | kCoercePassError;

// A failed push leaves the memory error in result, so callers need only pass the status on.
code_t Push(grow_array* numbers, void** data, calc_operand* result, double d) {
  code_t rc = grow_array_push(numbers, data, &d);
  if (rc != kOk) func_error(result, kErrorMemory);
  return rc;
}

}  // namespace

// Appends in argument order. Text, logical and empty single values are skipped, and the first
// error stops the loop with that error in result. The caller frees the array on success and
// failure alike.
code_t func_collect_numbers(calc_context* ctx, const calc_operand* args, uint32_t count,
                            grow_array* numbers, void** data, calc_operand* result) {
  for (uint32_t i = 0; i < count; ++i) {
    const calc_operand* a = &args[i];
    code_t rc = kOk;
    if (a->kind == kOperandArea) {
      rc = formula_range_collect_numbers(result, a->u.area, data, numbers, ctx, kSumRule);
    } else {
      const calc_value* v = operand_value(a);
      // Only a constant array gives all its elements; an array from any other operand counts by
      // its first element, through func_plain_value.
      if (v->kind == kValueArray && a->kind == kOperandConstant) {
        rc = operand_array_collect_numbers(v, result, numbers, data, kArrayRule);
      } else {
        v = func_plain_value(a);
        if (v->kind == kValueError) {
          func_error(result, v->u.error);
          rc = kSheetErrPassedOn;
        } else if (func_is_numeric(v)) {
          rc = Push(numbers, data, result, value_to_number(v));
        }
      }
    }
    // Every failure becomes this one status, which tells Reduce to look for the error value in the
    // operand and not to translate the status.
    if (rc != kOk) return kErrUnknown;
  }
  return kOk;
}

// ---- aggregates

code_t func_agg_sum(const double* x, int32_t n, double* out) {
  if (n < 0) return kSheetErrValue;
  double s = 0;
  for (int32_t i = 0; i < n; ++i) s += x[i];
  if (n == 0) {
    *out = 0;
    return kOk;
  }
  // The second pass gathers what the first sum lost to rounding.
  double m = s / n, residue = 0;
  // For {1e16, 1, 1, 0} the first pass loses both ones and gives 1e16. The mean is 2.5e15, the
  // differences from it add up to 2, and the result is 1e16 + 2. If the first sum overflowed, the
  // residue is not finite and the plain sum is returned, which func_number later turns into #NUM!.
  for (int32_t i = 0; i < n; ++i) residue += x[i] - m;
  *out = std::isfinite(residue) ? residue + s : s;
  return kOk;
}

code_t func_agg_average(const double* x, int32_t n, double* out) {
  if (n < 0) return kSheetErrValue;
  if (n == 0) return kSheetErrDiv0;
  double s = 0;
  // The status can be ignored: the sum fails only for a negative n, which is already ruled out.
  func_agg_sum(x, n, &s);
  *out = s / n;
  return kOk;
}

code_t func_agg_count(const double*, int32_t n, double* out) {
  if (n < 0) return kSheetErrValue;
  *out = n;
  return kOk;
}

// Sum of squared distances from the mean: {1, 2, 3, 4} has mean 2.5 and gives 5. An empty array
// fails with the average's division error.
code_t func_agg_devsq(const double* x, int32_t n, double* out) {
  double m = 0;
  code_t rc = func_agg_average(x, n, &m);
  if (rc != kOk) return rc;
  double s = 0;
  for (int32_t i = 0; i < n; ++i) s += (x[i] - m) * (x[i] - m);
  *out = s;
  return kOk;
}

namespace {

// The divisor is n - less_by, and least must be greater than less_by to keep it above zero. With
// deviations of 5 over four numbers, less_by 1 gives a variance of 5/3 and less_by 0 gives 1.25.
code_t Spread(const double* x, int32_t n, int32_t least, int32_t less_by, bool root, double* out) {
  if (n < 0) return kSheetErrValue;
  if (n < least) return kSheetErrDiv0;
  double d = 0;
  code_t rc = func_agg_devsq(x, n, &d);
  if (rc != kOk) return rc;
  d /= n - less_by;
  *out = root ? std::sqrt(d) : d;
  return kOk;
}

}  // namespace

// The sample forms need two numbers, since one would leave a divisor of 0; the population forms
// below accept a single one.
code_t func_agg_stdev(const double* x, int32_t n, double* out) { return Spread(x, n, 2, 1, true, out); }
code_t func_agg_stdevp(const double* x, int32_t n, double* out) { return Spread(x, n, 1, 0, true, out); }
code_t func_agg_var(const double* x, int32_t n, double* out) { return Spread(x, n, 2, 1, false, out); }
code_t func_agg_varp(const double* x, int32_t n, double* out) { return Spread(x, n, 1, 0, false, out); }

code_t func_agg_max(const double* x, int32_t n, double* out) {
  if (n < 0) return kSheetErrValue;
  // Starting from the first element and not from 0 keeps all-negative input right: {-5, -2} gives
  // -2. An empty array gives 0.
  double m = n > 0 ? x[0] : 0;
  for (int32_t i = 1; i < n; ++i)
    if (x[i] > m) m = x[i];
  *out = m;
  return kOk;
}

code_t func_agg_min(const double* x, int32_t n, double* out) {
  if (n < 0) return kSheetErrValue;
  double m = n > 0 ? x[0] : 0;
  for (int32_t i = 1; i < n; ++i)
    if (x[i] < m) m = x[i];
  *out = m;
  return kOk;
}

code_t func_agg_product(const double* x, int32_t n, double* out) {
  if (n < 0) return kSheetErrValue;
  // The product of no numbers is 0 here, not 1.
  double p = n > 0 ? 1 : 0;
  for (int32_t i = 0; i < n; ++i) p *= x[i];
  *out = p;
  return kOk;
}

// ---- the functions

namespace {

// SUM keeps the error found; the others give #VALUE! for it. Memory gives 0x105 for all.
calc_operand* Reduce(calc_operand* result, calc_context* ctx, const calc_operand* args,
                     uint32_t count, func_aggregate aggregate, bool keep_error) {
  grow_array desc{sizeof(double), 0, 0};
  void* data = nullptr;
  // Errors are gathered apart from result, which is written only once the outcome is known.
  calc_operand err;
  operand_init_empty(&err);
  code_t rc = func_collect_numbers(ctx, args, count, &desc, &data, &err);
  double value = 0;
  if (rc == kOk) rc = aggregate(static_cast<const double*>(data), int32_t(desc.count), &value);
  // Released before any return, so the failure paths below cannot leak it.
  grow_array_free(&desc, &data);
  // The collection failed and left its error in err. Failures of the aggregates carry other
  // statuses and are translated further down.
  if (rc == kErrUnknown) {
    const calc_value* e = operand_value(&err);
    // Read before err is freed.
    uint32_t code = e->kind == kValueError ? e->u.error : kErrorValue;
    // For an argument that is #N/A, SUM returns #N/A and MAX returns #VALUE!.
    if (!keep_error && code != kErrorMemory) code = kErrorValue;
    operand_free(&err);
    return func_error(result, code);
  }
  operand_free(&err);
  // Reached when an aggregate refuses its input, such as an average of no numbers.
  if (rc != kOk) return func_status(result, rc);
  return func_number(result, value);
}

}  // namespace

// The one function here that passes keep_error as true.
calc_operand* func_sum(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  return Reduce(result, ctx, args, count, func_agg_sum, true);
}
calc_operand* func_average(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  return Reduce(result, ctx, args, count, func_agg_average, false);
}
calc_operand* func_min(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  return Reduce(result, ctx, args, count, func_agg_min, false);
}
calc_operand* func_max(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  return Reduce(result, ctx, args, count, func_agg_max, false);
}
calc_operand* func_product(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  return Reduce(result, ctx, args, count, func_agg_product, false);
}
// Fewer than two numbers give the division error from Spread.
calc_operand* func_stdev(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  return Reduce(result, ctx, args, count, func_agg_stdev, false);
}
calc_operand* func_stdevp(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  return Reduce(result, ctx, args, count, func_agg_stdevp, false);
}
calc_operand* func_var(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  return Reduce(result, ctx, args, count, func_agg_var, false);
}
calc_operand* func_varp(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  return Reduce(result, ctx, args, count, func_agg_varp, false);
}

namespace {

// Counts the collected numbers of an area under the flags; -1 with the error in result.
int64_t AreaCount(calc_operand* result, const area_ref* area, calc_context* ctx, uint16_t flags) {
  grow_array desc{sizeof(double), 0, 0};
  void* data = nullptr;
  code_t rc = formula_range_collect_numbers(result, area, &data, &desc, ctx, flags);
  // Taken before the free, which is handed the same descriptor.
  int64_t n = desc.count;
  grow_array_free(&desc, &data);
  return rc == kOk ? n : -1;
}

// With all set it counts whatever is not empty, errors included; otherwise numbers only.
calc_operand* Count(calc_operand* result, calc_context* ctx, const calc_operand* args,
                    uint32_t count, bool all) {
  int64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const calc_operand* a = &args[i];
    if (a->kind == kOperandArea) {
      calc_operand err;
      operand_init_empty(&err);
      int64_t n = AreaCount(&err, a->u.area, ctx, all ? kNonEmpty : kNumbersOnly);
      if (n < 0) {
        // COUNT and COUNTA skip what does not count; only a failure of the walk ends them.
        const calc_value* e = operand_value(&err);
        // A failed walk that left no error value is reported as a read error.
        uint32_t code = e->kind == kValueError ? e->u.error : kErrorRead;
        operand_free(&err);
        return func_error(result, code);
      }
      total += n;
      continue;
    }
    const calc_value* v = operand_value(a);
    if (v->kind == kValueArray && a->kind == kOperandConstant) {
      uint32_t cells = uint32_t(v->u.array.rows) * v->u.array.cols;
      for (uint32_t k = 0; k < cells; ++k) {
        uint32_t kind = v->u.array.elems[k].kind;
        // For {1,"a",TRUE} COUNT adds 1 and COUNTA adds 3.
        if (all ? kind != kValueEmpty : (kind == kValueInt || kind == kValueNumber)) ++total;
      }
      continue;
    }
    v = func_plain_value(a);
    // Only a truly empty value is skipped for both; a text without characters still counts for
    // COUNTA.
    if (v->kind == kValueEmpty) continue;
    if (all) {
      ++total;
      continue;
    }
    if (v->kind == kValueError || v->kind == kValueText || v->kind == kValueBool) continue;
    ++total;
  }
  return func_number(result, double(total));
}

struct Blank {
  int32_t count;
};

// A null cell stands for a position without one and counts as blank, as does a text without
// characters. Returning kOk each time keeps the walk going to the end of the area.
code_t VisitBlank(void* data, uint32_t, void*, uint32_t, uint32_t, cell_handle cell) {
  Blank* b = static_cast<Blank*>(data);
  const calc_value* v = cell != nullptr ? func_plain_value(&cell->content) : nullptr;
  if (v == nullptr || v->kind == kValueEmpty ||
      (v->kind == kValueText && (v->u.text == nullptr || v->u.text[0] == 0)))
    ++b->count;
  return kOk;
}

}  // namespace

calc_operand* func_count(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  return Count(result, ctx, args, count, false);
}

calc_operand* func_counta(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  return Count(result, ctx, args, count, true);
}

// Reads args[0] without checking the count, so the caller must pass at least one argument.
calc_operand* func_countblank(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  if (args[0].kind == kOperandArea) {
    Blank b{0};
    code_t rc = func_area_walk(args[0].u.area, ctx, VisitBlank, &b);
    // The area names a sheet that is deleted or cannot be found.
    if (rc == kSheetErrRef) return func_error(result, kErrorRef);
    if (rc != kOk) return func_error(result, kErrorMemory);
    operand_free(result);
    operand_init_int(result, b.count);
    return result;
  }
  // A single value follows the same blank rule as a cell and gives 1 or 0.
  const calc_value* v = func_plain_value(&args[0]);
  bool blank = v->kind == kValueEmpty ||
               (v->kind == kValueText && (v->u.text == nullptr || v->u.text[0] == 0));
  // The old result is freed only after the argument has been tested.
  operand_free(result);
  operand_init_int(result, blank ? 1 : 0);
  return result;
}

}  // namespace sheet
