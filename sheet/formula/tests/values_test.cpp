/*
 * Exercises the value layer beneath formulas: comparison, arithmetic, coercion, error texts,
 * rounding and copying. Small factories build operands, the engine functions take them as raw
 * pointers, and the tests read the results straight from the operand's union. Op owns its operand
 * and releases it at the end of the scope, so the operands need no explicit cleanup. Texts
 * returned as bare pointers are freed by hand instead. Array elements lie row after row, which the
 * index checks rely on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "sheet/engine/tests/host/test_host.h"
#include "sheet/formula/formula.h"
#include "sheet/formula/values.h"

namespace sheet {
namespace {

// An operand freed at the end of the scope.
struct Op {
  // Zeroed at the start, so the destructor has a defined operand to free even if a test never
  // fills it.
  calc_operand op{};
  ~Op() { operand_free(&op); }
  // Lets a test write &num where the engine wants a calc_operand pointer. The address of the Op
  // itself can't be taken this way.
  calc_operand* operator&() { return &op; }
};

Op Number(double d) {
  Op o;
  operand_init_number(&o.op, d);
  return o;
}
Op Text(const char16_t* t) {
  Op o;
  // The operand frees its text, so it gets a heap copy rather than the literal.
  operand_init_text(&o.op, wstr_dup(t));
  return o;
}
// Takes nested initializer lists as well as nested vectors. The column count comes from the first
// row, so there must be at least one row and all must be equally long.
template <typename Rows>
Op ArrayOf(const Rows& rows) {
  Op o;
  uint16_t r = uint16_t(rows.size()), c = uint16_t(rows.begin()->size());
  operand_init_array(&o.op, r, c);
  size_t i = 0;
  for (auto& row : rows)
    for (double d : row) {
      o.op.u.value.u.array.elems[i].kind = kValueNumber;
      o.op.u.value.u.array.elems[i++].u.d = d;
    }
  return o;
}

// A braced list can't be deduced for a template parameter, so this overload names the type.
Op Array(std::initializer_list<std::initializer_list<double>> rows) { return ArrayOf(rows); }

// Equality looks at 15 significant digits: 0.1 + 0.2 and 0.3 differ only beyond them, while
// 9.99999999999999 differs from 10 within them.
TEST(Values, FifteenDigitEquality) {
  struct Case {
    double a, b;
    bool equal;
  } cases[] = {
      {0.1 + 0.2, 0.3, true},       {1, 1.000000000000001, true}, {1, 1.0000000000001, false},
      {9.99999999999999, 10, false}, {0, 0, true},                 {-5, -5.0000000000000001, true},
      // Values that are not finite compare by themselves (no exponent is taken of them).
      {HUGE_VAL, HUGE_VAL, true},     {HUGE_VAL, 1e308, false},     {-HUGE_VAL, HUGE_VAL, false},
      {NAN, 1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(number_equal_15_digits(c.a, c.b), c.equal) << c.a << " " << c.b;
}

TEST(Values, Compare) {
  // The empty operand is never initialised by a call; a zeroed operand counts as empty.
  Op empty, t_true, t_false, empty_text, zero = Number(0), text = Text(u"a"), num = Number(1);
  operand_init_bool(&t_true.op, 1);
  operand_init_bool(&t_false.op, 0);
  operand_init_text(&empty_text.op, wstr_dup(u""));
  // A number against a text gives -1 in both orders, so for mixed kinds the result doesn't say
  // which one is smaller.
  EXPECT_EQ(operand_compare(&num, &text), -1);
  EXPECT_EQ(operand_compare(&text, &num), -1);
  EXPECT_GT(operand_compare(&t_true, &t_false), 0);
  // Empty equals both 0 and the empty text, although these are of different kinds.
  EXPECT_EQ(operand_compare(&empty, &zero), 0);
  EXPECT_EQ(operand_compare(&empty, &empty_text), 0);
  formula_node eq{};
  eq.kind = kNodeEq;
  Op r;
  formula_eval_compare(&r.op, &eq, &zero, &empty);
  EXPECT_EQ(r.op.u.value.kind, kValueBool);
  EXPECT_EQ(r.op.u.value.u.flag, 1);
  formula_node bad{};
  // A node that is no comparison yields an error value instead of a boolean.
  bad.kind = kNodeConcat;
  Op r2;
  formula_eval_compare(&r2.op, &bad, &zero, &empty);
  EXPECT_EQ(r2.op.u.value.u.error, uint32_t(kErrorNoOperation));
}

TEST(Values, Arithmetic) {
  struct Case {
    Op a, b;
    // As the rows show, 0 adds, 2 multiplies, 3 divides and 4 raises to a power.
    uint32_t op;
    uint32_t error;  // 0xFFFF: a number
    double value;
  };
  Case cases[] = {
      {Number(0), Number(0), 4, kErrorNum, 0},       {Number(0), Number(-1), 4, kErrorNum, 0},
      {Number(10), Number(400), 4, kErrorNum, 0},    {Number(5), Number(0), 3, kErrorDiv0, 0},
      {Text(u"3"), Text(u"4"), 2, 0xFFFF, 12},       {Text(u"abc"), Number(1), 0, kErrorValue, 0},
      {Number(2), Number(10), 4, 0xFFFF, 1024},      {Array({{1, 2}, {3, 4}}), Array({{1, 2, 3}, {4, 5, 6}}), 0, kErrorNA, 0},
  };
  for (Case& c : cases) {
    Op r;
    const calc_value* a = operand_value(&c.a.op);
    const calc_value* b = operand_value(&c.b.op);
    operand_arith(&r.op, a, b, c.op);
    if (c.error == 0xFFFF) {
      ASSERT_EQ(r.op.u.value.kind, kValueNumber);
      EXPECT_EQ(r.op.u.value.u.d, c.value);
    } else {
      ASSERT_EQ(r.op.u.value.kind, kValueError);
      EXPECT_EQ(r.op.u.value.u.error, c.error);
    }
  }
  // Grids of different shapes: a side of 1 stretches, elements past the other side are #N/A.
  struct Shape {
    std::vector<std::vector<double>> a, b;
    uint32_t rows, cols;
    std::vector<double> want;  // NAN marks #N/A
  } shapes[] = {
      {{{1, 2, 3}}, {{10}, {20}}, 2, 3, {11, 12, 13, 21, 22, 23}},
      {{{1, 2, 3}}, {{10, 20}, {30, 40}}, 2, 3, {11, 22, NAN, 31, 42, NAN}},
      {{{1}, {2}, {3}}, {{10, 20}}, 3, 2, {11, 21, 12, 22, 13, 23}},
  };
  // Example: 1x3 plus 2x2 gives 2x3. The single row is used twice, 1+10 and 2+20, then 1+30 and
  // 2+40; the 2x2 side has no third column and doesn't stretch, so that column is #N/A.
  for (const Shape& c : shapes) {
    Op a = ArrayOf(c.a), b = ArrayOf(c.b), r;
    operand_arith(&r.op, operand_value(&a.op), operand_value(&b.op), 0);
    ASSERT_EQ(r.op.u.value.kind, kValueArray);
    ASSERT_EQ(r.op.u.value.u.array.rows, c.rows);
    ASSERT_EQ(r.op.u.value.u.array.cols, c.cols);
    for (size_t i = 0; i < c.want.size(); ++i) {
      const calc_value& e = r.op.u.value.u.array.elems[i];
      // NAN is unequal even to itself, so the marker needs isnan.
      if (std::isnan(c.want[i])) {
        EXPECT_EQ(e.kind, kValueError) << i;
        EXPECT_EQ(e.u.error, uint32_t(kErrorNA)) << i;
      } else {
        EXPECT_EQ(e.kind, kValueNumber) << i;
        EXPECT_EQ(e.u.d, c.want[i]) << i;
      }
    }
  }
  Op arr = Array({{1, 2}}), ten = Number(10), sum;
  operand_add(&sum.op, &arr.op, &ten.op);
  ASSERT_EQ(sum.op.u.value.kind, kValueArray);
  EXPECT_EQ(sum.op.u.value.u.array.elems[0].u.d, 11);
  EXPECT_EQ(sum.op.u.value.u.array.elems[1].u.d, 12);
  Op err, one = Number(1), r;
  operand_init_error(&err.op, kErrorNA);
  operand_add(&r.op, &err.op, &one.op);
  // operand_add doesn't pass the operand's own error on: #N/A plus 1 becomes kErrorValue.
  EXPECT_EQ(r.op.u.value.u.error, uint32_t(kErrorValue));
}

TEST(Values, Coercions) {
  calc_value t{kValueBool, {}};
  t.u.flag = 1;
  Op err;
  double d = -1;
  EXPECT_EQ(value_coerce_number(&t, &err.op, &d, kCoerceRefuseBool), kSheetErrValue);
  EXPECT_EQ(err.op.u.value.u.error, uint32_t(kErrorValue));
  EXPECT_EQ(value_coerce_number(&t, &err.op, &d, 0), kOk);
  EXPECT_EQ(d, 1.0);
  calc_value na{kValueError, {}};
  na.u.error = kErrorNA;
  // Without kCoercePassError an error converts successfully to a number, 7 for kErrorNA. With the
  // flag, the same value is refused and the error lands in err.
  EXPECT_EQ(value_coerce_number(&na, &err.op, &d, 0), kOk);
  EXPECT_EQ(d, 7.0);
  EXPECT_EQ(value_coerce_number(&na, &err.op, &d, kCoercePassError), kSheetErrPassedOn);
  EXPECT_EQ(err.op.u.value.u.error, uint32_t(kErrorNA));
  calc_value text{kValueText, {}};
  // Points at a literal, so this value must never be freed.
  text.u.text = const_cast<wchar*>(u"2.7");
  int32_t i = 0;
  EXPECT_EQ(value_coerce_int(&text, &err.op, &i, 0), kOk);
  EXPECT_EQ(i, 2);
  calc_value num{kValueNumber, {}};
  // The double just below 3. It counts as 3, whereas the text "2.7" above is cut to 2.
  num.u.d = 2.9999999999999996;
  EXPECT_EQ(value_coerce_int(&num, &err.op, &i, 0), kOk);
  EXPECT_EQ(i, 3);
  num.u.d = 2.5;
  wchar* out = nullptr;
  // The comma locale is passed here too, yet the text keeps its point; value_to_text below writes
  // "2,5" for the same number.
  EXPECT_EQ(value_coerce_text(&num, &err.op, &out, 0, sheet_test::CommaLocale()), kOk);
  EXPECT_EQ(std::u16string(out), u"2.5");
  std::free(out);
  out = value_to_text(&num, sheet_test::CommaLocale());
  EXPECT_EQ(std::u16string(out), u"2,5");
  std::free(out);
  EXPECT_EQ(locale_group_separator(sheet_test::CommaLocale()), u'.');
  EXPECT_EQ(locale_group_separator(nullptr), u',');
}

TEST(Values, ErrorTextsAndNumbers) {
  // An arbitrary marker that shows whether the parser wrote a code.
  uint32_t code = 99;
  // Returns the number of characters used: 4 for "#n/a", ignoring case and stopping before "+1".
  // The incomplete "#NAM" uses none and leaves the code alone.
  EXPECT_EQ(error_text_parse(u"#n/a+1", 6, nullptr, &code), 4u);
  EXPECT_EQ(code, uint32_t(kErrorNA));
  code = 99;
  EXPECT_EQ(error_text_parse(u"#NAM", 4, nullptr, &code), 0u);
  EXPECT_EQ(code, 99u);
  EXPECT_EQ(std::u16string(error_code_text(kErrorUnimplemented, nullptr)), u"#ERR!");
  EXPECT_EQ(error_code_index(kErrorDiv0), 2u);
  double d = 0;
  // A leading blank is accepted, a trailing one is not.
  EXPECT_TRUE(text_to_number(u" 12.5", &d));
  EXPECT_EQ(d, 12.5);
  EXPECT_FALSE(text_to_number(u"12 ", &d));
  EXPECT_FALSE(text_to_number(u"", &d));
  EXPECT_FALSE(text_to_number(u"inf", &d));
}

TEST(Values, Rounding) {
  // The double for 2.675 lies slightly below it, but must still round up to 2.68.
  EXPECT_EQ(math_round(2.675 * 100) / 100, 2.68);
  EXPECT_EQ(math_trunc(2.9999999999999996), 3);
  // Halves round away from zero.
  EXPECT_EQ(math_round(-2.5), -3);
  EXPECT_EQ(math_pow10(0), 1);
  EXPECT_EQ(math_pow10(-3), 1e-3);
  EXPECT_EQ(math_pow10(22), 1e22);
  EXPECT_TRUE(std::isinf(math_pow10(5000)));
  EXPECT_EQ(math_nudge(0), 0);
}

TEST(Values, CopyFreeAndConcat) {
  Op a = Array({{1, 2}, {3, 4}}), copy;
  ASSERT_EQ(operand_copy(&copy.op, &a.op), kOk);
  // The copy needs its own elements, since both operands free theirs at the end of the test.
  EXPECT_NE(copy.op.u.value.u.array.elems, a.op.u.value.u.array.elems);
  EXPECT_EQ(copy.op.u.value.u.array.elems[3].u.d, 4);
  Op one = Number(1.5), text = Text(u"x"), joined;
  operand_concat(&joined.op, &text.op, &one.op, sheet_test::CommaLocale());
  EXPECT_EQ(std::u16string(joined.op.u.value.u.text), u"x1,5");
  Op set = Number(9);
  // Row 1, column 1 of two columns is element 1 * 2 + 1 = 3.
  operand_array_set(&a.op, 1, 1, &set.op);
  EXPECT_EQ(a.op.u.value.u.array.elems[3].u.d, 9);
  operand_array_set(&a.op, 2, 0, &set.op);  // outside: nothing
  EXPECT_EQ(operand_col_count(&a.op, 0, 0), 2u);
  area_ref area{{kRefSheetSelf, 0, 0, 1, 1}, {kRefSheetSelf, 4, 2, 0, 0}};
  Op ar;
  ASSERT_EQ(operand_init_area(&ar.op, &area), kOk);
  EXPECT_EQ(operand_col_count(&ar.op, 0, 1), 2u);
  EXPECT_EQ(operand_row_count(&ar.op, 1, 0), 4u);
  Op empty, et;
  // With 0 an empty operand turns into an integer; with 1, below, it stays empty.
  operand_empty_to_zero(&empty.op, 0);
  EXPECT_EQ(empty.op.u.value.kind, kValueInt);
  operand_empty_to_zero(&et.op, 1);
  EXPECT_EQ(et.op.u.value.kind, kValueEmpty);
  Op e, r;
  operand_init_error(&e.op, kErrorRef);
  operand_error_type(&r.op, &e.op);
  EXPECT_EQ(r.op.u.value.u.i, 4);
}

}  // namespace
}  // namespace sheet
