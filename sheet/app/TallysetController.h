// The controller: the one record that links the program's user-interface objects (grid view,
// formula bar, name box, error and password displays, the menu-bar switch) to the engine's
// workbook and its edit session, with the edit states of cell entry and the refresh of the bars.
// Plain procedural code in the engine's style: a record passed by pointer and free functions.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "host/windows/Windows.h"
#include "sheet/app/TallysetSelection.h"
#include "sheet/chart/chart_view.h"
#include "sheet/engine/chart_record.h"
#include "sheet/engine/edit_session.h"
#include "sheet/engine/host_services.h"
#include "sheet/engine/result_codes.h"
#include "sheet/engine/workbook.h"

namespace tallyset {

// The cell-entry line. Editable 1 makes it editable, 0 read-only.
class IFormulaBar {
 public:
  virtual ~IFormulaBar() = default;
  virtual uint32_t SetText(const WCHAR* text) = 0;
  // The text (owned by the bar, valid until its next call) or null without memory.
  virtual const WCHAR* GetText() = 0;
  virtual void SetSelection(uint32_t start, uint32_t end) = 0;
  virtual void GetSelection(uint32_t* start, uint32_t* end) = 0;
  virtual uint32_t Activate(int on) = 0;
  virtual int IsActive() = 0;
  virtual uint32_t SetReadOnly(int editable) = 0;
};

class INameBox {
 public:
  virtual ~INameBox() = default;
  virtual uint32_t SetText(const WCHAR* text) = 0;
};

class IErrorDisplay {
 public:
  virtual ~IErrorDisplay() = default;
  // detail: null, or a record whose first 32-bit word is a parse-error kind.
  virtual void ShowError(uint32_t code, const void* detail) = 0;
};

// Runs one window message's handler. A memory shortage inside it (std::bad_alloc) ends that
// message alone, with the engine's memory code on the display and `failed` as the result:
// the edits completed before it stay in the workbook and its journal, and the program goes on.
// A display that itself runs out of memory shows nothing.
template <typename Result, typename Handler>
Result WithoutMemoryEnd(IErrorDisplay* errors, Result failed, Handler&& handler) {
  try {
    return handler();
  } catch (const std::bad_alloc&) {
  }
  try {
    if (errors != nullptr) errors->ShowError(sheet::kErrMemory, nullptr);
  } catch (const std::bad_alloc&) {
  }
  return failed;
}

class IPasswordDisplay {
 public:
  virtual ~IPasswordDisplay() = default;
  // *text becomes a new text (malloc) when the user confirmed one, else null.
  virtual uint32_t AskPassword(WCHAR** text) = 0;
};

// The grid view as the controller drives it.
class ITable {
 public:
  virtual ~ITable() = default;
  virtual void SetBook(void* book) = 0;
  // The active sheet shown again from its stored view (top-left cell, panes).
  virtual void ResetView() = 0;
  // Scrolls so that the cell shows: mode 1 horizontally, 2 vertically, 3 both.
  virtual void ScrollToCell(uint32_t row, uint32_t col, uint32_t mode) = 0;
  // The columns and rows the scrolling pane spans (a keyboard page).
  virtual void VisibleCellCount(uint32_t* cols, uint32_t* rows) = 0;
  // 1: the grid takes the keys (the formula bar is deactivated); 0: the formula bar does.
  virtual void SetGridFocus(int grid) = 0;
  // Pointer input in cell mode, at window points: pressed, moved while pressed, released;
  // reported is 1 when hit holds a result.
  virtual void PenDown(int32_t, int32_t, TableHit*, uint8_t* reported) { *reported = 0; }
  virtual void PenMove(int32_t x, int32_t y, TableHit* hit, uint8_t* reported) { PenDown(x, y, hit, reported); }
  virtual void PenUp(int32_t, int32_t, TableHit*, uint8_t* reported) { *reported = 0; }
  // Whether the point lies on the note marker of the hit cell.
  virtual int HitNoteMarker(const TableHit&, int32_t, int32_t) { return 0; }
  // Shows a note record of sheet_get_note at the point (owned from here on; null drops every
  // note).
  virtual void ShowNote(sheet::note_copy* note, int32_t, int32_t) {
    if (note != nullptr) std::free(note->text);
    std::free(note);
  }
  // Ends a drag selection or resize in progress.
  virtual void StopTracking() {}
  // Row and column sizing: the guide starts at the end of the row or column and moves; both
  // positions in pixels from the grid's origin, -1 where none is recorded.
  virtual void BeginRowResize(uint32_t) {}
  virtual void BeginColumnResize(uint32_t) {}
  virtual void MoveResizeGuide(int32_t) {}
  virtual void EndResize() {}
  virtual void ResizeGuide(int32_t* anchor, int32_t* guide) { *anchor = *guide = -1; }
  // Twips of a distance in pixels at the grid's zoom.
  virtual uint32_t PixelsToTwips(int32_t) { return 0; }
  // A chart is shown instead of the cells.
  virtual int IsChartShown() { return 0; }
  // The shown chart's index in its sheet's chart list, 0xFFFFFFFF for a chart sheet's own.
  virtual uint32_t ChartIndex() { return 0xFFFFFFFF; }
  // The settings of the shown chart (chart_get_settings; the caller frees them).
  virtual uint32_t ChartSettings(sheet::chart_settings*) { return sheet::kErrUnknown; }
  // The legend of the shown chart (the caller frees it with chart_series_names_free).
  virtual uint32_t ChartLegendEntries(sheet::chart_legend_list*) { return sheet::kErrUnknown; }
};

// Edit states.
enum : uint32_t {
  kStateTextEntry = 0,
  kStateFormulaEntry = 1,
  kStateValueDisplay = 2,
  kStateNavigation = 3,
  kStatePointing = 4,
  kStateRowSizing = 5,
  kStateColumnSizing = 6,
};

struct controller;
typedef uint32_t (*controller_state_callback)(controller* c, uint32_t value, uint32_t state);

struct controller {
  sheet::host_callbacks host;
  const sheet::calc_locale* locale;
  ITable* grid;
  IErrorDisplay* error_display;
  IPasswordDisplay* password_display;
  IFormulaBar* formula_bar;
  INameBox* name_box;
  void* legend_display;
  controller_state_callback state_callback;
  uint32_t state_value;
  uint32_t find_options;
  WCHAR* find_text;
  uint8_t find_restart;  // the next find starts from the beginning (after a miss)
  uint8_t formula_bar_dirty;
  uint8_t name_box_dirty;
  uint8_t formula_entry;
  uint8_t anchor_col;
  uint16_t anchor_row;
  uint8_t value_shown;
  uint8_t pointing;
  WCHAR* parked_text;
  uint32_t parked_start;
  uint32_t parked_end;
  uint8_t row_sizing;
  uint8_t column_sizing;
  ExtensionAnchor extension;
  sheet::edit_session* session;
  void* workbook;
};

// ---- creation, wiring, destruction
uint32_t controller_create(controller** out, const sheet::calc_locale* locale, const sheet::host_callbacks* host,
                           uint32_t flags);
void controller_set_grid(controller* c, ITable* grid);
void controller_set_formula_bar(controller* c, IFormulaBar* bar);
void controller_set_name_box(controller* c, INameBox* box);
void controller_set_error_display(controller* c, IErrorDisplay* display);
void controller_set_password_display(controller* c, IPasswordDisplay* display);
// The chart legend display while the show-legend command runs (null: none).
void controller_set_legend_display(controller* c, void* display);
void controller_set_state_callback(controller* c, uint32_t value, controller_state_callback callback);
void controller_destroy(controller** c);

// ---- accessors
void* controller_current_book(const controller* c);
sheet::edit_session* controller_edit_session(const controller* c);
IFormulaBar* controller_formula_bar(const controller* c);
const sheet::calc_locale* controller_locale(const controller* c);
// 1 when no cut or copy is pending, nothing can be undone, nothing can be redone.
int controller_is_idle(const controller* c);
int controller_nothing_to_undo(const controller* c);
int controller_nothing_to_redo(const controller* c);
int controller_is_pool_text(const controller* c, const WCHAR* text);

// ---- document life
uint32_t controller_open_document(controller* c, const WCHAR* path, const WCHAR* modified);
uint32_t controller_load_workbook(controller* c, sheet::engine_env* env, void** workbook, void* holder);
void controller_close_document(controller* c);
// The workbook shown is detached from the grid view and freed; the edit session stays.
void controller_free_book(controller* c);
void controller_attach_book(controller* c);

// ---- editing checks
uint32_t controller_active_cell_locked(controller* c);
int controller_range_any_locked(void* sheet, uint32_t first_row, uint32_t first_col, uint32_t last_row,
                                uint32_t last_col);
uint32_t controller_check_merged(controller* c);
uint32_t controller_check_partial_merge(controller* c);
// Before sorting the active sheet's selection: 0x7371715 with a calculation list, 0x737171A
// where the sheet's protection forbids sorting, 0x7371719 over a locked cell, 0x7371722 over a
// merged range; else 0.
uint32_t controller_check_sort(void* workbook);

// ---- edit states, cell entry, refresh
bool controller_is_formula_operator(WCHAR c);
uint32_t controller_edit_state(const controller* c);
uint32_t controller_set_edit_mode(controller* c, uint32_t mode);
uint32_t controller_anchor(controller* c, int save);
uint32_t controller_check_formula_start(controller* c);
uint32_t controller_entry_changed(controller* c, int* changed);
uint32_t controller_store_entry(controller* c, uint32_t* error_kind);
uint32_t controller_commit_entry(controller* c, int restore_anchor, uint32_t* error_kind);
int controller_enter(controller* c);
void controller_cancel_entry(controller* c);
uint32_t controller_start_pointing(controller* c);
void controller_show_value(controller* c);
uint32_t controller_leave_value_display(controller* c);
uint32_t controller_show_cell_text(controller* c, IFormulaBar* bar, const WCHAR* text);
void controller_go_to_sheet(controller* c, const WCHAR* name);
void controller_refresh(controller* c);

// ---- keys (the part of key handling that cell entry needs)
// Key commands of a key record.
enum : uint32_t {
  kKeyCharacter = 0,
  kKeyPageUp = 5,  // the arrows while the shell's page scroll is on
  kKeyPageDown = 6,
  kKeyPageLeft = 7,
  kKeyPageRight = 8,
  kKeyEnter = 15,
  kKeyBackspace = 19,
  kKeyLeft = 20,
  kKeyRight = 21,
  kKeyUp = 22,
  kKeyDown = 23,
};
struct key_record {
  WCHAR character;
  uint32_t command;
  uint8_t page;
  uint8_t extend;
};
// Pointer events: kind 1 pressed, 7 moved while pressed, 2 released; count 1 for the shell's
// virtual pointer, 0 for events the controller makes itself. x and y go to the grid unchanged.
enum : uint32_t { kPointerPressed = 1, kPointerReleased = 2, kPointerMoved = 7 };
struct pointer_event {
  int32_t x;
  int32_t y;
  uint32_t kind;
  uint32_t count;
  uint8_t reserved;
};
int controller_pointer(controller* c, const pointer_event* event);
// Ends row or column sizing by a release at the guide, which applies the size, and returns to
// navigation.
void controller_finish_sizing(controller* c);

// Whether a typed character starts an entry from the grid.
bool controller_starts_entry(WCHAR c);
int controller_key(controller* c, const key_record* key);

// ---- the text algorithms of formula entry, over plain texts (the list separator by locale)
// The formula text with the reference put in at the selection [start, end) and the selection
// that follows (new_start, new_end).
std::u16string controller_insert_reference(const std::u16string& text, uint32_t start, uint32_t end,
                                           const std::u16string& reference, WCHAR list_separator,
                                           uint32_t* new_start, uint32_t* new_end);
std::u16string controller_point_reference(const std::u16string& text, uint32_t start, uint32_t end,
                                          const std::u16string& reference, WCHAR list_separator,
                                          uint32_t* new_start, uint32_t* new_end);

}  // namespace tallyset
