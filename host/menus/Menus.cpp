// Menus held by handle: items with their text, command, state and submenu.
#include "host/menus/Menus.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace host::menus {
namespace {

// Keeps the process's menus in one table, each handle leading to an ordered list of items, and a
// submenu is just another handle stored in an item. The public calls take the table's lock, find a
// menu or item through Find or Locate, and work on it in place. Those lookups give pointers into
// the lists, so they hold only while the lock is held and the list is not changed. Handles are
// checked on use, so a destroyed menu is simply not found.
struct Item {
  UINT flags = 0;  // state and kind bits as AppendMenuW takes them
  UINT id = 0;
  // Meaningful only while flags has MF_POPUP; readers test that bit first.
  HMENU popup = nullptr;
  std::u16string text;
  // Stays 0 until SetMenuItemInfoW stores a value with MIIM_DATA.
  ULONG_PTR data = 0;
};

struct Table {
  std::recursive_mutex lock;
  std::map<HMENU, std::vector<Item>> menus;
  uintptr_t next = 0;
};

// The table is never deleted, so menu calls made from exit handlers still find it.
Table& State() {
  static auto* table = new Table();
  return *table;
}

// The bits SetMenuItemInfoW replaces as a group when it is given MIIM_STATE.
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED;

// The caller must hold the lock. Null and destroyed handles give null, since neither is a key in
// the map.
std::vector<Item>* Find(HMENU menu) {
  auto found = State().menus.find(menu);
  return found == State().menus.end() ? nullptr : &found->second;
}

// The list holding the item and its index there, by position or by command (also inside
// submenus, depth first).
bool Locate(HMENU menu, UINT item, UINT flags, std::vector<Item>** list, size_t* index,
            int depth = 0) {
  std::vector<Item>* items = Find(menu);
  // Nothing stops a menu from being placed inside its own submenu, so the depth limit is what ends
  // the search there.
  if (items == nullptr || depth > 16) return false;
  // A position counts in this menu alone; submenus are not entered.
  if ((flags & MF_BYPOSITION) != 0) {
    if (item >= items->size()) return false;
    *list = items;
    *index = item;
    return true;
  }
  for (size_t i = 0; i < items->size(); ++i) {
    Item& entry = (*items)[i];
    // Submenu entries and separators never match a command, so a separator's id of 0 is not
    // mistaken for command 0.
    if ((entry.flags & MF_POPUP) == 0 && (entry.flags & MF_SEPARATOR) == 0 && entry.id == item) {
      *list = items;
      *index = i;
      return true;
    }
    if ((entry.flags & MF_POPUP) != 0 && Locate(entry.popup, item, flags, list, index, depth + 1)) {
      return true;
    }
  }
  return false;
}

// The counter only grows: the first handle is (1 + 0x10000) * 16 = 0x100010, the next 0x100020.
HMENU NewMenu() {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  // Even values above the handles of other kinds' small numbers; never reused.
  HMENU menu = reinterpret_cast<HMENU>((++State().next + 0x10000) * 16);
  // Indexing the map creates the empty list, which is what makes the handle valid for Find.
  State().menus[menu];
  return menu;
}

void Destroy(HMENU menu, int depth) {
  auto found = State().menus.find(menu);
  // A submenu that was already destroyed through its own handle is passed over here.
  if (found == State().menus.end() || depth > 16) return;
  // The list is moved out and the menu erased before the submenus are visited. A menu that
  // contains itself is then no longer found, and the loop runs over a local list that the
  // recursion cannot touch.
  std::vector<Item> items = std::move(found->second);
  State().menus.erase(found);
  for (const Item& item : items) {
    if ((item.flags & MF_POPUP) != 0) Destroy(item.popup, depth + 1);
  }
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Fills an item from the arguments of an insert call; what is a submenu handle with MF_POPUP,
// otherwise a command. False means the submenu handle is unknown.
bool MakeItem(UINT flags, UINT_PTR what, LPCWSTR text, Item* item) {
  // Addressing bits are dropped: MF_BYPOSITION | MF_CHECKED (0x0408) is stored as 0x0008.
  item->flags = flags & (kStateBits | MF_POPUP | MF_SEPARATOR);
  if ((flags & MF_POPUP) != 0) {
    item->popup = reinterpret_cast<HMENU>(what);
    if (Find(item->popup) == nullptr) return false;
  } else {
    item->id = static_cast<UINT>(what);
  }
  if ((flags & MF_SEPARATOR) == 0 && text != nullptr) item->text = text;
  return true;
}

}  // namespace

// Copies the items under the lock, so the caller can draw from them without holding it. A bad
// handle leaves the output untouched.
bool Items(HMENU menu, std::vector<ItemView>* items) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  std::vector<Item>* list = Find(menu);
  if (list == nullptr) return false;
  items->clear();
  for (const Item& item : *list) items->push_back({item.flags, item.id, item.popup, item.text});
  return true;
}

}  // namespace host::menus

using host::menus::Item;
using host::menus::State;

HMENU CreateMenu() { return host::menus::NewMenu(); }
HMENU CreatePopupMenu() { return host::menus::NewMenu(); }

