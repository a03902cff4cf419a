// The .xls model's sheet level: cells inserted in list order, the settings the worksheet
// reader gathered taken into the sheet record, windows, panes and selections.
#include <cstdlib>
#include <cstring>

#include "sheet/engine/xls_book.h"
#include "sheet/engine/record_port.h"
#include "sheet/engine/xls_records.h"
#include "sheet/formats/biff_sheet_reader.h"

namespace sheet {

// Cells are kept sorted by row, then by column. The new cell is first compared with the last one:
// cells arriving in order are appended without a search, and others are looked up. On success out,
// if given, receives a handle to the cell and pos its index in the list.
code_t sheet_insert_cell(biff_sheet* s, const cell_rec* rec, cell_handle* out, uint32_t* pos) {
  uint32_t n = cell_list_count(&s->cells);
  uint32_t at = n;
  cell_handle here = nullptr;
  if (n != 0) {
    // A cell that cannot be loaded fails the insert with the load's code: read as no cell it
    // would put the new one out of order or beside one at its place.
    cell_handle last = nullptr;
    if (code_t rc = cell_list_read(&last, &s->cells, n - 1); rc != kOk) return rc;
    bool after = last == nullptr || rec->row > last->row || (rec->row == last->row && rec->col > last->col);
    cell_handle_release(&last);
    // The lookup gives both answers at once: a cell already at this place in here, or else the
    // index in at where the new one belongs.
    if (!after)
      if (code_t rc = cell_list_fetch(&here, &s->cells, rec->col, rec->row, &at); rc != kOk) return rc;
  }
  // A place holds one cell: a record for a place already read (one writer leaves a BLANK
  // table, then the values) takes it over in place, as other readers take the later record.
  if (here != nullptr) {
    // The old content is released before it is overwritten, as nothing else here would free it.
    operand_free(&here->content);
    here->content = rec->content;
    here->xf = rec->xf;
    here->flags = uint8_t(rec->flags | kCellChanged);  // its block is written again
    // The string index and the kept formula are stored apart from the cell and belong to the old
    // content; left in place, they would be taken for the new one's.
    biff_sheet_drop_string_index(s, rec->col, rec->row);
    biff_sheet_drop_kept_formula(s, rec->col, rec->row);
    // The handle from the lookup goes to the caller or is released here, never both. The used
    // range below is not touched on this path, since the place was already filled.
    if (out != nullptr) *out = here;
    else cell_handle_release(&here);
    if (pos != nullptr) *pos = at;
    return kOk;
  }
  code_t rc = cell_list_insert(&s->cells, at, rec);
  if (rc != kOk) return rc;
  if (out != nullptr) cell_list_get(out, &s->cells, at);
  if (pos != nullptr) *pos = at;
  // The counts are one past the last used place, and a negative first row or column means none is
  // set yet. A first cell at row 4, column 2 gives row_count 5, col_count 3, first_row 4 and
  // first_col 2.
  if (rec->row + 1 > s->row_count) s->row_count = rec->row + 1;
  if (rec->col + 1 > s->col_count) s->col_count = uint16_t(rec->col + 1);
  if (s->first_row < 0 || int32_t(rec->row) < s->first_row) s->first_row = int32_t(rec->row);
  if (s->first_col < 0 || int32_t(rec->col) < s->first_col) s->first_col = int16_t(rec->col);
  return kOk;
}

code_t biff_sheet_take_fields(biff_sheet* s, biff_sheet_fields* f) {
  biff_book* b = s->book;
  // The last two BOF fields are 32-bit values that the reader holds as two words each, low word
  // first.
  s->bof = biff_bof{f->bof[0], f->bof[1], f->bof[2], f->bof[3], uint32_t(f->bof[4]) | uint32_t(f->bof[5]) << 16,
                    uint32_t(f->bof[6]) | uint32_t(f->bof[7]) << 16};
  // A version of 0 means that no BOF values were read; a BIFF8 worksheet header takes their place.
  if (s->bof.version == 0) s->bof = biff_bof{0x0600, 0x0010, 10101, 1997, 0x80C1, 0x0206};
  s->index_offset = f->index_offset;
  s->notes_offset = f->notes_offset;
  s->merged_offset = s->bof_offset + 20;  // MERGEDCELLS records are searched from the record after the BOF
  for (uint32_t c = 0; c < 256; ++c)
    s->col_info[c] = biff_col_info{f->cols[c].width, f->cols[c].xf, f->cols[c].options, f->cols[c].set};
  s->default_col_width = f->default_col_width;
  s->default_col_chars = f->defcolwidth;
  s->default_row_height = f->default_row_height;
  s->default_row_options = f->default_row_options;
  s->protected_flag = f->protect != 0 ? 1 : 0;
  s->protect_words[0] = f->scen_protect;
  s->protect_words[1] = f->obj_protect;
  s->protect_options = f->protection_options;
  s->protect_options_stored = f->has_protection_options;
  for (uint32_t i = 0; i < 7; ++i) {
    // The seven words are laid out low byte first in bytes 0 to 13, and the reserved 4 bytes
    // follow. biff_sheet_set_pane reads its options back from bytes 0 and 1.
    s->window[2 * i] = uint8_t(f->window[i]);
    s->window[2 * i + 1] = uint8_t(f->window[i] >> 8);
  }
  std::memcpy(s->window + 14, &f->window_reserved, 4);
  s->pane[0] = f->pane.split_x;
  s->pane[1] = f->pane.split_y;
  s->pane[2] = f->pane.top_row;
  s->pane[3] = f->pane.left_col;
  s->pane[4] = f->pane.active;
  // The mask keeps the pane number usable as an index into the four selections.
  s->active_pane = uint8_t(f->pane.active & 3);
  // The selections move over with their range buffers (both on the workbook's allocator).
  for (uint32_t i = 0; i < 4; ++i) {
    biff_selection& from = f->selections[i];
    biff_pane_selection& to = s->pane_sel[i];
    if (from.count == 0 && to.ranges != nullptr) continue;  // keep the default A1 of the active pane
    // The buffer this pane already owns is freed before the new selection replaces it.
    if (to.ranges != nullptr) b->host.allocator.free(b->host.allocator.context, to.ranges);
    // The cast below reads one range type as the other, so their sizes have to agree.
    static_assert(sizeof(biff_sel_range) == sizeof(biff_range6), "selection ranges share a layout");
    to = biff_pane_selection{from.pane, from.active_row, from.active_col, from.active_index, from.count,
                             reinterpret_cast<biff_range6*>(from.ranges)};
    // The buffer now belongs to the sheet; clearing the source keeps it from being freed a second
    // time with the reader's fields.
    from.ranges = nullptr;
    from.count = 0;
  }
  for (uint32_t i = 0; i < f->chart_count; ++i)
    if (code_t rc = chunk_array_push(&s->charts, &f->charts[i]); rc != kOk) return rc;
  return kOk;
}

}  // namespace sheet

