/*
 * Tests the formula parser and printer against each other on a workbook whose sheet names include
 * ones that need quoting. Parse turns a text into a tree or a report, Print turns a tree back into
 * text with a leading equals sign, and RoundTrip chains them and requires the second print to
 * equal the first. Around these helpers the tests check operator trees, relative offsets, text
 * constants, the kind and position of each report, locale separators and very deep or long input.
 * A formula that parsed must be freed by the test that asked for it; a refused text leaves an
 * empty one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/formula_text.h"
#include "sheet/formula/function_table.h"

namespace sheet_test {
namespace {

using namespace sheet;

class FormulaText : public ::testing::Test {
 protected:
  void SetUp() override {
    dump_ = PlainBook({"Sheet1", "Q1", "Q4", "It's", "My sheet"});
    // The parser accepts a bare name when the workbook knows it: Total parses, while nosuchname in
    // the report table does not.
    dump_.names.push_back(DumpName{"Total", "Sheet1!$A$1", -1});
    swap_ = std::make_unique<TestFile>(dir_.File("swap"));
    engine_env env = MakeEnv(&allocator_, swap_.get());
    ASSERT_EQ(LoadPackage(dump_, env, &doc_), kOk);
    sheet_ = book_sheet_at(doc_, 0);
  }
  void TearDown() override {
    if (doc_ != nullptr) book_free(doc_);
  }

  // Parses at (row, column); the report kind, and the formula in f when it is 0.
  parse_report Parse(const std::u16string& text, formula* f, uint32_t row = 0, uint32_t col = 0,
                     const calc_locale* locale = nullptr) {
    // The report starts with 99 in each field, so a parser that never filled it in could not pass
    // for success, which is kind 0.
    parse_report r{99, 99, 99};
    *f = formula{};
    // The parser takes the column before the row, while the printer below takes the row first.
    code_t rc = formula_parse_text(text.c_str(), locale, sheet_, col, row, &r, f);
    EXPECT_EQ(rc, kOk) << U8(text.c_str());
    return r;
  }

  std::u16string Print(const formula* f, uint32_t row = 0, uint32_t col = 0,
                       const calc_locale* locale = nullptr) {
    wchar* out = nullptr;
    code_t rc = formula_to_text(sheet_, row, col, f, &out, locale);
    // A failed print comes back as the status code in angle brackets, so tests can compare
    // failures as ordinary strings.
    if (rc != kOk) return u"<" + U16(std::to_string(rc)) + u">";
    std::u16string s(out);
    // The printer's buffer belongs to the caller, who releases it with std::free after copying the
    // text.
    std::free(out);
    return s;
  }

  // Parse, print, parse the print again: it must print the same.
  std::u16string RoundTrip(const std::u16string& text, uint32_t row = 0, uint32_t col = 0,
                           const calc_locale* locale = nullptr) {
    formula f;
    parse_report r = Parse(text, &f, row, col, locale);
    if (r.kind != 0) return u"<report " + U16(std::to_string(r.kind)) + u">";
    std::u16string printed = Print(&f, row, col, locale);
    formula_free(&f, 1);
    formula g;
    // The printed text starts with an equals sign, which the parser does not take, so it is cut
    // off first.
    r = Parse(printed.substr(1), &g, row, col, locale);
    EXPECT_EQ(r.kind, 0u) << U8(printed.c_str());
    if (r.kind == 0) {
      // Comparing the two prints shows that printing loses nothing the parser needs: a dropped
      // pair of parentheses that mattered would change the tree.
      EXPECT_EQ(Print(&g, row, col, locale), printed);
      formula_free(&g, 1);
    }
    return printed;
  }

  TempDir dir_;
  TestAllocator allocator_;
  std::unique_ptr<TestFile> swap_;
  DumpBook dump_;
  package_doc* doc_ = nullptr;
  void* sheet_ = nullptr;
};

// Parentheses leave no node in the tree, so the printer puts back those that the tree's shape
// calls for. Powers group to the right, so 2^(3^2) prints bare while (2^3)^2 keeps its pair. A
// sign binds tighter than a power, so (-2)^2 prints as -2^2 while -(2^2) keeps its pair.
TEST_F(FormulaText, PrecedenceAndParentheses) {
  struct Case {
    const char16_t* text;
    const char16_t* printed;
  } cases[] = {
      {u"1+2*3", u"=1+2*3"},          {u"(1+2)*3", u"=(1+2)*3"},    {u"1+(2*3)", u"=1+2*3"},
      {u"1-(2-3)", u"=1-(2-3)"},      {u"(1-2)-3", u"=1-2-3"},      {u"(2^3)^2", u"=(2^3)^2"},
      {u"2^(3^2)", u"=2^3^2"},        {u"2^3^2", u"=2^3^2"},        {u"-(1+2)", u"=-(1+2)"},
      {u"-2^2", u"=-2^2"},            {u"(-2)^2", u"=-2^2"},        {u"-(2^2)", u"=-(2^2)"},
      {u"10%^2", u"=10%^2"},          {u"-5%", u"=-5%"},            {u"A1 + B1", u"=A1+B1"},
      {u"( A1 )", u"=A1"},            {u"A1 B1", u"=A1 B1"},        {u"-A1 B1", u"=-A1 B1"},
      {u"1<=2", u"=1<=2"},            {u"1<>2", u"=1<>2"},          {u"1>=2=TRUE", u"=1>=2=TRUE"},
      {u"\"a\"&\"b\"", u"=\"a\"&\"b\""}, {u"1=(2=3)", u"=1=(2=3)"}, {u"true", u"=TRUE"},
      {u"#N/A", u"=#N/A"},            {u"#REF!", u"=#REF!"},        {u"1.5e3", u"=1500"},
      {u"3000000000", u"=3000000000"}, {u".25", u"=0.25"},          {u"pi()", u"=PI()"},
      {u"sum(1, 2 ,3)", u"=SUM(1,2,3)"}, {u"IF(A1>0,\"x\",-1)", u"=IF(A1>0,\"x\",-1)"},
      {u"$A$1:B$2", u"=$A$1:B$2"},    {u"A:C", u"=A:C"},            {u"$A:$C", u"=$A:$C"},
      {u"1:3", u"=1:3"},              {u"Q1!A1", u"='Q1'!A1"},      {u"'Q1'!A1:B2", u"='Q1'!A1:B2"},
      {u"Q1:Q4!A1:B2", u"='Q1:Q4'!A1:B2"}, {u"'It''s'!B2", u"='It''s'!B2"},
      {u"'My sheet'!A1+1", u"='My sheet'!A1+1"}, {u"#REF!A1", u"=#REF!A1"},
      {u"#REF!A1:B2", u"=#REF!A1:B2"}, {u"Total*2", u"=Total*2"},  {u"total", u"=Total"},
      {u"2 ^ 3", u"=2^3"},            {u"Q1!E:E Q1!11:11", u"='Q1'!E:E 'Q1'!11:11"},
      // Nested signs need no parentheses.
      {u"--5", u"=--5"},              {u"1+-+-A1", u"=1+-+-A1"},   {u"-(-2)^2", u"=--2^2"},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundTrip(c.text), c.printed) << U8(c.text);
}

TEST_F(FormulaText, TreesOfTheOperators) {
  formula f;
  ASSERT_EQ(Parse(u"2^3^2", &f).kind, 0u);
  // The root points into f, so it has to be fetched again after each free and parse.
  const formula_node* root = formula_root(&f);
  EXPECT_EQ(root->kind, kNodePow);
  EXPECT_EQ(formula_node_right(&f, root)->kind, kNodePow);
  formula_free(&f, 1);
  ASSERT_EQ(Parse(u"-2^2", &f).kind, 0u);
  root = formula_root(&f);
  EXPECT_EQ(root->kind, kNodePow);
  EXPECT_EQ(formula_node_left(&f, root)->kind, kNodeNeg);
  formula_free(&f, 1);
  ASSERT_EQ(Parse(u"-A1 B1", &f).kind, 0u);
  root = formula_root(&f);
  EXPECT_EQ(root->kind, kNodeNeg);
  // An operator with one operand keeps it as its left child. The intersection lies below the sign,
  // so the space binds tighter than the minus.
  EXPECT_EQ(formula_node_left(&f, root)->kind, kNodeIntersect);
  formula_free(&f, 1);
  ASSERT_EQ(Parse(u"#REF!A1", &f).kind, 0u);
  EXPECT_EQ(formula_root(&f)->kind, kNodeCellRef);
  EXPECT_EQ(formula_root(&f)->cref.sheet, kRefSheetDeleted);
  formula_free(&f, 1);
  ASSERT_EQ(Parse(u"Q4:Q1!A1", &f).kind, 0u);
  EXPECT_EQ(formula_root(&f)->kind, kNodeConstant);
  // The sheets were written as Q4:Q1 but are stored in workbook order, Q1 at index 1 and Q4 at
  // index 2. One cell across several sheets becomes an area constant.
  EXPECT_EQ(formula_root(&f)->operand.u.area->first.sheet, uintptr_t(book_sheet_at(doc_, 1)));
  EXPECT_EQ(formula_root(&f)->operand.u.area->second.sheet, uintptr_t(book_sheet_at(doc_, 2)));
  formula_free(&f, 1);
}

TEST_F(FormulaText, RelativeReferencesAreOffsets) {
  formula f;
  ASSERT_EQ(Parse(u"B2", &f, 5, 3).kind, 0u);
  // The formula sits in D6, row 5 and column 3 from zero, so B2 is stored as 1-5 = -4 rows and 1-3
  // = -2 columns.
  EXPECT_EQ(formula_root(&f)->cref.row, -4);
  EXPECT_EQ(formula_root(&f)->cref.col, -2);
  EXPECT_EQ(Print(&f, 5, 3), u"=B2");
  EXPECT_EQ(Print(&f, 6, 4), u"=C3");
  // From A1 the row becomes 65536-4 = 65532, printed as 65533, and the column 256-2 = 254, which
  // is IU.
  EXPECT_EQ(Print(&f, 0, 0), u"=IU65533");  // offsets wrap round the grid
  formula_free(&f, 1);
  ASSERT_EQ(Parse(u"$B$2", &f, 5, 3).kind, 0u);
  // Absolute parts keep the plain zero-based position, so the print is the same from any cell.
  EXPECT_EQ(formula_root(&f)->cref.row, 1);
  EXPECT_EQ(formula_root(&f)->cref.col, 1);
  EXPECT_EQ(Print(&f, 9, 9), u"=$B$2");
  formula_free(&f, 1);
}

TEST_F(FormulaText, TextConstantsKeepQuotesAndBackslashes) {
  struct Case {
    const char16_t* text;
    const char16_t* value;
    const char16_t* printed;
  } cases[] = {
      {u"\"It's\"", u"It's", u"=\"It's\""},
      {u"\"say \"\"hi\"\"\"", u"say \"hi\"", u"=\"say \"\"hi\"\"\""},
      {u"\"C:\\x\"", u"C:\\x", u"=\"C:\\x\""},
      {u"\"\"", u"", u"=\"\""},
      {u"'ab'", u"ab", u"=\"ab\""},
  };
  for (const Case& c : cases) {
    formula f;
    ASSERT_EQ(Parse(c.text, &f).kind, 0u) << U8(c.text);
    const calc_value* v = operand_value(&formula_root(&f)->operand);
    ASSERT_EQ(v->kind, kValueText);
    // The value points into the formula, so it is compared before the formula is freed.
    EXPECT_EQ(std::u16string(v->u.text), c.value);
    std::u16string printed = Print(&f);
    EXPECT_EQ(printed, c.printed);
    formula_free(&f, 1);
    // Further round trips would expose quotes or backslashes that multiply with each pass.
    for (int i = 0; i < 3; ++i) printed = RoundTrip(printed.substr(1));
    EXPECT_EQ(printed, c.printed);
  }
}

TEST_F(FormulaText, Reports) {
  struct Case {
    const char16_t* text;
    // Start and end are zero-based character offsets with the end excluded: in 1+*2 the report 2
    // to 3 marks the star. Where something is missing at the end of the text, both equal its
    // length, as with 10 and 10 for nosuchname.
    uint32_t kind, start, end;
  } cases[] = {
      {u"SUM(1,,2)", 7, 9, 9}, {u"SUM(1,)", 7, 7, 7},   {u"()", 3, 0, 2},
      {u"(1,2)", 4, 3, 5},     {u"{1}", 12, 3, 3},      {u"ABS(1,2)", 11, 8, 8},
      {u"ABS()", 10, 5, 5},    {u"\"abc", 1, 0, 4},     {u"1+\"abc", 1, 2, 6},
      {u"1+", 7, 2, 2},        {u"1)", 5, 1, 2},        {u"(1", 6, 0, 0},
      {u"1+*2", 8, 2, 3},      {u"#XYZ", 8, 1, 2},      {u"nosuchname", 7, 10, 10},
      {u"nosuchname+1", 8, 11, 12}, {u" 1", 8, 1, 2},   {u"Q1!Total", 8, 3, 4},
      {u"", 7, 0, 0},          {u"NOSUCHFN(1)", 9, 0, 8}, {u"1\u22602", 7, 3, 3},
      {u"A1:SUM(B1)", 8, 3, 4},       {u"1e999", 2, 0, 5}, {u"[1]Q1!A1", 8, 0, 1}, {u"SUM()", 10, 5, 5},
      {u"1++*2", 8, 3, 4},     {u"ZZZ99999", 9, 0, 8},  {u"1+$XFE$1", 9, 2, 8},
      {u"1+NOSUCH(2)", 9, 2, 8}, {u"A1048577", 9, 0, 8}, {u"1*/2", 8, 2, 3}, {u"IW1", 9, 0, 3},
  };
  for (const Case& c : cases) {
    formula f;
    parse_report r = Parse(c.text, &f);
    EXPECT_EQ(r.kind, c.kind) << U8(c.text) << " " << r.start << "-" << r.end;
    EXPECT_EQ(r.start, c.start) << U8(c.text) << " " << r.kind;
    EXPECT_EQ(r.end, c.end) << U8(c.text) << " " << r.kind;
    EXPECT_EQ(f.count, 0) << U8(c.text);
    // No case expects kind 0; this frees the formula if a text parses against expectation.
    if (r.kind == 0) formula_free(&f, 1);
  }
}

