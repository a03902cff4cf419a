// The page wrapper over blocks made by hand: margins, words moved whole or broken, spaces
// between items, colours, the three sizes, spacing between blocks, scaled and framed tables,
// and lines beyond what 16 bits hold.
#include "pdf/viewer/Reflow.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "pdf/viewer/tests/ContentGeneratorTesting.h"

namespace {

using pdf::ContentBlock;
using pdf::DPageWrapper;

// A copy of one laid-out item that a test can keep. Only the fields of its kind are filled: box,
// text and style for text, scale for a scale item, box and paint for a path. The rest stay zero or
// empty.
struct LaidOut {
  int32_t kind;
  QRect box;
  std::string text;
  pdf::DPDFTextStyle style;
  pdf::DPDFScaleItem scale;
  int32_t paint;
};

// A test adds source items, groups them into blocks by number, then calls Wrap and checks the
// items that come back. Items are numbered from 0 in the order they were added.
class WrapperTest : public reflowtest::SourcePage {
 protected:
  // A block of the given source items.
  void Block(std::initializer_list<uint32_t> items, uint8_t kind = pdf::kBlockFullWidth,
             uint16_t row = 0) {
    auto* block = new ContentBlock();
    for (uint32_t number : items) {
      ASSERT_EQ(block->items.Append(number), 0u);
      pdf::DPDFDisplayItem item{};
      ASSERT_EQ(layout_->GetSourceItem(number, &item), 0u);
      QRect box{item.text.x, item.text.top, item.text.width, item.text.height};
      // The first item's box is taken as it is, so that the new block's own starting box never
      // enters the union.
      if (block->items.Count() == 1) {
        block->box = box;
      } else {
        RectUnion(block->box, box, &block->box);
      }
    }
    block->kind = kind;
    block->row = row;
    if (kind == pdf::kBlockTableCell) block->flags |= pdf::kBlockGrouped;
    // The list takes the raw pointer here, and WrapPage later takes it out of the list again.
    ASSERT_EQ(blocks_.Append(block), 0u);
  }

  std::vector<LaidOut> Wrap(uint32_t width, QRESULT expected = 0) {
    wrapper_.SetCanvas(env_.view);
    // The source font height picks the size through the thresholds 360 and 480: 300 gives 250, 400
    // gives 340 and 500 gives 420. Expected widths in the tests are therefore mostly measured at
    // 340.
    pdf::PDFViewKey key{1, pdf::kViewModeWordWrap, 100, 250, 340, 420, 360, 480, width};
    EXPECT_EQ(wrapper_.WrapPage(&key, layout_, &blocks_, nullptr), expected);
    // Wrapping empties every slot but leaves the count alone. A list with a null entry is refused,
    // so wrapping again needs fresh blocks.
    for (uint32_t i = 0; i < blocks_.Count(); ++i) EXPECT_EQ(blocks_.Data()[i], nullptr);
    std::vector<LaidOut> out;
    for (uint32_t i = 0; i < layout_->GetLaidOutItemCount(); ++i) {
      pdf::DPDFDisplayItem item{};
      EXPECT_EQ(layout_->GetLaidOutItem(i, &item), 0u);
      LaidOut copy{};
      copy.kind = item.kind;
      if (item.kind == pdf::kItemText) {
        copy.box = QRect{item.text.x, item.text.top, item.text.width, item.text.height};
        copy.text = reflowtest::Utf8(item.text.characters, item.text.count);
        copy.style = item.text.style;
      } else if (item.kind == pdf::kItemScale) {
        copy.scale = item.scale;
      } else if (item.kind == pdf::kItemPath) {
        copy.box = item.path.box;
        copy.paint = item.path.attributes.paint;
      }
      out.push_back(copy);
    }
    return out;
  }

  // Expected positions are built from measured widths, so the tests do not depend on the exact
  // metrics of the installed font.
  int32_t Size(const std::u16string& text, int32_t size) { return Measure(text, nullptr, size); }

