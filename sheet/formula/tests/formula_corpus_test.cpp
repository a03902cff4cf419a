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
#include "sheet/engine/cell_store.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/formula_eval.h"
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

bool CallsFunctions(const formula& f) {
  for (uint32_t i = 0; i < f.count; ++i)
    if (f.nodes[i].kind == kNodeFunction || f.nodes[i].kind == kNodeName) return true;
  return false;
}

// Whether an evaluated value equals openpyxl's cached one (numbers to 15 digits).
bool SameAsCached(const calc_value* v, const DumpValue& want) {
  switch (want.kind) {
    case 'n':
      return (v->kind == kValueNumber || v->kind == kValueInt || v->kind == kValueBool) &&
             number_equal_15_digits(value_to_number(v), want.number);
    case 's': return v->kind == kValueText && U8(v->u.text) == want.text;
    case 'b': return v->kind == kValueBool && (v->u.flag != 0) == (want.number != 0);
    case 'e': return v->kind == kValueError && v->u.error == uint32_t(want.number);
    default: return v->kind == kValueEmpty || (v->kind == kValueInt && v->u.i == 0);
  }
}

// Cells whose cached value the evaluator does not give, each with the rule behind it.
bool KnownDifference(const std::string& cell) {
  static const char* const known[] = {
      // A cell formula giving a 2 x 2 area takes the area's top-left cell's value; the file's
      // program gave #VALUE! (implicit intersection with the formula's own cell).
      "Intersection-52111-xssf.xlsx Tabelle1!0,8",
      // The cached 1.333 is not 0.1*(E4+E6) of the cached inputs (written by a generator).
      "57535.xlsx Sheet1!4,4",
      // The file keeps no cached value for =L12 although L12 holds one.
      "47737.xlsx Request!13,11",
  };
  for (const char* k : known)
    if (cell == k) return true;
  return false;
}

struct Tally {
  int formulas = 0, printed = 0, same_text = 0, same_but_parens = 0;
  int evaluated = 0, equal_cached = 0;
  std::vector<std::string> eval_differences;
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
      // Formulas without calls or names evaluate now (the function families come later):
      // their value must equal the cached one, which other cells' cached results feed.
      if (!CallsFunctions(f)) {
        host_allocator host = MakeHostAllocator(&allocator);
        calc_context ctx{&host, nullptr, sheet, c.row, c.col, nullptr};
        calc_operand v;
        operand_init_empty(&v);
        ASSERT_EQ(formula_eval_node(&ctx, &f, formula_root(&f), &v, 0), kOk) << file;
        const calc_value* got = operand_value(&v);
        calc_value top{};
        if (v.kind == kOperandArea) {
          cell_handle h = nullptr;
          if (area_cell_at(&h, v.u.area, 0, 0, &ctx) == kOk && h != nullptr) {
            const calc_value* hv = operand_value(&h->content);
            if (hv != nullptr) value_copy(&top, hv);
            cell_handle_release(&h);
          }
          got = &top;
        }
        ++t->evaluated;
        const std::string cell = file + " " + dump.sheets[k].name + "!" + std::to_string(c.col) +
                                 "," + std::to_string(c.row);
        if (got != nullptr && SameAsCached(got, c.value)) ++t->equal_cached;
        else if (!KnownDifference(cell)) ADD_FAILURE() << cell << " =" << c.formula;
        else
          t->eval_differences.push_back(file + " " + dump.sheets[k].name + "!" +
                                        std::to_string(c.col) + "," + std::to_string(c.row) +
                                        " =" + c.formula + " cached " + c.value.kind + " " +
                                        (c.value.kind == 's' ? c.value.text : std::to_string(c.value.number)));
        value_free(&top);
        operand_free(&v);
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
  std::printf("evaluated without calls %d, equal to the cached value %d\n", t.evaluated,
              t.equal_cached);
  for (size_t i = 0; i < t.eval_differences.size() && i < 40; ++i)
    std::printf("  differs: %s\n", t.eval_differences[i].c_str());
  RecordProperty("formulas", t.formulas);
}

INSTANTIATE_TEST_SUITE_P(Shards, FormulaCorpus, ::testing::Range(0, kShards));

}  // namespace
}  // namespace sheet_test