BOOL DestroyMenu(HMENU menu) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  if (host::menus::Find(menu) == nullptr) return host::menus::Fail(ERROR_INVALID_MENU_HANDLE);
  host::menus::Destroy(menu, 0);
  return TRUE;
}

BOOL IsMenu(HMENU menu) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  return host::menus::Find(menu) != nullptr;
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR what, LPCWSTR text) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  std::vector<Item>* items = host::menus::Find(menu);
  if (items == nullptr) return host::menus::Fail(ERROR_INVALID_MENU_HANDLE);
  Item item;
  // The item is built before any list changes, so a bad submenu handle leaves the menu as it was.
  if (!host::menus::MakeItem(flags, what, text, &item)) {
    return host::menus::Fail(ERROR_INVALID_MENU_HANDLE);
  }
  // Appending is the default. A position is clamped to the size, so 7 in a menu of three items
  // gives index 3. A command found in a submenu redirects list there, and the new item lands
  // beside it; an unknown command appends to the menu named in the call.
  std::vector<Item>* list = items;
  size_t index = items->size();
  if ((flags & MF_BYPOSITION) != 0) {
    index = std::min<size_t>(position, items->size());
  } else if (position != 0xFFFFFFFFu && !host::menus::Locate(menu, position, MF_BYCOMMAND, &list, &index)) {
    list = items;
    index = items->size();
  }
  list->insert(list->begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
  return TRUE;
}

// The all-ones position is clamped to the item count by InsertMenuW, which puts the item last.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR what, LPCWSTR text) {
  return InsertMenuW(menu, 0xFFFFFFFFu, (flags & ~MF_BYPOSITION) | MF_BYPOSITION, what, text);
}

namespace host::menus {
namespace {

// Shared by DeleteMenu and RemoveMenu. As Locate does not match submenu entries by command, such
// an entry can be taken out only by position.
BOOL Take(HMENU menu, UINT item, UINT flags, bool destroy) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  if (host::menus::Find(menu) == nullptr) return host::menus::Fail(ERROR_INVALID_MENU_HANDLE);
  std::vector<Item>* list = nullptr;
  size_t index = 0;
  if (!host::menus::Locate(menu, item, flags, &list, &index)) {
    return host::menus::Fail(ERROR_MENU_ITEM_NOT_FOUND);
  }
  // Copied because the erase destroys the original, while its submenu handle is still needed. The
  // entry leaves its list before the submenu is destroyed, as that may erase further lists.
  Item taken = (*list)[index];
  list->erase(list->begin() + static_cast<std::ptrdiff_t>(index));
  if (destroy && (taken.flags & MF_POPUP) != 0) host::menus::Destroy(taken.popup, 0);
  return TRUE;
}

// Changes the bits in mask to value; gives the old bits, or 0xFFFFFFFF.
UINT ChangeState(HMENU menu, UINT item, UINT flags, UINT mask, UINT value) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  std::vector<Item>* list = nullptr;
  size_t index = 0;
  if (!host::menus::Locate(menu, item, flags, &list, &index)) return 0xFFFFFFFFu;
  Item& entry = (*list)[index];
  // Read before the change. With flags 0x0009, enabling the item returns 0x0001 and leaves 0x0008,
  // since bits outside the mask are kept.
  UINT old = entry.flags & mask;
  entry.flags = (entry.flags & ~mask) | (value & mask);
  return old;
}

// The item an item-information call names, or null with the error set.
Item* InfoItem(HMENU menu, UINT item, BOOL by_position, UINT record_size) {
  // Callers pass 0 for a null record, so this test also rejects null before any field is read.
  if (record_size != sizeof(MENUITEMINFOW)) {
    host::menus::Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<Item>* list = nullptr;
  size_t index = 0;
  if (!host::menus::Locate(menu, item, by_position ? MF_BYPOSITION : MF_BYCOMMAND, &list, &index)) {
    host::menus::Fail(ERROR_MENU_ITEM_NOT_FOUND);
    return nullptr;
  }
  // Points into the list, so the caller must already hold the lock and keep it while using the
  // item.
  return &(*list)[index];
}

}  // namespace
}  // namespace host::menus

using host::menus::ChangeState;
using host::menus::Take;

BOOL DeleteMenu(HMENU menu, UINT item, UINT flags) { return Take(menu, item, flags, true); }
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags) { return Take(menu, item, flags, false); }

