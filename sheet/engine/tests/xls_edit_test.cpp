// Edits of an .xls-model workbook over a LibreOffice-written file (tests/data/small.xls: sheet
// Figures, A1 "Name", B1 "Amount", B2 12.5, B3 1, B4 13.5; D1:E2 merged, a note on A2, row 3
// 600 twips high, row 5 hidden, column C hidden): cell formats, protection, row autofit, filled
// rows, notes after a sort, row and column inserts and deletes; the edited stream, written into a
// copy of the file, read back by xlrd.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "common/tests/TestFiles.h"
#include "sheet/engine/cell_edit.h"
#include "sheet/engine/compound_storage.h"
#include "sheet/engine/structural_edit.h"
#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/tests/xls_support.h"
#include "sheet/engine/workbook.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formats/biff_merged.h"
#include "sheet/formats/biff_rows.h"
#include "sheet/formula/typed_input.h"

namespace sheet_test {
namespace {

using namespace sheet;
using sheet::kOk;

std::string SmallXls() { return std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/small.xls"; }

// small.xls (or another .xls) opened as the application opens it, from a copy in a fresh folder.
struct OpenXls {
  TempDir dir;
  TestAllocator allocator;
  std::unique_ptr<TestFile> swap;
  std::unique_ptr<TestDocuments> documents;
  std::string file;
  void* book = nullptr;
  code_t rc = kOk;
  explicit OpenXls(const std::string& source = SmallXls()) {
    file = dir.File("book.xls");
    std::filesystem::copy_file(source, file);
    swap = std::make_unique<TestFile>(dir.File("swap"));
    documents = std::make_unique<TestDocuments>(MakeEnv(&allocator, swap.get()));
    documents->AddFile(u"book.xls", file);
    rc = documents->Open(u"book.xls", &book);
  }
  ~OpenXls() {
    if (book != nullptr) book_free(book);
  }
  biff_book* b() const { return biff_book_of(book); }
  biff_sheet* sheet(uint32_t i = 0) const { return static_cast<biff_sheet*>(book_sheet_at(book, i)); }
  cell_info Info(uint32_t col, uint32_t row, uint32_t sheet_index = 0) const {
    cell_info info{};
    info.flags = kInfoNumberFormat | kInfoFont | kInfoFormat | kInfoFill;
    EXPECT_EQ(sheet_get_cell_info(sheet(sheet_index), col, row, &info, nullptr), kOk);
    return info;
  }
  // The cell's shown value ("" for none).
  std::string Shown(uint32_t col, uint32_t row) const {
    cell_handle h = nullptr;
    if (cell_list_lookup(&h, sheet_cells(sheet()), col, row) == nullptr) return "";
    wchar* text = operand_to_text(&h->content, nullptr);
    std::string out = Utf8(text);
    std::free(text);
    cell_handle_release(&h);
    return out;
  }
  std::string Formula(uint32_t col, uint32_t row) const {
    cell_handle h = nullptr;
    if (cell_list_lookup(&h, sheet_cells(sheet()), col, row) == nullptr) return "";
    value_edit_req req{sheet(), col, row, &h->content, nullptr, nullptr, 0, nullptr};
    operand_edit_text(&req);
    std::string out = req.text != nullptr ? Utf8(req.text) : "";
    std::free(req.text);
    cell_handle_release(&h);
    return out;
  }
};

const font_render* Font(const cell_info& info) { return static_cast<const font_render*>(info.font); }

// ---- formats

TEST(XlsEdit, FormatChangesReachTheCellAndReuseEqualFormats) {
  OpenXls x;
  ASSERT_EQ(x.rc, kOk);
  struct Case {
    const char* what;
    uint32_t col, row;
    cell_format_change change;
    void (*check)(const OpenXls&, const cell_info&);
  };
  auto change = [](auto fill) {
    cell_format_change c{};
    fill(c);
    return c;
  };
  const Case cases[] = {
      {"bold", 0, 0, change([](cell_format_change& c) { c.weight = 700; }),
       [](const OpenXls&, const cell_info& i) {
         EXPECT_TRUE(Font(i)->flags & 1);
         EXPECT_EQ(Font(i)->weight, 700);
       }},
      {"not bold", 0, 0, change([](cell_format_change& c) { c.weight = 400; }),
       [](const OpenXls&, const cell_info& i) { EXPECT_FALSE(Font(i)->flags & 1); }},
      {"italic, 16 points, Courier New", 1, 1,
       change([](cell_format_change& c) {
         c.style = 1;
         c.font_size = 320;
         c.font_name = u"Courier New";
       }),
       [](const OpenXls&, const cell_info& i) {
         EXPECT_TRUE(Font(i)->flags & 2);
         EXPECT_EQ(Font(i)->height, 320);
         EXPECT_EQ(Utf8(Font(i)->name), "Courier New");
       }},
      {"italic off, double underline", 1, 1,
       change([](cell_format_change& c) {
         c.style = 2 | 4;
         c.underline = 0x22;
       }),
       [](const OpenXls&, const cell_info& i) {
         EXPECT_FALSE(Font(i)->flags & 2);
         EXPECT_EQ(Font(i)->underline, 2);
         EXPECT_EQ(Font(i)->height, 320);  // the earlier change stays
       }},
      {"red text", 1, 2, change([](cell_format_change& c) {
         c.color_flag = 1;
         c.color_index = 2;
       }),
       [](const OpenXls&, const cell_info& i) {
         const uint8_t red[4] = {0xFF, 0xFF, 0, 0};
         EXPECT_EQ(std::memcmp(i.font_color, red, 4), 0);
       }},
      {"yellow fill on a missing cell", 4, 6, change([](cell_format_change& c) {
         c.fill = 1;
         c.fill_color = 13;
       }),
       [](const OpenXls& x, const cell_info& i) {
         EXPECT_TRUE(i.flags & kInfoCellExists);
         EXPECT_EQ(i.fill_pattern, 1);
         uint8_t yellow[4];
         ASSERT_EQ(book_palette_color(x.book, 13, yellow), kOk);
         EXPECT_EQ(std::memcmp(i.pattern_color, yellow, 4), 0);
       }},
      {"centred", 1, 3, change([](cell_format_change& c) {
         c.align = 1;
         c.horizontal = 2;
       }),
       [](const OpenXls&, const cell_info& i) { EXPECT_EQ(i.align & 7, 2); }},
      {"unlocked", 1, 3, change([](cell_format_change& c) { c.protection = 2; }),
       [](const OpenXls&, const cell_info& i) {
         EXPECT_FALSE(i.prot & 1);
         EXPECT_EQ(i.align & 7, 2);
       }},
      {"three decimals", 1, 1, change([](cell_format_change& c) { c.numfmt = u"0.000"; }),
       [](const OpenXls&, const cell_info& i) { EXPECT_EQ(Utf8(i.numfmt_text), "0.000"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cell_address at{0, c.row, c.col};
    ASSERT_EQ(sheet_format_cell(x.book, &at, &c.change), kOk);
    c.check(x, x.Info(c.col, c.row));
    // Applied again the change finds the format it made (a second pass may first take in what
    // the cell's format drew from its parent style): no entry is added.
    ASSERT_EQ(sheet_format_cell(x.book, &at, &c.change), kOk);
    cell_info info = x.Info(c.col, c.row);
    c.check(x, info);
    uint32_t xfs = x.b()->xfs.count, fonts = x.b()->fonts.count;
    ASSERT_EQ(sheet_format_cell(x.book, &at, &c.change), kOk);
    EXPECT_EQ(x.b()->xfs.count, xfs);
    EXPECT_EQ(x.b()->fonts.count, fonts);
    EXPECT_EQ(x.Info(c.col, c.row).xf, info.xf);
  }
  // The values stay.
  EXPECT_EQ(x.Shown(1, 1), "12.5");
  EXPECT_EQ(x.Shown(0, 0), "Name");
  uint8_t colour[4];
  EXPECT_EQ(book_named_color(x.book, "red", colour), kErrNotImplemented);
  cell_address bad{9, 0, 0};
  cell_format_change none{};
  EXPECT_EQ(sheet_format_cell(x.book, &bad, &none), kErrInvalidParameter);
}

// ---- protection

TEST(XlsEdit, ProtectionDecidesWhichSelectionsAreAllowed) {
  OpenXls x;
  ASSERT_EQ(x.rc, kOk);
  biff_sheet* s = x.sheet();
  // B4 unlocked; everything else keeps the default locked format.
  cell_address b4{0, 3, 1};
  cell_format_change unlock{};
  unlock.protection = 2;
  ASSERT_EQ(sheet_format_cell(x.book, &b4, &unlock), kOk);
  const uint32_t locked_range[4] = {0, 0, 1, 1}, unlocked_range[4] = {1, 3, 1, 3}, mixed[4] = {1, 2, 1, 3};
  EXPECT_EQ(sheet_selection_allowed(s, locked_range), 1);  // unprotected: anything
  sheet_set_protected(s, 1);
  EXPECT_EQ(sheet_is_protected(s), 1);
  EXPECT_EQ(s->protect_words[0], 1u);
  EXPECT_EQ(s->protect_words[1], 1u);
  EXPECT_EQ(sheet_cell_is_locked(s, 0, 0), 1);
  EXPECT_EQ(sheet_cell_is_locked(s, 1, 3), 0);
  EXPECT_EQ(sheet_cell_is_locked(s, 7, 40), 1);  // a missing cell
  struct Case {
    uint8_t stored;
    uint16_t options;
    int locked, unlocked, both;
  } const cases[] = {
      {0, 0, 1, 1, 1},       // no stored options: both selections allowed
      {1, 0x4400, 1, 1, 1},
      {1, 0x4000, 0, 1, 0},  // unlocked cells only
      {1, 0x0400, 1, 0, 0},
      {1, 0x0000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    s->protect_options_stored = c.stored;
    s->protect_options = c.options;
    EXPECT_EQ(sheet_selection_allowed(s, locked_range), c.locked);
    EXPECT_EQ(sheet_selection_allowed(s, unlocked_range), c.unlocked);
    EXPECT_EQ(sheet_selection_allowed(s, mixed), c.both);
    EXPECT_EQ(sheet_protection_allows(s, 0x4000), c.stored ? (c.options & 0x4000 ? 1 : 0) : 1);
  }
  sheet_set_protected(s, 0);
  EXPECT_EQ(sheet_protection_allows(s, 0x0400), 1);
  EXPECT_EQ(sheet_cell_is_locked(s, 0, 0), 0);
}

// ---- autofit and filled rows

TEST(XlsEdit, AutofitTakesTheTallestFontUnlessTheHeightIsCustom) {
  OpenXls x;
  ASSERT_EQ(x.rc, kOk);
  biff_sheet* s = x.sheet();
  // Row 8 has no ROW record: a 20-point cell in it, then the row fitted.
  cell_address c8{0, 7, 1};
  cell_format_change big{};
  big.font_size = 400;
  ASSERT_EQ(sheet_format_cell(x.book, &c8, &big), kOk);
  uint8_t changed = 9;
  ASSERT_EQ(sheet_autofit_row(s, 7, &changed), kOk);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(sheet_row_height(s, 7, nullptr), 449u);  // font height + 49
  ASSERT_EQ(sheet_autofit_row(s, 7, &changed), kOk);
  EXPECT_EQ(changed, 0);  // already fitted
  // A custom height is kept.
  ASSERT_EQ(sheet_set_row_height_custom(s, 7, 900), kOk);
  ASSERT_EQ(sheet_autofit_row(s, 7, &changed), kOk);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(sheet_row_height(s, 7, nullptr), 900u);
}

TEST(XlsEdit, FilledRowsCopyTheRunsFormats) {
  OpenXls x;
  ASSERT_EQ(x.rc, kOk);
  biff_sheet* s = x.sheet();
  cell_list* cells = sheet_cells(s);
  // Row 1's cells (A1 .. E1) are the list's first run; two rows of empty copies under a new row
  // far below them.
  cell_address far_a{0, 20, 0}, far_c{0, 20, 2};
  cell_format_change bold{};
  bold.weight = 700;
  ASSERT_EQ(sheet_format_cell(x.book, &far_a, &bold), kOk);
  ASSERT_EQ(sheet_format_cell(x.book, &far_c, &bold), kOk);
  uint32_t first = cell_list_find(cells, 0, 20), end = cell_list_count(cells);
  ASSERT_EQ(end - first, 2u);
  uint16_t xf = x.Info(0, 20).xf;
  ASSERT_EQ(sheet_fill_rows(s, first, end, 2), kOk);
  EXPECT_EQ(cell_list_count(cells), end + 4);
  for (uint32_t row : {21u, 22u})
    for (uint32_t col : {0u, 2u}) {
      cell_info info = x.Info(col, row);
      EXPECT_TRUE(info.flags & kInfoCellExists) << row << "," << col;
      EXPECT_EQ(info.xf, xf);
      EXPECT_EQ(x.Shown(col, row), "");
    }
  EXPECT_FALSE(x.Info(1, 21).flags & kInfoCellExists);
  // The list stays in order: every cell is found where it is.
  for (uint32_t i = 0; i < cell_list_count(cells); ++i) {
    cell_handle h = nullptr;
    ASSERT_NE(cell_list_get(&h, cells, i), nullptr);
    EXPECT_EQ(cell_list_find(cells, h->col, h->row), i);
    cell_handle_release(&h);
  }
  EXPECT_GE(sheet_row_count(s), 23u);
}

// ---- notes after sorting

TEST(XlsEdit, SortedNotesMoveWithTheirRows) {
  OpenXls x;
  ASSERT_EQ(x.rc, kOk);
  biff_sheet* s = x.sheet();
  uint8_t has = 0;
  ASSERT_EQ(sheet_has_note(s, 0, 1, &has), kOk);
  ASSERT_EQ(has, 1);
  // Rows 1..4 of A1:E4 sorted to the order 4, 2, 1, 3 (0-based rows 3, 1, 0, 2): row 2's note
  // lands on the second row.
  const uint32_t range[4] = {0, 0, 3, 4};
  const uint32_t order[4] = {3, 0, 1, 2};
  ASSERT_EQ(sheet_sort_notes(s, range, order, 4), kOk);
  ASSERT_EQ(sheet_has_note(s, 0, 1, &has), kOk);
  EXPECT_EQ(has, 0);
  ASSERT_EQ(sheet_has_note(s, 0, 2, &has), kOk);
  EXPECT_EQ(has, 1);
  // Refusals: reversed corners, an order entry outside the rows.
  const uint32_t reversed[4] = {3, 0, 0, 4}, cols_reversed[4] = {0, 4, 3, 0};
  const uint32_t outside[4] = {3, 0, 1, 9};
  EXPECT_EQ(sheet_sort_notes(s, reversed, order, 4), kErrUnknown);
  EXPECT_EQ(sheet_sort_notes(s, cols_reversed, order, 4), kErrUnknown);
  EXPECT_EQ(sheet_sort_notes(s, range, outside, 4), kErrUnknown);
  ASSERT_EQ(sheet_has_note(s, 0, 2, &has), kOk);
  EXPECT_EQ(has, 1);
}

// ---- structural edits

// Everything an edit can move, as text: cells with their values and formulas, row heights and
// hidden rows, column widths and hidden columns, merged ranges, notes, the used range.
std::string Layout(const OpenXls& x) {
  biff_sheet* s = x.sheet();
  std::ostringstream out;
  cell_list* cells = sheet_cells(s);
  for (uint32_t i = 0; i < cell_list_count(cells); ++i) {
    cell_handle h = nullptr;
    if (cell_list_get(&h, cells, i) == nullptr) continue;
    uint32_t col = h->col, row = h->row;
    cell_handle_release(&h);
    out << "cell " << row << "," << col << " " << x.Formula(col, row) << " xf " << x.Info(col, row).xf << "\n";
  }
  for (uint32_t r = 0; r < 14; ++r)
    out << "row " << r << " " << sheet_row_height(s, r, nullptr) << (sheet_row_hidden(s, r) ? " hidden" : "") << "\n";
  for (uint32_t c = 0; c < 8; ++c)
    out << "col " << c << " " << sheet_col_width(s, c, nullptr) << (sheet_col_hidden(s, c) ? " hidden" : "") << "\n";
  step_array merged{sizeof(merged_range), 0, 0, 10, nullptr};
  EXPECT_EQ(sheet_get_merged_ranges(s, &merged), kOk);
  for (uint32_t i = 0; i < merged.count; ++i) {
    const merged_range* m = static_cast<const merged_range*>(merged.data) + i;
    out << "merged " << m->first_row << "," << m->first_col << ":" << m->last_row << "," << m->last_col << "\n";
  }
  step_array_free(&merged);
  for (uint32_t r = 0; r < 14; ++r)
    for (uint32_t c = 0; c < 8; ++c) {
      uint8_t has = 0;
      EXPECT_EQ(sheet_has_note(s, c, r, &has), kOk);
      if (has) out << "note " << r << "," << c << "\n";
    }
  out << "used " << sheet_row_count(s) << "x" << sheet_col_count(s) << "\n";
  return out.str();
}

TEST(XlsEdit, RowInsertMovesCellsRowsMergesAndNotesAndDeleteTakesItBack) {
  OpenXls x;
  ASSERT_EQ(x.rc, kOk);
  biff_sheet* s = x.sheet();
  // A formula below the inserted rows and one above them reading across.
  ASSERT_EQ(x.Formula(1, 3).empty(), false);
  std::string before = Layout(x);
  ASSERT_EQ(shrec_insert_rows(reinterpret_cast<sheet_rec*>(s), 1, 2, nullptr), kOk);
  std::string after = Layout(x);
  EXPECT_EQ(x.Shown(1, 3), "12.5");  // B2 is B4 now
  EXPECT_EQ(x.Shown(1, 1), "");
  EXPECT_EQ(sheet_row_height(s, 4, nullptr), 600u);  // row 3 is row 5
  EXPECT_TRUE(sheet_row_hidden(s, 6));               // row 5 is row 7
  EXPECT_FALSE(sheet_row_hidden(s, 4));
  // The new rows take the settings of the row above them, shown.
  EXPECT_EQ(sheet_row_height(s, 1, nullptr), sheet_row_height(s, 0, nullptr));
  EXPECT_NE(after.find("merged 0,3:3,4"), std::string::npos) << after;  // D1:E2 straddled: D1:E4
  EXPECT_NE(after.find("note 3,0"), std::string::npos) << after;
  EXPECT_EQ(after.find("note 1,0"), std::string::npos) << after;
  // Formulas follow their cells.
  for (uint32_t r = 0; r < 8; ++r) {
    if (x.Formula(1, r).rfind("=", 0) == 0) {
      EXPECT_EQ(x.Formula(1, r).find("B2"), std::string::npos) << r;
    }
  }
  ASSERT_EQ(shrec_delete_rows(reinterpret_cast<sheet_rec*>(s), 1, 2, nullptr), kOk);
  EXPECT_EQ(Layout(x), before);
  // The stream's rows are indexed again as the open indexes them: nothing was lost.
  ASSERT_EQ(sheet_index_rows(x.b(), s), kOk);
  EXPECT_EQ(Layout(x), before);
}

TEST(XlsEdit, DeletedRowsTakeTheirMergesAndNotes) {
  OpenXls x;
  ASSERT_EQ(x.rc, kOk);
  biff_sheet* s = x.sheet();
  ASSERT_EQ(shrec_delete_rows(reinterpret_cast<sheet_rec*>(s), 0, 2, nullptr), kOk);
  std::string after = Layout(x);
  EXPECT_EQ(after.find("merged"), std::string::npos) << after;

  EXPECT_EQ(after.find("note"), std::string::npos) << after;
  // B4's SUM(B2:B3) is B2's and keeps the row that stays.
  EXPECT_EQ(x.Formula(1, 1), "=SUM(B1)");
  EXPECT_EQ(x.Shown(1, 0), "TRUE");
  EXPECT_EQ(sheet_row_height(s, 0, nullptr), 600u);
  EXPECT_TRUE(sheet_row_hidden(s, 2));
}

TEST(XlsEdit, ColumnInsertCopiesTheColumnBeforeShownAndDeleteTakesItBack) {
  OpenXls x;
  ASSERT_EQ(x.rc, kOk);
  biff_sheet* s = x.sheet();
  std::string before = Layout(x);
  uint32_t width_b = sheet_col_width(s, 1, nullptr);
  ASSERT_EQ(shrec_insert_columns(reinterpret_cast<sheet_rec*>(s), 2, 1, nullptr), kOk);
  EXPECT_FALSE(sheet_col_hidden(s, 2));  // the new C: B's width, shown
  EXPECT_EQ(sheet_col_width(s, 2, nullptr), width_b);
  EXPECT_TRUE(sheet_col_hidden(s, 3));  // the old C
  std::string after = Layout(x);
  EXPECT_NE(after.find("merged 0,4:1,5"), std::string::npos) << after;
  // Formatted cells of column B give the new column an empty cell of their format.
  cell_info b1 = x.Info(1, 0), c1 = x.Info(2, 0);
  EXPECT_TRUE(c1.flags & kInfoCellExists);
  EXPECT_EQ(c1.xf, b1.xf);
  EXPECT_EQ(x.Shown(2, 0), "");
  ASSERT_EQ(shrec_delete_columns(reinterpret_cast<sheet_rec*>(s), 2, 1, nullptr), kOk);
  EXPECT_EQ(Layout(x), before);
}

TEST(XlsEdit, InsertionsThatWouldPushContentOffTheSheetAreRefused) {
  OpenXls x;
  ASSERT_EQ(x.rc, kOk);
  sheet_rec* s = reinterpret_cast<sheet_rec*>(x.sheet());
  std::string before = Layout(x);
  struct Case {
    const char* what;
    bool rows;
    uint32_t first, count;
    code_t want;
  } const cases[] = {
      {"rows past the last row", true, 65530, 6, 0x07371716},
      {"columns past the last column", false, 250, 6, 0x07371716},
      {"B4's value pushed off", true, 0, 65533, 0x07371716},
      {"the merged range pushed off", false, 0, 252, 0x07371716},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    code_t rc = c.rows ? shrec_insert_rows(s, c.first, c.count, nullptr)
                       : shrec_insert_columns(s, c.first, c.count, nullptr);
    EXPECT_EQ(rc, c.want);
    EXPECT_EQ(Layout(x), before);
  }
  // Empty cells of the default format may go: ten rows in front of a sheet whose last rows hold
  // only such cells.
  cell_address far{0, 65530, 0};
  cell_format_change plain{};
  plain.weight = 700;
  ASSERT_EQ(sheet_format_cell(x.book, &far, &plain), kOk);
  EXPECT_EQ(shrec_insert_rows(s, 0, 10, nullptr), 0x07371716);  // a formatted cell is content
  cell_change_request reset{};
  reset.format_flags = kChangeXfIndex;
  reset.xf_index = 15;
  ASSERT_EQ(biff_sheet_set_cell_value(x.sheet(), 0, 65530, &reset, nullptr), kOk);
  EXPECT_EQ(shrec_insert_rows(s, 0, 10, nullptr), kOk);
  EXPECT_EQ(x.Shown(1, 11), "12.5");
}

// ---- the edited stream in a copy of the file, read by xlrd

// xlrd's reading of a file: cells, row heights and hidden rows, merged ranges, notes.
std::string XlrdDump(const std::string& path) {
  const char* script =
      "import sys, xlrd\n"
      "b = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n"
      "for s in b.sheets():\n"
      "  print('sheet', s.name, s.nrows, s.ncols)\n"
      "  for r in range(s.nrows):\n"
      "    for c in range(s.ncols):\n"
      "      v = s.cell(r, c)\n"
      "      if v.ctype: print('cell', r, c, v.ctype, repr(v.value))\n"
      "  for r in sorted(s.rowinfo_map):\n"
      "    i = s.rowinfo_map[r]\n"
      "    print('row', r, i.height, i.hidden, i.has_default_height)\n"
      "  print('merged', sorted(s.merged_cells))\n"
      "  print('notes', sorted(s.cell_note_map))\n";
  std::string script_path = path + ".py";
  std::ofstream(script_path) << script;
  return RunCommand("/usr/bin/python3 '" + script_path + "' '" + path + "' 2>&1");
}

// The model's stream in place of the file's "Workbook" stream, in a copy of the file.
void WriteStreamInto(const OpenXls& x, const std::string& copy) {
  std::filesystem::copy_file(x.file, copy);
  std::string bytes;
  biff_stream* st = x.b()->stream;
  char chunk[4096];
  for (uint32_t at = 0;;) {
    code_t error = kOk;
    uint32_t got = st->read(st->context, chunk, sizeof chunk, at, &error);
    bytes.append(chunk, got);
    at += got;
    if (got < sizeof chunk) break;
  }
  VFile file;
  std::u16string device = testfiles::DeviceName(copy);
  file.SetPath(device.c_str());
  ASSERT_EQ(file.Open(2), kOk);
  TestAllocator allocator;
  cfb_desc d{&file, MakeRawAllocator(&allocator), 0};
  cfb* container = nullptr;
  cfb_list* root = nullptr;
  ASSERT_EQ(cfb_open(&d, &container, &root), kOk);
  ASSERT_EQ(cfb_delete_stream(root, u"Workbook"), kOk);
  cfb_stream* s = nullptr;
  ASSERT_EQ(cfb_create_stream(root, u"Workbook", &s), kOk);
  code_t error = kOk;
  ASSERT_EQ(cfb_stream_write(s, bytes.data(), uint32_t(bytes.size()), 0, &error), bytes.size());
  ASSERT_EQ(cfb_stream_close(s), kOk);
  cfb_list_free(root);
  cfb_close(container);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(XlsEdit, EditedStreamReadsInXlrdWithThoseChangesOnly) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3 for xlrd";
  if (RunCommand("/usr/bin/python3 -c 'import xlrd' 2>&1") != "") GTEST_SKIP() << "python3-xlrd is not installed";
  OpenXls x;
  ASSERT_EQ(x.rc, kOk);
  biff_sheet* s = x.sheet();
  std::vector<std::string> original = Lines(XlrdDump(x.file));
  ASSERT_FALSE(original.empty());
  ASSERT_EQ(original[0].rfind("sheet Figures", 0), 0u) << original[0];
  // Heights and hiding: row 2 450 twips, row 4 hidden, row 5 shown, row 10 (no ROW record) 900.
  ASSERT_EQ(sheet_set_row_height_custom(s, 1, 450), kOk);
  ASSERT_EQ(sheet_set_row_hidden(s, 3, 1), kOk);
  ASSERT_EQ(sheet_set_row_hidden(s, 4, 0), kOk);
  ASSERT_EQ(sheet_set_row_height_custom(s, 9, 900), kOk);
  std::string copy = x.dir.File("edited.xls");
  WriteStreamInto(x, copy);
  std::vector<std::string> edited = Lines(XlrdDump(copy));
  std::vector<std::string> want;
  for (const std::string& line : original) {
    if (line.rfind("row 1 ", 0) == 0) want.push_back("row 1 450 0 0");
    else if (line.rfind("row 3 ", 0) == 0) want.push_back("row 3 300 1 0");
    else if (line.rfind("row 4 ", 0) == 0) want.push_back("row 4 300 0 0");
    else want.push_back(line);
    if (line.rfind("row 4 ", 0) == 0) want.push_back("row 9 900 0 0");
  }
  EXPECT_EQ(edited, want) << XlrdDump(copy);
}

TEST(XlsEdit, StreamAfterRowEditsReadsInXlrdWithTheRowsMoved) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3 for xlrd";
  if (RunCommand("/usr/bin/python3 -c 'import xlrd' 2>&1") != "") GTEST_SKIP() << "python3-xlrd is not installed";
  OpenXls x;
  ASSERT_EQ(x.rc, kOk);
  sheet_rec* s = reinterpret_cast<sheet_rec*>(x.sheet());
  ASSERT_EQ(shrec_insert_rows(s, 1, 2, nullptr), kOk);
  std::string copy = x.dir.File("inserted.xls");
  WriteStreamInto(x, copy);
  std::string dump = XlrdDump(copy);
  // Cells of rows 2 on are two rows down, and so are their row settings, the merge and the note.
  EXPECT_NE(dump.find("cell 3 1 2 12.5"), std::string::npos) << dump;
  EXPECT_NE(dump.find("cell 5 1 2 13.5"), std::string::npos) << dump;
  EXPECT_NE(dump.find("row 4 600 0 0"), std::string::npos) << dump;
  EXPECT_NE(dump.find("row 6 300 1 0"), std::string::npos) << dump;
  EXPECT_NE(dump.find("merged [(0, 4, 3, 5)]"), std::string::npos) << dump;
  EXPECT_NE(dump.find("notes [(3, 0)]"), std::string::npos) << dump;
  ASSERT_EQ(shrec_delete_rows(s, 1, 2, nullptr), kOk);
  std::string back = x.dir.File("deleted.xls");
  WriteStreamInto(x, back);
  EXPECT_EQ(XlrdDump(back), XlrdDump(x.file));
  // The note's row deleted: its NOTE, OBJ, shape and TXO records go, and the drawing still reads
  // (olefile and xlrd see the sheet without notes; the drawing's containers add up).
  ASSERT_EQ(shrec_delete_rows(s, 1, 1, nullptr), kOk);
  std::string noteless = x.dir.File("noteless.xls");
  WriteStreamInto(x, noteless);
  std::string without = XlrdDump(noteless);
  EXPECT_NE(without.find("notes []"), std::string::npos) << without;
  EXPECT_NE(without.find("cell 1 1 4 1"), std::string::npos) << without;  // B3's TRUE is B2
  const char* check =
      "import sys, struct, olefile\n"
      "d = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()\n"
      "p, ids, draw = 0, [], b''\n"
      "while p < len(d):\n"
      "  rid, n = struct.unpack('<HH', d[p:p + 4])\n"
      "  ids.append(rid)\n"
      "  if rid == 0xEC: draw += d[p + 4:p + 4 + n]\n"
      "  if rid == 0x0A and draw: break  # the first sheet's drawing only\n"
      "  p += 4 + n\n"
      "t, ln = struct.unpack('<HI', draw[2:8])\n"
      "print(hex(t), ln + 8 == len(draw), ids.count(0x1C), ids.count(0x1B6))\n";
  std::string script = x.dir.File("drawing.py");
  std::ofstream(script) << check;
  EXPECT_EQ(RunCommand("/usr/bin/python3 '" + script + "' '" + noteless + "'"), "0xf002 True 0 0\n");
}

}  // namespace
}  // namespace sheet_test

namespace sheet_test {
namespace {

// Enters a formula text into a cell.
code_t EnterFormula(OpenXls& x, uint32_t sheet_index, uint32_t col, uint32_t row, const char16_t* text) {
  void* sheet = book_sheet_at(x.book, sheet_index);
  parse_report report{};
  formula f{};
  code_t rc = formula_parse_text(text, nullptr, sheet, col, row, &report, &f);
  if (rc != kOk || report.kind != 0) return rc != kOk ? rc : kErrUnknown;
  calc_operand op{};
  operand_init_formula(&op, &f, nullptr);
  cell_change_request req{};
  req.content_flags = kChangeContent;
  req.operand = &op;  // the cell takes it over
  return sheet_set_cell_value(sheet, col, row, &req, nullptr);
}

TEST(XlsEdit, DeletedSheetLeavesTheTableAndTheStreamAndItsReferencesBecomeRef) {
  OpenXls x;
  ASSERT_EQ(x.rc, kOk);
  ASSERT_EQ(book_sheet_count(x.book), 2u);
  void* second = book_sheet_at(x.book, 1);
  ASSERT_EQ(EnterFormula(x, 0, 5, 0, u"Second!A1*2"), kOk);
  EXPECT_EQ(x.Shown(5, 0), "6");
  // Refusals first: a workbook of one sheet, the last visible sheet.
  struct Case {
    const char* what;
    uint8_t hide_first, hide_second;
    uint32_t sheet;
    code_t want;
  } const refusals[] = {
      {"the only visible sheet (the other hidden)", 0, 1, 0, 0x07371720},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.what);
    x.sheet(0)->visibility = c.hide_first;
    x.sheet(1)->visibility = c.hide_second;
    EXPECT_EQ(book_delete_sheet(x.book, static_cast<sheet_rec*>(book_sheet_at(x.book, c.sheet)), nullptr), c.want);
    EXPECT_EQ(book_sheet_count(x.book), 2u);
  }
  // A hidden sheet may go while a visible one stays.
  ASSERT_EQ(book_delete_sheet(x.book, static_cast<sheet_rec*>(second), nullptr), kOk);
  x.sheet(0)->visibility = 0;
  EXPECT_EQ(book_sheet_count(x.book), 1u);
  EXPECT_EQ(book_active_sheet(x.book), book_sheet_at(x.book, 0));
  EXPECT_EQ(x.Formula(5, 0), "=#REF!A1*2");
  EXPECT_EQ(x.Shown(5, 0), "#REF!");
  EXPECT_EQ(book_delete_sheet(x.book, static_cast<sheet_rec*>(book_sheet_at(x.book, 0)), nullptr), 0x0737171F);
  if (!std::filesystem::exists("/usr/bin/python3") || RunCommand("/usr/bin/python3 -c 'import xlrd' 2>&1") != "")
    return;
  // The stream without the sheet reads in xlrd as the one sheet left, its cells as they were.
  std::string copy = x.dir.File("deleted.xls");
  WriteStreamInto(x, copy);
  std::string dump = XlrdDump(copy), original = XlrdDump(x.file);
  EXPECT_EQ(dump.find("sheet Second"), std::string::npos) << dump;
  EXPECT_EQ(dump, original.substr(0, original.find("sheet Second"))) << dump;
}

}  // namespace
}  // namespace sheet_test
