// The blocks of a laid-out table as the table tests reach them: the first top-level table of
// a window, a row of a table (and its first row) and a cell of a row, each by its place in the visible list; and
// the pixels of a window's top-level tables.
#pragma once

#include <cstdint>
#include <vector>

#include "word/layout/DRowBlock.h"
#include "word/layout/DTableBlock.h"
#include "word/layout/tests/StoryView.h"

namespace word::viewtest {

inline DTableBlock* FirstTable(DViewBlockManager* m) {
  for (uint32_t i = 0; i < m->visible().Count(); ++i) {
    DViewBlock* child = nullptr;
    m->visible().GetAt(i, &child);
    if (auto* table = dynamic_cast<DTableBlock*>(child)) return table;
  }
  return nullptr;
}

inline DRowBlock* RowOf(DTableBlock* table, uint32_t index) {
  DViewBlock* child = nullptr;
  if (table->visible().GetAt(index, &child) != kOk) return nullptr;
  return dynamic_cast<DRowBlock*>(child);
}

// The first row of the window's first top-level table (null when there is none).
inline DRowBlock* FirstRow(DViewBlockManager* m) {
  DTableBlock* table = FirstTable(m);
  return table != nullptr ? RowOf(table, 0) : nullptr;
}

inline DViewBlock* CellOf(DRowBlock* row, uint32_t index) {
  DViewBlock* child = nullptr;
  return row != nullptr && row->visible().GetAt(index, &child) == kOk ? child : nullptr;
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
