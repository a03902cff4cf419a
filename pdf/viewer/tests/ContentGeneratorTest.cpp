// The content generator over text items laid out by hand at 144 pixels per inch: joining on a
// line and across lines, hyphens, list markers, paragraphs, columns and tables.
#include "pdf/viewer/ContentGenerator.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "common/VString.h"
#include "pdf/reader/DPDFFont.h"
#include "pdf/viewer/PDFDeviceFont.h"
#include "pdf/viewer/tests/ContentGeneratorTesting.h"

namespace {

using pdf::ContentBlock;
using pdf::DPageContentGenerator;

// Lays out text items by hand, runs the generator over them and checks which items share a block,
// in what order the blocks come out, and how they are classified. A test adds items through the
// base fixture, calls Generate, and compares the returned texts, where "|" stands between the
// items of one block. The same run's blocks stay in blocks_, so Block(i) can then be asked for
// kind, flags, box or row. Items pile up in the layout until Clear, so a test that builds several
// pages clears between them. References from Block end with the next Generate or Clear, which free
// the blocks.
class GeneratorTest : public reflowtest::SourcePage {
 protected:
  // The text of each block, its items separated by "|".
  std::vector<std::string> Generate(QRESULT expected = 0) {
    // The array outlives a run, so the blocks of the run before are freed first and the texts
    // below come from this run alone.
    pdf::FreeContentBlocks(&blocks_);
    // The generator needs its canvas and resolution before Generate; without this call it answers
    // 0x07370003, as the test of missing arguments shows.
    EXPECT_EQ(generator_.SetResolution(env_.view, 144), 0u);
    pdf::PDFViewKey key{1, pdf::kViewModeWordWrap, 100, 300, 340, 380, 360, 480, 480};
    EXPECT_EQ(generator_.Generate(&key, layout_, &blocks_, nullptr), expected);
    std::vector<std::string> texts;
    // A block holds item numbers, not text, so BlockText looks each one up in layout_. The layout
    // must still hold the items that were generated from.
    for (uint32_t i = 0; i < blocks_.Count(); ++i) texts.push_back(BlockText(*blocks_.Data()[i]));
    return texts;
  }
  const ContentBlock& Block(uint32_t i) { return *blocks_.Data()[i]; }

