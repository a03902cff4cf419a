// The shared-string numbers of the .xls model's text cells: kept from the LABELSST records the
// cells were read from, so that a save can write the cells back without a new string table.
#include <cstdlib>
#include <cstring>

#include "sheet/engine/structural_edit.h"
#include "sheet/engine/xls_book.h"

namespace sheet {

namespace {

uint32_t LowerBound(const biff_sheet* s, uint32_t packed) {
  return biff_packed_lower_bound(s->sst_cells, s->sst_cell_count, packed);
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

void biff_sheet_drop_string_index(biff_sheet* s, uint32_t col, uint32_t row) {
  uint32_t packed = row << 8 | (col & 0xFF);
  uint32_t at = LowerBound(s, packed);
  if (at >= s->sst_cell_count || s->sst_cells[at].packed != packed) return;
  std::memmove(s->sst_cells + at, s->sst_cells + at + 1, size_t(s->sst_cell_count - at - 1) * sizeof(biff_sst_cell));
  s->sst_cell_count--;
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

bool biff_packed_after_edit(uint32_t packed, uint32_t op, uint32_t first, uint32_t count, uint32_t* out) {
  *out = packed;
  if (op != kEditInsertRows && op != kEditDeleteRows && op != kEditInsertCols && op != kEditDeleteCols) return true;
  const bool rows = op == kEditInsertRows || op == kEditDeleteRows;
  const bool insert = op == kEditInsertRows || op == kEditInsertCols;
  const uint64_t limit = rows ? 65536 : 256;  // BIFF8 rows and columns
  uint64_t row = packed >> 8, col = packed & 0xFF;
  uint64_t& at = rows ? row : col;
  if (at >= first) {
    if (insert) {
      at += count;
      if (at >= limit) return false;
    } else if (at < uint64_t(first) + count) {
      return false;
    } else {
      at -= count;
    }
  }
  *out = uint32_t(row << 8 | col);
  return true;
}

void biff_sheet_move_string_indexes(biff_sheet* s, uint32_t op, uint32_t first, uint32_t count) {
  // Each shift keeps the order of the entries left (rows move together, columns within a row).
  s->sst_cell_count =
      biff_move_packed_entries(s->sst_cells, s->sst_cell_count, op, first, count, [](biff_sst_cell&) {});
}

}  // namespace sheet
