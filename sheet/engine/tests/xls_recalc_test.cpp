// Corpus .xls workbooks recalculated in the .xls model after open: each formula's result against
// the value the file caches and the value gnumeric computes (ssconvert --recalc, read back with
// openpyxl; tests/data/xls_recalc.tsv.gz, made by make_xls_recalc.py beside it). A result equal
// to neither is a fault unless a rule explains it: the rules shared with the package model's
// corpus test (sheet/formula/tests/recalc_rules.h) or the .xls model's own, named below.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/tests/Corpus.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/xls_save_support.h"
#include "sheet/engine/tests/xls_support.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/calc_chain.h"
#include "sheet/formula/formula_text.h"
#include "sheet/formula/tests/recalc_rules.h"

namespace sheet_test {
namespace {

using namespace sheet;
using sheet::kOk;

using Oracle = std::map<std::string, std::map<std::string, std::string>>;

const Oracle& ReadOracle() {
  static Oracle oracle;
  if (!oracle.empty()) return oracle;
  std::string path = std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/xls_recalc.tsv.gz";
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) return oracle;
  std::vector<char> line(1 << 16);
  while (gzgets(in, line.data(), int(line.size())) != nullptr) {
    std::string l(line.data());
    if (!l.empty() && l.back() == '\n') l.pop_back();
    std::vector<std::string> f;
    std::stringstream ss(l);
    std::string part;
    for (int i = 0; i < 4 && std::getline(ss, part, '\t'); ++i) f.push_back(part);
    std::getline(ss, part);
    if (f.size() == 4) oracle[f[0]][f[1] + " " + f[2] + " " + f[3]] = part;
  }
  gzclose(in);
  return oracle;
}

// A value in the oracle's words.
std::string Words(const calc_value* v) {
  if (v == nullptr) return "area";
  char buffer[64];
  switch (v->kind) {
    case kValueEmpty: return "empty";
    case kValueInt: std::snprintf(buffer, sizeof buffer, "n:%.15g", double(v->u.i)); return buffer;
    case kValueNumber: std::snprintf(buffer, sizeof buffer, "n:%.15g", v->u.d); return buffer;
    case kValueText: return v->u.text != nullptr && v->u.text[0] != 0 ? "s:" + Utf8(v->u.text) : "empty";
    case kValueBool: return std::string("b:") + (v->u.flag ? "1" : "0");
    case kValueError: std::snprintf(buffer, sizeof buffer, "e:%u", v->u.error); return buffer;
    default: return "other";
  }
}

const char* ErrorCode(const std::string& text) {
  static const std::map<std::string, const char*> codes = {
      {"e:#NULL!", "e:0"}, {"e:#DIV/0!", "e:7"}, {"e:#VALUE!", "e:15"}, {"e:#REF!", "e:23"},
      {"e:#NAME?", "e:29"}, {"e:#NUM!", "e:36"}, {"e:#N/A", "e:42"}};
  auto it = codes.find(text);
  return it != codes.end() ? it->second : nullptr;
}

// openpyxl reads gnumeric's date-formatted results as dates: back to 1900-system serials.
std::string Serial(const std::string& theirs) {
  if (theirs.rfind("d:", 0) != 0) return theirs;
  int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
  if (std::sscanf(theirs.c_str() + 2, "%d-%d-%dT%d:%d:%d", &y, &m, &d, &hh, &mm, &ss) < 3) return theirs;
  // Days from 1899-12-30 (the 1900 system past February 1900).
  auto days = [](int yy, int mo, int dd) {
    yy -= mo <= 2;
    int era = yy / 400, yoe = yy - era * 400;
    int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + dd - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;  // days since 1970-01-01
  };
  double serial = days(y, m, d) - days(1899, 12, 30) + (hh * 3600 + mm * 60 + ss) / 86400.0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "n:%.15g", serial);
  return buffer;
}

bool Same(const std::string& ours, std::string theirs) {
  theirs = Serial(theirs);
  if (const char* code = ErrorCode(theirs)) theirs = code;
  if (ours == theirs) return true;
  if (ours.rfind("n:", 0) == 0 && theirs.rfind("n:", 0) == 0) {
    double a = std::strtod(ours.c_str() + 2, nullptr), b = std::strtod(theirs.c_str() + 2, nullptr);
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
  }
  if ((ours == "empty" && theirs == "s:") || (theirs == "empty" && ours == "s:")) return true;
  return false;
}

constexpr int kShards = 8;
class XlsRecalcCorpus : public ::testing::TestWithParam<int> {};