  DPageContentGenerator generator_;
};

TEST_F(GeneratorTest, OneItemIsOneFullWidthBlock) {
  Add(u"Alone", 100, 100);
  EXPECT_EQ(Generate(), (std::vector<std::string>{"Alone"}));
  EXPECT_EQ(Block(0).kind, pdf::kBlockFullWidth);
  // Equality, not a bit test: a lone item must not carry kBlockGrouped either.
  EXPECT_EQ(Block(0).flags, pdf::kBlockWrapped);
  EXPECT_EQ(Block(0).box.x, 100);
  EXPECT_EQ(Block(0).box.y, 100);
}

// Gaps are counted in widths of the letter "a" as the device font measures it. After "alpha" a gap
// just below three widths joins and four widths split. After the marker "1." five widths still
// join and one pixel more splits, so that limit is inclusive.
TEST_F(GeneratorTest, ItemsOnALineJoinWithinThreeLetterWidthsOrFiveAfterAMarker) {
  int32_t aw = Measure(u"a");
  // Without a real letter width the gaps in the table would fall together and the cases would test
  // nothing.
  ASSERT_GT(aw, 2);
  struct Case {
    const char16_t* first;
    int32_t gap;
    size_t blocks;
  } cases[] = {
      {u"alpha", 3 * aw - 1, 1},
      {u"alpha", 4 * aw, 2},
      {u"1.", 4 * aw, 1},
      {u"1.", 5 * aw, 1},
      {u"1.", 5 * aw + 1, 2},
  };
  for (const Case& c : cases) {
    Clear();
    // Add returns the item's right edge, so c.gap is exactly the free space between the two items.
    int32_t right = Add(c.first, 100, 100);
    Add(u"beta", right + c.gap, 100);
    EXPECT_EQ(Generate().size(), c.blocks) << reflowtest::Utf8(c.first) << " gap " << c.gap;
  }
  // An item that lies wholly left of the one before it starts a block.
  Clear();
  // The order of adding is the source order: the item at 600 comes first, so the one at 100 steps
  // backwards on the line.
  Add(u"right", 600, 100);
  Add(u"left", 100, 100);
  EXPECT_EQ(Generate().size(), 2u);
}

// The gap runs from the bottom of the first line to the top of the second. A gap of 4 gives the
// usual 28 pixels from top to top, 24 is one full line height and still joins, and 29 splits. The
// lines are of similar length, so the gap alone decides.
TEST_F(GeneratorTest, ParagraphLinesJoinAndAGapOfMoreThanALineSeparates) {
  const char16_t* lines[] = {u"The first line of a paragraph that runs on",
                             u"and its second line of the same length abc"};
  struct Case {
    int32_t gap;
    size_t blocks;
  } cases[] = {{4, 1}, {24, 1}, {29, 2}};
  for (const Case& c : cases) {
    Clear();
    Add(lines[0], 100, 100);
    Add(lines[1], 100, 100 + kHeight + c.gap);
    EXPECT_EQ(Generate().size(), c.blocks) << "gap " << c.gap;
  }
}

// The second line is indented by 15 letter widths, enough to split it off, as the case without a
// hyphen shows. A hyphen at the end of the first line overrides the indent.
TEST_F(GeneratorTest, AHyphenJoinsAnIndentedLineInTheSameFont) {
  int32_t aw = Measure(u"a");
  for (const char16_t* first : {u"a line that ends in a hyphenated exam-", u"a line without one"}) {
    Clear();
    Add(first, 100, 100);
    Add(u"ple goes on", 100 + 15 * aw, 100 + kLine);
    // The expected count is taken from the last character of the first line: a hyphen means one
    // block, anything else two.
    size_t expected = first[std::char_traits<char16_t>::length(first) - 1] == u'-' ? 1 : 2;
    EXPECT_EQ(Generate().size(), expected) << reflowtest::Utf8(first);
  }
  // In another font the hyphen does not join.
  Clear();
  Add(u"a line that ends in a hyphenated exam-", 100, 100);
  // Text and position are the same as in the joined case, so the change of font is what splits the
  // lines.
  Add(u"ple goes on", 100 + 15 * aw, 100 + kLine, Font(u"Courier"));
  EXPECT_EQ(Generate().size(), 2u);
}

TEST_F(GeneratorTest, ListMarkersAndRomanPageNumbersStartListBlocks) {
  Add(u"Introduction .......", 100, 100);
  // At the normal line distance this item would be a candidate for joining the line above; being a
  // marker makes it start a block.
  Add(u"(iv)", 100, 100 + kLine);
  EXPECT_EQ(Generate(), (std::vector<std::string>{"Introduction .......", "(iv)"}));
  EXPECT_EQ(Block(0).list_flag, 0);
  EXPECT_EQ(Block(1).list_flag, 1);

  // Bullets with their text, each item a block of its own; a continuation line stays.
  Clear();
  int32_t right = Add(u"\u2022", 100, 100);
  // The text stands 20 pixels after its bullet and joins it through the wider gap allowed after a
  // marker.
  Add(u"First point of the list", right + 20, 100);
  right = Add(u"\u2022", 100, 100 + kLine);
  Add(u"Second point, which runs", right + 20, 100 + kLine);
  // The third line starts below the text, not below the bullet, and has no marker, so it stays in
  // the second point's block.
  Add(u"onto a second line", right + 20, 100 + 2 * kLine);
  EXPECT_EQ(Generate(), (std::vector<std::string>{
                            "\u2022|First point of the list",
                            "\u2022|Second point, which runs|onto a second line"}));
  EXPECT_EQ(Block(1).list_flag, 1);
}

TEST_F(GeneratorTest, ListMarkers) {
  // The marker must be the whole item: a bullet followed by text is refused, while spaces around
  // "4." do no harm. Roman numerals pass in one case, "(iv)" or "(IV)", but not mixed as "(Iv)".
  // Empty and blank texts are no markers.
  struct Case {
    const char16_t* text;
    bool marker;
  } cases[] = {
      {u"1.", true},     {u"12.", true},    {u"3)", true},    {u"(12)", true},
      {u"7-", true},     {u"12", true},     {u" 4. ", true},  {u"(a)", true},
      {u"a)", true},     {u"b.", true},     {u"1.2.3", true}, {u"20.1", true},
      {u"5", true},      {u"(iv)", true},   {u"(IV)", true},  {u"IV.", true},
      {u"\u2022", true}, {u"- ", true},     {u"\u25e6", true}, {u"word", false},
      {u"(x1)", false},  {u"1..2", false},  {u"35.5", false}, {u"Hello.", false},
      {u"ab)", false},   {u"(Iv)", false},  {u"()", false},   {u"", false},
      {u"   ", false},   {u"\u2022 x", false},
  };
  for (const Case& c : cases) {
    auto n = static_cast<uint32_t>(std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(DPageContentGenerator::IsListMarker(c.text, n), c.marker)
        << "\"" << reflowtest::Utf8(c.text) << "\"";
  }
}

TEST_F(GeneratorTest, ColumnsAreReadLeftThenRightBeforeTheTextBelowThem) {
  const char16_t* left[] = {u"Left column line one", u"left column line two",
                            u"left column line three"};
  const char16_t* right[] = {u"Right column line one", u"right column line two",
                             u"right column line three"};
  // The source order is the whole left column, then the whole right one, with tops at 100, 128 and
  // 156 in both.
  for (int i = 0; i < 3; ++i) Add(left[i], 100, 100 + i * kLine);
  for (int i = 0; i < 3; ++i) Add(right[i], 700, 100 + i * kLine);
  Add(u"A full-width paragraph below both columns, running across the whole page", 100, 400);
  EXPECT_EQ(Generate(),
            (std::vector<std::string>{
                "Left column line one|left column line two|left column line three",
                "Right column line one|right column line two|right column line three",
                "A full-width paragraph below both columns, running across the whole page"}));
  EXPECT_EQ(Block(0).kind, pdf::kBlockColumn);
  EXPECT_EQ(Block(1).kind, pdf::kBlockColumn);
  EXPECT_EQ(Block(2).kind, pdf::kBlockFullWidth);
  // A bit test, since the column's other flags are not fixed here.
  EXPECT_NE(Block(0).flags & pdf::kBlockGrouped, 0);
}

// Rows are 40 pixels apart, which leaves 16 between cells 24 high. That is less than the gap at
// which paragraph lines still join, so it is the grid that keeps each cell a block of its own.
// Blocks come row by row: i / 2 gives rows 0, 0, 1, 1, 2, 2.
TEST_F(GeneratorTest, AGridOfShortCellsBecomesTableRows) {
  const char16_t* cells[3][2] = {{u"Name", u"Value"}, {u"Alpha", u"first"}, {u"Beta", u"second"}};
  for (int r = 0; r < 3; ++r) {
    Add(cells[r][0], 100, 100 + 40 * r);
    Add(cells[r][1], 600, 100 + 40 * r);
  }
  EXPECT_EQ(Generate(), (std::vector<std::string>{"Name", "Value", "Alpha", "first", "Beta",
                                                  "second"}));
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(Block(i).kind, pdf::kBlockTableCell) << i;
    EXPECT_EQ(Block(i).flags, pdf::kBlockWrapped | pdf::kBlockGrouped) << i;
    EXPECT_EQ(Block(i).row, i / 2) << i;
  }
}

TEST_F(GeneratorTest, ACellOfManySpacesIsNoTableRow) {
  std::u16string sentence;
  // 25 rounds give 50 characters, 25 of them spaces.
  for (int i = 0; i < 25; ++i) sentence += u"a ";
  const char16_t* cells[3][2] = {{u"Name", u"Value"}, {u"Alpha", sentence.c_str()},
                                 {u"Beta", u"second"}};
  for (int r = 0; r < 3; ++r) {
    Add(cells[r][0], 100, 100 + 40 * r);
    Add(cells[r][1], 600, 100 + 40 * r);
  }
  Generate();
  // Block(i) indexes the array without a bounds check, so a wrong count must stop the test here.
  ASSERT_EQ(blocks_.Count(), 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    std::string text = BlockText(Block(i));
    // Blocks are told apart by text, not by position. The long cell takes its neighbour "Alpha"
    // with it: neither becomes a table cell.
    bool middle = text == "Alpha" || text.rfind("a a", 0) == 0;
    EXPECT_EQ(Block(i).kind == pdf::kBlockTableCell, !middle) << text;
    // The run of rows restarts after the refused row.
    if (!middle) {
      // "Beta" and "second" would be row 2 in an unbroken table; here they count from 0 again.
      EXPECT_EQ(Block(i).row, 0) << text;
    }
  }
}

// 72, 108 and 144 each have a set of their own, while 100 and 192 share one. The same generator is
// set again for each case, so a later resolution must replace the earlier tolerances completely.
TEST_F(GeneratorTest, TolerancesFollowTheResolution) {
  struct Case {
    uint32_t resolution;
    DPageContentGenerator::Tolerances expected;
  } cases[] = {{72, {6, 3, 4, 2}}, {108, {8, 3, 6, 2}}, {144, {10, 5, 6, 2}},
               {100, {6, 4, 6, 2}}, {192, {6, 4, 6, 2}}};
  for (const Case& c : cases) {
    ASSERT_EQ(generator_.SetResolution(env_.view, c.resolution), 0u);
    const auto& t = generator_.GetTolerances();
    EXPECT_EQ(t.gap, c.expected.gap) << c.resolution;
    EXPECT_EQ(t.line, c.expected.line) << c.resolution;
    EXPECT_EQ(t.column, c.expected.column) << c.resolution;
    EXPECT_EQ(t.row, c.expected.row) << c.resolution;
  }
}

TEST_F(GeneratorTest, MissingArgumentsAndCanvasAreRefused) {
  pdf::PDFViewKey key{};
  // The other arguments are valid, so this status can come from the missing canvas alone.
  EXPECT_EQ(generator_.Generate(&key, layout_, &blocks_, nullptr), 0x07370003u);  // no canvas
  generator_.SetResolution(env_.view, 144);
  EXPECT_EQ(generator_.Generate(&key, nullptr, &blocks_, nullptr), 0x07370004u);
  EXPECT_EQ(generator_.Generate(&key, layout_, nullptr, nullptr), 0x07370004u);
  // An empty page gives no blocks, and the canvas state is as it was.
  int32_t numerator = 0, denominator = 0;
  // An unusual scale of 3/2 is set before the run, so that a generator that left its own scale
  // behind would be noticed.
  env_.view->SetScale(3, 2);
  EXPECT_EQ(generator_.Generate(&key, layout_, &blocks_, nullptr), 0u);
  EXPECT_EQ(blocks_.Count(), 0u);
  env_.view->GetScale(&numerator, &denominator);
  EXPECT_EQ(numerator, 3);
  EXPECT_EQ(denominator, 2);
  env_.view->SetScale(1, 1);
}

// Item 0 stands at x 900 and item 1 at x 10 on the same line, so the source order is wrong on each
// line and the generator has to sort. The count lies 500 above its limit for pairwise comparison,
// which reaches the other way of ordering.
TEST_F(GeneratorTest, PagesOfManyScatteredItemsFinishInReadingOrder) {
  // Alternating far left and far right on every line: every item is a block of its own, more
  // of them than the generator compares pairwise.
  uint32_t count = DPageContentGenerator::kMaxOrderedBlocks + 500;
  for (uint32_t i = 0; i < count; ++i) {
    Add(i % 2 == 0 ? u"x" : u"y", i % 2 == 0 ? 900 : 10, static_cast<int32_t>(i / 2) * 30);
  }
  ASSERT_EQ(Generate().size(), count);
  // Checking neighbours is enough to prove the whole order: tops never decrease, and on an equal
  // top x must strictly increase. ASSERT stops at the first fault instead of reporting thousands.
  for (uint32_t i = 1; i < count; ++i) {
    ASSERT_LE(Block(i - 1).box.y, Block(i).box.y);
    if (Block(i - 1).box.y == Block(i).box.y) {
      ASSERT_LT(Block(i - 1).box.x, Block(i).box.x);
    }
  }
}

}  // namespace

