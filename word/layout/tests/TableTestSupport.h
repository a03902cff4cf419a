// What the table tests share: the corpus documents of tables, a story's first table, a
// table's rows and a row's cells by place, the story's selection and caret, and a caret set
// through the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "word/layout/DRowBlock.h"
#include "word/layout/DTableBlock.h"
#include "word/layout/tests/StoryView.h"

namespace word::viewtest {

// The corpus documents of the tables: the first table each shows from its start.
constexpr const char* kTableDocuments[] = {"ProblemExtracting.doc", "HeaderFooterProblematic.doc",
                                           "53379.doc", "parentinvguid.doc", "AIOOB-Tap.doc",
                                           "simple-table.doc", "simple-table2.doc"};
// The start of a story's first top-level table (unset when there is none).
int32_t FirstTableStart(StoryView* story);
// Each corpus document of tables on each screen while editing, shown from its first table,
// with the first table there that has a laid-out row and how many tables come before it;
// skipped when the corpus is absent.
using CorpusTableCheck = std::function<void(const char* name, StoryView& story,
                                            DViewBlockManager* m, DTableBlock* table,
                                            size_t ordinal)>;
void ForEachCorpusTable(const CorpusTableCheck& check);

DTableBlock* FirstTable(DViewBlockManager* m);
// The first table a manager shows with a laid-out row (not a filler of hidden rows), and how
// many tables it shows before it; null when there is none.
DTableBlock* FirstTableWithShownRow(DViewBlockManager* m, size_t* ordinal);
DRowBlock* RowOf(DTableBlock* table, uint32_t index);
DViewBlock* CellOf(DRowBlock* row, uint32_t index);
// The main story's selection ranges, and the active end of its first range (-1 when none).
std::vector<DRange> Selection(StoryView* story);
int32_t Caret(StoryView* story);
// A caret at the position, the view's caret state started afresh.
void SelectAt(StoryView* story, int32_t position);

// The first row of the window's first top-level table (null when there is none).
inline DRowBlock* FirstRow(DViewBlockManager* m) {
  DTableBlock* table = FirstTable(m);
  return table != nullptr ? RowOf(table, 0) : nullptr;
}

// The window's pixels under its top-level tables, one after the other (text blocks beside them
// redraw their strips of a sideways move from the off-screen copy, whose colours round apart
// from those drawn directly).
inline std::vector<uint32_t> TablePixels(StoryView* story, DViewBlockManager* m) {
  std::vector<uint32_t> pixels;
  for (uint32_t i = 0; i < m->visible().Count(); ++i) {
    DViewBlock* child = nullptr;
    m->visible().GetAt(i, &child);
    if (dynamic_cast<DTableBlock*>(child) == nullptr) continue;
    const DViewRecord& r = child->window_record();
    std::vector<uint32_t> part = story->Pixels(0, QRect{r.x, r.y, r.width, r.height});
    pixels.insert(pixels.end(), part.begin(), part.end());
  }
  return pixels;
}

}  // namespace word::viewtest
