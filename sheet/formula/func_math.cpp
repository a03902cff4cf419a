// Mathematics and trigonometry: one-number functions over the platform's floating point.
#include <cmath>

#include "sheet/formula/function_library.h"

namespace sheet {
namespace {

// Computes one number from at most two numeric arguments and writes it to the result operand.
// Arguments are read through func_arg_number or func_arg_int, and a failed read returns the result
// at once, before any arithmetic. Domain checks come next, and accepted values end in func_number,
// or in Int for the even and odd roundings. The plainest functions share Unary through a macro,
// while rounding and truncation share Scaled.
constexpr double kPi = 3.141592653589793;

// The numeric argument rule: errors propagate, texts must read as numbers.

calc_operand* Unary(calc_operand* result, calc_context* ctx, const calc_operand* args,
                    double (*fn)(double)) {
  // args[0] is read without looking at a count, so a call must supply at least one argument. When
  // the read fails, result goes back as func_arg_number left it and fn is not called.
  double x = 0;
  if (!func_arg_number(result, ctx, &args[0], &x)) return result;
  return func_number(result, fn(x));
}

// v must already be whole, as the cast would drop a fraction. The range test has to come before
// the cast, because converting a double outside the int32_t range is undefined in C++; 3000000000
// therefore stays a number.
calc_operand* Int(calc_operand* result, double v) {
  operand_free(result);
  if (v >= -2147483648.0 && v <= 2147483647.0) operand_init_int(result, int32_t(v));
  else operand_init_number(result, v);  // past the integer range the result stays a number
  return result;
}

// <cmath> overloads these functions for several types; the wrappers fix the double version so that
// Unary gets a plain function pointer.
double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double Atan(double x) { return std::atan(x); }
double Exp(double x) { return std::exp(x); }
double Abs(double x) { return std::fabs(x); }
// Serves func_int, so negative numbers go down, not towards zero: -2.5 gives -3.
double Floor(double x) { return std::floor(x); }
double Radians(double x) { return x * kPi * 0.005555555555555556; }
// The factor is 180 / kPi, so kPi gives 180 within rounding.
double Degrees(double x) { return x * 57.29577951308232; }

// x rounded or truncated at a power of ten; digits past what a double holds leave x as it is.
double Scaled(double x, int32_t digits, double (*op)(double)) {
  // With x = 1234.567 and digits = 2, p is 100 and op sees 123456.7: rounding gives 1234.57,
  // truncating 1234.56. With digits = -2, p is 0.01, op sees 12.34567 and the answer is 1200.
  double p = math_pow10(digits);
  double r = op(x * p) / p;
  if (std::isfinite(r)) return r;
  // Two cases arrive here. If p underflowed to 0, the division was 0 / 0 and the unit is larger
  // than any double, so the answer is 0. Otherwise x * p or p overflowed, and x comes back
  // unchanged.
  return p == 0 ? 0.0 : x;
}

}  // namespace

// The generated functions ignore their count parameter and keep it only to match the signature
// shared by the other functions here.
#define SHEET_UNARY_FUNCTION(name, fn)                                                         \
  calc_operand* name(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) { \
    return Unary(result, ctx, args, fn);                                                       \
  }

SHEET_UNARY_FUNCTION(func_sin, Sin)
SHEET_UNARY_FUNCTION(func_cos, Cos)
SHEET_UNARY_FUNCTION(func_tan, Tan)
SHEET_UNARY_FUNCTION(func_atan, Atan)
SHEET_UNARY_FUNCTION(func_exp, Exp)
SHEET_UNARY_FUNCTION(func_abs, Abs)
SHEET_UNARY_FUNCTION(func_int, Floor)
SHEET_UNARY_FUNCTION(func_radians, Radians)
SHEET_UNARY_FUNCTION(func_degrees, Degrees)

#undef SHEET_UNARY_FUNCTION

calc_operand* func_pi(calc_operand* result, calc_context*, calc_operand*, uint32_t) {
  return func_number(result, kPi);
}

calc_operand* func_sqrt(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  double x = 0;
  if (!func_arg_number(result, ctx, &args[0], &x)) return result;
  // Tested before the call because std::sqrt of a negative number is NaN; zero is accepted.
  if (x < 0) return func_error(result, kErrorNum);
  return func_number(result, std::sqrt(x));
}

calc_operand* func_ln(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  double x = 0;
  if (!func_arg_number(result, ctx, &args[0], &x)) return result;
  // Zero is refused along with the negatives, since its logarithm is minus infinity.
  if (x <= 0) return func_error(result, kErrorNum);
  return func_number(result, std::log(x));
}

calc_operand* func_log10(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  double x = 0;
  if (!func_arg_number(result, ctx, &args[0], &x)) return result;
  if (x <= 0) return func_error(result, kErrorNum);
  return func_number(result, std::log10(x));
}

calc_operand* func_log(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  double x = 0, base = 10;
  if (!func_arg_number(result, ctx, &args[0], &x)) return result;
  // The count is tested first so that args[1] is touched only when it was passed; otherwise base
  // stays 10.
  if (count > 1 && !func_arg_number(result, ctx, &args[1], &base)) return result;
  // A base of 1 has logarithm 0 and would divide by zero. Bases between 0 and 1 are allowed: x = 8
  // with base 0.5 gives -3.
  if (base == 1 || base <= 0 || x <= 0) return func_error(result, kErrorNum);
  return func_number(result, std::log(x) / std::log(base));
}

calc_operand* func_round(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  double x = 0;
  int32_t digits = 0;
  // Both arguments are required here, unlike in func_trunc, where digits may be left out and stays
  // 0.
  if (!func_arg_number(result, ctx, &args[0], &x) || !func_arg_int(result, ctx, &args[1], &digits)) return result;
  return func_number(result, Scaled(x, digits, math_round));
}

calc_operand* func_trunc(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  double x = 0;
  int32_t digits = 0;
  if (!func_arg_number(result, ctx, &args[0], &x)) return result;
  if (count > 1 && !func_arg_int(result, ctx, &args[1], &digits)) return result;
  return func_number(result, Scaled(x, digits, math_trunc));
}

calc_operand* func_mod(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  double n = 0, d = 0;
  if (!func_arg_number(result, ctx, &args[0], &n) || !func_arg_number(result, ctx, &args[1], &d)) return result;
  if (d == 0) return func_error(result, kErrorDiv0);
  // The remainder is taken on magnitudes and the sign is settled afterwards, so that a nonzero
  // result has the sign of d, where std::fmod alone would follow n.
  double r = std::fmod(std::fabs(n), std::fabs(d));
  if (r > 0) {
    // For n = -7 and d = 3, r is 1 and the signs differ, so it becomes 2. For n = 7 and d = -3 it
    // also becomes 2, then -2. An exact multiple skips this block; otherwise r = 0 would turn into
    // |d|.
    if ((n < 0) != (d < 0)) r = std::fabs(d) - r;
    if (d < 0) r = -r;
  }
  return func_number(result, r);
}

calc_operand* func_atan2(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  double x = 0, y = 0;
  if (!func_arg_number(result, ctx, &args[0], &x) || !func_arg_number(result, ctx, &args[1], &y)) return result;
  if (x == 0 && y == 0) return func_error(result, kErrorDiv0);
  // The arguments arrive as x then y, the reverse of std::atan2's order: x = 0 and y = 1 give a
  // quarter turn, kPi / 2.
  return func_number(result, std::atan2(y, x));
}

calc_operand* func_asin(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  double x = 0;
  if (!func_arg_number(result, ctx, &args[0], &x)) return result;
  if (x < -1 || x > 1) return func_error(result, kErrorNum);
  return func_number(result, std::asin(x));
}

calc_operand* func_acos(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  double x = 0;
  if (!func_arg_number(result, ctx, &args[0], &x)) return result;
  if (x < -1 || x > 1) return func_error(result, kErrorNum);
  return func_number(result, std::acos(x));
}

calc_operand* func_fact(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  double x = 0;
  if (!func_arg_number(result, ctx, &args[0], &x)) return result;
  // 170! is the largest factorial a double can hold. The bound is tested before truncation, so
  // 170.9 passes and counts as 170.
  if (x < 0 || x >= 171) return func_error(result, kErrorNum);
  int32_t n = int32_t(math_trunc(x));
  double p = 1;
  // For n of 0 or 1 the loop does not run and the answer is 1.
  for (int32_t k = n; k >= 2; --k) p *= k;
  return func_number(result, p);
}

namespace {

calc_operand* EvenOdd(calc_operand* result, calc_context* ctx, const calc_operand* args, bool even) {
  double x = 0;
  if (!func_arg_number(result, ctx, &args[0], &x)) return result;
  // Working on the magnitude makes both signs round away from zero; the sign returns at the end.
  double c = std::ceil(std::fabs(x));
  bool odd = std::fmod(c, 2) != 0;
  // Steps up when the parity is the wrong one. For even, 2.1 gives c = 3 and then 4; for odd, -2
  // gives 2, then 3, and finally -3. Zero stays 0 for even but becomes 1 for odd.
  if (odd == even) c += 1;
  return Int(result, x < 0 ? -c : c);
}

}  // namespace

calc_operand* func_even(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  return EvenOdd(result, ctx, args, true);
}

calc_operand* func_odd(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  return EvenOdd(result, ctx, args, false);
}

calc_operand* func_power(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  double x = 0, y = 0;
  if (!func_arg_number(result, ctx, &args[0], &x) || !func_arg_number(result, ctx, &args[1], &y)) return result;
  if (x == 0 && y == 0) return func_error(result, kErrorNum);
  if (x == 0 && y < 0) return func_error(result, kErrorDiv0);
  // A negative base has a real power only for a whole exponent, so (-8) to 0.5 is refused while
  // (-8) to 3 goes through.
  if (x < 0 && y != std::floor(y)) return func_error(result, kErrorNum);
  return func_number(result, std::pow(x, y));  // an overflow is #NUM!, as with ^
}

}  // namespace sheet
