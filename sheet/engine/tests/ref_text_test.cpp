/*
 * Checks the text side of cell references: which sheet names are valid, how ranges are written in
 * A1 form, a few rectangle and font predicates, and how A1 text is parsed. The parser tests load a
 * small workbook so that sheet names can resolve to indexes. ref_parse reports the characters it
 * used, whether a cell was found, and a parsed_ref that may hold a name it could not resolve,
 * which ref_free gives back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sheet/engine/ref_text.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"

namespace sheet_test {
namespace {

using namespace sheet;

// A name may have 31 characters, so the alphabet plus 5 digits passes and one more fails with a
// code of its own. An apostrophe is refused only at either end.
TEST(RefText, SheetNameCheck) {
  struct Case {
    const char16_t* name;
    code_t rc;
  } cases[] = {
      {u"", 0x0737170A},
      {u"abcdefghijklmnopqrstuvwxyz01234", kOk},
      {u"abcdefghijklmnopqrstuvwxyz012345", 0x0737170D},
      {u"'abc", 0x0737170C}, {u"abc'", 0x0737170C}, {u"a'b", kOk},
      {u"a:b", 0x0737170C},  {u"a\\b", 0x0737170C}, {u"a/b", 0x0737170C}, {u"a?b", 0x0737170C},
      {u"a*b", 0x0737170C},  {u"a[b", 0x0737170C},  {u"a]b", 0x0737170C}, {u"My sheet!", kOk},
  };
  for (const Case& c : cases) EXPECT_EQ(sheet_name_check(c.name, -1), c.rc) << (c.name[0] ? 1 : 0);
  // A length of 2 limits the check to "ab", so the colon after it does not matter; -1 above means
  // the text ends at its zero.
  EXPECT_EQ(sheet_name_check(u"ab:c", 2), kOk);
}

// Rows and columns count from 0. A range over all 256 columns is written as rows and one over all
// 65536 rows as columns; the full sheet is both and comes out as rows. The corners keep their
// order, so columns 2 to 0 give C:A.
TEST(RefText, FormatA1) {
  wchar out[32];
  struct Case {
    uint16_t r1;
    uint8_t c1;
    uint16_t r2;
    uint8_t c2;
    const char16_t* text;
  } cases[] = {
      {0, 0, 65535, 255, u"1:65536"}, {0, 0, 65535, 0, u"A:A"},   {0, 0, 0, 0, u"A1"},
      {1, 1, 8, 3, u"B2:D9"},          {0, 0, 2, 255, u"1:3"},    {65535, 2, 0, 0, u"C:A"},
      {0, 26, 0, 26, u"AA1"},          {65535, 255, 65535, 255, u"IV65536"},
  };
  for (const Case& c : cases) {
    cell_range r{{c.r1, c.c1}, {c.r2, c.c2}};
    // The count leaves out the terminating zero.
    uint32_t n = range_format_a1(out, &r);
    EXPECT_EQ(std::u16string(out), c.text);
    EXPECT_EQ(n, std::u16string(c.text).size());
  }
  EXPECT_EQ(ref_format_a1(out, packed_cell_pos{9, 25}), 3u);
  EXPECT_EQ(std::u16string(out), u"Z10");
}

TEST(RefText, Rectangles) {
  cell_rect outer{0, 0, 10, 10}, inner{2, 2, 3, 3}, across{5, 5, 20, 20}, out{};
  EXPECT_EQ(range_contains(&outer, &inner), 1);
  EXPECT_EQ(range_contains(&outer, &across), 0);
  range_intersect(&out, &outer, &across);
  EXPECT_EQ(out.first_row, 5);
  EXPECT_EQ(out.last_row, 10);
  cell_rect apart{20, 20, 30, 30};
  range_intersect(&out, &outer, &apart);
  // No overlap shows as a reversed result: the larger first row is 20 and the smaller last row is
  // 10. Callers have to test for this before using the rectangle.
  EXPECT_GT(out.first_row, out.last_row);
  // Corners may be given in reverse, here columns 255 to 0 and rows 65535 to 0, and still count as
  // whole.
  cell_rect row{3, 255, 3, 0}, col{65535, 4, 0, 4};
  EXPECT_EQ(sel_is_whole_row(&row), 1);
  EXPECT_EQ(sel_is_whole_column(&row), 0);
  EXPECT_EQ(sel_is_whole_column(&col), 1);
  font_render f{};
  EXPECT_EQ(font_render_is_bold(nullptr), 0);
  EXPECT_EQ(font_render_is_underlined(&f), 0);
  f.flags = 1;
  EXPECT_EQ(font_render_is_bold(&f), 1);
  f.underline = 1;
  EXPECT_EQ(font_render_is_underlined(&f), 1);
}

class RefParse : public ::testing::Test {
 protected:
  void SetUp() override {
    // The position in this list is the sheet index expected in the table: Sheet1 is 0, Sheet3 is
    // 3.
    dump_ = PlainBook({"Sheet1", "It's", "My sheet", "Sheet3"});
    swap_ = std::make_unique<TestFile>(dir_.File("swap"));
    engine_env env = MakeEnv(&allocator_, swap_.get());
    ASSERT_EQ(LoadPackage(dump_, env, &doc_), kOk);
  }
  void TearDown() override {
    // The book was loaded with the allocator and the swap file, so it is freed here, before those
    // members are destroyed.
    if (doc_ != nullptr) book_free(doc_);
  }
  TempDir dir_;
  TestAllocator allocator_;
  std::unique_ptr<TestFile> swap_;
  DumpBook dump_;
  package_doc* doc_ = nullptr;
};

TEST_F(RefParse, Table) {
  struct Case {
    const char16_t* text;
    // The kind tells the sheet part: 0 none, 1 #REF!, 2 one sheet, 3 a span. Text can be consumed
    // with nothing found, as in Sheet1!#REF!, where the 7 characters of the prefix are used up but
    // no cell follows.
    uint32_t consumed, found, kind;
    // A span is stored with the lower index first, so Sheet3:Sheet1 gives 0 and 3.
    int32_t first_index, second_index;
    const char16_t* first_name;  // unresolved name kept, or null
    uint8_t area;
    uint16_t r1;
    // In the flags 2 marks a column without $, 4 a row without $, and 1 a #REF! corner. A1 thus
    // has 6, $B$2 has 0, and the C of $A:C has 2.
    uint8_t c1, f1;
    uint16_t r2;
    uint8_t c2, f2;
  } cases[] = {
      {u"A1", 2, 1, 0, -1, -1, nullptr, 0, 0, 0, 6, 0, 0, 0},
      {u"$B$2", 4, 1, 0, -1, -1, nullptr, 0, 1, 1, 0, 0, 0, 0},
      {u"IV65536", 7, 1, 0, -1, -1, nullptr, 0, 65535, 255, 6, 0, 0, 0},
      {u"IW1", 0, 0, 0, -1, -1, nullptr, 0, 0, 0, 0, 0, 0, 0},
      {u"A65537", 0, 0, 0, -1, -1, nullptr, 0, 0, 0, 0, 0, 0, 0},
      {u"A0", 0, 0, 0, -1, -1, nullptr, 0, 0, 0, 0, 0, 0, 0},
      {u"A1_total", 0, 0, 0, -1, -1, nullptr, 0, 0, 0, 6, 0, 0, 0},
      {u"A1.x", 0, 0, 0, -1, -1, nullptr, 0, 0, 0, 6, 0, 0, 0},
      {u"A1B", 0, 0, 0, -1, -1, nullptr, 0, 0, 0, 6, 0, 0, 0},
      {u"A1:B5+1", 5, 1, 0, -1, -1, nullptr, 1, 0, 0, 6, 4, 1, 6},
      {u"A1:", 0, 0, 0, -1, -1, nullptr, 0, 0, 0, 6, 0, 0, 0},
      {u"$A:C", 4, 1, 0, -1, -1, nullptr, 1, 0, 0, 0, 65535, 2, 2},
      {u"2:$3", 4, 1, 0, -1, -1, nullptr, 1, 1, 0, 4, 2, 255, 0},
      {u"Sheet1!A1", 9, 1, 2, 0, -1, nullptr, 0, 0, 0, 6, 0, 0, 0},
      {u"sheet3!A1", 9, 1, 2, 3, -1, nullptr, 0, 0, 0, 6, 0, 0, 0},
      {u"'It''s'!B2", 10, 1, 2, 1, -1, nullptr, 0, 1, 1, 6, 0, 0, 0},
      {u"'My sheet'!$A$1", 15, 1, 2, 2, -1, nullptr, 0, 0, 0, 0, 0, 0, 0},
      {u"Sheet3:Sheet1!A1", 16, 1, 3, 0, 3, nullptr, 0, 0, 0, 6, 0, 0, 0},
      {u"'Sheet1:My sheet'!A1", 20, 1, 3, 0, 2, nullptr, 0, 0, 0, 6, 0, 0, 0},
      {u"'My sheet':Sheet3!A1", 20, 1, 3, 2, 3, nullptr, 0, 0, 0, 6, 0, 0, 0},
      {u"Sheet1:'My sheet'!A1", 20, 1, 3, 0, 2, nullptr, 0, 0, 0, 6, 0, 0, 0},
      {u"Other!A1", 8, 1, 2, -1, -1, u"Other", 0, 0, 0, 6, 0, 0, 0},
      {u"'No such'!A1", 12, 1, 2, -1, -1, u"No such", 0, 0, 0, 6, 0, 0, 0},
      {u"#REF!A1", 7, 1, 1, -1, -1, nullptr, 0, 0, 0, 6, 0, 0, 0},
      {u"#ref!", 5, 0, 1, -1, -1, nullptr, 0, 0, 0, 0, 0, 0, 0},
      {u"Sheet1!#REF!:A2", 15, 1, 2, 0, -1, nullptr, 1, 0, 0, 1, 1, 0, 6},
      {u"Sheet1!#REF!", 7, 0, 2, 0, -1, nullptr, 0, 0, 0, 0, 0, 0, 0},
      {u"'abc'''!A1", 0, 0, 0, -1, -1, nullptr, 0, 0, 0, 0, 0, 0, 0},
      {u"''!A1", 0, 0, 0, -1, -1, nullptr, 0, 0, 0, 0, 0, 0, 0},
      {u"SUM(A1)", 0, 0, 0, -1, -1, nullptr, 0, 0, 0, 0, 0, 0, 0},
      {u"x", 0, 0, 0, -1, -1, nullptr, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::string label(c.text, c.text + std::u16string(c.text).size());
    // Starting from 99 proves that the parser sets both, also when the answer is 0.
    uint32_t consumed = 99, found = 99;
    parsed_ref r;
    ASSERT_EQ(ref_parse(doc_, c.text, -1, &consumed, &found, &r), kOk) << label;
    EXPECT_EQ(consumed, c.consumed) << label;
    EXPECT_EQ(found, c.found) << label;
    EXPECT_EQ(r.kind, c.kind) << label;
    if (c.kind >= 2) {
      if (c.first_name != nullptr) {
        ASSERT_NE(r.first_name, nullptr) << label;
        EXPECT_EQ(std::u16string(r.first_name), c.first_name) << label;
        EXPECT_EQ(r.first_name_length, std::u16string(c.first_name).size()) << label;
      } else {
        // A resolved sheet is known by its index alone, so no name is kept.
        EXPECT_EQ(r.first_name_length, 0u) << label;
        EXPECT_EQ(r.first_index, c.first_index) << label;
      }
      if (c.kind == 3) { EXPECT_EQ(r.second_index, c.second_index) << label; }
    }
    // Without a cell the corners mean nothing and are not compared, whatever the table row holds.
    if (c.found) {
      EXPECT_EQ(r.area, c.area) << label;
      EXPECT_EQ(r.first.row, c.r1) << label;
      EXPECT_EQ(r.first.col, c.c1) << label;
      EXPECT_EQ(r.first.flags, c.f1) << label;
      if (c.area) {
        EXPECT_EQ(r.second.row, c.r2) << label;
        EXPECT_EQ(r.second.col, c.c2) << label;
        EXPECT_EQ(r.second.flags, c.f2) << label;
      }
    }
    ref_free(&r);
  }
}

// A null workbook is allowed: the reference still parses, and its sheet name is kept as
// unresolved.
TEST(RefText, WithoutWorkbookNothingResolves) {
  uint32_t consumed = 0, found = 0;
  parsed_ref r;
  ASSERT_EQ(ref_parse(nullptr, u"Sheet1!A1", -1, &consumed, &found, &r), kOk);
  EXPECT_EQ(found, 1u);
  ASSERT_NE(r.first_name, nullptr);
  EXPECT_EQ(std::u16string(r.first_name), u"Sheet1");
  ref_free(&r);
  // The length of 2 ends the text after A1, so the colon is never seen and the result is a single
  // cell.
  ASSERT_EQ(ref_parse(nullptr, u"A1:B2", 2, &consumed, &found, &r), kOk);
  EXPECT_EQ(consumed, 2u);
  EXPECT_EQ(r.area, 0);
}

}  // namespace
}  // namespace sheet_test
