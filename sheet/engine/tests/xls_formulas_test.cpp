// Every cell formula of the corpus .xls files through the .xls model: decoded against the
// workbook's names and external sheets, printed as openpyxl reads LibreOffice's .xlsx
// conversion of the file (tests/data/xls_formulas.tsv.gz, made by make_xls_formulas.py beside
// it), and encoded again to tokens that decode to the same tree.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "sheet/engine/tests/xls_support.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/biff_encode.h"
#include "sheet/formula/calc_chain.h"
#include "sheet/formula/formula_text.h"

namespace sheet_test {
namespace {

using namespace sheet;
using sheet::kOk;

// file -> "sheet row col" -> formula
using Oracle = std::map<std::string, std::map<std::string, std::string>>;

// The table is parsed on the first call and kept in a static, so later calls return the same map.
// An unreadable file gives an empty map, which the caller has to check.
const Oracle& ReadOracle() {
  static Oracle oracle;
  if (!oracle.empty()) return oracle;
  std::string path = std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/xls_formulas.tsv.gz";
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) return oracle;
  // gzgets fills at most size - 1 characters, so a row comes back whole only if it fits in 65535
  // bytes, newline included.
  std::vector<char> line(1 << 16);
  while (gzgets(in, line.data(), int(line.size())) != nullptr) {
    std::string l(line.data());
    if (!l.empty() && l.back() == '\n') l.pop_back();
    std::vector<std::string> f;
    std::stringstream ss(l);
    std::string part;
    // The first four tab-separated fields are file, sheet, row and column, and the formula is the
    // fifth. Rows with fewer than four are skipped.
    for (int i = 0; i < 4 && std::getline(ss, part, '\t'); ++i) f.push_back(part);
    std::getline(ss, part);
    if (f.size() != 4) continue;
    // The key must be spelled exactly as the test builds it from its own counters, for example "0
    // 5 2" for sheet 0, row 5, column 2. A repeated key keeps the last formula.
    oracle[f[0]][f[1] + " " + f[2] + " " + f[3]] = part;
  }
  gzclose(in);
  return oracle;
}

std::string Normal(const std::string& text) { return NormalFormula(text); }

std::string Strip(std::string t, const char* chars) {
  std::string out;
  for (char ch : t)
    if (std::strchr(chars, ch) == nullptr) out += ch;
  return out;
}

// Why a printed formula differs from LibreOffice's: the printer's spelling or what the file
// holds, never a wrong tree (the tokens are checked by encoding them again).
std::string Kind(const std::string& ours, const std::string& theirs) {
  // The first matching rule names the difference, so the order of the rules matters: a formula
  // that fits several is counted under the earliest.
  std::string a = Normal(ours), b = Normal(theirs);
  if (Strip(a, "()") == Strip(b, "()")) return "parentheses the printer leaves out";
  if (b.find('[') != std::string::npos && a.find("#REF!") != std::string::npos)
    return "a reference into another workbook (the decoder's #REF!)";
  // IV is the last column of an .xls sheet; XFD and row 1048576 are the last ones of an .xlsx
  // sheet.
  if (b.find(":$IV") != std::string::npos || b.find("$1048576") != std::string::npos ||
      b.find(":$XFD") != std::string::npos)
    return "whole rows or columns (LibreOffice spells them out)";
  if (b.find(",)") != std::string::npos || b.find("(,") != std::string::npos || b.find(",,") != std::string::npos)
    return "an empty argument that the file stores as an error or missing value";
  if (a.find("E-") != std::string::npos || a.find("E+") != std::string::npos) return "a number in exponent form";
  // A deleted sheet: the printer writes #REF! before the cell, LibreOffice #REF! alone.
  for (size_t at = 0; (at = a.find("#REF!", at)) != std::string::npos; at += 5)
    if (at + 5 < a.size() && (std::isalpha(uint8_t(a[at + 5])) || a[at + 5] == '$'))
      return "a reference to a deleted sheet (the printer keeps the cell after #REF!)";
  // One error constant at a time is erased from our text, at every place it occurs: =SUM(#N/A)
  // becomes =SUM() and matches. A formula that lost two different constants does not match here.
  for (const char* e : {"#NULL!", "#DIV/0!", "#VALUE!", "#NUM!", "#N/A", "#NAME?"}) {
    std::string with = a;
    for (size_t at; (at = with.find(e)) != std::string::npos;) with.erase(at, std::strlen(e));
    if (with == b) return "an error constant LibreOffice leaves out";
  }
  // Every 0 is dropped from both sides, so =OFFSET(A1,,1) and =OFFSET(A1,0,1) both compare as
  // =OFFSET(A1,,1).
  if (Strip(b, "0") == Strip(a, "0")) return "a missing argument LibreOffice writes as 0";
  if ((a.find("USDOLLAR(") != std::string::npos && b.find("DOLLAR(") != std::string::npos) ||
      (a.find("DBCS(") != std::string::npos && b.find("JIS(") != std::string::npos))
    return "a function LibreOffice names otherwise";
  // A one-cell area: the printer writes the cell, LibreOffice the area A1:A1.
  std::string c = CollapseOneCellAreas(b);
  if (c == a) return "a one-cell area (the printer writes its cell)";
  // The test requires a count of zero for this kind, so a difference that no rule above explains
  // makes it fail.
  return "other";
}

// Sheets as openpyxl numbers them in the conversion: worksheets, macro sheets and chart
// sheets (LibreOffice drops VB modules).
bool Listed(const biff_sheet* s) { return s->type == 0 || s->type == 1 || s->type == 2; }

// Gives the number of listed sheets that stand before this one, which is its number in the
// oracle's keys. With types 0, 6, 0 the third sheet gets 1, because type 6 is not counted. A sheet
// outside the book gives 0xFFFFFFFF.
uint32_t sheet_index_of(biff_book* b, const void* sheet) {
  uint32_t w = 0;
  for (uint32_t i = 0; i < b->sheets.count; ++i) {
    biff_sheet* s = *static_cast<biff_sheet**>(chunk_array_at(&b->sheets, i));
    if (s == sheet) return w;
    if (Listed(s)) w++;
  }
  return 0xFFFFFFFF;
}

// Looks first at LibreOffice's text, then at the calculation list, and last at the cell itself;
// the first explanation found is returned. The sheet number is taken from the key.
std::string MissingKind(biff_book* b, uint32_t sheet_index, const std::string& key, const std::string& theirs) {
  if (theirs == "=") return "empty in LibreOffice";
  if (theirs == "=TRUE()" || theirs == "=FALSE()" || theirs == "=NA()" || theirs == "=\"\"")
    return "a constant LibreOffice writes as a formula";
  if (theirs.rfind("=TABLE(", 0) == 0) return "a data table (its cells hold values)";
  std::istringstream in(key);
  uint32_t s = 0, row = 0, col = 0;
  in >> s >> row >> col;
  for (uint32_t i = 0; i < b->calc_list.count; ++i) {
    calc_list_entry* e = static_cast<calc_list_entry*>(chunk_array_at(&b->calc_list, i));
    if (e->row == row && e->col == col && sheet_index_of(b, e->sheet) == s)
      return "on the calculation list (refused by the decoder, or calling a function without implementation)";
  }
  (void)sheet_index;
  uint32_t w = 0;
  for (uint32_t i = 0; i < b->sheets.count; ++i) {
    biff_sheet* bs = *static_cast<biff_sheet**>(chunk_array_at(&b->sheets, i));
    // The short circuit advances w on listed sheets only, so the lookup below runs on the listed
    // sheet numbered s and on no other.
    if (!Listed(bs) || w++ != s) continue;
    cell_handle h = nullptr;
    if (cell_list_lookup(&h, &bs->cells, col, row) == nullptr) return "no cell in the model";
    const calc_value* v = operand_value(&h->content);
    // The kind is read before the release because v was obtained from the content the handle
    // holds.
    bool text = v != nullptr && v->kind == kValueText;
    cell_handle_release(&h);
    if (text) return "a text cell that begins with = (LibreOffice reads a formula)";
  }
  return "not a formula in the model";
}

// A failed print comes back as text with the decimal code, so it enters the comparison like any
// other formula. The buffer is freed here on both paths; free accepts the null left when nothing
// was allocated.
std::string Print(void* sheet, uint32_t row, uint32_t col, const formula* f) {
  wchar* text = nullptr;
  code_t rc = formula_to_text(sheet, row, col, f, &text, nullptr);
  std::string out = rc == kOk ? Utf8(text) : "print failed " + std::to_string(rc);
  std::free(text);
  return out;
}

// Files are dealt out by their position in the name-sorted oracle, modulo this number: position 10
// goes to shard 2. Adding or removing an oracle file, or changing the number, moves later files to
// other shards, and the table of refused files below has to follow.
constexpr int kShards = 8;
// Files LibreOffice converts that the model refuses, with their codes: damaged containers
// (0x07370201 looping sector chains, 0x07370104 a stream ending early) and a "Book" stream.
const char* const kNotOpened[kShards] = {
    "testEXCEL_4.xls: not opened (7370201)\n",
    "testEXCEL_5.xls: not opened (7371701)\n",
    "",
    "",
    "",
    "",
    "",
    "61300.xls: not opened (7370104)\nclusterfuzz-testcase-minimized-POIHSSFFuzzer-6483562584932352.xls: not opened "
    "(7370104)\ntestEXCEL_3.xls: not opened (7370201)\n",
};
class XlsFormulaCorpus : public ::testing::TestWithParam<int> {};

// Two separate checks run on each formula cell. Text differences are only sorted into kinds and
// judged at the end, while a failed round trip is reported at once with its file and key, and the
// loop goes on.
TEST_P(XlsFormulaCorpus, FormulasPrintAsLibreOfficeAndEncodeBack) {
  std::filesystem::path dir = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "the corpus is not here (" << testcorpus::CorpusRoot() << ")";
  const Oracle& oracle = ReadOracle();
  // A missing or badly cut oracle would leave the loops with little to do, and shards that expect
  // no refusals would pass; this floor prevents that.
  ASSERT_GT(oracle.size(), 100u);
  int compared = 0, differ = 0, files = 0, round_trips = 0;
  std::ostringstream report, examples;
  std::map<std::string, int> kinds;
  size_t k = 0;
  for (const auto& [name, cells] : oracle) {
    if (int(k++ % kShards) != GetParam()) continue;
    XlsGlobals g((dir / name).string(), nullptr, true);
    if (g.rc != kOk) {
      report << name << ": not opened (" << std::hex << g.rc << std::dec << ")\n";
      continue;
    }
    files++;
    // One table of external sheets per workbook serves both the encoder and the decoder, and is
    // freed after the file's last cell.
    grow_array desc{};
    biff_extern_entry* entries = nullptr;
    biff_externs ex{};
    ASSERT_EQ(biff_book_externs(g.book, &desc, &entries, &ex), kOk);
    uint32_t worksheet = 0;
    std::set<std::string> seen;
    for (uint32_t si = 0; si < g.book->sheets.count; ++si) {
      void* sheet = g.Sheet(si);
      if (!Listed(static_cast<biff_sheet*>(sheet))) continue;
      // The number is taken before the type check below, so chart and macro sheets use one up
      // although their cells are not walked. With types 0, 2, 0 the last sheet is number 2.
      uint32_t index = worksheet++;
      if (sheet_type(sheet) != 0) continue;
      cell_list* cells_list = sheet_cells(sheet);
      for (uint32_t i = 0; i < cell_list_count(cells_list); ++i) {
        cell_handle h = nullptr;
        if (cell_list_get(&h, cells_list, i) == nullptr) continue;
        uint32_t row = h->row, col = h->col;
        std::string key = std::to_string(index) + " " + std::to_string(row) + " " + std::to_string(col);
        // Such a cell is not added to seen, so if the oracle has a formula there, the loop after
        // the sheets explains it.
        if (!operand_is_parsed_formula(&h->content)) {
          cell_handle_release(&h);
          continue;
        }
        // f points into the cell's content, so the handle is held until printing and encoding are
        // both done.
        formula* f = &h->content.u.formula.f;
        std::string ours = Print(sheet, row, col, f);
        seen.insert(key);
        // A formula the oracle lacks is not compared, but it still goes through the round trip.
        auto it = cells.find(key);
        if (it != cells.end()) {
          compared++;
          if (Normal(ours) != Normal(it->second)) {
            differ++;
            std::string kind = Kind(ours, it->second);
            // The counter rises for every difference, while only the first three of a kind in a
            // shard are kept as examples.
            if (kinds[kind]++ < 3) examples << name << " " << key << " [" << kind << "]: ours " << ours << " theirs " << it->second << "\n";
          }
        }
        // Encoded again (a shared formula as its own tokens), the tokens decode to the same text.
        formula own{};
        const formula* source = f;
        if (operand_is_shared_member(&h->content) || operand_is_array_member(&h->content)) {
          // If the copy cannot be made, source stays on the cell's own formula and own must not be
          // freed; the test on source further down decides that.
          if (formula_shared_master_copy(&h->content, &own) == kOk) source = &own;
        }
        std::vector<uint8_t> buffer(8224);
        uint32_t tokens = 0, total = 0;
        code_t rc = formula_to_biff(g.book, &ex, buffer.data(), uint32_t(buffer.size()), &tokens, &total,
                                    reinterpret_cast<uintptr_t>(sheet), row, col, source, kBiffCellFormula, 0);
        if (rc == kOk) {
          formula again{};
          uint8_t raw = 0;
          rc = formula_from_biff(g.book, &ex, sheet, buffer.data(), tokens, total, row, col, &g.book->work, &again, &raw);
          if (rc == kOk) {
            std::string back = Print(sheet, row, col, &again);
            // Printed from source and not taken from ours, because for shared and array members
            // the encoded tokens come from the copy.
            std::string first = Print(sheet, row, col, source);
            EXPECT_EQ(back, first) << name << " " << key;
            round_trips++;
            formula_free(&again, 1);
          } else {
            ADD_FAILURE() << name << " " << key << ": re-encoded tokens refused " << std::hex << rc;
          }
        } else {
          ADD_FAILURE() << name << " " << key << ": not encoded " << std::hex << rc << " " << ours;
        }
        if (source == &own) formula_free(&own, 1);
        cell_handle_release(&h);
      }
    }
    // Formulas LibreOffice shows that the model does not hold as formulas.
    for (const auto& [key, text] : cells)
      if (seen.count(key) == 0) {
        // These counts share the map with the text differences, so both appear in the same
        // summary.
        std::string kind = MissingKind(g.book, 0, key, text);
        if (kinds[kind]++ < 3) examples << name << " " << key << " [" << kind << "]: theirs " << text << "\n";
      }
    grow_array_free(&desc, reinterpret_cast<void**>(&entries));
  }
  std::printf("%d files, %d formulas compared, %d differ, %d re-encoded\n", files, compared, differ, round_trips);
  for (auto& [kind, n] : kinds) std::printf("  %s: %d\n", kind.c_str(), n);
  std::printf("%s", examples.str().c_str());
  // Indexing adds a missing kind with count 0, which is why these checks come after the summary is
  // printed.
  EXPECT_EQ(kinds["other"], 0);
  EXPECT_EQ(kinds["not a formula in the model"], 0);
  EXPECT_EQ(kinds["no cell in the model"], 0);
  // The text must match exactly, in name order and with codes in hex, so a file that starts to
  // open fails the test just as a newly refused one does.
  EXPECT_EQ(report.str(), kNotOpened[GetParam()]);
}

// Range leaves out its end, giving 0 to 7, the valid indexes of the table of refused files.
INSTANTIATE_TEST_SUITE_P(Shards, XlsFormulaCorpus, ::testing::Range(0, kShards));

}  // namespace
}  // namespace sheet_test