// MF_ENABLED is 0, so passing neither MF_GRAYED nor MF_DISABLED clears both.
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  return ChangeState(menu, item, flags, MF_GRAYED | MF_DISABLED, flags);
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  return ChangeState(menu, item, flags, MF_CHECKED, flags);
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL by_position, LPMENUITEMINFOW info) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  Item* found = host::menus::InfoItem(menu, item, by_position, info == nullptr ? 0 : info->cbSize);
  if (found == nullptr) return FALSE;
  const Item& entry = *found;
  // Either disabling bit is reported as the full MFS_GRAYED value; the check bit has the same
  // value in both sets and passes through.
  if (info->fMask & MIIM_STATE) {
    info->fState = ((entry.flags & (MF_GRAYED | MF_DISABLED)) != 0 ? UINT(MFS_GRAYED) : 0u) |
                   (entry.flags & MF_CHECKED);
  }
  if (info->fMask & MIIM_ID) info->wID = entry.id;
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = (entry.flags & MF_POPUP) ? entry.popup : nullptr;
  if (info->fMask & MIIM_DATA) info->dwItemData = entry.data;
  if (info->fMask & MIIM_CHECKMARKS) info->hbmpChecked = info->hbmpUnchecked = nullptr;
  if (info->fMask & MIIM_TYPE) {
    info->fType = (entry.flags & MF_SEPARATOR) ? MFT_SEPARATOR : MFT_STRING;
    // At most cch - 1 characters are copied, leaving room for the terminator: "Open" with cch 3
    // gives "Op" and cch 2. Without a buffer cch becomes the full length, terminator not counted.
    if (info->dwTypeData != nullptr && info->cch > 0) {
      size_t count = std::min<size_t>(entry.text.size(), info->cch - 1);
      std::copy(entry.text.begin(), entry.text.begin() + count, info->dwTypeData);
      info->dwTypeData[count] = 0;
      info->cch = static_cast<UINT>(count);
    } else {
      info->cch = static_cast<UINT>(entry.text.size());
    }
  }
  return TRUE;
}

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL by_position, LPCMENUITEMINFOW info) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  Item* found = host::menus::InfoItem(menu, item, by_position, info == nullptr ? 0 : info->cbSize);
  if (found == nullptr) return FALSE;
  Item& entry = *found;
  // Checked before any field is written, so a bad submenu handle leaves the item unchanged.
  if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu != nullptr &&
      host::menus::Find(info->hSubMenu) == nullptr) {
    return host::menus::Fail(ERROR_INVALID_MENU_HANDLE);
  }
  // The state is replaced as a whole: leaving out MFS_CHECKED unchecks the item.
  if (info->fMask & MIIM_STATE) {
    entry.flags = (entry.flags & ~host::menus::kStateBits) |
                  ((info->fState & MFS_GRAYED) ? UINT(MF_GRAYED) : 0u) |
                  (info->fState & MFS_CHECKED);
  }
  if (info->fMask & MIIM_ID) entry.id = info->wID;
  if (info->fMask & MIIM_SUBMENU) {
    entry.popup = info->hSubMenu;
    // A null submenu turns the entry back into a plain command; the former submenu is not
    // destroyed.
    entry.flags = info->hSubMenu != nullptr ? entry.flags | MF_POPUP : entry.flags & ~MF_POPUP;
  }
  if (info->fMask & MIIM_DATA) entry.data = info->dwItemData;
  if (info->fMask & MIIM_TYPE) {
    if (info->fType & MFT_SEPARATOR) {
      entry.flags |= MF_SEPARATOR;
      entry.text.clear();
    } else {
      entry.flags &= ~MF_SEPARATOR;
      entry.text = info->dwTypeData != nullptr ? std::u16string(info->dwTypeData) : u"";
    }
  }
  return TRUE;
}

int GetMenuItemCount(HMENU menu) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  std::vector<Item>* items = host::menus::Find(menu);
  if (items == nullptr) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return -1;
  }
  return static_cast<int>(items->size());
}

HMENU GetSubMenu(HMENU menu, int position) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  std::vector<Item>* items = host::menus::Find(menu);
  // The sign is tested before the cast, which would turn a negative position into a huge index.
  if (items == nullptr || position < 0 || static_cast<size_t>(position) >= items->size()) return nullptr;
  const Item& item = (*items)[position];
  return (item.flags & MF_POPUP) != 0 ? item.popup : nullptr;
}

UINT GetMenuItemID(HMENU menu, int position) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  std::vector<Item>* items = host::menus::Find(menu);
  if (items == nullptr || position < 0 || static_cast<size_t>(position) >= items->size()) {
    return 0xFFFFFFFFu;
  }
  const Item& item = (*items)[position];
  return (item.flags & MF_POPUP) != 0 ? 0xFFFFFFFFu : item.id;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  std::vector<Item>* list = nullptr;
  size_t index = 0;
  if (!host::menus::Locate(menu, item, flags, &list, &index)) return 0xFFFFFFFFu;
  return (*list)[index].flags;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int size, UINT flags) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  std::vector<Item>* list = nullptr;
  size_t index = 0;
  // A missing item and an item with empty text both give 0.
  if (!host::menus::Locate(menu, item, flags, &list, &index)) return 0;
  const std::u16string& text = (*list)[index].text;
  if (buffer == nullptr || size <= 0) return static_cast<int>(text.size());
  // One place is kept for the terminator, which the result does not count: size 5 yields at most 4
  // characters.
  size_t count = std::min<size_t>(text.size(), static_cast<size_t>(size - 1));
  std::copy(text.begin(), text.begin() + count, buffer);
  buffer[count] = 0;
  return static_cast<int>(count);
}
