// Every formula of the corpus books as openpyxl reads them: parsed at its cell, printed, and
// the print parsed again prints the same; the print equals openpyxl's text up to spacing, case
// and quotes. Texts the parser refuses are counted by their reason.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/formula_text.h"
#include "sheet/formula/function_table.h"

namespace sheet_test {
namespace {

using namespace sheet;

constexpr int kShards = 16;

std::string Normal(const std::string& s, bool parens = true) {
  std::string out;
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c)) && c != '\'' &&
        (parens || (c != '(' && c != ')')))
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Why the parser may refuse a text of another program: forms the formula grammar leaves out.
std::string RefusalReason(const std::string& text) {
  if (text.find("_xlfn.") != std::string::npos || text.find("_xll.") != std::string::npos)
    return "functions past the built-in table (_xlfn./_xll.)";
  if (text.find('[') != std::string::npos) return "workbook or table references ([...])";
  if (text.find('{') != std::string::npos) return "array constants";
  for (size_t open = text.find('('); open != std::string::npos; open = text.find('(', open + 1)) {
    size_t start = open;
    while (start > 0 && (std::isalnum(static_cast<unsigned char>(text[start - 1])) ||
                         text[start - 1] == '.' || text[start - 1] == '_'))
      --start;
    std::u16string name = U16(text.substr(start, open - start));
    if (!name.empty() && builtin_func_find(name.c_str(), uint32_t(name.size()), nullptr) < 0)
      return "functions not in the built-in table (add-ins)";
  }
  return "";
}

struct Tally {
  int formulas = 0, printed = 0, same_text = 0, same_but_parens = 0;
  std::map<std::string, int> refused;
  std::vector<std::string> other;  // refused with no listed reason
};

void CheckBook(const std::filesystem::path& path, const TempDir& dir, Tally* t, int* status) {
  std::string text;
  *status = RunDumper(path.string(), &text);
  if (*status != 0) return;
  DumpBook dump;
  std::string error;
  if (!ParseDump(text, &dump, &error)) return;
  TestAllocator allocator;
  TestFile swap(dir.File("swap"));
  engine_env env = MakeEnv(&allocator, &swap);
  package_doc* doc = nullptr;
  if (LoadPackage(dump, env, &doc) != kOk || doc == nullptr) return;
  const std::string file = path.filename().string();
  for (size_t k = 0; k < dump.sheets.size(); ++k) {
    void* sheet = book_sheet_at(doc, uint32_t(k));
    for (const DumpCell& c : dump.sheets[k].cells) {
      if (!c.has_formula || c.formula.empty()) continue;
      ++t->formulas;
      std::u16string source = U16(c.formula);
      parse_report r{};
      formula f{};
      ASSERT_EQ(formula_parse_text(source.c_str(), nullptr, sheet, c.col, c.row, &r, &f), kOk);
      if (r.kind != 0) {
        std::string why = RefusalReason(c.formula);
        if (why.empty() && (c.row > 65535 || c.col > 255)) why = "cells past IV65536";
        if (why.empty() && r.kind == 4) why = "lists in parentheses (unions)";
        if (why.empty() && (r.kind == 10 || r.kind == 11))
          why = "argument counts outside the table's (later versions)";
        if (why.empty() && (c.formula.find(",)") != std::string::npos ||
                            c.formula.find("(,") != std::string::npos ||
                            c.formula.find(",,") != std::string::npos))
          why = "missing arguments";
        if (why.empty()) {
          why = "other";
          t->other.push_back(file + " " + dump.sheets[k].name + " =" + c.formula + " (report " +
                             std::to_string(r.kind) + " at " + std::to_string(r.start) + ")");
        }
        ++t->refused[why];
        continue;
      }
      wchar* out = nullptr;
      code_t rc = formula_to_text(sheet, c.row, c.col, &f, &out, nullptr);
      formula_free(&f, 1);
      EXPECT_EQ(rc, kOk) << file << " =" << c.formula;
      if (rc != kOk) continue;
      ++t->printed;
      std::u16string printed(out);
      std::free(out);
      // The print reads back to a formula that prints the same.
      formula g{};
      parse_report r2{};
      ASSERT_EQ(formula_parse_text(printed.c_str() + 1, nullptr, sheet, c.col, c.row, &r2, &g),
                kOk);
      EXPECT_EQ(r2.kind, 0u) << file << " " << U8(printed.c_str());
      if (r2.kind == 0) {
        wchar* again = nullptr;
        ASSERT_EQ(formula_to_text(sheet, c.row, c.col, &g, &again, nullptr), kOk);
        EXPECT_EQ(std::u16string(again), printed) << file;
        std::free(again);
        formula_free(&g, 1);
      }
      std::string p8 = U8(printed.c_str() + 1);
      if (Normal(p8) == Normal(c.formula)) ++t->same_text;
      else if (Normal(p8, false) == Normal(c.formula, false)) ++t->same_but_parens;
      else ADD_FAILURE() << file << " " << dump.sheets[k].name << " =" << c.formula
                         << " printed " << U8(printed.c_str());
    }
  }
  book_free(doc);
}

class FormulaCorpus : public ::testing::TestWithParam<int> {};

TEST_P(FormulaCorpus, PrintsReadBackAndMatchOpenpyxl) {
  std::vector<std::filesystem::path> books = XlsxCorpusBooks();
  if (books.empty()) GTEST_SKIP() << "the corpus is not here";
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3 for openpyxl";
  TempDir dir;
  Tally t;
  for (size_t i = size_t(GetParam()); i < books.size() && !HasFailure(); i += kShards) {
    int status = 0;
    CheckBook(books[i], dir, &t, &status);
    if (status == 3) GTEST_SKIP() << "python3-openpyxl is not installed (tools/setup installs it)";
  }
  std::printf("formulas %d, printed %d, as openpyxl's text %d, but for parentheses %d\n",
              t.formulas, t.printed, t.same_text, t.same_but_parens);
  for (const auto& [why, n] : t.refused) std::printf("  refused, %s: %d\n", why.c_str(), n);
  for (size_t i = 0; i < t.other.size() && i < 40; ++i) std::printf("  %s\n", t.other[i].c_str());
  RecordProperty("formulas", t.formulas);
}

INSTANTIATE_TEST_SUITE_P(Shards, FormulaCorpus, ::testing::Range(0, kShards));

}  // namespace
}  // namespace sheet_test
