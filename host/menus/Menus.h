// Menus: popup menus and menu bars' menus, their items (text, command, state, submenus).
// Items are found by position (MF_BYPOSITION) or by command (MF_BYCOMMAND, the default), a
// command also inside submenus, as the platform does.
#pragma once

#include <string>
#include <vector>

#include "host/base/Types.h"
#include "host/graphics/Gdi.h"
#include "host/windows/Windows.h"

// The platform's error numbers of the menu calls.
enum : DWORD {
  ERROR_INVALID_MENU_HANDLE = 1401,
  ERROR_MENU_ITEM_NOT_FOUND = 1456,
};

enum : UINT {
  MF_STRING = 0x0000,
  MF_ENABLED = 0x0000,
  MF_UNCHECKED = 0x0000,
  MF_BYCOMMAND = 0x0000,
  MF_GRAYED = 0x0001,
  MF_DISABLED = 0x0002,
  MF_CHECKED = 0x0008,
  MF_POPUP = 0x0010,
  MF_BYPOSITION = 0x0400,
  MF_SEPARATOR = 0x0800,
};

enum : UINT {
  MIIM_STATE = 0x01,
  MIIM_ID = 0x02,
  MIIM_SUBMENU = 0x04,
  MIIM_CHECKMARKS = 0x08,
  MIIM_TYPE = 0x10,
  MIIM_DATA = 0x20,
  MFT_STRING = 0x0000,
  MFT_SEPARATOR = 0x0800,
  MFS_ENABLED = 0x0000,
  MFS_UNCHECKED = 0x0000,
  MFS_GRAYED = 0x0003,
  MFS_DISABLED = MFS_GRAYED,
  MFS_CHECKED = 0x0008,
};

typedef struct tagMENUITEMINFOW {
  UINT cbSize;  // sizeof(MENUITEMINFOW)
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPWSTR dwTypeData;  // the text: read by Set, written by Get (cch characters with the terminator)
  UINT cch;
} MENUITEMINFOW, *LPMENUITEMINFOW;
typedef const MENUITEMINFOW* LPCMENUITEMINFOW;

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and its submenus.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// flags: MF_STRING (text, "&" marks the mnemonic), MF_SEPARATOR, MF_POPUP (item is the
// submenu's handle, which the menu then owns), with MF_GRAYED, MF_DISABLED, MF_CHECKED.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR item, LPCWSTR text);
// Inserts before the item at position (MF_BYPOSITION; -1 or past the end appends) or before the
// item with that command.
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCWSTR text);
// Removes the item; DeleteMenu also destroys its submenu, RemoveMenu leaves it to the caller.
// FALSE (ERROR_MENU_ITEM_NOT_FOUND) when there is no such item.
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags);
// The previous state (MF_ENABLED, MF_GRAYED, MF_DISABLED; MF_CHECKED or MF_UNCHECKED), or
// 0xFFFFFFFF when there is no such item.
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL by_position, LPMENUITEMINFOW info);
BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL by_position, LPCMENUITEMINFOW info);
int GetMenuItemCount(HMENU menu);
HMENU GetSubMenu(HMENU menu, int position);
// -1 for a popup or a bad position.
UINT GetMenuItemID(HMENU menu, int position);
// The item's flags (MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_SEPARATOR), or 0xFFFFFFFF.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// The item's text into buffer (size characters with the terminator); with a null buffer or
// size 0 its length.  0 when there is no such item.
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int size, UINT flags);

namespace host::menus {

struct ItemView {
  UINT flags = 0;  // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_SEPARATOR
  UINT id = 0;
  HMENU popup = nullptr;
  std::u16string text;
};
// A snapshot of a menu's items, for drawing and choosing; false for a bad handle.
bool Items(HMENU menu, std::vector<ItemView>* items);

}  // namespace host::menus
