// The edit commands: every change of an open workbook is a journal record that is applied and,
// when that succeeds, appended to the undo journal; undo and redo take records back or apply
// them again, and opening the same document again replays the journal.
#pragma once

#include <cstdint>

#include "sheet/engine/host_services.h"
#include "sheet/engine/journal.h"
#include "sheet/engine/sort.h"
#include "sheet/formula/formula_text.h"

namespace sheet {

struct edit_session {
  host_callbacks host;
  journal* j;
  uint32_t current;  // journal offset just past the last record in effect
  void* workbook;
  uint8_t cut_mark;
  uint8_t copy_mark;
  void* mark_sheet;
  cell_range mark_range;
  uint8_t base_kept;  // 1 once the journal's document is kept beside it (or that was tried)
};

// The application context of the host callbacks is the locale block of the sheet operations.
inline const calc_locale* session_locale(const edit_session* s) {
  return static_cast<const calc_locale*>(s->host.app_context);
}

code_t journal_session_open(const host_callbacks* host, edit_session** out);
void journal_session_close(edit_session* session);
code_t cmd_open_file(edit_session* s, const wchar* name, const wchar* stamp);
code_t journal_write_open_record(edit_session* s, const wchar* name, const wchar* stamp);
void journal_reset(edit_session* s);
int journal_has_changes(edit_session* s);
int journal_no_paste_source(edit_session* s);
int journal_nothing_to_undo(edit_session* s);
int journal_nothing_to_redo(edit_session* s);

code_t cmd_edit_cell(edit_session* s, const wchar* text, uint32_t length, parse_report* report);
code_t cmd_clear_cells(edit_session* s);
code_t cmd_rename_sheet(edit_session* s, void* sheet, const wchar* name);
code_t cmd_insert_sheet(edit_session* s, uint32_t index, const calc_locale* locale);
code_t cmd_delete_sheet(edit_session* s, void* sheet);
code_t cmd_insert_cells(edit_session* s, void* sheet, int32_t row, int32_t col, int32_t count);
code_t cmd_delete_cells(edit_session* s, void* sheet, int32_t row, int32_t col, int32_t count);
code_t cmd_change_cell_size(edit_session* s, void* sheet, int32_t row, int32_t col,
                            int32_t col_width, int32_t row_height);
code_t cmd_cut(edit_session* s);
code_t cmd_copy(edit_session* s);
code_t cmd_paste(edit_session* s);
code_t cmd_format_cells(edit_session* s, const journal_format_change* change);
code_t cmd_hide_unhide(edit_session* s, int32_t first_row, int32_t last_row, int32_t first_col,
                       int32_t last_col, int hide);
code_t cmd_protection(edit_session* s, int32_t protect);
code_t cmd_sort(edit_session* s, const sort_request* request);
// A chart sheet with a chart of chart-wizard kind `type` built from a range of `sheet`.
code_t cmd_insert_chart(edit_session* s, int32_t type, void* sheet, int32_t first_row,
                        int32_t first_col, int32_t last_row, int32_t last_col, const wchar* title,
                        const wchar* x_title, const wchar* y_title, uint8_t series_direction_is_row,
                        const wchar* const* series_titles, uint16_t count, const calc_locale* locale);
// New settings for chart `chart_index` of the active sheet (-1: a chart sheet's own chart).
code_t cmd_edit_chart(edit_session* s, int32_t type, int32_t chart_index, void* sheet,
                      int32_t first_row, int32_t first_col, int32_t last_row, int32_t last_col,
                      const wchar* title, const wchar* x_title, const wchar* y_title,
                      uint8_t series_direction_is_row, const wchar* const* series_titles,
                      uint16_t count);
code_t cmd_undo(edit_session* s);
code_t cmd_redo(edit_session* s);

// Applying and taking back one record.
code_t journal_apply_record(edit_session* s, journal_record* record, parse_report* report,
                            const void* extra);
code_t journal_undo_record(edit_session* s, journal_record* record);

code_t paste_target_range(int cut, const journal_record* record, cell_range* out);
int range_overlap(const cell_range* a, const cell_range* b);
// The cells of a range that exist, as {index, edit text, XF} entries (texts on the journal's
// allocator).
code_t range_snapshot(edit_session* s, void* sheet, const cell_range* range, journal_list* out);
code_t range_restore(edit_session* s, const journal_list* entries, const wchar* sheet_name,
                     const cell_range* range);

}  // namespace sheet
