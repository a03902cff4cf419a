// The input-method composition over the editable scripted model and a stand-in controller:
// composing text written and selected, the same text twice changing nothing, one commit at
// the end, the context around the caret, and the text before it.
#include <gtest/gtest.h>

#include "common/GeneralErrors.h"
#include "word/model/DImeComposition.h"
#include "word/model/tests/EditableModel.h"

namespace word {
namespace testsupport {
namespace {

// Inserts nothing: the selection stays where it was.
class SilentController : public IDocumentTextInput {
 public:
  QRESULT InsertText(const VString&) override { return kOk; }
  QRESULT InsertPendingText() override { return kOk; }
};

struct ImeFixture {
  explicit ImeFixture(const std::u16string& text) : f(text, "ime"), controller(&model) {
    EXPECT_EQ(kOk, model.Load(&f.document, &f.binding, 0, 0, nullptr, nullptr, 0));
    ime.Init(&model, &controller);
  }
  QRESULT Update(const char16_t* units) {
    VString v;
    v.SetWideZ(units, kVStringUtf16LE);
    return ime.UpdateComposition(&v);
  }
  ModelFixture f;
  EditableModel model;
  ControllerStandIn controller;
  DImeComposition ime;
};

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(ImeComposition, UpdatesReplaceAndSelectTheComposingTextAndTheEndCommitsOnce) {
  ImeFixture t(u"Hello world\r");
  Select(&t.model, {{5, 5}});
  ASSERT_EQ(kOk, t.ime.SyncWithSelection());
  EXPECT_EQ(0u, t.ime.GetPosition());
  EXPECT_EQ(kStoryMain, t.ime.GetStory());

  ASSERT_EQ(kOk, t.Update(u"ab"));
  EXPECT_EQ(t.model.Text(), u"Helloab world\r");
  EXPECT_EQ(t.model.Selection(), (Pairs{{5, 7}}));
  EXPECT_TRUE(t.ime.IsComposing());
  EXPECT_FALSE(t.model.IsComposing());  // raised only while the text is written

  ASSERT_EQ(kOk, t.Update(u"abc"));
  EXPECT_EQ(t.model.Text(), u"Helloabc world\r");
  EXPECT_EQ(t.model.Selection(), (Pairs{{5, 8}}));
  EXPECT_EQ(2u, t.controller.insertions);

  // The same text again changes nothing.
  const uint32_t replacements = t.model.replacements;
  ASSERT_EQ(kOk, t.Update(u"abc"));
  EXPECT_EQ(2u, t.controller.insertions);
  EXPECT_EQ(replacements, t.model.replacements);
  EXPECT_EQ(t.model.Text(), u"Helloabc world\r");

  // The end commits the controller's pending text over the selected composition, once.
  t.controller.pending = u"ABC";
  ASSERT_EQ(kOk, t.ime.EndComposition());
  EXPECT_EQ(3u, t.controller.insertions);
  EXPECT_EQ(t.model.Text(), u"HelloABC world\r");
  EXPECT_EQ(t.model.Selection(), (Pairs{{8, 8}}));
  EXPECT_FALSE(t.ime.IsComposing());
  EXPECT_EQ(kNotSet, t.ime.GetPosition());
  EXPECT_EQ(kStoryNone, t.ime.GetStory());
  // Ending again commits nothing.
  ASSERT_EQ(kOk, t.ime.EndComposition());
  EXPECT_EQ(3u, t.controller.insertions);
}

TEST(ImeComposition, AnUpdateWhoseSelectionEndsBeforeTheTextFailsAndKeepsItsState) {
  ImeFixture t(u"ab\r");
  SilentController silent;
  Select(&t.model, {{1, 1}});
  t.ime.SyncWithSelection();
  ASSERT_EQ(kOk, t.Update(u"x"));
  t.ime.Init(&t.model, &silent);
  Select(&t.model, {{1, 1}});
  EXPECT_EQ(generalErrInvalidParameter, t.Update(u"xyz"));
  EXPECT_TRUE(t.ime.IsComposing());
  EXPECT_EQ(UnitsOf(t.ime.GetText()), u"x");
  EXPECT_FALSE(t.model.IsComposing());
  EXPECT_EQ(generalErrNULLPointer, t.ime.UpdateComposition(nullptr));
}

TEST(ImeComposition, ContextStopsAtFieldsAndParagraphMarks) {
  // "ab" [field] "cd ef" mark; "next" mark.
  const std::u16string text = u"ab\x13 HYPERLINK x\x14link\x15" u"cd ef\rnext\r";
  const uint32_t after_field = static_cast<uint32_t>(text.find(u'c'));
  const uint32_t mark = static_cast<uint32_t>(text.find(u'\r'));
  ImeFixture t(text);
  struct Case {
    uint32_t caret, start, end;
  } cases[] = {
      {after_field + 3, after_field, mark},  // plain text after a field
      {mark + 1, mark + 1, mark + 5},        // a caret at a paragraph's start
      {1, 0, 2},                             // before the field
      {mark + 3, mark + 1, mark + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caret);
    Select(&t.model, {{c.caret, c.caret}});
    uint32_t start = 99, end = 99, story = 99;
    ASSERT_EQ(kOk, t.ime.GetContextStart(&start, &end, &story));
    EXPECT_EQ(c.start, start);
    EXPECT_EQ(c.end, end);
    EXPECT_EQ(kStoryMain, story);
  }
  // Moving to another context drops the composition.
  Select(&t.model, {{mark + 2, mark + 2}});
  t.ime.SyncWithSelection();
  ASSERT_EQ(kOk, t.Update(u"q"));
  uint32_t from = 0, to = 0;
  ASSERT_EQ(kOk, t.ime.GetCaretContext(&from, &to));
  EXPECT_EQ(1u, from);  // the selected "q", relative to the context start
  EXPECT_EQ(2u, to);
  Select(&t.model, {{1, 1}});
  ASSERT_EQ(kOk, t.ime.SyncWithSelection());
  EXPECT_FALSE(t.ime.IsComposing());
  EXPECT_EQ(0u, t.ime.GetPosition());
}

TEST(ImeComposition, TextBeforeTheCaretHasNoControlCharacters) {
  ImeFixture t(u"a\tb\vc d\r");
  Select(&t.model, {{6, 6}});
  ASSERT_EQ(kOk, t.ime.SyncWithSelection());
  VString text;
  ASSERT_EQ(kOk, t.ime.GetTextBefore(0, 6, &text));
  EXPECT_EQ(UnitsOf(text), u"a b c ");
  EXPECT_EQ(generalErrNULLPointer, t.ime.GetTextBefore(0, 6, nullptr));
  ASSERT_EQ(kOk, t.ime.GetTextBefore(0, 0, &text));
  uint32_t flag = 9;
  ASSERT_EQ(kOk, t.ime.HasSelection(&flag));
  EXPECT_EQ(1u, flag);
}

TEST(ImeComposition, WithoutAModel) {
  DImeComposition ime;
  uint32_t flag = 0;
  EXPECT_EQ(generalErrInvalidParameter, ime.HasSelection(&flag));
  EXPECT_EQ(generalErrInvalidParameter, ime.GetSelectionRange(nullptr, nullptr, nullptr));
  EXPECT_EQ(kOk, ime.SyncWithSelection());
  VString text;
  text.SetWideZ(u"x", kVStringUtf16LE);
  EXPECT_EQ(kOk, ime.UpdateComposition(&text));
  EXPECT_EQ(kOk, ime.GetTextBefore(0, 3, &text));
  uint32_t from = 5, to = 5;
  EXPECT_EQ(kOk, ime.GetCaretContext(&from, &to));
  EXPECT_EQ(0u, from + to);
  EXPECT_EQ(kOk, ime.EndComposition());
}

}  // namespace
}  // namespace testsupport
}  // namespace word
