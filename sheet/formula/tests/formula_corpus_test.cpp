// Every formula of the corpus books as openpyxl reads them: parsed at its cell of the book the
// package readers open from the file, printed, and
// the print parsed again prints the same; the print equals openpyxl's text up to spacing, case
// and quotes. Texts the parser refuses are counted by their reason. Every recalculated value is
// compared with the file's cached value and with the values gnumeric (ssconvert --recalc) and
// LibreOffice compute for the book (data/corpus_oracle.tsv, made once by
// data/make_corpus_oracle.py): a value that differs from all three is a fault unless a listed rule
// explains it. The corpus .xls books go the same way as LibreOffice's .xlsx conversions of them,
// with the .xls files' own cached values (data/xls_books.dump.xz and data/xls_oracle.tsv.xz, made
// once by data/make_xls_oracle.py).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/cell_store.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/calc_chain.h"
#include "sheet/formula/formula_eval.h"
#include "sheet/formula/formula_text.h"
#include "sheet/formula/function_table.h"
#include "sheet/formula/tests/recalc_rules.h"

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

// Another program's text with areas written as the printer writes them: an area of one cell as
// that cell, one over all 256 columns as whole rows ("12:12"), one over all 65536 rows as whole
// columns ("A:A").
std::string PrintedAreas(const std::string& text) {
  static const std::regex area(R"((^|[^A-Za-z0-9_.])(\$?)([A-Z]{1,3})(\$?)([0-9]+):(\$?)([A-Z]{1,3})(\$?)([0-9]+))");
  std::string out;
  auto begin = std::sregex_iterator(text.begin(), text.end(), area);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    out += text.substr(last, size_t(m.position(0)) - last);
    out += m[1].str();
    const std::string first = m[2].str() + m[3].str() + m[4].str() + m[5].str();
    const std::string second = m[6].str() + m[7].str() + m[8].str() + m[9].str();
    if (first == second) out += first;
    else if (m[3] == "A" && m[7] == "IV") out += m[4].str() + m[5].str() + ":" + m[8].str() + m[9].str();
    else if (m[5] == "1" && m[9] == "65536") out += m[2].str() + m[3].str() + ":" + m[6].str() + m[7].str();
    else out += m[0].str().substr(m[1].length());
    last = size_t(m.position(0) + m.length(0));
  }
  return out + text.substr(last);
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
      "Intersection-52111-xssf.xlsx Tabelle1!A9",
      // The cached 1.333 is not 0.1*(E4+E6) of the cached inputs (written by a generator).
      "57535.xlsx Sheet1!E5",
      // The file keeps no cached value for =L12 although L12 holds one.
      "47737.xlsx Request!N12",
  };
  for (const char* k : known)
    if (cell == k) return true;
  return false;
}

struct Tally {
  int formulas = 0, printed = 0, same_text = 0, same_but_parens = 0, same_but_areas = 0;
  int evaluated = 0, equal_cached = 0, books_with_calc_list = 0;
  // Against the oracles: cells the table holds, equal to gnumeric, to LibreOffice, to all three;
  // differing from the file but equal to an oracle; equal to the file where both oracles differ.
  int with_oracle = 0, equal_gnumeric = 0, equal_libreoffice = 0, equal_all = 0, oracle_only = 0,
      file_only = 0;
  std::vector<std::string> file_only_cells;  // the first few, shown
  std::vector<std::string> not_opened;        // books the package readers refuse, with their code
  std::map<std::string, int> explained;
  std::vector<std::string> too_slow;
  std::vector<std::string> eval_differences;
  std::map<std::string, int> refused;
  std::vector<std::string> other;  // refused with no listed reason
};

std::string Digits17(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// One oracle value of data/corpus_oracle.tsv: kind 'n', 's', 'b', 'e' as the dump's, 'z' an
// empty result, 'x' an error this engine has no code for, '-' no value from that oracle.
DumpValue OracleValue(const std::string& field) {
  DumpValue v;
  if (field == "empty") {
    v.kind = 'z';
    return v;
  }
  if (field.size() < 2 || field[1] != ':') return v;
  const std::string body = field.substr(2);
  switch (field[0]) {
    case 'n': v.kind = 'n'; v.number = std::strtod(body.c_str(), nullptr); break;
    case 'b': v.kind = 'b'; v.number = body == "1" ? 1 : 0; break;
    case 'e': {
      static const std::map<std::string, int> codes = {{"#NULL!", 0}, {"#DIV/0!", 7}, {"#VALUE!", 15},
                                                       {"#REF!", 23}, {"#NAME?", 29}, {"#NUM!", 36},
                                                       {"#N/A", 42}};
      auto it = codes.find(body);
      v.kind = it != codes.end() ? 'e' : 'x';
      v.number = it != codes.end() ? it->second : 0;
      break;
    }
    case 's':
      v.kind = 's';
      for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\' || i + 1 == body.size()) {
          v.text += body[i];
          continue;
        }
        char e = body[++i];
        v.text += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
      }
      break;
    default: break;
  }
  return v;
}

