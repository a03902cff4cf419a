// Inserting and deleting rows and columns and renaming sheets in the package model: cells move,
// references follow (removed cells become #REF!), merged ranges, notes, row and column entries
// and the used range keep in step, and the workbook is recalculated.
#pragma once

#include <cstdint>

#include "sheet/engine/ref_text.h"
#include "sheet/engine/workbook.h"

namespace sheet {

enum : uint32_t {
  kEditDeleteSheet = 0,
  kEditInsertRows = 1,
  kEditInsertCols = 2,
  kEditDeleteRows = 3,
  kEditDeleteCols = 4,
};

struct edit_cell_pos {
  void* sheet;
  uint16_t row;
  uint16_t col;
};

struct struct_edit {
  uint32_t operation;
  sheet_rec* sheet;
  edit_cell_pos* own;
  sheet_rec* current;
  uint32_t position;
  uint32_t count;
};

code_t shrec_insert_rows(sheet_rec* s, uint32_t first, uint32_t count, const calc_locale* locale);
code_t shrec_insert_columns(sheet_rec* s, uint32_t first, uint32_t count, const calc_locale* locale);
code_t shrec_delete_rows(sheet_rec* s, uint32_t first, uint32_t count, const calc_locale* locale);
code_t shrec_delete_columns(sheet_rec* s, uint32_t first, uint32_t count, const calc_locale* locale);
code_t shrec_structural_edit(struct_edit* e, const calc_locale* locale);
code_t shrec_rename(sheet_rec* s, const wchar* name);
// A new empty sheet with a unique name before the given sheet (null: at the end).
code_t wbrec_insert_sheet(void* doc, sheet_rec* before, sheet_rec** out, uint32_t type,
                          const calc_locale* locale);
code_t book_delete_sheet(void* doc, sheet_rec* sheet, const calc_locale* locale);
// A chart sheet at the end holding a chart made from the settings; it becomes the active sheet.
code_t wbrec_add_chart_sheet(void* doc, const chart_settings* settings, const calc_locale* locale);
// The chart of a chart sheet without one (0x073700FF when it has one); a title names the sheet.
code_t shrec_add_chart(void* doc, sheet_rec* sheet, const chart_settings* settings,
                       const calc_locale* locale);
// New settings for chart `index` (-1: 0) of the active sheet.
code_t shrec_edit_chart(void* doc, const chart_settings* settings, int32_t index,
                        const calc_locale* locale);

code_t formula_adjust_for_edit(struct_edit* e, formula* f, formula_node* node);
// 0 moved (or unchanged), 1 the reference lost its cell (#REF!).
int ref_adjust_for_edit(cell_ref* ref, struct_edit* e);
code_t range_adjust_for_edit(struct_edit* e, merged_range* range, uint8_t* changed, uint8_t* remove);
code_t cell_adjust_for_edit(struct_edit* e, cell_handle cell, uint32_t* result);
code_t shrec_for_each_cell(sheet_rec* s, struct_edit* e,
                           code_t (*step)(struct_edit*, cell_handle, uint32_t*));
// 1 when the formula names the sheet in a cell reference or in an area's sheet range, also
// through defined names and shared groups (references without a sheet do not count).
int formula_refers_to_sheet(const struct_edit* e, const formula* f, const formula_node* node,
                            const sheet_rec* sheet);
// A formula cell outside a moved range and its destination that refers to a cell or area lying
// wholly inside either of them (both ranges on the source sheet).
struct range_user {
  void* sheet;
  uint16_t row;
  uint16_t col;
};
// Appends {sheet, row, column} to `out` (elements range_user) once per such reference.
code_t shrec_collect_range_users(void* doc, step_array* out, sheet_rec* source, const cell_rect* src,
                                 const cell_rect* dest);
// Rows (columns) inserted or deleted across frozen panes keep the frozen rows in step (either
// model, through the sheet's pane and window settings).
void sheet_adjust_frozen_panes(void* sheet, bool rows, bool insert, uint32_t position, uint32_t count);
// Array-formula groups in a row (column) edit, for both models: `groups` holds elements with a
// shared_formula at `offset` (shared groups among them are passed over).
// 0x07371714 when the edit would cut an array group: some but not all of its rows (columns)
// deleted, or rows (columns) inserted strictly inside it.
code_t array_groups_check(chunk_array* groups, size_t offset, bool rows, bool insert, uint32_t position,
                          uint32_t count);
// The array group at index i of the list, or null (a shared group, or one removed).
shared_formula* array_group_at(chunk_array* groups, size_t offset, uint32_t i);
// After the edited sheet's cells moved: a group at or after the position moves with them (its
// range and formula cell); a group whose rows (columns) were all deleted is removed (its formula
// freed, its range matching no cell). Elements stay in place: member cells point at them.
void array_groups_follow(chunk_array* groups, size_t offset, bool rows, bool insert, uint32_t position,
                         uint32_t count);
bool shared_formula_removed(const shared_formula* g);
// A calculation-list entry after an edit of sheet (operation as in struct_edit): the entry of a
// moved cell moves; false when its cell went (deleted rows or columns, or the sheet deleted).
bool calc_list_entry_follow(calc_list_entry* entry, const void* sheet, uint32_t operation, uint32_t position,
                            uint32_t count);

// Inserted rows (columns) after the first take the formats of the row (column) before them.
code_t shrec_extend_formats(sheet_rec* s, const struct_edit* e);

}  // namespace sheet