  DPageWrapper wrapper_;
};

TEST_F(WrapperTest, LinesStartAtTheMarginAndWordsMoveWholeToTheNextLine) {
  Add(u"Words of a sentence that runs on for longer than one line of the narrow view", 100,
      100);
  Block({0});
  auto out = Wrap(240);
  ASSERT_GT(out.size(), 4u);
  EXPECT_EQ(out[0].box.x, 3);
  EXPECT_EQ(out[0].box.y, 3);
  EXPECT_EQ(out[0].text, "Words");
  std::string joined;
  int32_t lines = 1;
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out[i].kind, pdf::kItemText);
    // A view of 240 has a margin of 3 on both sides, which leaves a line of 234 ending at 237.
    EXPECT_LE(out[i].box.x + out[i].box.width, 3 + 234) << out[i].text;
    EXPECT_EQ(out[i].style.font_height, 340);  // the normal size
    if (i > 0 && out[i].box.y != out[i - 1].box.y) {
      ++lines;
      EXPECT_EQ(out[i].box.x, 3);
      EXPECT_GT(out[i].box.y, out[i - 1].box.y);
      // The word would not have fitted behind the last one.
      EXPECT_GT(out[i - 1].box.x + out[i - 1].box.width + Size(u" ", 340) + out[i].box.width,
                3 + 234);
    }
    joined += (i > 0 ? " " : "") + out[i].text;
  }
  EXPECT_GT(lines, 2);
  // Each word is an item of its own and the spaces belong to none, so joining with single spaces
  // must give back the sentence with nothing lost, split or reordered.
  EXPECT_EQ(joined, "Words of a sentence that runs on for longer than one line of the narrow view");
  QRect bounds{};
  layout_->GetLaidOutBounds(&bounds);
  EXPECT_EQ(bounds.x, 0);
  EXPECT_EQ(bounds.width, 240);
  // The space of 10 that follows a block is counted after the last one too, and then the bottom
  // margin of 3.
  EXPECT_EQ(bounds.height, out.back().box.y + out.back().box.height + 10 + 3);
}

TEST_F(WrapperTest, AWordLongerThanTheLineBreaksWhereItWouldReachTheLimit) {
  std::u16string word(60, u'm');
  Add(word, 100, 100);
  Block({0});
  auto out = Wrap(240);
  ASSERT_GT(out.size(), 1u);
  std::string joined;
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].box.x, 3);
    // The limit itself is excluded when a word is broken. If an "m" were 20 pixels wide, a piece
    // would hold 11 of them, 220 pixels, because a twelfth would make 240.
    EXPECT_LT(out[i].box.width, 234);
    // Every piece but the last is full: one more letter would have reached the limit.
    if (i + 1 < out.size()) {
      EXPECT_GE(out[i].box.width + Size(u"m", 340), 234);
    }
    joined += out[i].text;
  }
  EXPECT_EQ(joined, std::string(60, 'm'));
}

TEST_F(WrapperTest, ACharacterWiderThanTheLineStandsAloneAndWrappingGoesOn) {
  Add(u"ab WW cd", 100, 100);
  Block({0});
  // A view of 12 less two margins of 3 leaves a line of 6 pixels. A piece takes at least one
  // character even when that is too wide, otherwise the wrapper would never get past the first
  // "W".
  auto out = Wrap(12);
  std::string joined;
  for (const LaidOut& piece : out) joined += piece.text + "/";
  EXPECT_EQ(joined, "a/b/W/W/c/d/");
}

TEST_F(WrapperTest, ItemsOfOneWordNearTogetherGetNoSpaceApartOneTheFontsSpace) {
  // A gap of 1 pixel counts as part of the word and one of 3 as a space between words. Clear lets
  // the items be numbered from 0 again on each pass.
  for (int32_t apart : {1, 3}) {
    Clear();
    int32_t right = Add(u"ab", 100, 100);
    Add(u"cd", right + apart, 100);
    Block({0, 1});
    auto out = Wrap(480);
    ASSERT_EQ(out.size(), 2u);
    int32_t space = apart >= 3 ? Size(u" ", 340) : 0;
    // The source gap itself is not carried over: it either vanishes or becomes one space as wide
    // as the font has it at the new size.
    EXPECT_EQ(out[1].box.x, 3 + Size(u"ab", 340) + space) << apart;
    EXPECT_EQ(out[1].box.y, out[0].box.y);
  }
}

