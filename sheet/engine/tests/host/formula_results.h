// Formula results compared between a file's stored ones, as a python reader writes them ("SHEET
// ROW COL KIND VALUE" lines: KIND n number, t text, b boolean, e error code, - none), and the
// engine's own.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sheet/engine/cell_store.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"

namespace formula_results {

using namespace sheet;

// A formula's result as the reader writes it: a kind (n, t, b, e, - for none) and the
// value; numbers compared as numbers.
struct Result {
  char kind = '-';
  std::string text;
  double number = 0;
};

inline bool SameResult(const Result& a, const Result& b, double tolerance) {
  auto none = [](const Result& r) { return r.kind == '-' || (r.kind == 't' && r.text.empty()); };
  if (none(a) || none(b)) return none(a) && none(b);
  if (a.kind != b.kind) return false;
  if (a.kind != 'n') return a.text == b.text;
  if (a.number == b.number) return true;
  return std::fabs(a.number - b.number) <= tolerance * std::max(std::fabs(a.number), std::fabs(b.number));
}

inline std::string Shown(const Result& r) {
  if (r.kind != 'n') return std::string(1, r.kind) + ":" + r.text;
  char text[40];
  std::snprintf(text, sizeof text, "n:%.17g", r.number);
  return text;
}

// The results the engine holds for its formula cells, keyed as StoredResults keys them.
inline std::map<std::string, Result> EngineResults(void* doc) {
  std::map<std::string, Result> out;
  for (uint32_t si = 0; si < book_sheet_count(doc); ++si) {
    void* sheet = book_sheet_at(doc, si);
    if (sheet == nullptr || sheet_cells(sheet) == nullptr) continue;
    const std::string name = sheet_test::U8(sheet_name(sheet));
    cell_iter it;
    cell_iter_init(sheet_cells(sheet), &it);
    cell_handle h = nullptr;
    while (cell_iter_next(&h, &it) != nullptr) {
      if (h->content.kind != kOperandFormula) continue;
      const calc_value* v = operand_value(&h->content);
      Result r;
      if (v != nullptr) {
        switch (v->kind) {
          case kValueInt: r.kind = 'n'; r.number = v->u.i; break;
          case kValueNumber: r.kind = 'n'; r.number = v->u.d; break;
          case kValueText: r.kind = 't'; r.text = v->u.text != nullptr ? sheet_test::U8(v->u.text) : ""; break;
          case kValueBool: r.kind = 'b'; r.text = std::to_string(v->u.flag != 0 ? 1 : 0); break;
          case kValueError: r.kind = 'e'; r.text = std::to_string(v->u.error); break;
          default: break;
        }
      }
      // The script writes tabs and line ends of a text as blanks.
      for (char& c : r.text)
        if (c == '\t' || c == '\n') c = ' ';
      out[name + "\t" + std::to_string(h->row) + "\t" + std::to_string(h->col)] = r;
    }
  }
  return out;
}

// The reader's lines, by "SHEET ROW COL".
inline std::map<std::string, Result> Parse(const std::string& lines_text) {
  std::map<std::string, Result> out;
  std::istringstream lines(lines_text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    for (size_t at = 0;;) {
      size_t tab = line.find('\t', at);
      f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    if (f.size() < 5 || f[3].size() != 1) continue;
    Result r;
    r.kind = f[3][0];
    r.text = f[4];
    if (r.kind == 'n') r.number = std::strtod(f[4].c_str(), nullptr);
    out[f[0] + "\t" + f[1] + "\t" + f[2]] = r;
  }
  return out;
}

}  // namespace formula_results