#include "sheet/formats/biff_rows.h"

namespace sheet {


namespace {

// Without an index there are no row records to find, so a fixed row is filled in and the read
// succeeds. Whether a looked-up record was missing is not passed on to the caller.
code_t ReadRow(biff_sheet* s, uint32_t row, biff_row_info* out) {
  int missing = 0;
  if (s->index_offset == 0) {
    *out = biff_row_info{uint16_t(row), 0, 0, 0x8000, 0x0100, 0};
    return kOk;
  }
  return biff_find_row_record(&s->book->host, s->book->stream, s->index_offset, uint16_t(row), out, &missing);
}

// Fits book_stream_shift to the callback that biff_set_row_record takes; the context pointer is
// the book.
code_t ShiftCallback(void* book, uint32_t offset, int32_t delta) {
  return book_stream_shift(static_cast<biff_book*>(book), offset, delta);
}

}  // namespace

// ---- rows

uint32_t sheet_row_height_raw(biff_sheet* s, uint32_t row) {
  biff_row_info r{};
  if (row > 65535 || ReadRow(s, row, &r) != kOk) return s->default_row_height;
  if (r.options & kRowHidden) return 0;
  // With bit 0x8000 set, the record has no height of its own and the sheet's default counts. A row
  // that cannot be read gets the default too.
  return r.height < 0x8000 ? r.height : s->default_row_height;
}

// Fills row_blocks, where entry k is the height of all rows up to the end of block k, 256 rows to
// a block, and empties the cache of row tops. Heights and positions rest on both.
code_t sheet_index_rows(biff_book* b, biff_sheet* s) {
  s->row_cache_base = 0;
  for (uint32_t& v : s->row_cache) v = kRowCacheUnknown;
  if (s->index_offset == 0) {
    // With no row records all rows have the default height: for 255, entry 0 is 65280 and entry 1
    // is 130560.
    for (uint32_t k = 0; k < 256; ++k) s->row_blocks[k] = 256 * (k + 1) * uint32_t(s->default_row_height);
    return kOk;
  }
  return biff_row_positions(&b->host, b->stream, b->record, b->record2, s->index_offset, s->default_row_height,
                            s->row_blocks);
}

// Row's own top does not move, just what lies below it. For row 300 the totals from block 1 on
// change, as they include the row, and in the cache the tops from row 301 on. Unknown entries must
// stay unknown.
void sheet_row_positions_shift(biff_sheet* s, uint32_t row, int32_t delta) {
  for (uint32_t k = row / 256; k < 256; ++k) s->row_blocks[k] = uint32_t(int64_t(s->row_blocks[k]) + delta);
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = s->row_cache_base + i;
    if (r > row && s->row_cache[i] != kRowCacheUnknown) s->row_cache[i] = uint32_t(int64_t(s->row_cache[i]) + delta);
  }
}

