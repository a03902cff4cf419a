#include "word/layout/tests/TableTestSupport.h"

#include <gtest/gtest.h>

#include "word/model/DSelection.h"
#include "word/model/IModel.h"

namespace word::viewtest {

DTableBlock* FirstTable(DViewBlockManager* m) {
  for (uint32_t i = 0; i < m->visible().Count(); ++i) {
    DViewBlock* child = nullptr;
    m->visible().GetAt(i, &child);
    if (auto* table = dynamic_cast<DTableBlock*>(child)) return table;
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
  story->view.caret_state = DViewCaretState{};
}

}  // namespace word::viewtest
