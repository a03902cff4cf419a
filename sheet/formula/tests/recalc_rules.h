// The rules that explain why a recalculated formula result may differ from the value its file
// caches and from the oracles' (gnumeric, LibreOffice): functions of the moment, the engine's
// own rules where they differ from the file's program (each traced in the book named), inputs
// that differ for such a rule, names the parser refuses, cancellation past the 15th digit.
// The corpus tests of both workbook models explain their differences by these.
#pragma once

#include <algorithm>
#include <cctype>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "sheet/engine/cell_store.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/calc_chain.h"
#include "sheet/formula/formula.h"
#include "sheet/formula/formula_eval.h"
#include "sheet/formula/values.h"

namespace sheet_test {

using namespace sheet;

// Why a recalculated value may differ from the file's: functions of the moment or of the
// program, and the engine's rules that differ from the file's program (each checked against
// ssconvert --recalc, which agrees with the file).
inline constexpr const char* kArea =
    "an area where one value is wanted: no implicit intersection (a result area gives its top-left cell, "
    "arithmetic over areas is element by element, a one-value argument refuses an area)";
inline constexpr const char* kCompare =
    "comparisons: numbers equal to 15 digits; a number against a text or boolean compares lower; texts, "
    "booleans and empty compare as texts";
inline constexpr const char* kCountif =
    "COUNTIF: the range must be an area (a cell gives #VALUE!); an empty cell never matches; no wildcards";
inline constexpr const char* kIndexArea = "INDEX with a row or column of 0 gives an area, shown as its top-left cell";
inline constexpr const char* kOneValue =
    "functions take one value of an area or array argument: no element-by-element evaluation in array formulas";

inline std::string DifferenceReason(const std::string& file, const std::string& text) {
  std::string up;
  for (char c : text) up += char(std::toupper(static_cast<unsigned char>(c)));
  for (const char* f : {"NOW(", "TODAY(", "RAND(", "RANDBETWEEN(", "CELL(", "INFO("})
    if (up.find(f) != std::string::npos) return "volatile (the moment or the program)";
  struct Rule {
    const char* file;
    const char* text;
    const char* why;
  };
  static const Rule rules[] = {
      {"56574.xlsx", "ROW()", "ROW() without its argument is #VALUE! (the engine's ROW; ssconvert: the row)"},
      {"53105.xlsx", "1:1", "a whole row spans 256 columns, as the engine holds (ssconvert: 16384 columns)"},
      {"57181.xlsm", "MIN(IF(", "IF of an array condition in an array formula is not taken element by element"},
      {"47813.xlsx", "RADIANS(", "SIN and COS of RADIANS differ past the 14th digit (ssconvert differs too)"},
      {"49783.xlsx", "sale_", "a name whose text the parser refuses gives #NAME? (the file keeps #REF!)"},
      {"simple-monthly-budget.xlsx", "Total", "a name over table references ([...]) is kept as text: #NAME?"},
      // The test books of another spreadsheet library, converted from .xls.
      {"FormulaEvalTestData.xls", "IF(\"", "IF refuses a text condition (#VALUE!)"},
      {"FormulaEvalTestData.xls", "PRODUCT(", "PRODUCT gives #VALUE! for an error among its numbers"},
      {"FormulaEvalTestData.xls", "SUBSTITUTE(", "SUBSTITUTE's instance 0 replaces every occurrence, a negative one none"},
      {"FormulaEvalTestData.xls", "VLOOKUP(", "lookups decide approximate matches by one forward scan"},
      {"FormulaEvalTestData.xls", "INDEX(", kIndexArea},
      {"IndexFunctionTestCaseData.xls", "INDEX(", kIndexArea},
      {"maxindextest.xls", "INDEX(", "comparisons take one value of each side, not element by element"},
      {"FormulaEvalTestData.xls", "COUNTIF(", kCountif},
      {"countifExamples.xls", "COUNTIF(", kCountif},
      {"51498.xls", "COUNTIF(", kCountif},
      {"60460.xls", "COUNTIF(", kCountif},
      {"MatchFunctionTestCaseData.xls", "MATCH(", "MATCH: no wildcards; one forward scan decides unsorted data"},
      {"DGet.xls", "DGET(", "database criteria match exactly (no prefix or wildcard match)"},
      {"IfFunctionTestCaseData.xls", "IF(", kOneValue},
      {"LogicalFunctionsTestCaseData.xls", "ISERROR(", kOneValue},
      {"LogicalFunctionsTestCaseData.xls", "ISBLANK(", kOneValue},
      {"TestValueAsArrayFunction.xls", "VALUE(", kOneValue},
      {"external_name.xls", "=100", "15-digit equality needs equal decimal exponents (99.999999999999986 is not 100)"},
      {"FormulaEvalTestData.xls", ":", kArea},
      {"TwoOperandNumericFunctionTestCaseData.xls", ":", kArea},
      {"Intersection-52111.xls", ":", kArea},
      {"FormulaEvalTestData.xls", "=", kCompare},
      {"FormulaEvalTestData.xls", "<", kCompare},
      {"FormulaEvalTestData.xls", ">", kCompare},
      {"DGet.xls", "<", kCompare},
  };
  for (const Rule& r : rules)
    if (file == r.file && text.find(r.text) != std::string::npos) return r.why;
  return "";
}

struct CellAt {
  void* sheet;
  uint32_t row, col;
  bool operator<(const CellAt& o) const {
    return sheet != o.sheet ? std::less<void*>()(sheet, o.sheet) : row != o.row ? row < o.row : col < o.col;
  }
};


// A difference no rule explained yet (its inputs are looked at last).
struct Unexplained {
  void* sheet;
  uint32_t row, col;
  std::string line;
};

// The formula a cell evaluates: its own, or its group's master for a shared or array use.
inline const formula* EvaluatedFormula(cell_handle h) {
  if (!operand_is_parsed_formula(&h->content)) return nullptr;
  const formula* f = &h->content.u.formula.f;
  if (f->count == 1 && f->nodes[0].kind == kNodeShared) f = formula_node_shared_formula(&f->nodes[0]);
  return f != nullptr && formula_is_parsed(f) ? f : nullptr;
}

// Why a cell's inputs explain its difference: one of them, at any depth, differs from the file
// for a listed reason, or calls a function without implementation.
inline std::string InputReason(void* sheet, uint32_t row, uint32_t col, const std::set<CellAt>& differs) {
  std::set<CellAt> seen{{sheet, row, col}};
  std::vector<CellAt> todo{{sheet, row, col}};
  step_array set{sizeof(chain_entry), 0, 0, 300, nullptr};
  std::string why;
  while (!todo.empty() && why.empty() && seen.size() < 200000) {
    CellAt at = todo.back();
    todo.pop_back();
    cell_handle h = nullptr;
    if (cell_list_lookup(&h, sheet_cells(at.sheet), at.col, at.row) == nullptr) continue;
    chain_cell cc{at.sheet, h};
    if (operand_is_parsed_formula(&h->content) && formula_collect_precedents(&cc, &set, nullptr) == sheet::kOk) {
      for (uint32_t i = 0; i < set.count && why.empty(); ++i) {
        const chain_entry* e = static_cast<const chain_entry*>(set.data) + i;
        CellAt p{e->sheet, e->cell->row, e->cell->col};
        if (differs.count(p) != 0) why = "an input differs from the file for a listed reason";
        const formula* pf = EvaluatedFormula(e->cell);
        if (why.empty() && pf != nullptr && formula_calls_unimplemented(pf, formula_root(pf)))
          why = "an input calls a function the table names without implementation";
        if (seen.insert(p).second) todo.push_back(p);
      }
    }
    chain_set_clear(&set);
    cell_handle_release(&h);
  }
  step_array_free(&set);
  return why;
}

// Whether a formula uses a defined name whose text the parser refused (it gives #NAME?).
inline bool UsesNameKeptAsText(const formula& f) {
  const formula* g = &f;
  if (g->count == 1 && g->nodes[0].kind == kNodeShared) g = formula_node_shared_formula(&g->nodes[0]);
  for (uint32_t i = 0; g != nullptr && formula_is_parsed(g) && i < g->count; ++i) {
    const formula_node& n = g->nodes[i];
    if (n.kind != kNodeName) continue;
    const name_record* rec = static_cast<const name_record*>(n.ref);
    if (rec == nullptr || !formula_is_parsed(&rec->f)) return true;
  }
  return false;
}

// Numbers where the file and the oracles do not agree to 15 digits among themselves (an
// ill-conditioned sum or a root found to another tolerance): the value is explained when it
// lies within a hundred times their spread of them (a few units in the last place of the terms
// that cancel).
inline bool NumbersWithinSpread(double v, std::initializer_list<double> refs) {
  const double lo = std::min(refs), hi = std::max(refs);
  if (number_equal_15_digits(lo, hi)) return false;
  const double spread = hi - lo;
  return v >= lo - 100 * spread && v <= hi + 100 * spread;
}

}  // namespace sheet_test