TEST_F(WrapperTest, AnItemEndingInASpaceIsFollowedByThatSpaceOnly) {
  int32_t right = Add(u"ab ", 100, 100);
  Add(u"cd", right + 20, 100);
  Block({0, 1});
  auto out = Wrap(480);
  ASSERT_EQ(out.size(), 2u);
  // The 20 pixels between the items would earn a space of their own, but the trailing space
  // already stands for it, so the two are not added up.
  EXPECT_EQ(out[1].box.x, 3 + Size(u"ab", 340) + Size(u" ", 340));
}

TEST_F(WrapperTest, WhiteTextIsBlackAndSizesFollowTheThresholds) {
  Add(u"small", 100, 100, nullptr, 300);
  Add(u"normal", 300, 100, nullptr, 400, kHeight, QColor{0, 255, 255, 255});
  Add(u"large", 500, 100, nullptr, 500, kHeight, QColor{0, 200, 10, 20});
  Block({0, 1, 2});
  auto out = Wrap(480);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].style.font_height, 250);
  EXPECT_EQ(out[1].style.font_height, 340);
  EXPECT_EQ(out[2].style.font_height, 420);
  EXPECT_EQ(out[1].style.color.red + out[1].style.color.green + out[1].style.color.blue, 0);
  EXPECT_EQ(out[2].style.color.red, 200);
  // Baselines agree: the smaller runs sit lower by their smaller ascent.
  EXPECT_EQ(out[2].box.y, 3);
  EXPECT_GT(out[0].box.y, out[1].box.y);
  EXPECT_GT(out[1].box.y, out[2].box.y);
  // Wrapped text drops the source's horizontal size and width scaling, so that glyphs take their
  // natural width at the new height. Table cells keep theirs.
  EXPECT_EQ(out[0].style.horizontal_size, 0.0f);
  EXPECT_EQ(out[0].style.width_scale, 1.0f);
}

TEST_F(WrapperTest, ConsecutiveBlocksAreTenPixelsApart) {
  Add(u"First block", 100, 100);
  Add(u"Second block", 100, 300);
  Block({0});
  Block({1});
  auto out = Wrap(480);
  // Each block gives two words, so out[2] is the first word of the second block. The 200 pixels
  // between the blocks in the source play no part.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[2].box.y - (out[0].box.y + out[0].box.height), 10);
}

TEST_F(WrapperTest, AWideTableIsScaledToTheLineAndFramed) {
  // Two cells 468 pixels wide together, 48 high, in a view 240 wide.
  pdf::DPDFTextStyle style{kFontHeight, 0.0f, 0.0f, 0, QColor{0, 255, 255, 255}, 24.0f, 1.0f};
  // Added directly rather than through Add, to fix the box sizes: the cells span 100 to 300 and
  // 368 to 568, which makes the table exactly 468 wide.
  ASSERT_EQ(layout_->AddSourceText(u"Cell", 4, 100, 100, 200, 48, helvetica_, &style), 0u);
  ASSERT_EQ(layout_->AddSourceText(u"Other", 5, 368, 100, 200, 48, helvetica_, &style), 0u);
  Add(u"After", 100, 300);
  Block({0}, pdf::kBlockTableCell, 0);
  Block({1}, pdf::kBlockTableCell, 0);
  Block({2});
  auto out = Wrap(240);
  ASSERT_EQ(out.size(), 6u);
  ASSERT_EQ(out[0].kind, pdf::kItemScale);
  // The scale is a percentage: the line of 234 over the table's 468 is 0.5, hence 50 over 100.
  EXPECT_EQ(out[0].scale.numerator, 50);
  EXPECT_EQ(out[0].scale.denominator, 100);
  EXPECT_EQ(out[0].scale.y_correction, 3);  // trunc(3 / 0.5 - 3)
  EXPECT_EQ(out[0].scale.x_correction, 3);
  EXPECT_EQ(out[1].text, "Cell");
  EXPECT_EQ(out[1].box.x, 3);
  EXPECT_EQ(out[1].box.y, 3);
  EXPECT_EQ(out[1].box.width, 200);
  EXPECT_EQ(out[1].style.horizontal_size, 24.0f);  // the cell keeps its own placing
  EXPECT_EQ(out[1].style.color.red, 0);            // white made black
  EXPECT_EQ(out[2].text, "Other");
  // Cells inside the scaled stretch keep unscaled coordinates, moved so that the table's left edge
  // lies on the margin: 368 - 100 = 268.
  EXPECT_EQ(out[2].box.x, 3 + 268);
  // A second scale item puts the scale back to 100 and the correction to 0, so the frame and the
  // blocks after the table are laid out at full size.
  ASSERT_EQ(out[3].kind, pdf::kItemScale);
  EXPECT_EQ(out[3].scale.numerator, 100);
  EXPECT_EQ(out[3].scale.y_correction, 0);
  ASSERT_EQ(out[4].kind, pdf::kItemPath);
  EXPECT_EQ(out[4].paint, pdf::kPaintStroke);
  EXPECT_EQ(out[4].box.x, 1);
  // The frame reaches 3 pixels above the table's top at 3 and 3 below its bottom, which accounts
  // for the 6 in its height.
  EXPECT_EQ(out[4].box.y, 0);
  EXPECT_EQ(out[4].box.width, 237);
  EXPECT_EQ(out[4].box.height, 30);  // 48 x 0.5 + 6
  // The text after the table: 24 pixels of table and 10 of space below the margin.
  EXPECT_EQ(out[5].text, "After");
  EXPECT_EQ(out[5].box.y, 3 + 24 + 10);
}