struct OracleValues {
  DumpValue gnumeric, libreoffice;
};

std::filesystem::path DataDir() {
  const char* source = std::getenv("QRN_SOURCE_DIR");
  return std::filesystem::path(source != nullptr ? source : QRN_SOURCE_DIR) / "sheet" / "formula" / "tests" / "data";
}

// A committed .xz file's text, through Python's lzma (empty when it cannot be read).
std::string ReadXz(const std::filesystem::path& path) {
  std::string quoted = "'";
  for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  std::string command =
      "/usr/bin/python3 -c 'import lzma,sys; sys.stdout.buffer.write(lzma.open(sys.argv[1]).read())' " + quoted;
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  if (pclose(pipe) != 0) text.clear();
  return text;
}

// The tables, keyed by "path TAB sheet TAB column TAB row" (path relative to the corpus root):
// data/corpus_oracle.tsv for the .xlsx books, data/xls_oracle.tsv.xz for the .xls books'
// conversions. In a table, "@ TAB path TAB sheet" starts a sheet's cells; a LibreOffice value
// "=" is gnumeric's.
const std::map<std::string, OracleValues>& OracleTable() {
  static const std::map<std::string, OracleValues> table = [] {
    std::map<std::string, OracleValues> t;
    std::ifstream file(DataDir() / "corpus_oracle.tsv");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    text += ReadXz(DataDir() / "xls_oracle.tsv.xz");
    std::istringstream in(text);
    std::string line, at;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> f;
      for (size_t start = 0;;) {
        size_t tab = line.find('\t', start);
        f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
      }
      if (f.size() == 3 && f[0] == "@") {
        at = f[1] + "\t" + OracleValue("s:" + f[2]).text;
      } else if (f.size() == 4 && !at.empty()) {
        DumpValue g = OracleValue(f[2]);
        t[at + "\t" + f[0] + "\t" + f[1]] = {g, f[3] == "=" ? g : OracleValue(f[3])};
      }
    }
    return t;
  }();
  return table;
}

// Whether a value equals an oracle's ('-': the oracle gave none, never equal).
bool SameAsOracle(const calc_value* v, const DumpValue& want) {
  if (want.kind == '-' || want.kind == 'x') return false;
  if (want.kind == 'z') return v->kind == kValueEmpty || (v->kind == kValueText && v->u.text[0] == 0);
  return SameAsCached(v, want);
}


// Numbers where the file and both oracles do not agree to 15 digits among themselves.
bool NumbersWithinOracleSpread(const calc_value* got, const DumpValue& cached, const OracleValues* o) {
  if (o == nullptr || cached.kind != 'n' || o->gnumeric.kind != 'n' || o->libreoffice.kind != 'n') return false;
  if (got->kind != kValueNumber && got->kind != kValueInt) return false;
  return NumbersWithinSpread(value_to_number(got), {cached.number, o->gnumeric.number, o->libreoffice.number});
}

// The book's sheet that openpyxl lists k-th: openpyxl puts chart sheets last, so sheets are
// found by name (cut to the 31 characters a sheet name keeps).
void* DumpSheet(package_doc* doc, const DumpBook& dump, size_t k) {
  std::u16string name = U16(dump.sheets[k].name).substr(0, 31);
  return book_find_sheet(doc, name.c_str(), -1);
}

// Cells a book may have whose difference only an input explains (InputReason), as measured.
int DownstreamBound(const std::string& file) {
  static const std::map<std::string, int> kBounds = {
      {"60460.xls", 7},
      {"testRVA.xls", 1},
      // =Fn+0 over time texts converted by a function without an evaluator: a full
      // recalculation gives #VALUE! where the file keeps the converted time.
      {"DateTimeToNumberTestCases.xls", 6},
  };
  auto found = kBounds.find(file);
  return found == kBounds.end() ? 0 : found->second;
}