uint32_t biff_sheet_row_height(biff_sheet* s, uint32_t row, uint64_t* top) {
  if (row > 65535) row = 65535;
  // The cache window holds the tops of rows base .. base + 255.
  uint32_t base = s->row_cache_base;
  uint32_t new_base = base;
  if (row < base) new_base = row;
  else if (row > base + 254) new_base = row - 254;
  if (new_base != base) {
    uint32_t keep[256];
    for (uint32_t i = 0; i < 256; ++i) {
      // Tops that both windows cover are kept. Going from base 0 to 46, slot 0 takes old slot 46,
      // and the slots from 210 on become unknown.
      int64_t from = int64_t(new_base) + i - base;
      keep[i] = from >= 0 && from < 256 ? s->row_cache[from] : kRowCacheUnknown;
    }
    std::memcpy(s->row_cache, keep, sizeof(keep));
    s->row_cache_base = uint16_t(new_base);
    base = new_base;
  }
  uint32_t i = row - base;
  if (s->row_cache[i] == kRowCacheUnknown) {
    // Walk back to the nearest known top, then add up heights from there, so that just the gap is
    // read.
    uint32_t j = i;
    while (j > 0 && s->row_cache[j] == kRowCacheUnknown) --j;
    if (s->row_cache[j] == kRowCacheUnknown) {  // j is 0: from the block total before it
      uint32_t block = base / 256;
      uint64_t y = block > 0 ? s->row_blocks[block - 1] : 0;
      // For base 600 the block is 2: the total up to row 511 is taken from row_blocks, and the
      // heights of rows 512 to 599 are added.
      for (uint32_t r = block * 256; r < base; ++r) y += sheet_row_height_raw(s, r);
      s->row_cache[0] = uint32_t(y);
    }
    for (uint32_t k = j + 1; k <= i; ++k)
      s->row_cache[k] = s->row_cache[k - 1] + sheet_row_height_raw(s, base + k - 1);
  }
  uint32_t h = sheet_row_height_raw(s, row);
  // The next row's top is known now as well, so going down the sheet row by row needs no walk
  // back.
  if (i + 1 < 256 && s->row_cache[i + 1] == kRowCacheUnknown) s->row_cache[i + 1] = s->row_cache[i] + h;
  if (top != nullptr) *top = s->row_cache[i];
  return h;
}

