/*
 * Turns keys, pointer events and calls from the host into selection moves, entry text and edit
 * commands of the engine's session. What an event does depends on the edit state, which is derived
 * on demand from a few flags and the formula bar. Views are updated in two steps: code marks the
 * name box or the formula bar dirty, then controller_refresh rewrites what is marked. While a
 * formula is typed the selection moves about to pick references, so an anchor keeps the cell being
 * edited and is restored before the entry is stored.
 */
#include "sheet/app/TallysetController.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sheet/engine/cell_edit.h"
#include "sheet/engine/cell_store.h"
#include "sheet/engine/containers.h"
#include "sheet/engine/ref_text.h"
#include "sheet/engine/workbook.h"
#include "sheet/formats/workbook_open.h"
#include "sheet/formula/typed_input.h"

namespace tallyset {

namespace {

// Results are plain codes with 0 for success, handed through the callers to Report.
// kErrNeedsPassword and kErrNotJournalled are also compared with what engine calls return, so
// their values must stay equal to the engine's.
constexpr uint32_t kErrMemory = 0x7370001;
constexpr uint32_t kErrNoFormulaBar = 0x7371725;
constexpr uint32_t kErrParse = 0x7371726;
constexpr uint32_t kErrLocked = 0x7371719;
constexpr uint32_t kErrMerged = 0x7371722;
constexpr uint32_t kErrNoDocument = 0x7371724;
constexpr uint32_t kErrCalcList = 0x7371715;
constexpr uint32_t kErrNeedsPassword = 0x7371732;
constexpr uint32_t kErrPasswordCancelled = 0x7371734;
constexpr uint32_t kErrNotJournalled = 0x7371738;

// Ignores code 0, so callers can pass on a result without testing it first. Without an error
// display the code is dropped. The entry paths pass the address of the parse error kind as detail;
// it points to a local variable, so the display must read it during the call.
void Report(controller* c, uint32_t code, const void* detail = nullptr) {
  if (code != 0 && c->error_display != nullptr) c->error_display->ShowError(code, detail);
}

// Null without a workbook as well as without an active sheet, so that callers test one pointer for
// both cases.
void* ActiveSheet(const controller* c) {
  return c->workbook != nullptr ? sheet::book_active_sheet(c->workbook) : nullptr;
}

// The first corner of the active sheet's selection.
bool ActiveCell(const controller* c, uint32_t* col, uint32_t* row) {
  // On false, col and row keep the values the caller gave them, which is why callers start them at
  // 0.
  void* sheet = ActiveSheet(c);
  if (sheet == nullptr) return false;
  uint32_t last_col = 0, last_row = 0;
  sheet::sheet_get_selection(sheet, col, row, &last_col, &last_row);
  return true;
}

// The active cell's edit text ("" for an empty cell); false when it has no content.
bool CellEditText(const controller* c, std::u16string* text) {
  text->clear();
  void* sheet = ActiveSheet(c);
  uint32_t col = 0, row = 0;
  if (sheet == nullptr || !ActiveCell(c, &col, &row)) return false;
  // Asks for the cell's handle, which has to be released below, and for the number format that
  // shapes the edit text.
  sheet::cell_info info{};
  info.flags = sheet::kInfoHandle | sheet::kInfoNumberFormat;
  if (sheet::sheet_get_cell_info(sheet, col, row, &info, c->locale) != sheet::kOk) return false;
  bool content = false;
  if (info.cell != nullptr) {
    sheet::value_edit_req req{sheet, col, row, &info.cell->content, info.numfmt_text, c->locale,
                              sheet::book_date1904(c->workbook) ? sheet::kEdit1904 : 0u, nullptr};
    if (sheet::operand_edit_text(&req) == sheet::kOk && req.text != nullptr) {
      *text = req.text;
      content = true;
    }
    // The request starts with a null text, so freeing works after a failed call too. The handle
    // goes last because the request points into the cell's content.
    std::free(req.text);
    sheet::cell_handle_release(&info.cell);
  }
  return content;
}

// Returns a copy, which stays valid when the bar is given another text. A missing bar and a null
// text both read as empty.
std::u16string BarText(IFormulaBar* bar) {
  const WCHAR* text = bar != nullptr ? bar->GetText() : nullptr;
  return text != nullptr ? std::u16string(text) : std::u16string();
}

// Where the decimal separator is a comma, arguments are parted by a semicolon: in SUM(1,5;2) the
// comma belongs to the number 1,5. Without a locale the comma is used.
WCHAR ListSeparator(const controller* c) {
  return c->locale != nullptr && c->locale->decimal_separator == u',' ? u';' : u',';
}

// True without a workbook too, and for a list that is returned with a count of 0. Starting an
// entry or clearing cells by key needs this to hold; otherwise the key is answered with
// kErrCalcList.
bool CalcListEmpty(const controller* c) {
  uint32_t count = 0;
  return c->workbook == nullptr || sheet::book_calc_list(c->workbook, &count) == nullptr || count == 0;
}

// The active sheet's selection as an A1 reference or range.
std::u16string SelectionText(const controller* c) {
  void* sheet = ActiveSheet(c);
  if (sheet == nullptr) return {};
  uint32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
  sheet::sheet_get_selection(sheet, &c1, &r1, &c2, &r2);
  // The range keeps rows in 16 bits and columns in 8, so larger indexes are capped first. A plain
  // cast would wrap and turn row 65536 into row 0.
  sheet::cell_range range{{uint16_t(std::min<uint32_t>(r1, 65535)), uint8_t(std::min<uint32_t>(c1, 255))},
                          {uint16_t(std::min<uint32_t>(r2, 65535)), uint8_t(std::min<uint32_t>(c2, 255))}};
  sheet::wchar out[32] = {};
  uint32_t n = sheet::range_format_a1(out, &range);
  return std::u16string(out, n);
}

// A failure passes through without a call to the host; otherwise the callback's result becomes the
// result. The state is computed here, after the flags have changed, so the host is told the new
// one.
uint32_t Notify(controller* c, uint32_t rc) {
  if (rc != 0) return rc;
  if (c->state_callback == nullptr) return 0;
  return c->state_callback(c, c->state_value, controller_edit_state(c));
}

// Without a name box the dirty flag stays set, so a box wired in later is filled by the next
// refresh.
void RefreshNameBox(controller* c) {
  if (c->name_box == nullptr || !c->name_box_dirty) return;
  uint32_t col = 0, row = 0;
  if (c->workbook != nullptr && ActiveCell(c, &col, &row)) {
    sheet::wchar out[16] = {};
    sheet::ref_format_a1(out, sheet::packed_cell_pos{uint16_t(std::min<uint32_t>(row, 65535)),
                                                     uint8_t(std::min<uint32_t>(col, 255))});
    c->name_box->SetText(out);
  } else {
    c->name_box->SetText(nullptr);
  }
  c->name_box_dirty = 0;
}

// In formula entry and in pointing a dirty bar means that the sheet's selection is written into
// the formula as a reference; in the other states the active cell's stored text replaces what the
// bar shows. Code running in the first two states must therefore set formula_bar_dirty only when
// it wants a reference inserted.
void RefreshFormulaBar(controller* c) {
  IFormulaBar* bar = c->formula_bar;
  if (bar == nullptr || !c->formula_bar_dirty) return;
  // Cleared before the work, since the calls below reach the mode change and the host's callback.
  // A refresh started from there must find the flag clear, or it would rewrite the bar a second
  // time.
  c->formula_bar_dirty = 0;
  if (c->workbook == nullptr) {
    bar->SetText(u"");
    bar->SetSelection(0, 0);
    return;
  }
  uint32_t state = controller_edit_state(c);
  if (state == kStateFormulaEntry) {
    uint32_t start = 0, end = 0;
    bar->GetSelection(&start, &end);
    std::u16string text = BarText(bar);
    // Empty text, text without a leading "=" and text starting with "==" are no formula. Formula
    // entry then ends: the cell's stored text comes back, or the bar's own text if the cell has no
    // content. A lone "=" still counts as a formula, because the second character is tested only
    // when there is one.
    if (text.empty() || text[0] != u'=' || (text.size() > 1 && text[1] == u'=')) {
      controller_show_cell_text(c, bar, text.c_str());
      controller_set_edit_mode(c, kStateNavigation);
      return;
    }
    uint32_t from = 0, to = 0;
    std::u16string joined =
        controller_insert_reference(text, start, end, SelectionText(c), ListSeparator(c), &from, &to);
    bar->SetText(joined.c_str());
    bar->SetSelection(from, to);
  } else if (state == kStatePointing) {
    // The bar's selection covers the reference pointed at last, so the new one replaces it and is
    // selected in turn: "=A1" with A1 selected becomes "=B1" after a move to the right.
    uint32_t start = 0, end = 0;
    bar->GetSelection(&start, &end);
    uint32_t from = 0, to = 0;
    std::u16string joined =
        controller_point_reference(BarText(bar), start, end, SelectionText(c), ListSeparator(c), &from, &to);
    bar->SetText(joined.c_str());
    bar->SetSelection(from, to);
  } else {
    // Null as the fallback text empties the bar for a cell without content.
    controller_show_cell_text(c, bar, nullptr);
  }
}

// Keeps the selection's moving corner in view.
void Reveal(controller* c, const RevealCell& cell) {
  if (c->grid != nullptr && cell.mode != kScrollNone) c->grid->ScrollToCell(cell.row, cell.col, cell.mode);
}

// Keeps the active cell in view.
void RevealActive(controller* c) {
  uint32_t col = 0, row = 0;
  if (ActiveSheet(c) != nullptr && ActiveCell(c, &col, &row)) Reveal(c, RevealCell{row, col, kScrollBoth});
}

// Moves or extends the selection by a cell or a page (Enter: the active cell one row, up with
// Shift), passing hidden rows and columns and merged ranges.
void MoveByKey(controller* c, const key_record* key) {
  void* sheet = ActiveSheet(c);
  if (sheet == nullptr) return;
  if (c->grid != nullptr) c->grid->StopTracking();
  uint32_t direction = 0;
  bool extend = key->extend != 0, page = key->page != 0;
  RevealCell reveal{0, 0, kScrollNone};
  switch (key->command) {
    case kKeyEnter:
      // The active cell alone moves; an extension in progress keeps its anchor.
      if (move_active_cell(sheet, key->extend ? kMoveUp : kMoveDown, &reveal)) Reveal(c, reveal);
      return;
    case kKeyUp: direction = kMoveUp; break;
    case kKeyDown: direction = kMoveDown; break;
    case kKeyLeft: direction = kMoveLeft; break;
    case kKeyRight: direction = kMoveRight; break;
    // The page keys step by a page even if the key record's page flag is off.
    case kKeyPageUp: direction = kMoveUp, page = true; break;
    case kKeyPageDown: direction = kMoveDown, page = true; break;
    case kKeyPageLeft: direction = kMoveLeft, page = true; break;
    case kKeyPageRight: direction = kMoveRight, page = true; break;
    default: return;
  }
  // Without a grid, a page step falls back to one row or one column.
  uint32_t cols = 1, rows = 1;
  if (page && c->grid != nullptr) c->grid->VisibleCellCount(&cols, &rows);
  // The extension record stays in the controller from one key to the next, and a pen press marks
  // it invalid. The Enter case above does not touch it.
  if (move_selection(sheet, &c->extension, direction, extend, page, rows, cols, &reveal)) Reveal(c, reveal);
}

// Depends on the numbering of the key commands: plain arrows and page arrows must each form one
// unbroken run. Another key numbered inside either run would commit an open entry like an arrow.
bool IsArrow(uint32_t command) {
  return (command >= kKeyLeft && command <= kKeyDown) || (command >= kKeyPageUp && command <= kKeyPageRight);
}

// Whether the sheet's selection (corners ordered) overlaps one of its merged ranges.
bool SelectionMeetsMerge(void* sheet) {
  if (sheet == nullptr) return false;
  uint32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
  sheet::sheet_get_selection(sheet, &c1, &r1, &c2, &r2);
  sheet::cell_rect selection{int32_t(std::min(r1, r2)), int32_t(std::min(c1, c2)), int32_t(std::max(r1, r2)),
                             int32_t(std::max(c1, c2))};
  sheet::step_array merges{sizeof(sheet::merged_range), 0, 0, 10, nullptr};
  if (sheet::sheet_get_merged_ranges(sheet, &merges) != sheet::kOk) return false;
  bool meets = false;
  const auto* merged = static_cast<const sheet::merged_range*>(merges.data);
  for (uint32_t i = 0; i < merges.count && !meets; ++i) {
    sheet::cell_rect range{int32_t(merged[i].first_row), int32_t(merged[i].first_col), int32_t(merged[i].last_row),
                           int32_t(merged[i].last_col)};
    sheet::cell_rect both{};
    sheet::range_intersect(&both, &selection, &range);
    // The ranges share no cell when the intersection's first corner lies past its last; one common
    // cell is enough to meet. Selected rows 2 to 5 against merged rows 5 to 7 share row 5, so the
    // rows pass with 5 <= 5 and the columns decide.
    meets = both.first_row <= both.last_row && both.first_col <= both.last_col;
  }
  sheet::step_array_free(&merges);
  return meets;
}

}  // namespace

// ---- creation, wiring, destruction

uint32_t controller_create(controller** out, const sheet::calc_locale* locale, const sheet::host_callbacks* host,
                           uint32_t /*flags*/) {
  *out = nullptr;
  // The record comes from the host's allocator and controller_destroy returns it there. The parked
  // and find texts are released with std::free instead, so they must come from malloc.
  auto* c = static_cast<controller*>(host->allocator.alloc(host->allocator.context, sizeof(controller)));
  if (c == nullptr) return kErrMemory;
  // Zero bytes are the starting state: no views, no session, every flag off, which reads as
  // navigation. No constructor runs, so a member added to the record must be valid as zero bytes.
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  // The callbacks are copied, while the locale below is kept by pointer and must outlive the
  // controller.
  c->host = *host;
  c->locale = locale;
  *out = c;
  return 0;
}

// The views are kept as plain pointers and are not freed by controller_destroy. The grid is still
// called while a document closes, so it must outlive the controller or be set to null beforehand.
void controller_set_grid(controller* c, ITable* grid) { c->grid = grid; }
void controller_set_formula_bar(controller* c, IFormulaBar* bar) { c->formula_bar = bar; }
void controller_set_name_box(controller* c, INameBox* box) { c->name_box = box; }
void controller_set_error_display(controller* c, IErrorDisplay* display) { c->error_display = display; }
void controller_set_password_display(controller* c, IPasswordDisplay* display) { c->password_display = display; }
void controller_set_legend_display(controller* c, void* display) { c->legend_display = display; }
// The callback runs at the end of a mode change that met no error, even if the state is the same
// as before, and gets value back unchanged.
void controller_set_state_callback(controller* c, uint32_t value, controller_state_callback callback) {
  c->state_value = value;
  c->state_callback = callback;
}

// Accepts a null pointer and one already set to null by an earlier call. The document is closed
// first, while the grid pointer and the session are still in the record.
void controller_destroy(controller** pointer) {
  if (pointer == nullptr || *pointer == nullptr) return;
  controller* c = *pointer;
  controller_close_document(c);
  std::free(c->parked_text);
  std::free(c->find_text);
  // Copied out because the call below releases the memory that c->host lies in.
  sheet::host_allocator allocator = c->host.allocator;
  allocator.free(allocator.context, c);
  *pointer = nullptr;
}

// ---- accessors

void* controller_current_book(const controller* c) { return c != nullptr ? c->workbook : nullptr; }
sheet::edit_session* controller_edit_session(const controller* c) { return c != nullptr ? c->session : nullptr; }
IFormulaBar* controller_formula_bar(const controller* c) { return c->formula_bar; }
const sheet::calc_locale* controller_locale(const controller* c) { return c->locale; }

// Idle means that the journal has no paste source. Like the undo and redo questions below, which
// answer 1 for nothing to do, it gives 1 when there is no session.
int controller_is_idle(const controller* c) {
  return c->session == nullptr || sheet::journal_no_paste_source(c->session) ? 1 : 0;
}
int controller_nothing_to_undo(const controller* c) {
  return c->session == nullptr || sheet::journal_nothing_to_undo(c->session) ? 1 : 0;
}
int controller_nothing_to_redo(const controller* c) {
  return c->session == nullptr || sheet::journal_nothing_to_redo(c->session) ? 1 : 0;
}
int controller_is_pool_text(const controller* c, const WCHAR* text) {
  return c != nullptr && c->workbook != nullptr && sheet::book_is_pool_text(c->workbook, text) ? 1 : 0;
}

// ---- document life

uint32_t controller_open_document(controller* c, const WCHAR* path, const WCHAR* modified) {
  // The old document goes before the new one is tried, so a failed open does not bring it back.
  // The workbook pointer is not set in this function but by controller_load_workbook. If the file
  // cannot be opened, the session stays until the next open or close.
  controller_close_document(c);
  uint32_t rc = sheet::journal_session_open(&c->host, &c->session);
  if (rc != 0) return rc;
  rc = sheet::cmd_open_file(c->session, path, modified);
  if (rc != 0) return rc;
  c->formula_bar_dirty = 1;
  c->name_box_dirty = 1;
  controller_refresh(c);
  if (c->formula_bar != nullptr) {
    c->formula_bar->Activate(0);
    c->formula_bar->SetReadOnly(CalcListEmpty(c) ? 1 : 0);
  }
  return 0;
}

uint32_t controller_load_workbook(controller* c, sheet::engine_env* env, void** workbook, void* /*holder*/) {
  // A journal that runs again (after an edit that failed part of the way) opens the document
  // over the workbook it shows: that one goes first.
  controller_free_book(c);
  *workbook = nullptr;
  WCHAR* password = nullptr;
  uint32_t rc = sheet::workbook_file_open(env, &c->workbook, c->locale, 0, nullptr);
  *workbook = c->workbook;
  // The first try above goes without a password, and the loop lasts as long as the file asks for
  // one. Being here a second time means the last password was refused, which is reported before
  // asking again. Success, any other error, a failed prompt or a null password, which counts as
  // cancelled, ends it.
  for (int attempt = 1; rc == kErrNeedsPassword; ++attempt) {
    if (c->password_display == nullptr) {
      rc = 0x73700FF;
      break;
    }
    if (attempt > 1) Report(c, kErrNeedsPassword);
    // The refused password is released before the next is asked for. The string becomes this
    // function's to free, so the display must allocate it with malloc.
    std::free(password);
    password = nullptr;
    rc = c->password_display->AskPassword(&password);
    if (rc != 0) break;
    if (password == nullptr) {
      rc = kErrPasswordCancelled;
      break;
    }
    c->workbook = nullptr;
    rc = sheet::workbook_file_open(env, &c->workbook, c->locale, 0, password);
    *workbook = c->workbook;
  }
  std::free(password);
  // After a failure neither the controller nor the caller keeps a workbook pointer, and the grid
  // stays without a book.
  if (rc != 0) {
    c->workbook = nullptr;
    *workbook = nullptr;
    return rc;
  }
  controller_attach_book(c);
  if (c->grid != nullptr) c->grid->ResetView();
  return 0;
}

// The grid lets go of the workbook before it is freed, and the session's pointer is cleared after,
// so neither is left with a pointer to freed memory. Works with no workbook or session as well.
void controller_free_book(controller* c) {
  if (c->grid != nullptr) c->grid->SetBook(nullptr);
  if (c->workbook != nullptr) sheet::book_free(c->workbook);
  c->workbook = nullptr;
  if (c->session != nullptr) c->session->workbook = nullptr;
}

// The workbook goes first, because controller_free_book still writes to the session that is closed
// next. The flags are reset directly instead of through controller_set_edit_mode, so the host gets
// no state callback for this.
void controller_close_document(controller* c) {
  controller_free_book(c);
  sheet::journal_session_close(c->session);
  c->session = nullptr;
  c->formula_entry = c->value_shown = c->pointing = c->row_sizing = c->column_sizing = 0;
}

// Session and grid receive the workbook together or not at all: if one of the three is missing,
// nothing is set.
void controller_attach_book(controller* c) {
  if (c->workbook == nullptr || c->session == nullptr || c->grid == nullptr) return;
  c->session->workbook = c->workbook;
  c->grid->SetBook(c->workbook);
}

// ---- editing checks

int controller_range_any_locked(void* sheet, uint32_t first_row, uint32_t first_col, uint32_t last_row,
                                uint32_t last_col) {
  if (sheet == nullptr) return 0;
  // The corners may come in either order, and both ends are included. The walk stops at the first
  // locked cell, so an unlocked range costs one engine call per cell: 1000 rows by 10 columns make
  // 10000 calls. Note that the engine takes the column before the row.
  if (first_col > last_col) std::swap(first_col, last_col);
  if (first_row > last_row) std::swap(first_row, last_row);
  for (uint32_t row = first_row; row <= last_row; ++row)
    for (uint32_t col = first_col; col <= last_col; ++col)
      if (sheet::sheet_cell_is_locked(sheet, col, row)) return 1;
  return 0;
}

// The cell meant is the one being edited. During formula entry the selection may be on a cell
// picked as a reference, so the saved anchor is tested instead; pointing leaves formula_entry set
// and is covered too. Without a sheet nothing counts as locked.
uint32_t controller_active_cell_locked(controller* c) {
  void* sheet = ActiveSheet(c);
  if (sheet == nullptr) return 0;
  uint32_t col = 0, row = 0;
  if (c->formula_entry) {
    col = c->anchor_col;
    row = c->anchor_row;
  } else {
    ActiveCell(c, &col, &row);
  }
  return sheet::sheet_cell_is_locked(sheet, col, row) ? 1 : 0;
}

uint32_t controller_check_merged(controller* c) {
  return SelectionMeetsMerge(ActiveSheet(c)) ? kErrMerged : 0;
}

// The first check that fails decides the code. The lock test visits the selection cell by cell, so
// it comes after the two that need no walk. Without an active sheet there is nothing to refuse and
// the result is 0.
uint32_t controller_check_sort(void* workbook) {
  void* sheet = workbook != nullptr ? sheet::book_active_sheet(workbook) : nullptr;
  if (sheet == nullptr) return 0;
  uint32_t count = 0;
  if (sheet::book_calc_list(workbook, &count) != nullptr && count != 0) return kErrCalcList;
  if (sheet::sheet_is_protected(sheet) && !sheet::sheet_protection_allows(sheet, 0x0800)) return 0x737171A;
  uint32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
  sheet::sheet_get_selection(sheet, &c1, &r1, &c2, &r2);
  if (controller_range_any_locked(sheet, r1, c1, r2, c2)) return kErrLocked;
  return SelectionMeetsMerge(sheet) ? kErrMerged : 0;
}

// Refuses editing in a merged range anywhere but at its first cell. With B2:C3 merged, B2 passes,
// while C2, B3 and C3 give kErrMerged; a cell outside the range passes too.
uint32_t controller_check_partial_merge(controller* c) {
  if (c->workbook == nullptr || c->formula_bar == nullptr) return 0;
  void* sheet = ActiveSheet(c);
  uint32_t col = 0, row = 0;
  if (sheet == nullptr || !ActiveCell(c, &col, &row)) return 0;
  sheet::step_array merges{sizeof(sheet::merged_range), 0, 0, 10, nullptr};
  if (sheet::sheet_get_merged_ranges(sheet, &merges) != sheet::kOk) return 0;
  uint32_t rc = 0;
  const auto* merged = static_cast<const sheet::merged_range*>(merges.data);
  for (uint32_t i = 0; i < merges.count && rc == 0; ++i) {
    const sheet::merged_range& m = merged[i];
    bool inside = row >= m.first_row && row <= m.last_row && col >= m.first_col && col <= m.last_col;
    if (inside && (row != m.first_row || col != m.first_col)) rc = kErrMerged;
  }
  sheet::step_array_free(&merges);
  return rc;
}

// ---- edit states

bool controller_is_formula_operator(WCHAR c) {
  // The characters that end an operand for the reference scans further down. Both "," and ";" are
  // in the list whatever the locale, and so are the blank, ":" and "!", so Sheet1!A1 is seen as
  // two operands. "$" is absent, which keeps $A$1 in one piece.
  static const char16_t kOperators[] = u"+-/*=><(),! &^:;";
  for (const char16_t* p = kOperators; *p != 0; ++p)
    if (*p == c) return true;
  return false;
}

// The order of the tests matters. Pointing keeps formula_entry set, so it has to be recognised
// before formula entry. Text entry has no flag of its own: it is what remains when the bar is
// active and no flag is set.
uint32_t controller_edit_state(const controller* c) {
  if (c->row_sizing) return kStateRowSizing;
  if (c->column_sizing) return kStateColumnSizing;
  if (c->value_shown) return kStateValueDisplay;
  if (c->pointing) return kStatePointing;
  if (c->formula_bar == nullptr) return kStateNavigation;
  if (c->formula_entry) return kStateFormulaEntry;
  if (!c->formula_bar->IsActive()) return kStateNavigation;
  return kStateTextEntry;
}

uint32_t controller_set_edit_mode(controller* c, uint32_t mode) {
  // An unknown mode is ignored with result 0, which relies on kStateColumnSizing being the highest
  // state number.
  if (mode > kStateColumnSizing) return 0;
  // Read before the flags are cleared, since the side effects below depend on the state being
  // left.
  uint32_t old = controller_edit_state(c);
  if ((old == kStateRowSizing || old == kStateColumnSizing) && c->grid != nullptr) c->grid->EndResize();
  // formula_entry is left out on purpose of this reset: pointing and value display keep it as it
  // was, and the cases for text entry, navigation and sizing clear it themselves.
  c->value_shown = c->pointing = c->row_sizing = c->column_sizing = 0;
  uint32_t rc = 0;
  switch (mode) {
    case kStateTextEntry:
      if (c->formula_bar == nullptr) {
        rc = kErrNoFormulaBar;
        break;
      }
      c->formula_entry = 0;
      if (old == kStateNavigation) c->formula_bar->Activate(1);
      break;
    case kStateFormulaEntry:
      if (c->formula_bar == nullptr) {
        rc = kErrNoFormulaBar;
        break;
      }
      c->formula_entry = 1;
      if (old == kStateNavigation || old == kStatePointing) c->formula_bar->Activate(1);
      // The bar still holds the shown value, not the formula. A value such as 42 has no leading
      // "=", so this refresh brings back the cell's formula text and goes on to navigation, which
      // is the state callers then find.
      if (old == kStateValueDisplay) {
        c->formula_bar_dirty = 1;
        controller_refresh(c);
      }
      break;
    case kStateValueDisplay:
      c->value_shown = 1;
      break;
    // The flag comes before the refresh, which chooses by state, so the selection's reference
    // enters the formula at once. The bar can be deactivated afterwards because pointing is known
    // by its flag, not by an active bar.
    case kStatePointing:
      c->pointing = 1;
      c->formula_bar_dirty = 1;
      controller_refresh(c);
      if (c->formula_bar != nullptr) c->formula_bar->Activate(0);
      break;
    default:  // navigation, row and column sizing
      if (mode == kStateRowSizing) c->row_sizing = 1;
      if (mode == kStateColumnSizing) c->column_sizing = 1;
      c->formula_entry = 0;
      // With formula_entry cleared, a bar that is still active would read as text entry. Leaving
      // an entry or the value display therefore hands the focus to the grid.
      if ((old == kStateTextEntry || old == kStateFormulaEntry || old == kStateValueDisplay) && c->grid != nullptr)
        c->grid->SetGridFocus(1);
      break;
  }
  return Notify(c, rc);
}

// Saving remembers the active cell; restoring makes that one cell the whole selection, dropping
// whatever was picked meanwhile. The values are capped to the width of the fields. Without an
// active sheet neither happens.
uint32_t controller_anchor(controller* c, int save) {
  void* sheet = ActiveSheet(c);
  if (sheet == nullptr) return 0;
  if (save) {
    uint32_t col = 0, row = 0;
    ActiveCell(c, &col, &row);
    c->anchor_col = uint8_t(std::min<uint32_t>(col, 255));
    c->anchor_row = uint16_t(std::min<uint32_t>(row, 65535));
  } else {
    sheet::sheet_set_selection(sheet, c->anchor_col, c->anchor_row, c->anchor_col, c->anchor_row);
  }
  return 0;
}

// Returns 1 if formula entry was already on, and 0 otherwise, also when this very call turns it
// on. The anchor is saved at that moment, while the selection is still on the edited cell. The
// flag is set without a mode change, so no callback is made.
uint32_t controller_check_formula_start(controller* c) {
  if (c->formula_entry) return 1;
  std::u16string text = BarText(c->formula_bar);
  if (!text.empty() && text[0] == u'=') {
    c->formula_entry = 1;
    controller_anchor(c, 1);
  } else {
    c->formula_entry = 0;
  }
  return 0;
}

// Compares the bar with the cell's edit text, not with its displayed value. An empty bar over a
// cell without content is unchanged; an emptied bar over a cell holding 5 is a change, so deleting
// the text reaches the engine.
uint32_t controller_entry_changed(controller* c, int* changed) {
  *changed = 0;
  std::u16string stored;
  bool content = CellEditText(c, &stored);
  std::u16string text = BarText(c->formula_bar);
  *changed = content ? (text != stored) : !text.empty();
  return 0;
}

// Unchanged text sends no command, so passing through a cell leaves no edit behind. error_kind is
// nonzero only together with kErrParse.
uint32_t controller_store_entry(controller* c, uint32_t* error_kind) {
  *error_kind = 0;
  if (c->session == nullptr || c->formula_bar == nullptr) return kErrNoDocument;
  std::u16string text = BarText(c->formula_bar);
  int changed = 0;
  uint32_t rc = controller_entry_changed(c, &changed);
  if (rc != 0) return rc;
  if (changed) {
    sheet::parse_report report{};
    rc = sheet::cmd_edit_cell(c->session, text.c_str(), uint32_t(text.size()), &report);
    // This code is shown to the user but is no refusal: the function goes on as after a stored
    // edit and the caller sees no failure from it.
    if (rc == kErrNotJournalled) {
      Report(c, rc);
      rc = 0;
    }
    if (rc != 0) return rc;
    if (report.kind != 0) {
      uint32_t length = uint32_t(text.size());
      // Both ends move on by one and are capped at the text's length: a report of 3 to 6 in a text
      // of 6 characters selects 4 to 6.
      c->formula_bar->SetSelection(std::min(report.start + 1, length), std::min(report.end + 1, length));
      *error_kind = report.kind;
      return kErrParse;
    }
  }
  controller_refresh(c);
  return 0;
}

uint32_t controller_commit_entry(controller* c, int restore_anchor, uint32_t* error_kind) {
  // The edit command takes no cell address, so the selection must be back on the edited cell
  // before the text is stored. After references were picked it would otherwise be somewhere else.
  if (restore_anchor) controller_anchor(c, 0);
  uint32_t rc = controller_store_entry(c, error_kind);
  // A refused entry stays open with the offending text selected.
  if (rc != 0) return rc;
  // The mode changes before the bar is marked dirty. In formula entry a refresh with the flag set
  // would write the selection into the bar as a reference instead of showing the stored text.
  rc = controller_set_edit_mode(c, kStateNavigation);
  c->formula_bar_dirty = 1;
  c->name_box_dirty = 1;
  controller_refresh(c);
  return rc;
}

// Returns 1 when the caller may go on and 0 when the entry was refused; controller_show_value
// stops on 0. From pointing, Enter ends only the pointing and the formula stays open; from an
// entry it stores the text.
int controller_enter(controller* c) {
  uint32_t state = controller_edit_state(c);
  if (state == kStateValueDisplay) return 1;
  if (controller_active_cell_locked(c)) {
    Report(c, kErrLocked);
    controller_cancel_entry(c);
    return 0;
  }
  if (state == kStatePointing) {
    controller_set_edit_mode(c, kStateFormulaEntry);
    // The caret after the pointed reference, which stays selected while pointing goes on:
    // what is typed next follows it instead of replacing it.
    uint32_t start = 0, end = 0;
    c->formula_bar->GetSelection(&start, &end);
    c->formula_bar->SetSelection(end, end);
    // Pointing moved the selection, so it returns to the edited cell. Only the name box is marked
    // dirty: a dirty bar would now insert the edited cell's own reference into the formula.
    controller_anchor(c, 0);
    c->name_box_dirty = 1;
    controller_refresh(c);
    return 1;
  }
  uint32_t kind = 0;
  uint32_t rc = controller_commit_entry(c, state == kStateFormulaEntry, &kind);
  RevealActive(c);
  if (rc != 0) {
    Report(c, rc, &kind);
    return 0;
  }
  return 1;
}

void controller_cancel_entry(controller* c) {
  uint32_t state = controller_edit_state(c);
  if (state == kStateFormulaEntry) controller_anchor(c, 0);
  uint32_t rc = 0;
  // Cancelling while pointing takes back just the pointing: the text and the bar's selection
  // return as controller_start_pointing parked them, and formula entry goes on. The bar is not
  // marked dirty, as the refresh would insert a reference into the restored text.
  if (state == kStatePointing) {
    controller_anchor(c, 0);
    rc = controller_set_edit_mode(c, kStateFormulaEntry);
    if (c->formula_bar != nullptr) {
      c->formula_bar->SetText(c->parked_text);
      c->formula_bar->SetSelection(c->parked_start, c->parked_end);
    }
    std::free(c->parked_text);
    c->parked_text = nullptr;
    c->name_box_dirty = 1;
    controller_refresh(c);
  } else {
    rc = controller_set_edit_mode(c, kStateNavigation);
    c->formula_bar_dirty = 1;
    controller_refresh(c);
    RevealActive(c);
  }
  Report(c, rc);
}

// Outside formula entry nothing is done, and the result is then the state's number, not an error
// code.
uint32_t controller_start_pointing(controller* c) {
  uint32_t state = controller_edit_state(c);
  if (state != kStateFormulaEntry) return state;
  controller_anchor(c, 1);
  std::free(c->parked_text);
  c->parked_text = nullptr;
  const WCHAR* text = c->formula_bar->GetText();
  if (text != nullptr) {
    size_t length = std::char_traits<char16_t>::length(text);
    // A copy is needed because entering the pointing state overwrites the bar. The size includes
    // the terminator: "=A1+" takes 5 units.
    c->parked_text = static_cast<WCHAR*>(std::malloc((length + 1) * sizeof(WCHAR)));
    if (c->parked_text == nullptr) {
      Report(c, kErrMemory);
    } else {
      std::memcpy(c->parked_text, text, (length + 1) * sizeof(WCHAR));
    }
  }
  // Read before the mode changes, whose refresh selects the inserted reference and so loses the
  // old selection.
  c->formula_bar->GetSelection(&c->parked_start, &c->parked_end);
  uint32_t rc = controller_set_edit_mode(c, kStatePointing);
  Report(c, rc);
  return rc;
}

void controller_show_value(controller* c) {
  std::u16string text = BarText(c->formula_bar);
  if (text.empty() || text[0] != u'=') return;
  uint32_t state = controller_edit_state(c);
  // An open entry is stored first, so that the value shown belongs to the formula in the bar. If
  // it is refused, the entry stays as controller_enter left it.
  if ((state == kStateTextEntry || state == kStateFormulaEntry) && !controller_enter(c)) return;
  controller_set_edit_mode(c, kStateValueDisplay);
  c->formula_bar->SetReadOnly(0);
  void* sheet = ActiveSheet(c);
  uint32_t col = 0, row = 0;
  if (sheet == nullptr || !ActiveCell(c, &col, &row)) return;
  sheet::cell_info info{};
  info.flags = sheet::kInfoHandle | sheet::kInfoNumberFormat;
  uint32_t rc = sheet::sheet_get_cell_info(sheet, col, row, &info, c->locale);
  if (rc != sheet::kOk) {
    Report(c, rc);
    return;
  }
  if (info.cell == nullptr) {
    c->formula_bar->SetText(u"");
    return;
  }
  sheet::value_display_req req{};
  req.operand = &info.cell->content;
  req.format = info.numfmt_text;
  req.flags = sheet::book_date1904(c->workbook) ? 1u : 0u;
  req.locale = c->locale;
  rc = sheet::value_display_text(&req);
  // Released right after the conversion, since the paths below do not need the cell; req.operand
  // points into it and must not be used from here on.
  sheet::cell_handle_release(&info.cell);
  if (rc != sheet::kOk) {
    Report(c, rc);
  } else {
    c->formula_bar->SetText(req.text != nullptr ? req.text : u"");
  }
  // The text is freed directly after the bar got it, so a bar's SetText must not hold on to the
  // pointer. It is still null if the conversion made none.
  std::free(req.text);
}

uint32_t controller_leave_value_display(controller* c) {
  uint32_t state = controller_edit_state(c);
  if (state != kStateValueDisplay) return state;
  c->formula_bar->SetReadOnly(1);
  // The mode change refreshes the bar and may move on to navigation, so callers read the state
  // again instead of assuming formula entry.
  return controller_set_edit_mode(c, kStateFormulaEntry);
}

// The cell's stored text has priority; text is the fallback for a cell without content, and null
// there empties the bar. The bar is left unwritten if it already shows the right text, but the
// caret goes to the end in both cases.
uint32_t controller_show_cell_text(controller* c, IFormulaBar* bar, const WCHAR* text) {
  std::u16string stored;
  bool content = CellEditText(c, &stored);
  const WCHAR* shown = content ? stored.c_str() : text;
  if (shown == nullptr) return bar->SetText(nullptr);
  if (BarText(bar) != shown) {
    uint32_t rc = bar->SetText(shown);
    if (rc != 0) return rc;
  }
  uint32_t length = uint32_t(std::char_traits<char16_t>::length(shown));
  bar->SetSelection(length, length);
  return 0;
}

void controller_go_to_sheet(controller* c, const WCHAR* name) {
  if (c == nullptr || name == nullptr || name[0] == 0) return;
  if (c->workbook == nullptr) {
    Report(c, kErrNoDocument);
    return;
  }
  // An open entry is dropped here, not stored, and this happens even if no sheet of that name is
  // found.
  controller_set_edit_mode(c, kStateNavigation);
  for (uint32_t i = 0; i < sheet::book_sheet_count(c->workbook); ++i) {
    void* sheet = sheet::book_sheet_at(c->workbook, i);
    if (sheet == nullptr || sheet::sheet_hidden_state(sheet) != 0) continue;
    uint32_t type = sheet::sheet_type(sheet);
    const WCHAR* sheet_name = sheet::sheet_name(sheet);
    // Hidden sheets and sheet types other than 0 and 2 are passed over. The names are compared
    // exactly, so "data" does not find "Data", and a name that matches nothing ends the loop
    // without an error.
    if ((type != 0 && type != 2) || sheet_name == nullptr || std::u16string(sheet_name) != name) continue;
    uint32_t rc = sheet::book_set_active_sheet(c->workbook, sheet);
    if (rc != sheet::kOk) {
      Report(c, rc);
      return;
    }
    if (c->grid != nullptr) {
      c->grid->ResetView();
      c->grid->SetGridFocus(1);
    }
    c->formula_bar_dirty = 1;
    c->name_box_dirty = 1;
    controller_refresh(c);
    return;
  }
}

// Each half returns at once unless its dirty flag is set, so callers mark what has changed and
// call this last.
void controller_refresh(controller* c) {
  RefreshNameBox(c);
  RefreshFormulaBar(c);
}

// ---- keys

// The blank, letters, digits and punctuation of ASCII, and every character from U+00A0 on
// (letters of other scripts, the pound, yen, euro and section signs) but the surrogate halves.
bool controller_starts_entry(WCHAR c) {
  // The codes below 0x20 and from 0x7F to 0x9F are control characters, so Tab or Escape does not
  // begin an entry. 0xFFFF is shut out as well, being no Unicode character.
  if (c >= 0x20 && c < 0x7F) return true;
  return c >= 0xA0 && c != 0xFFFF && (c < 0xD800 || c > 0xDFFF);
}

namespace {

// Row (column) sizing by keys: down (right) arrows move the guide 5 pixels further, up (left)
// arrows 5 back but never closer than a pixel to the row's (column's) start, Enter applies it as
// a release at the guide and leaves sizing.
void SizeByKey(controller* c, bool rows, uint32_t command) {
  if (c->grid == nullptr) return;
  int32_t start = -1, guide = -1;
  c->grid->ResizeGuide(&start, &guide);
  if (guide < 0) guide = start;  // a hidden row or column: from its start
  const bool grow = rows ? command == kKeyDown || command == kKeyPageDown : command == kKeyRight || command == kKeyPageRight;
  const bool shrink = rows ? command == kKeyUp || command == kKeyPageUp : command == kKeyLeft || command == kKeyPageLeft;
  if (grow) {
    c->grid->MoveResizeGuide(guide + 5);
  } else if (shrink) {
    // With the start at 100, a guide at 107 goes to 102 and one at 106 to 101. A guide at 105 is
    // closer than 6 and is set to 101, where 5 back would have reached the start itself.
    c->grid->MoveResizeGuide(guide - start < 6 ? start + 1 : guide - 5);
  } else if (command == kKeyEnter) {
    controller_finish_sizing(c);
  }
}

}  // namespace

void controller_finish_sizing(controller* c) {
  const uint32_t state = controller_edit_state(c);
  if (state != kStateRowSizing && state != kStateColumnSizing) return;
  if (c->grid != nullptr) {
    int32_t start = -1, guide = -1;
    c->grid->ResizeGuide(&start, &guide);
    const bool rows = state == kStateRowSizing;
    // Sizing by keys ends in the same code as a drag, through a release made up at the guide. Only
    // the coordinate along the sized direction carries a value: y for a row, x for a column.
    pointer_event release{rows ? 0 : guide, rows ? guide : 0, kPointerReleased, 0, 0};
    controller_pointer(c, &release);
  }
  // Comes after the release, because leaving a sizing state calls EndResize on the grid while
  // ApplyResize still needs the guide.
  controller_set_edit_mode(c, kStateNavigation);
}

namespace {

// The end of a border drag or of sizing: the distance between the guide and the row's or
// column's start sets its size, or hides it below 2 pixels. A guide that never moved (a tap on
// the border) changes nothing.
uint32_t ApplyResize(controller* c, const TableHit& hit) {
  int32_t start = -1, guide = -1;
  c->grid->ResizeGuide(&start, &guide);
  void* sheet = ActiveSheet(c);
  if (guide < 0 || start < 0 || sheet == nullptr) return 0;
  // In pixels: a start of 100 and a guide of 130 give 30, converted to twips for the engine. A
  // distance of 1, 0 or less, with the guide dragged back past the start, hides the row or column.
  const int32_t d = guide - start;
  uint32_t rc = 0;
  if (hit.col >= 0) {
    rc = d >= 2 ? sheet::cmd_change_cell_size(c->session, sheet, 0, hit.col, int32_t(c->grid->PixelsToTwips(d)), -1)
                : sheet::cmd_hide_unhide(c->session, -1, -1, hit.col, hit.col, 1);
  } else if (hit.row >= 0) {
    rc = d >= 2 ? sheet::cmd_change_cell_size(c->session, sheet, hit.row, 0, -1, int32_t(c->grid->PixelsToTwips(d)))
                : sheet::cmd_hide_unhide(c->session, hit.row, hit.row, -1, -1, 1);
  }
  // The view is reset whether or not the command succeeded; the caller reports the error.
  c->grid->ResetView();
  return rc;
}

}  // namespace

// Returns 1 for an event that was used and 0 for one left to others, as in text entry. In formula
// entry the pen picks references; in the remaining states it selects cells, opens notes and drags
// borders.
int controller_pointer(controller* c, const pointer_event* event) {
  if (c == nullptr || event == nullptr) return 0;
  uint32_t state = controller_edit_state(c);
  if (state == kStateTextEntry) return 0;
  if (c->grid == nullptr || c->workbook == nullptr) return 0;
  TableHit hit{kHitCell, 0, -1, -1};
  uint8_t reported = 0;
  if (state == kStateFormulaEntry) {
    if (event->kind == kPointerPressed) {
      c->grid->PenDown(event->x, event->y, &hit, &reported);
    } else if (event->kind == kPointerMoved) {
      c->grid->PenMove(event->x, event->y, &hit, &reported);
    } else if (event->kind == kPointerReleased) {
      c->grid->PenUp(event->x, event->y, &hit, &reported);
      // A tap on a cell puts its reference into the formula (by the refresh); on a header not.
      if (!(reported && hit.kind == kHitHeader)) {
        // This asks about the anchor, the cell that holds the formula, not about the cell just
        // tapped.
        if (reported && hit.kind == kHitCell && controller_active_cell_locked(c)) {
          Report(c, kErrLocked);
          controller_cancel_entry(c);
        } else {
          // Set on release alone, so the formula is written once per gesture: a drag from A1 to B3
          // inserts A1:B3 at the end, while the name box follows each event.
          c->formula_bar_dirty = 1;
          if (c->formula_bar != nullptr) c->formula_bar->Activate(1);
        }
      }
    } else {
      return 0;
    }
    c->name_box_dirty = 1;
    controller_refresh(c);
    return 1;
  }
  if (state == kStateValueDisplay) {
    controller_leave_value_display(c);
    state = controller_edit_state(c);
  }
  uint32_t rc = 0;
  if (event->kind == kPointerPressed) {
    // The entry is stored into the selected cell, so this must happen before PenDown moves the
    // selection. If the bar just shows the cell's stored text, nothing is sent. A refused text
    // uses up the press and the selection stays where it is.
    if (!c->value_shown && CalcListEmpty(c) && c->formula_bar != nullptr) {
      uint32_t kind = 0;
      if (uint32_t stored = controller_store_entry(c, &kind); stored != 0) {
        Report(c, stored, &kind);
        return 1;
      }
    }
    // A press starts afresh, so a later Shift and arrow must not continue from the anchor of an
    // earlier extension.
    c->extension.valid = 0;
    c->grid->PenDown(event->x, event->y, &hit, &reported);
    if (reported) {
      c->grid->ShowNote(nullptr, event->x, event->y);
      void* sheet = ActiveSheet(c);
      uint8_t has = 0;
      if (sheet != nullptr && hit.kind == kHitCell && c->grid->HitNoteMarker(hit, event->x, event->y) &&
          sheet::sheet_has_note(sheet, uint32_t(hit.col), uint32_t(hit.row), &has) == sheet::kOk && has != 0) {
        sheet::note_copy* note = nullptr;
        if (sheet::sheet_get_note(sheet, uint32_t(hit.col), uint32_t(hit.row), &note) == sheet::kOk && note != nullptr)
          c->grid->ShowNote(note, event->x, event->y);
      }
    }
  } else if (event->kind == kPointerMoved) {
    c->grid->PenMove(event->x, event->y, &hit, &reported);
  } else if (event->kind == kPointerReleased) {
    c->grid->PenUp(event->x, event->y, &hit, &reported);
    // Sizes change on the release; pressing and moving merely reach the grid.
    if (reported && hit.kind == kHitBorder) rc = ApplyResize(c, hit);
  } else {
    return 0;
  }
  c->formula_bar_dirty = 1;
  c->name_box_dirty = 1;
  controller_refresh(c);
  if (rc != 0) Report(c, rc);
  return 1;
}

// Returns 1 if the key was dealt with, which includes being refused with a report. During an
// entry, Enter and the arrows store it and move on, while other keys are looked at only for what
// they did to the text.
int controller_key(controller* c, const key_record* key) {
  if (c->workbook == nullptr) {
    Report(c, kErrNoDocument);
    return 0;
  }
  uint32_t state = controller_edit_state(c);
  if (state == kStateTextEntry || state == kStateFormulaEntry) {
    // An entry begun inside a merged range away from its first cell is refused at every key until
    // the selection or the entry changes.
    if (uint32_t rc = controller_check_partial_merge(c); rc != 0) {
      Report(c, rc);
      return 1;
    }
    if (key->command == kKeyEnter || IsArrow(key->command)) {
      if (controller_active_cell_locked(c)) {
        Report(c, kErrLocked);
        controller_cancel_entry(c);
        return 1;
      }
      uint32_t kind = 0;
      uint32_t rc = controller_commit_entry(c, state == kStateFormulaEntry, &kind);
      if (rc != 0) {
        Report(c, rc, &kind);
        return 1;
      }
      // Leaving an entry moves a cell, also with page scroll on.
      static constexpr uint32_t kCellArrow[] = {kKeyUp, kKeyDown, kKeyLeft, kKeyRight};
      key_record move = *key;
      // The table is indexed by distance from kKeyPageUp, so the page keys must be numbered up,
      // down, left, right: kKeyPageLeft gives 2 and so kKeyLeft.
      if (move.command >= kKeyPageUp && move.command <= kKeyPageRight) move.command = kCellArrow[move.command - kKeyPageUp];
      move.page = 0;
      MoveByKey(c, &move);
      c->formula_bar_dirty = 1;
      c->name_box_dirty = 1;
      controller_refresh(c);
      return 1;
    }
    std::u16string text = BarText(c->formula_bar);
    if (state == kStateTextEntry && !text.empty() && text[0] == u'=') {
      // Saved while the selection is still on the edited cell; commit and cancel return to this
      // cell after references have been picked.
      controller_anchor(c, 1);
      controller_set_edit_mode(c, kStateFormulaEntry);
    } else if (key->command == kKeyCharacter && controller_starts_entry(key->character) &&
               controller_active_cell_locked(c)) {
      Report(c, kErrLocked);
      controller_cancel_entry(c);
    }
    return 1;
  }
  // While a chart is shown, keys count as handled but do nothing.
  if (state == kStateNavigation && c->grid != nullptr && c->grid->IsChartShown()) return 1;
  if (state == kStateValueDisplay) {
    controller_leave_value_display(c);
    state = controller_edit_state(c);
  }
  if (state == kStateRowSizing || state == kStateColumnSizing) {
    SizeByKey(c, state == kStateRowSizing, key->command);
    return 1;
  }
  if (state != kStateNavigation && state != kStatePointing) return 0;
  if (key->command != kKeyCharacter) {
    // Outside an entry, Backspace clears cells, under the same two conditions as starting an
    // entry: an empty calc list and an unlocked active cell.
    if (key->command == kKeyBackspace) {
      if (!CalcListEmpty(c)) {
        Report(c, kErrCalcList);
      } else if (controller_active_cell_locked(c)) {
        Report(c, kErrLocked);
      } else if (uint32_t rc = sheet::cmd_clear_cells(c->session); rc != 0) {
        Report(c, rc);
      }
    } else {
      MoveByKey(c, key);
    }
    // In pointing, marking the bar dirty is what writes the moved selection into the formula.
    c->formula_bar_dirty = 1;
    c->name_box_dirty = 1;
    controller_refresh(c);
    return 1;
  }
  if (!controller_starts_entry(key->character)) return 0;
  // Both tests come before the mode change, so a refused character leaves the bar and the state
  // untouched.
  if (!CalcListEmpty(c)) {
    Report(c, kErrCalcList);
    return 1;
  }
  if (controller_active_cell_locked(c)) {
    Report(c, kErrLocked);
    return 1;
  }
  if (uint32_t rc = controller_set_edit_mode(c, kStateTextEntry); rc != 0) {
    Report(c, rc);
    return 1;
  }
  WCHAR first[2] = {key->character, 0};
  c->formula_bar->SetText(first);
  c->formula_bar->SetSelection(1, 1);
  // The same key again in the entry it started ("=" turns it into formula entry at once).
  if (controller_edit_state(c) == kStateNavigation) return 1;
  return controller_key(c, key);
}

// ---- the texts of formula entry

namespace {

// A selection inside a text of the length, its end not before its start.
void ClampSelection(uint32_t length, uint32_t* start, uint32_t* end) {
  *start = std::min(*start, length);
  *end = std::min(std::max(*end, *start), length);
}

}  // namespace

// Writes the reference over [start, end) and puts a joining sign before it where an operand would
// otherwise touch it. "=A1" with the caret at its end and B2 gives "=A1+B2"; "=SUM(A1)" with the
// caret before ")" gives "=SUM(A1,B2)". After "=", "(" or "+" nothing is added.
std::u16string controller_insert_reference(const std::u16string& text, uint32_t start, uint32_t end,
                                           const std::u16string& reference, WCHAR list_separator,
                                           uint32_t* new_start, uint32_t* new_end) {
  uint32_t length = uint32_t(text.size());
  ClampSelection(length, &start, &end);
  std::u16string joined = text.substr(0, start);
  if (start > 0) {
    WCHAR before = text[start - 1];
    // The closing parenthesis is in the operator list but ends an operand, so it needs a sign like
    // a letter or digit does, and gets "+" even in the middle of the text.
    if (!controller_is_formula_operator(before) || before == u')')
      joined += start == length || before == u')' ? u'+' : list_separator;
  }
  joined += reference;
  uint32_t caret = uint32_t(joined.size());
  joined += text.substr(end);
  *new_start = *new_end = caret;
  // An operand after operators that follow: selected, so that typing replaces it.
  uint32_t at = caret;
  while (at < joined.size() && controller_is_formula_operator(joined[at])) ++at;
  if (at > caret) {
    uint32_t operand_end = at;
    while (operand_end < joined.size() && !controller_is_formula_operator(joined[operand_end])) ++operand_end;
    // Inserting A1 after the "=" of "=+C1*2" gives "=A1+C1*2" and selects C1, from 4 to 6. An
    // operand that runs to the end of the text, as in "=A1+C1", is not selected and the caret
    // stays behind the new reference.
    if (operand_end > at && operand_end < joined.size()) {
      *new_start = at;
      *new_end = operand_end;
    }
  }
  return joined;
}

// Replaces the selected text or, with just a caret, the whole argument around it, and returns the
// bounds of the new reference so that the next move can replace it again. No joining sign is
// added. "=SUM(A1,B2)" with the caret between A and 1 takes 5 to 7 as the argument, and C3 gives
// "=SUM(C3,B2)".
std::u16string controller_point_reference(const std::u16string& text, uint32_t start, uint32_t end,
                                          const std::u16string& reference, WCHAR list_separator,
                                          uint32_t* new_start, uint32_t* new_end) {
  uint32_t length = uint32_t(text.size());
  ClampSelection(length, &start, &end);
  if (start == end && length > 0) {
    // The argument around the caret: after the nearest "(" or list separator before it.
    int64_t at = std::min<int64_t>(start, int64_t(length) - 1);
    // A caret right before ")" still belongs to the argument on its left; without this step the
    // scan would stop at that parenthesis. In "=SUM(A1)" with the caret at 7 it starts at 6 and
    // finds "(" at 4.
    if (start < length && text[start] == u')') --at;
    for (; at >= 0; --at) {
      WCHAR ch = text[size_t(at)];
      // Blanks are in the operator list but do not bound an argument, so the scan passes them.
      if (ch != u' ' && controller_is_formula_operator(ch)) break;
    }
    // If another operator comes first, no argument is replaced and the reference goes in at the
    // caret: "=A1+" with the caret at the end becomes "=A1+B2".
    if (at >= 0 && uint32_t(at) != start && (text[size_t(at)] == u'(' || text[size_t(at)] == list_separator)) {
      start = uint32_t(at) + 1;
      end = start;
      while (end < length && text[end] != list_separator && text[end] != u')') ++end;
    }
  }
  std::u16string joined = text.substr(0, start) + reference + text.substr(end);
  *new_start = start;
  *new_end = start + uint32_t(reference.size());
  return joined;
}

}  // namespace tallyset
