// The .xls model's sheet level: cells inserted in list order, the settings the worksheet
// reader gathered taken into the sheet record, windows, panes and selections.
#include <cstring>

#include "sheet/engine/xls_book.h"
#include "sheet/engine/xls_records.h"
#include "sheet/formats/biff_sheet_reader.h"

namespace sheet {

code_t sheet_insert_cell(biff_sheet* s, const cell_rec* rec, cell_handle* out, uint32_t* pos) {
  uint32_t n = cell_list_count(&s->cells);
  uint32_t at = n;
  if (n != 0) {
    cell_handle last = nullptr;
    cell_list_get(&last, &s->cells, n - 1);
    bool after = last == nullptr || rec->row > last->row || (rec->row == last->row && rec->col > last->col);
    cell_handle_release(&last);
    if (!after) at = cell_list_find(&s->cells, rec->col, rec->row);
  }
  code_t rc = cell_list_insert(&s->cells, at, rec);
  if (rc != kOk) return rc;
  if (out != nullptr) cell_list_get(out, &s->cells, at);
  if (pos != nullptr) *pos = at;
  if (rec->row + 1 > s->row_count) s->row_count = rec->row + 1;
  if (rec->col + 1 > s->col_count) s->col_count = uint16_t(rec->col + 1);
  if (s->first_row < 0 || int32_t(rec->row) < s->first_row) s->first_row = int32_t(rec->row);
  if (s->first_col < 0 || int32_t(rec->col) < s->first_col) s->first_col = int16_t(rec->col);
  return kOk;
}

code_t biff_sheet_take_fields(biff_sheet* s, biff_sheet_fields* f) {
  biff_book* b = s->book;
  s->bof = biff_bof{f->bof[0], f->bof[1], f->bof[2], f->bof[3], uint32_t(f->bof[4]) | uint32_t(f->bof[5]) << 16,
                    uint32_t(f->bof[6]) | uint32_t(f->bof[7]) << 16};
  if (s->bof.version == 0) s->bof = biff_bof{0x0600, 0x0010, 10101, 1997, 0x80C1, 0x0206};
  s->index_offset = f->index_offset;
  s->notes_offset = f->notes_offset;
  s->merged_offset = s->bof_offset;  // MERGEDCELLS records are searched from the sheet's start
  for (uint32_t c = 0; c < 256; ++c)
    s->col_info[c] = biff_col_info{f->cols[c].width, f->cols[c].xf, f->cols[c].options, f->cols[c].set};
  s->default_col_width = f->default_col_width;
  s->default_row_height = f->default_row_height;
  s->protected_flag = f->protect != 0 ? 1 : 0;
  s->protect_words[0] = f->scen_protect;
  s->protect_words[1] = f->obj_protect;
  s->protect_options = f->protection_options;
  s->protect_options_stored = f->has_protection_options;
  for (uint32_t i = 0; i < 7; ++i) {
    s->window[2 * i] = uint8_t(f->window[i]);
    s->window[2 * i + 1] = uint8_t(f->window[i] >> 8);
  }
  std::memcpy(s->window + 14, &f->window_reserved, 4);
  s->pane[0] = f->pane.split_x;
  s->pane[1] = f->pane.split_y;
  s->pane[2] = f->pane.top_row;
  s->pane[3] = f->pane.left_col;
  s->pane[4] = f->pane.active;
  s->active_pane = uint8_t(f->pane.active & 3);
  // The selections move over with their range buffers (both on the workbook's allocator).
  for (uint32_t i = 0; i < 4; ++i) {
    biff_selection& from = f->selections[i];
    biff_pane_selection& to = s->pane_sel[i];
    if (from.count == 0 && to.ranges != nullptr) continue;  // keep the default A1 of the active pane
    if (to.ranges != nullptr) b->host.allocator.free(b->host.allocator.context, to.ranges);
    static_assert(sizeof(biff_sel_range) == sizeof(biff_range6), "selection ranges share a layout");
    to = biff_pane_selection{from.pane, from.active_row, from.active_col, from.active_index, from.count,
                             reinterpret_cast<biff_range6*>(from.ranges)};
    from.ranges = nullptr;
    from.count = 0;
  }
  for (uint32_t i = 0; i < f->chart_count; ++i)
    if (code_t rc = chunk_array_push(&s->charts, &f->charts[i]); rc != kOk) return rc;
  return kOk;
}

}  // namespace sheet
