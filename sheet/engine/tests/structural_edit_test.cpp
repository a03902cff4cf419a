#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sheet/engine/edit_session.h"
#include "sheet/engine/structural_edit.h"
#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/typed_input.h"

namespace sheet_test {
namespace {

using namespace sheet;

DumpCell Formula(uint32_t col, uint32_t row, const char* text) {
  DumpCell c;
  c.col = col;
  c.row = row;
  c.has_formula = true;
  c.formula = text;
  c.value = DumpValue{'n', 0, ""};
  return c;
}

// A book of cells given as (column, row, formula or number) in row-then-column order.
class StructBook : public ::testing::Test {
 protected:
  void Load(std::vector<DumpCell> cells, std::vector<sheet::merged_range> merges = {},
            uint32_t second_sheet_cells = 0, const std::function<void(DumpBook&)>& more = nullptr) {
    DumpBook dump = PlainBook({"S1", "S2"});
    std::sort(cells.begin(), cells.end(), [](const DumpCell& a, const DumpCell& b) {
      return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    dump.sheets[0].cells = cells;
    uint32_t last_row = 0, last_col = 0;
    for (const DumpCell& c : cells) {
      last_row = std::max(last_row, c.row);
      last_col = std::max(last_col, c.col);
    }
    dump.sheets[0].dim[2] = last_col;
    dump.sheets[0].dim[3] = last_row;
    dump.sheets[0].merges = merges;
    for (uint32_t i = 0; i < second_sheet_cells; ++i)
      dump.sheets[1].cells.push_back(Formula(0, i, i == 0 ? "S1!A5" : "SUM(S1!A1:A10)"));
    if (more) more(dump);
    swap_ = std::make_unique<TestFile>(dir_.File("swap"));
    ASSERT_EQ(LoadPackage(dump, MakeEnv(&allocator_, swap_.get()), &doc_), kOk);
  }
  void TearDown() override {
    if (doc_ != nullptr) book_free(doc_);
  }
  sheet_rec* Sheet(uint32_t i = 0) { return static_cast<sheet_rec*>(book_sheet_at(doc_, i)); }
  std::string Text(uint32_t col, uint32_t row, uint32_t sheet = 0) {
    cell_info info{};
    info.flags = kInfoHandle;
    void* s = Sheet(sheet);
    if (sheet_get_cell_info(s, col, row, &info, nullptr) != kOk || info.cell == nullptr) return "<none>";
    value_edit_req req{s, col, row, &info.cell->content, nullptr, nullptr, 0, nullptr};
    operand_edit_text(&req);
    std::string t = req.text != nullptr ? U8(req.text) : "";
    std::free(req.text);
    cell_handle_release(&info.cell);
    return t;
  }

  TempDir dir_;
  TestAllocator allocator_;
  std::unique_ptr<TestFile> swap_;
  package_doc* doc_ = nullptr;
};

TEST_F(StructBook, InsertingRowsMovesReferencesAndCells) {
  Load({Formula(1, 0, "A5"), Formula(2, 0, "A2"), Formula(1, 10, "A1"), Formula(2, 10, "SUM(A1:A10)"),
        NumberCell(0, 4, 5)},
       {}, 2);
  ASSERT_EQ(shrec_insert_rows(Sheet(), 3, 2, nullptr), kOk);
  EXPECT_EQ(Text(1, 0), "=A7");
  EXPECT_EQ(Text(2, 0), "=A2");
  EXPECT_EQ(Text(1, 12), "=A1");  // B11 moved to B13 and still points at A1
  EXPECT_EQ(Text(2, 12), "=SUM(A1:A12)");
  EXPECT_EQ(Text(1, 10), "<none>");
  EXPECT_EQ(Text(0, 6), "5");
  // Another sheet's references to the edited sheet (a name like a cell reference is quoted).
  EXPECT_EQ(Text(0, 0, 1), "='S1'!A7");
  EXPECT_EQ(Text(0, 1, 1), "=SUM('S1'!A1:A12)");
}

// A reference to an area of other sheets keeps pointing where it did when its own cell moves:
// a row or column edit of one sheet moves nothing on the others.
TEST_F(StructBook, ThreeDReferencesToOtherSheetsStayWhereTheyPoint) {
  Load({Formula(1, 4, "SUM(S2:S3!A2)"), Formula(2, 4, "SUM(S2:S3!$A$2:B3)")}, {}, 0,
       [](DumpBook& d) { d.sheets.push_back(PlainBook({"S3"}).sheets[0]); d.sheets.back().index = 2; });
  ASSERT_EQ(book_sheet_count(doc_), 3u);
  ASSERT_EQ(shrec_insert_rows(Sheet(), 0, 1, nullptr), kOk);
  EXPECT_EQ(Text(1, 5), "=SUM('S2:S3'!A2)");
  EXPECT_EQ(Text(2, 5), "=SUM('S2:S3'!$A$2:B3)");
  ASSERT_EQ(shrec_insert_columns(Sheet(), 0, 2, nullptr), kOk);
  EXPECT_EQ(Text(3, 5), "=SUM('S2:S3'!A2)");
  ASSERT_EQ(shrec_delete_rows(Sheet(), 0, 1, nullptr), kOk);
  EXPECT_EQ(Text(3, 4), "=SUM('S2:S3'!A2)");
  EXPECT_EQ(Text(4, 4), "=SUM('S2:S3'!$A$2:B3)");
}

TEST_F(StructBook, DeletingRowsGivesRefErrors) {
  Load({Formula(1, 0, "A5"), Formula(2, 0, "SUM(A1:A10)"), Formula(3, 0, "SUM(A4:A6)"),
        Formula(4, 0, "SUM(A2:A4)"), Formula(1, 9, "A10"), NumberCell(0, 9, 10)},
       {{3, 0, 8, 1}, {1, 0, 4, 0}});
  ASSERT_EQ(shrec_delete_rows(Sheet(), 2, 5, nullptr), kOk);
  EXPECT_EQ(Text(1, 0), "=#REF!");
  EXPECT_EQ(Text(2, 0), "=SUM(A1:A5)");
  EXPECT_EQ(Text(3, 0), "=SUM(#REF!)");
  EXPECT_EQ(Text(4, 0), "=SUM(A2)");  // the corner in the deleted rows comes back to A2
  EXPECT_EQ(Text(1, 4), "=A5");
  EXPECT_EQ(Text(0, 4), "10");
  chunk_array* merged = shrec_merged_ranges(Sheet());
  ASSERT_EQ(merged->count, 2u);
  auto* m = static_cast<merged_range*>(chunk_array_at(merged, 0));
  EXPECT_EQ(m->first_row, 2u);  // rows 3..8 lose 3..6: first becomes the position
  EXPECT_EQ(m->last_row, 3u);
  m = static_cast<merged_range*>(chunk_array_at(merged, 1));
  EXPECT_EQ(m->first_row, 1u);
  EXPECT_EQ(m->last_row, 1u);
}

TEST_F(StructBook, ColumnsAndLimits) {
  Load({Formula(0, 0, "C1"), Formula(0, 1, "$C$1+B1"), NumberCell(2, 0, 3)});
  ASSERT_EQ(shrec_insert_columns(Sheet(), 1, 2, nullptr), kOk);
  EXPECT_EQ(Text(0, 0), "=E1");
  EXPECT_EQ(Text(0, 1), "=$E$1+D1");
  EXPECT_EQ(Text(4, 0), "3");
  ASSERT_EQ(shrec_delete_columns(Sheet(), 3, 1, nullptr), kOk);
  EXPECT_EQ(Text(0, 1), "=$D$1+#REF!");
  // The used range may not end past column 255; nothing is pushed past the limit silently.
  EXPECT_EQ(shrec_insert_columns(Sheet(), 0, 253, nullptr), 0x0737173Bu);
  EXPECT_EQ(shrec_insert_rows(Sheet(), 0, 65535, nullptr), 0x0737173Bu);
  EXPECT_EQ(shrec_insert_rows(Sheet(), 1048575, 1, nullptr), 0x07371716u);
  EXPECT_EQ(shrec_insert_rows(Sheet(), 0, 0, nullptr), kOk);
}

TEST_F(StructBook, RenameChecks) {
  Load({NumberCell(0, 0, 1)});
  EXPECT_EQ(shrec_rename(Sheet(), u""), 0x0737170Au);
  EXPECT_EQ(shrec_rename(Sheet(), u"abcdefghijabcdefghijabcdefghijab"), 0x0737170Du);  // 32
  EXPECT_EQ(shrec_rename(Sheet(), u"s2"), 0x0737170Bu);
  EXPECT_EQ(shrec_rename(Sheet(), u"a[b"), 0x0737170Cu);
  EXPECT_EQ(shrec_rename(Sheet(), u"New name"), kOk);
  EXPECT_EQ(U8(sheet_name(Sheet())), "New name");
  EXPECT_EQ(shrec_rename(Sheet(), u"new NAME"), kOk);  // itself, in other case
}

// Through the journal: a row insert replays at reopening and cannot be undone.
TEST(StructuralJournal, InsertAndDeleteRowsAreJournalledAndReplayed) {
  TempDir dir;
  DumpBook book = PlainBook();
  book.sheets.emplace_back();
  book.sheets[0].name = "S1";
  book.sheets[0].cells = {NumberCell(0, 0, 1), Formula(1, 0, "A3"), NumberCell(0, 2, 3)};
  book.sheets[0].dim[2] = 1;
  book.sheets[0].dim[3] = 2;
  std::string first_state;
  {
    EditHost host(dir.path());
    host.documents().Add(u"/b.xlsx", book);
    host_callbacks cb = host.Callbacks();
    edit_session* s = nullptr;
    ASSERT_EQ(journal_session_open(&cb, &s), kOk);
    ASSERT_EQ(cmd_open_file(s, u"/b.xlsx", nullptr), kOk);
    void* sheet = book_sheet_at(s->workbook, 0);
    ASSERT_EQ(cmd_insert_cells(s, sheet, 1, -1, 2), kOk);
    EXPECT_EQ(cmd_undo(s), 0x0737171Cu);
    EXPECT_FALSE(journal_nothing_to_undo(s));
    ASSERT_EQ(cmd_delete_cells(s, sheet, 1, -1, 1), kOk);
    ASSERT_EQ(cmd_rename_sheet(s, sheet, u"Renamed"), kOk);
    ASSERT_EQ(cmd_undo(s), kOk);  // the rename can
    EXPECT_EQ(U8(sheet_name(sheet)), "S1");
    ASSERT_EQ(cmd_redo(s), kOk);
    cell_info info{};
    info.flags = kInfoHandle;
    sheet_get_cell_info(sheet, 1, 0, &info, nullptr);
    ASSERT_NE(info.cell, nullptr);
    value_edit_req req{sheet, 1, 0, &info.cell->content, nullptr, nullptr, 0, nullptr};
    operand_edit_text(&req);
    EXPECT_EQ(U8(req.text), "=A4");
    first_state = U8(req.text) + U8(sheet_name(sheet));
    std::free(req.text);
    cell_handle_release(&info.cell);
    book_free(s->workbook);
    journal_session_close(s);
  }
  EditHost host(dir.path());
  host.documents().Add(u"/b.xlsx", book);
  host_callbacks cb = host.Callbacks();
  edit_session* s = nullptr;
  ASSERT_EQ(journal_session_open(&cb, &s), kOk);
  ASSERT_EQ(cmd_open_file(s, u"/b.xlsx", nullptr), kOk);
  void* sheet = book_sheet_at(s->workbook, 0);
  cell_info info{};
  info.flags = kInfoHandle;
  sheet_get_cell_info(sheet, 1, 0, &info, nullptr);
  ASSERT_NE(info.cell, nullptr);
  value_edit_req req{sheet, 1, 0, &info.cell->content, nullptr, nullptr, 0, nullptr};
  operand_edit_text(&req);
  EXPECT_EQ(U8(req.text) + U8(sheet_name(sheet)), first_state);
  std::free(req.text);
  cell_handle_release(&info.cell);
  book_free(s->workbook);
  journal_session_close(s);
}

}  // namespace
}  // namespace sheet_test

namespace sheet_test {
namespace {

TEST_F(StructBook, DeletingAndInsertingSheets) {
  Load({Formula(0, 0, "S2!A1+1"), Formula(1, 0, "SUM(S2!A1:B2)")});
  sheet_rec* added = nullptr;
  ASSERT_EQ(wbrec_insert_sheet(doc_, Sheet(1), &added, 0, nullptr), kOk);
  EXPECT_EQ(U8(sheet_name(added)), "Sheet1");
  EXPECT_EQ(book_sheet_count(doc_), 3u);
  EXPECT_EQ(sheet_index(added), 1);
  sheet_rec* at_end = nullptr;
  ASSERT_EQ(wbrec_insert_sheet(doc_, nullptr, &at_end, 0, nullptr), kOk);
  EXPECT_EQ(U8(sheet_name(at_end)), "Sheet2");
  EXPECT_EQ(sheet_index(at_end), 3);
  ASSERT_EQ(book_delete_sheet(doc_, Sheet(2), nullptr), kOk);  // S2
  EXPECT_EQ(Text(0, 0), "=#REF!+1");
  EXPECT_EQ(Text(1, 0), "=SUM(#REF!)");
  // Hidden sheets may go while a visible one remains; the last visible one stays.
  shrec_set_props(Sheet(1), 0, 0, 0, nullptr, 1, 1);
  shrec_set_props(Sheet(2), 0, 0, 0, nullptr, 1, 1);
  EXPECT_EQ(book_delete_sheet(doc_, Sheet(0), nullptr), 0x07371720u);
  ASSERT_EQ(book_delete_sheet(doc_, Sheet(1), nullptr), kOk);
  ASSERT_EQ(book_delete_sheet(doc_, Sheet(1), nullptr), kOk);
  EXPECT_EQ(book_delete_sheet(doc_, Sheet(0), nullptr), 0x0737171Fu);
  EXPECT_EQ(book_active_sheet(doc_), Sheet(0));
}

// A sheet's deletion leaves alone the array formulas of sheets that do not refer to it (their
// members share the group's formula and keep sharing it).
TEST_F(StructBook, DeletingASheetKeepsOtherSheetsArrayFormulas) {
  Load({NumberCell(0, 0, 1)}, {}, 0, [](DumpBook& d) {
    DumpSheet& s2 = d.sheets[1];
    s2.cells = {NumberCell(0, 0, 2), Formula(1, 0, "A1:A2*2"), NumberCell(0, 1, 3), NumberCell(1, 1, 0)};
    s2.arrays = {"B1:B2"};
    d.sheets.emplace_back();
    d.sheets.back().name = "S3";
    d.sheets.back().index = 2;
    d.sheets.back().cells = {Formula(0, 0, "S2!B2+1")};
  });
  ASSERT_EQ(book_delete_sheet(doc_, Sheet(0), nullptr), kOk);
  EXPECT_EQ(Text(1, 0, 0), "{=A1:A2*2}");
  EXPECT_EQ(Text(1, 1, 0), "{=A1:A2*2}");
  EXPECT_EQ(Text(0, 0, 1), "='S2'!B2+1");
}

// Array groups in the package model follow the same rule as in the .xls model: a group moves
// with its cells, an edit that would cut it is refused before anything changes, a group whose
// rows (columns) all go goes with its cells; groups on other sheets follow references to the
// edited sheet, also when a sheet is deleted.
TEST_F(StructBook, ArrayGroupsMoveWithTheirCellsOrRefuseTheEdit) {
  struct Case {
    const char* what;
    bool rows, insert;
    uint32_t at, count;
    code_t want;
    std::vector<std::string> s1;  // A1:D4 of S1, row by row, then A1:A2 of S2; empty: as before
  };
  const std::vector<std::string> before = {
      "1", "{=A1:A3*2}", "=SUM(B1:B3)", "<none>", "2", "{=A1:A3*2}", "<none>", "<none>",
      "3", "{=A1:A3*2}", "<none>", "<none>", "<none>", "<none>", "<none>", "<none>",
      "{='S1'!A1:A2*3}", "{='S1'!A1:A2*3}"};
  const Case cases[] = {
      {"a row inserted above", true, true, 0, 1, kOk,
       {"<none>", "<none>", "<none>", "<none>", "1", "{=A2:A4*2}", "=SUM(B2:B4)", "<none>",
        "2", "{=A2:A4*2}", "<none>", "<none>", "3", "{=A2:A4*2}", "<none>", "<none>",
        "{='S1'!A2:A3*3}", "{='S1'!A2:A3*3}"}},
      {"a row inserted inside", true, true, 1, 1, kSheetErrArrayCell, {}},
      {"a row inserted below", true, true, 3, 2, kOk, {}},
      {"a row of it deleted", true, false, 2, 1, kSheetErrArrayCell, {}},
      {"its rows deleted", true, false, 0, 3, kOk,
       {"<none>", "<none>", "<none>", "<none>", "<none>", "<none>", "<none>", "<none>",
        "<none>", "<none>", "<none>", "<none>", "<none>", "<none>", "<none>", "<none>",
        "{=#REF!*3}", "{=#REF!*3}"}},
      {"a column inserted left", false, true, 1, 1, kOk,
       {"1", "<none>", "{=A1:A3*2}", "=SUM(C1:C3)", "2", "<none>", "{=A1:A3*2}", "<none>",
        "3", "<none>", "{=A1:A3*2}", "<none>", "<none>", "<none>", "<none>", "<none>",
        "{='S1'!A1:A2*3}", "{='S1'!A1:A2*3}"}},
      {"its column and the next deleted", false, false, 1, 2, kOk,
       {"1", "<none>", "<none>", "<none>", "2", "<none>", "<none>", "<none>",
        "3", "<none>", "<none>", "<none>", "<none>", "<none>", "<none>", "<none>",
        "{='S1'!A1:A2*3}", "{='S1'!A1:A2*3}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load({NumberCell(0, 0, 1), Formula(1, 0, "A1:A3*2"), Formula(2, 0, "SUM(B1:B3)"), NumberCell(0, 1, 2),
          NumberCell(1, 1, 0), NumberCell(0, 2, 3), NumberCell(1, 2, 0)},
         {}, 0, [](DumpBook& d) {
           d.sheets[0].arrays = {"B1:B3"};
           d.sheets[1].cells = {Formula(0, 0, "S1!A1:A2*3"), NumberCell(0, 1, 0)};
           d.sheets[1].arrays = {"A1:A2"};
         });
    code_t rc = c.rows ? (c.insert ? shrec_insert_rows(Sheet(), c.at, c.count, nullptr)
                                   : shrec_delete_rows(Sheet(), c.at, c.count, nullptr))
                       : (c.insert ? shrec_insert_columns(Sheet(), c.at, c.count, nullptr)
                                   : shrec_delete_columns(Sheet(), c.at, c.count, nullptr));
    EXPECT_EQ(rc, c.want);
    std::vector<std::string> got;
    for (uint32_t r = 0; r < 4; ++r)
      for (uint32_t col = 0; col < 4; ++col) got.push_back(Text(col, r));
    got.push_back(Text(0, 0, 1));
    got.push_back(Text(0, 1, 1));
    EXPECT_EQ(got, c.s1.empty() ? before : c.s1);
    // The calculation list names the array cells (A1:D4 of S1 and A1:A2 of S2) where they are.
    std::vector<std::string> listed, arrays;
    uint32_t n = 0;
    const calc_list_entry* entries = book_calc_list(doc_, &n);
    for (uint32_t i = 0; i < n; ++i)
      listed.push_back(std::to_string(shrec_index(entries[i].sheet)) + ":" + std::to_string(entries[i].row) + "," +
                       std::to_string(entries[i].col));
    for (uint32_t i = 0; i < got.size(); ++i)
      if (got[i].rfind("{", 0) == 0)
        arrays.push_back(i < 16 ? "0:" + std::to_string(i / 4) + "," + std::to_string(i % 4) : "1:" + std::to_string(i - 16) + ",0");
    std::sort(listed.begin(), listed.end());
    std::sort(arrays.begin(), arrays.end());
    EXPECT_EQ(listed, arrays);
    book_free(doc_);
    doc_ = nullptr;
  }
  // The sheet an array reads deleted: its references become #REF! (the deletion failed before).
  Load({NumberCell(0, 0, 1)}, {}, 0, [](DumpBook& d) {
    d.sheets[1].cells = {Formula(0, 0, "S1!A1:A2*3"), NumberCell(0, 1, 0)};
    d.sheets[1].arrays = {"A1:A2"};
  });
  ASSERT_EQ(book_delete_sheet(doc_, Sheet(0), nullptr), kOk);
  EXPECT_EQ(Text(0, 0, 0), "{=#REF!*3}");
  EXPECT_EQ(Text(0, 1, 0), "{=#REF!*3}");
  uint32_t n = 0;
  const calc_list_entry* entries = book_calc_list(doc_, &n);
  ASSERT_EQ(n, 2u);
  for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(entries[i].sheet, Sheet(0));
}

// The formulas outside a moved range and its destination that refer wholly into either.
TEST_F(StructBook, RangeUsersAreTheFormulasReferringIntoTheRanges) {
  Load({NumberCell(0, 0, 5), Formula(1, 0, "A1"), Formula(0, 1, "A1"), Formula(6, 0, "F2"),
        Formula(2, 4, "SUM(A1:A2)"), Formula(3, 4, "SUM(A1:A3)"), Formula(4, 4, "B1+A2")},
       {}, 0, [](DumpBook& d) {
         d.sheets[1].cells = {Formula(0, 0, "S1!A1"), Formula(1, 0, "S1!A1:B3"), Formula(2, 0, "A1")};
       });
  cell_rect src{0, 0, 1, 0}, dest{0, 5, 1, 5};  // A1:A2 moving to F1:F2
  step_array users{sizeof(range_user), 0, 0, 10, nullptr};
  ASSERT_EQ(shrec_collect_range_users(doc_, &users, Sheet(0), &src, &dest), kOk);
  std::vector<std::string> got;
  for (uint32_t i = 0; i < users.count; ++i) {
    const range_user* u = static_cast<const range_user*>(users.data) + i;
    got.push_back(std::to_string(sheet_index(u->sheet)) + ":" + std::to_string(u->row) + "," + std::to_string(u->col));
  }
  step_array_free(&users);
  // B1 (A1), G1 (F2), C5 (A1:A2), E5 (A2 once; B1 lies outside) on S1; S2's A1 (S1!A1). A2
  // lies in the source range; D5's A1:A3 and S2's S1!A1:B3 reach outside; S2's A1 is its own.
  EXPECT_EQ(got, (std::vector<std::string>{"0:0,1", "0:0,6", "0:4,2", "0:4,4", "1:0,0"}));
}

struct PaneCase {
  const char* what;
  bool rows;
  uint32_t op;  // kEditInsertRows ...
  uint32_t position, count;
  uint16_t split, lower, first;  // before: frozen rows (columns), lower pane's first, window's first
  uint16_t want_split, want_lower, want_first;
};

// Frozen rows and columns follow inserts and deletes that start inside the frozen area.
TEST_F(StructBook, FrozenPanesFollowTheEdits) {
  const PaneCase cases[] = {
      {"insert inside the frozen rows", true, kEditInsertRows, 1, 2, 3, 3, 0, 5, 5, 0},
      {"insert below them", true, kEditInsertRows, 3, 2, 3, 3, 0, 3, 3, 0},
      {"delete two of three", true, kEditDeleteRows, 0, 2, 3, 3, 0, 1, 1, 0},
      {"delete them all: one stays", true, kEditDeleteRows, 0, 10, 3, 3, 0, 1, 1, 0},
      {"delete rows scrolled off the top", true, kEditDeleteRows, 1, 2, 3, 8, 5, 3, 8, 3},
      {"delete within the rows scrolled off", true, kEditDeleteRows, 3, 4, 3, 8, 5, 3, 8, 1},
      {"delete across the top: the rest from the frozen rows", true, kEditDeleteRows, 0, 4, 3, 8, 2, 1, 6, 0},
      {"nothing frozen stays so", true, kEditInsertRows, 0, 4, 0, 0, 0, 0, 0, 0},
      {"insert inside the frozen columns", false, kEditInsertCols, 0, 1, 2, 2, 0, 3, 3, 0},
      {"delete a frozen column", false, kEditDeleteCols, 1, 1, 2, 2, 0, 1, 1, 0},
  };
  for (const PaneCase& c : cases) {
    SCOPED_TRACE(c.what);
    Load({NumberCell(0, 0, 1)});
    uint16_t pane[5] = {0, 0, 0, 0, 3};
    uint8_t window[20];
    shrec_get_window_settings(Sheet(), window);
    (c.rows ? pane[1] : pane[0]) = c.split;
    (c.rows ? pane[2] : pane[3]) = c.lower;
    window[c.rows ? 2 : 4] = uint8_t(c.first);
    window[c.rows ? 3 : 5] = 0;
    window[0] |= 0x08;
    shrec_set_pane(Sheet(), pane);
    shrec_set_window_settings(Sheet(), window);
    code_t rc = c.op == kEditInsertRows   ? shrec_insert_rows(Sheet(), c.position, c.count, nullptr)
                : c.op == kEditDeleteRows ? shrec_delete_rows(Sheet(), c.position, c.count, nullptr)
                : c.op == kEditInsertCols ? shrec_insert_columns(Sheet(), c.position, c.count, nullptr)
                                          : shrec_delete_columns(Sheet(), c.position, c.count, nullptr);
    ASSERT_EQ(rc, kOk);
    shrec_get_pane(Sheet(), pane);
    shrec_get_window_settings(Sheet(), window);
    EXPECT_EQ(c.rows ? pane[1] : pane[0], c.want_split);
    EXPECT_EQ(c.rows ? pane[2] : pane[3], c.want_lower);
    EXPECT_EQ(window[c.rows ? 2 : 4], c.want_first);
    book_free(doc_);
    doc_ = nullptr;
  }
}

// Inserted rows and columns after the first take the formats of the row or column before them;
// inserted columns get their own shown column entries with the width of the range holding them.
TEST_F(StructBook, InsertedRowsAndColumnsTakeTheFormatsBefore) {
  Load({}, {}, 0, [](DumpBook& d) {
    d.xfs.push_back(DumpXf{});
    DumpSheet& s = d.sheets[0];
    DumpCell a = NumberCell(0, 0, 1), b = NumberCell(2, 0, 2), c = NumberCell(0, 1, 3);
    a.xf = 1;
    c.xf = 1;
    s.cells = {a, b, c};
    s.cols.push_back(DumpCol{0, 3, 0, 20, true, true});
    s.dim[2] = 2;
    s.dim[3] = 1;
  });
  auto xf = [&](uint32_t col, uint32_t row) -> int {
    cell_info info{};
    info.flags = kInfoHandle;
    if (sheet_get_cell_info(Sheet(), col, row, &info, nullptr) != kOk || info.cell == nullptr) return -1;
    int v = info.cell->xf;
    cell_handle_release(&info.cell);
    return v;
  };
  ASSERT_EQ(shrec_insert_rows(Sheet(), 1, 2, nullptr), kOk);
  EXPECT_EQ(xf(0, 1), 1);
  EXPECT_EQ(xf(0, 2), 1);
  EXPECT_EQ(xf(2, 1), -1);  // C1 has the default format: nothing made
  EXPECT_EQ(Text(0, 3), "3");
  ASSERT_EQ(shrec_insert_columns(Sheet(), 1, 1, nullptr), kOk);
  for (uint32_t row : {0u, 1u, 2u, 3u}) EXPECT_EQ(xf(1, row), 1) << row;
  EXPECT_EQ(Text(3, 0), "2");
  uint8_t hidden = 9;
  shrec_col_hidden(Sheet(), 1, &hidden);
  EXPECT_EQ(hidden, 0);
  shrec_col_hidden(Sheet(), 0, &hidden);
  EXPECT_EQ(hidden, 1);
  ASSERT_EQ(shrec_set_col_hidden(Sheet(), 0, 0), kOk);
  EXPECT_GT(shrec_col_width(Sheet(), 1, nullptr), 0u);
  EXPECT_EQ(shrec_col_width(Sheet(), 1, nullptr), shrec_col_width(Sheet(), 0, nullptr));
  // At the first row or column nothing is extended.
  ASSERT_EQ(shrec_insert_rows(Sheet(), 0, 1, nullptr), kOk);
  EXPECT_EQ(xf(0, 0), -1);
}

}  // namespace
}  // namespace sheet_test
