// The menus of the soft keys, filled and enabled each time one opens: the sheet list, the zoom
// list, and the entries that depend on the edit state, the active cell and the journal.
#pragma once

#include <cstdint>

#include "host/menus/Menus.h"
#include "host/windows/Windows.h"
#include "sheet/app/TallysetController.h"

namespace tallyset {

// Commands of the generated lists: sheet index, zoom level index.
constexpr UINT kSheetBase = 50000;
constexpr UINT kZoomBase = 60000;

struct MenuContext {
  controller* control = nullptr;
  HINSTANCE resources = nullptr;
  const uint16_t* zoom_levels = nullptr;
  uint16_t zoom_count = 0;
  uint32_t zoom_index = 0;
  bool selection_mode = false;
  bool bluetooth = false;  // whether sending by Bluetooth is offered
};

// The Menu button's popup of any menu bar; entries a menu does not hold are passed over.
uint32_t UpdateMenus(HMENU menu, const MenuContext& context);
// Chart mode's popup: edit chart (45201) and delete chart sheet (45235) grayed while the
// calculation list is there, delete chart sheet also for a chart of a worksheet (`embedded`);
// the sheet list and the zoom list.
uint32_t UpdateChartMenus(HMENU menu, const MenuContext& context, bool embedded);
// The visible worksheets and chart sheets of the workbook as the items of `list`, the active one
// checked.
uint32_t FillSheetList(HMENU list, void* book);
// The sheet list of the navigation menu (the submenu at position 0 of the one at position 10).
uint32_t BuildSheetMenu(HMENU menu, void* book);

}  // namespace tallyset
