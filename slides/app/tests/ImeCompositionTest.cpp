// The input method's helper over a corpus presentation: compositions written at the selection
// and kept selected, the same text twice, the end of a composition with a range and with a
// caret, the context block and the text before the caret with its control characters as spaces.
#include <gtest/gtest.h>

#include <string>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "slides/app/DImeComposition.h"
#include "slides/app/tests/ViewTestSupport.h"

namespace slides {
namespace {

using viewtest::Document;
using viewtest::Text;

const std::filesystem::path kCorpus = viewtest::SlideshowCorpus();

std::u16string Wide(const VString& text) {
  return text.GetWide() != nullptr ? std::u16string(text.GetWide(), text.GetLength()) : u"";
}

DPresSelection Selection(IModel* model) {
  DPresSelection s;
  s.Clear();
  model->GetSelection(&s);
  return s;
}

TEST(ImeComposition, WithoutADocumentNothingIsTouched) {
  DImeComposition* ime = new DImeComposition();
  uint8_t flag = 7;
  EXPECT_EQ(ime->HasSelection(&flag), kOk);
  EXPECT_EQ(flag, 7);
  DPresSelection s{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(ime->GetCaretContext(&s), kOk);
  EXPECT_FALSE(s.IsSet());
  EXPECT_EQ(ime->UpdateComposition(nullptr), generalErrInvalidParameter);
  VString text;
  viewtest::SetText(&text, u"ab");
  EXPECT_EQ(ime->UpdateComposition(&text), kOk);
  EXPECT_FALSE(ime->IsComposing());
  EXPECT_EQ(ime->GetBase().offset, 0x7FFE7FFE);
  EXPECT_EQ(ime->Release(), 0u);

  DPresDocument controller;
  EXPECT_EQ(controller.GetSelectionEditor(nullptr), 0x07370A02);
}

TEST(ImeComposition, ComposedTextStaysSelectedUntilTheEnd) {
  if (!std::filesystem::exists(kCorpus / "37625.ppt")) GTEST_SKIP() << "no corpus";
  Document d(480, 640, 192);
  d.UseCopyOf(kCorpus / "37625.ppt");
  ASSERT_EQ(d.Open(), kOk);
  const std::u16string title = d.BlockText(0, 0);
  ASSERT_GE(title.size(), 4u);
  DImeComposition* ime = nullptr;
  ASSERT_EQ(d.controller.GetSelectionEditor(&ime), kOk);
  DImeComposition* again = nullptr;
  ASSERT_EQ(d.controller.GetSelectionEditor(&again), kOk);
  EXPECT_EQ(again, ime);
  again->Release();

  ASSERT_EQ(d.Select(0, 0, 3, 3), kOk);
  ASSERT_EQ(ime->SyncWithSelection(), kOk);
  EXPECT_EQ(ime->GetBase().slide, 0);
  EXPECT_EQ(ime->GetBase().block, 0);
  EXPECT_EQ(ime->GetBase().offset, 0);
  uint8_t has = 0;
  ASSERT_EQ(ime->HasSelection(&has), kOk);
  EXPECT_EQ(has, 1);

  // Each update replaces the text composed so far, which stays selected.
  struct Step {
    std::u16string composed;
    int32_t anchor, active;
  };
  const Step steps[] = {{u"k", 3, 4}, {u"ka", 3, 5}, {u"kan", 3, 6}, {u"kan", 3, 6}};
  for (const Step& step : steps) {
    VString text;
    viewtest::SetText(&text, step.composed);
    ASSERT_EQ(ime->UpdateComposition(&text), kOk) << std::string(step.composed.begin(), step.composed.end());
    EXPECT_TRUE(ime->IsComposing());
    EXPECT_EQ(Wide(ime->GetText()), step.composed);
    EXPECT_EQ(d.BlockText(0, 0), title.substr(0, 3) + step.composed + title.substr(3));
    DPresSelection s = Selection(d.Model());
    EXPECT_EQ(s.anchor_offset, step.anchor);
    EXPECT_EQ(s.active_offset, step.active);
  }
  DPresSelection context;
  ASSERT_EQ(ime->GetCaretContext(&context), kOk);
  EXPECT_EQ(context.anchor_offset, 3);
  EXPECT_EQ(context.active_offset, 6);

  // The end removes the selected composition (its result arrives as characters after it).
  ASSERT_EQ(ime->EndComposition(), kOk);
  EXPECT_FALSE(ime->IsComposing());
  EXPECT_EQ(ime->GetBase().slide, 0x7FFE);
  EXPECT_EQ(d.BlockText(0, 0), title);
  ime->Release();
}

TEST(ImeComposition, AnEndWithACaretChangesNothing) {
  if (!std::filesystem::exists(kCorpus / "37625.ppt")) GTEST_SKIP() << "no corpus";
  Document d(480, 640, 192);
  d.UseCopyOf(kCorpus / "37625.ppt");
  ASSERT_EQ(d.Open(), kOk);
  const std::u16string title = d.BlockText(0, 0);
  DImeComposition* ime = nullptr;
  ASSERT_EQ(d.controller.GetSelectionEditor(&ime), kOk);
  ASSERT_EQ(d.Select(0, 0, 0, 0), kOk);
  ASSERT_EQ(ime->SyncWithSelection(), kOk);
  VString text;
  viewtest::SetText(&text, u"xy");
  ASSERT_EQ(ime->UpdateComposition(&text), kOk);
  ASSERT_EQ(d.BlockText(0, 0), u"xy" + title);
  // The user put the caret elsewhere before the end.
  ASSERT_EQ(d.Select(0, 0, 1, 1), kOk);
  ASSERT_EQ(ime->EndComposition(), kOk);
  EXPECT_EQ(d.BlockText(0, 0), u"xy" + title);
  EXPECT_FALSE(ime->IsComposing());
  // Ending again, not composing, does nothing either.
  ASSERT_EQ(d.Select(0, 0, 0, 2), kOk);
  ASSERT_EQ(ime->EndComposition(), kOk);
  EXPECT_EQ(d.BlockText(0, 0), u"xy" + title);
  ime->Release();
}

TEST(ImeComposition, ContextRangeAndTextBeforeTheCaret) {
  if (!std::filesystem::exists(kCorpus / "37625.ppt")) GTEST_SKIP() << "no corpus";
  Document d(480, 640, 192);
  d.UseCopyOf(kCorpus / "37625.ppt");
  ASSERT_EQ(d.Open(), kOk);
  // A title with a line break (character 11) in it.
  ASSERT_EQ(d.Select(0, 0, 0, 0), kOk);
  ASSERT_EQ(d.controller.InsertText(Text(u"ab")), kOk);
  ASSERT_EQ(d.controller.InsertParagraphBreak(), kOk);
  ASSERT_EQ(d.controller.InsertText(Text(u"cd")), kOk);
  const std::u16string title = d.BlockText(0, 0);
  ASSERT_EQ(title.substr(0, 5), u"ab\vcd");
  DImeComposition* ime = nullptr;
  ASSERT_EQ(d.controller.GetSelectionEditor(&ime), kOk);
  // A selection made backwards is taken in document order.
  ASSERT_EQ(d.Model()->SetSelection(DPresSelection{0, 0, 5, 0, 0, 1}), kOk);
  DPresSelection ordered;
  ASSERT_EQ(ime->GetSelectionRange(&ordered), kOk);
  EXPECT_EQ(ordered.anchor_offset, 1);
  EXPECT_EQ(ordered.active_offset, 5);
  DImePosition start{}, end{};
  ASSERT_EQ(ime->GetContextRange(&start, &end), kOk);
  EXPECT_EQ(start.offset, 0);
  EXPECT_EQ(end.offset, static_cast<int32_t>(title.size()));
  EXPECT_EQ(end.block, 0);
  ASSERT_EQ(ime->SyncWithSelection(), kOk);

  VString before;
  ASSERT_EQ(ime->GetTextBefore(DImePosition{0, 0, 0}, 5, &before), kOk);
  EXPECT_EQ(Wide(before), u"ab cd");
  ASSERT_EQ(ime->GetTextBefore(DImePosition{0, 0, 1}, 3, &before), kOk);
  EXPECT_EQ(Wide(before), u"b c");
  ASSERT_EQ(ime->GetTextBefore(DImePosition{0, 0, 0}, 0, &before), kOk);
  EXPECT_EQ(Wide(before), u"");
  // More than the block holds reads nothing.
  EXPECT_EQ(ime->GetTextBefore(DImePosition{0, 0, 0}, uint32_t(title.size()) + 1, &before),
            generalErrInvalidParameter);
  EXPECT_EQ(Wide(before), u"");

  // The slide itself (no text block) has an empty context.
  ASSERT_EQ(d.Model()->SetSelection(DPresSelection{0, 0x4000, 0, 0, 0x4000, 0}), kOk);
  ASSERT_EQ(ime->GetContextRange(&start, &end), kOk);
  EXPECT_EQ(end.offset, 0);
  // An unset selection is refused.
  DPresSelection unset;
  unset.Clear();
  ASSERT_EQ(d.Model()->SetSelection(unset), kOk);
  EXPECT_EQ(ime->GetSelectionRange(&ordered), generalErrInvalidParameter);
  ime->Release();
}

}  // namespace
}  // namespace slides
