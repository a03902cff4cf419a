// Implementations of the built-in functions: result, context, arguments, argument count.
#pragma once

#include "sheet/formula/formula.h"
#include "sheet/formula/function_table.h"

namespace sheet {

// Gives the built-in functions one shared signature, the one builtin_impl describes, so a table
// row can hold any of them and a caller can reach them by number. Errors travel as values inside
// the returned operand, not as a separate status. The helpers further down work with code_t
// statuses or int answers instead, so a function has to turn a failure into an error operand
// before it returns. The usual path is to read or collect arguments, run a plain numeric routine
// on them, and wrap the number.
calc_operand* func_count(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_if(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_isna(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_iserror(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_sum(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_average(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_min(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_max(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
// By spreadsheet convention ROW without an argument means the formula's own cell. No operand
// describes that cell, so it can only come from ctx.
calc_operand* func_row(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_na(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
// By convention the first cash flow is already one period away and is discounted too: a single 110
// at 10% is worth 100, not 110.
calc_operand* func_npv(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_stdev(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_sin(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_cos(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_tan(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_atan(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
// PI needs no input, yet it keeps the full parameter list because builtin_impl has a single shape
// for all table rows.
calc_operand* func_pi(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_sqrt(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_exp(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_ln(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_log10(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_abs(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
// The INT convention rounds toward minus infinity, so -2.5 gives -3, where TRUNC gives -2. A plain
// C++ cast to an integer matches TRUNC, not INT.
calc_operand* func_int(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
// The ROUND convention sends halves away from zero (-2.5 gives -3) and accepts negative digit
// counts: 1250 with -2 digits gives 1300.
calc_operand* func_round(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_index(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_rept(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_mid(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_len(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_value(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_true(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_false(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_and(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_or(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_not(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
// The MOD convention gives the result the sign of the divisor: -7 with 3 gives 2, while C's fmod
// gives -1.
calc_operand* func_mod(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
// The database functions share one route. func_db_field_column finds the field,
// func_db_criteria_build makes the rows, func_db_collect_field gathers the numbers, and an
// aggregate reduces them. The built rows must last until collecting is over and then go to
// func_db_criteria_free.
calc_operand* func_dcount(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_dsum(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_daverage(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_dmin(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_dmax(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_dstdev(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_var(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_dvar(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_pv(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_fv(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_nper(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_pmt(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
// The rate has no general closed form in the annuity equation, which is why a root finder is
// declared below alongside the direct formulas.
calc_operand* func_rate(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
// Flows of -100 and then 110 give 10%. Flows that all have the same sign have no such rate,
// because the discounted sum never crosses zero.
calc_operand* func_irr(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
// MATCH counts from 1 by convention, while func_lookup_search answers from 0 with -1 for no match.
// A hit at 0 is therefore position 1, and the -1 has to be caught before one is added.
calc_operand* func_match(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_date(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
// A time is a fraction of a day: 6:00 is 0.25, which func_time_seconds turns back into 21600.
calc_operand* func_time(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_day(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_month(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_year(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_weekday(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_hour(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_minute(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_second(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_now(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_rows(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_columns(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
// The spreadsheet argument order is x and then y, the reverse of C's atan2(y, x), so passing the
// arguments straight through would mirror the angle.
calc_operand* func_atan2(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_asin(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_acos(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_choose(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_hlookup(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
// VLOOKUP searches down the first column. In values stored row by row, neighbours in a column lie
// one row width apart, which is what the stride of func_lookup_search allows for: with 4 columns
// the third key is at index 8. HLOOKUP's keys are adjacent, so its stride is 1.
calc_operand* func_vlookup(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_log(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_lower(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_upper(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_proper(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_left(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_right(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_exact(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_trim(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_replace(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_substitute(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_find(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
// By convention ISERR leaves out #N/A, which ISERROR includes, so the two are not interchangeable.
calc_operand* func_iserr(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_istext(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_isnumber(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_isblank(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_t(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_n(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_sln(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_syd(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_ddb(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_counta(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_product(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_fact(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_dproduct(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_isnontext(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_stdevp(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_varp(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_dstdevp(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_dvarp(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_trunc(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_islogical(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_dcounta(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_today(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
// DGET expects exactly one matching record, so unlike the other database functions it has to tell
// no match and several matches apart instead of reducing them.
calc_operand* func_dget(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_error_type(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
// The convention rounds away from zero to an even integer: 3 gives 4 and -1 gives -2.
calc_operand* func_even(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_odd(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_concatenate(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_power(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_radians(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_degrees(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
// The criterion needs parsing only once; the resulting handler can then be applied to each cell.
calc_operand* func_sumif(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_countif(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);
calc_operand* func_countblank(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count);

// ---- helpers the families share

// Visits every cell position of an area, sheet by sheet, row by row, column by column: the
// sheet's place among the area's sheets, the sheet, the position and its cell (null where
// there is none; released after the visit). A non-zero answer ends the walk and is given back
// (kAreaWalkStop ends it as a success). A deleted sheet gives 0x07371708 before any visit.
constexpr code_t kAreaWalkStop = 1;
// The data pointer is the caller's own state, handed through untouched by type. Test cell for null
// before reading it, and do not keep the handle after returning, because it is released then.
typedef code_t (*area_visitor)(void* data, uint32_t sheet_offset, void* sheet, uint32_t row,
                               uint32_t col, cell_handle cell);
// Empty positions are visited too, so the cost follows the size of the area and not its content:
// 1000 rows by 20 columns on 3 sheets means 60,000 calls unless the visitor stops early.
code_t func_area_walk(const area_ref* area, calc_context* ctx, area_visitor visit, void* data);
// The sheets of an area as book positions (first, last) and its resolved rectangle
// {first row, first column, last row, last column}; 0x07371708 for a deleted sheet.
code_t func_area_bounds(const area_ref* area, calc_context* ctx, int32_t* first_sheet,
                        int32_t* last_sheet, uint32_t rect[4]);

// Single-value rule: what one argument stands for. An area stands for its cell in the evaluated
// row. Gives 0 with *value set (the first element of an array; an empty value for a missing
// argument), 1 when the area finds no cell, or 2 when it fails, with *error set (#VALUE!,
// #REF!). The held cell, when one is taken, is released by the caller.
int func_single_value(const calc_operand* arg, calc_context* ctx, cell_handle* held,
                      const calc_value** value, uint32_t* error);
// The value of an operand (a formula's cached value), the first element of an array; an empty
// value for an area.
const calc_value* func_plain_value(const calc_operand* op);
// Whether a value is an integer or a number.
bool func_is_numeric(const calc_value* v);
// Result helpers: an error, a number (#NUM! when it is not finite), the error of a status code.
calc_operand* func_error(calc_operand* result, uint32_t code);
// Callers can let a calculation overflow and leave the check to this helper: e to the power 1000
// is infinite as a double and so ends up as #NUM!.
calc_operand* func_number(calc_operand* result, double v);
// Joins the two error styles: collectors and aggregates answer with a code_t, while a built-in
// function must answer with an operand.
calc_operand* func_status(calc_operand* result, code_t status);
// Arguments read with errors passed on (and the further coercion flags given): false when the
// argument gives an error, which is then the result.
bool func_arg_number(calc_operand* result, calc_context* ctx, const calc_operand* arg, double* out,
                     uint32_t flags = 0);
// On false the error is already in result, so the caller returns result at once and does not use
// *out.
bool func_arg_int(calc_operand* result, calc_context* ctx, const calc_operand* arg, int32_t* out,
                  uint32_t flags = 0);
// Unlike the two numeric readers it takes no coercion flags; the false answer has the same
// meaning.
bool func_arg_text(calc_operand* result, calc_context* ctx, const calc_operand* arg, wchar** out);

// ---- range collectors and database criteria

// Skip flags of the collectors.
enum : uint16_t {
  // Each flag is a separate bit, so they combine with |. All five together make 0x0A49, which fits
  // the uint16_t parameter of the collectors.
  kCollectSkipText = 0x0001,
  kCollectSkipBool = 0x0008,
  kCollectSkipError = 0x0040,
  kCollectSkipEmpty = 0x0200,
  kCollectSkipArray = 0x0800,
};

// The storage pointer is kept apart from the grow_array and passed by address, so the callee can
// replace the block. Read *data again after each call instead of keeping an older pointer.
code_t formula_range_collect_numbers(calc_operand* result, const area_ref* area, void** data,
                                     grow_array* numbers, calc_context* ctx, uint16_t flags);
// Takes no skip flags, so a caller that wants only some kinds of value has to sort them out
// afterwards.
code_t formula_range_collect_values(calc_operand* result, const area_ref* area, void** data,
                                    grow_array* values, calc_context* ctx);
// Takes both halves of what formula_range_collect_values fills, the array's bookkeeping and the
// address of its storage. They must belong to the same collection.
void func_values_free(grow_array* values, void** data);

// A criterion turned into a matcher: cell content, criterion -> 1 on a match.
typedef int (*criteria_matcher)(const calc_operand* cell, const calc_operand* criterion);
// Splits a test such as >=5 into a comparison and an operand holding 5, so the text is not read
// again for each cell.
struct func_criteria {
  criteria_matcher handler;
  // Held by value here, unlike the heap operand of criteria_item. Its address is what goes to the
  // handler as the second argument.
  calc_operand criterion;
};
code_t func_criteria_parse(func_criteria* out, const calc_operand* arg, const calc_locale* locale);
int func_crit_equal(const calc_operand* cell, const calc_operand* criterion);
int func_crit_not_equal(const calc_operand* cell, const calc_operand* criterion);
// The cell is the left side: cell 3 against criterion 5 matches here, and swapping the arguments
// would reverse the answer.
int func_crit_less(const calc_operand* cell, const calc_operand* criterion);
int func_crit_greater(const calc_operand* cell, const calc_operand* criterion);
int func_crit_less_equal(const calc_operand* cell, const calc_operand* criterion);
int func_crit_greater_equal(const calc_operand* cell, const calc_operand* criterion);

// One condition on one database column. Copying an item copies only the data pointer, so just one
// of the copies may release the operand.
struct criteria_item {
  criteria_matcher matcher;
  calc_operand* data;  // on the heap, owned by the item
  // It is absolute because func_db_row_matches receives a sheet and a row but no database area to
  // add an offset to. For a database starting at column 3, the field at offset 2 is stored as 5.
  int32_t column;      // absolute database column
};
// By the usual criteria convention the items of one row must all match, while separate rows are
// alternatives.
struct criteria_row {
  criteria_item* items;
  uint32_t count;
};

// The offset counts from the database's first column, the form func_db_collect_field expects, and
// must not be mixed with the absolute column in criteria_item.
code_t func_db_field_column(const area_ref* database, const calc_operand* field, int32_t* offset,
                            calc_context* ctx);
// Hands over an array and its length; keep both, since matching and func_db_criteria_free need the
// same count.
code_t func_db_criteria_build(const area_ref* database, const area_ref* criteria,
                              criteria_row** rows, int32_t* count, calc_context* ctx);
// The bounds come column first and then row, the opposite of the rectangle from func_area_bounds.
// All four are uint32_t, so the compiler will not notice a swap.
code_t func_db_criteria_rows(grow_array* rows, void** data, const int32_t* column_map,
                             void* criteria_sheet, uint32_t first_col, uint32_t first_row,
                             uint32_t last_col, uint32_t last_row, const calc_locale* locale);
// The operands belong to the items, so they have to be released before the item arrays that point
// to them, and those before the row array.
void func_db_criteria_free(criteria_row* rows, int32_t count);
int func_db_row_matches(void* sheet, uint32_t row, const criteria_row* rows, int32_t count);
// Joins row selection to the number collectors: the criteria choose the records, and flags decide
// which kinds of field content are skipped.
code_t func_db_collect_field(const area_ref* database, int32_t field_offset,
                             const criteria_row* rows, int32_t count, calc_context* ctx,
                             void** data, grow_array* numbers, uint16_t flags);

// ---- aggregates: numbers, count -> status, result

typedef code_t (*func_aggregate)(const double* x, int32_t n, double* out);
code_t func_collect_numbers(calc_context* ctx, const calc_operand* args, uint32_t count,
                            grow_array* numbers, void** data, calc_operand* result);
// Sharing the func_aggregate signature lets the same reduction serve numbers from an argument list
// and numbers from database records.
code_t func_agg_sum(const double* x, int32_t n, double* out);
code_t func_agg_average(const double* x, int32_t n, double* out);
// The answer depends on n alone; x is there to fit the shared signature, and the count is written
// as a double.
code_t func_agg_count(const double* x, int32_t n, double* out);
// Sum of squared distances from the mean, the quantity under the four spread measures below. For
// 2, 4, 4, 4, 5, 5, 7, 9 the mean is 5 and the sum is 32.
code_t func_agg_devsq(const double* x, int32_t n, double* out);
code_t func_agg_stdev(const double* x, int32_t n, double* out);
code_t func_agg_stdevp(const double* x, int32_t n, double* out);
// The sample form divides by n - 1, so it needs at least two numbers: 32 / 7 is about 4.571, with
// a deviation of about 2.138.
code_t func_agg_var(const double* x, int32_t n, double* out);
// The population form divides by n, so one number is enough: 32 / 8 is 4, with a deviation of 2.
code_t func_agg_varp(const double* x, int32_t n, double* out);
code_t func_agg_max(const double* x, int32_t n, double* out);
code_t func_agg_min(const double* x, int32_t n, double* out);
code_t func_agg_product(const double* x, int32_t n, double* out);

// ---- lookups

// 0 equal, 1 element greater, 2 element smaller, 3 not comparable.
int func_lookup_compare(const calc_value* element, const calc_value* key);
// 0-based position or -1; match type 1, 0 or -1.
int32_t func_lookup_search(const calc_value* values, const calc_value* key, uint32_t count,
                           int32_t match_type, uint32_t stride);

// ---- dates and times

// Seconds of the day of a serial, 0 to 86399.
int32_t func_time_seconds(double serial);

// ---- financial functions and the root finder

double math_pow1p(double x, double y);
// Taking 1 from a power close to 1 cancels the leading digits, which matters for small rates: a
// double holding 1.000001 keeps only about ten significant digits after the subtraction.
double math_powm1(double x, double y);
// The closed form divides by r, so a zero rate is a special case whose limit is n: 12 periods give
// a factor of 12.
double func_annuity_factor(double r, double n);
// By the PMT convention money received and money paid have opposite signs: at zero rate, a pv of
// 1200 over 12 periods with no fv gives -100.
double func_payment(double r, double n, double pv, double fv, double type);

// The function to solve and its derivative: rate, context -> status (non-zero: unusable), value.
typedef int (*solver_fn)(double rate, void* context, double* value);
// Working state of one search. Points where the function is positive and negative are kept apart,
// because a continuous function has a root between two such points.
struct func_solver {
  double lower, upper;
  double pos_x, pos_f;
  double neg_x, neg_f;
  // Needed because zero is a legitimate x, so the stored coordinates alone cannot show whether a
  // side has been found.
  uint8_t have_pos, have_neg;
  double tolerance;
  // Meaningful only once done is set.
  double root;
  uint8_t done;  // the root is known
  solver_fn f;
  solver_fn slope;
  // Passed on to f and slope as it is. The struct keeps just the pointer, so the object behind it
  // must outlive the search.
  void* context;
};
// Takes a value that is already computed, whereas func_solver_try gets only x and has to evaluate
// f itself.
void func_solver_note(func_solver* s, double x, double f);
// Returns nothing, so the caller learns the outcome from the state, such as done or the two have
// flags.
void func_solver_try(func_solver* s, double x);
// Newton steps go from x to x - f / slope: for x * x - 2 starting at 1 they give 1.5 and then
// about 1.4167. The limit is needed because such steps can cycle or run away.
int func_solver_newton(func_solver* s, double x0, int32_t limit);
// The slope comes through out and the status separately, since zero is a valid slope. A large h
// blurs the curve, and a tiny one loses digits when nearly equal values are subtracted.
int func_solver_slope(func_solver* s, double x, double h, double* out);
// Takes no starting point or step limit, so it has only the state in s to work from.
int func_solver_bracket(func_solver* s);

}  // namespace sheet
