/*
 * Runs a workbook engine against small books described in memory, and checks text measuring and
 * chart kind lookups on their own. A fixture test adds sheets, cells and formats to dump_, calls
 * Load once to turn that description into doc_, and then reads or edits the book through the
 * engine's functions. Changes to dump_ have to come before Load, since later calls work on doc_.
 * TearDown frees the book and expects the allocator to be back at zero bytes in use. The last two
 * tests need no book and compare plain functions with fixed numbers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "sheet/engine/font_metrics.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/formula_text.h"
#include "sheet/formula/formula.h"

namespace sheet_test {
namespace {

using namespace sheet;

DumpCell TextCell(uint32_t col, uint32_t row, const std::string& t) {
  DumpCell c;
  c.col = col;
  c.row = row;
  c.value.kind = 's';
  c.value.text = t;
  return c;
}

class BookFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dump_ = PlainBook();
    swap_ = std::make_unique<TestFile>(dir_.File("swap"));
  }
  // A test whose Load failed may have no book, hence the null test. The byte count is read after
  // the free, because until then the book still holds its memory.
  void TearDown() override {
    if (doc_ != nullptr) book_free(doc_);
    EXPECT_EQ(allocator_.used, 0u);
  }
  // The index follows the order of calls, so the first sheet added is At(0) and the second At(1).
  // Fill the returned sheet before adding another: growing the container may move its elements and
  // leave the reference dangling.
  DumpSheet& Sheet(const std::string& name) {
    dump_.sheets.emplace_back();
    DumpSheet& s = dump_.sheets.back();
    s.name = name;
    s.index = uint32_t(dump_.sheets.size() - 1);
    return s;
  }
  // Returns void because ASSERT_EQ needs that. A failed assertion here ends Load itself, not the
  // test that called it.
  void Load() {
    engine_env env = MakeEnv(&allocator_, swap_.get());
    ASSERT_EQ(LoadPackage(dump_, env, &doc_), kOk);
  }
  void* At(uint32_t i) { return book_sheet_at(doc_, i); }

  // Declared first and so destroyed last: the swap file object is gone before the directory its
  // path came from.
  TempDir dir_;
  TestAllocator allocator_;
  std::unique_ptr<TestFile> swap_;
  DumpBook dump_;
  package_doc* doc_ = nullptr;
};

// Formulas saved without results (as generators write them) are calculated at open, in the
// order they read each other; a stored result stays as the file has it.
TEST_F(BookFixture, FormulasSavedWithoutResultsAreCalculatedAtOpen) {
  DumpSheet& s = Sheet("Sheet1");
  // Builds a formula cell and leaves the row at its default; the reader below looks in row 0. An
  // empty value stands for a formula saved without a result.
  auto formula = [](uint32_t col, const char* text, DumpValue value) {
    DumpCell c;
    c.col = col;
    c.has_formula = true;
    c.formula = text;
    c.value = value;
    return c;
  };
  DumpCell two;
  two.value = DumpValue{'n', 2, ""};
  // A1 is 2, B1 is C1*3, C1 is A1+1 and D1 is A1*10 with a stored 7. B1 comes before C1 yet reads
  // it, so C1 has to become 3 first for B1 to become 9. In file order B1 would miss that value. D1
  // stays 7, though calculating it would give 20.
  s.cells = {two, formula(1, "C1*3", {}), formula(2, "A1+1", {}), formula(3, "A1*10", DumpValue{'n', 7, ""})};
  Load();
  // Gives "none" for a missing cell or value and "empty" for one not calculated, so a failure
  // shows which of the two happened.
  auto value = [&](uint32_t col) {
    cell_handle h = nullptr;
    EXPECT_EQ(sheet_get_cell(At(0), col, 0, &h), kOk);
    const calc_value* v = h != nullptr ? operand_value(&h->content) : nullptr;
    std::string text = v == nullptr ? "none" : v->kind == kValueEmpty ? "empty" : std::to_string(value_to_number(v));
    // The value lies inside the cell, so the text is made before the handle is let go.
    cell_handle_release(&h);
    return text;
  };
  // Both sides go through std::to_string, which makes them agree on the number of decimals.
  EXPECT_EQ(value(1), std::to_string(9.0));
  EXPECT_EQ(value(2), std::to_string(3.0));
  EXPECT_EQ(value(3), std::to_string(7.0));
}

TEST_F(BookFixture, UniqueSheetNames) {
  Sheet("Sheet1");
  Sheet("Sheet3");
  Sheet("sheet4");
  Load();
  // A null prefix means "Sheet". Number 1 is taken and 2 is free, so the gap is filled instead of
  // counting on after 4. The last prefix already has 31 characters, the limit for a sheet name, so
  // its final full stop gives way to the digit: 30 characters kept plus "1" makes 31.
  struct Case {
    const char16_t* prefix;
    const char16_t* want;
  } cases[] = {
      {nullptr, u"Sheet2"},
      {u"Chart", u"Chart1"},
      {u"A prefix of thirty-one letters.", u"A prefix of thirty-one letters1"},
  };
  for (const Case& c : cases) {
    wchar* name = nullptr;
    ASSERT_EQ(book_unique_sheet_name(doc_, &name, c.prefix), kOk);
    EXPECT_EQ(std::u16string(name), c.want);
    EXPECT_LE(wstr_len(name), 31u);
    // The name belongs to the caller and is released with std::free.
    std::free(name);
  }
}

TEST_F(BookFixture, LowerCaseNamesCountAsTaken) {
  // Differs from the first candidate "Sheet1" in case alone, which is enough to push the answer on
  // to 2.
  Sheet("sheet1");
  Load();
  wchar* name = nullptr;
  ASSERT_EQ(book_unique_sheet_name(doc_, &name, nullptr), kOk);
  EXPECT_EQ(std::u16string(name), u"Sheet2");
  std::free(name);
}

TEST_F(BookFixture, SheetsAreFoundByTheirWholeNameCaseBlind) {
  // The longer name comes first on purpose: a search that accepted a matching beginning would
  // answer 0 for "Sheet1".
  Sheet("Sheet10");
  Sheet("Sheet1");
  Load();
  EXPECT_EQ(book_find_sheet_index(doc_, u"Sheet1", -1), 1);
  EXPECT_EQ(book_find_sheet_index(doc_, u"SHEET10", -1), 0);
  // A length of 6 limits the name to "Sheet1" and ignores the rest; -1 takes the text up to its
  // terminator.
  EXPECT_EQ(book_find_sheet_index(doc_, u"Sheet1xyz", 6), 1);
  EXPECT_EQ(book_find_sheet_index(doc_, u"Sheet", -1), -1);
  EXPECT_EQ(book_sheet_at(doc_, 2), nullptr);
  EXPECT_EQ(sheet_index(nullptr), -1);
  // A record that points at the book but is not in its list gets 2, the number of sheets, which is
  // one past the last valid index. A null sheet gets -1, so a caller has to check both ends.
  sheet_rec stray{};
  stray.model = 1;
  stray.document = doc_;
  EXPECT_EQ(sheet_index(&stray), 2);
  EXPECT_EQ(sheet_book(At(1)), doc_);
}

TEST_F(BookFixture, ActiveSheetCarriesTheSelectedTabBit) {
  Sheet("A");
  Sheet("B");
  Load();
  uint8_t w[20];
  sheet_get_window_settings(At(0), w);
  // The first sheet is active after opening without being chosen. Activating the second has to
  // clear this bit on the first as well as set it on the second, or two tabs would count as
  // selected.
  EXPECT_TRUE(w[1] & 0x02);
  ASSERT_EQ(book_set_active_sheet(doc_, At(1)), kOk);
  sheet_get_window_settings(At(0), w);
  EXPECT_FALSE(w[1] & 0x02);
  EXPECT_EQ(w[0], 0xB6);
  sheet_get_window_settings(At(1), w);
  EXPECT_TRUE(w[1] & 0x02);
  EXPECT_EQ(book_active_sheet(doc_), At(1));
}

TEST_F(BookFixture, FindText) {
  DumpSheet& a = Sheet("A");
  a.cells = {TextCell(0, 0, "apple"), NumberCell(1, 0, 12.5), TextCell(0, 3, "pear")};
  DumpSheet& b = Sheet("B");
  b.cells = {TextCell(2, 2, "Pineapple")};
  Load();
  // The first field picks the scope: 0 searches the active sheet, 1 the whole book.
  find_request only_here{0, u"pear", 0};
  // The selection already stands on the one match, A4, so the search has to go round the sheet and
  // come back to the same cell.
  sheet_set_selection(At(0), 0, 3, 0, 3);
  EXPECT_EQ(book_find_text(doc_, &only_here), kOk);
  uint32_t c, r, lc, lr;
  sheet_get_selection(At(0), &c, &r, &lc, &lr);
  EXPECT_EQ(r, 3u);
  find_request none{1, u"plum", 0};
  EXPECT_EQ(book_find_text(doc_, &none), kErrNotFound);
  // Matches inside the shown text of 12.5. The selection is in row 3 and the cell in row 0, so
  // this search also wraps past the end.
  find_request number{0, u"2.5", 0};
  EXPECT_EQ(book_find_text(doc_, &number), kOk);
  sheet_get_selection(At(0), &c, &r, &lc, &lr);
  EXPECT_EQ(c, 1u);
  EXPECT_EQ(r, 0u);
  // The selection is now B1 of sheet A, past "apple" in A1, so the next match is "Pineapple" on
  // sheet B. It is found regardless of case and inside a word, and the search makes that sheet
  // active.
  find_request everywhere{1, u"APPLE", 0};
  EXPECT_EQ(book_find_text(doc_, &everywhere), kOk);
  EXPECT_EQ(book_active_sheet(doc_), At(1));
  sheet_get_selection(At(1), &c, &r, &lc, &lr);
  EXPECT_EQ(c, 2u);
  EXPECT_EQ(r, 2u);
  // An empty text is refused as a bad parameter, which callers can tell apart from a text that was
  // not found.
  find_request empty{0, u"", 0};
  EXPECT_EQ(book_find_text(doc_, &empty), kErrInvalidParameter);
}

TEST_F(BookFixture, FreezeAtTheSelection) {
  Sheet("A");
  Load();
  void* s = At(0);
  // With A1 selected there is nothing above or to the left to hold in place, so the call leaves
  // the panes unfrozen.
  sheet_set_selection(s, 0, 0, 0, 0);
  sheet_freeze_at_selection(s);
  EXPECT_FALSE(sheet_panes_frozen(s));
  // Column 2 and row 3 freeze the two columns and three rows before the cell, which are the first
  // two numbers of the pane.
  sheet_set_selection(s, 2, 3, 2, 3);
  sheet_freeze_at_selection(s);
  EXPECT_TRUE(sheet_panes_frozen(s));
  uint16_t pane[5];
  sheet_get_pane(s, pane);
  EXPECT_EQ(pane[0], 2);
  EXPECT_EQ(pane[1], 3);
  EXPECT_EQ(pane[4], 0);
  sheet_unfreeze(s);
  EXPECT_FALSE(sheet_panes_frozen(s));
  sheet_get_pane(s, pane);
  EXPECT_EQ(pane[4], 3);
}

TEST_F(BookFixture, ColumnGeometry) {
  DumpSheet& s = Sheet("A");
  s.cols = {DumpCol{2, 9, 0, 20, true, false}, DumpCol{12, 13, 0, 5, true, true}};
  Load();
  void* sheet = At(0);
  const uint32_t digit = 111, def = 8 * digit;
  EXPECT_EQ(static_cast<sheet_rec*>(sheet)->digit_width, digit);
  // Setting one column inside the range 2-9 splits it into 2-4, 5 and 6-9. With the untouched
  // range 12-13 that makes four, and the outer parts keep the width of 20 characters.
  ASSERT_EQ(sheet_set_col_width(sheet, 5, 1234), kOk);
  chunk_array* cols = shrec_col_info(static_cast<sheet_rec*>(sheet), nullptr);
  ASSERT_EQ(cols->count, 4u);
  auto range = [&](uint32_t i) { return static_cast<col_info*>(chunk_array_at(cols, i)); };
  EXPECT_EQ(range(0)->first, 2u);
  EXPECT_EQ(range(0)->last, 4u);
  EXPECT_EQ(range(1)->first, 5u);
  EXPECT_EQ(range(1)->last, 5u);
  EXPECT_EQ(range(2)->first, 6u);
  EXPECT_EQ(range(2)->last, 9u);
  EXPECT_EQ(range(2)->width, 20.0 * digit);
  EXPECT_EQ(sheet_col_width(sheet, 5, nullptr), 1234u);
  EXPECT_EQ(sheet_col_width(sheet, 12, nullptr), 0u);
  // The left edge adds up the widths before column 14: 3552 for four default columns, 15540 for
  // seven wide ones and 1234 for column 5, which is 20326. The hidden pair adds nothing.
  uint64_t left = 0;
  sheet_col_width(sheet, 14, &left);
  // Columns 0-1 default, 2-4 and 6-9 at 20 characters, 5 at 1234, 10-11 default, 12-13 hidden.
  EXPECT_EQ(left, uint64_t(4 * def + 7 * 20 * digit + 1234));
  // No stored range covers column 0, so hiding it has to create one without touching its
  // neighbour: column 1 keeps the default width and moves to the left edge.
  ASSERT_EQ(sheet_set_col_hidden(sheet, 0, 1), kOk);
  EXPECT_TRUE(sheet_col_hidden(sheet, 0));
  EXPECT_EQ(sheet_col_width(sheet, 1, &left), def);
  EXPECT_EQ(left, 0u);
}

TEST_F(BookFixture, RowGeometry) {
  DumpSheet& s = Sheet("A");
  s.default_height = 300;
  s.rows = {DumpRow{2, 600, false, true}, DumpRow{4, 450, true, true}};
  Load();
  void* sheet = At(0);
  uint64_t top = 0;
  // Two default rows of 300 lie above, so row 2 starts at 600, which happens to equal its own
  // height.
  EXPECT_EQ(sheet_row_height(sheet, 2, &top), 600u);
  EXPECT_EQ(top, 600u);
  EXPECT_EQ(sheet_row_height(sheet, 4, &top), 0u);
  uint64_t next = 0;
  sheet_row_height(sheet, 5, &next);
  // A hidden row takes no space, so rows 4 and 5 start at the same place: 300 + 300 + 600 + 300 =
  // 1500.
  EXPECT_EQ(top, next);
  uint32_t h, flags;
  shrec_row_metrics(static_cast<sheet_rec*>(sheet), 4, &top, &h, &flags);
  EXPECT_EQ(flags, 32u);
  // The call with 32768 leaves the row hidden. Once shown, the row has the default height of 300,
  // neither its former 450 nor the number passed.
  ASSERT_EQ(sheet_set_row_height_custom(sheet, 4, 32768), kOk);
  EXPECT_TRUE(sheet_row_hidden(sheet, 4));
  ASSERT_EQ(sheet_set_row_hidden(sheet, 4, 0), kOk);
  EXPECT_EQ(sheet_row_height(sheet, 4, nullptr), 300u);
  EXPECT_EQ(sheet_row_at_y(sheet, 0), 0u);
  // Row 2 covers 600 to 1199 and row 3 covers 1200 to 1499, so 650 falls in row 2 and 1300 in row
  // 3.
  EXPECT_EQ(sheet_row_at_y(sheet, 650), 2u);
  EXPECT_EQ(sheet_row_at_y(sheet, 1300), 3u);
}

TEST_F(BookFixture, NotesMergesAndDimension) {
  DumpSheet& s = Sheet("A");
  s.notes = {DumpNote{1, 1, "a note"}};
  s.merges = {merged_range{0, 0, 1, 3}};
  // These are the last column and last row, counted from zero, so the counts checked at the end
  // are one higher: 4 columns and 10 rows.
  s.dim[2] = 3;
  s.dim[3] = 9;
  Load();
  void* sheet = At(0);
  // Starts at a value that is neither answer, so a call that wrote nothing would show.
  uint8_t has = 9;
  ASSERT_EQ(sheet_has_note(sheet, 1, 1, &has), kOk);
  EXPECT_EQ(has, 1);
  note_entry* n = static_cast<note_entry*>(chunk_array_at(shrec_notes(static_cast<sheet_rec*>(sheet)), 0));
  // The entry belongs to the book, so the pointer must be cleared once its text is freed, before
  // the book looks at it again or is freed itself.
  std::free(n->text);
  n->text = nullptr;  // a note without text is no note
  ASSERT_EQ(sheet_has_note(sheet, 1, 1, &has), kOk);
  EXPECT_EQ(has, 0);
  // Starts as a junk pointer to prove that the call clears it. A missing note is reported by kOk
  // with a null copy, so callers have to test the pointer too.
  note_copy* copy = reinterpret_cast<note_copy*>(1);
  ASSERT_EQ(sheet_get_note(sheet, 1, 1, &copy), kOk);
  EXPECT_EQ(copy, nullptr);
  step_array merged{};
  ASSERT_EQ(sheet_get_merged_ranges(sheet, &merged), kOk);
  ASSERT_EQ(merged.count, 1u);
  EXPECT_EQ(static_cast<merged_range*>(merged.data)->last_col, 3u);
  step_array_free(&merged);
  EXPECT_EQ(sheet_row_count(sheet), 10u);
  EXPECT_EQ(sheet_col_count(sheet), 4u);
}

TEST_F(BookFixture, FormatTables) {
  Sheet("A");
  dump_.numfmts = {{164, "0.0%"}, {170, "#,##0.0"}};
  Load();
  uint32_t id = 0;
  // "0.00" is the built-in format 2, so its id comes back and the table keeps its two custom
  // entries.
  ASSERT_EQ(wbrec_numfmt_find_or_add(doc_, &id, u"0.00"), kOk);
  EXPECT_EQ(id, 2u);
  EXPECT_EQ(wbrec_num_formats(doc_)->count, 2u);
  // A new format gets the highest id plus one, 170 + 1 = 171; the free ids from 165 on are not
  // used.
  ASSERT_EQ(wbrec_numfmt_find_or_add(doc_, &id, u"0.000"), kOk);
  EXPECT_EQ(id, 171u);
  EXPECT_EQ(std::u16string(book_number_format(doc_, 171, nullptr)), u"0.000");
  EXPECT_EQ(book_number_format(doc_, 30, nullptr), nullptr);

  font_entry f{};
  f.name = const_cast<wchar*>(u"Calibri");
  f.size = 11;
  f.family = 2;
  f.color[0] = 0xFF;
  f.charset = 7;
  uint32_t index = 9;
  ASSERT_EQ(wbrec_font_find_or_add(doc_, &index, &f), kOk);
  EXPECT_EQ(index, 0u);  // charset is not compared
  f.style = kFontStrike;
  ASSERT_EQ(wbrec_font_find_or_add(doc_, &index, &f), kOk);
  EXPECT_EQ(index, 1u);  // strike is

  // Copied out of the table, so that adding formats later cannot change what the comparisons start
  // from.
  xf_entry plain = *static_cast<xf_entry*>(chunk_array_at(wbrec_xfs(doc_), 0));
  xf_entry wrapped = plain;
  wrapped.text_options = 1;
  EXPECT_FALSE(xf_equal(&plain, &wrapped));
  xf_entry turned = plain;
  turned.rotation = 90;
  EXPECT_FALSE(xf_equal(&plain, &turned));
  uint32_t xf = 0;
  ASSERT_EQ(wbrec_xf_find_or_add(doc_, &wrapped, &xf), kOk);
  EXPECT_EQ(xf, 1u);

  fill_entry hatch{5, {0xFF, 1, 2, 3}, {0xFF, 4, 5, 6}};
  uint32_t a = 0, b = 0;
  ASSERT_EQ(wbrec_fill_find_or_add(doc_, &a, &hatch), kOk);
  ASSERT_EQ(wbrec_fill_find_or_add(doc_, &b, &hatch), kOk);
  // Adding the same patterned fill twice gives two entries, while the solid fill below is found
  // again. Equal fills therefore need not have equal indexes.
  EXPECT_NE(a, b);
  fill_entry solid{1, {0xFF, 1, 2, 3}, {0, 0, 0, 0}};
  ASSERT_EQ(wbrec_fill_find_or_add(doc_, &a, &solid), kOk);
  ASSERT_EQ(wbrec_fill_find_or_add(doc_, &b, &solid), kOk);
  EXPECT_EQ(a, b);
}

TEST_F(BookFixture, ColoursAndSharedStrings) {
  Sheet("A");
  Load();
  uint8_t c[4];
  ASSERT_EQ(book_named_color(doc_, "accent1", c), kOk);
  EXPECT_EQ(c[1], 0x4F);
  EXPECT_EQ(c[3], 0xBD);
  // An unknown name is no error: the call succeeds and gives opaque black.
  ASSERT_EQ(book_named_color(doc_, "unknown", c), kOk);
  EXPECT_EQ(c[0], 0xFF);
  EXPECT_EQ(c[1] | c[2] | c[3], 0);
  uint8_t red[4] = {0xFF, 0xFF, 0, 0};
  // Red stands at 2 and again at 10, because the first eight indexed colours repeat as 8 to 15.
  // The exact colour is answered with the first of them, a merely similar one with the second.
  EXPECT_EQ(book_nearest_color(doc_, red), 2u);
  uint8_t near_red[4] = {0xFF, 0xF0, 0x10, 0x08};
  EXPECT_EQ(book_nearest_color(doc_, near_red), 10u);  // the default palette's red
  ASSERT_EQ(book_palette_color(doc_, 64, c), kOk);
  EXPECT_EQ(c[1], 0);
  ASSERT_EQ(book_palette_color(doc_, 65, c), kOk);
  EXPECT_EQ(c[1], 255);
  ASSERT_EQ(book_palette_color(doc_, 19, c), kOk);
  EXPECT_EQ(c[1], 0x80);

  // Longer than the 32767 characters a cell may hold, so the stored text is cut to that length
  // instead of being refused.
  std::string big(40000, 'x');
  ASSERT_EQ(wbrec_add_shared_string(doc_, 0, big.c_str()), kOk);
  ASSERT_EQ(wbrec_add_shared_string(doc_, 0, "next"), kOk);
  EXPECT_EQ(wbrec_add_shared_string(doc_, 1, "bad"), kErrUnknown);
  EXPECT_EQ(wbrec_add_shared_string(doc_, 0, nullptr), kErrUnknown);
  const wchar* text = nullptr;
  ASSERT_EQ(wbrec_shared_string(doc_, 0, &text), kOk);
  EXPECT_EQ(wstr_len(text), 32767u);
  ASSERT_EQ(wbrec_shared_string(doc_, 1, &text), kOk);
  EXPECT_EQ(std::u16string(text), u"next");
  EXPECT_TRUE(book_is_pool_text(doc_, text));
  // The two refused calls took up no index, so nothing follows "next". A failed lookup also clears
  // the pointer, which still held the previous text.
  EXPECT_EQ(wbrec_shared_string(doc_, 2, &text), kErrUnknown);
  EXPECT_EQ(text, nullptr);
}

TEST_F(BookFixture, AreaCellsAcrossSheetsAndNarrowing) {
  for (const char* name : {"S1", "S2", "S3"}) {
    DumpSheet& s = Sheet(name);
    // The value tells where a cell lies: sheet index times 100 plus the row, so 201 is row 1 of
    // the third sheet.
    for (uint32_t row = 0; row < 10; ++row) s.cells.push_back(NumberCell(0, row, double(s.index * 100 + row)));
  }
  Load();
  // The formula is evaluated as if it stood in row 4, column 2 of the first sheet; the narrowing
  // below depends on that row.
  calc_context ctx{nullptr, nullptr, At(0), 4, 2, nullptr};
  area_ref three{{reinterpret_cast<uintptr_t>(At(0)), 1, 0, 0, 0},
                 {reinterpret_cast<uintptr_t>(At(2)), 1, 0, 0, 0}};
  cell_handle h = nullptr;
  // The area is one cell deep through three sheets, so index 2 picks the third sheet and index 3
  // lies past the end.
  ASSERT_EQ(area_cell_at(&h, &three, 2, 0, &ctx), kOk);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->content.u.value.u.d, 201);
  cell_handle_release(&h);
  EXPECT_EQ(area_cell_at(&h, &three, 3, 0, &ctx), kSheetErrValue);

  calc_operand err{};
  // A single column is narrowed to the cell in the evaluated row, here A5. That fails with a value
  // error when the area has two columns or does not reach row 4, and with a reference error when
  // its sheet was deleted.
  area_ref column{{kRefSheetSelf, 0, 0, 0, 0}, {kRefSheetSelf, 9, 0, 0, 0}};
  ASSERT_EQ(operand_deref_cell(&err, &h, &column, &ctx), kOk);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->row, 4u);
  cell_handle_release(&h);
  area_ref wide{{kRefSheetSelf, 0, 0, 0, 0}, {kRefSheetSelf, 9, 1, 0, 0}};
  EXPECT_EQ(operand_deref_cell(&err, &h, &wide, &ctx), kSheetErrValue);
  EXPECT_EQ(err.u.value.u.error, uint32_t(kErrorValue));
  area_ref below{{kRefSheetSelf, 19, 0, 0, 0}, {kRefSheetSelf, 29, 0, 0, 0}};
  EXPECT_EQ(operand_deref_cell(&err, &h, &below, &ctx), kSheetErrValue);
  area_ref gone{{kRefSheetDeleted, 0, 0, 0, 0}, {kRefSheetDeleted, 9, 0, 0, 0}};
  EXPECT_EQ(operand_deref_cell(&err, &h, &gone, &ctx), kSheetErrRef);
  EXPECT_EQ(err.u.value.u.error, uint32_t(kErrorRef));

  // An argument read through an area takes the cell of the evaluated row.
  calc_operand arg{};
  ASSERT_EQ(operand_init_area(&arg, &column), kOk);
  double d = 0;
  ASSERT_EQ(operand_arg_number(&arg, &err, &d, &ctx, 0), kOk);
  EXPECT_EQ(d, 4);
  EXPECT_EQ(operand_arg_number(&arg, &err, &d, &ctx, kCoerceRefuseArea), kSheetErrValue);
  cell_handle probe = nullptr;
  ASSERT_EQ(sheet_get_cell(At(0), 0, 4, &probe), kOk);
  // One hold is the sheet's and one is the probe's own; a third would mean that the reader had
  // leaked a handle.
  EXPECT_EQ(probe->refs, 2);  // the argument reader released its hold
  cell_handle_release(&probe);
  operand_free(&arg);
}

TEST_F(BookFixture, FormattingACellKeepsItsOwnWrapAndFindsEqualFormats) {
  DumpSheet& s = Sheet("A");
  s.cells = {NumberCell(0, 0, 1), NumberCell(1, 0, 2)};
  DumpXf wrapped;
  wrapped.wrap = true;
  dump_.xfs.push_back(wrapped);  // format 1: wrap text
  s.cells[1].xf = 1;
  Load();
  cell_format_change bold{};
  bold.weight = 700;
  // Addresses give sheet, row, column, while sheet_get_cell takes the column first. So b is B1 and
  // is read back as 1, 0.
  cell_address a{0, 0, 0}, b{0, 0, 1};
  ASSERT_EQ(sheet_format_cell(doc_, &a, &bold), kOk);
  ASSERT_EQ(sheet_format_cell(doc_, &b, &bold), kOk);
  cell_handle ha = nullptr, hb = nullptr;
  ASSERT_EQ(sheet_get_cell(At(0), 0, 0, &ha), kOk);
  ASSERT_EQ(sheet_get_cell(At(0), 1, 0, &hb), kOk);
  // Both cells turn bold and share one new font, but they need separate formats because only the
  // second one wraps its text.
  EXPECT_NE(ha->xf, hb->xf);
  const xf_entry* xa = static_cast<xf_entry*>(chunk_array_at(wbrec_xfs(doc_), ha->xf));
  const xf_entry* xb = static_cast<xf_entry*>(chunk_array_at(wbrec_xfs(doc_), hb->xf));
  EXPECT_EQ(xa->text_options & 1, 0u);
  EXPECT_EQ(xb->text_options & 1, 1u);
  EXPECT_EQ(xa->font, xb->font);
  EXPECT_TRUE(static_cast<font_entry*>(chunk_array_at(wbrec_fonts(doc_), xa->font))->style & kFontBold);
  EXPECT_TRUE(ha->flags & kCellChanged);
  cell_handle_release(&ha);
  cell_handle_release(&hb);
  // A second cell made bold finds the same format; an empty cell gets one to hold it.
  const uint32_t formats = wbrec_xfs(doc_)->count;
  cell_address empty{0, 5, 5};
  cell_format_change fill{};
  fill.fill = 1;
  fill.fill_color = 10;
  ASSERT_EQ(sheet_format_cell(doc_, &empty, &fill), kOk);
  cell_info info{};
  // The flags go both ways: they ask for parts going in and report what was found coming out, such
  // as whether the cell exists.
  info.flags = kInfoFill | kInfoFormat;
  ASSERT_EQ(sheet_get_cell_info(At(0), 5, 5, &info, nullptr), kOk);
  EXPECT_TRUE(info.flags & kInfoCellExists);
  EXPECT_EQ(info.fill_pattern, 1);
  EXPECT_EQ(info.back_color[1], 0xFF);
  // A solid fill's colour is its foreground, reported as the pattern colour too (the grid and
  // the colour picker start from it).
  uint8_t chosen[4];
  wbrec_palette_color(doc_, 10, chosen);
  EXPECT_EQ(std::memcmp(info.pattern_color, chosen, 3), 0);
  EXPECT_EQ(wbrec_xfs(doc_)->count, formats + 1);
}

// Stands in for the real chart reader. It fails when no loader with a colour lookup is passed, so
// a successful load also proves that the sheet supplied one. The odd code for "broken" is easy to
// recognise when it has to come back unchanged.
code_t LoadStubChart(void*, void* ref, chart_entry*, chart* rec, const chart_loader* loader) {
  if (loader == nullptr || loader->named_color == nullptr) return kErrUnknown;
  if (std::strcmp(static_cast<const char*>(ref), "broken") == 0) return 0x0737ABCD;
  rec->type = 3;
  rec->title.text = wstr_dup(u"Sales");
  return kOk;
}

TEST_F(BookFixture, ChartEntriesLoadOnFirstUse) {
  Sheet("A");
  Load();
  sheet_rec* s = static_cast<sheet_rec*>(At(0));
  s->ops.load_chart = LoadStubChart;
  for (const char* ref : {"chart1", "broken"}) {
    chart_entry e{};
    e.part_ref = cstr_dup(ref);
    e.text = wstr_dup(ref[0] == 'c' ? u"First" : u"Second");
    // The strings are allocated copies because the entry takes them over; the local struct itself
    // is gone after this pass.
    e.kind = 0;
    ASSERT_EQ(chunk_array_push(shrec_charts(s), &e), kOk);
  }
  chart c{};
  uint8_t flag = 0;
  // Index -1 loads the first chart, as the record kept in entry 0 shows.
  ASSERT_EQ(sheet_load_chart(s, &c, &flag, -1), kOk);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(c.type, 3u);
  EXPECT_EQ(std::u16string(c.title.text), u"Sales");
  chart_entry* first = static_cast<chart_entry*>(chunk_array_at(shrec_charts(s), 0));
  chart* loaded = first->rec;
  // The caller's copy is its own: freeing it leaves the entry's record whole.
  EXPECT_NE(c.title.text, loaded->title.text);
  chart_free_contents(&c);
  EXPECT_EQ(std::u16string(loaded->title.text), u"Sales");
  ASSERT_EQ(sheet_load_chart(s, &c, &flag, 0), kOk);
  EXPECT_EQ(first->rec, loaded);  // loaded once
  chart_free_contents(&c);
  EXPECT_EQ(sheet_load_chart(s, &c, &flag, 1), 0x0737ABCDu);
  // A failed load keeps no record in the entry, so a half-filled chart is never taken for a loaded
  // one.
  EXPECT_EQ(static_cast<chart_entry*>(chunk_array_at(shrec_charts(s), 1))->rec, nullptr);
  EXPECT_EQ(sheet_load_chart(s, &c, &flag, 2), kErrUnknown);
  uint32_t kind = 9;
  // The kind comes from the entry itself, so it can be read even for the chart that does not load.
  EXPECT_EQ(sheet_chart_type(s, 1, &kind), kOk);
  EXPECT_EQ(kind, 0u);
  chunk_array names{};
  ASSERT_EQ(sheet_chart_names(doc_, s, &names), kOk);
  ASSERT_EQ(names.count, 2u);
  EXPECT_EQ(std::u16string(*static_cast<wchar**>(chunk_array_at(&names, 1))), u"Second");
  // The names are copies owned by the caller: free each string first, then the array that holds
  // the pointers.
  for (uint32_t i = 0; i < names.count; ++i) std::free(*static_cast<wchar**>(chunk_array_at(&names, i)));
  chunk_array_free(&names);
}

TEST_F(BookFixture, NotesFollowSortedRowsAndFormulaRangesAreFound) {
  DumpSheet& s = Sheet("A");
  s.notes = {DumpNote{1, 2, "two"}, DumpNote{1, 4, "four"}, DumpNote{5, 4, "outside"}};
  s.cells = {NumberCell(0, 0, 1), NumberCell(0, 1, 2), NumberCell(1, 1, 3)};
  s.cells[0].has_formula = true;
  s.cells[0].formula = "A2:B2*2";
  s.arrays = {"A1:B2"};
  Load();
  void* sheet = At(0);
  // First row, first column, last row, last column. The third note lies in column 5, outside
  // columns 0 to 3, and so must not move.
  const uint32_t range[4] = {2, 0, 4, 3};
  // Entry i names the old row that moves to row 2 + i, so the note "four" from row 4 ends up in
  // row 2.
  const uint32_t order[3] = {4, 3, 2};  // row 4 now first, row 2 last
  ASSERT_EQ(sheet_sort_notes(sheet, range, order, 3), kOk);
  uint8_t has = 0;
  sheet_has_note(sheet, 1, 2, &has);
  EXPECT_EQ(has, 1);
  note_copy* note = nullptr;
  ASSERT_EQ(sheet_get_note(sheet, 1, 2, &note), kOk);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(std::u16string(note->text), u"four");
  std::free(note->text);
  std::free(note);
  sheet_has_note(sheet, 5, 4, &has);
  EXPECT_EQ(has, 1);  // outside the range: stays
  // A range whose first row lies after its last is refused, and so is an order naming a row
  // outside the range, such as 9.
  const uint32_t reversed[4] = {4, 0, 2, 3};
  EXPECT_EQ(sheet_sort_notes(sheet, reversed, order, 3), kErrUnknown);
  const uint32_t stray[1] = {9};
  EXPECT_EQ(sheet_sort_notes(sheet, range, stray, 1), kErrUnknown);

  // The array formula's existing cells became members and hold recalculation back.
  sheet_rec* rec = static_cast<sheet_rec*>(sheet);
  formula_range* fr = shrec_find_formula_range(rec, 1, 1);
  ASSERT_NE(fr, nullptr);
  EXPECT_EQ(shrec_find_formula_range(rec, 2, 1), nullptr);
  uint32_t count = 0;
  calc_list_entry* list = book_calc_list(doc_, &count);
  // The range A1:B2 has four places, but the sheet has no cell at B1, so three are listed.
  EXPECT_EQ(count, 3u);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0].sheet, rec);
  cell_handle h = nullptr;
  ASSERT_EQ(sheet_get_cell(sheet, 1, 1, &h), kOk);
  EXPECT_TRUE(operand_is_group_formula(&h->content));
  wchar* printed = nullptr;
  ASSERT_EQ(formula_to_text(sheet, 1, 1, &h->content.u.formula.f, &printed, nullptr), kOk);
  EXPECT_EQ(std::u16string(printed), u"{=A2:B2*2}");
  std::free(printed);
  // B2 now belongs to the group but keeps the number 3 it was loaded with.
  EXPECT_EQ(h->content.u.formula.cached.u.d, 3);
  cell_handle_release(&h);
}

TEST(FontMetrics, FacesAndWidths) {
  auto face = [](const char16_t* name, uint8_t family, bool bold, bool italic) {
    font_render f{};
    f.name = name;
    f.family = family;
    f.weight = bold ? 700 : 400;
    f.flags = uint16_t(italic ? 2 : 0);
    uint32_t out = 99;
    fontmet_match_face(&f, &out, 4);
    return out;
  };
  // Faces come in fours: regular, bold, bold italic, italic. Arial starts at 4, so bold italic is
  // 4 + 2 = 6, and Courier New starts at 8, so italic is 8 + 3 = 11. Symbol has one face and
  // ignores the style.
  EXPECT_EQ(face(u"Arial", 0, true, true), 6u);
  EXPECT_EQ(face(u"Courier New", 0, false, true), 11u);
  EXPECT_EQ(face(u"Symbol", 0, true, false), 13u);
  EXPECT_EQ(face(u"Unknown", 3, false, false), 8u);
  EXPECT_EQ(face(u"Unknown", 0, false, false), 4u);
  // Names are matched with their case: "arial" is not recognised, so family 1 decides and gives
  // face 0. With no known family either, the fallback passed by the caller is used, 4 in the case
  // above.
  EXPECT_EQ(face(u"arial", 1, false, false), 0u);
  EXPECT_EQ(face(u"Times New Roman", 0, true, false), 1u);
  uint32_t out = 77;
  fontmet_match_face(nullptr, &out, 3);
  EXPECT_EQ(out, 3u);
  // Widths add up per character: 2 * 1933 = 3866 here, and 5 * 1229 = 6145 in the fixed-width face
  // below. A tab has no width in face 0 but counts as a full character in face 8.
  EXPECT_EQ(fontmet_text_width(4, u"WW", 2), 3866u);
  EXPECT_EQ(fontmet_text_width(9, u"abcde", 5), 6145u);
  EXPECT_EQ(fontmet_text_width(0, u"\t", 1), 0u);
  EXPECT_EQ(fontmet_text_width(8, u"\t", 1), 1229u);
  EXPECT_EQ(fontmet_text_width(4, u"x", 0), 0u);
  EXPECT_EQ(fontmet_text_width(4, u"\u2015", 1), fontmet_text_width(4, u"\u2014", 1));
  // A face number out of range is measured like face 4, whose digit zero is also 1139 wide.
  EXPECT_EQ(fontmet_text_width(40, u"0", 1), 1139u);
  struct Row {
    char16_t c;
    uint32_t serif, sans;
  } rows[] = {{u' ', 512, 569}, {u'0', 1024, 1139}, {u'A', 1479, 1366}, {u'W', 1933, 1933},
              {u'a', 909, 1139}, {u'i', 569, 455},  {u'm', 1593, 1706}, {u'.', 512, 569}};
  for (const Row& r : rows) {
    EXPECT_EQ(fontmet_char_width_face0(r.c), r.serif) << char(r.c);
    EXPECT_EQ(fontmet_char_width_face4(r.c), r.sans) << char(r.c);
  }
  int32_t m[3];
  fontmet_get(2, m);
  EXPECT_EQ(m[1], 1825);
  fontmet_get(13, m);
  EXPECT_EQ(m[2], -450);
}

TEST(ChartKinds, WizardKindFunctions) {
  EXPECT_EQ(chart_kind_class(2), 1u);
  EXPECT_EQ(chart_kind_class(14), 3u);
  EXPECT_EQ(chart_kind_class(18), 2u);
  EXPECT_EQ(chart_kind_class(19), 0u);
  EXPECT_EQ(chart_kind_flag1(15), 1u);
  EXPECT_EQ(chart_kind_flag2(8), 1u);
  // The answer is 1 or 0, not the bit in the function's name, so flag4 and flag8 give 1 here and
  // not 4 or 8.
  EXPECT_EQ(chart_kind_flag4(12), 1u);
  EXPECT_EQ(chart_kind_flag8(13), 1u);
  EXPECT_EQ(chart_kind_variant(17), 2u);
}

}  // namespace
}  // namespace sheet_test
