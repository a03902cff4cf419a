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

// A cell as both corpus tests name it: the sheet's name and the cell in A1 form ("Sheet1!B12").
inline std::string CellName(const std::string& sheet, uint32_t col, uint32_t row) {
  std::string letters;
  for (uint32_t c = col + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), char('A' + (c - 1) % 26));
  return sheet + "!" + letters + std::to_string(row + 1);
}

// The cells the rules of areas and comparisons explain, each by name: a rule excuses these
// and no others (both corpus tests name cells alike, CellName above).
struct ExcusedCell {
  const char* file;
  const char* cell;
  const char* why;
};
inline constexpr ExcusedCell kExcusedCells[] = {
    {"FormulaEvalTestData.xls", "EverythingTests!H27", kArea},  // =K7:L10&D7&F7
    {"FormulaEvalTestData.xls", "EverythingTests!I27", kArea},  // =P7:S10&"test"
    {"FormulaEvalTestData.xls", "EverythingTests!K39", kArea},  // =G7:J7>=G7:J7
    {"FormulaEvalTestData.xls", "EverythingTests!L39", kArea},  // =K7:K10>=K7:K10
    {"FormulaEvalTestData.xls", "EverythingTests!L43", kArea},  // =G7:J7>F8
    {"FormulaEvalTestData.xls", "EverythingTests!M43", kArea},  // =K7:K10>F11
    {"FormulaEvalTestData.xls", "EverythingTests!L51", kArea},  // =G7:J7<=F8
    {"FormulaEvalTestData.xls", "EverythingTests!M51", kArea},  // =L7:L10<=B7
    {"FormulaEvalTestData.xls", "EverythingTests!J59", kArea},  // =A7:J7*B15
    {"FormulaEvalTestData.xls", "EverythingTests!L59", kArea},  // =J1:J59*B8
    {"FormulaEvalTestData.xls", "EverythingTests!O63", kArea},  // =G7:J7<>G7:J7
    {"FormulaEvalTestData.xls", "EverythingTests!P63", kArea},  // =P7:S8<>P7:S8
    {"FormulaEvalTestData.xls", "EverythingTests!R63", kArea},  // =P7:P10<>S7:S10
    {"FormulaEvalTestData.xls", "EverythingTests!P71", kArea},  // =N7:Q7^Q9
    {"FormulaEvalTestData.xls", "EverythingTests!R71", kArea},  // =P70:P71^R9
    {"FormulaEvalTestData.xls", "EverythingTests!N79", kArea},  // =L10:O10-N9
    {"FormulaEvalTestData.xls", "EverythingTests!H83", kArea},  // =-G11:I11
    {"FormulaEvalTestData.xls", "EverythingTests!G87", kArea},  // =+F9:H9
    {"FormulaEvalTestData.xls", "EverythingTests!H87", kArea},  // =+G85:G87
    {"FormulaEvalTestData.xls", "EverythingTests!I87", kArea},  // =+H12:J12
    {"FormulaEvalTestData.xls", "EverythingTests!J87", kArea},  // =+I7:J8
    {"FormulaEvalTestData.xls", "EverythingTests!K87", kArea},  // =+J11:L11
    {"FormulaEvalTestData.xls", "EverythingTests!M87", kArea},  // =+L10:N10
    {"FormulaEvalTestData.xls", "EverythingTests!N96", kArea},  // =ABS(K9:N9)
    {"FormulaEvalTestData.xls", "EverythingTests!O96", kArea},  // =ABS(N88:N96)
    {"FormulaEvalTestData.xls", "EverythingTests!N104", kArea},  // =ACOS(K8:N8)
    {"FormulaEvalTestData.xls", "EverythingTests!M156", kArea},  // =ASIN(I11:M11)
    {"FormulaEvalTestData.xls", "EverythingTests!O156", kArea},  // =ASIN(M154:M157)
    {"FormulaEvalTestData.xls", "EverythingTests!N164", kArea},  // =ATAN(L11:N11)
    {"FormulaEvalTestData.xls", "EverythingTests!O164", kArea},  // =ATAN(N162:N165)
    {"FormulaEvalTestData.xls", "EverythingTests!I168", kArea},  // =ATAN2(G12:I12,J9)
    {"FormulaEvalTestData.xls", "EverythingTests!J168", kArea},  // =ATAN2(I167:I169,I11:K11)
    {"FormulaEvalTestData.xls", "EverythingTests!K284", kArea},  // =COS(H12:L12)
    {"FormulaEvalTestData.xls", "EverythingTests!L284", kArea},  // =COS(K282:K285)
    {"FormulaEvalTestData.xls", "EverythingTests!M384", kArea},  // =DEGREES(K8:N8)
    {"FormulaEvalTestData.xls", "EverythingTests!M488", kArea},  // =EVEN(J11:M11)
    {"FormulaEvalTestData.xls", "EverythingTests!K492", kArea},  // =EXACT(J9:L9,K9)
    {"FormulaEvalTestData.xls", "EverythingTests!K504", kArea},  // =EXP(H12:L12)
    {"FormulaEvalTestData.xls", "EverythingTests!L504", kArea},  // =EXP(K502:K505)
    {"FormulaEvalTestData.xls", "EverythingTests!M788", kArea},  // =INT(J8:M8)
    {"FormulaEvalTestData.xls", "EverythingTests!N788", kArea},  // =INT(M786:M789)
    {"FormulaEvalTestData.xls", "EverythingTests!J804", kArea},  // =ISBLANK(J14:K14)
    {"FormulaEvalTestData.xls", "EverythingTests!J812", kArea},  // =ISERROR(I11:K11)
    {"FormulaEvalTestData.xls", "EverythingTests!I864", kArea},  // =LEN(H11:J11)
    {"FormulaEvalTestData.xls", "EverythingTests!N880", kArea},  // =LN(K8:N8)
    {"FormulaEvalTestData.xls", "EverythingTests!O880", kArea},  // =LN(M9:O9)
    {"FormulaEvalTestData.xls", "EverythingTests!P880", kArea},  // =LN(O878:O881)
    {"FormulaEvalTestData.xls", "EverythingTests!N888", kArea},  // =LOG10(L9:N9)
    {"FormulaEvalTestData.xls", "EverythingTests!O888", kArea},  // =LOG10(N887:N889)
    {"FormulaEvalTestData.xls", "EverythingTests!M908", kArea},  // =LOWER(K7:M7)
    {"FormulaEvalTestData.xls", "EverythingTests!N908", kArea},  // =LOWER(M907:M909)
    {"FormulaEvalTestData.xls", "EverythingTests!K964", kArea},  // =MOD(I11:L11,J7)
    {"FormulaEvalTestData.xls", "EverythingTests!N964", kArea},  // =MOD(700,M9:O9)
    {"FormulaEvalTestData.xls", "EverythingTests!J1040", kArea},  // =ODD(H11:J11)
    {"FormulaEvalTestData.xls", "EverythingTests!L1040", kArea},  // =ODD(K10:M10)
    {"FormulaEvalTestData.xls", "EverythingTests!M1104", kArea},  // =POWER(J11:M11,L8:M8)
    {"FormulaEvalTestData.xls", "EverythingTests!L1140", kArea},  // =RADIANS(J10:M10)
    {"FormulaEvalTestData.xls", "EverythingTests!N1220", kArea},  // =ROUND(M9:O9,K10)
    {"FormulaEvalTestData.xls", "EverythingTests!P1220", kArea},  // =ROUND(N1218:N1221,O10)
    {"FormulaEvalTestData.xls", "EverythingTests!M1292", kArea},  // =SIN(K8:M8)
    {"FormulaEvalTestData.xls", "EverythingTests!N1320", kArea},  // =SQRT(L10:N10)
    {"FormulaEvalTestData.xls", "EverythingTests!N1392", kArea},  // =T(L7:N7)
    {"FormulaEvalTestData.xls", "EverythingTests!K1396", kArea},  // =TAN(I7:L7)
    {"FormulaEvalTestData.xls", "EverythingTests!M1476", kArea},  // =UPPER(K7:N7)
    {"Intersection-52111.xls", "Tabelle1!A9", kArea},  // ='Tabelle2'!E:F 'Tabelle2'!11:12
    {"TwoOperandNumericFunctionTestCaseData.xls", "TwoArgNumericFunctions!B19", kArea},  // =E9:E16*E9:E16
    {"TwoOperandNumericFunctionTestCaseData.xls", "TwoArgNumericFunctions!B28", kArea},  // =E9:E16-E9:E16
    {"TwoOperandNumericFunctionTestCaseData.xls", "TwoArgNumericFunctions!B37", kArea},  // =E9:E16/E9:E16
    {"DGet.xls", "DGet!F47", kCompare},  // =G2<6
    {"DGet.xls", "DGet!G47", kCompare},  // =G2<$G$45
    {"FormulaEvalTestData.xls", "EverythingTests!F35", kCompare},  // =1.11111111111111=1.1111111111111
    {"FormulaEvalTestData.xls", "EverythingTests!N35", kCompare},  // =FALSE=D7
    {"FormulaEvalTestData.xls", "EverythingTests!N43", kCompare},  // =FALSE>"TRUE"
    {"FormulaEvalTestData.xls", "EverythingTests!O43", kCompare},  // =TRUE>"TRUER"
    {"FormulaEvalTestData.xls", "EverythingTests!K51", kCompare},  // =E17<=C11
    {"FormulaEvalTestData.xls", "EverythingTests!E63", kCompare},  // ="TRUE"<>B16
    {"FormulaEvalTestData.xls", "EverythingTests!G63", kCompare},  // =FALSE<>B19
};

inline std::string DifferenceReason(const std::string& file, const std::string& cell, const std::string& text) {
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
  };
  for (const Rule& r : rules)
    if (file == r.file && text.find(r.text) != std::string::npos) return r.why;
  for (const ExcusedCell& e : kExcusedCells)
    if (file == e.file && cell == e.cell) return e.why;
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
