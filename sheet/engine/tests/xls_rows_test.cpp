// Row heights, hidden rows and column widths of the .xls model over a LibreOffice-written
// workbook (tests/data/small.xls; xlrd reads rows 1-5 as 300, 300, 600, 300 and hidden 300
// twips, column C hidden), and row edits written into its stored stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/tests/xls_support.h"
#include "sheet/engine/workbook.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formats/biff_rows.h"

namespace sheet_test {
namespace {

using namespace sheet;
using sheet::kOk;

TEST(XlsRows, HeightsPositionsAndEditsFollowTheStoredRows) {
  // Opened as the application opens it (the row index checked and rebuilt where needed).
  TempDir dir;
  TestAllocator allocator;
  TestFile swap(dir.File("swap"));
  TestDocuments documents(MakeEnv(&allocator, &swap));
  documents.AddFile(u"small.xls", std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/small.xls");
  void* workbook = nullptr;
  ASSERT_EQ(documents.Open(u"small.xls", &workbook), kOk);
  struct Closer {
    void* w;
    ~Closer() { book_free(w); }
  } closer{workbook};
  biff_book* book = biff_book_of(workbook);
  ASSERT_NE(book, nullptr);
  biff_sheet* s = static_cast<biff_sheet*>(book_sheet_at(workbook, 0));
  EXPECT_EQ(sheet_default_row_height(s), 300u);
  const uint32_t heights[] = {300, 300, 600, 300, 0, 300};
  uint64_t expected_top = 0;
  for (uint32_t r = 0; r < 6; ++r) {
    uint64_t top = 0;
    EXPECT_EQ(sheet_row_height(s, r, &top), heights[r]) << r;
    EXPECT_EQ(top, expected_top) << r;
    expected_top += heights[r];
  }
  EXPECT_TRUE(sheet_row_hidden(s, 4));
  EXPECT_FALSE(sheet_row_hidden(s, 3));
  EXPECT_EQ(sheet_row_at_y(s, 650), 2u);
  EXPECT_EQ(sheet_row_at_y(s, 1200), 3u);
  EXPECT_EQ(sheet_row_at_y(s, 1500), 5u);  // the hidden row is never the answer
  // Far rows then a near one: the position cache moves down and stays right.
  uint64_t top = 0;
  sheet_row_height(s, 300, &top);
  EXPECT_EQ(top, 1500u + 295u * 300u);
  sheet_row_height(s, 3, &top);
  EXPECT_EQ(top, 1200u);
  // Columns: C hidden, A wider than the rest.
  EXPECT_TRUE(sheet_col_hidden(s, 2));
  EXPECT_EQ(sheet_col_width(s, 2, nullptr), 0u);
  EXPECT_GT(sheet_col_width(s, 0, nullptr), sheet_col_width(s, 1, nullptr));
  // Row edits go into the stored ROW records and move the positions below them.
  ASSERT_EQ(sheet_set_row_height_custom(s, 1, 450), kOk);
  sheet_row_height(s, 3, &top);
  EXPECT_EQ(top, 1350u);
  ASSERT_EQ(sheet_set_row_hidden(s, 3, 1), kOk);
  sheet_row_height(s, 5, &top);
  EXPECT_EQ(top, 1350u);
  ASSERT_EQ(sheet_set_row_hidden(s, 3, 0), kOk);
  ASSERT_EQ(sheet_set_row_height_custom(s, 9, 900), kOk);  // a row without a ROW record
  biff_row_info r{};
  int missing = 1;
  ASSERT_EQ(biff_find_row_record(&book->host, book->stream, s->index_offset, 1, &r, &missing), kOk);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(r.height, 450);
  EXPECT_TRUE(r.options & kRowCustom);
  ASSERT_EQ(biff_find_row_record(&book->host, book->stream, s->index_offset, 9, &r, &missing), kOk);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(r.height, 900);
  // Indexed again from the stream, the positions are the ones the edits left.
  uint64_t before = 0, after = 0;
  sheet_row_height(s, 20, &before);
  ASSERT_EQ(sheet_index_rows(book, s), kOk);
  sheet_row_height(s, 20, &after);
  EXPECT_EQ(after, before);
  EXPECT_EQ(before, 300u + 450u + 600u + 300u + 0u + 4u * 300u + 900u + 10u * 300u);
}

}  // namespace
}  // namespace sheet_test

#include <filesystem>

#include "common/tests/Corpus.h"

namespace sheet_test {
namespace {

// Merged ranges and notes come from the stored stream as xlrd reads them (53972.xls: E4:F4 and
// K5:L5 merged on the second sheet, a note "DO NOT REMOVE" at A4 of the third).
TEST(XlsRows, MergedRangesAndNotesReadAsXlrdReadsThem) {
  std::filesystem::path path = testcorpus::CorpusRoot() / "spreadsheet" / "53972.xls";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "the corpus is not here";
  TempDir dir;
  TestAllocator allocator;
  TestFile swap(dir.File("swap"));
  TestDocuments documents(MakeEnv(&allocator, &swap));
  documents.AddFile(u"53972.xls", path.string());
  void* workbook = nullptr;
  ASSERT_EQ(documents.Open(u"53972.xls", &workbook), kOk);
  struct Closer {
    void* w;
    ~Closer() { book_free(w); }
  } closer{workbook};
  void* s = book_sheet_at(workbook, 1);
  step_array merged{};
  ASSERT_EQ(sheet_get_merged_ranges(s, &merged), kOk);
  std::string ranges;
  for (uint32_t i = 0; i < merged.count; ++i) {
    const merged_range& m = static_cast<const merged_range*>(merged.data)[i];
    ranges += std::to_string(m.first_row) + "," + std::to_string(m.first_col) + ":" + std::to_string(m.last_row) +
              "," + std::to_string(m.last_col) + " ";
  }
  step_array_free(&merged);
  EXPECT_EQ(ranges, "3,4:3,5 4,10:4,11 ");
  s = book_sheet_at(workbook, 2);
  uint8_t has = 0;
  ASSERT_EQ(sheet_has_note(s, 0, 3, &has), kOk);
  EXPECT_EQ(has, 1);
  ASSERT_EQ(sheet_has_note(s, 1, 3, &has), kOk);
  EXPECT_EQ(has, 0);
  note_copy* note = nullptr;
  ASSERT_EQ(sheet_get_note(s, 0, 3, &note), kOk);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(Utf8(note->text), "DO NOT REMOVE");
  std::free(note->text);
  std::free(note);
  ASSERT_EQ(sheet_get_note(s, 0, 0, &note), kOk);
  EXPECT_EQ(note, nullptr);
}

}  // namespace
}  // namespace sheet_test