namespace {

// The affiliations below a paper's title, over a page in two columns: the line of mail
// addresses, justified with a gap wider than three letters, is two one-line blocks side by
// side, which stay in their place after the line above them, not read as columns of the text
// below (page 1 of the corpus's tracemonkey papers at 144 pixels per inch).
TEST_F(GeneratorTest, ALineSplitAtAWideGapStaysInItsPlaceAboveTheColumns) {
  int32_t aw = Measure(u"a");
  Add(u"Mozilla Corporation", 532, 360);
  int32_t right = Add(u"{gal,brendan,shaver,danderson,dmandelin,mrbkap,graydon,bz,jorendorff,jruderman", 182, 390);
  // Four letter widths are beyond the limit for joining after ordinary text, so the line becomes
  // two blocks.
  Add(u"}@mozilla.com", right + 4 * aw, 390);
  Add(u"Adobe Corporation", 534, 430);
  // The lines alternate left and right in the source, so the columns have to be found from the
  // geometry.
  for (int line = 0; line < 6; ++line) {
    Add(u"the left column of the paper, a line of its text", 108, 700 + line * kLine);
    Add(u"the right column of the paper, a line of its text", 634, 700 + line * kLine);
  }
  std::vector<std::string> blocks = Generate();
  // Four blocks above the columns and at least one for each column; the indexes below rely on it.
  ASSERT_GE(blocks.size(), 6u);
  EXPECT_EQ(blocks[0], "Mozilla Corporation");
  EXPECT_EQ(blocks[1], "{gal,brendan,shaver,danderson,dmandelin,mrbkap,graydon,bz,jorendorff,jruderman");
  EXPECT_EQ(blocks[2], "}@mozilla.com");
  EXPECT_EQ(blocks[3], "Adobe Corporation");
  // Side by side, the two halves could pass for columns; they must be full-width blocks to keep
  // their place.
  EXPECT_EQ(Block(1).kind, pdf::kBlockFullWidth);
  EXPECT_EQ(Block(2).kind, pdf::kBlockFullWidth);
  EXPECT_NE(blocks[4].find("column of the paper"), std::string::npos) << "the columns' text comes after";
}

}  // namespace