// Skips whole blocks by their totals, then adds single rows. A row's bottom edge belongs to the
// next row: with rows 255 high, y 254 is in row 0 and y 255 in row 1. Hidden rows add nothing to
// the sum and so are passed over. A y below the last row gives 65535.
uint32_t biff_sheet_row_at_y(biff_sheet* s, uint64_t y) {
  uint32_t k = 0;
  while (k < 256 && s->row_blocks[k] <= y) ++k;
  if (k == 256) return 65535;
  uint64_t sum = k > 0 ? s->row_blocks[k - 1] : 0;
  for (uint32_t r = 256 * k; r < 65535; ++r) {
    sum += sheet_row_height_raw(s, r);
    if (sum > y) return r;
  }
  return 65535;
}

int biff_sheet_row_hidden(biff_sheet* s, uint32_t row) {
  biff_row_info r{};
  // A row that cannot be read counts as shown.
  if (row > 65535 || ReadRow(s, row, &r) != kOk) return 0;
  return (r.options & kRowHidden) ? 1 : 0;
}

namespace {

// One path for both edits: with set_height the height is set and hide is ignored; otherwise a hide
// above 0 hides the row and any other value shows it. A sheet without an index has no row records
// to change and is refused.
code_t RowEdit(biff_sheet* s, uint32_t row, int set_height, uint32_t height, int custom, int hide) {
  if (row > 65535 || s->index_offset == 0) return kErrInvalidParameter;
  biff_row_info r{};
  int missing = 0;
  code_t rc = biff_find_row_record(&s->book->host, s->book->stream, s->index_offset, uint16_t(row), &r, &missing);
  if (rc != kOk) return rc;
  bool hidden = (r.options & kRowHidden) != 0;
  uint32_t stored = r.height & 0x8000 ? s->default_row_height : r.height;
  // A hidden row takes no space, so the positions move by the difference from what the row showed,
  // not from its stored height. A shown row going from 255 to 300 moves the rows below by 45.
  uint32_t old = hidden ? 0 : stored;
  if (set_height) {
    sheet_row_positions_shift(s, row, int32_t(height) - int32_t(old));
    // Clearing bit 0x8000 makes the row use this height instead of the default.
    r.height = uint16_t(height & 0x7FFF);
    if (custom) r.options |= kRowCustom;
  } else if (hide > 0) {
    // Nothing changes, so neither the positions nor the record may be touched: a second shift
    // would count the row twice.
    if (hidden) return kOk;
    r.options |= kRowHidden;
    sheet_row_positions_shift(s, row, -int32_t(stored));
  } else {
    if (!hidden) return kOk;
    r.options &= uint16_t(~kRowHidden);
    sheet_row_positions_shift(s, row, int32_t(stored));
  }
  biff_book* b = s->book;
  return biff_set_row_record(&b->host, b->record, b->record2, b->stream, s->index_offset, uint16_t(row), &r,
                             ShiftCallback, b);
}

}  // namespace

code_t biff_sheet_set_row_height(biff_sheet* s, uint32_t row, uint32_t height, int custom) {
  return RowEdit(s, row, 1, height, custom, 0);
}

code_t biff_sheet_set_row_hidden(biff_sheet* s, uint32_t row, int hide) {
  return RowEdit(s, row, 0, 0, 0, hide ? 1 : -1);
}

// ---- columns

uint32_t biff_sheet_col_width(biff_sheet* s, uint32_t col, uint64_t* left) {
  // Stored widths become pixels as width * scale / 256, rounded down: 2048 at scale 7 gives 56. A
  // hidden column is 0 wide, and a stored width below 4 stands for the default.
  uint32_t scale = s->book->col_width_scale;
  auto width = [&](uint32_t c) -> uint32_t {
    if (c < 256 && s->col_info[c].present) {
      if (s->col_info[c].options & 1) return 0;
      uint32_t w = s->col_info[c].width >= 4 ? s->col_info[c].width : s->default_col_width;
      return uint32_t(uint64_t(w) * scale / 256);
    }
    return uint32_t(uint64_t(s->default_col_width) * scale / 256);
  };
  if (left != nullptr) {
    uint64_t x = 0;
    // Columns are rounded one by one before they are added, so left agrees with the widths
    // returned for the columns before it.
    for (uint32_t c = 0; c < col && c < 256; ++c) x += width(c);
    *left = x;
  }
  return width(col);
}

