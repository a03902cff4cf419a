/*
 * Turns a command number into a change of the workbook, the selection or the view.
 * controller_do_command picks the handler, which typically leaves cell editing, tests whether the
 * operation is allowed, runs the dialog it was given, passes the dialog's settings to a
 * sheet::cmd_ function and then refreshes. A nonzero `ready` means the settings are already filled
 * in, so the handler skips its dialog and the checks made before it. Failures travel as nonzero
 * codes to Report, and a handler stops at the first one that prevents its work. The workbook, edit
 * session, grid, formula bar and find request are shared through the controller.
 */
#include "sheet/app/TallysetCommands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sheet/engine/cell_store.h"
#include "sheet/engine/edit_session.h"
#include "sheet/engine/ref_text.h"
#include "sheet/engine/workbook.h"

namespace tallyset {

namespace {

constexpr uint32_t kErrUnknown = 0x73700FF;
constexpr uint32_t kErrNotFound = 0x7370007;
constexpr uint32_t kErrCalcList = 0x7371715;
constexpr uint32_t kErrWholeColumns = 0x7371718;
// Serves for locked cells and also as the refusal when a protected sheet does not allow hiding or
// unhiding; the other protection refusals use kErrProtected.
constexpr uint32_t kErrLocked = 0x7371719;
constexpr uint32_t kErrProtected = 0x737171A;
constexpr uint32_t kErrLastSheet = 0x737171F;
constexpr uint32_t kErrMerged = 0x7371722;
constexpr uint32_t kErrNoDocument = 0x7371724;
constexpr uint32_t kErrOneRowSort = 0x7371731;
// Rows and columns count from zero, so these are the last valid indexes of a sheet of 65,536 rows
// and 256 columns.
constexpr uint32_t kLastRow = 65535;
constexpr uint32_t kLastCol = 255;
// Passed for the axis an operation does not select on: inserting rows gives a row number and
// kWhole as the column.
constexpr int32_t kWhole = -1;  // 0xFFFFFFFF: every row or column

// Protection bits of the sheet's options that allow an operation.
constexpr uint32_t kAllowFormatCells = 0x0004;
// Also governs hiding and unhiding columns, as the row height bit does for rows.
constexpr uint32_t kAllowColumnWidths = 0x0008;
constexpr uint32_t kAllowRowHeights = 0x0010;
constexpr uint32_t kAllowInsertColumns = 0x0020;
constexpr uint32_t kAllowInsertRows = 0x0040;
constexpr uint32_t kAllowDeleteColumns = 0x0100;
constexpr uint32_t kAllowDeleteRows = 0x0200;

// Zero is success and shows nothing, so a handler can pass a command's result straight in. Without
// an error display the code is dropped.
void Report(controller* c, uint32_t code) {
  if (code != 0 && c->error_display != nullptr) c->error_display->ShowError(code, nullptr);
}

// Asked afresh where a command may have changed the active sheet; Find compares the answers from
// before and after its search.
void* ActiveSheet(const controller* c) { return sheet::book_active_sheet(c->workbook); }

// The active sheet's selection, corners ordered.
struct Selection {
  uint32_t first_row, first_col, last_row, last_col;
};
// The sheet reports columns before rows, while Selection holds rows first. Corners at row 9,
// column 4 and row 2, column 6 become rows 2 to 9 and columns 4 to 6. A null sheet gives row 0,
// column 0.
Selection SelectionOf(void* sheet) {
  uint32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
  if (sheet != nullptr) sheet::sheet_get_selection(sheet, &c1, &r1, &c2, &r2);
  return Selection{std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
}

// Handlers that test this refuse with kErrCalcList while the list has entries; EditChart instead
// still shows its dialog but applies nothing.
bool CalcListPending(const controller* c) {
  uint32_t count = 0;
  return sheet::book_calc_list(c->workbook, &count) != nullptr && count != 0;
}

// 0 when the sheet's protection allows the operation of the bit.
uint32_t ProtectionCheck(void* sheet, uint32_t bit, uint32_t refusal) {
  // A null sheet counts as unprotected here. The caller chooses the refusal code because hiding
  // reports a different one from inserting, deleting or formatting.
  if (sheet != nullptr && sheet::sheet_is_protected(sheet) && !sheet::sheet_protection_allows(sheet, bit))
    return refusal;
  return 0;
}

// The corners are inclusive, and one locked cell anywhere in the rectangle refuses the whole
// operation.
uint32_t LockedCheck(void* sheet, uint32_t first_row, uint32_t first_col, uint32_t last_row, uint32_t last_col) {
  return controller_range_any_locked(sheet, first_row, first_col, last_row, last_col) ? kErrLocked : 0;
}

// controller_do_command reads the edit state before a handler calls this, since afterwards the
// state that the command started in can no longer be asked for.
void Leave(controller* c) { controller_set_edit_mode(c, kStateNavigation); }

// Both dirty flags are set before the refresh. RefreshBar leaves the name box alone and serves
// paste and clear, which finish without marking it.
void RefreshAll(controller* c) {
  c->formula_bar_dirty = 1;
  c->name_box_dirty = 1;
  controller_refresh(c);
}
void RefreshBar(controller* c) {
  c->formula_bar_dirty = 1;
  controller_refresh(c);
}
void GridReset(controller* c) {
  if (c->grid != nullptr) c->grid->ResetView();
}

// Runs the dialog: 0 accepted, 1 cancelled, or the dialog's failure (reported).
enum class Outcome { kAccepted, kCancelled, kFailed };
// Failures are reported here, so callers need only test for kAccepted and must not report again.
// `outcome` starts at 1, which makes a dialog that succeeds without setting it count as cancelled.
Outcome RunDialog(controller* c, IDialogExecution* dialog) {
  if (dialog == nullptr) {
    Report(c, kErrUnknown);
    return Outcome::kFailed;
  }
  uint32_t outcome = 1;
  uint32_t rc = dialog->Execute(c, &outcome);
  if (rc != 0) {
    Report(c, rc);
    return Outcome::kFailed;
  }
  return outcome == 0 ? Outcome::kAccepted : Outcome::kCancelled;
}

// The cast is unchecked: the caller must pair each command with a dialog whose settings are of
// type T. The dialog object is needed even when `ready` is set, because it carries the settings.
template <typename T>
T* Settings(IDialogExecution* dialog) {
  return dialog != nullptr ? static_cast<T*>(dialog->GetSettings()) : nullptr;
}

// A run of hidden rows (columns) next to `at` in the direction, up to the limit.
uint32_t HiddenRunEnd(void* sheet, uint32_t at, int step, uint32_t limit, bool rows) {
  // The neighbour is tested, not `at` itself, so a visible neighbour returns `at` unchanged. With
  // rows 3 to 5 hidden, starting at 6 and going up, the walk takes 5, 4 and 3, stops at visible
  // row 2 and returns 3. The bound is tested first, so no index below 0 or above the limit is
  // looked up.
  auto hidden = [&](uint32_t i) { return rows ? sheet::sheet_row_hidden(sheet, i) != 0 : sheet::sheet_col_hidden(sheet, i) != 0; };
  while (step < 0 ? at > 0 && hidden(at - 1) : at < limit && hidden(at + 1)) at = uint32_t(int64_t(at) + step);
  return at;
}

// The span a one-row (one-column) unhide reaches: over the hidden neighbours above (left), and
// below (right) too when the row itself is hidden.
void WidenUnhide(void* sheet, uint32_t* first, uint32_t* last, uint32_t limit, bool rows) {
  // A selection of several lines already states its span and is used as it is.
  if (*first != *last) return;
  // With rows 3 to 5 hidden, a selection on visible row 6 becomes 3 to 6, while one on hidden row
  // 4 becomes 3 to 5. The state and position are taken first because *first is overwritten before
  // the downward walk.
  bool self_hidden = rows ? sheet::sheet_row_hidden(sheet, *first) != 0 : sheet::sheet_col_hidden(sheet, *first) != 0;
  uint32_t at = *first;
  *first = HiddenRunEnd(sheet, at, -1, limit, rows);
  if (self_hidden) *last = HiddenRunEnd(sheet, at, 1, limit, rows);
}

// The four features of a header row's cells: bold; italic or underlined; a fill; a bottom border.
struct HeaderCounts {
  // Each entry counts the cells of one row that have the feature, so a count equal to the number
  // of columns means the whole row has it.
  uint32_t n[4] = {0, 0, 0, 0};
};
// Adds one cell's features to the row's counts. False means the cell could not be read or does not
// exist, which makes FirstRowIsHeader answer no.
bool CellFeatures(void* sheet, uint32_t col, uint32_t row, const sheet::calc_locale* locale, HeaderCounts* counts) {
  sheet::cell_info info{};
  // The flags work both ways: here they say what is wanted, and after the call kInfoCellExists is
  // read back from them.
  info.flags = sheet::kInfoCellExists | sheet::kInfoFont | sheet::kInfoFill | sheet::kInfoFormat;
  if (sheet::sheet_get_cell_info(sheet, col, row, &info, locale) != sheet::kOk) return false;
  if ((info.flags & sheet::kInfoCellExists) == 0 && info.cell == nullptr) return false;
  // Only the cell's existence matters here, so its handle is given back at once; the early returns
  // above either failed or hold no cell.
  if (info.cell != nullptr) sheet::cell_handle_release(&info.cell);
  const auto* font = static_cast<const sheet::font_render*>(info.font);
  if (font != nullptr && sheet::font_render_is_bold(font)) ++counts->n[0];
  // A cell that is both italic and underlined counts once, which keeps the count no higher than
  // the number of columns.
  if (font != nullptr && ((font->flags & 2) != 0 || sheet::font_render_is_underlined(font))) ++counts->n[1];
  if (info.fill_pattern != 0) ++counts->n[2];
  if (info.bottom_border != 0) ++counts->n[3];
  return true;
}

// A header needs a feature shared by its whole row and a difference in some count from the row
// below. Three bold cells over three plain ones give 3 against 0 and pass; bold in both rows gives
// 3 against 3 and fails. The range must have at least two rows, because first_row + 1 is read.
bool FirstRowIsHeader(controller* c, void* sheet, const SortSettings& s) {
  HeaderCounts first, second;
  uint32_t columns = s.last_col - s.first_col + 1;
  for (uint32_t col = s.first_col; col <= s.last_col; ++col) {
    if (!CellFeatures(sheet, col, s.first_row, c->locale, &first)) return false;
    // The counts accumulate across columns, so this stops at the first column when its cell has no
    // feature: no feature could then reach the full count.
    if (first.n[0] + first.n[1] + first.n[2] + first.n[3] == 0) return false;
    if (!CellFeatures(sheet, col, s.first_row + 1, c->locale, &second)) return false;
  }
  // One feature must be present in all the columns; bold in one cell and a fill in the next do not
  // add up to a header.
  bool full = false;
  for (uint32_t n : first.n) full = full || n == columns;
  if (!full) return false;
  for (int i = 0; i < 3; ++i)
    if (first.n[i] != second.n[i]) return true;
  return first.n[3] != second.n[3];
}

// Find (16 to 18) with the controller's request; restart set after a miss.
void Find(controller* c) {
  // A selection moved by a command starts a new keyboard extension.
  c->extension.valid = 0;
  // Kept from before the search because a match may make another sheet active, and the view is
  // reset only in that case.
  void* before = ActiveSheet(c);
  Selection old = SelectionOf(before);
  sheet::find_request request{c->find_options, c->find_text, c->find_restart};
  uint32_t rc = sheet::book_find_text(c->workbook, &request);
  // The search may change the restart flag, so it is copied back even when the search fails; a
  // miss then overrides it, so that the next search starts over.
  c->find_restart = request.restart;
  if (rc == kErrNotFound) c->find_restart = 1;
  if (rc != 0) {
    Report(c, rc);
    return;
  }
  void* sheet = ActiveSheet(c);
  if (sheet != before) GridReset(c);
  Selection now = SelectionOf(sheet);
  // A match on another sheet is scrolled to even when its row and column equal the old ones.
  // Finding the same cell on the same sheet leaves the view where it is.
  if (c->grid != nullptr && (sheet != before || now.first_row != old.first_row || now.first_col != old.first_col))
    c->grid->ScrollToCell(now.first_row, now.first_col, kScrollBoth);
  RefreshAll(c);
}

// `state` is the edit state the command started in, not the present one, which the handler may
// already have changed. It decides whether the function is placed at the bar's selection or starts
// or extends a formula.
void InsertFunction(controller* c, uint32_t state, const WCHAR* function) {
  IFormulaBar* bar = c->formula_bar;
  const WCHAR* present = bar->GetText();
  std::u16string text = present != nullptr ? present : u"";
  uint32_t start = 0, end = 0;
  bar->GetSelection(&start, &end);
  // A decimal comma would clash with a comma between arguments, so such locales separate them with
  // a semicolon, as in =SUM(1,5;2).
  WCHAR separator = c->locale != nullptr && c->locale->decimal_separator == u',' ? u';' : u',';
  uint32_t first = 0, last = 0;
  std::u16string built = controller_function_text(text, state == kStateNavigation, start, end, function,
                                                  separator, &first, &last);
  controller_set_edit_mode(c, kStateFormulaEntry);
  controller_anchor(c, 1);
  if (uint32_t rc = bar->SetText(built.c_str()); rc != 0) return Report(c, rc);
  // The offsets refer to the new text, so they can be set only once the bar has accepted it.
  bar->SetSelection(first, last);
}

void Sort(controller* c, IDialogExecution* dialog, int ready) {
  SortSettings* s = Settings<SortSettings>(dialog);
  if (s == nullptr) return Report(c, kErrUnknown);
  if (!ready) {
    Leave(c);
    if (uint32_t rc = controller_check_sort(c->workbook); rc != 0) return Report(c, rc);
    controller_sort_settings(c, s);
    // controller_sort_settings may already have taken off a header row, so a selection of rows 4
    // and 5 with a header in row 4 leaves only row 5 and is refused too.
    if (s->first_row >= s->last_row) return Report(c, kErrOneRowSort);
    Outcome o = RunDialog(c, dialog);
    if (o != Outcome::kAccepted) return;
  }
  sheet::sort_request request{};
  request.first_row = int32_t(s->first_row);
  request.first_col = int32_t(s->first_col);
  request.last_row = int32_t(s->last_row);
  request.last_col = int32_t(s->last_col);
  request.header = s->has_header;
  // A negative first key becomes 0, so the request has a first key in any case; the second and
  // third are passed on as they are, negative values included.
  request.key1_col = uint16_t(std::max<int16_t>(s->key1, 0));
  request.key1_ascending = s->ascending1;
  request.key2_col = s->key2;
  request.key2_ascending = s->ascending2;
  request.key3_col = s->key3;
  request.key3_ascending = s->ascending3;
  if (uint32_t rc = sheet::cmd_sort(c->session, &request); rc != 0) return Report(c, rc);
  RefreshAll(c);
}

// Insert or delete rows (rows true) or columns.
void RowsOrColumns(controller* c, uint32_t command, IDialogExecution* dialog, int ready) {
  bool insert = command == kCommandInsertRows || command == kCommandInsertColumns;
  bool rows = command == kCommandInsertRows || command == kCommandDeleteRows;
  void* sheet = ActiveSheet(c);
  CountSettings* s = Settings<CountSettings>(dialog);
  if (s == nullptr) return Report(c, kErrUnknown);
  Selection sel = SelectionOf(sheet);
  if (!ready) {
    Leave(c);
    if (CalcListPending(c)) return Report(c, kErrCalcList);
    uint32_t bit = insert ? (rows ? kAllowInsertRows : kAllowInsertColumns) : (rows ? kAllowDeleteRows : kAllowDeleteColumns);
    if (uint32_t rc = ProtectionCheck(sheet, bit, kErrProtected); rc != 0) return Report(c, rc);
    // The dialog proposes one line for an insertion and the number of selected lines for a
    // deletion: rows 4 to 7 propose 4.
    s->count = insert ? 1 : (rows ? sel.last_row - sel.first_row + 1 : sel.last_col - sel.first_col + 1);
    if (RunDialog(c, dialog) != Outcome::kAccepted) return;
  }
  uint32_t count = s->count;
  if (count == 0) return;
  uint32_t rc = 0;
  if (insert) {
    rc = rows ? sheet::cmd_insert_cells(c->session, sheet, int32_t(sel.first_row), kWhole, int32_t(count))
              : sheet::cmd_insert_cells(c->session, sheet, kWhole, int32_t(sel.first_col), int32_t(count));
  } else {
    // Added in 64 bits so that a huge count cannot wrap to a small line number. From row 65530 a
    // count of 10 ends at 65539, which is capped to 65535 for the lock check.
    uint64_t end = uint64_t(rows ? sel.first_row : sel.first_col) + count - 1;
    uint32_t last = uint32_t(std::min<uint64_t>(end, rows ? kLastRow : kLastCol));
    // The check spans the full width or height of the sheet, since deleting a line also removes
    // its cells outside the selection.
    rc = rows ? LockedCheck(sheet, sel.first_row, 0, last, kLastCol) : LockedCheck(sheet, 0, sel.first_col, kLastRow, last);
    if (rc == 0)
      rc = rows ? sheet::cmd_delete_cells(c->session, sheet, int32_t(sel.first_row), kWhole, int32_t(count))
                : sheet::cmd_delete_cells(c->session, sheet, kWhole, int32_t(sel.first_col), int32_t(count));
  }
  if (rc != 0) return Report(c, rc);
  GridReset(c);
  RefreshAll(c);
}

// Renaming and protecting are separate commands, and each is issued only when its value differs
// from the sheet's. Accepting the dialog unchanged therefore issues neither.
void SheetNameAndProtection(controller* c, IDialogExecution* dialog, int ready) {
  void* sheet = ActiveSheet(c);
  SheetSettings* s = Settings<SheetSettings>(dialog);
  if (s == nullptr || sheet == nullptr) return Report(c, kErrUnknown);
  if (!ready) {
    Leave(c);
    if (CalcListPending(c)) return Report(c, kErrCalcList);
    // Clearing the buffer first supplies the terminator, as at most 31 characters are copied into
    // it.
    std::memset(s->name, 0, sizeof s->name);
    const WCHAR* name = sheet::sheet_name(sheet);
    if (name != nullptr) std::char_traits<char16_t>::copy(s->name, name, std::min<size_t>(31, std::char_traits<char16_t>::length(name)));
    s->protected_flag = sheet::sheet_is_protected(sheet) ? 1 : 0;
    if (RunDialog(c, dialog) != Outcome::kAccepted) return;
  }
  // The name may come back from the dialog or from a caller that set `ready`, so it is terminated
  // before being compared as a string.
  s->name[31] = 0;
  const WCHAR* name = sheet::sheet_name(sheet);
  if (name == nullptr || std::u16string(name) != s->name) {
    if (uint32_t rc = sheet::cmd_rename_sheet(c->session, sheet, s->name); rc != 0) return Report(c, rc);
  }
  // Read from the active sheet after the rename, because cmd_protection is given no sheet.
  int now = sheet::sheet_is_protected(ActiveSheet(c)) ? 1 : 0;
  if ((s->protected_flag != 0 ? 1 : 0) != now) {
    if (uint32_t rc = sheet::cmd_protection(c->session, s->protected_flag != 0 ? 1 : 0); rc != 0) return Report(c, rc);
  }
  controller_refresh(c);
}

// A fresh chart settings record (the dialog object that owns it frees what it holds at the end).
void ClearChartSettings(sheet::chart_settings* s) { std::memset(s, 0, sizeof *s); }

// Drops the last series name (its line became the range's header).
void DropLastName(sheet::chart_settings* s) {
  if (s->name_count == 0) return;
  // Released with std::free, so the names must come from the matching C allocator. The slot is
  // cleared and the count lowered, which leaves no pointer to the freed name.
  std::free(s->names[s->name_count - 1]);
  s->names[--s->name_count] = nullptr;
}

// The wizard's record turned into the insert_chart or edit_chart command; index -2: a new chart.
uint32_t ApplyChart(controller* c, const sheet::chart_settings& s, int32_t index) {
  // The range keeps its sheet as an integer, so it is turned back into a pointer here.
  void* source = reinterpret_cast<void*>(s.range.first.sheet);
  int32_t kind = int32_t(chart_settings_kind(&s));
  // The wizard records whether series run down columns, while the commands take the opposite flag.
  uint8_t in_rows = s.by_columns ? 0 : 1;
  const WCHAR* const* names = s.names;
  // Other indexes edit an existing chart: -1 is the chart of a chart sheet, and 0 upward is a
  // place in the sheet's chart list.
  if (index == -2)
    return sheet::cmd_insert_chart(c->session, kind, source, s.range.first.row, s.range.first.col, s.range.second.row,
                                   s.range.second.col, s.title, s.x_title, s.y_title, in_rows, names, s.name_count,
                                   c->locale);
  return sheet::cmd_edit_chart(c->session, kind, index, source, s.range.first.row, s.range.first.col, s.range.second.row,
                               s.range.second.col, s.title, s.x_title, s.y_title, in_rows, names, s.name_count);
}

void InsertChart(controller* c, void* sheet, IDialogExecution* dialog, int ready) {
  ChartWizardSettings* w = Settings<ChartWizardSettings>(dialog);
  if (w == nullptr || sheet == nullptr) return Report(c, kErrUnknown);
  sheet::chart_settings& s = w->settings;
  if (!ready) {
    Leave(c);
    if (CalcListPending(c)) return Report(c, kErrCalcList);
    ClearChartSettings(&s);
    w->no_change = 0;
    Selection sel = SelectionOf(sheet);
    s.range.first.sheet = s.range.second.sheet = reinterpret_cast<uintptr_t>(sheet);
    s.range.first.row = int32_t(sel.first_row);
    s.range.first.col = int32_t(sel.first_col);
    s.range.second.row = int32_t(sel.last_row);
    s.range.second.col = int32_t(sel.last_col);
    s.by_columns = 1;
    s.type = 1;
    // The names are made from the record alone, so the range, direction and type have to be filled
    // in before this call.
    if (uint32_t rc = sheet::chart_default_series_names(&s); rc != 0) return Report(c, rc);
    const WCHAR* prefix = c->locale != nullptr && c->locale->chart_prefix != nullptr ? c->locale->chart_prefix : u"Chart";
    // The unique sheet name, built from the locale's prefix or "Chart", is stored as the chart's
    // proposed title.
    if (uint32_t rc = sheet::book_unique_sheet_name(c->workbook, &s.title, prefix); rc != 0) return Report(c, rc);
    if (RunDialog(c, dialog) != Outcome::kAccepted) return;
  }
  // A first row (else column) of labels over the data is the series' names, not a series; a
  // range of one line keeps it.
  void* source = reinterpret_cast<void*>(s.range.first.sheet);
  // This runs after the dialog because the user may have changed the range, type or direction
  // there.
  if (source != nullptr && s.type != sheet::kChartScatter && s.name_count > 1) {
    const auto& r = s.range;
    if (r.first.row < r.second.row &&
        sheet::chart_row_is_header(source, uint32_t(r.first.col), uint32_t(r.second.col), uint32_t(r.first.row), c->locale)) {
      s.range.first.row += 1;
      // Taking off the top row costs a series only when series run along rows. A range of 5 rows
      // and 3 columns then goes from 5 names to 4, while by columns its 3 names stay.
      if (!s.by_columns) DropLastName(&s);
    } else if (r.first.col < r.second.col &&
               sheet::chart_column_is_header(source, uint32_t(r.first.row), uint32_t(r.second.row), uint32_t(r.first.col),
                                             c->locale)) {
      s.range.first.col += 1;
      // The mirror case: the left column was a series only when series run down columns.
      if (s.by_columns) DropLastName(&s);
    }
  } else if (source != nullptr && s.type == sheet::kChartScatter) {
    // A scatter chart's first line is its x values: only a row (else column) of labels across
    // the lines leaves, the lines and names stay; left in, the labels were drawn as a point
    // (1, 0) of every series.
    const auto& r = s.range;
    if (s.by_columns && r.first.row < r.second.row &&
        sheet::chart_row_is_header(source, uint32_t(r.first.col), uint32_t(r.second.col), uint32_t(r.first.row), c->locale)) {
      s.range.first.row += 1;
    } else if (!s.by_columns && r.first.col < r.second.col &&
               sheet::chart_column_is_header(source, uint32_t(r.first.row), uint32_t(r.second.row), uint32_t(r.first.col),
                                             c->locale)) {
      s.range.first.col += 1;
    }
  }
  if (uint32_t rc = ApplyChart(c, s, -2); rc != 0) return Report(c, rc);
  GridReset(c);
  RefreshAll(c);
}

void EditChart(controller* c, IDialogExecution* dialog, int ready) {
  ChartWizardSettings* w = Settings<ChartWizardSettings>(dialog);
  if (w == nullptr || c->grid == nullptr) return Report(c, kErrUnknown);
  if (!ready) {
    Leave(c);
    // With calculations pending the dialog still opens so that the chart's settings can be seen,
    // but this flag makes the handler return before applying them.
    w->no_change = CalcListPending(c) ? 1 : 0;
    ClearChartSettings(&w->settings);
    if (uint32_t rc = c->grid->ChartSettings(&w->settings); rc != 0) return Report(c, rc);
    if (RunDialog(c, dialog) != Outcome::kAccepted) return;
  }
  if (w->no_change) return;
  uint32_t index = c->grid->ChartIndex();
  // The grid's 0xFFFFFFFF, no chart chosen from the list, becomes -1 for the chart sheet's own
  // chart. It must not become -2, which ApplyChart takes as a new chart.
  if (uint32_t rc = ApplyChart(c, w->settings, index == 0xFFFFFFFF ? -1 : int32_t(index)); rc != 0) return Report(c, rc);
  RefreshAll(c);
}

void ShowChartLegend(controller* c) {
  auto* display = static_cast<IChartLegendDisplay*>(c->legend_display);
  if (display == nullptr || c->grid == nullptr || !c->grid->IsChartShown()) return;
  sheet::chart_legend_list legend{};
  if (uint32_t rc = c->grid->ChartLegendEntries(&legend); rc != 0) return Report(c, rc);
  uint32_t rc = display->Show(&legend);
  // The entries belong to this function and are freed whether or not the display succeeded, so the
  // display must not keep pointers into them.
  sheet::chart_series_names_free(&legend);
  Report(c, rc);
}

void HideOrUnhide(controller* c, uint32_t command) {
  void* sheet = ActiveSheet(c);
  bool rows = command == kCommandHideRow || command == kCommandUnhideRows;
  bool hide = command == kCommandHideRow || command == kCommandHideColumn;
  // Hiding counts as a change of size, so it needs the row height or column width permission.
  if (uint32_t rc = ProtectionCheck(sheet, rows ? kAllowRowHeights : kAllowColumnWidths, kErrLocked); rc != 0)
    return Report(c, rc);
  Selection sel = SelectionOf(sheet);
  uint32_t first = rows ? sel.first_row : sel.first_col;
  // Hiding takes only the first selected line: with rows 3 to 6 selected, row 3 is hidden.
  // Unhiding takes the whole selection, or the widened span when one line is selected.
  uint32_t last = hide ? first : (rows ? sel.last_row : sel.last_col);
  if (!hide) WidenUnhide(sheet, &first, &last, rows ? kLastRow : kLastCol, rows);
  // The first pair of numbers is the row span and the second the column span; the axis not
  // concerned gets kWhole twice.
  uint32_t rc = rows ? sheet::cmd_hide_unhide(c->session, int32_t(first), int32_t(last), kWhole, kWhole, hide ? 1 : 0)
                     : sheet::cmd_hide_unhide(c->session, kWhole, kWhole, int32_t(first), int32_t(last), hide ? 1 : 0);
  Report(c, rc);
  // Unhiding rows shows the view again also after a failure (the rows may be half done).
  if (command == kCommandUnhideRows) {
    GridReset(c);
    RefreshAll(c);
  }
}

}  // namespace

// Builds the formula bar's new text and gives, in *first and *last, the span to select so that
// typing replaces the function's first argument. Outside navigation, the text between start and
// end is replaced.
std::u16string controller_function_text(const std::u16string& text, bool navigation, uint32_t start,
                                        uint32_t end, const std::u16string& function, WCHAR list_separator,
                                        uint32_t* first, uint32_t* last) {
  // After one of these characters a function can follow directly; after anything else a plus sign
  // is put in to keep the formula joined.
  static const std::u16string kJoiners = u"+-/*=><(,! &^:";
  std::u16string built;
  size_t point = 1;  // where the search for the first argument starts
  size_t after = 1 + function.size();  // the end of the inserted function
  if (navigation) {
    if (!text.empty() && text[0] == u'=') {
      // "=A1" with "SUM()" becomes "=A1+SUM()". The search starts at offset 3, finds the bracket
      // at 7 and puts the caret at 8. Bar text that does not begin with "=" is replaced
      // altogether.
      built = text + u"+" + function;
      point = text.size();
      after = built.size();
    } else {
      built = u"=" + function;
    }
  } else {
    // Offsets past the text are pulled back to its length and the end is kept at or after the
    // start, so the substr calls and the index below stay within range.
    start = std::min<uint32_t>(start, uint32_t(text.size()));
    end = std::min<uint32_t>(std::max(start, end), uint32_t(text.size()));
    if (start == 0) {
      // From offset 0 the old leading "=" may be among what is replaced, so a new one is written
      // before the function.
      built = u"=" + function + text.substr(end);
    } else {
      // With the caret at the end, "=A1*" gives "=A1*SUM()" and "=A1" gives "=A1+SUM()". The end
      // is at least 1 here, so end - 1 is a valid index.
      bool joined = kJoiners.find(text[end - 1]) != std::u16string::npos;
      built = text.substr(0, start) + (joined ? u"" : u"+") + function;
      // Searching from the insertion point skips the brackets of functions earlier in the formula,
      // such as the one in "=MAX(1)+".
      point = start;
      after = built.size();
      built += text.substr(end);
    }
  }
  // The first argument: between the function's "(" and its first list separator, or its ")"
  // when that comes first; a function without one leaves the caret after it.
  *first = *last = uint32_t(after);
  size_t open = built.find(u'(', point);
  if (open != std::u16string::npos) {
    size_t separator = built.find(list_separator, open);
    size_t close = built.find(u')', open);
    // In "=IF(a,b)" the bracket is at 3, the separator at 5 and the close at 7, so offsets 4 to 5
    // select "a". With neither separator nor close, the selection runs to the end of the text.
    size_t stop = separator == std::u16string::npos || (close != std::u16string::npos && close < separator) ? close : separator;
    if (stop == std::u16string::npos) stop = built.size();
    *first = uint32_t(open + 1);
    *last = uint32_t(stop);
  }
  return built;
}

// Fills the sort record from the selection: first key 0, the other two at -1, and all three
// ascending. A detected header row is taken off the range.
void controller_sort_settings(controller* c, SortSettings* s) {
  void* sheet = ActiveSheet(c);
  Selection sel = SelectionOf(sheet);
  *s = SortSettings{sel.first_row, sel.first_col, sel.last_row, sel.last_col, 0, 0, 1, -1, 1, -1, 1};
  // A single row has no row below to compare with, so it is returned as it is and Sort refuses it.
  if (sheet == nullptr || s->first_row == s->last_row) return;
  uint16_t pane[5] = {};
  sheet::sheet_get_pane(sheet, pane);
  bool header = false;
  // pane[1] is the first row below the frozen part. With pane[1] at 3, a selection starting at row
  // 2 begins on the last frozen row, which is taken as the header without looking at its
  // formatting.
  if (sheet::sheet_panes_frozen(sheet) && pane[1] != 0 && s->first_row == uint32_t(pane[1]) - 1)
    header = true;
  else
    header = FirstRowIsHeader(c, sheet, *s);
  if (header) {
    // The range now starts at the first data row, and has_header tells the sort that a header was
    // set aside.
    s->first_row += 1;
    s->has_header = 1;
  }
}

void controller_do_command(controller* c, uint32_t command, IDialogExecution* dialog, int ready) {
  if (c == nullptr) return;
  if (c->workbook == nullptr) return Report(c, kErrNoDocument);
  // Read before any handler leaves editing: the clipboard commands and InsertFunction depend on
  // the state in which the command arrived.
  uint32_t state = controller_edit_state(c);
  if (command > kCommandUnhideColumns) return;
  void* sheet = ActiveSheet(c);
  bool entry = state == kStateTextEntry || state == kStateFormulaEntry;
  switch (command) {
    case kCommandUndo:
    case kCommandRedo: {
      Leave(c);
      uint32_t rc = command == kCommandUndo ? sheet::cmd_undo(c->session) : sheet::cmd_redo(c->session);
      if (rc != 0) return Report(c, rc);
      // Only undo resets the view; redo refreshes without doing so.
      if (command == kCommandUndo) GridReset(c);
      return RefreshAll(c);
    }
    case kCommandCut:
    case kCommandCopy:
    case kCommandPaste: {
      // While a cell is edited the bar's own edit window has the clipboard keys.
      if (entry) return;
      if (CalcListPending(c)) return Report(c, kErrCalcList);
      Selection sel = SelectionOf(sheet);
      // Copying changes no cells, so locked ones may be copied; cut and paste are refused.
      if (command != kCommandCopy) {
        if (uint32_t rc = LockedCheck(sheet, sel.first_row, sel.first_col, sel.last_row, sel.last_col); rc != 0)
          return Report(c, rc);
      }
      if (command == kCommandCut) {
        if (uint32_t rc = controller_check_merged(c); rc != 0) return Report(c, rc);
        return Report(c, sheet::cmd_cut(c->session));
      }
      if (command == kCommandCopy) {
        // Unlike cut, copy goes on after reporting merged cells, because the source stays as it
        // is.
        if (uint32_t rc = controller_check_merged(c); rc == kErrMerged) Report(c, rc);
        return Report(c, sheet::cmd_copy(c->session));
      }
      if (uint32_t rc = sheet::cmd_paste(c->session); rc != 0) return Report(c, rc);
      GridReset(c);
      return RefreshBar(c);
    }
    case kCommandClear: {
      if (state != kStateNavigation) Leave(c);
      if (CalcListPending(c)) return Report(c, kErrCalcList);
      Selection sel = SelectionOf(sheet);
      if (uint32_t rc = LockedCheck(sheet, sel.first_row, sel.first_col, sel.last_row, sel.last_col); rc != 0)
        return Report(c, rc);
      if (uint32_t rc = sheet::cmd_clear_cells(c->session); rc != 0) return Report(c, rc);
      return RefreshBar(c);
    }
    case kCommandInsertSheet: {
      InsertSheetSettings* s = Settings<InsertSheetSettings>(dialog);
      if (s == nullptr) return Report(c, kErrUnknown);
      if (!ready) {
        Leave(c);
        if (CalcListPending(c)) return Report(c, kErrCalcList);
        s->position = kSheetAtEnd;
        if (RunDialog(c, dialog) != Outcome::kAccepted) return;
      }
      // With sheet 2 active, before gives index 2 and after gives 3; any other position uses the
      // sheet count, which appends. A missing or negative active index counts as 0.
      int32_t active = sheet != nullptr ? sheet::sheet_index(sheet) : 0;
      uint32_t index = s->position == kSheetBeforeActive  ? uint32_t(std::max(active, 0))
                       : s->position == kSheetAfterActive ? uint32_t(std::max(active, 0) + 1)
                                                          : sheet::book_sheet_count(c->workbook);
      if (uint32_t rc = sheet::cmd_insert_sheet(c->session, index, c->locale); rc != 0) return Report(c, rc);
      GridReset(c);
      return RefreshAll(c);
    }
    case kCommandInsertRows:
    case kCommandInsertColumns:
    case kCommandDeleteRows:
    case kCommandDeleteColumns:
      return RowsOrColumns(c, command, dialog, ready);
    case kCommandInsertFunction: {
      FunctionSettings* s = Settings<FunctionSettings>(dialog);
      if (c->formula_bar == nullptr) return Report(c, kErrUnknown);
      if (s == nullptr) return Report(c, kErrUnknown);
      if (!ready) {
        Leave(c);
        if (CalcListPending(c)) return Report(c, kErrCalcList);
        if (controller_active_cell_locked(c)) return Report(c, kErrLocked);
        if (RunDialog(c, dialog) != Outcome::kAccepted) return;
      }
      // An accepted dialog without a function name ends the command quietly.
      if (s->text == nullptr || s->text[0] == 0) return;
      return InsertFunction(c, state, s->text);
    }
    case kCommandDeleteSheet:
      if (!ready) {
        Leave(c);
        if (CalcListPending(c)) return Report(c, kErrCalcList);
        // A workbook keeps at least one sheet, so this is refused before the dialog asks anything.
        if (sheet::book_sheet_count(c->workbook) <= 1) return Report(c, kErrLastSheet);
        if (RunDialog(c, dialog) != Outcome::kAccepted) return;
      }
      if (uint32_t rc = sheet::cmd_delete_sheet(c->session, sheet); rc != 0) return Report(c, rc);
      GridReset(c);
      return RefreshAll(c);
    case kCommandFind:
    case kCommandFindWithRequest:
    case kCommandFindNext: {
      Leave(c);
      // Find Next reuses the stored text and options and needs no dialog; kCommandFindWithRequest
      // takes them from the settings without running one.
      if (command != kCommandFindNext) {
        FindSettings* s = Settings<FindSettings>(dialog);
        if (s == nullptr) return Report(c, kErrUnknown);
        if (command == kCommandFind) {
          s->options = c->find_options;
          s->text = c->find_text;
          Outcome o = RunDialog(c, dialog);
          // The dialog may have replaced the controller's text even when it failed later.
          if (s->text != c->find_text) c->find_text = s->text;
          if (o != Outcome::kAccepted) return;
        }
        // The controller takes over the new text and frees its old one, so the text must come from
        // malloc. After kCommandFind the pointers already agree, so this acts only for
        // kCommandFindWithRequest.
        if (s->text != c->find_text) {
          std::free(c->find_text);
          c->find_text = s->text;
        }
        c->find_options = s->options;
        // The options are stored even when there is no text to look for.
        if (c->find_text == nullptr || c->find_text[0] == 0) return;
      } else if (c->find_text == nullptr || c->find_text[0] == 0) {
        return;
      }
      return Find(c);
    }
    case kCommandSheetNameAndProtection:
      return SheetNameAndProtection(c, dialog, ready);
    case kCommandCellFormat: {
      CellFormatSettings* s = Settings<CellFormatSettings>(dialog);
      if (s == nullptr) return Report(c, kErrUnknown);
      if (!ready) {
        Leave(c);
        if (CalcListPending(c)) return Report(c, kErrCalcList);
        if (uint32_t rc = ProtectionCheck(sheet, kAllowFormatCells, kErrProtected); rc != 0) return Report(c, rc);
        Selection sel = SelectionOf(sheet);
        // Rows 0 to 65535 mean that whole columns are selected, which this command refuses
        // whatever the number of columns.
        if (sel.first_row == 0 && sel.last_row == kLastRow) return Report(c, kErrWholeColumns);
        if (RunDialog(c, dialog) != Outcome::kAccepted) return;
      }
      if (!s->changed) return;
      if (uint32_t rc = sheet::cmd_format_cells(c->session, &s->change); rc != 0) return Report(c, rc);
      GridReset(c);
      return RefreshAll(c);
    }
    case kCommandSort:
      return Sort(c, dialog, ready);
    case kCommandGoToFirstCell: {
      c->extension.valid = 0;
      uint16_t pane[5] = {};
      sheet::sheet_get_pane(sheet, pane);
      bool frozen = sheet::sheet_panes_frozen(sheet) != 0;
      // With frozen panes the first cell is the top left one of the scrolling part, otherwise row
      // 0, column 0. The pane array holds the column before the row.
      uint32_t row = frozen ? pane[1] : 0, col = frozen ? pane[0] : 0;
      RevealCell reveal{row, col, kScrollBoth};
      if (select_range(sheet, CellRange{int32_t(row), int32_t(col), int32_t(row), int32_t(col)}, kScrollBoth, 1, &reveal) &&
          c->grid != nullptr)
        c->grid->ScrollToCell(row, col, kScrollBoth);
      return RefreshAll(c);
    }
    case kCommandGoTo: {
      GoToSettings* s = Settings<GoToSettings>(dialog);
      if (s == nullptr) return Report(c, kErrUnknown);
      // The dialog runs before editing is left, so cancelling it keeps the entry in progress.
      if (!ready && RunDialog(c, dialog) != Outcome::kAccepted) return;
      Leave(c);
      c->extension.valid = 0;
      // Targets beyond the sheet are pulled to its edge: row 70000 becomes 65535.
      CellRange range{int32_t(std::min<uint32_t>(s->first_row, kLastRow)), int32_t(std::min<uint32_t>(s->first_col, kLastCol)),
                      int32_t(std::min<uint32_t>(s->last_row, kLastRow)), int32_t(std::min<uint32_t>(s->last_col, kLastCol))};
      RevealCell reveal{0, 0, kScrollNone};
      if (select_range(sheet, range, kScrollBoth, 1, &reveal) && c->grid != nullptr)
        c->grid->ScrollToCell(uint32_t(range.first_row), uint32_t(range.first_col), kScrollBoth);
      return RefreshAll(c);
    }
    case kCommandFreezePanes:
      Leave(c);
      // One command toggles: frozen panes are released, otherwise they are frozen at the
      // selection.
      if (sheet::sheet_panes_frozen(sheet))
        sheet::sheet_unfreeze(sheet);
      else
        sheet::sheet_freeze_at_selection(sheet);
      return GridReset(c);
    case kCommandDeleteChartSheet:
      Leave(c);
      // Acts only on a sheet of type 2 and silently ignores others. It asks for no confirmation
      // and does not check the sheet count.
      if (sheet == nullptr || sheet::sheet_type(sheet) != 2) return;
      if (uint32_t rc = sheet::cmd_delete_sheet(c->session, sheet); rc != 0) return Report(c, rc);
      GridReset(c);
      return RefreshAll(c);
    case kCommandRowHeight:
    case kCommandColumnWidth: {
      bool rows = command == kCommandRowHeight;
      if (uint32_t rc = ProtectionCheck(sheet, rows ? kAllowRowHeights : kAllowColumnWidths, kErrProtected); rc != 0)
        return Report(c, rc);
      // The sizing state outlasts this command; kCommandSizingDone finishes it, and
      // kCommandSizingCancelled returns to navigation without finishing.
      controller_set_edit_mode(c, rows ? kStateRowSizing : kStateColumnSizing);
      // The guide starts at the end of the selection's first row or column.
      if (c->grid != nullptr) {
        Selection sel = SelectionOf(sheet);
        if (rows) c->grid->BeginRowResize(sel.first_row);
        else c->grid->BeginColumnResize(sel.first_col);
      }
      return;
    }
    case kCommandSizingDone:
      return controller_finish_sizing(c);
    case kCommandSizingCancelled:
      return Leave(c);
    case kCommandHideRow:
    case kCommandUnhideRows:
    case kCommandHideColumn:
    case kCommandUnhideColumns:
      return HideOrUnhide(c, command);
    case kCommandInsertChart:
      return InsertChart(c, sheet, dialog, ready);
    case kCommandEditChart:
      return EditChart(c, dialog, ready);
    case kCommandShowChartLegend:
      return ShowChartLegend(c);
    default:  // 12 is none
      return;
  }
}

}  // namespace tallyset
