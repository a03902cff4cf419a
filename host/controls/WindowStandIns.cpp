// The menu calls the dialogs and the language module's menu bars need until the shell's menu
// module defines them: weak definitions, which its own replace at link time.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/controls/WindowExtras.h"
#include "host/system/System.h"

// Keeps menus purely as data, a table from handle to list of items, and draws nothing. The public
// calls take the table's lock, look up a menu or item and read or change it, while FindItem and
// DestroyLocked rely on their caller holding that lock. A submenu is an item whose popup is
// another handle in the same table, so a tree is walked by looking up handle after handle.
#define QRN_STAND_IN __attribute__((weak))

// ---- Menus ----
namespace host::controls {
namespace {

// AppendMenuW fills either id or popup, so a null popup marks a command or a separator.
struct MenuItem {
  UINT flags = 0;
  UINT_PTR id = 0;
  std::u16string text;
  HMENU popup = nullptr;
};

struct MenuTable {
  std::mutex lock;
  std::map<HMENU, std::vector<MenuItem>> menus;
  // Raised before each use and never lowered, so a destroyed menu's handle is not soon given to
  // another. Handles are just keys and are not dereferenced.
  uintptr_t next = 0x4D000000;
};

MenuTable& Menus() {
  static auto* table = new MenuTable();
  return *table;
}

HMENU NewMenu() {
  // Takes the lock itself, so it must not be called with the lock held: std::mutex is not
  // recursive.
  std::lock_guard<std::mutex> guard(Menus().lock);
  HMENU menu = reinterpret_cast<HMENU>(++Menus().next);
  // The lookup inserts an empty list, which is what makes the handle known to the other calls.
  Menus().menus[menu];
  return menu;
}

// The item of a menu by position or command (searching submenus for a command); the lock is held.
MenuItem* FindItem(HMENU menu, UINT item, UINT flags, int depth = 0) {
  auto found = Menus().menus.find(menu);
  // The depth limit ends the search even if a menu has come to contain itself.
  if (found == Menus().menus.end() || depth > 8) return nullptr;
  auto& items = found->second;
  // A position counts in this menu alone. A negative one from GetSubMenu or GetMenuItemID has
  // become a huge unsigned number and finds nothing.
  if (flags & MF_BYPOSITION) return item < items.size() ? &items[item] : nullptr;
  for (auto& entry : items) {
    // The search goes depth first in item order, so the first of several equal commands wins.
    if (entry.popup == nullptr && entry.id == item && !(entry.flags & MF_SEPARATOR)) return &entry;
    if (entry.popup != nullptr) {
      if (MenuItem* inner = FindItem(entry.popup, item, flags, depth + 1)) return inner;
    }
  }
  return nullptr;
}

void DestroyLocked(HMENU menu, int depth) {
  auto found = Menus().menus.find(menu);
  if (found == Menus().menus.end() || depth > 8) return;
  // The list is moved out and the menu erased before the submenus are visited, so a menu met again
  // below itself is no longer found and the recursion ends.
  std::vector<MenuItem> items = std::move(found->second);
  Menus().menus.erase(found);
  for (auto& item : items) {
    if (item.popup) DestroyLocked(item.popup, depth + 1);
  }
}

}  // namespace
}  // namespace host::controls

QRN_STAND_IN HMENU CreateMenu() { return host::controls::NewMenu(); }
QRN_STAND_IN HMENU CreatePopupMenu() { return host::controls::NewMenu(); }

QRN_STAND_IN BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR item, LPCWSTR text) {
  auto& table = host::controls::Menus();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.menus.find(menu);
  // Both the menu and a submenu to be attached must already exist, so create the submenu before
  // appending it.
  if (found == table.menus.end() ||
      ((flags & MF_POPUP) && table.menus.count(reinterpret_cast<HMENU>(item)) == 0)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  host::controls::MenuItem entry;
  // Only flags that describe the item are kept, since GetMenuState returns them as they are.
  entry.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
  if (flags & MF_POPUP) entry.popup = reinterpret_cast<HMENU>(item);
  else entry.id = item;
  if (text != nullptr && !(flags & MF_SEPARATOR)) entry.text = text;
  found->second.push_back(std::move(entry));
  return TRUE;
}

QRN_STAND_IN BOOL DestroyMenu(HMENU menu) {
  auto& table = host::controls::Menus();
  std::lock_guard<std::mutex> guard(table.lock);
  if (table.menus.count(menu) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  host::controls::DestroyLocked(menu, 0);
  return TRUE;
}

QRN_STAND_IN int GetMenuItemCount(HMENU menu) {
  auto& table = host::controls::Menus();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.menus.find(menu);
  return found == table.menus.end() ? -1 : static_cast<int>(found->second.size());
}

QRN_STAND_IN HMENU GetSubMenu(HMENU menu, int position) {
  auto& table = host::controls::Menus();
  std::lock_guard<std::mutex> guard(table.lock);
  auto* item = host::controls::FindItem(menu, static_cast<UINT>(position), MF_BYPOSITION);
  return item ? item->popup : nullptr;
}

QRN_STAND_IN UINT GetMenuItemID(HMENU menu, int position) {
  auto& table = host::controls::Menus();
  std::lock_guard<std::mutex> guard(table.lock);
  auto* item = host::controls::FindItem(menu, static_cast<UINT>(position), MF_BYPOSITION);
  // A submenu has no command, so it gives the same answer as a missing item.
  return item == nullptr || item->popup ? 0xFFFFFFFFu : static_cast<UINT>(item->id);
}

QRN_STAND_IN UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
  auto& table = host::controls::Menus();
  std::lock_guard<std::mutex> guard(table.lock);
  auto* item = host::controls::FindItem(menu, id, flags);
  // Zero is a valid state, that of a plain enabled item, so a missing one needs a different value.
  return item ? item->flags : 0xFFFFFFFFu;
}

QRN_STAND_IN int GetMenuStringW(HMENU menu, UINT id, LPWSTR buffer, int size, UINT flags) {
  auto& table = host::controls::Menus();
  std::lock_guard<std::mutex> guard(table.lock);
  auto* item = host::controls::FindItem(menu, id, flags);
  if (item == nullptr) return 0;
  // Without a buffer the answer is the full length, so a caller can size one first.
  if (buffer == nullptr || size <= 0) return static_cast<int>(item->text.size());
  // One place is held back for the terminator: a text of 4 characters with size 4 yields 3 and
  // returns 3.
  int count = std::min(static_cast<int>(item->text.size()), size - 1);
  std::memcpy(buffer, item->text.data(), count * sizeof(WCHAR));
  buffer[count] = 0;
  return count;
}
