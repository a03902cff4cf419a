// The blocks of a laid-out table as the table tests reach them: the first top-level table of
// a window, a row of a table and a cell of a row, each by its place in the visible list.
#pragma once

#include <cstdint>

#include "word/layout/DRowBlock.h"
#include "word/layout/DTableBlock.h"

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

inline DViewBlock* CellOf(DRowBlock* row, uint32_t index) {
  DViewBlock* child = nullptr;
  return row != nullptr && row->visible().GetAt(index, &child) == kOk ? child : nullptr;
}

}  // namespace word::viewtest
