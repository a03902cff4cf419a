/*
 * Brings a popup menu in line with the current workbook: commands are grayed or checked, and the
 * sheet and zoom lists are built anew. UpdateMenus and UpdateChartMenus take the book from the
 * controller in the context, then pass the submenus found by position to FillSheetList and
 * BuildZoomMenu. A nonzero result from either is returned at once, so the steps after it are not
 * done. No state is kept here between calls; what persists lives in the menu handle itself.
 */
#include "sheet/app/TallysetMenus.h"

#include <string>

#include "frame/ZoomList.h"
#include "host/resources/Resources.h"
#include "sheet/app/TallysetUnits.h"
#include "sheet/engine/workbook.h"

namespace tallyset {

namespace {

// Zero-based positions for GetSubMenu, not command ids: an entry added or removed ahead of them in
// the menu makes the lookup reach a different submenu.
constexpr int kZoomPosition = 4;
constexpr int kSheetsPosition = 10;

enum : UINT {
  kCommandSelectMode = 32780,
  kCommandBeam = 40051,
  kCommandFreeze = 45168,
  kCommandShowNote = 45195,
  kCommandPoint = 45197,
  kCommandInsertFunction = 45227,
  kCommandPaste = 57637,
  kCommandUndo = 57643,
  kCommandRedo = 57644,
  kMenuEditChart = 45201,
  kMenuDeleteChartSheet = 45235,
};
// Chart mode's menu: the zoom list first, the sheet list fifth.
constexpr int kChartZoomPosition = 0;
constexpr int kChartSheetsPosition = 4;

// EnableMenuItem's result is dropped, so an id the menu does not hold is simply passed over and
// the same calls can serve different menus.
void Gray(HMENU menu, UINT id, bool gray) { EnableMenuItem(menu, id, MF_BYCOMMAND | (gray ? MF_GRAYED : MF_ENABLED)); }

bool CalcListEmpty(void* book) {
  uint32_t count = 0;
  return sheet::book_calc_list(book, &count) == nullptr || count == 0;
}

void SetItemText(HMENU menu, UINT id, HINSTANCE module, UINT string_id) {
  WCHAR text[128] = {};
  // A string that fails to load or is empty leaves the item's old caption in place.
  if (LoadStringW(module, string_id, text, 128) <= 0 || text[0] == 0) return;
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_TYPE;
  info.fType = MFT_STRING;
  info.dwTypeData = text;
  SetMenuItemInfoW(menu, id, FALSE, &info);
}

}  // namespace

uint32_t FillSheetList(HMENU list, void* book) {
  if (list == nullptr) return 0;
  // Removing an item shifts the rest up, so position 0 is taken until the call fails on an empty
  // menu. This comes before the test for a book, so without one the old sheets still disappear.
  while (RemoveMenu(list, 0, MF_BYPOSITION)) {
  }
  if (book == nullptr) return 0;
  void* active = sheet::book_active_sheet(book);
  for (uint32_t i = 0; i < sheet::book_sheet_count(book); ++i) {
    void* sheet = sheet::book_sheet_at(book, i);
    if (sheet == nullptr || sheet::sheet_hidden_state(sheet) != 0) continue;
    uint32_t type = sheet::sheet_type(sheet);
    if (type != 0 && type != 2) continue;
    std::u16string text = SheetMenuText(sheet::sheet_name(sheet));
    // The id carries the workbook index, not the place in the list: with sheet 1 hidden, sheet 2
    // is the second item but still gets 50002.
    if (!AppendMenuW(list, MF_STRING | (sheet == active ? MF_CHECKED : 0u), kSheetBase + i, text.c_str()))
      return GetLastError();
  }
  return 0;
}

uint32_t BuildSheetMenu(HMENU menu, void* book) {
  HMENU sheets = GetSubMenu(menu, kSheetsPosition);
  // A menu without the list hands on null, which FillSheetList treats as success.
  return FillSheetList(sheets != nullptr ? GetSubMenu(sheets, 0) : nullptr, book);
}

uint32_t UpdateChartMenus(HMENU menu, const MenuContext& context, bool embedded) {
  void* book = controller_current_book(context.control);
  // Editing and deleting are refused while the calculation list is there; only a chart sheet
  // can be deleted.
  bool refused = book != nullptr && !CalcListEmpty(book);
  Gray(menu, kMenuEditChart, refused);
  Gray(menu, kMenuDeleteChartSheet, refused || embedded);
  if (uint32_t rc = FillSheetList(GetSubMenu(menu, kChartSheetsPosition), book); rc != 0) return rc;
  if (HMENU zoom = GetSubMenu(menu, kChartZoomPosition))
    return BuildZoomMenu(context.resources, zoom, context.zoom_levels, context.zoom_count, uint16_t(kZoomBase),
                         uint16_t(context.zoom_index));
  return 0;
}

uint32_t UpdateMenus(HMENU menu, const MenuContext& context) {
  controller* c = context.control;
  // The entry is deleted, not grayed, so a later call on the same handle cannot bring it back.
  if (!context.bluetooth) DeleteMenu(menu, kCommandBeam, MF_BYCOMMAND);
  uint32_t state = c != nullptr ? controller_edit_state(c) : kStateNavigation;
  void* book = controller_current_book(c);
  if (state != kStateFormulaEntry) {
    Gray(menu, kCommandPoint, true);
  } else {
    bool refused = book != nullptr && !CalcListEmpty(book);
    Gray(menu, kCommandPoint, refused);
    Gray(menu, kCommandInsertFunction, refused);
  }
  CheckMenuItem(menu, kCommandSelectMode, MF_BYCOMMAND | (context.selection_mode ? MF_CHECKED : MF_UNCHECKED));
  if (book == nullptr) return 0;
  void* sheet = sheet::book_active_sheet(book);
  if (sheet != nullptr) {
    uint32_t col = 0, row = 0, last_col = 0, last_row = 0;
    sheet::sheet_get_selection(sheet, &col, &row, &last_col, &last_row);
    uint8_t note = 0;
    // A failed lookup counts as no note.
    if (sheet::sheet_has_note(sheet, col, row, &note) != sheet::kOk) note = 0;
    Gray(menu, kCommandShowNote, note == 0);
    Gray(menu, kCommandUndo, controller_nothing_to_undo(c) != 0);
    Gray(menu, kCommandRedo, controller_nothing_to_redo(c) != 0);
    Gray(menu, kCommandPaste, controller_is_idle(c) != 0);
    if (uint32_t rc = BuildSheetMenu(menu, book); rc != 0) return rc;
    if (HMENU zoom = GetSubMenu(menu, kZoomPosition)) {
      if (uint32_t rc = BuildZoomMenu(context.resources, zoom, context.zoom_levels, context.zoom_count,
                                      uint16_t(kZoomBase), uint16_t(context.zoom_index));
          rc != 0)
        return rc;
    }
  }
  if (sheet != nullptr)
    SetItemText(menu, kCommandFreeze, context.resources, sheet::sheet_panes_frozen(sheet) ? 1045 : 1778);
  return 0;
}

}  // namespace tallyset