TEST_F(FormulaText, CommaDecimalLocale) {
  calc_locale comma{};
  comma.decimal_separator = u',';
  comma.group_separator = u'.';
  formula f;
  // With a decimal comma, 1,5 is one number and the semicolon separates, giving two arguments.
  // Without the locale both characters separate, giving three, and the printer writes commas.
  ASSERT_EQ(Parse(u"SUM(1,5;2)", &f, 0, 0, &comma).kind, 0u);
  EXPECT_EQ(formula_root(&f)->argc, 2u);
  EXPECT_EQ(Print(&f, 0, 0, &comma), u"=SUM(1,5;2)");
  formula_free(&f, 1);
  ASSERT_EQ(Parse(u"SUM(1,5;2)", &f).kind, 0u);
  EXPECT_EQ(formula_root(&f)->argc, 3u);
  EXPECT_EQ(Print(&f), u"=SUM(1,5,2)");
  formula_free(&f, 1);
}

TEST_F(FormulaText, PrinterEdges) {
  wstrbuf b;
  struct Case {
    // Column letters have no zero digit: after Z (25) comes AA (26), and after ZZ (701) comes AAA
    // (702). The letters go past IV, although the parser refuses IW1.
    uint32_t column;
    const char16_t* letters;
  } cols[] = {{0, u"A"}, {25, u"Z"}, {26, u"AA"}, {255, u"IV"}, {701, u"ZZ"}, {702, u"AAA"},
              {16383, u"XFD"}};
  for (const Case& c : cols) {
    ASSERT_EQ(wstrbuf_init(&b), kOk);
    ASSERT_EQ(column_letters_append(&b, c.column), kOk);
    wchar* t = wstrbuf_detach(&b);
    // The buffer is still freed after its text was detached, which must leave the detached text
    // alone.
    wstrbuf_free(&b);
    EXPECT_EQ(std::u16string(t), c.letters);
    std::free(t);
  }
  // Function number 400 and a node kind without text.
  formula f;
  ASSERT_EQ(Parse(u"PI()", &f).kind, 0u);
  // The word of a function node is its number; one without a table row prints as a question mark.
  formula_root(&f)->word = 400;
  EXPECT_EQ(Print(&f), u"=?()");
  formula_root(&f)->word = 19;
  formula_root(&f)->kind = kNodeReserved;
  EXPECT_EQ(Print(&f), u"<" + U16(std::to_string(kErrUnknown)) + u">");
  // The node gets its own kind back before formula_free, so the tree is released as it was parsed.
  formula_root(&f)->kind = kNodeFunction;
  ASSERT_EQ(wstrbuf_init(&b), kOk);
  EXPECT_EQ(formula_print_node(&b, sheet_, 0, 0, &f, nullptr, 0, nullptr), kErrNullPointer);
  wstrbuf_free(&b);
  formula_free(&f, 1);
}

