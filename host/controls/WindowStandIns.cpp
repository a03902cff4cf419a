// Window calls the dialogs and controls need that the windows module does not offer yet:
// geometry, visibility, enabling, focus, painting, window text, screen metrics and a clipboard
// of this process.  Weak definitions: the windows module's own replace them when it has them.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/controls/WindowExtras.h"
#include "host/graphics/GdiObjects.h"
#include "host/system/System.h"
#include "host/windows/WindowState.h"

#define QRN_STAND_IN __attribute__((weak))

namespace host::controls {
namespace {

struct StandInState {
  std::mutex lock;
  HWND focus = nullptr;
  std::vector<HWND> pending;  // marked by InvalidateRect, in marking order
  bool clipboard_open = false;
  std::vector<WCHAR> clipboard;  // CF_UNICODETEXT with its terminator; empty: nothing
  bool has_clipboard = false;
};

StandInState& State() {
  static auto* state = new StandInState();
  return *state;
}

std::shared_ptr<host::Window> Local(HWND window) {
  auto found = host::FindLocalWindow(window);
  if (!found) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return found;
}

}  // namespace

bool ShownOnScreen(HWND hwnd) {
  for (auto window = host::FindLocalWindow(hwnd); window;
       window = host::FindLocalWindow(window->parent)) {
    if ((window->style & WS_VISIBLE) == 0) return false;
    if ((window->style & WS_CHILD) == 0) return true;
  }
  return false;
}

void PaintPendingWindows() {
  std::vector<HWND> pending;
  {
    std::lock_guard<std::mutex> guard(State().lock);
    pending.swap(State().pending);
  }
  for (HWND window : pending) {
    if (IsWindow(window) && ShownOnScreen(window)) SendMessageW(window, WM_PAINT, 0, 0);
  }
}

}  // namespace host::controls

using host::controls::Local;
using host::controls::State;

QRN_STAND_IN HWND GetParent(HWND hwnd) {
  auto window = Local(hwnd);
  return window ? window->parent : nullptr;
}

QRN_STAND_IN HWND GetWindow(HWND hwnd, UINT relation) {
  auto window = Local(hwnd);
  if (!window) return nullptr;
  if (relation == GW_CHILD) {
    auto children = host::ChildWindows(hwnd);
    return children.empty() ? nullptr : children.front();
  }
  if (relation == GW_OWNER) return (window->style & WS_CHILD) ? nullptr : window->parent;
  if ((window->style & WS_CHILD) == 0) return nullptr;
  auto siblings = host::ChildWindows(window->parent);
  auto it = std::find(siblings.begin(), siblings.end(), hwnd);
  switch (relation) {
    case GW_HWNDFIRST: return siblings.front();
    case GW_HWNDLAST: return siblings.back();
    case GW_HWNDNEXT: return it + 1 < siblings.end() ? *(it + 1) : nullptr;
    case GW_HWNDPREV: return it != siblings.begin() ? *(it - 1) : nullptr;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

QRN_STAND_IN BOOL IsChild(HWND parent, HWND hwnd) {
  for (auto window = host::FindLocalWindow(hwnd); window && (window->style & WS_CHILD);
       window = host::FindLocalWindow(window->parent)) {
    if (window->parent == parent) return TRUE;
  }
  return FALSE;
}

QRN_STAND_IN BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  auto window = Local(hwnd);
  if (!window) return FALSE;
  HWND parent = window->parent;
  if (repaint && parent && (window->style & WS_CHILD)) InvalidateRect(parent, nullptr, TRUE);
  window->x = x;
  window->y = y;
  window->width = std::max(width, 0);
  window->height = std::max(height, 0);
  SendMessageW(hwnd, WM_SIZE, 0,
               static_cast<LPARAM>((window->height & 0xFFFF) << 16 | (window->width & 0xFFFF)));
  if (repaint) InvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

QRN_STAND_IN BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int width, int height, UINT flags) {
  RECT rect;
  if (!GetWindowRect(hwnd, &rect)) return FALSE;
  auto window = Local(hwnd);
  if (flags & SWP_NOMOVE) {
    x = window->x == CW_USEDEFAULT ? 0 : window->x;
    y = window->y == CW_USEDEFAULT ? 0 : window->y;
  }
  if (flags & SWP_NOSIZE) {
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
  }
  return MoveWindow(hwnd, x, y, width, height, (flags & SWP_NOREDRAW) ? FALSE : TRUE);
}

QRN_STAND_IN BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (rect == nullptr || !Local(hwnd)) return FALSE;
  return host::WindowScreenRect(hwnd, rect) ? TRUE : FALSE;
}