// The whole book recalculated along its chain: every parsed formula's value equals the value
// the file keeps. A book whose calc list holds entries has no chain; it is rebuilt here.
void RecalculateBook(package_doc* doc, const DumpBook& dump, const std::string& file, const std::string& rel,
                     Tally* t) {
  // Functions walk every position of their ranges: a book whose formulas' ranges hold more
  // positions in all than this bound takes minutes under the sanitizers and is left out here.
  uint64_t positions = 0;
  for (size_t k = 0; k < dump.sheets.size(); ++k) {
    void* sheet = DumpSheet(doc, dump, k);
    if (sheet == nullptr) continue;
    for (const DumpCell& c : dump.sheets[k].cells) {
      if (!c.has_formula) continue;
      cell_handle h = nullptr;
      if (cell_list_lookup(&h, sheet_cells(sheet), c.col, c.row) == nullptr) continue;
      const formula* f = &h->content.u.formula.f;
      if (operand_is_parsed_formula(&h->content) && f->count == 1 && f->nodes[0].kind == kNodeShared)
        f = formula_node_shared_formula(&f->nodes[0]);
      for (uint32_t i = 0; f != nullptr && formula_is_parsed(f) && i < f->count; ++i) {
        const formula_node& n = f->nodes[i];
        if (n.kind != kNodeConstant || n.operand.kind != kOperandArea || n.operand.u.area == nullptr) continue;
        uint32_t r1, r2, c1, c2;
        area_resolve_bounds(n.operand.u.area, c.row, c.col, &r1, &r2, &c1, &c2);
        positions += uint64_t(r2 - r1 + 1) * (c2 - c1 + 1);
      }
      cell_handle_release(&h);
    }
  }
  // The one book left out: its lookups over structured references walk about 3,000 M positions
  // (a hundred times the bound).  Any other book over the bound fails, so that none is left out
  // unnamed, and the named one is recalculated once it falls under it.
  const bool named = file == "StructuredRefs-lots-with-lookups.xlsx";
  if (positions > 30000000ull) {
    if (!named) ADD_FAILURE() << file << " holds " << positions << " range positions, past the bound of 30 M";
    t->too_slow.push_back(file + " (" + std::to_string(positions) + " range positions)");
    return;
  }
  uint32_t pending = 0;
  book_calc_list(doc, &pending);
  if (pending > 0) {
    ++t->books_with_calc_list;
    ASSERT_EQ(calc_chain_rebuild(doc), kOk) << file;
  }
  ASSERT_EQ(calc_recalc_all(doc, nullptr), kOk) << file;
  std::set<CellAt> differs;
  std::vector<Unexplained> unexplained;
  for (size_t k = 0; k < dump.sheets.size(); ++k) {
    void* sheet = DumpSheet(doc, dump, k);
    if (sheet == nullptr) continue;
    for (const DumpCell& c : dump.sheets[k].cells) {
      if (!c.has_formula || c.value.kind == '-') continue;
      cell_handle h = nullptr;
      if (cell_list_lookup(&h, sheet_cells(sheet), c.col, c.row) == nullptr) continue;
      if (!operand_is_parsed_formula(&h->content)) {
        cell_handle_release(&h);
        continue;
      }
      ++t->evaluated;
      const calc_value* got = operand_value(&h->content);
      // A member of an array formula holds the whole array; its own value is the element at
      // its place in the group's range.
      const shared_formula* group = operand_is_array_member(&h->content) ? operand_group_record(&h->content) : nullptr;
      if (group != nullptr && got->kind == kValueArray) {
        uint32_t r = c.row - group->first_row, k = c.col - group->first_col;
        if (r < got->u.array.rows && k < got->u.array.cols) got = &got->u.array.elems[r * got->u.array.cols + k];
      }
      // Any other cell holding an array shows its first element.
      if (group == nullptr && got->kind == kValueArray && got->u.array.rows * got->u.array.cols > 0)
        got = &got->u.array.elems[0];
      const std::string cell = file + " " + CellName(dump.sheets[k].name, c.col, c.row);
      const bool cached = SameAsCached(got, c.value);
      bool oracle = false;
      auto o = OracleTable().find(rel + "\t" + dump.sheets[k].name + "\t" + std::to_string(c.col) + "\t" +
                                  std::to_string(c.row));
      if (o != OracleTable().end()) {
        ++t->with_oracle;
        const bool g = SameAsOracle(got, o->second.gnumeric), l = SameAsOracle(got, o->second.libreoffice);
        t->equal_gnumeric += g;
        t->equal_libreoffice += l;
        t->equal_all += cached && g && l;
        t->oracle_only += !cached && (g || l);
        t->file_only += cached && !g && !l;
        if (cached && !g && !l && t->file_only_cells.size() < 10)
          t->file_only_cells.push_back(cell + " =" + c.formula + " (gnumeric " +
                                       o->second.gnumeric.kind + " " +
                                       (o->second.gnumeric.kind == 's' ? o->second.gnumeric.text
                                                                       : Digits17(o->second.gnumeric.number)) +
                                       ", LibreOffice " + o->second.libreoffice.kind + " " +
                                       (o->second.libreoffice.kind == 's' ? o->second.libreoffice.text
                                                                          : Digits17(o->second.libreoffice.number)) +
                                       ")");
        oracle = g || l;
      }
      if (cached) ++t->equal_cached;
      if (!cached && !oracle) {
        std::string why = DifferenceReason(file, CellName(dump.sheets[k].name, c.col, c.row), c.formula);
        const formula& f = h->content.u.formula.f;
        if (why.empty() && formula_calls_unimplemented(&f, formula_root(&f)))
          why = "calls a function the table names without implementation";
        // The evaluator's own error for such a call, reaching the cell through its inputs.
        if (why.empty() && got->kind == kValueError && got->u.error == kErrorUnimplemented)
          why = "an input calls a function without implementation (#ERR!)";
        if (why.empty() && KnownDifference(cell)) why = "listed";
        if (why.empty() && NumbersWithinOracleSpread(got, c.value, o != OracleTable().end() ? &o->second : nullptr))
          why = "the file and the oracles disagree past the 15th digit (cancellation); the value is near theirs";
        if (why.empty() && UsesNameKeptAsText(f)) why = "a name whose text the parser refuses gives #NAME?";
        wchar* text = value_to_text(got, nullptr);
        std::string line = cell + " =" + c.formula + " cached " + c.value.kind + " " +
                           (c.value.kind == 's' ? c.value.text : Digits17(c.value.number)) + " got " +
                           (text != nullptr ? U8(text) : std::string("?"));
        if (o != OracleTable().end())
          line += " (gnumeric " + std::string(1, o->second.gnumeric.kind) + " " +
                  (o->second.gnumeric.kind == 's' ? o->second.gnumeric.text : Digits17(o->second.gnumeric.number)) +
                  ", LibreOffice " + std::string(1, o->second.libreoffice.kind) + " " +
                  (o->second.libreoffice.kind == 's' ? o->second.libreoffice.text
                                                     : Digits17(o->second.libreoffice.number)) +
                  ")";
        std::free(text);
        if (why.empty()) unexplained.push_back({sheet, c.row, c.col, line});
        else {
          ++t->explained[why];
          differs.insert({sheet, c.row, c.col});
        }
      }
      cell_handle_release(&h);
    }
  }
  // A difference none of the rules explains is still explained when an input of the cell, at
  // any depth, differs for a listed reason or calls a function without implementation.
  int downstream = 0;
  for (const Unexplained& u : unexplained) {
    std::string why = InputReason(u.sheet, u.row, u.col, differs);
    if (why.empty()) ADD_FAILURE() << u.line;
    else {
      ++t->explained[why];
      ++downstream;
    }
  }
  // The cells excused only by their inputs, bounded book by book at what was measured: more
  // fail (a new difference hiding behind an excused input), fewer pass.
  const int bound = DownstreamBound(file);
  if (downstream > bound) {
    ADD_FAILURE() << file << ": " << downstream << " cells differ only through their inputs, past the "
                  << bound << " measured";
  }
  if (downstream > 0) std::printf("  excused through their inputs in %s: %d\n", file.c_str(), downstream);
}

