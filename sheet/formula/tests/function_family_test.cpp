// The function families' own rules: results that are references or arrays, the collectors and
// aggregates, criteria, the date functions' format and date systems, and the root finder.
#include <cmath>
#include <cstring>

#include "sheet/formula/date_serial.h"
#include "sheet/formula/tests/function_fixture.h"

namespace sheet_test {
namespace {

constexpr uint32_t kX = 23;  // column X: X1 a formula never computed, X2 0, X3 an internal error

class Functions : public FunctionSheet {
 protected:
  void AddCells(std::vector<DumpCell>* cells) override {
    DumpCell blank;
    blank.col = kX;
    blank.row = 0;
    blank.has_formula = true;
    // Saved without a result and calling a function without an evaluator: the open leaves it
    // uncomputed (a formula the engine can calculate gets its result at open).
    blank.formula = "TEXT(Z99,\"0\")";
    cells->push_back(blank);
    cells->push_back(NumberCell(kX, 1, 0));
    DumpCell internal;
    internal.col = kX;
    internal.row = 2;
    internal.value.kind = 'e';
    internal.value.number = kErrorUnimplemented;
    cells->push_back(internal);
    DumpCell dated = NumberCell(kX + 1, 0, 0);  // Y1, formatted as a date
    dated.xf = 1;
    cells->push_back(dated);
  }