code_t biff_sheet_set_col_width(biff_sheet* s, uint32_t col, uint32_t pixels) {
  if (col >= 256) return kOk;
  // A scale of 0 would divide by zero below; 256 makes one stored unit one pixel.
  uint32_t scale = s->book->col_width_scale != 0 ? s->book->col_width_scale : 256;
  biff_col_info& c = s->col_info[col];
  if (!c.present) c = biff_col_info{0, 15, 0, 1};
  // Rounded up, so that the width read back is the width set (reading rounds down).
  uint64_t width = (uint64_t(pixels) * 256 + scale - 1) / scale;
  c.width = uint16_t(width < 0xFFFF ? width : 0xFFFF);
  return kOk;
}

code_t biff_sheet_set_col_hidden(biff_sheet* s, uint32_t col, int hide) {
  if (s->protected_flag) return kSheetErrProtectedCol;
  if (col >= 256) return kOk;
  biff_col_info& c = s->col_info[col];
  // Showing a column without a record changes nothing. Hiding one makes a record of width 0, which
  // gives the default width once the column is shown again.
  if (!c.present) {
    if (!hide) return kOk;
    c = biff_col_info{0, 15, 1, 1};
    return kOk;
  }
  if (hide) c.options |= 1;
  else c.options &= uint16_t(~1u);
  return kOk;
}

}  // namespace sheet

namespace sheet {

// ---- window, panes, selection, dimension

void biff_sheet_set_pane(biff_sheet* s, uint16_t pane[5]) {
  // An unmoved split just takes the new scroll position and active pane; the selections stay as
  // they are.
  if (pane[0] == s->pane[0] && pane[1] == s->pane[1]) {
    std::memcpy(s->pane, pane, sizeof(s->pane));
    return;
  }
  biff_book* b = s->book;
  std::memcpy(s->pane, pane, sizeof(s->pane));
  // The active pane's selection outlives the change and moves to the new active pane. Its buffer
  // is left out of the freeing below, and its old slot is reset, so that one slot alone owns it.
  biff_pane_selection kept = s->pane_sel[s->active_pane & 3];
  for (uint32_t i = 0; i < 4; ++i) {
    if (i != (s->active_pane & 3u) && s->pane_sel[i].ranges != nullptr)
      b->host.allocator.free(b->host.allocator.context, s->pane_sel[i].ranges);
    s->pane_sel[i] = biff_pane_selection{uint8_t(i), 0, 0, 0, 0, nullptr};
  }
  uint16_t options = uint16_t(s->window[0] | s->window[1] << 8);
  uint8_t active = 3;
  // Without option bit 0x08 the active pane is 3 whatever the split. With it, a split in y alone
  // gives 2, in x alone 1, and in both 0.
  if (options & 0x08) {
    if (pane[0] == 0 && pane[1] != 0) active = 2;  // vertical split only
    else if (pane[0] != 0 && pane[1] != 0) active = 0;
    else if (pane[0] != 0) active = 1;
  }
  kept.pane = active;
  s->pane_sel[active] = kept;
  s->active_pane = active;
  s->pane[4] = active;
  // The caller's array gets the chosen pane too, replacing the one it passed in.
  pane[4] = active;
}

code_t biff_sheet_set_selection(biff_sheet* s, uint32_t first_col, uint32_t first_row, uint32_t last_col,
                                uint32_t last_row) {
  biff_pane_selection& sel = s->pane_sel[s->active_pane & 3];
  // A buffer already there is reused, as one range is all that is written. If the allocation
  // fails, the selection stays unchanged.
  if (sel.ranges == nullptr) {
    biff_book* b = s->book;
    sel.ranges = static_cast<biff_range6*>(b->host.allocator.alloc(b->host.allocator.context, sizeof(biff_range6)));
    if (sel.ranges == nullptr) return kErrMemory;
  }
  sel.range_count = 1;
  sel.ranges[0] = biff_range6{uint16_t(first_row), uint16_t(last_row), uint8_t(first_col), uint8_t(last_col)};
  sel.active_row = uint16_t(first_row);
  sel.active_col = uint16_t(first_col);
  sel.active_range = 0;
  return kOk;
}

code_t biff_sheet_get_dimension(biff_sheet* s, uint32_t out[4]) {
  uint32_t fc = 0, fr = 0, lc = 0, lr = 0;
  sheet_get_selection(s, &fc, &fr, &lc, &lr);
  uint32_t last_col = s->col_count != 0 ? s->col_count - 1u : 0u;
  // A selection of whole rows reaches the last column without saying anything about the columns in
  // use, so it must not widen the result; whole columns likewise for rows. With column 5 the last
  // used, a selection up to column 9 gives 9, and whole rows give 5.
  bool whole_rows = fc == 0 && lc >= 255, whole_cols = fr == 0 && lr >= 65535;
  if (!whole_rows && lc > last_col) last_col = lc;
  uint32_t used = 0;
  uint32_t last_row = s->row_count;
  // The word read from the stream is one past the last row: 10 gives row 9, and 0 gives row 0. If
  // it cannot be read, row_count stands.
  if (s->index_offset != 0 && strm_read_u32_at(s->book->stream, s->index_offset + 12, &used) == kOk)
    last_row = used != 0 ? used - 1 : 0;
  if (!whole_cols && lr > last_row) last_row = lr;
  out[0] = 0;
  out[1] = 0;
  out[2] = last_row;
  out[3] = last_col;
  return kOk;
}

}  // namespace sheet