// One book's dump: every formula parsed, printed and read back, then the book recalculated.
// `file` names the book in the rules, `rel` is its path relative to the corpus root. The book is
// the package readers' reading of `path`; without a path (a conversion known only by its dump)
// it is the dump's.
void CheckDump(const std::string& text, const std::string& file, const std::string& rel,
               const std::string& path, const TempDir& dir, Tally* t) {
  DumpBook dump;
  std::string error;
  if (!ParseDump(text, &dump, &error)) return;
  TestAllocator allocator;
  TestFile swap(dir.File("swap"));
  engine_env env = MakeEnv(&allocator, &swap);
  package_doc* doc = nullptr;
  code_t opened = path.empty() ? LoadPackage(dump, env, &doc) : OpenPackageFile(path, env, &doc);
  if (opened != kOk || doc == nullptr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", unsigned(opened));
    t->not_opened.push_back(file + " " + code);
    if (doc != nullptr) book_free(doc);
    return;
  }
  for (size_t k = 0; k < dump.sheets.size(); ++k) {
    void* sheet = DumpSheet(doc, dump, k);
    if (sheet == nullptr) {
      ADD_FAILURE() << file << ": no sheet " << dump.sheets[k].name;
      continue;
    }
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
      else if (Normal(p8) == Normal(PrintedAreas(c.formula))) ++t->same_but_areas;
      else ADD_FAILURE() << file << " " << dump.sheets[k].name << " =" << c.formula
                         << " printed " << U8(printed.c_str());
    }
  }
  RecalculateBook(doc, dump, file, rel, t);
  book_free(doc);
}