TEST_F(FormulaText, HostileTextsGiveAReport) {
  // 10,000 nested parentheses
  std::u16string deep(10000, u'(');
  deep += u"1";
  deep += std::u16string(10000, u')');
  formula f;
  parse_report r = Parse(deep, &f);
  EXPECT_NE(r.kind, 0u);
  EXPECT_EQ(f.count, 0);
  // 70,000 operands pass the 65535 nodes a formula holds.
  std::u16string many = u"1";
  for (int i = 1; i < 70000; ++i) many += u"+1";
  r = Parse(many, &f);
  EXPECT_NE(r.kind, 0u);
  // 30,000 operands parse, and the printer refuses a tree that deep rather than recursing.
  std::u16string long_chain = u"1";
  // 30,000 operands and 29,999 additions make 59,999 nodes, which fits below 65535, so here depth
  // is the limit and not the count. The 70,000 operands above would need 139,999 nodes.
  for (int i = 1; i < 30000; ++i) long_chain += u"+1";
  r = Parse(long_chain, &f);
  ASSERT_EQ(r.kind, 0u);
  EXPECT_EQ(Print(&f), u"<" + U16(std::to_string(kErrUnknown)) + u">");
  formula_free(&f, 1);
  // Nesting within the bound parses and prints.
  std::u16string nested = std::u16string(200, u'(') + u"1" + std::u16string(200, u')');
  EXPECT_EQ(RoundTrip(nested), u"=1");
  std::u16string signs = std::u16string(5000, u'-') + u"1";
  // Each sign nests one level deeper, so the parser refuses a long run of them as it does deep
  // parentheses.
  EXPECT_NE(Parse(signs, &f).kind, 0u);
  // Chained signs the parser takes: their printed text reads back.
  int taken = 0;
  for (int n : {10, 100, 200, 300, 400}) {
    std::u16string chained = u"1" + std::u16string(size_t(n), u'+') + u"5";
    // A refused text leaves nothing to free. The first plus is the addition and the rest are
    // signs, and the print must keep all n of them.
    if (Parse(chained, &f).kind != 0) continue;
    formula_free(&f, 1);
    ++taken;
    EXPECT_EQ(RoundTrip(chained), u"=1" + std::u16string(size_t(n), u'+') + u"5") << n;
  }
  // At least three of the five lengths must parse; otherwise the loop could skip each one and
  // check nothing.
  EXPECT_GE(taken, 3);
}

}  // namespace
}  // namespace sheet_test
