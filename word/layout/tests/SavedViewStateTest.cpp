// The saved view state at both screens: a view saved after paging and opened again in a new
// view of the document shows the same screen pixel for pixel; a table whose stories, ranges,
// positions or heights do not fit the document opens at the start as a plain open does.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "word/doc/tests/DocTestSupport.h"
#include "word/layout/DWindow.h"
#include "word/layout/DWordView.h"
#include "word/layout/ViewErrors.h"
#include "word/layout/tests/ViewSession.h"
#include "word/model/DSelection.h"
#include "word/model/DViewPositionTable.h"
#include "word/model/IModel.h"

namespace {

using word::DViewPositionTable;
using word::DWordView;
using word::kViewUnset;
using word::viewtest::kScreens;
using word::viewtest::Screen;
using word::viewtest::ViewSession;

class SavedViewStateTest : public ::testing::TestWithParam<Screen> {
 protected:
  // A view opened, paged down twice and stepped, saved into the table; its last screen.
  std::vector<uint32_t> SaveAfterPaging(DViewPositionTable* table) {
    ViewSession s(path_, GetParam());
    EXPECT_EQ(s.story.view.status(), kOk);
    EXPECT_EQ(s.init, kOk);
    EXPECT_EQ(s.view.Open(&s.rect), kOk);
    EXPECT_EQ(s.view.ScrollPage(1, 0u), kOk);
    EXPECT_EQ(s.view.ScrollPage(1, 0u), kOk);
    EXPECT_EQ(s.view.ScrollStep(1, 0u), kOk);
    std::vector<uint32_t> screen = s.Screenful();
    uint32_t count = 0;
    const uint32_t* pairs = nullptr;
    EXPECT_EQ(s.story.view.loaded.model->GetSelection(0, &count, &pairs), kOk);
    if (count == 1 && pairs != nullptr) selection_ = word::DSelectionPair{pairs[0], pairs[1]};
    EXPECT_EQ(s.view.SaveViewState(table), kOk);
    EXPECT_EQ(s.view.ChildCount(), 0u);
    return screen;
  }
  // The model keeps its selection with its own saved state; a fresh load is given it back.
  void RestoreSelection(ViewSession& s) {
    EXPECT_EQ(s.story.view.context.selection_changer->ChangeSelection(0, 1, &selection_, 0, kViewUnset,
                                                                       kViewUnset),
              kOk);
  }
  const std::filesystem::path& path_ = word::viewtest::ParagraphsDocument();
  word::DSelectionPair selection_{0, 0};
};

TEST_P(SavedViewStateTest, ReopenedViewShowsTheSavedScreen) {
  DViewPositionTable table;
  const std::vector<uint32_t> saved = SaveAfterPaging(&table);
  uint32_t windows = 0, records = 0;
  ASSERT_EQ(table.GetWindowCount(&windows), kOk);
  EXPECT_EQ(windows, 1u);
  ASSERT_EQ(table.GetRecordCount(0, &records), kOk);
  EXPECT_EQ(records, 1u);
  ViewSession again(path_, GetParam());
  ASSERT_EQ(again.init, kOk);
  RestoreSelection(again);
  ASSERT_EQ(again.view.OpenAtSavedPosition(&again.rect, &table), kOk);
  EXPECT_EQ(word::viewtest::FirstDifferentRow(again.Screenful(), saved, again.rect.width), -1);
  EXPECT_EQ(again.view.command_depth(), 0u);
  bool split = true;
  ASSERT_EQ(again.view.IsSplit(&split), kOk);
  EXPECT_FALSE(split);
}

// A view without panes writes only the header.
TEST_P(SavedViewStateTest, ViewWithoutPanesWritesTheHeader) {
  ViewSession s(path_, GetParam());
  ASSERT_EQ(s.init, kOk);
  DViewPositionTable table;
  ASSERT_EQ(s.view.SaveViewState(&table), kOk);
  uint32_t windows = 7;
  ASSERT_EQ(table.GetWindowCount(&windows), kOk);
  EXPECT_EQ(windows, 0u);
  uint32_t header[word::kViewHeaderWords] = {};
  table.GetHeader(header);
  EXPECT_EQ(header[0], static_cast<uint32_t>(kViewUnset));
  EXPECT_EQ(s.view.SaveViewState(nullptr), viewErrBadArgument);
}

// Records that do not fit this document: the view opens at the start as Open does.
TEST_P(SavedViewStateTest, UnfitTableOpensAsOpenDoes) {
  DViewPositionTable table;
  SaveAfterPaging(&table);
  uint32_t good[word::kViewRecordWords] = {};
  ASSERT_EQ(table.GetRecord(0, 0, good), kOk);
  ViewSession plain(path_, GetParam());
  ASSERT_EQ(plain.init, kOk);
  ASSERT_EQ(plain.view.Open(&plain.rect), kOk);
  const std::vector<uint32_t> start = plain.Screenful();
  struct Case {
    const char* name;
    std::function<void(uint32_t*)> spoil;
  } cases[] = {
      {"header story", [](uint32_t* r) { r[1] = 2; }},
      {"unknown story", [](uint32_t* r) { r[1] = 9; }},
      {"range past the story", [](uint32_t* r) { r[3] += 500; }},
      {"empty range", [](uint32_t* r) { r[3] = r[2]; }},
      {"top past the range", [](uint32_t* r) { r[4] = r[3] + 1; }},
      {"no height", [](uint32_t* r) { r[0] = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t spoilt[word::kViewRecordWords];
    std::copy(good, good + word::kViewRecordWords, spoilt);
    c.spoil(spoilt);
    ASSERT_EQ(table.SetRecord(0, 0, spoilt), kOk);
    ViewSession s(path_, GetParam());
    ASSERT_EQ(s.init, kOk);
    ASSERT_EQ(s.view.OpenAtSavedPosition(&s.rect, &table), kOk);
    EXPECT_EQ(s.view.ChildCount(), 1u);
    EXPECT_EQ(word::viewtest::FirstDifferentRow(s.Screenful(), start, s.rect.width), -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, SavedViewStateTest, ::testing::ValuesIn(kScreens));

}  // namespace

namespace {

// parentinvguid.doc saved with its footnote window open and scrolled comes back with the
// same screen, the window and its caption included.
TEST(SavedViewStateCorpus, FootnoteWindowComesBack) {
  std::filesystem::path path = word::doctest::CorpusDocument("parentinvguid.doc");
  if (path.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "the corpus is absent";
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    DViewPositionTable table;
    std::vector<uint32_t> saved;
    {
      ViewSession s(path, screen);
      ASSERT_EQ(s.init, kOk);
      ASSERT_EQ(s.view.Open(&s.rect), kOk);
      uint32_t start = 0, end = 0;
      ASSERT_EQ(s.story.view.loaded.model->GetStoryRange(word::kStoryFootnotes, &start, &end),
                kOk);
      word::DSelectionPair pair{start, start};
      ASSERT_EQ(s.story.view.context.selection_changer->ChangeSelection(
                    word::kStoryFootnotes, 1, &pair, 0, kViewUnset, kViewUnset),
                kOk);
      ASSERT_EQ(s.view.OpenStoryWindow(word::kStoryFootnotes), kOk);
      ASSERT_EQ(s.view.ChildCount(), 2u);
      word::DWindowBase* first = nullptr;
      ASSERT_EQ(s.view.GetChild(0, &first), kOk);
      auto* main = static_cast<word::DWindow*>(first);
      ASSERT_EQ(s.view.ScrollPage(1, main->vertical_scrollbar()), kOk);
      saved = s.Screenful();
      ASSERT_EQ(s.view.SaveViewState(&table), kOk);
    }
    ViewSession again(path, screen);
    ASSERT_EQ(again.init, kOk);
    ASSERT_EQ(again.view.OpenAtSavedPosition(&again.rect, &table), kOk);
    bool open = false;
    ASSERT_EQ(again.view.IsFootnoteWindowOpen(&open), kOk);
    EXPECT_TRUE(open);
    EXPECT_EQ(word::viewtest::FirstDifferentRow(again.Screenful(), saved, again.rect.width), -1);
  }
}

}  // namespace
