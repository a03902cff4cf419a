// The shared-string numbers of the .xls model's text cells: kept from the LABELSST records the
// cells were read from, so that a save can write the cells back without a new string table.
#include <cstdlib>
#include <cstring>

#include "sheet/engine/structural_edit.h"
#include "sheet/engine/xls_book.h"

namespace sheet {

namespace {

// The first entry whose position is not below packed.
uint32_t LowerBound(const biff_sheet* s, uint32_t packed) {
  uint32_t lo = 0, hi = s->sst_cell_count;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (s->sst_cells[mid].packed < packed) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

}  // namespace

code_t biff_sheet_keep_string_index(biff_sheet* s, uint32_t col, uint32_t row, uint32_t sst) {
  uint32_t packed = row << 8 | (col & 0xFF);
  // Cells come in row order as a rule: appending is the common case.
  uint32_t at = s->sst_cell_count != 0 && s->sst_cells[s->sst_cell_count - 1].packed < packed
                    ? s->sst_cell_count
                    : LowerBound(s, packed);
  if (at < s->sst_cell_count && s->sst_cells[at].packed == packed) {
    s->sst_cells[at].sst = sst;
    return kOk;
  }
  if (s->sst_cell_count == s->sst_cell_room) {
    uint32_t room = s->sst_cell_room < 64 ? 64 : s->sst_cell_room + s->sst_cell_room / 2;
    void* grown = std::realloc(s->sst_cells, size_t(room) * sizeof(biff_sst_cell));
    if (grown == nullptr) return kErrMemory;
    s->sst_cells = static_cast<biff_sst_cell*>(grown);
    s->sst_cell_room = room;
  }
  std::memmove(s->sst_cells + at + 1, s->sst_cells + at, size_t(s->sst_cell_count - at) * sizeof(biff_sst_cell));
  s->sst_cells[at] = biff_sst_cell{packed, sst};
  s->sst_cell_count++;
  return kOk;
}

uint32_t biff_sheet_string_index(biff_sheet* s, cell_handle cell) {
  if (cell == nullptr || (cell->flags & kCellEdited) || cell->content.kind != kOperandConstant ||
      cell->content.u.value.kind != kValueText)
    return 0xFFFFFFFFu;
  uint32_t packed = cell->row << 8 | (cell->col & 0xFF);
  uint32_t at = LowerBound(s, packed);
  if (at < s->sst_cell_count && s->sst_cells[at].packed == packed) return s->sst_cells[at].sst;
  return 0xFFFFFFFFu;
}

void biff_sheet_move_string_indexes(biff_sheet* s, uint32_t op, uint32_t first, uint32_t count) {
  const bool rows = op == kEditInsertRows || op == kEditDeleteRows;
  const bool insert = op == kEditInsertRows || op == kEditInsertCols;
  if (!rows && !insert && op != kEditDeleteCols) return;
  const uint64_t limit = rows ? 65536 : 256;  // BIFF8 rows and columns
  uint32_t kept = 0;
  for (uint32_t i = 0; i < s->sst_cell_count; ++i) {
    biff_sst_cell c = s->sst_cells[i];
    uint64_t row = c.packed >> 8, col = c.packed & 0xFF;
    uint64_t& at = rows ? row : col;
    if (at >= first) {
      if (insert) {
        at += count;
        if (at >= limit) continue;
      } else if (at < uint64_t(first) + count) {
        continue;
      } else {
        at -= count;
      }
    }
    // Each shift keeps the order of the entries left (rows move together, columns within a row).
    s->sst_cells[kept++] = biff_sst_cell{uint32_t(row << 8 | col), c.sst};
  }
  s->sst_cell_count = kept;
}

}  // namespace sheet
