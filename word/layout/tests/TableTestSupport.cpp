/*
 * Tables are found in two ways: through the model, as story positions, and through the blocks a
 * manager shows, where a dynamic cast tells tables and rows from other blocks. ForEachCorpusTable
 * joins the two: the position from FirstTableStart decides where the window opens, and
 * FirstTableWithShownRow then picks the block handed to the check.
 */
#include "word/layout/tests/TableTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "word/doc/tests/DocTestSupport.h"
#include "word/model/DSelection.h"
#include "word/model/IModel.h"

namespace word::viewtest {

int32_t FirstTableStart(StoryView* story) {
  for (int32_t p = story->story_start; p < story->story_end;) {
    uint32_t s = 0, e = 0, nested = 0;
    if (story->view.loaded.model->GetBlockAt(0, static_cast<uint32_t>(p), 0, &s, &e, &nested) != kOk) break;
    if (nested == 1) return static_cast<int32_t>(s);
    // Goes on from the block's end, but by at least one position, so the loop ends even on an
    // empty block: with p = 5 and e = 5 the next p is 6.
    p = std::max(p + 1, static_cast<int32_t>(e));
  }
  return kViewUnset;
}

DTableBlock* FirstTable(DViewBlockManager* m) {
  for (uint32_t i = 0; i < m->visible().Count(); ++i) {
    DViewBlock* child = nullptr;
    m->visible().GetAt(i, &child);
    if (auto* table = dynamic_cast<DTableBlock*>(child)) return table;
  }
  return nullptr;
}

void ForEachCorpusTable(const CorpusTableCheck& check) {
  for (const char* name : kTableDocuments) {
    std::filesystem::path path = doctest::CorpusDocument(name);
    // The skip and the assertions below return from this function only: no further document or
    // screen is tried, but the caller's code after the call still runs.
    if (path.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "the corpus is absent";
    for (const Screen& screen : kScreens) {
      SCOPED_TRACE(testing::Message() << name << " " << screen.width);
      StoryView story(path, screen);
      ASSERT_EQ(story.view.status(), kOk);
      story.view.state.SetMode(2);
      const int32_t table_start = FirstTableStart(&story);
      ASSERT_NE(table_start, kViewUnset);
      auto m = story.Shown(kViewUnset, table_start);
      size_t ordinal = 0;
      DTableBlock* table = FirstTableWithShownRow(m.get(), &ordinal);
      ASSERT_NE(table, nullptr);
      check(name, story, m.get(), table, ordinal);
    }
  }
}

DTableBlock* FirstTableWithShownRow(DViewBlockManager* m, size_t* ordinal) {
  *ordinal = 0;
  for (uint32_t i = 0; i < m->visible().Count(); ++i) {
    DViewBlock* child = nullptr;
    m->visible().GetAt(i, &child);
    auto* table = dynamic_cast<DTableBlock*>(child);
    if (table == nullptr) continue;
    for (uint32_t r = 0; r < table->visible().Count(); ++r) {
      // A table whose shown rows all have height 1 is counted and passed over, so with two such
      // tables first *ordinal ends at 2.
      if (RowOf(table, r) != nullptr && RowOf(table, r)->GetKnownHeight() != 1) return table;
    }
    ++*ordinal;
  }
  return nullptr;
}

DRowBlock* RowOf(DTableBlock* table, uint32_t index) {
  DViewBlock* child = nullptr;
  if (table->visible().GetAt(index, &child) != kOk) return nullptr;
  return dynamic_cast<DRowBlock*>(child);
}

DViewBlock* CellOf(DRowBlock* row, uint32_t index) {
  DViewBlock* child = nullptr;
  return row != nullptr && row->visible().GetAt(index, &child) == kOk ? child : nullptr;
}

std::vector<DRange> Selection(StoryView* story) {
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  EXPECT_EQ(story->view.loaded.model->GetSelection(0, &count, &pairs), kOk);
  std::vector<DRange> ranges;
  for (uint32_t i = 0; pairs != nullptr && i < count; ++i) {
    // The pairs lie flat, start then end: range 1 is pairs[2] and pairs[3].
    ranges.push_back(DRange{static_cast<int32_t>(pairs[2 * i]), static_cast<int32_t>(pairs[2 * i + 1])});
  }
  return ranges;
}

int32_t Caret(StoryView* story) {
  std::vector<DRange> ranges = Selection(story);
  return ranges.empty() ? -1 : ranges.front().second;
}

void SelectAt(StoryView* story, int32_t position) {
  DSelectionPair pair{static_cast<uint32_t>(position), static_cast<uint32_t>(position)};
  ASSERT_EQ(story->view.loaded.model->SetSelection(1, &pair, 0), kOk);
  // Reached only when the model took the selection, since a failed assertion returns first.
  story->view.caret_state = DViewCaretState{};
}

}  // namespace word::viewtest
