// A workbook for the function tests: the cells of data/function_cases.txt on sheets Data and
// Two, evaluation of a formula text at a cell, and results written as short texts
// ("n:5", "s:abc", "b:TRUE", "e:#N/A", "x:259" for the internal errors, "-" for empty).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sheet/engine/cell_store.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/formula_eval.h"
#include "sheet/formula/formula_text.h"
#include "sheet/formula/function_library.h"

namespace sheet_test {

using namespace sheet;

struct FunctionCase {
  std::string family, formula, gnumeric, libreoffice, engine, why;
};

inline std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, '\t')) parts.push_back(part);
  return parts;
}

inline std::filesystem::path FunctionCasesPath() {
  const char* source = std::getenv("QRN_SOURCE_DIR");
  return std::filesystem::path(source != nullptr ? source : QRN_SOURCE_DIR) / "sheet" / "formula" /
         "tests" / "data" / "function_cases.txt";
}

// The fixture cells ("cell" lines) into the dump's sheets, the cases ("case" lines) out.
inline bool ReadFunctionCases(DumpBook* dump, std::vector<FunctionCase>* cases) {
  std::ifstream in(FunctionCasesPath());
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> p = SplitTabs(line);
    if (p.size() >= 5 && p[0] == "cell") {
      DumpSheet* sheet = nullptr;
      for (DumpSheet& s : dump->sheets)
        if (s.name == p[1]) sheet = &s;
      DumpCell c;
      if (sheet == nullptr || !ParseCellName(p[2], &c.col, &c.row)) return false;
      switch (p[3][0]) {
        case 'n': c.value.kind = 'n'; c.value.number = std::stod(p[4]); break;
        case 'b': c.value.kind = 'b'; c.value.number = p[4] == "1" ? 1 : 0; break;
        case 'e': {
          uint32_t code = 0;
          std::u16string t = U16(p[4]);
          if (sheet::error_text_parse(t.c_str(), uint32_t(t.size()), nullptr, &code) == 0) return false;
          c.value.kind = 'e';
          c.value.number = code;
          break;
        }
        case 'E': c.value.kind = 's'; c.value.text.clear(); break;
        default: c.value.kind = 's'; c.value.text = p[4]; break;
      }
      sheet->cells.push_back(c);
    } else if (p.size() >= 7 && p[0] == "case") {
      cases->push_back(FunctionCase{p[1], p[2], p[3], p[4], p[5], p[6]});
    }
  }
  return true;
}

class FunctionSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    dump_.fonts.push_back(DumpFont{"Calibri", 11, false, false, false, 0, 2, "FF000000"});
    dump_.fills.push_back(DumpFill{0, "", ""});
    dump_.xfs.push_back(DumpXf{});
    dump_.numfmts.push_back({164, "m/d/yyyy"});
    DumpXf dated;
    dated.numfmt = 164;
    dump_.xfs.push_back(dated);
    for (const char* name : {"Data", "Two"}) {
      dump_.sheets.emplace_back();
      dump_.sheets.back().name = name;
      dump_.sheets.back().index = uint32_t(dump_.sheets.size() - 1);
    }
    ASSERT_TRUE(ReadFunctionCases(&dump_, &cases_)) << FunctionCasesPath();
    AddCells(&dump_.sheets[0].cells);
    for (DumpSheet& s : dump_.sheets)
      std::sort(s.cells.begin(), s.cells.end(), [](const DumpCell& a, const DumpCell& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
      });
    for (int i = 1; i <= kArrayNames; ++i)
      dump_.names.push_back(DumpName{"ARRAY" + std::to_string(i), "0", -1});
    dump_.date1904 = date1904_;
    swap_ = std::make_unique<TestFile>(dir_.File("swap"));
    engine_env env = MakeEnv(&allocator_, swap_.get());
    ASSERT_EQ(LoadPackage(dump_, env, &doc_), kOk);
    sheet_ = book_sheet_at(doc_, 0);
    // D5 holds the empty text (the file layer leaves empty texts out).
    calc_operand empty_text;
    operand_init_text(&empty_text, wstr_dup(u""));
    PutCell(3, 4, &empty_text);
    host_ = MakeHostAllocator(&allocator_);
    ctx_ = calc_context{&host_, nullptr, sheet_, 0, 25, nullptr};
  }
  void TearDown() override {
    if (doc_ != nullptr) book_free(doc_);
  }
  // Gives the cell at (column, row) of sheet Data the content, taking it over.
  void PutCell(uint32_t col, uint32_t row, calc_operand* content) {
    cell_list* list = sheet_cells(sheet_);
    cell_handle h = nullptr;
    if (cell_list_lookup(&h, list, col, row) != nullptr) {
      cell_set_operand(h, content);
      cell_handle_release(&h);
      return;
    }
    cell_rec rec{};
    rec.col = col;
    rec.row = row;
    rec.refs = 1;
    rec.content = *content;
    operand_init_empty(content);
    ASSERT_EQ(cell_list_insert(list, cell_list_find(list, col, row), &rec), kOk);
  }

  // Cells a test adds to sheet Data before the book is loaded.
  virtual void AddCells(std::vector<DumpCell>*) {}

  // Array constants are not formula text the parser reads: each {...} of a test formula
  // becomes a name ARRAYn whose formula holds the array as one constant.
  static constexpr int kArrayNames = 6;

  // One element of an array constant: a number, "text", TRUE, FALSE or an error text.
  static bool ArrayElement(const std::string& e, calc_value* v) {
    if (e.size() >= 2 && e.front() == '"' && e.back() == '"') {
      std::string t;
      for (size_t i = 1; i + 1 < e.size(); ++i) {
        t += e[i];
        if (e[i] == '"') ++i;
      }
      v->kind = kValueText;
      v->u.text = wstr_from_utf8_dup(t.c_str());
      return v->u.text != nullptr;
    }
    if (e == "TRUE" || e == "FALSE") {
      v->kind = kValueBool;
      v->u.flag = e == "TRUE";
      return true;
    }
    if (!e.empty() && e[0] == '#') {
      std::u16string t = U16(e);
      v->kind = kValueError;
      return error_text_parse(t.c_str(), uint32_t(t.size()), nullptr, &v->u.error) != 0;
    }
    char* end = nullptr;
    v->kind = kValueNumber;
    v->u.d = std::strtod(e.c_str(), &end);
    return end != nullptr && *end == 0 && !e.empty();
  }

  // Sets name ARRAYn to the array constant text (without braces).
  void SetArrayName(int n, const std::string& text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string cur;
    bool quoted = false;
    for (char ch : text) {
      if (ch == '"') quoted = !quoted;
      if (!quoted && (ch == ',' || ch == ';')) {
        rows.back().push_back(cur);
        cur.clear();
        if (ch == ';') rows.emplace_back();
        continue;
      }
      cur += ch;
    }
    rows.back().push_back(cur);
    calc_operand op;
    ASSERT_EQ(operand_init_array(&op, uint16_t(rows.size()), uint16_t(rows[0].size())), kOk);
    for (size_t r = 0; r < rows.size(); ++r) {
      ASSERT_EQ(rows[r].size(), rows[0].size()) << text;
      for (size_t c = 0; c < rows[r].size(); ++c)
        ASSERT_TRUE(ArrayElement(rows[r][c], &op.u.value.u.array.elems[r * rows[0].size() + c])) << text;
    }
    formula_builder b;
    formula_builder_init(&b, 1);
    uint16_t index = 0;
    ASSERT_EQ(formula_builder_add_node(&b, kNodeConstant, &index), kOk);
    formula_node_set_operand(formula_builder_node_at(&b, index), &op);
    uint32_t at = 0;
    std::u16string name = U16("ARRAY" + std::to_string(n));
    name_record* rec = book_find_name(doc_, name.c_str(), &at);
    ASSERT_NE(rec, nullptr);
    formula_free(&rec->f, 1);
    ASSERT_EQ(formula_builder_finish(&rec->f, &b), kOk);
  }

  // The formula text with its array constants turned into names.
  std::string WithArrayNames(const std::string& text) {
    std::string out;
    bool quoted = false;
    int n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '"') quoted = !quoted;
      if (!quoted && text[i] == '{') {
        size_t close = text.find('}', i);
        EXPECT_NE(close, std::string::npos) << text;
        EXPECT_LT(n, kArrayNames) << text;
        SetArrayName(++n, text.substr(i + 1, close - i - 1));
        out += "ARRAY" + std::to_string(n);
        i = close;
        continue;
      }
      out += text[i];
    }
    return out;
  }

  // Evaluates a formula text at (row, column) of sheet Data, as the top of a formula.
  void EvalAt(const std::string& text, uint32_t row, uint32_t col, calc_operand* out) {
    operand_init_empty(out);
    std::u16string t = U16(WithArrayNames(text));
    formula f{};
    parse_report r{};
    ASSERT_EQ(formula_parse_text(t.c_str(), nullptr, sheet_, col, row, &r, &f), kOk) << text;
    ASSERT_EQ(r.kind, 0u) << text;
    ctx_.row = row;
    ctx_.column = col;
    ctx_.result_format = nullptr;
    EXPECT_EQ(formula_eval_node(&ctx_, &f, formula_root(&f), out, 0), kOk) << text;
    formula_free(&f, 1);
  }

  static std::string Number(double d) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "n:%.17g", d);
    return buf;
  }

  static std::string ValueText(const calc_value* v) {
    switch (v->kind) {
      case kValueEmpty: return "-";
      case kValueInt: return Number(v->u.i);
      case kValueNumber: return Number(v->u.d);
      case kValueText: return "s:" + U8(v->u.text != nullptr ? v->u.text : u"");
      case kValueBool: return v->u.flag ? "b:TRUE" : "b:FALSE";
      case kValueError: {
        if (error_code_index(v->u.error) != 0) return "e:" + U8(error_code_text(v->u.error, nullptr));
        return "x:" + std::to_string(v->u.error);
      }
      case kValueArray:
        return v->u.array.rows && v->u.array.cols ? ValueText(&v->u.array.elems[0]) : "-";
      default: return "?";
    }
  }

  // The values of an area as the range collector gives them, row by row.
  struct Collected {
    grow_array desc{sizeof(calc_value), 0, 0};
    void* data = nullptr;
    Collected() = default;
    Collected(const Collected&) = delete;
    Collected& operator=(const Collected&) = delete;
    ~Collected() { func_values_free(&desc, &data); }
    const calc_value* values() const { return static_cast<const calc_value*>(data); }
    std::vector<std::string> Texts() const {
      std::vector<std::string> out;
      for (uint32_t i = 0; i < desc.count; ++i) out.push_back(ValueText(&values()[i]));
      return out;
    }
  };
  code_t Collect(const area_ref& a, Collected* out) {
    func_values_free(&out->desc, &out->data);
    calc_operand err;
    operand_init_empty(&err);
    code_t rc = formula_range_collect_values(&err, &a, &out->data, &out->desc, &ctx_);
    operand_free(&err);
    return rc;
  }

  // What a cell holding the formula shows: an area gives its top-left cell, an array its first
  // element.
  std::string Shown(calc_operand* out) {
    if (out->kind == kOperandArea) {
      cell_handle h = nullptr;
      code_t rc = area_cell_at(&h, out->u.area, 0, 0, &ctx_);
      if (rc == kSheetErrRef) return "e:#REF!";
      if (rc != kOk) return "e:#VALUE!";
      std::string s = h != nullptr ? ValueText(operand_value(&h->content)) : "-";
      cell_handle_release(&h);
      return s == "-" ? "n:0" : s;
    }
    return ValueText(operand_value(out));
  }

  // The formula's shown result at the default place, Data!Z1.
  std::string Eval(const std::string& text, uint32_t row = 0, uint32_t col = 25) {
    calc_operand out;
    EvalAt(text, row, col, &out);
    std::string s = Shown(&out);
    operand_free(&out);
    return s;
  }

  // Whether a result text equals a wanted one: numbers to 14 significant digits (the oracles'
  // files keep 15, and their solvers differ in the last); an empty text shows as nothing.
  static bool Same(const std::string& want, const std::string& got) {
    if (want.rfind("n:", 0) == 0 && got.rfind("n:", 0) == 0) {
      double a = std::stod(want.substr(2)), b = std::stod(got.substr(2));
      return a == b || std::fabs(a - b) <= 1e-14 * std::fmax(std::fabs(a), std::fabs(b));
    }
    auto blank = [](const std::string& s) { return s == "-" || s == "s:"; };
    return want == got || (blank(want) && blank(got));
  }

  TempDir dir_;
  TestAllocator allocator_;
  host_allocator host_{};
  std::unique_ptr<TestFile> swap_;
  DumpBook dump_;
  bool date1904_ = false;
  std::vector<FunctionCase> cases_;
  package_doc* doc_ = nullptr;
  void* sheet_ = nullptr;
  calc_context ctx_{};
};

struct Want {
  const char* formula;
  const char* result;
};

// Checks a table of formulas against their shown results.
#define EXPECT_RESULTS(table)                                                     \
  for (const Want& w : table) {                                                   \
    std::string got = Eval(w.formula);                                            \
    EXPECT_TRUE(Same(w.result, got)) << w.formula << ": want " << w.result << ", got " << got; \
  }

}  // namespace sheet_test
