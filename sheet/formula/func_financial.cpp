// Financial functions: the annuity equation in closed form (PV, FV, PMT, NPER), solved for the
// rate by a small root finder (RATE, IRR); NPV and the depreciations SLN, SYD and DDB.
#include <cmath>
#include <cstdlib>

#include "sheet/formula/function_library.h"

namespace sheet {

double math_pow1p(double x, double y) {
  if (std::fabs(x) > 0.5) return std::pow(1 + x, y);
  return std::exp(y * std::log1p(x));
}

// The runtime's expm1 keeps the digits of a small rate that exp(x) - 1 would lose; a large rate
// takes the power as math_pow1p does (exp of a large logarithm loses the digits that the
// annuity equation's cancelling terms need).
double math_powm1(double x, double y) {
  if (x <= -1 || std::fabs(x) > 0.5) return std::pow(1 + x, y) - 1;
  return std::expm1(y * std::log1p(x));
}

// The sum of (1 + r)^k for k from 0 to n - 1, taken as ((1 + r)^n - 1) / r. At r = 0 that quotient
// is 0 / 0, so its limit n is returned. With r = 0.1 and n = 2 it is 0.21 / 0.1 = 2.1.
double func_annuity_factor(double r, double n) {
  if (r == 0) return n;
  return math_powm1(r, n) / r;
}

// Solves pv * (1 + r)^n + pmt * (1 + r * type) * factor + fv = 0 for pmt; a type of 1 gives the
// payments one more period of interest. The factor is 0 for n = 0, so the caller must rule that
// out, as func_pmt does. With r = 0, n = 10 and pv = 1000 the payment is -100.
double func_payment(double r, double n, double pv, double fv, double type) {
  return (-(pv * math_pow1p(r, n)) - fv) / (func_annuity_factor(r, n) * (1 + r * type));
}

// ---- the root finder

void func_solver_note(func_solver* s, double x, double f) {
  if (f == 0) {
    s->root = x;
    s->done = 1;
    return;
  }
  // The span means something only when both ends are known, and the tests below use it only then.
  double span = std::fabs(s->pos_x - s->neg_x);
  if (f < 0) {
    // With both ends known, a negative point replaces the old one only if it lies closer to the
    // positive end, so the bracket never grows. With ends at 0.1 and 0.2 (positive), a negative
    // value at 0.15 is taken and one at 0.4 is dropped. Before a positive point exists, the value
    // nearest zero wins.
    bool take = !s->have_neg || (s->have_pos ? std::fabs(x - s->pos_x) < span : f > s->neg_f);
    if (take) {
      s->neg_x = x;
      s->neg_f = f;
      s->have_neg = 1;
    }
  } else {
    bool take = !s->have_pos || (s->have_neg ? std::fabs(x - s->neg_x) < span : f < s->pos_f);
    if (take) {
      s->pos_x = x;
      s->pos_f = f;
      s->have_pos = 1;
    }
  }
}

namespace {

// A NaN fails both comparisons, so it counts as outside.
bool Inside(const func_solver* s, double x) { return x >= s->lower && x <= s->upper; }

// The function at x: false when the point is unusable.
bool Value(func_solver* s, double x, double* f) {
  return s->f(x, s->context, f) == 0 && std::isfinite(*f);
}

}  // namespace

// Samples one point for its sign; a point outside the limits or without a finite value leaves the
// solver unchanged.
void func_solver_try(func_solver* s, double x) {
  double f = 0;
  if (!Inside(s, x) || !Value(s, x, &f)) return;
  func_solver_note(s, x, f);
}

// Returns 1 with the root set, or 0 when it leaves the limits, meets an unusable value or slope,
// or runs out of steps. The points it visited stay noted after a failure, which gives the later
// stages a start.
int func_solver_newton(func_solver* s, double x0, int32_t limit) {
  double x = x0;
  for (int32_t step = 0; step < limit; ++step) {
    double f = 0, d = 0;
    if (!Inside(s, x) || !Value(s, x, &f)) return 0;
    func_solver_note(s, x, f);
    if (s->done) return 1;
    if (s->slope == nullptr || s->slope(x, s->context, &d) != 0 || !std::isfinite(d) || d == 0) return 0;
    double next = x - f / d;
    // Equality is tested first because the relative test below would divide 0 by 0 when both
    // points are 0.
    if (next == x) {
      s->root = x;
      s->done = 1;
      return 1;
    }
    if (std::fabs(next - x) / (std::fabs(next) + std::fabs(x)) < s->tolerance) {
      s->root = next;
      s->done = 1;
      return 1;
    }
    x = next;
  }
  return 0;
}

// Central difference over x - h and x + h. A side that would cross a limit falls back to x, which
// makes the difference one-sided; if both sides coincide, because both were cut or h is too small
// to move x, there is no slope and 0 is returned.
int func_solver_slope(func_solver* s, double x, double h, double* out) {
  double a = x - h < s->lower ? x : x - h;
  double b = x + h > s->upper ? x : x + h;
  if (a == b) return 0;
  double fa = 0, fb = 0;
  if (!Value(s, a, &fa) || !Value(s, b, &fb)) return 0;
  *out = (fb - fa) / (b - a);
  return std::isfinite(*out) ? 1 : 0;
}

// Shrinks the bracket for at most 160 rounds in a cycle of four: a Ridders step, a bisection, a
// Newton step once the bracket is narrow, and another bisection. A step that fails uses up its
// round, and the next kind takes over.
int func_solver_bracket(func_solver* s) {
  if (!s->have_pos || !s->have_neg) return 0;
  uint32_t newton = 0;
  for (int k = 0; k < 160; ++k) {
    double m = (s->pos_x + s->neg_x) / 2;
    double w = std::fabs(s->pos_x - s->neg_x) / (std::fabs(s->neg_x) + std::fabs(s->pos_x));
    double next = m;
    if (k % 4 == 0) {
      // A Ridders step.
      double fm = 0;
      if (!Value(s, m, &fm)) continue;
      if (fm == 0) {
        s->root = m;
        s->done = 1;
        return 1;
      }
      // The ends have opposite signs, so the product is negative and the radicand is positive
      // unless it underflows to 0, which the next line catches. With the positive end at 0 and the
      // negative at 2, values 1 and -1 and fm = 0.5, q is about 1.118 and next about 1.447, beyond
      // the midpoint towards the negative end.
      double q = std::sqrt(fm * fm - s->neg_f * s->pos_f);
      if (q == 0) continue;
      next = m + (m - s->pos_x) * fm / q;
    } else if (k % 4 == 2 && w <= 0.1) {
      // Successive Newton steps start from the positive end, the midpoint, the negative end and
      // the midpoint again, so that one poor starting point does not spoil them all.
      uint32_t j = newton++;
      double x0 = m, f0 = 0;
      if (j % 4 == 0) {
        x0 = s->pos_x;
        f0 = s->pos_f;
      } else if (j % 4 == 2) {
        x0 = s->neg_x;
        f0 = s->neg_f;
      } else if (!Value(s, m, &f0)) {
        continue;
      }
      double slope = 0;
      // The difference step is a millionth of the bracket's width, so it shrinks along with the
      // bracket.
      if (!func_solver_slope(s, x0, std::fabs(s->pos_x - s->neg_x) * 1e-6, &slope) || slope == 0)
        continue;
      next = x0 - f0 / slope;
      // A Newton step that lands outside the bracket is dropped, since it would lose the sign
      // change.
      if ((next < s->pos_x && next < s->neg_x) || (next > s->pos_x && next > s->neg_x)) continue;
    }
    double f = 0;
    if (!Value(s, next, &f)) continue;
    func_solver_note(s, next, f);
    if (s->done) return 1;
    // Noting the point may have moved an end, so the width is measured again before the test.
    w = std::fabs(s->pos_x - s->neg_x) / (std::fabs(s->neg_x) + std::fabs(s->pos_x));
    if (w < s->tolerance) {
      double answer = next, value = f;
      if (s->neg_f < value) {
        answer = s->neg_x;
        value = s->neg_f;
      }
      if (s->pos_f < value) answer = s->pos_x;
      s->root = answer;
      s->done = 1;
      return 1;
    }
  }
  return 0;
}

namespace {

constexpr double kSolverTolerance = 1e-10;
// SolverInit limits the rate so that the n-th power of 1 + rate stays within this value.
constexpr double kPowerLimit = 1.7976931348623157e298;

// The arguments' numbers by the numeric rule; absent ones keep their defaults. The one at
// `type_at` is the payment type, an integer counting 1 when not 0.
bool Args(calc_operand* result, calc_context* ctx, const calc_operand* args, uint32_t count,
          double* out, uint32_t n, int32_t type_at) {
  // Stops at the shorter of the two counts. A type_at of -1 matches no index, so then all
  // arguments are read as plain numbers.
  for (uint32_t i = 0; i < n && i < count; ++i) {
    if (int32_t(i) == type_at) {
      int32_t t = 0;
      if (!func_arg_int(result, ctx, &args[i], &t)) return false;
      out[i] = t != 0 ? 1 : 0;
    } else if (!func_arg_number(result, ctx, &args[i], &out[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

calc_operand* func_pv(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  double a[5] = {0, 0, 0, 0, 0};  // rate, nper, pmt, fv, type
  if (!Args(result, ctx, args, count, a, 5, 4)) return result;
  double t = math_pow1p(a[0], a[1]);
  // The power is 0 for a rate of -1 with a positive nper, and the division below would have no
  // value.
  if (t == 0) return func_error(result, kErrorDiv0);
  return func_number(result, (-a[3] - (1 + a[0] * a[4]) * func_annuity_factor(a[0], a[1]) * a[2]) / t);
}

// The annuity equation solved for fv needs no division by the power, so a rate of -1 is not
// refused here. With rate 0.1, nper 2 and pmt -100 the answer is 210, or 231 when payments fall at
// the start of the period.
calc_operand* func_fv(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  double a[5] = {0, 0, 0, 0, 0};  // rate, nper, pmt, pv, type
  if (!Args(result, ctx, args, count, a, 5, 4)) return result;
  double t = math_pow1p(a[0], a[1]);
  return func_number(result, -((1 + a[0] * a[4]) * func_annuity_factor(a[0], a[1]) * a[2] + t * a[3]));
}

calc_operand* func_pmt(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  double a[5] = {0, 0, 0, 0, 0};  // rate, nper, pv, fv, type
  if (!Args(result, ctx, args, count, a, 5, 4)) return result;
  if (a[1] == 0) return func_error(result, kErrorDiv0);
  return func_number(result, func_payment(a[0], a[1], a[2], a[3], a[4]));
}

// With x = (1 + rate)^n the equation becomes x * (pv * rate + k) = k - fv * rate, and n follows
// from the logarithm of x. For rate 0.1, pmt -100, pv 0 and fv 210, x is -121 / -100 = 1.21 and n
// is 2.
calc_operand* func_nper(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  double a[5] = {0, 0, 0, 0, 0};  // rate, pmt, pv, fv, type
  if (!Args(result, ctx, args, count, a, 5, 4)) return result;
  double rate = a[0], pmt = a[1], pv = a[2], fv = a[3], type = a[4];
  if (rate <= -1) return func_error(result, kErrorNum);
  if (rate == 0) {
    if (pmt == 0) return func_error(result, kErrorDiv0);
    double n = -(fv + pv) / pmt;
    // A sum of 0 can come out as negative zero; this returns a plain 0.
    return func_number(result, n == 0 ? 0.0 : n);
  }
  if (pmt == 0) return func_error(result, kErrorNum);
  double k = (1 + rate * type) * pmt;
  double x = (k - fv * rate) / (pv * rate + k);
  if (x <= 0) return func_error(result, kErrorValue);
  return func_number(result, std::log(x) / std::log(1 + rate));
}

calc_operand* func_npv(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  double rate = 0;
  if (!func_arg_number(result, ctx, &args[0], &rate)) return result;
  grow_array desc{sizeof(double), 0, 0};
  void* data = nullptr;
  calc_operand err;
  operand_init_empty(&err);
  if (func_collect_numbers(ctx, args + 1, count - 1, &desc, &data, &err) != kOk) {
    grow_array_free(&desc, &data);
    // The error operand is handed to the result by a plain struct copy, so err must not be freed
    // afterwards.
    operand_free(result);
    *result = err;
    return result;
  }
  const double* v = static_cast<const double*>(data);
  double sum = 0;
  // The first value is discounted by one full period: at rate 0.1, the values 110 and 121 give 100
  // + 100 = 200.
  for (uint32_t i = 0; i < desc.count; ++i) sum += v[i] / math_pow1p(rate, double(i + 1));
  grow_array_free(&desc, &data);
  return func_number(result, sum);
}

calc_operand* func_sln(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  double a[3] = {0, 0, 0};  // cost, salvage, life
  if (!Args(result, ctx, args, count, a, 3, -1)) return result;
  if (a[2] == 0) return func_error(result, kErrorDiv0);
  return func_number(result, (a[0] - a[1]) / a[2]);
}

calc_operand* func_syd(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  double a[4] = {0, 0, 0, 0};  // cost, salvage, life, per
  if (!Args(result, ctx, args, count, a, 4, -1)) return result;
  double cost = a[0], salvage = a[1], life = a[2], per = a[3];
  if (life <= 0 || per <= 0 || salvage < 0 || per > life) return func_error(result, kErrorNum);
  // Dividing by (life + 1) * life / 2, the sum of the years' digits, shares out the loss. For cost
  // 1000, salvage 100 and life 3, period 1 takes 900 * 3 / 6 = 450 and period 3 takes 150.
  return func_number(result, (cost - salvage) * (life - per + 1) * 2 / ((life + 1) * life));
}

calc_operand* func_ddb(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  double a[5] = {0, 0, 0, 0, 2};  // cost, salvage, life, period, factor
  if (!Args(result, ctx, args, count, a, 5, -1)) return result;
  double cost = a[0], salvage = a[1], life = a[2], period = a[3], factor = a[4];
  if (cost < 0 || salvage < 0 || life <= 0 || period <= 0 || factor <= 0 || period > life)
    return func_error(result, kErrorNum);
  if (salvage >= cost) return func_number(result, 0);
  double r = 1 - factor / life;
  // The book value after p periods is cost * r^p. A period of 1 or less starts from the full cost,
  // which avoids a negative exponent.
  double before = period > 1 ? cost * std::pow(r, period - 1) : cost;
  double after = cost * std::pow(r, period);
  // The last charge stops at the salvage value. For cost 1000, salvage 100, life 5 and factor 2,
  // period 5 goes from 129.6 to 77.76, so 29.6 is charged. Once the book value began below salvage
  // the difference is negative, and the next line makes it 0.
  double d = after < salvage ? before - salvage : before - after;
  return func_number(result, d < 0 ? 0 : d);
}

namespace {

struct Annuity {
  double nper, pmt, pv, fv, type;
};

// The left side of the annuity equation, which is 0 at the wanted rate. A return of 1 marks the
// rate as unusable to the solver.
int RateValue(double r, void* context, double* out) {
  const Annuity* a = static_cast<const Annuity*>(context);
  if (r <= -1 || r == 0) return 1;
  *out = (1 + a->type * r) * a->pmt * func_annuity_factor(r, a->nper) +
         a->pv * math_pow1p(r, a->nper) + a->fv;
  return 0;
}

// The derivative of RateValue by r, from the product rule on (type + 1 / r) * ((1 + r)^n - 1). It
// divides by r, so 0 is refused here too.
int RateSlope(double r, void* context, double* out) {
  const Annuity* a = static_cast<const Annuity*>(context);
  if (r <= -1 || r == 0) return 1;
  *out = ((a->type + 1 / r) * a->pmt + a->pv) * a->nper * math_pow1p(r, a->nper - 1) -
         (a->pmt / r) * func_annuity_factor(r, a->nper);
  return 0;
}

// Samples at the guess times and divided by 2, 4 and so on up to 64, until both signs are noted:
// 0.1 tries 0.2, 0.05, 0.4, 0.025. The samples keep the sign of the guess. One may hit the root
// exactly, so callers check done before bracketing.
void Widen(func_solver* s, double guess) {
  for (double k = 2; k <= 64 && !(s->have_pos && s->have_neg); k *= 2) {
    func_solver_try(s, guess * k);
    func_solver_try(s, guess / k);
  }
}

void SolverInit(func_solver* s, double n, solver_fn f, solver_fn slope, void* context, double lower) {
  *s = func_solver{};
  // The n-th root of the power limit bounds 1 + rate in size. For n = 360 it is about 6.7, which
  // puts the upper limit near 5.7.
  double q = std::pow(kPowerLimit, 1 / n);
  s->lower = lower > 1 - q ? lower : 1 - q;
  s->upper = 1e10 < q - 1 ? 1e10 : q - 1;
  s->tolerance = kSolverTolerance;
  s->f = f;
  s->slope = slope;
  s->context = context;
}

}  // namespace

calc_operand* func_rate(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  double a[6] = {0, 0, 0, 0, 0, 0.1};  // nper, pmt, pv, fv, type, guess
  if (!Args(result, ctx, args, count, a, 6, -1)) return result;
  Annuity an{a[0], a[1], a[2], a[3], a[4]};
  // RateValue refuses a rate of 0, and multiples of 0 would not move off it, so a zero guess
  // becomes the default.
  double guess = a[5] == 0 ? 0.1 : a[5];
  if (an.nper <= 0) return func_error(result, kErrorNum);
  // The type is read as a plain number here, so anything but exactly 0 or 1 is an error, where the
  // closed forms count any nonzero type as 1.
  if (an.type != 0 && an.type != 1) return func_error(result, kErrorValue);
  // What is left is pv * (1 + r)^n = 0, which no rate above -1 solves for a nonzero pv.
  if (an.fv == 0 && an.pmt == 0) return func_error(result, kErrorNum);
  func_solver s;
  SolverInit(&s, an.nper, RateValue, RateSlope, &an, -1e10);
  if (func_solver_newton(&s, guess, 100)) return func_number(result, s.root);
  Widen(&s, guess);
  if (s.done || func_solver_bracket(&s)) return func_number(result, s.root);
  return func_error(result, kErrorNum);
}

namespace {

struct Flows {
  // Points into the array func_irr collected, which must stay allocated until the last solve is
  // over.
  const double* v;
  uint32_t n;
};

// The present value multiplied through by a power of 1 + r, which keeps the roots above -1 and
// avoids division. Flows of -100 and 110 at r = 0.1 give -121 + 121 = 0.
int IrrValue(double r, void* context, double* out) {
  const Flows* c = static_cast<const Flows*>(context);
  double sum = 0;
  for (uint32_t i = 0; i < c->n; ++i) sum += c->v[i] * math_pow1p(r, double(c->n - i));
  *out = sum;
  return std::isfinite(sum) ? 0 : 1;
}

int IrrSlope(double r, void* context, double* out) {
  const Flows* c = static_cast<const Flows*>(context);
  double sum = 0;
  for (uint32_t i = 0; i < c->n; ++i)
    sum += double(c->n - i) * c->v[i] * math_pow1p(r, double(c->n - i - 1));
  *out = sum;
  return std::isfinite(sum) ? 0 : 1;
}

bool IrrSolve(func_solver* s, double guess) {
  if (func_solver_newton(s, guess, 50)) return true;
  Widen(s, guess);
  return s->done || func_solver_bracket(s);
}

}  // namespace

calc_operand* func_irr(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  double guess = 0.1;
  if (count > 1 && !func_arg_number(result, ctx, &args[1], &guess)) return result;
  grow_array desc{sizeof(double), 0, 0};
  void* data = nullptr;
  calc_operand err;
  operand_init_empty(&err);
  const calc_operand* a = &args[0];
  code_t rc = kOk;
  if (a->kind == kOperandArea) {
    rc = formula_range_collect_numbers(&err, a->u.area, &data, &desc, ctx, 0x309);
    // A collecting error other than running out of memory is reported as #VALUE!.
    if (rc != kOk && operand_value(&err)->u.error != kErrorMemory) {
      operand_free(&err);
      operand_init_error(&err, kErrorValue);
    }
  } else if (a->kind == kOperandConstant && a->u.value.kind == kValueArray) {
    rc = operand_array_collect_numbers(&a->u.value, &err, &desc, &data,
                                       kCoerceCollectError | kCoercePassError);
  } else {
    operand_init_error(&err, func_plain_value(a)->kind == kValueError ? kErrorValue : kErrorNum);
    rc = kErrUnknown;
  }
  if (rc != kOk) {
    grow_array_free(&desc, &data);
    operand_free(result);
    *result = err;
    return result;
  }
  Flows flows{static_cast<const double*>(data), desc.count};
  bool above = false, below = false;
  // Without both a positive and a negative flow the sum cannot cross zero for rates above -1.
  for (uint32_t i = 0; i < flows.n; ++i) {
    above = above || flows.v[i] > 0;
    below = below || flows.v[i] < 0;
  }
  if (flows.n < 2 || !above || !below) {
    grow_array_free(&desc, &data);
    return func_error(result, kErrorNum);
  }
  func_solver s;
  // The first search stays at or above -0.05; strongly negative rates are tried only if it fails.
  SolverInit(&s, double(flows.n), IrrValue, IrrSlope, &flows, -0.05);
  bool solved = IrrSolve(&s, guess);
  if (!solved) {
    s.lower = -0.99;  // a second attempt, keeping the points noted
    solved = IrrSolve(&s, guess);
  }
  grow_array_free(&desc, &data);
  if (!solved) return func_error(result, kErrorNum);
  return func_number(result, s.root);
}

}  // namespace sheet
