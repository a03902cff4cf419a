// The layout info: extent clipping of source runs, the growing text buffer, shared font,
// style and attribute tables, reading past the end and emptying.
#include "pdf/viewer/DPageLayoutInfo.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "common/VString.h"
#include "pdf/reader/DPDFFont.h"

namespace {

using pdf::DPageLayoutInfo;
using pdf::DPDFDisplayItem;
using pdf::DPDFTextStyle;

// A font with a name, owned by the test (references go up and down through the layout).
struct NamedFont {
  // The count starts at 1 for the test's own reference, so the layout's releases bring it back to
  // 1 and not to zero.
  explicit NamedFont(const char16_t* name) {
    font.name = new VString();
    font.name->SetWideZ(name, kVStringUtf16LE);
    font.reference_count = 1;
  }
  // The font member is destroyed after this body, so its name is cleared and no pointer to the
  // deleted string is left in it.
  ~NamedFont() {
    delete font.name;
    font.name = nullptr;
  }
  pdf::DPDFFont font;
};

// Only the height varies, so two styles made with the same height are equal in every field.
DPDFTextStyle Style(int32_t height) {
  return DPDFTextStyle{height, 0.0f, 0.0f, 0, QColor{0, 1, 2, 3}, 20.0f, 1.0f};
}

class LayoutInfoTest : public ::testing::Test {
 protected:
  // The extent has to be set before any source run is added, because runs are tested against it as
  // they arrive.
  void SetUp() override {
    layout_ = new DPageLayoutInfo();
    ASSERT_EQ(layout_->Init(), 0u);
    layout_->SetExtent(0, 0, 1224, 1584);
  }
  // gtest calls TearDown before it destroys the fixture's members, so fonts_ is still alive when
  // the layout gives up its references.
  void TearDown() override { layout_->Release(); }
  // Fonts outlive the layout, which holds references to them until it is released.
  pdf::DPDFFont* Font(const char16_t* name) { return &fonts_.emplace_back(name).font; }
  // A deque leaves its elements in place when it grows at the end, so pointers returned by Font
  // stay valid. A vector would move them and break the pointers held by the layout.
  std::deque<NamedFont> fonts_;
  DPageLayoutInfo* layout_ = nullptr;
};

TEST_F(LayoutInfoTest, RunsOutsideTheExtentAreDroppedTouchingOnesKept) {
  pdf::DPDFFont* font = Font(u"Helvetica");
  DPDFTextStyle style = Style(240);
  const char16_t text[] = u"word";
  // Edges count as inside. A run at x -50 with width 50 ends at 0 and is kept, while one at -60
  // ends at -10 and is dropped. Likewise top -20 with height 20 is kept and -21 is not.
  struct Case {
    int32_t x, top, width, height;
    bool kept;
  } cases[] = {
      {10, 10, 50, 20, true},      {-60, 10, 50, 20, false}, {-50, 10, 50, 20, true},
      {1224, 10, 50, 20, true},    {1225, 10, 50, 20, false}, {10, 1585, 50, 20, false},
      {10, -21, 50, 20, false},    {10, -20, 50, 20, true},
  };
  uint32_t expected = 0;
  for (const Case& c : cases) {
    // A dropped run is not an error: the call returns 0 either way, and only the item count tells
    // the two apart.
    ASSERT_EQ(layout_->AddSourceText(text, 4, c.x, c.top, c.width, c.height, font, &style),
              0u);
    if (c.kept) ++expected;
    EXPECT_EQ(layout_->GetSourceItemCount(), expected) << c.x << "," << c.top;
  }
  DPDFDisplayItem item{};
  ASSERT_EQ(layout_->GetSourceItem(0, &item), 0u);
  EXPECT_EQ(item.kind, pdf::kItemText);
  EXPECT_EQ(item.text.count, 4u);
  EXPECT_EQ(std::u16string(item.text.characters, 4), u"word");
  EXPECT_EQ(item.text.font, font);
  EXPECT_EQ(item.text.style.font_height, 240);
  // The index equal to the count is the first one past the end. It has its own error code,
  // distinct from that for a null output pointer.
  EXPECT_EQ(layout_->GetSourceItem(expected, &item), 0x07370005u);
  EXPECT_EQ(layout_->GetSourceItem(0, nullptr), 0x07370004u);
}

TEST_F(LayoutInfoTest, LongRunsGrowTheBufferAsOftenAsNeeded) {
  pdf::DPDFFont* font = Font(u"Helvetica");
  DPDFTextStyle style = Style(240);
  std::u16string first(900, u'a');
  std::u16string second(1234, u'b');
  ASSERT_EQ(layout_->AddSourceText(first.data(), 900, 0, 0, 10, 10, font, &style), 0u);
  EXPECT_EQ(layout_->TextCapacity(), 1000u);
  ASSERT_EQ(layout_->AddSourceText(second.data(), 1234, 0, 0, 10, 10, font, &style), 0u);
  // 900 + 1234 = 2134 characters no longer fit in 1000, and the capacity goes to the next multiple
  // of 500 within a single call.
  EXPECT_EQ(layout_->TextCapacity(), 2500u);
  // Exactly the sum of both lengths: runs are stored without terminators, so a reader must go by
  // the item's count.
  EXPECT_EQ(layout_->TextUsed(), 2134u);
  DPDFDisplayItem item{};
  ASSERT_EQ(layout_->GetSourceItem(1, &item), 0u);
  EXPECT_EQ(std::u16string(item.text.characters, item.text.count), second);
  ASSERT_EQ(layout_->GetSourceItem(0, &item), 0u);
  // The first run was stored before the buffer grew, so growing must keep the old text and the
  // item must still lead to it.
  EXPECT_EQ(std::u16string(item.text.characters, item.text.count), first);
}

TEST_F(LayoutInfoTest, TheSixteenBitBufferRefusesRunsPastItsEnd) {
  pdf::DPDFFont* font = Font(u"Helvetica");
  DPDFTextStyle style = Style(240);
  std::u16string run(30000, u'x');
  ASSERT_EQ(layout_->AddSourceText(run.data(), 30000, 0, 0, 10, 10, font, &style), 0u);
  ASSERT_EQ(layout_->AddSourceText(run.data(), 30000, 0, 0, 10, 10, font, &style), 0u);
  // A third run would end at 90000, beyond the 65535 that sixteen bits can hold. The refusal must
  // leave both the item count and the used length as they were.
  EXPECT_EQ(layout_->AddSourceText(run.data(), 30000, 0, 0, 10, 10, font, &style),
            0x07370006u);
  EXPECT_EQ(layout_->GetSourceItemCount(), 2u);
  EXPECT_EQ(layout_->TextUsed(), 60000u);
}

TEST_F(LayoutInfoTest, FontsAndStylesAreStoredOncePerDistinctValue) {
  pdf::DPDFFont* font = Font(u"Helvetica");
  pdf::DPDFFont* same = Font(u"Helvetica");
  pdf::DPDFFont* other_case = Font(u"helvetica");
  DPDFTextStyle style = Style(240);
  DPDFTextStyle bigger = Style(260);
  const char16_t text[] = u"ab";
  layout_->AddSourceText(text, 2, 0, 0, 10, 10, font, &style);
  layout_->AddSourceText(text, 2, 0, 0, 10, 10, same, &style);
  EXPECT_EQ(layout_->SourceFontCount(), 1u);
  EXPECT_EQ(layout_->SourceStyleCount(), 1u);
  // One reference from the test and one from the font table, however many runs use the font. The
  // equally named second font is never stored, so its count stays at 1.
  EXPECT_EQ(font->reference_count, 2);
  EXPECT_EQ(same->reference_count, 1);
  layout_->AddSourceText(text, 2, 0, 0, 10, 10, other_case, &bigger);
  // Names are compared with regard to case, so the lower-case name is a font of its own.
  EXPECT_EQ(layout_->SourceFontCount(), 2u);
  EXPECT_EQ(layout_->SourceStyleCount(), 2u);
  DPDFDisplayItem item{};
  ASSERT_EQ(layout_->GetSourceItem(1, &item), 0u);
  // The second run was added with the other object, but reads back the stored font of the same
  // name.
  EXPECT_EQ(item.text.font, font);
  layout_->EmptyAll();
  EXPECT_EQ(font->reference_count, 1);
  EXPECT_EQ(other_case->reference_count, 1);
}

// Each call allocates new lists, so two paths never have a dash pointer in common, and attribute
// sets can match only if dashes are compared by content.
pdf::DPDFPath Path(int32_t join) {
  pdf::DPDFPath path{};
  path.box = QRect{1, 2, 3, 4};
  path.subpaths = new pdf::DPDFSubpathList();
  auto* segments = new pdf::DPDFSegmentList();
  // The line from 1,2 to 4,6 spans 3 by 4, which agrees with the box above.
  segments->Append(pdf::DPDFPathSegment{pdf::kSegmentLine, {1, 2, 4, 6}});
  path.subpaths->Append(pdf::DPDFSubpath{segments, 0});
  path.attributes.stroke = QColor{0, 9, 9, 9};
  path.attributes.dash = new pdf::DPDFDashList();
  path.attributes.dash->Append(3.0f);
  path.attributes.line_width = 1;
  path.attributes.line_join = join;
  path.attributes.paint = pdf::kPaintStroke;
  return path;
}

TEST_F(LayoutInfoTest, PathsDifferingOnlyInJoinShareTheFirstAttributeSet) {
  pdf::DPDFPath first = Path(0);
  pdf::DPDFPath second = Path(2);
  ASSERT_EQ(layout_->AddLaidOutPath(&first), 0u);
  ASSERT_EQ(layout_->AddLaidOutPath(&second), 0u);
  EXPECT_EQ(layout_->LaidOutAttributeCount(), 1u);
  pdf::DPDFPath third = Path(0);
  // The dash list is now 3, 1 instead of 3, and that difference is enough for a second attribute
  // set.
  third.attributes.dash->Append(1.0f);
  ASSERT_EQ(layout_->AddLaidOutPath(&third), 0u);
  EXPECT_EQ(layout_->LaidOutAttributeCount(), 2u);
  ASSERT_EQ(layout_->GetLaidOutItemCount(), 3u);
  DPDFDisplayItem item{};
  ASSERT_EQ(layout_->GetLaidOutItem(1, &item), 0u);
  EXPECT_EQ(item.kind, pdf::kItemPath);
  // The second path was added with join 2 but reads back 0, since it refers to the set stored for
  // the first. The join takes no part in the comparison.
  EXPECT_EQ(item.path.attributes.line_join, 0);
  EXPECT_EQ(item.path.box.width, 3);
  ASSERT_NE(item.path.subpaths, nullptr);
  EXPECT_EQ(item.path.subpaths->Count(), 1u);
  EXPECT_EQ(layout_->GetLaidOutItem(3, &item), 0x07370005u);
}

TEST_F(LayoutInfoTest, LaidOutTextRefersToTheSourceCharactersAndScaleItemsFollowInOrder) {
  pdf::DPDFFont* font = Font(u"Helvetica");
  DPDFTextStyle style = Style(240);
  const char16_t text[] = u"hello world";
  ASSERT_EQ(layout_->AddSourceText(text, 11, 0, 0, 10, 10, font, &style), 0u);
  DPDFDisplayItem source{};
  ASSERT_EQ(layout_->GetSourceItem(0, &source), 0u);
  pdf::DPDFScaleItem scale{150, 100, 7, 8};
  ASSERT_EQ(layout_->AddScaleItem(&scale), 0u);
  // Offset 6 in "hello world" is the w, so five characters give "world". Laid-out text refers to a
  // stretch of the source buffer, so the source run must be added and read back first.
  ASSERT_EQ(layout_->AddLaidOutText(source.text.characters + 6, 5, 4, 5, 6, 7, font,
                                    &style), 0u);
  const char16_t elsewhere[] = u"x";
  // This pointer lies outside the source buffer, so there is no position to store. The call fails
  // and adds nothing, which leaves the count at 2.
  EXPECT_EQ(layout_->AddLaidOutText(elsewhere, 1, 0, 0, 1, 1, font, &style), 0x07370004u);
  ASSERT_EQ(layout_->GetLaidOutItemCount(), 2u);
  DPDFDisplayItem item{};
  ASSERT_EQ(layout_->GetLaidOutItem(0, &item), 0u);
  EXPECT_EQ(item.kind, pdf::kItemScale);
  EXPECT_EQ(item.scale.numerator, 150);
  EXPECT_EQ(item.scale.x_correction, 8);
  ASSERT_EQ(layout_->GetLaidOutItem(1, &item), 0u);
  EXPECT_EQ(std::u16string(item.text.characters, item.text.count), u"world");
  // Only the result of the layout goes; the source runs stay, so the page can be laid out again
  // from them.
  layout_->EmptyLaidOut();
  EXPECT_EQ(layout_->GetLaidOutItemCount(), 0u);
  EXPECT_EQ(layout_->GetSourceItemCount(), 1u);
}

TEST_F(LayoutInfoTest, EmptyAllKeepsTheBufferAndEmptyAllAndFreeTextDropsIt) {
  pdf::DPDFFont* font = Font(u"Helvetica");
  DPDFTextStyle style = Style(240);
  const char16_t text[] = u"abc";
  // The top doubles as the run's number for the reads below. All tops from 0 to 99 lie within the
  // extent, so none of the runs is dropped.
  for (int i = 0; i < 100; ++i) layout_->AddSourceText(text, 3, 0, i, 10, 10, font, &style);
  // Reading in sequence and back again through the chunks.
  for (uint32_t i : {0u, 31u, 99u, 30u, 29u, 60u}) {
    DPDFDisplayItem item{};
    ASSERT_EQ(layout_->GetSourceItem(i, &item), 0u);
    EXPECT_EQ(item.text.top, static_cast<int32_t>(i));
  }
  layout_->EmptyAll();
  EXPECT_EQ(layout_->GetSourceItemCount(), 0u);
  EXPECT_EQ(layout_->GetLaidOutItemCount(), 0u);
  // The buffer stays allocated with nothing used in it, ready for the next page's text.
  EXPECT_NE(layout_->TextBuffer(), nullptr);
  EXPECT_EQ(layout_->TextUsed(), 0u);
  // Here the capacity drops to 0 along with the buffer. TearDown still releases the layout
  // afterwards, so Release has to cope with a null buffer.
  layout_->EmptyAllAndFreeText();
  EXPECT_EQ(layout_->TextBuffer(), nullptr);
  EXPECT_EQ(layout_->TextCapacity(), 0u);
}

}  // namespace
