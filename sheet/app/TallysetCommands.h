// The controller's numbered commands: undo and redo, the clipboard, clearing, inserting and
// deleting sheets, rows and columns, inserting a function, find, naming and protecting a sheet,
// cell formats, sorting, moving to a cell, panes, hiding and unhiding. A command that needs the
// user's choices fills a dialog's settings record with defaults from the selection, runs the
// dialog and turns the accepted settings into one edit command of the engine (which journals
// it). Every failure is reported through the controller's error display.
#pragma once

#include <cstdint>
#include <string>

#include "sheet/app/TallysetController.h"
#include "sheet/chart/chart_view.h"
#include "sheet/engine/chart_record.h"
#include "sheet/engine/journal.h"

namespace tallyset {

// A modal dialog run by a command. Execute's outcome: 0 accepted, 1 (or 2) cancelled.
class IDialogExecution {
 public:
  virtual ~IDialogExecution() = default;
  virtual void* GetSettings() = 0;
  virtual uint32_t Execute(controller* c, uint32_t* outcome) = 0;
};

// Command numbers of controller_do_command.
enum : uint32_t {
  kCommandUndo = 0,
  kCommandRedo = 1,
  kCommandCut = 2,
  kCommandCopy = 3,
  kCommandPaste = 4,
  kCommandClear = 5,
  kCommandInsertSheet = 6,
  kCommandInsertRows = 7,
  kCommandInsertColumns = 8,
  kCommandInsertFunction = 9,
  kCommandInsertChart = 10,
  kCommandEditChart = 11,
  kCommandDeleteSheet = 13,
  kCommandDeleteRows = 14,
  kCommandDeleteColumns = 15,
  kCommandFind = 16,
  kCommandFindWithRequest = 17,
  kCommandFindNext = 18,
  kCommandSheetNameAndProtection = 19,
  kCommandCellFormat = 20,
  kCommandSort = 21,
  kCommandGoToFirstCell = 22,
  kCommandGoTo = 23,
  kCommandFreezePanes = 24,
  kCommandShowChartLegend = 25,
  kCommandDeleteChartSheet = 26,
  kCommandRowHeight = 27,
  kCommandColumnWidth = 28,
  kCommandSizingDone = 29,
  kCommandSizingCancelled = 30,
  kCommandHideRow = 31,
  kCommandUnhideRows = 32,
  kCommandHideColumn = 33,
  kCommandUnhideColumns = 34,
};

// Insert sheet: where the new sheet goes.
enum : uint32_t { kSheetAtEnd = 0, kSheetBeforeActive = 1, kSheetAfterActive = 2 };
struct InsertSheetSettings {
  uint32_t position;
};

// Insert or delete rows or columns.
struct CountSettings {
  uint32_t count;
};

// Insert function: the chosen text, a name with its parenthesised argument list.
struct FunctionSettings {
  const WCHAR* text;
};

// Find: options 1 every sheet, 0 the active sheet; the text belongs to the controller.
struct FindSettings {
  uint32_t options;
  WCHAR* text;
};

// Sheet name (31 characters and the terminator) and protection.
struct SheetSettings {
  WCHAR name[32];
  uint8_t protected_flag;
};

// Cell format: the change applied when the changed flag is set.
struct CellFormatSettings {
  uint8_t changed;
  sheet::journal_format_change change;
};

// Sort: the range (corners ordered), the header flag and three keys (column index within the
// range, -1 none).
struct SortSettings {
  uint32_t first_row;
  uint32_t first_col;
  uint32_t last_row;
  uint32_t last_col;
  uint8_t has_header;
  int16_t key1;
  uint8_t ascending1;
  int16_t key2;
  uint8_t ascending2;
  int16_t key3;
  uint8_t ascending3;
};

// Insert or edit chart: the chart's settings (owned by the dialog) and the no-change flag, set
// when the workbook may not be edited: the wizard still runs but nothing is applied.
struct ChartWizardSettings {
  sheet::chart_settings settings;
  uint8_t no_change;
};

// The legend display of the show-legend command (the controller's legend display): shows the
// entries, which stay the caller's.
class IChartLegendDisplay {
 public:
  virtual ~IChartLegendDisplay() = default;
  virtual uint32_t Show(const sheet::chart_legend_list* entries) = 0;
};

// Go to: the range to select.
struct GoToSettings {
  uint32_t first_row;
  uint32_t first_col;
  uint32_t last_row;
  uint32_t last_col;
};

// Runs one command. ready 0: the preconditions are checked, the settings preset and the dialog
// run; ready 1: the command is applied with the settings record as the caller left it (the
// checks after the dialog still run).
void controller_do_command(controller* c, uint32_t command, IDialogExecution* dialog, int ready);

// The sort settings of the active sheet's selection with the header detected: the range moved
// one row down past a header row (the frozen top pane's last row, or a first row that stands out
// by bold, italic or underlined fonts, fills or bottom borders).
void controller_sort_settings(controller* c, SortSettings* settings);

// The formula bar's text after inserting the function text: from navigation (the whole text S
// follows "=" or is joined with "+"), or into the entry's selection [start, end). *point
// receives the insertion point, [*first, *last) the function's first argument.
std::u16string controller_function_text(const std::u16string& text, bool navigation, uint32_t start,
                                        uint32_t end, const std::u16string& function, WCHAR list_separator,
                                        uint32_t* first, uint32_t* last);

}  // namespace tallyset