QRN_STAND_IN BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  RECT screen;
  if (!GetWindowRect(hwnd, &screen)) return FALSE;
  *rect = RECT{0, 0, screen.right - screen.left, screen.bottom - screen.top};
  return TRUE;
}

QRN_STAND_IN BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  RECT screen;
  if (point == nullptr || !GetWindowRect(hwnd, &screen)) return FALSE;
  point->x -= screen.left;
  point->y -= screen.top;
  return TRUE;
}

QRN_STAND_IN BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  RECT screen;
  if (point == nullptr || !GetWindowRect(hwnd, &screen)) return FALSE;
  point->x += screen.left;
  point->y += screen.top;
  return TRUE;
}

QRN_STAND_IN BOOL ShowWindow(HWND hwnd, int command) {
  auto window = Local(hwnd);
  if (!window) return FALSE;
  BOOL was = (window->style & WS_VISIBLE) ? TRUE : FALSE;
  bool show = command != SW_HIDE;
  if (show == static_cast<bool>(was)) return was;
  if (show) {
    window->style |= WS_VISIBLE;
  } else {
    window->style &= ~static_cast<DWORD>(WS_VISIBLE);
    if (GetFocus() == hwnd || IsChild(hwnd, GetFocus())) SetFocus(window->parent);
  }
  SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  InvalidateRect((window->style & WS_CHILD) && !show ? window->parent : hwnd, nullptr, TRUE);
  return was;
}

QRN_STAND_IN BOOL IsWindowVisible(HWND hwnd) {
  return host::controls::ShownOnScreen(hwnd) ? TRUE : FALSE;
}

QRN_STAND_IN BOOL EnableWindow(HWND hwnd, BOOL enable) {
  auto window = Local(hwnd);
  if (!window) return FALSE;
  BOOL was_disabled = (window->style & WS_DISABLED) ? TRUE : FALSE;
  if (static_cast<bool>(enable) == !was_disabled) return was_disabled;
  if (enable) {
    window->style &= ~static_cast<DWORD>(WS_DISABLED);
  } else {
    window->style |= WS_DISABLED;
    if (GetFocus() == hwnd) SetFocus(nullptr);
  }
  SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  InvalidateRect(hwnd, nullptr, TRUE);
  return was_disabled;
}

QRN_STAND_IN BOOL IsWindowEnabled(HWND hwnd) {
  auto window = Local(hwnd);
  return window && (window->style & WS_DISABLED) == 0 ? TRUE : FALSE;
}

QRN_STAND_IN HWND SetFocus(HWND hwnd) {
  if (hwnd != nullptr && !Local(hwnd)) return nullptr;
  HWND previous;
  {
    std::lock_guard<std::mutex> guard(State().lock);
    previous = State().focus;
    if (previous == hwnd) return previous;
    State().focus = hwnd;
  }
  if (previous != nullptr && IsWindow(previous)) {
    SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  }
  if (hwnd != nullptr && GetFocus() == hwnd) {
    SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  }
  return previous;
}

QRN_STAND_IN HWND GetFocus() {
  HWND focus;
  {
    std::lock_guard<std::mutex> guard(State().lock);
    focus = State().focus;
  }
  return focus != nullptr && host::FindLocalWindow(focus) ? focus : nullptr;
}

QRN_STAND_IN BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
  if (hwnd == nullptr) return TRUE;
  if (!Local(hwnd)) return FALSE;
  // The window and its children are drawn again, parents first.
  std::vector<HWND> tree{hwnd};
  for (size_t i = 0; i < tree.size(); ++i) {
    for (HWND child : host::ChildWindows(tree[i])) tree.push_back(child);
  }
  std::lock_guard<std::mutex> guard(State().lock);
  auto& pending = State().pending;
  for (HWND window : tree) {
    pending.erase(std::remove(pending.begin(), pending.end(), window), pending.end());
    pending.push_back(window);
  }
  return TRUE;
}

QRN_STAND_IN BOOL UpdateWindow(HWND hwnd) {
  if (!Local(hwnd)) return FALSE;
  host::controls::PaintPendingWindows();
  return TRUE;
}

QRN_STAND_IN BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!Local(hwnd)) return FALSE;
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE
                                                                                         : FALSE;
}

QRN_STAND_IN int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size) {
  if (!Local(hwnd) || buffer == nullptr || size <= 0) return 0;
  buffer[0] = 0;
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, size, reinterpret_cast<LPARAM>(buffer)));
}

