// Array formulas of .xls workbooks through row and column inserts and deletes: a group moves
// with its cells (its range and its formula), an edit that would cut a group is refused before
// anything changes, a group whose rows or columns all go goes with its cells. Shown on
// tests/data/arrays.xls (LibreOffice's, make_array_xls.py: sheet Arrays with C1:C3 {=A1:A3*2},
// E2:F3 {=A2:B3+1}, H1 =SUM(C1:C3), H2 =C2+F3; sheet Other with A1:A2 {=Arrays!A1:A2*3},
// B1 =SUM(Arrays!C1:C3)), through the journal and its replay, and on corpus books with array
// formulas; the saved cells read by LibreOffice (its .xlsx conversion read by openpyxl).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "sheet/engine/cell_edit.h"
#include "sheet/engine/edit_session.h"
#include "sheet/engine/structural_edit.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/tests/xls_save_support.h"
#include "sheet/engine/tests/xls_support.h"
#include "sheet/engine/workbook.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formula/formula_text.h"
#include "sheet/formula/typed_input.h"

namespace sheet_test {
namespace {

using namespace sheet;
using sheet::kOk;

std::string ArraysXls() { return std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/arrays.xls"; }
std::string ArraysXlsx() { return std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/arrays.xlsx"; }

std::string CellName(uint32_t col, uint32_t row) {
  std::string name;
  for (uint32_t c = col + 1; c > 0; c = (c - 1) / 26) name.insert(name.begin(), char('A' + (c - 1) % 26));
  return name + std::to_string(row + 1);
}

std::string EditText(void* sheet, cell_handle h) {
  value_edit_req req{sheet, h->col, h->row, &h->content, nullptr, nullptr, 0, nullptr};
  operand_edit_text(&req);
  std::string out = req.text != nullptr ? Utf8(req.text) : "";
  std::free(req.text);
  return out;
}

// Every formula cell of the workbook as "Sheet!A1 =text", an array group once, at its first
// cell, as "Sheet!C1 =text array C1:C3" (LibreOffice's form below); texts normalized for
// comparing printers. A member outside its group's range, or a group cell that is no member of
// it, is reported as a "broken" line.
std::set<std::string> Formulas(void* book) {
  std::set<std::string> out;
  for (uint32_t si = 0; si < book_sheet_count(book); ++si) {
    void* sheet = book_sheet_at(book, si);
    biff_sheet* bs = static_cast<biff_sheet*>(sheet);
    std::string prefix = Utf8(sheet_name(sheet)) + "!";
    cell_list* cells = sheet_cells(sheet);
    for (uint32_t i = 0; i < cell_list_count(cells); ++i) {
      cell_handle h = nullptr;
      if (cell_list_get(&h, cells, i) == nullptr) continue;
      if (h->content.kind == kOperandFormula) {
        std::string text = NormalFormula(EditText(sheet, h));
        const shared_formula* g = operand_is_array_member(&h->content) ? operand_group_record(&h->content) : nullptr;
        if (g == nullptr) {
          out.insert(prefix + CellName(h->col, h->row) + " " + text);
        } else if (h->row < g->first_row || h->row > g->last_row || h->col < g->first_col || h->col > g->last_col) {
          out.insert("broken " + prefix + CellName(h->col, h->row) + " outside its group");
        } else if (h->row == g->first_row && h->col == g->first_col) {
          out.insert(prefix + CellName(h->col, h->row) + " " + text + " array " + CellName(g->first_col, g->first_row) +
                     ":" + CellName(g->last_col, g->last_row));
        }
      }
      cell_handle_release(&h);
    }
    for (uint32_t i = 0; i < bs->shared_formulas.count; ++i) {
      const shared_formula* g = array_group_at(&bs->shared_formulas, offsetof(biff_shared_formula, group), i);
      if (g == nullptr) continue;
      for (uint32_t r = g->first_row; r <= g->last_row; ++r)
        for (uint32_t c = g->first_col; c <= g->last_col; ++c) {
          cell_handle h = nullptr;
          bool member = cell_list_lookup(&h, cells, c, r) != nullptr && operand_group_record(&h->content) == g;
          cell_handle_release(&h);
          if (!member) out.insert("broken " + prefix + CellName(c, r) + " is no member of its group");
        }
    }
  }
  return out;
}

// The cells the calculation list names (each "Sheet!A1"), those of the given sheets moved by
// rows and columns; and the cells of the array groups.
std::set<std::string> Listed(void* book, const std::set<void*>& moved = {}, uint32_t rows = 0, uint32_t cols = 0) {
  std::set<std::string> out;
  uint32_t n = 0;
  const calc_list_entry* entries = book_calc_list(book, &n);
  for (uint32_t i = 0; i < n; ++i) {
    bool shift = moved.count(entries[i].sheet) != 0;
    out.insert(Utf8(sheet_name(entries[i].sheet)) + "!" +
               CellName(entries[i].col + (shift ? cols : 0), entries[i].row + (shift ? rows : 0)));
  }
  return out;
}

std::set<std::string> Members(void* book) {
  std::set<std::string> out;
  for (uint32_t si = 0; si < book_sheet_count(book); ++si) {
    biff_sheet* s = static_cast<biff_sheet*>(book_sheet_at(book, si));
    for (uint32_t i = 0; i < s->shared_formulas.count; ++i)
      if (const shared_formula* g = array_group_at(&s->shared_formulas, offsetof(biff_shared_formula, group), i))
        for (uint32_t r = g->first_row; r <= g->last_row; ++r)
          for (uint32_t c = g->first_col; c <= g->last_col; ++c) out.insert(Utf8(s->name) + "!" + CellName(c, r));
  }
  return out;
}

std::string Join(const std::set<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// "Sheet!A1 text[ array C1:C3]" with the text normalized.
std::string NormalLine(const std::string& line) {
  size_t space = line.find(' ', line.rfind('!', line.find('=')) + 1), array = line.find(" array ");
  std::string text = line.substr(space + 1, array == std::string::npos ? std::string::npos : array - space - 1);
  return line.substr(0, space) + " " + NormalFormula(text) + (array == std::string::npos ? "" : line.substr(array));
}

// LibreOffice's reading of the workbooks (lo_xlsx_formulas.py), by file name without extension.
std::map<std::string, std::set<std::string>> LibreOfficeFormulas(const std::string& folder,
                                                                 const std::vector<std::string>& files) {
  std::string args = ShellQuote(folder);
  for (const std::string& f : files) args += " " + ShellQuote(f);
  std::istringstream in(RunDataScript("lo_xlsx_formulas.py", args));
  std::map<std::string, std::set<std::string>> out;
  std::string current;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("file ", 0) == 0) {
      current = line.substr(5);
      out[current];
      continue;
    }
    out[current].insert(NormalLine(line));
  }
  return out;
}

bool HaveLibreOffice() {
  return std::filesystem::exists("/usr/bin/python3") && std::filesystem::exists("/usr/bin/soffice") &&
         RunCommand("/usr/bin/python3 -c 'import openpyxl' 2>&1").empty();
}

// A row (count rows at row) or column edit through the edit commands.
struct Edit {
  bool insert, rows;
  int32_t at, count;
};

code_t Apply(edit_session* s, void* sheet, const Edit& e) {
  int32_t row = e.rows ? e.at : -1, col = e.rows ? -1 : e.at;
  return e.insert ? cmd_insert_cells(s, sheet, row, col, e.count) : cmd_delete_cells(s, sheet, row, col, e.count);
}

std::set<std::string> Lines(std::initializer_list<const char*> lines) {
  std::set<std::string> out;
  for (const char* l : lines) out.insert(NormalLine(l));
  return out;
}

std::set<std::string> Original() {
  return Lines({"Arrays!C1 =A1:A3*2 array C1:C3", "Arrays!E2 =A2:B3+1 array E2:F3", "Arrays!H1 =SUM(C1:C3)",
                "Arrays!H2 =C2+F3", "Other!A1 =Arrays!A1:A2*3 array A1:A2", "Other!B1 =SUM(Arrays!C1:C3)"});
}

TEST(XlsArrayEdit, GroupsMoveWithTheirCellsAndEditsThatWouldCutThemAreRefused) {
  struct Case {
    const char* what;
    Edit edit;
    code_t want;
    std::set<std::string> after;  // empty: as before
    // LibreOffice's reading where it differs from the model's texts.
    std::set<std::string> lo = {};
  };
  const Case cases[] = {
      {"a row inserted above both groups", {true, true, 0, 1}, kOk,
       Lines({"Arrays!C2 =A2:A4*2 array C2:C4", "Arrays!E3 =A3:B4+1 array E3:F4", "Arrays!H2 =SUM(C2:C4)",
              "Arrays!H3 =C3+F4", "Other!A1 =Arrays!A2:A3*3 array A1:A2", "Other!B1 =SUM(Arrays!C2:C4)"})},
      {"rows inserted at the second group's first row, inside the first", {true, true, 1, 2}, kSheetErrArrayCell, {}},
      {"a row inserted inside both", {true, true, 2, 1}, kSheetErrArrayCell, {}},
      {"rows inserted below both", {true, true, 3, 4}, kOk, {}},
      {"the first row deleted, part of a group", {false, true, 0, 1}, kSheetErrArrayCell, {}},
      {"the last two rows of both deleted", {false, true, 1, 2}, kSheetErrArrayCell, {}},
      {"rows below deleted", {false, true, 3, 5}, kOk, {}},
      {"rows of both groups deleted whole", {false, true, 0, 3}, kOk,
       Lines({"Other!A1 =#REF!*3 array A1:A2", "Other!B1 =SUM(#REF!)"})},
      {"a column inserted left of both", {true, false, 0, 1}, kOk,
       Lines({"Arrays!D1 =B1:B3*2 array D1:D3", "Arrays!F2 =B2:C3+1 array F2:G3", "Arrays!I1 =SUM(D1:D3)",
              "Arrays!I2 =D2+G3", "Other!A1 =Arrays!B1:B2*3 array A1:A2", "Other!B1 =SUM(Arrays!D1:D3)"})},
      {"columns inserted between the groups", {true, false, 3, 2}, kOk,
       Lines({"Arrays!C1 =A1:A3*2 array C1:C3", "Arrays!G2 =A2:B3+1 array G2:H3", "Arrays!J1 =SUM(C1:C3)",
              "Arrays!J2 =C2+H3", "Other!A1 =Arrays!A1:A2*3 array A1:A2", "Other!B1 =SUM(Arrays!C1:C3)"})},
      {"a column inserted inside the second", {true, false, 5, 1}, kSheetErrArrayCell, {}},
      {"the second's first column deleted", {false, false, 4, 1}, kSheetErrArrayCell, {}},
      {"columns from B across the first into the second deleted", {false, false, 1, 4}, kSheetErrArrayCell, {}},
      {"the first group's column and the one before deleted", {false, false, 1, 2}, kOk,
       Lines({"Arrays!C2 =A2:A3+1 array C2:D3", "Arrays!F1 =SUM(#REF!)", "Arrays!F2 =#REF!+D3",
              "Other!A1 =Arrays!A1:A2*3 array A1:A2", "Other!B1 =SUM(#REF!)"})},
      {"the second group's columns deleted whole", {false, false, 4, 2}, kOk,
       Lines({"Arrays!C1 =A1:A3*2 array C1:C3", "Arrays!F1 =SUM(C1:C3)", "Arrays!F2 =C2+#REF!",
              "Other!A1 =Arrays!A1:A2*3 array A1:A2", "Other!B1 =SUM(Arrays!C1:C3)"})},
      {"the column the groups read deleted", {false, false, 0, 1}, kOk,
       Lines({"Arrays!B1 =#REF!*2 array B1:B3", "Arrays!D2 =A2:A3+1 array D2:E3", "Arrays!G1 =SUM(B1:B3)",
              "Arrays!G2 =B2+E3", "Other!A1 =#REF!*3 array A1:A2", "Other!B1 =SUM(Arrays!B1:B3)"})},
  };
  TempDir dir;
  std::vector<std::string> saved;
  std::vector<std::set<std::string>> saved_want;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    std::string folder = dir.File("case" + std::to_string(k));
    std::filesystem::create_directories(folder);
    XlsFileSession o(folder, ArraysXls());
    ASSERT_EQ(o.open_rc, kOk);
    ASSERT_EQ(Join(Formulas(o.s->workbook)), Join(Original()));
    std::string before_stream = StoredStream(o.Book());
    EXPECT_EQ(Apply(o.s, book_sheet_at(o.s->workbook, 0), c.edit), c.want);
    std::set<std::string> want = c.after.empty() ? Original() : c.after;
    EXPECT_EQ(Join(Formulas(o.s->workbook)), Join(want));
    // The calculation list holds the arrays' cells (the engine does not compute them) where
    // they are now.
    EXPECT_EQ(Join(Listed(o.s->workbook)), Join(Members(o.s->workbook)));
    if (c.want != kOk) {
      EXPECT_EQ(StoredStream(o.Book()), before_stream);  // nothing changed
      continue;
    }
    ASSERT_EQ(SaveAllCells(o.Book()), kOk);
    std::string copy = dir.File("edit" + std::to_string(k) + ".xls");
    ASSERT_TRUE(WriteWorkbookCopy(ArraysXls(), copy, StoredStream(o.Book())));
    saved.push_back(copy);
    saved_want.push_back(c.lo.empty() ? want : c.lo);
  }
  if (!HaveLibreOffice()) GTEST_SKIP() << "no LibreOffice or python3-openpyxl to read the saved files";
  std::string lo = dir.File("lo");
  std::filesystem::create_directories(lo);
  std::map<std::string, std::set<std::string>> read = LibreOfficeFormulas(lo, saved);
  for (size_t k = 0; k < saved.size(); ++k) {
    std::string name = std::filesystem::path(saved[k]).stem().string();
    ASSERT_EQ(read.count(name), 1u) << name;
    EXPECT_EQ(Join(read[name]), Join(saved_want[k])) << name;
  }
}

// Each cell of an array formula's range holds its own element of the result computed at the
// range's first cell, and formulas reading those cells see numbers. The values are LibreOffice's
// (the results both fixtures store): sheet Arrays C1:C3 2, 4, 6; E2:F3 3, 21 / 4, 31; H1 12;
// H2 35 (=C2+F3). Shown at open and after a row inserted above (the .xls through the edit
// commands), where every formula is computed again; in the .xlsx model at open, after an input
// of both arrays changes, and after a row inserted above.
std::string ArrayValues(void* sheet, uint32_t row_offset) {
  static const struct {
    uint32_t col, row;
  } kCells[] = {{2, 0}, {2, 1}, {2, 2}, {4, 1}, {5, 1}, {4, 2}, {5, 2}, {7, 0}, {7, 1}};
  std::string out;
  for (const auto& c : kCells) {
    cell_info info{};
    info.flags = kInfoHandle;
    std::string shown = "<none>";
    if (sheet_get_cell_info(sheet, c.col, c.row + row_offset, &info, nullptr) == kOk && info.cell != nullptr) {
      const calc_value* v = operand_value(&info.cell->content);
      wchar* text = v != nullptr && v->kind != kValueArray ? value_to_text(v, nullptr) : nullptr;
      shown = text != nullptr ? Utf8(text) : v != nullptr && v->kind == kValueArray ? "<array>" : "?";
      std::free(text);
      cell_handle_release(&info.cell);
    }
    out += CellName(c.col, c.row) + "=" + shown + " ";
  }
  return out;
}

constexpr const char* kLibreOfficeArrayValues = "C1=2 C2=4 C3=6 E2=3 F2=21 E3=4 F3=31 H1=12 H2=35 ";

TEST(XlsArrayEdit, EachArrayCellHoldsItsOwnElement) {
  {
    SCOPED_TRACE(".xls");
    TempDir dir;
    XlsFileSession o(dir.path(), ArraysXls());
    ASSERT_EQ(o.open_rc, kOk);
    void* sheet = book_sheet_at(o.s->workbook, 0);
    EXPECT_EQ(ArrayValues(sheet, 0), kLibreOfficeArrayValues);
    ASSERT_EQ(cmd_insert_cells(o.s, sheet, 0, -1, 1), kOk);
    EXPECT_EQ(ArrayValues(sheet, 1), kLibreOfficeArrayValues);
  }
  SCOPED_TRACE(".xlsx");
  TempDir dir;
  TestAllocator allocator;
  TestFile swap(dir.File("swap"));
  package_doc* doc = nullptr;
  ASSERT_EQ(OpenPackageFile(ArraysXlsx(), MakeEnv(&allocator, &swap), &doc), kOk);
  sheet_rec* sheet = wbrec_sheet_at(doc, 0);
  EXPECT_EQ(ArrayValues(sheet, 0), kLibreOfficeArrayValues);
  // An input of both arrays changes (A2 := 5): LibreOffice's results for that book.
  calc_operand five{};
  operand_init_number(&five, 5);
  cell_change_request req{};
  req.content_flags = kChangeContent;
  req.operand = &five;
  EXPECT_EQ(sheet_set_cell_value(sheet, 0, 1, &req, nullptr), kOk);
  operand_free(&five);
  const std::string changed = "C1=2 C2=10 C3=6 E2=6 F2=21 E3=4 F3=31 H1=18 H2=41 ";
  EXPECT_EQ(ArrayValues(sheet, 0), changed);
  EXPECT_EQ(shrec_insert_rows(sheet, 0, 1, nullptr), kOk);
  EXPECT_EQ(ArrayValues(sheet, 1), changed);
  book_free(doc);
}

// The journal replays what it kept: refused edits leave nothing to replay, the others give the
// same groups and formulas when the workbook is opened again.
TEST(XlsArrayEdit, JournalReplaysTheEditsThatWereMade) {
  TempDir dir;
  std::string file = dir.File("arrays.xls");
  std::filesystem::copy_file(ArraysXls(), file);
  const Edit edits[] = {{true, true, 0, 2},   {true, true, 3, 1},  {true, false, 0, 1}, {false, false, 5, 1},
                        {false, true, 0, 1},  {false, false, 5, 3}, {true, false, 7, 1}};
  const code_t want[] = {kOk, kSheetErrArrayCell, kOk, kSheetErrArrayCell, kOk, kOk, kOk};
  std::set<std::string> state;
  {
    XlsFileSession a(dir.path(), file);
    ASSERT_EQ(a.open_rc, kOk);
    for (size_t i = 0; i < std::size(edits); ++i)
      EXPECT_EQ(Apply(a.s, book_sheet_at(a.s->workbook, 0), edits[i]), want[i]) << i;
    state = Formulas(a.s->workbook);
    // Two rows and a column in front, a row of them deleted, the second group's columns and the
    // column after them deleted, a column inserted after H.
    EXPECT_EQ(Join(state), Join(Lines({"Arrays!D2 =B2:B4*2 array D2:D4", "Arrays!F2 =SUM(D2:D4)",
                                       "Arrays!F3 =D3+#REF!", "Other!A1 =Arrays!B2:B3*3 array A1:A2",
                                       "Other!B1 =SUM(Arrays!D2:D4)"})));
  }
  XlsFileSession b(dir.path(), file);
  ASSERT_EQ(b.open_rc, kOk);
  EXPECT_EQ(Join(Formulas(b.s->workbook)), Join(state));
}

// An array line's "Sheet!C1 array C1:C3" with its cells moved by rows and columns.
// The array groups of formulas the decoder refused, kept as stored, as "Sheet!C1 = array
// C1:C3": the range the ARRAY record after the cell's FORMULA gives, moved as far as the cell.
std::set<std::string> KeptArrays(void* book) {
  std::set<std::string> out;
  for (uint32_t si = 0; si < book_sheet_count(book); ++si) {
    biff_sheet* s = static_cast<biff_sheet*>(book_sheet_at(book, si));
    for (uint32_t i = 0; i < s->kept_formula_count; ++i) {
      const biff_kept_formula& k = s->kept_formulas[i];
      int32_t rows = int32_t(k.packed >> 8) - int32_t(k.stored >> 8);
      int32_t cols = int32_t(k.packed & 0xFF) - int32_t(k.stored & 0xFF);
      for (uint32_t at = 4u + biff_u16(k.bytes + 2); at + 10 <= k.size; at += 4u + biff_u16(k.bytes + at + 2)) {
        if (biff_u16(k.bytes + at) != kRecArray) continue;
        const uint8_t* r = k.bytes + at + 4;
        out.insert(Utf8(s->name) + "!" + CellName(k.packed & 0xFF, k.packed >> 8) + " = array " +
                   CellName(r[4] + cols, biff_u16(r) + rows) + ":" + CellName(r[5] + cols, biff_u16(r + 2) + rows));
      }
    }
  }
  return out;
}

std::string ArrayKey(const std::string& line, uint32_t rows, uint32_t cols) {
  auto moved = [&](const std::string& cell) {
    size_t digits = cell.find_first_of("0123456789");
    uint32_t col = 0;
    for (size_t i = 0; i < digits; ++i) col = col * 26 + uint32_t(cell[i] - 'A' + 1);
    return CellName(col - 1 + cols, uint32_t(std::stoul(cell.substr(digits))) - 1 + rows);
  };
  size_t bang = line.rfind('!', line.find(" =")), space = line.find(' ', bang), array = line.find(" array ");
  std::string range = line.substr(array + 7);
  size_t colon = range.find(':');
  return line.substr(0, bang + 1) + moved(line.substr(bang + 1, space - bang - 1)) + " array " +
         moved(range.substr(0, colon)) + ":" + moved(range.substr(colon + 1));
}

// A sign under a sign is written "--A1" by the model and "-(-A1)" by LibreOffice: the text
// without such parentheses.
std::string WithoutSignParentheses(std::string text) {
  for (size_t at = 1; at + 1 < text.size(); ++at) {
    bool sign_before = text[at - 1] == '-' || text[at - 1] == '+';
    bool sign_after = text[at + 1] == '-' || text[at + 1] == '+';
    if (text[at] != '(' || !sign_before || !sign_after) continue;
    int depth = 0;
    for (size_t k = at; k < text.size(); ++k) {
      if (text[k] == '(') ++depth;
      if (text[k] == ')' && --depth == 0) {
        text.erase(k, 1);
        text.erase(at, 1);
        at = 0;
        break;
      }
    }
  }
  return text;
}

std::string ArrayText(const std::string& line) {
  size_t space = line.find(" ="), array = line.find(" array ");
  return WithoutSignParentheses(line.substr(space + 1, array - space - 1));
}

// Corpus books with array formulas: each worksheet holding groups gets rows and columns
// inserted in front of everything and deleted again. After the inserts every group's range lies
// two rows down and one column right, each member within it, and LibreOffice reads the saved
// cells with the groups there and the model's formulas; after the deletes every formula is the
// original one.
TEST(XlsArrayEdit, CorpusGroupsMoveAndComeBack) {
  std::filesystem::path corpus = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "the corpus is not here (" << testcorpus::CorpusRoot() << ")";
  // TestValueAsArrayFunction.xls's sheet is stored without an INDEX (the open writes one).
  const char* books[] = {"TestValueAsArrayFunction.xls", "43623.xls", "57798.xls", "IfFunctionTestCaseData.xls",
                         "LogicalFunctionsTestCaseData.xls", "MatrixFormulaEvalTestData.xls",
                         "TwoOperandNumericFunctionTestCaseData.xls", "testArraysAndTables.xls", "testRVA.xls",
                         "Trend.xls"};
  TempDir dir;
  std::vector<std::string> saved;
  std::vector<std::set<std::string>> saved_want, originals;
  for (const char* name : books) {
    SCOPED_TRACE(name);
    std::string source = (corpus / name).string();
    std::string folder = dir.File(std::string(name) + ".d");
    std::filesystem::create_directories(folder);
    XlsFileSession o(folder, source);
    ASSERT_EQ(o.open_rc, kOk);
    std::set<std::string> original = Formulas(o.s->workbook);
    // The sheets edited, and what the calculation list must name after the inserts.
    std::set<void*> edited;
    for (uint32_t si = 0; si < book_sheet_count(o.s->workbook); ++si) {
      biff_sheet* s = static_cast<biff_sheet*>(book_sheet_at(o.s->workbook, si));
      for (uint32_t i = 0; i < s->shared_formulas.count && s->type == 0; ++i)
        if (array_group_at(&s->shared_formulas, offsetof(biff_shared_formula, group), i)) edited.insert(s);
    }
    std::set<std::string> listed = Listed(o.s->workbook, edited, 2, 1), listed_original = Listed(o.s->workbook);
    uint32_t groups = 0;
    std::vector<std::string> ranges_before, ranges_after;
    for (uint32_t si = 0; si < book_sheet_count(o.s->workbook); ++si) {
      biff_sheet* s = static_cast<biff_sheet*>(book_sheet_at(o.s->workbook, si));
      if (s->type != 0) continue;
      std::vector<shared_formula*> arrays;
      for (uint32_t i = 0; i < s->shared_formulas.count; ++i)
        if (shared_formula* g = array_group_at(&s->shared_formulas, offsetof(biff_shared_formula, group), i))
          arrays.push_back(g);
      if (arrays.empty()) continue;
      groups += uint32_t(arrays.size());
      std::vector<std::string> before;
      for (const shared_formula* g : arrays)
        before.push_back(CellName(g->first_col + 1, g->first_row + 2) + ":" + CellName(g->last_col + 1, g->last_row + 2));
      ASSERT_EQ(Apply(o.s, s, {true, true, 0, 2}), kOk);
      ASSERT_EQ(Apply(o.s, s, {true, false, 0, 1}), kOk);
      std::vector<std::string> after;
      for (const shared_formula* g : arrays)
        after.push_back(CellName(g->first_col, g->first_row) + ":" + CellName(g->last_col, g->last_row));
      EXPECT_EQ(after, before) << Utf8(s->name);
    }
    EXPECT_GT(groups, 0u);
    std::set<std::string> moved = Formulas(o.s->workbook);
    EXPECT_EQ(Join(Listed(o.s->workbook)), Join(listed));
    for (const std::string& line : moved) EXPECT_EQ(line.rfind("broken", 0), std::string::npos) << line;
    // The groups the decoder refused are saved as stored, at their moved places.
    for (const std::string& line : KeptArrays(o.s->workbook)) moved.insert(line);
    ASSERT_EQ(SaveAllCells(o.Book()), kOk);
    std::string copy = dir.File(std::string("moved-") + name);
    ASSERT_TRUE(WriteWorkbookCopy(source, copy, StoredStream(o.Book())));
    saved.push_back(copy);
    saved_want.push_back(moved);
    originals.push_back(original);
    for (uint32_t si = 0; si < book_sheet_count(o.s->workbook); ++si) {
      biff_sheet* s = static_cast<biff_sheet*>(book_sheet_at(o.s->workbook, si));
      if (s->type != 0) continue;
      bool any = false;
      for (uint32_t i = 0; i < s->shared_formulas.count && !any; ++i)
        any = array_group_at(&s->shared_formulas, offsetof(biff_shared_formula, group), i) != nullptr;
      if (!any) continue;
      ASSERT_EQ(Apply(o.s, s, {false, false, 0, 1}), kOk);
      ASSERT_EQ(Apply(o.s, s, {false, true, 0, 2}), kOk);
    }
    EXPECT_EQ(Join(Formulas(o.s->workbook)), Join(original));
    EXPECT_EQ(Join(Listed(o.s->workbook)), Join(listed_original));
  }
  if (!HaveLibreOffice()) GTEST_SKIP() << "no LibreOffice or python3-openpyxl to read the saved files";
  std::string lo = dir.File("lo");
  std::filesystem::create_directories(lo);
  std::vector<std::string> files = saved;
  for (const char* name : books) files.push_back((corpus / name).string());
  std::map<std::string, std::set<std::string>> read = LibreOfficeFormulas(lo, files);
  for (size_t k = 0; k < saved.size(); ++k) {
    std::string name = std::filesystem::path(saved[k]).stem().string();
    SCOPED_TRACE(name);
    // LibreOffice reads the groups of the saved cells at the model's places; the formula texts
    // are compared where its reading of the original file prints as the model did.
    std::map<std::string, std::string> lo_original, model_original;
    for (const std::string& l : read[std::filesystem::path(books[k]).stem().string()])
      if (l.find(" array ") != std::string::npos) lo_original[ArrayKey(l, 2, 1)] = ArrayText(l);
    for (const std::string& l : originals[k])
      if (l.find(" array ") != std::string::npos) model_original[ArrayKey(l, 2, 1)] = ArrayText(l);
    std::set<std::string> arrays_read, arrays_model;
    for (const std::string& l : read[name])
      if (l.find(" array ") != std::string::npos) arrays_read.insert(ArrayKey(l, 0, 0));
    for (const std::string& l : saved_want[k])
      if (l.find(" array ") != std::string::npos) arrays_model.insert(ArrayKey(l, 0, 0));
    EXPECT_EQ(Join(arrays_read), Join(arrays_model));
    std::map<std::string, std::string> texts_read;
    for (const std::string& l : read[name])
      if (l.find(" array ") != std::string::npos) texts_read[ArrayKey(l, 0, 0)] = ArrayText(l);
    uint32_t compared = 0;
    for (const std::string& l : saved_want[k]) {
      if (l.find(" array ") == std::string::npos) continue;
      std::string key = ArrayKey(l, 0, 0);
      if (lo_original[key] != model_original[key]) continue;
      ++compared;
      EXPECT_EQ(texts_read[key], ArrayText(l)) << key;
    }
    EXPECT_GT(compared, 0u);
  }
}

}  // namespace
}  // namespace sheet_test