TEST_F(WrapperTest, ATableThatFitsIsNotScaled) {
  Add(u"Narrow", 100, 100);
  Add(u"cells", 200, 100);
  Block({0}, pdf::kBlockTableCell, 0);
  Block({1}, pdf::kBlockTableCell, 0);
  auto out = Wrap(480);
  // Two cells and the frame, with no scale item on either side.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].kind, pdf::kItemText);
  EXPECT_EQ(out[0].box.x, 3);
  // The cells keep their source distance of 100 instead of closing up like words: 3 + (200 - 100).
  EXPECT_EQ(out[1].box.x, 103);
  EXPECT_EQ(out[2].kind, pdf::kItemPath);
  // The frame follows the view rather than the table: 480 - 3 here, as 240 - 3 gave 237 for the
  // wide one.
  EXPECT_EQ(out[2].box.width, 477);
}

TEST_F(WrapperTest, LinesGoOnPastWhatSixteenBitsHold) {
  const uint32_t blocks = 1500;
  for (uint32_t i = 0; i < blocks; ++i) Add(u"line", 100, static_cast<int32_t>(i) * 30);
  for (uint32_t i = 0; i < blocks; ++i) Block({i});
  auto out = Wrap(480);
  ASSERT_EQ(out.size(), blocks);
  // A top cut to 16 bits would jump back to a negative number somewhere down the page, which the
  // strict order catches. The source tops go past 32767 as well, up to 1499 x 30 = 44970.
  for (size_t i = 1; i < out.size(); ++i) ASSERT_GT(out[i].box.y, out[i - 1].box.y) << i;
  EXPECT_GT(out.back().box.y, 32767);
  QRect bounds{};
  layout_->GetLaidOutBounds(&bounds);
  EXPECT_GT(bounds.height, out.back().box.y);
}

TEST_F(WrapperTest, MissingArgumentsAndCanvasAreRefused) {
  pdf::PDFViewKey key{1, pdf::kViewModeWordWrap, 100, 250, 340, 420, 360, 480, 480};
  // This has to come first, before a canvas is set. It calls WrapPage directly because the Wrap
  // helper would set one.
  EXPECT_EQ(wrapper_.WrapPage(&key, layout_, &blocks_, nullptr), 0x07370003u);
  wrapper_.SetCanvas(env_.view);
  EXPECT_EQ(wrapper_.WrapPage(&key, nullptr, &blocks_, nullptr), 0x07370004u);
  EXPECT_EQ(wrapper_.WrapPage(&key, layout_, nullptr, nullptr), 0x07370004u);
  // A null entry inside the list gives the same code as a missing canvas, while a missing layout
  // or list has a code of its own.
  ASSERT_EQ(blocks_.Append(nullptr), 0u);
  EXPECT_EQ(wrapper_.WrapPage(&key, layout_, &blocks_, nullptr), 0x07370003u);
  blocks_.RemoveAll();
}

}  // namespace
