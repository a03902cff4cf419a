/*
 * Runs formula texts through the parser and the evaluator against a small workbook held in memory,
 * and checks the value, the error code or the area that comes out. The fixture loads the workbook
 * and sets up a calculation context at J10. Its Eval helper parses a text there, evaluates the
 * tree from its root and frees the tree, leaving the caller an operand to read and then release
 * with operand_free. The last test goes through a real cell instead, giving it a formula and
 * reading the value back from its content.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "sheet/engine/cell_store.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/formula_eval.h"
#include "sheet/formula/formula_text.h"

namespace sheet_test {
namespace {

using namespace sheet;

class FormulaEval : public ::testing::Test {
 protected:
  void SetUp() override {
    dump_ = PlainBook({"Sheet1", "Q1"});
    // A1 = 1, A2 = 2, A3 = 3, B1 = 10; C1 empty.
    auto& cells = dump_.sheets[0].cells;
    // The arguments run column, row, value, with both positions counted from zero: NumberCell(0,
    // 1, 2) is A2 = 2, and NumberCell(4, 4, 5) puts 5 in E5, which is used by the E5*2 case and by
    // the stored-result test.
    cells = {NumberCell(0, 0, 1), NumberCell(1, 0, 10), NumberCell(0, 1, 2), NumberCell(0, 2, 3),
             NumberCell(4, 4, 5)};
    dump_.names.push_back(DumpName{"Self", "Self+1", -1});
    swap_ = std::make_unique<TestFile>(dir_.File("swap"));
    engine_env env = MakeEnv(&allocator_, swap_.get());
    ASSERT_EQ(LoadPackage(dump_, env, &doc_), kOk);
    sheet_ = book_sheet_at(doc_, 0);
    host_ = MakeHostAllocator(&allocator_);
    // The 9, 9 here has to match the position Eval parses at, because relative references are kept
    // as offsets from the formula's own cell.
    ctx_ = calc_context{&host_, nullptr, sheet_, 9, 9, nullptr};
  }
  // The test framework calls this even when an assertion in SetUp failed, so the document may
  // still be null.
  void TearDown() override {
    if (doc_ != nullptr) book_free(doc_);
  }
  // Evaluates a formula text at row 9, column 9 (J10) with the flags given.
  void Eval(const std::u16string& text, calc_operand* out, uint32_t flags = 0) {
    formula f{};
    parse_report r{};
    ASSERT_EQ(formula_parse_text(text.c_str(), nullptr, sheet_, 9, 9, &r, &f), kOk);
    ASSERT_EQ(r.kind, 0u) << U8(text.c_str());
    operand_init_empty(out);
    // The result goes to the caller after the formula is freed, so a text result such as that of
    // +"x" must not point into the tree.
    EXPECT_EQ(formula_eval_node(&ctx_, &f, formula_root(&f), out, flags), kOk);
    formula_free(&f, 1);
  }

  // Members are destroyed in reverse order once TearDown has freed the document, so swap_ goes
  // before the allocator and before the directory its path lies in.
  TempDir dir_;
  TestAllocator allocator_;
  host_allocator host_{};
  std::unique_ptr<TestFile> swap_;
  DumpBook dump_;
  package_doc* doc_ = nullptr;
  void* sheet_ = nullptr;
  calc_context ctx_{};
};

TEST_F(FormulaEval, ValuesOfFormulas) {
  // These markers share one field with the error codes, so they must differ from each code in the
  // table: the switch below treats any other number as an expected error.
  constexpr uint32_t kNum = 100, kBoolV = 101, kTextV = 102;
  // The numbers follow from the cells in SetUp: A1+B1*2 is 1+10*2 = 21 and A2^A3 is 2^3 = 8.
  // ABS((A1:B3) (A1:A3)) meets in A1:A3, which does not reach row 10, hence #VALUE!.
  struct Case {
    const char16_t* text;
    uint32_t want;  // an error code, or kNum / kBoolV / kTextV
    double number;
    const char16_t* str;
  } cases[] = {
      {u"C1", kNum, 0, nullptr},           {u"A1+B1*2", kNum, 21, nullptr},
      {u"A2^A3", kNum, 8, nullptr},        {u"1/0", kErrorDiv0, 0, nullptr},
      {u"(1/0)=A1", kErrorDiv0, 0, nullptr}, {u"A1=(1/0)", kErrorDiv0, 0, nullptr},
      {u"-TRUE", kNum, -1, nullptr},       {u"+\"x\"", kTextV, 0, u"x"},
      {u"-\"abc\"", kErrorValue, 0, nullptr}, {u"-\"2\"", kNum, -2, nullptr},
      {u"50%", kNum, 0.5, nullptr},        {u"-C1", kNum, 0, nullptr},
      {u"A1<B1", kBoolV, 1, nullptr},      {u"C1=0", kBoolV, 1, nullptr},
      {u"A1&\"-\"&B1", kTextV, 0, u"1-10"}, {u"#REF!A1", kErrorRef, 0, nullptr},
      {u"Q1!A1:A3*2", kErrorRef, 0, nullptr}, {u"(A1:B2) (C3:D4)", kErrorNull, 0, nullptr},
      {u"#N/A+1", kErrorNA, 0, nullptr},    {u"COLUMN(A1)", kErrorUnimplemented, 0, nullptr},
      {u"Self", kErrorValue, 0, nullptr},   {u"E5*2", kNum, 10, nullptr},
      // An arithmetic result that is not finite is #NUM!, also where a comparison takes it.
      {u"1E308*10", kErrorNum, 0, nullptr}, {u"1E308+1E308", kErrorNum, 0, nullptr},
      {u"-1E308-1E308", kErrorNum, 0, nullptr}, {u"1E308*10=1", kErrorNum, 0, nullptr},
      {u"1E308*10>1E308*10", kErrorNum, 0, nullptr}, {u"1E308+1E307", kNum, 1.1e308, nullptr},
      // An area of one cell (as a file may store a cell reference) where one value is wanted is
      // that cell, from another row; a taller area there is none of its cells.
      {u"ISBLANK((C1:D1) (C1:C2))", kBoolV, 1, nullptr}, {u"ISNUMBER((A1:B1) (A1:A2))", kBoolV, 1, nullptr},
      {u"ABS((A2:B2) (A2:A3))", kNum, 2, nullptr}, {u"ABS((A1:B3) (A1:A3))", kErrorValue, 0, nullptr},
  };
  // The name Self refers to itself: give it its parsed formula.
  uint32_t index = 0;
  name_record* self = book_find_name(doc_, u"Self", &index);
  ASSERT_NE(self, nullptr);
  formula parsed{};
  parse_report r{};
  ASSERT_EQ(formula_parse_text(u"Self+1", nullptr, sheet_, 0, 0, &r, &parsed), kOk);
  ASSERT_EQ(r.kind, 0u);
  // The record's earlier formula is released before it is overwritten. The struct assignment then
  // hands the parsed tree to the record, so parsed itself must not be freed.
  formula_free(&self->f, 1);
  self->f = parsed;
  for (const Case& c : cases) {
    calc_operand out;
    Eval(c.text, &out);
    const calc_value* v = operand_value(&out);
    ASSERT_NE(v, nullptr) << U8(c.text);
    switch (c.want) {
      case kNum:
        // A number may arrive as a double or as an integer, and value_to_number reads both.
        ASSERT_TRUE(v->kind == kValueNumber || v->kind == kValueInt) << U8(c.text) << " " << v->kind;
        EXPECT_EQ(value_to_number(v), c.number) << U8(c.text);
        break;
      case kBoolV:
        ASSERT_EQ(v->kind, kValueBool) << U8(c.text);
        EXPECT_EQ(v->u.flag, c.number) << U8(c.text);
        break;
      case kTextV:
        ASSERT_EQ(v->kind, kValueText) << U8(c.text);
        EXPECT_EQ(std::u16string(v->u.text), c.str) << U8(c.text);
        break;
      default:
        ASSERT_EQ(v->kind, kValueError) << U8(c.text);
        EXPECT_EQ(v->u.error, c.want) << U8(c.text);
    }
    operand_free(&out);
  }
}

TEST_F(FormulaEval, BlanksAreKeptOnlyWhenAsked) {
  calc_operand out;
  Eval(u"C1", &out, kEvalKeepBlanks);
  EXPECT_EQ(operand_value(&out)->kind, kValueEmpty);
  operand_free(&out);
  // Without the flag a blank cell becomes an integer zero, which is also why C1=0 is true and -C1
  // is 0 in the table above.
  Eval(u"C1", &out, 0);
  EXPECT_EQ(operand_value(&out)->kind, kValueInt);
  operand_free(&out);
}

TEST_F(FormulaEval, AreasArraysAndIntersections) {
  calc_operand out;
  Eval(u"A1:A3*2", &out);
  const calc_value* v = operand_value(&out);
  ASSERT_EQ(v->kind, kValueArray);
  ASSERT_EQ(v->u.array.rows, 3);
  ASSERT_EQ(v->u.array.cols, 1);
  // The third element comes from A3: 3*2 = 6.
  EXPECT_EQ(v->u.array.elems[2].u.d, 6);
  operand_free(&out);
  // The rectangles overlap in B2:C3, so zero-based rows and columns both run from 1 to 2. The
  // result stays an area and is not turned into an array of values.
  Eval(u"(A1:C3) (B2:D4)", &out);
  ASSERT_EQ(out.kind, kOperandArea);
  EXPECT_EQ(out.u.area->first.row, 1);
  EXPECT_EQ(out.u.area->first.col, 1);
  EXPECT_EQ(out.u.area->second.row, 2);
  EXPECT_EQ(out.u.area->second.col, 2);
  operand_free(&out);
}

TEST_F(FormulaEval, VeryDeepTreesGiveAnErrorValue) {
  std::u16string chain = u"1";
  // Each +1 puts the tree so far under a new addition, so depth grows with length. The text still
  // parses and the evaluator still returns kOk; the refusal shows as a #VALUE! result. The chain
  // of 500 additions further down must still give 501.
  for (int i = 0; i < 20000; ++i) chain += u"+1";
  calc_operand out;
  Eval(chain, &out);
  ASSERT_EQ(operand_value(&out)->kind, kValueError);
  EXPECT_EQ(operand_value(&out)->u.error, uint32_t(kErrorValue));
  operand_free(&out);
  std::u16string fine = u"1";
  for (int i = 0; i < 500; ++i) fine += u"+1";
  Eval(fine, &out);
  EXPECT_EQ(value_to_number(operand_value(&out)), 501);
  operand_free(&out);
}

TEST_F(FormulaEval, CellResultIsStored) {
  struct Case {
    const char16_t* text;
    // The formulas sit in E5, outside the rows and columns of A1:B2, and the value stored for that
    // area is its top left cell, 1. A2*B1 is 2*10 = 20.
    double want;
  } cases[] = {{u"A1:B2", 1}, {u"A2*B1", 20}, {u"C1", 0}};
  for (const Case& c : cases) {
    cell_handle h = nullptr;
    ASSERT_EQ(sheet_get_cell(sheet_, 4, 4, &h), kOk);
    ASSERT_NE(h, nullptr);
    formula f{};
    parse_report r{};
    ASSERT_EQ(formula_parse_text(c.text, nullptr, sheet_, 4, 4, &r, &f), kOk);
    ASSERT_EQ(cell_set_result(h, &f, nullptr), kOk);
    calc_context ctx{&host_, nullptr, sheet_, 4, 4, nullptr};
    ASSERT_EQ(formula_eval_cell(&ctx, &h), kOk);
    // The evaluator was given the address of the handle, so the content is read through h as it
    // stands after the call.
    const calc_value* v = operand_value(&h->content);
    EXPECT_EQ(value_to_number(v), c.want) << U8(c.text);
    cell_handle_release(&h);
  }
}

}  // namespace
}  // namespace sheet_test
