// What the table tests ask of a shown story: its first table, a table's rows and a row's
// cells by place, the story's selection and caret, and a caret set through the model.
#pragma once

#include <cstdint>
#include <vector>

#include "word/layout/DRowBlock.h"
#include "word/layout/DTableBlock.h"
#include "word/layout/tests/StoryView.h"

namespace word::viewtest {

DTableBlock* FirstTable(DViewBlockManager* m);
DRowBlock* RowOf(DTableBlock* table, uint32_t index);
DViewBlock* CellOf(DRowBlock* row, uint32_t index);
// The main story's selection ranges, and the active end of its first range (-1 when none).
std::vector<DRange> Selection(StoryView* story);
int32_t Caret(StoryView* story);
// A caret at the position, the view's caret state started afresh.
void SelectAt(StoryView* story, int32_t position);

}  // namespace word::viewtest