QRN_STAND_IN int GetWindowTextLengthW(HWND hwnd) {
  if (!Local(hwnd)) return 0;
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

QRN_STAND_IN int GetSystemMetrics(int index) {
  const host::Surface* screen = host::ScreenSurface();
  switch (index) {
    case SM_CXSCREEN: return screen->width;
    case SM_CYSCREEN: return screen->height;
  }
  return 0;
}

QRN_STAND_IN BOOL OpenClipboard(HWND) {
  std::lock_guard<std::mutex> guard(State().lock);
  if (State().clipboard_open) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  State().clipboard_open = true;
  return TRUE;
}

QRN_STAND_IN BOOL CloseClipboard() {
  std::lock_guard<std::mutex> guard(State().lock);
  bool was = State().clipboard_open;
  State().clipboard_open = false;
  return was ? TRUE : FALSE;
}

QRN_STAND_IN BOOL EmptyClipboard() {
  std::lock_guard<std::mutex> guard(State().lock);
  if (!State().clipboard_open) return FALSE;
  State().clipboard.clear();
  State().has_clipboard = false;
  return TRUE;
}

QRN_STAND_IN HANDLE SetClipboardData(UINT format, HANDLE memory) {
  std::lock_guard<std::mutex> guard(State().lock);
  if (!State().clipboard_open || format != CF_UNICODETEXT || memory == nullptr) return nullptr;
  size_t units = LocalSize(memory) / sizeof(WCHAR);
  const auto* text = static_cast<const WCHAR*>(memory);
  size_t length = 0;
  while (length < units && text[length] != 0) ++length;
  State().clipboard.assign(text, text + length);
  State().clipboard.push_back(0);
  State().has_clipboard = true;
  LocalFree(memory);
  return memory;
}

QRN_STAND_IN HANDLE GetClipboardData(UINT format) {
  std::lock_guard<std::mutex> guard(State().lock);
  if (!State().clipboard_open || format != CF_UNICODETEXT || !State().has_clipboard) return nullptr;
  return State().clipboard.data();
}

QRN_STAND_IN BOOL IsClipboardFormatAvailable(UINT format) {
  std::lock_guard<std::mutex> guard(State().lock);
  return format == CF_UNICODETEXT && State().has_clipboard ? TRUE : FALSE;
}

// ---- Menus ----
namespace host::controls {
namespace {

struct MenuItem {
  UINT flags = 0;
  UINT_PTR id = 0;
  std::u16string text;
  HMENU popup = nullptr;
};

struct MenuTable {
  std::mutex lock;
  std::map<HMENU, std::vector<MenuItem>> menus;
  uintptr_t next = 0x4D000000;
};

MenuTable& Menus() {
  static auto* table = new MenuTable();
  return *table;
}

HMENU NewMenu() {
  std::lock_guard<std::mutex> guard(Menus().lock);
  HMENU menu = reinterpret_cast<HMENU>(++Menus().next);
  Menus().menus[menu];
  return menu;
}

// The item of a menu by position or command (searching submenus for a command); the lock is held.
MenuItem* FindItem(HMENU menu, UINT item, UINT flags, int depth = 0) {
  auto found = Menus().menus.find(menu);
  if (found == Menus().menus.end() || depth > 8) return nullptr;
  auto& items = found->second;
  if (flags & MF_BYPOSITION) return item < items.size() ? &items[item] : nullptr;
  for (auto& entry : items) {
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
  if (found == table.menus.end() ||
      ((flags & MF_POPUP) && table.menus.count(reinterpret_cast<HMENU>(item)) == 0)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  host::controls::MenuItem entry;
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
  return item == nullptr || item->popup ? 0xFFFFFFFFu : static_cast<UINT>(item->id);
}

QRN_STAND_IN UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
  auto& table = host::controls::Menus();
  std::lock_guard<std::mutex> guard(table.lock);
  auto* item = host::controls::FindItem(menu, id, flags);
  return item ? item->flags : 0xFFFFFFFFu;
}

QRN_STAND_IN int GetMenuStringW(HMENU menu, UINT id, LPWSTR buffer, int size, UINT flags) {
  auto& table = host::controls::Menus();
  std::lock_guard<std::mutex> guard(table.lock);
  auto* item = host::controls::FindItem(menu, id, flags);
  if (item == nullptr) return 0;
  if (buffer == nullptr || size <= 0) return static_cast<int>(item->text.size());
  int count = std::min(static_cast<int>(item->text.size()), size - 1);
  std::memcpy(buffer, item->text.data(), count * sizeof(WCHAR));
  buffer[count] = 0;
  return count;
}