  // The raw result of a formula at (row, column) of Data.
  struct Result {
    calc_operand op;
    Result() { operand_init_empty(&op); }
    ~Result() { operand_free(&op); }
  };
};

// ---- aggregates and collectors

TEST_F(Functions, SumCorrectsTheRoundingOfTheFirstPass) {
  const double x[] = {0.1, 0.2, 0.3};
  EXPECT_NE(x[0] + x[1] + x[2], 0.6);
  double s = 0;
  ASSERT_EQ(func_agg_sum(x, 3, &s), kOk);
  EXPECT_EQ(s, 0.6);
  EXPECT_EQ(Eval("SUM(0.1,0.2,0.3)"), "n:0.59999999999999998");  // the double nearest 0.6
}

TEST_F(Functions, AggregatesAnswerTheirStatus) {
  const double x[] = {5};
  double v = -1;
  struct Case {
    func_aggregate f;
    int32_t n;
    code_t want;
  } cases[] = {
      {func_agg_average, 0, kSheetErrDiv0}, {func_agg_stdev, 1, kSheetErrDiv0},
      {func_agg_var, 1, kSheetErrDiv0},     {func_agg_stdevp, 0, kSheetErrDiv0},
      {func_agg_varp, 1, kOk},              {func_agg_devsq, 0, kSheetErrDiv0},
      {func_agg_sum, -1, kSheetErrValue},   {func_agg_max, 0, kOk},
      {func_agg_min, 0, kOk},               {func_agg_product, 0, kOk},
      {func_agg_count, 1, kOk},
  };
  for (const Case& c : cases) EXPECT_EQ(c.f(x, c.n, &v), c.want) << c.n;
  ASSERT_EQ(func_agg_product(x, 0, &v), kOk);
  EXPECT_EQ(v, 0);  // nothing collected multiplies to 0
}

TEST_F(Functions, CollectorsSkipByTheirFlags) {
  // A3:A5 holds the text 12, 15 and no cell.
  area_ref a3a5{{0, 2, 0, 0, 0}, {0, 4, 0, 0, 0}};
  struct Case {
    uint16_t flags;
    std::vector<double> want;
  } cases[] = {
      {0x309, {15}},         // the SUM rule: text and the missing cell skipped
      {0x109, {15, 0}},      // without 0x200 the missing cell counts 0
      {0x0008, {12, 15, 0}},  // a text that reads as a number is converted
  };
  for (const Case& c : cases) {
    grow_array desc{sizeof(double), 0, 0};
    void* data = nullptr;
    calc_operand err;
    operand_init_empty(&err);
    ASSERT_EQ(formula_range_collect_numbers(&err, &a3a5, &data, &desc, &ctx_, c.flags), kOk);
    std::vector<double> got(static_cast<double*>(data), static_cast<double*>(data) + desc.count);
    EXPECT_EQ(got, c.want) << c.flags;
    grow_array_free(&desc, &data);
  }
  // COUNT's flags collect nothing from a text, a boolean and an error (B2:B4).
  area_ref b2b4{{0, 1, 1, 0, 0}, {0, 3, 1, 0, 0}};
  grow_array desc{sizeof(double), 0, 0};
  void* data = nullptr;
  calc_operand err;
  operand_init_empty(&err);
  ASSERT_EQ(formula_range_collect_numbers(&err, &b2b4, &data, &desc, &ctx_, 0x249), kOk);
  EXPECT_EQ(desc.count, 0u);
  grow_array_free(&desc, &data);
  // With the SUM rule the error is the result.
  EXPECT_NE(formula_range_collect_numbers(&err, &b2b4, &data, &desc, &ctx_, 0x309), kOk);
  EXPECT_EQ(ValueText(operand_value(&err)), "e:#N/A");
  grow_array_free(&desc, &data);
  operand_free(&err);
}

TEST_F(Functions, ValuesComeRowByRowWithEmptyPositions) {
  // A4:C5: 15, #N/A, c / no cell, no cell, a*; then P3:Q4 past the last cell of P.
  area_ref a{{0, 3, 0, 0, 0}, {0, 4, 2, 0, 0}};
  Collected got;
  ASSERT_EQ(Collect(a, &got), kOk);
  EXPECT_EQ(got.Texts(), (std::vector<std::string>{"n:15", "e:#N/A", "s:c", "-", "-", "s:a*"}));
  area_ref p{{0, 2, 15, 0, 0}, {0, 3, 16, 0, 0}};
  ASSERT_EQ(Collect(p, &got), kOk);
  EXPECT_EQ(got.Texts(), (std::vector<std::string>{"n:3", "s:c", "-", "-"}));
  // A whole column: 65,536 positions, the cells in their rows.
  area_ref column{{0, 0, 3, 0, 0}, {0, 65535, 3, 0, 0}};
  ASSERT_EQ(Collect(column, &got), kOk);
  ASSERT_EQ(got.desc.count, 65536u);
  EXPECT_EQ(ValueText(&got.values()[2]), "s:abc");
  EXPECT_EQ(ValueText(&got.values()[65535]), "-");
  EXPECT_EQ(Eval("COUNTBLANK(D:D)"), "n:65532");
  EXPECT_EQ(Eval("MATCH(\"abc\",D:D,0)"), "n:3");
}

TEST_F(Functions, ThreeDimensionalAreasGoSheetBySheet) {
  void* two = book_sheet_at(doc_, 1);
  area_ref a{{uintptr_t(sheet_), 0, 0, 0, 0}, {uintptr_t(two), 1, 0, 0, 0}};
  grow_array desc{sizeof(double), 0, 0};
  void* data = nullptr;
  calc_operand err;
  operand_init_empty(&err);
  ASSERT_EQ(formula_range_collect_numbers(&err, &a, &data, &desc, &ctx_, 0x309), kOk);
  std::vector<double> got(static_cast<double*>(data), static_cast<double*>(data) + desc.count);
  EXPECT_EQ(got, (std::vector<double>{5, 10, 100, 200}));
  grow_array_free(&desc, &data);
  area_ref deleted{{kRefSheetDeleted, 0, 0, 0, 0}, {kRefSheetDeleted, 1, 0, 0, 0}};
  EXPECT_EQ(formula_range_collect_numbers(&err, &deleted, &data, &desc, &ctx_, 0x309), kSheetErrRef);
  EXPECT_EQ(ValueText(operand_value(&err)), "e:#REF!");
  grow_array_free(&desc, &data);
  EXPECT_EQ(Eval("SUM(#REF!A1:A2)"), "e:#REF!");
}

TEST_F(Functions, FormulaCellsNeverComputedCount) {
  const Want cases[] = {
      {"COUNT(X1:X2)", "n:2"},   // a formula whose value is empty counts
      {"COUNTA(X1:X2)", "n:2"},
      {"SUM(X1:X2)", "n:0"},
      {"AND(X2:X1)", "b:FALSE"},  // the 0 decides first either way
      {"AND(X1)", "b:FALSE"},     // the formula's value arrives as 0
      {"OR(X1:X2)", "b:FALSE"},
      {"COUNTBLANK(X1:X3)", "n:1"},  // a value never computed is empty
      {"ERROR.TYPE(X3)", "e:#N/A"},  // an internal error has no number
      {"ISERROR(X3)", "b:TRUE"},
  };
  EXPECT_RESULTS(cases);
}

// ---- references and arrays as results

TEST_F(Functions, ReferenceAndArrayResults) {
  Result r;
  EvalAt("IF(TRUE,A1:A3)", 0, 25, &r.op);
  ASSERT_EQ(r.op.kind, kOperandArea);
  operand_free(&r.op);
  EvalAt("INDEX(A1:C3,0,2)", 0, 25, &r.op);
  ASSERT_EQ(r.op.kind, kOperandArea);
  uint32_t r1, r2, c1, c2;
  area_resolve_bounds(r.op.u.area, 0, 25, &r1, &r2, &c1, &c2);
  EXPECT_EQ((std::vector<uint32_t>{r1, r2, c1, c2}), (std::vector<uint32_t>{0, 2, 1, 1}));
  operand_free(&r.op);
  EvalAt("CHOOSE(2,A1:A3,B1:B3)", 0, 25, &r.op);
  ASSERT_EQ(r.op.kind, kOperandArea);
  EXPECT_EQ(r.op.u.area->first.col + (r.op.u.area->first.col_rel ? 25 : 0), 1);
  operand_free(&r.op);
  EvalAt("ROW(B2:C3)", 0, 25, &r.op);
  const calc_value* v = operand_value(&r.op);
  ASSERT_EQ(v->kind, kValueArray);
  ASSERT_EQ(v->u.array.rows, 2);
  ASSERT_EQ(v->u.array.cols, 2);
  EXPECT_EQ(v->u.array.elems[0].u.i, 2);
  EXPECT_EQ(v->u.array.elems[1].u.i, 2);
  EXPECT_EQ(v->u.array.elems[2].u.i, 3);
  EXPECT_EQ(v->u.array.elems[3].u.i, 3);
  operand_free(&r.op);
  EvalAt("INDEX({1,2;3,4},2)", 0, 25, &r.op);
  v = operand_value(&r.op);
  ASSERT_EQ(v->kind, kValueArray);
  ASSERT_EQ(v->u.array.rows, 1);
  ASSERT_EQ(v->u.array.cols, 2);
  EXPECT_EQ(v->u.array.elems[0].u.d, 3);
  EXPECT_EQ(v->u.array.elems[1].u.d, 4);
  operand_free(&r.op);
  // A missing result cell of VLOOKUP is an empty value; the top of a formula shows 0.
  EvalAt("VLOOKUP(7,R1:S1,2)", 0, 25, &r.op);
  EXPECT_EQ(ValueText(operand_value(&r.op)), "n:0");
  const Want cases[] = {
      {"ROW()", "e:#VALUE!"},          {"ROW(A5)", "n:5"},
      {"INDEX({1,2;3,4},0,0)", "n:1"}, {"INDEX({1,2;3,4},3)", "e:#REF!"},
      {"INDEX({1,2;3,4},-1)", "e:#VALUE!"}, {"INDEX(Data:Two!A1:A2,1,1)", "e:#VALUE!"},
      {"ROWS(#REF!A1:A2)", "e:#REF!"}, {"CHOOSE(\"x\",1,2)", "e:#VALUE!"},
      {"CHOOSE(A1:A2,1,2)", "e:#VALUE!"}, {"CHOOSE(#N/A,1,2)", "e:#N/A"},
  };
  EXPECT_RESULTS(cases);
}

TEST_F(Functions, SingleValueRuleNarrowsAreasToTheEvaluatedRow) {
  // At row 10 the area A1:A3 has no cell of that row.
  EXPECT_EQ(Eval("ISERROR(A1:A3)", 9, 25), "b:TRUE");
  EXPECT_EQ(Eval("ISNA(A1:A3)", 9, 25), "b:FALSE");
  EXPECT_EQ(Eval("ISERR(A1:A3)", 9, 25), "b:TRUE");
  EXPECT_EQ(Eval("ISNONTEXT(A1:A3)", 9, 25), "b:TRUE");
  EXPECT_EQ(Eval("N(A1:A3)", 9, 25), "n:0");
  EXPECT_EQ(Eval("IF(A1:A3,1,2)", 9, 25), "e:#VALUE!");
  // At row 2 it stands for A2 (10); SQRT of a cell holding #N/A is #N/A.
  EXPECT_EQ(Eval("SQRT(A1:A3)", 1, 25), "n:3.1622776601683795");
  EXPECT_EQ(Eval("ISNUMBER(A1:A4)", 2, 25), "b:FALSE");
  EXPECT_EQ(Eval("NOT(A5:A6)", 4, 25), "b:TRUE");  // no cell
  EXPECT_EQ(Eval("T(B1:B4)", 3, 25), "e:#N/A");
}

// ---- criteria

TEST_F(Functions, CriteriaTextsBecomeMatchers) {
  struct Case {
    const char16_t* text;
    criteria_matcher handler;
    const char* criterion;
  } cases[] = {
      {u">=10", func_crit_greater_equal, "n:10"}, {u"<=x", func_crit_less_equal, "s:x"},
      {u"<>", func_crit_not_equal, "s:"},         {u"<1e2", func_crit_less, "n:100"},
      {u"=TRUE", func_crit_equal, "b:TRUE"},      {u">#div/0!x", func_crit_greater, "e:#DIV/0!"},
      {u"", func_crit_equal, "s:"},               {u"a*", func_crit_equal, "s:a*"},
      {u"==", func_crit_equal, "s:="},            {u" 5", func_crit_equal, "n:5"},
      {u"false", func_crit_equal, "b:FALSE"},     {u">", func_crit_greater, "s:"},
  };
  for (const Case& c : cases) {
    calc_operand arg;
    operand_init_text(&arg, wstr_dup(c.text));
    func_criteria fc{};
    ASSERT_EQ(func_criteria_parse(&fc, &arg, nullptr), kOk);
    EXPECT_EQ(fc.handler, c.handler) << U8(c.text);
    EXPECT_EQ(ValueText(operand_value(&fc.criterion)), c.criterion) << U8(c.text);
    operand_free(&fc.criterion);
    operand_free(&arg);
  }
  calc_operand empty, number;
  operand_init_empty(&empty);
  func_criteria fc{};
  ASSERT_EQ(func_criteria_parse(&fc, &empty, nullptr), kOk);
  EXPECT_EQ(ValueText(operand_value(&fc.criterion)), "n:0");
  // An empty cell never matches, not even "=0" or "<>5".
  EXPECT_EQ(func_crit_equal(&empty, &fc.criterion), 0);
  operand_init_int(&number, 5);
  EXPECT_EQ(func_crit_not_equal(&empty, &number), 0);
  operand_free(&fc.criterion);
}

TEST_F(Functions, CriteriaAndDatabases) {
  const Want cases[] = {
      {"COUNTIF(5,5)", "e:#VALUE!"},              // the range must be an area
      {"COUNTIF(A1:A4,A1:A2)", "e:#VALUE!"},      // a range as criterion has no single value
      {"COUNTIF(#REF!A1:A2,1)", "e:#REF!"},
      {"SUMIF(5,5)", "n:5"},                      // a single value tested itself
      {"SUMIF(5,4,3)", "n:0"},
      {"SUMIF(A1:A4,5,7)", "n:7"},                // only the top-left cell is tested
      {"SUMIF(A2:A4,5,7)", "n:0"},
      {"SUMIF(A1:A4,\">=10\",Two!A1:A2)", "n:200"},  // by the sum range's corner (A4: no cell)
      {"SUMIF(A1:A4,\">=10\",Two!A1)", "n:0"},       // a single sum value: only A1 is tested
      {"DSUM(F1:H6,\"age\",J1:J2)", "n:150"},
      {"DSUM(F1:H6,TRUE,W1:W2)", "n:0"},          // TRUE is column 1, the names
      {"DCOUNTA(F1:H6,1,W1:W2)", "n:1"},
      {"DSUM(5,1,J1:J2)", "e:#VALUE!"},
      {"DSUM(F1:H6,F1:F2,J1:J2)", "e:#VALUE!"},
      {"DSUM(F1:H6,#N/A,J1:J2)", "e:#N/A"},
      {"DSUM(F1:H6,1,5)", "e:#VALUE!"},
      {"DSUM(F1:H6,1,J1)", "e:#VALUE!"},
      {"DSUM(#REF!F1:H6,1,J1:J2)", "e:#REF!"},
      {"DSUM(F1:H6,\"Age\",O1:O2)", "n:0"},       // a header that names no field is ignored
      {"DGET(F1:H2,\"Age\",N1:N2)", "n:30"},      // no alternative: the one record
      {"DGET(F1:H3,\"Age\",N1:N2)", "e:#NUM!"},
  };
  EXPECT_RESULTS(cases);
  int32_t by_number = -1, by_name = -1;
  area_ref db{{0, 0, 5, 0, 0}, {0, 5, 7, 0, 0}};
  calc_operand two, age;
  operand_init_int(&two, 2);
  operand_init_text(&age, wstr_dup(u"AGE"));
  ASSERT_EQ(func_db_field_column(&db, &two, &by_number, &ctx_), kOk);
  ASSERT_EQ(func_db_field_column(&db, &age, &by_name, &ctx_), kOk);
  EXPECT_EQ(by_number, 1);
  EXPECT_EQ(by_name, 1);
  operand_free(&age);
}

// ---- text and VALUE

TEST_F(Functions, TextsOfNumbersKeepTheFullStop) {
  calc_locale comma{};
  comma.decimal_separator = u',';
  comma.group_separator = u'.';
  ctx_.locale = &comma;
  EXPECT_EQ(Eval("LEN(12.5)"), "n:4");
  EXPECT_EQ(Eval("CONCATENATE(1.5,TRUE)"), "s:1.5TRUE");
  ctx_.locale = nullptr;
  const Want cases[] = {
      {"VALUE(\"12%\")", "n:0.12"},  {"VALUE(\"=1\")", "e:#VALUE!"},
      {"VALUE(\"abc\")", "e:#VALUE!"}, {"VALUE(TRUE)", "e:#VALUE!"},
      {"VALUE(\" 42 \")", "n:42"},   {"VALUE(\"1,234.5\")", "n:1234.5"},
      {"VALUE(\"\")", "n:0"},        {"VALUE(\"#N/A\")", "e:#N/A"},
      {"VALUE(A1:A2)", "e:#VALUE!"}, {"VALUE(7)", "n:7"},
      {"VALUE(\"TRUE\")", "e:#VALUE!"}, {"VALUE(\"1e3\")", "n:1000"},
  };
  EXPECT_RESULTS(cases);
}

// ---- dates and times

TEST_F(Functions, DateFunctionsSuggestFormats) {
  calc_operand out;
  EvalAt("DATE(2007,9,6)", 0, 25, &out);
  ASSERT_NE(ctx_.result_format, nullptr);
  EXPECT_EQ(U8(ctx_.result_format), U8(book_number_format(doc_, 14, nullptr)));
  operand_free(&out);
  EvalAt("TIME(12,0,0)", 0, 25, &out);
  EXPECT_EQ(U8(ctx_.result_format), U8(book_number_format(doc_, 18, nullptr)));
  operand_free(&out);
  EvalAt("NOW()", 0, 25, &out);
  EXPECT_EQ(U8(ctx_.result_format), U8(book_number_format(doc_, 22, nullptr)));
  operand_free(&out);
  // Y1 is formatted as a date: TIME keeps that format.
  EvalAt("TIME(12,0,0)", 0, 24, &out);
  ASSERT_NE(ctx_.result_format, nullptr);
  EXPECT_EQ(U8(ctx_.result_format), "m/d/yyyy");
  operand_free(&out);
  EvalAt("N(5)", 0, 24, &out);
  EXPECT_EQ(ctx_.result_format, nullptr);
  operand_free(&out);
}

TEST_F(Functions, NowAndToday) {
  std::string today = Eval("TODAY()"), now = Eval("NOW()");
  ASSERT_EQ(today.rfind("n:", 0), 0u);
  double t = std::stod(today.substr(2)), n = std::stod(now.substr(2));
  EXPECT_EQ(t, std::floor(t));
  EXPECT_GE(n, t);
  EXPECT_LT(n, t + 1.0001);  // the same day (a run across midnight aside)
  EXPECT_GT(t, 40000);       // after 2009
}

class Functions1904 : public Functions {
 protected:
  void SetUp() override {
    date1904_ = true;
    Functions::SetUp();
  }
};

TEST_F(Functions1904, TheOtherDateSystem) {
  const Want cases[] = {
      {"DATE(1904,1,1)", "n:0"},     {"DATE(2007,9,6)", "n:37869"},
      {"DATE(1903,12,31)", "e:#NUM!"}, {"DAY(0)", "n:1"},
      {"MONTH(60)", "n:3"},          {"YEAR(-1)", "n:1903"},
      {"DAY(-1)", "n:31"},           {"DAY(-1461)", "n:0"},
      {"DAY(-1462)", "e:#NUM!"},
      {"WEEKDAY(0)", "n:6"},         {"HOUR(2957004)", "e:#NUM!"},
      {"HOUR(2957003.5)", "n:12"},
  };
  EXPECT_RESULTS(cases);
  std::string today = Eval("TODAY()");
  ASSERT_EQ(today.rfind("n:", 0), 0u);
  // 1462 days less than the 1900 system's serial of the same day.
  date_fields f;
  ASSERT_EQ(date_serial_to_fields(&f, int32_t(std::stod(today.substr(2))), 1), 0);
  EXPECT_EQ(date_fields_to_serial(&f, 0) - 1462, int32_t(std::stod(today.substr(2))));
}

TEST_F(Functions, DatesPastTheCalendarAreRefused) {
  const Want cases[] = {
      {"DATE(9999,12,31)", "n:2958465"}, {"DATE(9999,12,32)", "e:#NUM!"},
      {"DATE(1900,1,0)", "n:0"},         {"DATE(1900,1,-1)", "e:#NUM!"},
      {"DATE(2000,70000,1)", "n:172365"}, {"DAY(2147483647)", "e:#NUM!"},
      {"YEAR(2958466)", "e:#NUM!"},      {"DAY(2958466)", "n:1"},
      {"TIME(0,0,32768)", "e:#NUM!"},    {"TIME(23,59,59)", "n:0.99998842592592585"},
  };
  EXPECT_RESULTS(cases);
}

// ---- mathematics

TEST_F(Functions, PowersAndRoundingAtTheEdges) {
  EXPECT_EQ(math_pow10(20), 1e20);
  EXPECT_EQ(math_pow10(21), 1e21);
  EXPECT_EQ(math_pow10(-400), 0);
  const Want cases[] = {
      {"POWER(10,400)", "e:#NUM!"},     {"POWER(-10,401)", "e:#NUM!"},
      {"EXP(710)", "e:#NUM!"},          {"TRUNC(2.9999999999999996)", "n:3"},
      {"ROUND(1.5,400)", "n:1.5"},      {"ROUND(1.5,-400)", "n:0"},
      {"TRUNC(-1.5,400)", "n:-1.5"},    {"EVEN(3e9)", "n:3000000000"},
      {"ODD(-2147483648)", "n:-2147483649"}, {"FACT(0)", "n:1"},
      {"MOD(-7.5,2)", "n:0.5"},         {"ROUND(\"x\",1)", "e:#VALUE!"},
      {"ROUND(1,#N/A)", "e:#N/A"},      {"LOG(8,-2)", "e:#NUM!"},
  };
  EXPECT_RESULTS(cases);
}

// Halves go away from zero, after the nudge that makes a decimal written with the digits asked
// for round as it is shown (1.005 is stored a little below itself).
TEST_F(Functions, RoundTakesHalvesAwayFromZeroAsTheyAreShown) {
  const Want cases[] = {
      {"ROUND(0.5,0)", "n:1"},          {"ROUND(-0.5,0)", "n:-1"},
      {"ROUND(2.5,0)", "n:3"},          {"ROUND(-2.5,0)", "n:-3"},
      {"ROUND(1.005,2)", "n:1.01"},     {"ROUND(-1.005,2)", "n:-1.01"},
      {"ROUND(2.675,2)", "n:2.68"},     {"ROUND(-2.675,2)", "n:-2.68"},
      {"ROUND(0.285,2)", "n:0.29"},     {"ROUND(1.004,2)", "n:1"},
      {"ROUND(-1.004,2)", "n:-1"},      {"ROUND(1234.5678,-2)", "n:1200"},
      {"ROUND(-1250,-2)", "n:-1300"},   {"ROUND(-0.4,0)", "n:0"},
  };
  EXPECT_RESULTS(cases);
}

// & joins after + and - have been applied, and before comparisons.
TEST_F(Functions, JoiningBindsLooserThanArithmetic) {
  const Want cases[] = {
      {"1&2+3", "s:15"},       {"1+2&3", "s:33"},      {"2*3&4", "s:64"},
      {"2^2&1", "s:41"},       {"-1&2", "s:-12"},      {"1&2-3", "s:1-1"},
      {"1&2=\"12\"", "b:TRUE"}, {"\"a\"&1+1&\"b\"", "s:a2b"}, {"(1&2)+3", "n:15"},
  };
  EXPECT_RESULTS(cases);
}

// ---- the root finder

struct Curve {
  int calls = 0;
};

// x^2 + 1: no root anywhere.
int NoRoot(double x, void* c, double* out) {
  ++static_cast<Curve*>(c)->calls;
  *out = x * x + 1;
  return 0;
}
int NoRootSlope(double x, void*, double* out) {
  *out = 2 * x;
  return 0;
}
// Changes sign at 0.3 but cannot be evaluated anywhere between 0.2 and 0.4.
int Gap(double x, void* c, double* out) {
  ++static_cast<Curve*>(c)->calls;
  if (x > 0.2 && x < 0.4) return 1;
  *out = x - 0.3;
  return 0;
}
// x^3 - 2: one root, 2^(1/3).
int Cube(double x, void*, double* out) {
  *out = x * x * x - 2;
  return 0;
}
int CubeSlope(double x, void*, double* out) {
  *out = 3 * x * x;
  return 0;
}

func_solver Solver(solver_fn f, solver_fn slope, void* context) {
  func_solver s{};
  s.lower = -10;
  s.upper = 10;
  s.tolerance = 1e-10;
  s.f = f;
  s.slope = slope;
  s.context = context;
  return s;
}

TEST(RootFinder, GivesUpWhereThereIsNoRoot) {
  Curve c;
  func_solver s = Solver(NoRoot, NoRootSlope, &c);
  EXPECT_EQ(func_solver_newton(&s, 0.5, 100), 0);
  EXPECT_LE(c.calls, 100);
  EXPECT_EQ(func_solver_bracket(&s), 0);  // never below 0: no bracket
  EXPECT_TRUE(s.have_pos);
  EXPECT_FALSE(s.have_neg);
  EXPECT_EQ(func_solver_newton(&s, 0.5, 0), 0);  // no steps at all
  // A bracket around a place the function cannot be evaluated ends after 160 iterations.
  Curve g;
  func_solver b = Solver(Gap, nullptr, &g);
  func_solver_try(&b, 0);
  func_solver_try(&b, 0.6);
  ASSERT_TRUE(b.have_pos && b.have_neg);
  EXPECT_EQ(func_solver_bracket(&b), 0);
  EXPECT_FALSE(b.done);
  EXPECT_LT(g.calls, 2 + 3 * 160);
  // Points outside the bounds are never evaluated.
  Curve o;
  func_solver out = Solver(NoRoot, NoRootSlope, &o);
  func_solver_try(&out, 11);
  EXPECT_EQ(o.calls, 0);
  EXPECT_EQ(func_solver_newton(&out, -11, 5), 0);
  EXPECT_EQ(o.calls, 0);
  double slope = 0;
  out.lower = out.upper = 1;
  EXPECT_EQ(func_solver_slope(&out, 1, 0.5, &slope), 0);  // both ends clipped to one point
}

TEST(RootFinder, NewtonAndTheBracketFindARoot) {
  func_solver s = Solver(Cube, CubeSlope, nullptr);
  ASSERT_EQ(func_solver_newton(&s, 1, 100), 1);
  EXPECT_NEAR(s.root, std::cbrt(2.0), 1e-9);
  func_solver b = Solver(Cube, nullptr, nullptr);
  func_solver_try(&b, 0);
  func_solver_try(&b, 5);
  ASSERT_EQ(func_solver_bracket(&b), 1);
  EXPECT_NEAR(b.root, std::cbrt(2.0), 1e-9);
  // The note keeps the points nearest the other side.
  func_solver n = Solver(Cube, nullptr, nullptr);
  func_solver_note(&n, -1, -3);
  func_solver_note(&n, 3, 25);
  func_solver_note(&n, 0.5, -1.875);
  func_solver_note(&n, 9, 727);  // farther from the negative point than the positive one
  EXPECT_EQ(n.neg_x, 0.5);
  EXPECT_EQ(n.pos_x, 3);
  func_solver_note(&n, 1.5, 0);
  EXPECT_TRUE(n.done);
  EXPECT_EQ(n.root, 1.5);
}

TEST_F(Functions, FinancialEdges) {
  const Want cases[] = {
      {"PMT(0.1,2,100)", "n:-57.619047619047613"}, {"PV(0.05,10,-100)", "n:772.17349291848"},
      {"NPV(0.1,110)", "n:100"},                     {"NPV(0.1,\"x\")", "n:0"},
      {"NPV(0.1,#N/A)", "e:#N/A"},                   {"IRR(5)", "e:#NUM!"},
      {"IRR(#N/A)", "e:#VALUE!"},                    {"IRR(U1:U2)", "e:#VALUE!"},
      {"IRR({-100,#N/A})", "e:#N/A"},                {"PMT(1e-12,12,1000)", "n:-83.333333333874988"},
      {"RATE(0,-100,800)", "e:#NUM!"},               {"RATE(10,-100,800,0,0,0)", "n:0.042774978035111495"},
      {"FV(0.05,10,-100,0,7)", "n:1320.6787162326268"},  {"DDB(1000,100,0,1)", "e:#NUM!"},
  };
  EXPECT_RESULTS(cases);
}


// ---- areas read in place

// A block of rows 101 to 110 over columns A to AD with holes and texts, so that an area of a
// few columns has many cells beside it in every row.
class AreaBlock : public FunctionSheet {
 protected:
  static constexpr uint32_t kTop = 100, kRows = 10, kCols = 30;
  static bool Hole(uint32_t r, uint32_t c) { return (r * 7 + c * 3) % 5 == 0; }
  static bool Texted(uint32_t c) { return c % 7 == 3; }
  void AddCells(std::vector<DumpCell>* cells) override {
    for (uint32_t r = kTop; r < kTop + kRows; ++r)
      for (uint32_t c = 0; c < kCols; ++c) {
        if (Hole(r, c)) continue;
        DumpCell d = NumberCell(c, r, double(r % 7) * 100 + c);
        if (Texted(c)) {
          d.value.kind = 's';
          d.value.text = "t" + std::to_string(r % 4);
        }
        cells->push_back(d);
      }
  }
  // The values of the rectangle as the block holds them, row by row ("-" for a hole).
  static std::vector<std::string> Held(uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) {
    std::vector<std::string> out;
    for (uint32_t r = r1; r <= r2; ++r)
      for (uint32_t c = c1; c <= c2; ++c) {
        if (r < kTop || r >= kTop + kRows || c >= kCols || Hole(r, c)) out.push_back("-");
        else if (Texted(c)) out.push_back("s:t" + std::to_string(r % 4));
        else out.push_back(Number(double(r % 7) * 100 + c));
      }
    return out;
  }
  static std::string Name(uint32_t r, uint32_t c) {
    std::string s;
    for (uint32_t k = c + 1; k > 0; k = (k - 1) / 26) s.insert(s.begin(), char('A' + (k - 1) % 26));
    return s + std::to_string(r + 1);
  }
};

// Narrow and wide areas, at the block's left, inside it and at its right, over rows with and
// without cells: the walk passes over the cells beside an area and visits exactly its own.
TEST_F(AreaBlock, WalksVisitTheAreaAlone) {
  const uint32_t rects[][4] = {
      {100, 0, 109, 0},  {100, 2, 109, 2},   {100, 27, 109, 27}, {100, 28, 109, 29}, {98, 5, 111, 7},
      {101, 0, 108, 20}, {100, 12, 100, 12}, {103, 9, 106, 18},  {100, 29, 109, 31}, {109, 1, 112, 3},
  };
  for (const auto& q : rects) {
    area_ref a{{0, int32_t(q[0]), int32_t(q[1]), 0, 0}, {0, int32_t(q[2]), int32_t(q[3]), 0, 0}};
    Collected got;
    ASSERT_EQ(Collect(a, &got), kOk);
    EXPECT_EQ(got.Texts(), Held(q[0], q[1], q[2], q[3])) << Name(q[0], q[1]) << ":" << Name(q[2], q[3]);
  }
}

// MATCH, VLOOKUP and HLOOKUP read their areas where they lie: each answers what the scan of the
// area's values (holes as empty) answers, for exact and approximate matches, keys found, keys
// between values, keys past the ends, texts and an empty key, in the block and over a whole
// column that holds little else.
TEST_F(AreaBlock, LookupsAnswerAsTheScanOfTheValues) {
  const char* keys[] = {"0", "1", "5", "200", "305", "405", "601", "9999", "-1", "\"t1\"", "\"t3\"", "X1"};
  const uint32_t rects[][4] = {{100, 0, 109, 0}, {100, 5, 109, 5}, {100, 3, 109, 3}, {103, 0, 103, 29},
                               {100, 10, 100, 29}, {95, 4, 115, 4}, {0, 5, 65535, 5}};
  for (const auto& q : rects) {
    std::string area = "$" + Name(q[0], q[1]) + ":$" + Name(q[2], q[3]);
    area_ref a{{0, int32_t(q[0]), int32_t(q[1]), 0, 0}, {0, int32_t(q[2]), int32_t(q[3]), 0, 0}};
    Collected collected;
    ASSERT_EQ(Collect(a, &collected), kOk);
    const calc_value* values = collected.values();
    for (const char* key : keys) {
      calc_operand k;
      EvalAt(key, 0, 25, &k);
      for (int type : {1, 0, -1}) {
        int32_t found = func_lookup_search(values, func_plain_value(&k), collected.desc.count, type, 1);
        std::string want = found < 0 ? "e:#N/A" : Number(found + 1);
        std::string match = "MATCH(" + std::string(key) + "," + area + "," + std::to_string(type) + ")";
        EXPECT_EQ(Eval(match), want) << match;
        if (type < 0 || (q[0] != q[2] && q[1] != q[3])) continue;
        // The row or column found, read one further over.
        bool vertical = q[1] == q[3];
        std::string table =
            "$" + Name(q[0], q[1]) + ":$" + Name(vertical ? q[2] : q[2] + 1, vertical ? q[3] + 1 : q[3]);
        std::string lookup = std::string(vertical ? "VLOOKUP(" : "HLOOKUP(") + key + "," + table + ",2," +
                             (type == 0 ? "FALSE" : "TRUE") + ")";
        std::string shown = "e:#N/A";
        if (found >= 0 && func_plain_value(&k)->kind != kValueEmpty) {
          std::string at = vertical ? std::to_string(found + 1) + ",2" : "2," + std::to_string(found + 1);
          shown = Eval("INDEX(" + table + "," + at + ")");
        }
        EXPECT_EQ(Eval(lookup), shown) << lookup;
      }
      operand_free(&k);
    }
  }
}

}  // namespace
}  // namespace sheet_test