TEST_P(XlsRecalcCorpus, ResultsEqualCachedValuesOrGnumeric) {
  std::filesystem::path dir = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "the corpus is not here (" << testcorpus::CorpusRoot() << ")";
  const Oracle& oracle = ReadOracle();
  ASSERT_GT(oracle.size(), 50u);
  int cells = 0, cached = 0, gnumeric = 0, both = 0, neither = 0, files = 0;
  std::map<std::string, int> rules;
  size_t k = 0;
  for (const auto& [name, values] : oracle) {
    if (int(k++ % kShards) != GetParam()) continue;
    XlsGlobals g((dir / name).string(), nullptr, true);
    if (g.rc != kOk) continue;
    files++;
    // The cached values before recalculation.
    std::map<std::string, std::string> before;
    std::vector<std::pair<std::string, void*>> sheets;
    uint32_t listed = 0;
    for (uint32_t si = 0; si < g.book->sheets.count; ++si) {
      biff_sheet* s = static_cast<biff_sheet*>(g.Sheet(si));
      if (s->type > 2) continue;
      uint32_t index = listed++;
      if (s->type != 0) continue;
      for (uint32_t i = 0; i < cell_list_count(&s->cells); ++i) {
        cell_handle h = nullptr;
        if (cell_list_get(&h, &s->cells, i) == nullptr) continue;
        if (operand_is_parsed_formula(&h->content)) {
          std::string key = std::to_string(index) + " " + std::to_string(h->row) + " " + std::to_string(h->col);
          before[key] = Words(&h->content.u.formula.cached);
          sheets.push_back({key, s});
        }
        cell_handle_release(&h);
      }
    }
    ASSERT_EQ(calc_chain_rebuild(g.book), kOk) << name;
    ASSERT_EQ(calc_recalc_all(g.book, nullptr), kOk) << name;
    std::set<CellAt> differs;
    std::vector<Unexplained> unexplained;
    // Formulas the reader holds back on the calculation list: those whose shared or array
    // formula calls a function without implementation (their cells hold #N/A). They differ
    // from the file for that reason, as inputs too.
    uint32_t held = 0;
    const calc_list_entry* list = book_calc_list(g.book, &held);
    for (uint32_t i = 0; i < held; ++i) {
      differs.insert({list[i].sheet, list[i].row, list[i].col});
      rules["held back: its shared or array formula calls a function without implementation (#N/A)"]++;
    }
    for (auto& [key, sheet] : sheets) {
      std::istringstream in(key);
      uint32_t s = 0, row = 0, col = 0;
      in >> s >> row >> col;
      cell_handle h = nullptr;
      if (cell_list_lookup(&h, &static_cast<biff_sheet*>(sheet)->cells, col, row) == nullptr) continue;
      const calc_value* got = operand_value(&h->content);
      std::string ours = Words(got);
      cells++;
      auto it = values.find(key);
      bool c = Same(ours, before[key]);
      bool gn = it != values.end() && Same(ours, it->second);
      cached += c;
      gnumeric += gn;
      both += c && gn;
      // A cell equal to gnumeric but not to the file still counts as an input that differs
      // (gnumeric's CELL, NOW or other rule may differ from the file's program alike).
      if (c) {
        cell_handle_release(&h);
        continue;
      }
      std::string rule, text;
      if (const formula* f = EvaluatedFormula(h)) {
        wchar* printed = nullptr;
        if (formula_to_text(sheet, row, col, f, &printed, nullptr) == kOk && printed != nullptr) text = Utf8(printed);
        std::free(printed);
        if (formula_calls_unimplemented(f, formula_root(f))) rule = "calls a function without implementation";
      }
      if (rule.empty() && (operand_is_array_member(&h->content) || ours == "area" || ours == "other"))
        rule = "an array formula";
      // (VLOOKUP of such a cell gives the file's #N/A: the other workbook's cell was empty.)
      if (rule.empty() && ours == "e:23" && before[key] != "e:23")
        rule = "a reference into another workbook or to a deleted sheet (#REF! here)";
      if (rule.empty()) rule = DifferenceReason(name, CellName(Utf8(sheet_name(sheet)), col, row), text);
      if (rule.empty() && got != nullptr && got->kind == kValueError && got->u.error == kErrorUnimplemented)
        rule = "an input calls a function without implementation (#ERR!)";
      if (rule.empty() && got != nullptr && (got->kind == kValueNumber || got->kind == kValueInt) &&
          before[key].rfind("n:", 0) == 0 && it != values.end() && Serial(it->second).rfind("n:", 0) == 0 &&
          NumbersWithinSpread(value_to_number(got), {std::strtod(before[key].c_str() + 2, nullptr),
                                                     std::strtod(Serial(it->second).c_str() + 2, nullptr)}))
        rule = "the file and gnumeric disagree past the 15th digit (cancellation); the value is near theirs";
      if (rule.empty() && operand_is_parsed_formula(&h->content) && UsesNameKeptAsText(h->content.u.formula.f))
        rule = "a name whose text the parser refuses gives #NAME?";
      cell_handle_release(&h);
      std::string line = name + " " + CellName(Utf8(sheet_name(sheet)), col, row) + " " + text + ": ours " + ours + " cached " + before[key] + " gnumeric " +
                         (it != values.end() ? it->second : "-");
      if (!rule.empty()) differs.insert({sheet, row, col});
      if (gn) continue;
      if (rule.empty()) unexplained.push_back({sheet, row, col, line});
      else rules[rule]++;
    }
    // A difference none of the rules explains is still explained when an input of the cell, at
    // any depth, differs for a listed reason or calls a function without implementation.
    for (const Unexplained& u : unexplained) {
      std::string why = InputReason(u.sheet, u.row, u.col, differs);
      if (!why.empty()) {
        rules[why]++;
        continue;
      }
      neither++;
      ADD_FAILURE() << u.line;
    }
  }
  std::printf("%d files, %d formula results: %d equal the cached value, %d gnumeric's, %d both, %d unexplained\n",
              files, cells, cached, gnumeric, both, neither);
  for (auto& [rule, n] : rules) std::printf("  %s: %d\n", rule.c_str(), n);
  EXPECT_GT(cells, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, XlsRecalcCorpus, ::testing::Range(0, kShards));

// The chain the open builds on formula-heavy corpus books, digested: every cell's two link
// words, the head, the calc list and each formula cell's precedents as collected; the same as
// when every precedent was inserted into the set one at a time (digests recorded then).
TEST(XlsChain, LinksAndPrecedentsOfCorpusBooksAreAsBefore) {
  std::filesystem::path dir = testcorpus::CorpusRoot() / "spreadsheet";
  const std::string small = std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/small.xls";
  const struct {
    std::string name;
    const char* links;
    const char* precedents;
  } books[] = {
      {small, "135:efe20037718211df", "26:29a9d19558ca8b7f"},
      {"57231_MixedGasReport.xls", "978422:b421bc7e6fb8dd35", "36112527:d979bf22fbdfcfe7"},
      {"StringContinueRecords.xls", "238874:96cca67d0743d2a7", "5521429:df36d4224ab894ed"},
      {"Basic_Expense_Template_2011.xls", "94086:f72e3d45b90a6c59", "2164:de6c1f36e955ad95"},
  };
  for (const auto& book : books) {
    SCOPED_TRACE(book.name);
    std::string path = book.name.find('/') != std::string::npos ? book.name : (dir / book.name).string();
    if (!std::filesystem::exists(path)) {
      std::printf("skipped %s: the corpus is not here\n", book.name.c_str());
      continue;
    }
    TempDir folder;
    XlsFileSession o(folder.path(), path);
    ASSERT_EQ(o.open_rc, kOk);
    void* wb = o.s->workbook;
    std::string links, precedents;
    step_array set{sizeof(chain_entry), 0, 0, 300, nullptr};
    for (uint32_t si = 0; si < book_sheet_count(wb); ++si) {
      void* sheet = book_sheet_at(wb, si);
      cell_list* list = sheet_cells(sheet);
      if (list == nullptr) continue;
      for (uint32_t i = 0; i < cell_list_count(list); ++i) {
        cell_handle h = nullptr;
        ASSERT_NE(cell_list_get(&h, list, i), nullptr);
        links += std::to_string(si) + " " + std::to_string(i) + " " + std::to_string(h->chain_next_sheet) + " " +
                 std::to_string(h->chain_next_cell) + "\n";
        if (operand_is_parsed_formula(&h->content)) {
          chain_cell cell{sheet, h};
          ASSERT_EQ(formula_collect_precedents(&cell, &set, nullptr), kOk);
          // The set is ordered by sheet address, which differs from run to run: by sheet index here.
          std::vector<std::tuple<int32_t, uint32_t, uint32_t>> found;
          std::tuple<uintptr_t, uint32_t, uint32_t> previous{0, 0, 0};
          for (uint32_t k = 0; k < set.count; ++k) {
            const chain_entry* e = static_cast<const chain_entry*>(set.data) + k;
            found.emplace_back(sheet_index(e->sheet), e->cell->row, e->cell->col);
            // The set stays in its order, each cell once.
            std::tuple<uintptr_t, uint32_t, uint32_t> key{reinterpret_cast<uintptr_t>(e->sheet), e->cell->row,
                                                          e->cell->col};
            if (k > 0) {
              ASSERT_LT(previous, key) << si << " " << h->row << " " << h->col;
            }
            previous = key;
          }
          std::sort(found.begin(), found.end());
          precedents += std::to_string(si) + " " + std::to_string(h->row) + " " + std::to_string(h->col) + ":";
          for (const auto& [index, row, col] : found)
            precedents += " " + std::to_string(index) + "," + std::to_string(row) + "," + std::to_string(col);
          precedents += "\n";
          chain_set_clear(&set);
        }
        cell_handle_release(&h);
      }
    }
    step_array_free(&set);
    calc_chain* chain = book_chain(wb);
    ASSERT_NE(chain, nullptr);
    links += "head " + std::to_string(chain->head_sheet != nullptr ? sheet_index(chain->head_sheet) : -1) + " " +
             std::to_string(chain->head_index) + "\n";
    uint32_t listed = 0;
    const calc_list_entry* entries = book_calc_list(wb, &listed);
    for (uint32_t k = 0; k < listed; ++k)
      links += "calc " + std::to_string(entries[k].row) + " " + std::to_string(entries[k].col) + "\n";
    EXPECT_EQ(Digest64(links), book.links);
    EXPECT_EQ(Digest64(precedents), book.precedents);
  }
}

}  // namespace
}  // namespace sheet_test
