// Formulas of the .xls model under structural edits: references keep pointing at the same
// cell, lose it to #REF!, and 3-D ranges lose a deleted end sheet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/xls_support.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formula/biff_encode.h"
#include "sheet/formula/formula_text.h"

namespace sheet_test {
namespace {

using namespace sheet;
using sheet::kOk;

struct SmallBook {
  XlsGlobals g;
  biff_book* book;
  std::vector<void*> sheets;
  explicit SmallBook(uint32_t n) : g(n), book(g.book) {
    EXPECT_EQ(g.rc, kOk);
    for (uint32_t i = 0; i < n; ++i) sheets.push_back(g.Sheet(i));
  }
};

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Parses text in the cell (row, col) of sheet, applies the edit and prints the result at the
// cell's new place.
std::string Fixed(void* sheet, uint32_t row, uint32_t col, const std::string& text, sheet_edit e,
                  uint32_t new_row, uint32_t new_col) {
  formula f{};
  std::u16string w = W(text.substr(text[0] == '=' ? 1 : 0));
  parse_report report{};
  if (formula_parse_text(w.c_str(), nullptr, sheet, col, row, &report, &f) != kOk) return "parse failed";
  e.cell_sheet = reinterpret_cast<uintptr_t>(sheet);
  e.cell_packed = row << 8 | col;
  code_t rc = biff_formula_adjust_for_edit(&e, &f, nullptr);
  std::string out;
  if (rc != kOk) {
    out = "code " + std::to_string(rc);
  } else {
    wchar* printed = nullptr;
    if (formula_to_text(sheet, new_row, new_col, &f, &printed, nullptr) == kOk) out = Utf8(printed);
    std::free(printed);
  }
  formula_free(&f, 1);
  return out;
}

TEST(XlsRefs, RowAndColumnEditsKeepEachReferenceOnItsCell) {
  SmallBook b(3);
  void* s1 = b.sheets[0];
  void* s2 = b.sheets[1];
  // Rows 5-9 deleted (0-based 4..8), formulas in B1 of the edited sheet.
  sheet_edit del{3, s1, 0, 0, 4, 5, nullptr, 0};
  struct Case {
    const char* text;
    const char* expected;
  } const cases[] = {
      {"=A7", "=#REF!"},
      {"=A12", "=A7"},
      {"=SUM(A3:A8)", "=SUM(A3:A4)"},
      {"=SUM(A6:A12)", "=SUM(A5:A7)"},
      {"=SUM(A5:A9)", "=SUM(#REF!)"},
      {"=SUM(A:A)", "=SUM(A:A)"},
      {"=$A$12+A$3", "=$A$7+A$3"},
      {"=Sheet2!A12", "='Sheet2'!A12"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fixed(s1, 0, 1, c.text, del, 0, 1), c.expected) << c.text;
  // The same deletion seen from a formula on Sheet2 that names Sheet1.
  EXPECT_EQ(Fixed(s2, 0, 1, "=Sheet1!A12+A12", del, 0, 1), "='Sheet1'!A7+A12");
  EXPECT_EQ(Fixed(s2, 0, 1, "=Sheet1!A7", del, 0, 1), "=#REF!");
  // One row inserted above row 8: a formula cell in B10 moves to B11 and its relative
  // reference above the insertion still means A5; one below follows its cell.
  sheet_edit ins{1, s1, 0, 0, 7, 1, nullptr, 0};
  EXPECT_EQ(Fixed(s1, 9, 1, "=A5+A9+$A$9", ins, 10, 1), "=A5+A10+$A$10");
  // A reference to another sheet from a moving cell keeps its target.
  EXPECT_EQ(Fixed(s1, 9, 1, "=Sheet2!A5", ins, 10, 1), "='Sheet2'!A5");
  // Pushed past the last row: a single reference is lost, an area is clipped.
  sheet_edit ins_many{1, s1, 0, 0, 10, 65530, nullptr, 0};
  EXPECT_EQ(Fixed(s1, 0, 1, "=A65000", ins_many, 0, 1), "=#REF!");
  EXPECT_EQ(Fixed(s1, 0, 1, "=SUM(A5:A20)", ins_many, 0, 1), "=SUM(A5:A65536)");
  // Columns: C deleted.
  sheet_edit delc{4, s1, 0, 0, 2, 1, nullptr, 0};
  EXPECT_EQ(Fixed(s1, 0, 0, "=C1+D1+SUM(B1:E1)", delc, 0, 0), "=#REF!+C1+SUM(B1:D1)");
  // A 3-D range that covers the edited sheet follows the rows.
  EXPECT_EQ(Fixed(s2, 0, 1, "=SUM(Sheet1:Sheet3!A12)", del, 0, 1), "=SUM('Sheet1:Sheet3'!A7)");
}

// A reference that a deletion or a move out of the sheet takes away is written back as a
// reference-error token (ptgRefErr or ptgAreaErr, as Excel and LibreOffice write one), never as
// the #REF! error constant, which other readers show as an error of their own.
TEST(XlsRefs, LostReferencesAreWrittenAsReferenceErrorTokens) {
  SmallBook b(3);
  void* s1 = b.sheets[0];
  sheet_edit del{3, s1, 0, 0, 4, 5, nullptr, 0};
  sheet_edit ins_many{1, s1, 0, 0, 10, 65530, nullptr, 0};
  struct Case {
    const char* text;
    sheet_edit edit;
    uint8_t first;  // the first token without its class bits
  } const cases[] = {{"=A7", del, 0x0A}, {"=A7+1", del, 0x0A}, {"=SUM(A5:A9)", del, 0x0A}, {"=A65000", ins_many, 0x0A}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    formula f{};
    std::u16string w = W(std::string(c.text).substr(1));
    parse_report report{};
    ASSERT_EQ(formula_parse_text(w.c_str(), nullptr, s1, 1, 0, &report, &f), kOk);
    sheet_edit e = c.edit;
    e.cell_sheet = reinterpret_cast<uintptr_t>(s1);
    e.cell_packed = 0 << 8 | 1;
    ASSERT_EQ(biff_formula_adjust_for_edit(&e, &f, nullptr), kOk);
    std::vector<uint8_t> buffer(8224);
    uint32_t tokens = 0, total = 0;
    ASSERT_EQ(formula_to_biff(b.book, nullptr, buffer.data(), uint32_t(buffer.size()), &tokens, &total,
                              reinterpret_cast<uintptr_t>(s1), 0, 1, &f, kBiffCellFormula, 0),
              kOk);
    ASSERT_GT(tokens, 0u);
    EXPECT_EQ(buffer[0] & 0x1F, c.first) << std::hex << int(buffer[0]);
    for (uint32_t k = 0; k < tokens; ++k) EXPECT_NE(buffer[k], 0x1C) << "an error constant at " << k;
    formula_free(&f, 1);
  }
}

TEST(XlsRefs, DeletedSheetsBecomeRefAndRangesLoseTheirEnd) {
  SmallBook b(3);
  void* s1 = b.sheets[0];
  void* s3 = b.sheets[2];
  std::vector<void*> before = b.sheets;
  sheet_edit e{0, s3, 0, 0, 0, 0, before.data(), uint32_t(before.size())};
  EXPECT_EQ(Fixed(s1, 0, 0, "=SUM(Sheet1:Sheet3!A1:B2)", e, 0, 0), "=SUM('Sheet1:Sheet2'!A1:B2)");
  EXPECT_EQ(Fixed(s1, 0, 0, "=Sheet3!A1+A1", e, 0, 0), "=#REF!A1+A1");
  sheet_edit e1{0, s1, 0, 0, 0, 0, before.data(), uint32_t(before.size())};
  EXPECT_EQ(Fixed(s3, 0, 0, "=SUM(Sheet1:Sheet3!A1)", e1, 0, 0), "=SUM('Sheet2:Sheet3'!A1)");
  // Which formulas refer to a sheet.
  formula f{};
  parse_report report{};
  ASSERT_EQ(formula_parse_text(u"SUM(Sheet1:Sheet3!A1)", nullptr, s1, 0, 0, &report, &f), kOk);
  sheet_edit q{0, s1, 0, 0, 0, 0, nullptr, 0};
  EXPECT_TRUE(biff_formula_refers_to_sheet(&q, &f, nullptr, b.sheets[1]));
  formula_free(&f, 1);
  ASSERT_EQ(formula_parse_text(u"Sheet2!A1+B1", nullptr, s1, 0, 0, &report, &f), kOk);
  EXPECT_TRUE(biff_formula_refers_to_sheet(&q, &f, nullptr, b.sheets[1]));
  EXPECT_FALSE(biff_formula_refers_to_sheet(&q, &f, nullptr, s3));
  formula_free(&f, 1);
}

TEST(XlsRefs, NewFormulasLoseReferencesThatLeaveTheSheet) {
  SmallBook b(1);
  formula f{};
  parse_report report{};
  // Parsed in B2, the formula is placed in A1: A1 and the area's first corner fall off.
  ASSERT_EQ(formula_parse_text(u"A1+B2+SUM(A1:C3)", nullptr, b.sheets[0], 1, 1, &report, &f), kOk);
  formula_clip_references(b.book, 0, &f, nullptr);
  wchar* printed = nullptr;
  ASSERT_EQ(formula_to_text(b.sheets[0], 0, 0, &f, &printed, nullptr), kOk);
  EXPECT_EQ(Utf8(printed), "=#REF!+A1+SUM(#REF!)");
  std::free(printed);
  formula_free(&f, 1);
}

}  // namespace
}  // namespace sheet_test

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/tests/Corpus.h"
#include "sheet/formula/calc_chain.h"

namespace sheet_test {
namespace {

// Formulas of corpus .xls books fixed for row and column edits of the first sheet print as
// LibreOffice's after the same edit (tests/data/structural/<book>.<edit>.tsv, written by
// make_oracle.py there with "structural ForShifting.xls SharedFormulaTest.xls").
TEST(XlsRefs, FixedFormulasPrintAsLibreOfficeAfterTheSameEdit) {
  std::filesystem::path dir = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "the corpus is not here (" << testcorpus::CorpusRoot() << ")";
  struct Edit {
    const char* name;
    uint32_t op, first, count;
  } const edits[] = {{"rows_ins_3_2", 1, 3, 2}, {"rows_del_2_3", 3, 2, 3}, {"cols_ins_1_2", 2, 1, 2}, {"cols_del_1_1", 4, 1, 1}};
  int compared = 0;
  for (const char* book : {"ForShifting.xls", "SharedFormulaTest.xls"}) {
    for (const Edit& edit : edits) {
      std::ifstream in(std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/structural/" + book + "." + edit.name + ".tsv");
      std::map<std::string, std::string> theirs;
      std::string line;
      while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string s, r, c, text;
        std::getline(f, s, '\t');
        std::getline(f, r, '\t');
        std::getline(f, c, '\t');
        std::getline(f, text);
        theirs[s + " " + r + " " + c] = text;
      }
      ASSERT_FALSE(theirs.empty()) << book << " " << edit.name;
      XlsGlobals g((dir / book).string(), nullptr, true);
      ASSERT_EQ(g.rc, kOk) << book;
      void* edited = g.Sheet(0);
      bool rows = edit.op == 1 || edit.op == 3, insert = edit.op <= 2;
      for (uint32_t si = 0; si < g.book->sheets.count; ++si) {
        biff_sheet* s = static_cast<biff_sheet*>(g.Sheet(si));
        for (uint32_t i = 0; i < cell_list_count(&s->cells); ++i) {
          cell_handle h = nullptr;
          if (cell_list_get(&h, &s->cells, i) == nullptr) continue;
          if (!operand_is_parsed_formula(&h->content)) {
            cell_handle_release(&h);
            continue;
          }
          uint32_t row = h->row, col = h->col;
          formula f{};
          code_t rc = operand_is_shared_member(&h->content) || operand_is_array_member(&h->content)
                          ? formula_shared_master_copy(&h->content, &f)
                          : formula_copy(&f, &h->content.u.formula.f);
          cell_handle_release(&h);
          ASSERT_EQ(rc, kOk);
          // The cell's place after the edit; cells in a deleted run are gone.
          uint32_t new_row = row, new_col = col;
          uint32_t& v = rows ? new_row : new_col;
          bool gone = false;
          if (s == edited && v >= edit.first) {
            if (insert) v += edit.count;
            else if (v < edit.first + edit.count) gone = true;
            else v -= edit.count;
          }
          sheet_edit e{edit.op, edited, reinterpret_cast<uintptr_t>(s), row << 8 | col, edit.first, edit.count,
                       nullptr, 0};
          if (!gone) {
            ASSERT_EQ(biff_formula_adjust_for_edit(&e, &f, nullptr), kOk) << book << " " << row << "," << col;
            wchar* printed = nullptr;
            ASSERT_EQ(formula_to_text(s, new_row, new_col, &f, &printed, nullptr), kOk);
            std::string key = std::to_string(si) + " " + std::to_string(new_row) + " " + std::to_string(new_col);
            auto it = theirs.find(key);
            if (it == theirs.end()) {
              ADD_FAILURE() << book << " " << edit.name << " " << key << ": LibreOffice has no formula there, ours "
                            << Utf8(printed);
            } else {
              // The printer writes a one-cell area as its cell.
              EXPECT_EQ(NormalFormula(Utf8(printed)), CollapseOneCellAreas(NormalFormula(it->second)))
                  << book << " " << edit.name << " " << key << ": ours " << Utf8(printed) << " theirs " << it->second;
              compared++;
            }
            std::free(printed);
          }
          formula_free(&f, 1);
        }
      }
    }
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace sheet_test