#include "sheet/formats/biff_merged.h"
#include "sheet/formats/biff_notes.h"

namespace sheet {

// ---- notes and merged ranges, read from the stream when asked for

code_t biff_sheet_has_note(biff_sheet* s, uint32_t col, uint32_t row, uint8_t* out) {
  *out = 0;
  if (s->notes_offset == 0) return kOk;
  int flag = 0;
  // Calls the overload that takes a stream, not this function again.
  code_t rc = biff_sheet_has_note(s->book->stream, s->notes_offset, uint16_t(col), uint16_t(row), &flag);
  *out = flag ? 1 : 0;
  return rc;
}

code_t biff_sheet_get_note(biff_sheet* s, uint32_t col, uint32_t row, note_copy** out) {
  *out = nullptr;
  if (s->notes_offset == 0) return kOk;
  biff_note* note = nullptr;
  code_t rc = biff_read_note(s->book->stream, s->index_offset, s->notes_offset, uint16_t(col), uint16_t(row), &note);
  // No note at this place is not an error: the code is kOk and out stays null, so callers have to
  // test the pointer.
  if (rc != kOk || note == nullptr) return rc;
  note_copy* c = static_cast<note_copy*>(std::calloc(1, sizeof(note_copy)));
  if (c == nullptr) {
    biff_note_free(note);
    return kErrMemory;
  }
  c->row = note->row;
  c->col = note->col;
  c->text = note->text;  // moves over
  // The text belongs to the copy now; without this, freeing the note would free it as well.
  note->text = nullptr;
  biff_note_free(note);
  *out = c;
  return kOk;
}

code_t biff_sheet_get_merged_ranges(biff_sheet* s, step_array* out) {
  *out = step_array{sizeof(merged_range), 0, 0, 10, nullptr};
  // Merged ranges are read for worksheets (BOF type 0x10) alone; other sheets give an empty array
  // and kOk.
  if (s->bof.type != 0x10 || s->merged_offset == 0) return kOk;
  step_array raw{sizeof(biff_merge), 0, 0, 10, nullptr};
  code_t rc = biff_read_merged_cells(&s->book->host, s->book->stream, s->book->record, s->merged_offset, &raw);
  for (uint32_t i = 0; rc == kOk && i < raw.count; ++i) {
    const biff_merge& m = static_cast<const biff_merge*>(raw.data)[i];
    merged_range r{m.first_row, m.first_col, m.last_row, m.last_col};
    rc = step_array_push(out, &r);
  }
  step_array_free(&raw);
  // The caller gets the full list or, on failure, none of it; the raw records are freed either
  // way.
  if (rc != kOk) step_array_free(out);
  return rc;
}

}  // namespace sheet