void CheckBook(const std::filesystem::path& path, const TempDir& dir, Tally* t, int* status) {
  std::string text;
  *status = RunDumper(path.string(), &text);
  if (*status != 0) return;
  const std::string file = path.filename().string();
  std::error_code ec;
  std::filesystem::path rel = std::filesystem::relative(path, testcorpus::CorpusRoot(), ec);
  CheckDump(text, file, ec ? file : rel.generic_string(), path.string(), dir, t);
}

void PrintTally(const Tally& t) {
  std::printf("formulas %d, printed %d, as openpyxl's text %d, but for parentheses %d, but for one-cell and "
              "whole-row or whole-column areas %d\n",
              t.formulas, t.printed, t.same_text, t.same_but_parens, t.same_but_areas);
  for (const auto& [why, n] : t.refused) std::printf("  refused, %s: %d\n", why.c_str(), n);
  for (size_t i = 0; i < t.other.size() && i < 40; ++i) std::printf("  %s\n", t.other[i].c_str());
  std::printf("recalculated %d, equal to the cached value %d, books with calc-list entries %d\n", t.evaluated,
              t.equal_cached, t.books_with_calc_list);
  std::printf("with oracle values %d: equal to gnumeric %d, to LibreOffice %d, to the file and both %d; "
              "differing from the file but equal to an oracle %d; equal to the file, both oracles differ %d\n",
              t.with_oracle, t.equal_gnumeric, t.equal_libreoffice, t.equal_all, t.oracle_only, t.file_only);
  for (const std::string& c : t.file_only_cells) std::printf("  as the file, both oracles differ: %s\n", c.c_str());
  for (const auto& [why, n] : t.explained) std::printf("  differs from the file and the oracles, %s: %d\n", why.c_str(), n);
  for (const std::string& b : t.not_opened) std::printf("  refused by the package readers: %s\n", b.c_str());
  for (const std::string& b : t.too_slow) std::printf("  not recalculated here (too slow under the sanitizers): %s\n", b.c_str());
  for (size_t i = 0; i < t.eval_differences.size() && i < 400; ++i)
    std::printf("  differs: %s\n", t.eval_differences[i].c_str());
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
  PrintTally(t);
  RecordProperty("formulas", t.formulas);
}

INSTANTIATE_TEST_SUITE_P(Shards, FormulaCorpus, ::testing::Range(0, kShards));

// The .xls books with formulas as LibreOffice converts them (data/xls_books.dump.xz, made once
// by data/make_xls_oracle.py): "@@ TAB path" and the book's dump, the formula cells holding the
// .xls file's own cached results as python3-xlrd reads them.
const std::vector<std::pair<std::string, std::string>>& XlsBooks() {
  static const std::vector<std::pair<std::string, std::string>> books = [] {
    std::vector<std::pair<std::string, std::string>> out;
    std::string text = ReadXz(DataDir() / "xls_books.dump.xz");
    for (size_t at = text.find("@@\t"); at != std::string::npos;) {
      size_t eol = text.find('\n', at);
      if (eol == std::string::npos) break;
      size_t next = text.find("\n@@\t", eol);
      std::string path = text.substr(at + 3, eol - at - 3);
      out.emplace_back(path, text.substr(eol + 1, next == std::string::npos ? std::string::npos : next + 1 - eol - 1));
      at = next == std::string::npos ? next : next + 1;
    }
    // Largest first, so that the shards share the large books.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    return out;
  }();
  return books;
}

constexpr int kXlsShards = 8;

class XlsFormulaCorpus : public ::testing::TestWithParam<int> {};

TEST_P(XlsFormulaCorpus, ConversionsPrintReadBackAndRecalculate) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3 to read the .xz tables";
  const auto& books = XlsBooks();
  ASSERT_FALSE(books.empty()) << "data/xls_books.dump.xz holds no book";
  TempDir dir;
  Tally t;
  for (size_t i = size_t(GetParam()); i < books.size() && !HasFailure(); i += kXlsShards) {
    const std::string& rel = books[i].first;
    CheckDump(books[i].second, std::filesystem::path(rel).filename().string(), rel, "", dir, &t);
  }
  PrintTally(t);
  RecordProperty("formulas", t.formulas);
}

INSTANTIATE_TEST_SUITE_P(Shards, XlsFormulaCorpus, ::testing::Range(0, kXlsShards));

}  // namespace
}  // namespace sheet_test
