// Focus, activation and capture of a thread's windows; invalidation and painting; cursors.
#include <unistd.h>

#include <algorithm>
#include <array>

#include "host/graphics/Gdi.h"
#include "host/graphics/Region.h"
#include "host/resources/Resources.h"
#include "host/windows/WindowState.h"

namespace host {
namespace {

// The window's top-level window.
std::shared_ptr<Window> TopLevelOf(std::shared_ptr<Window> window) {
  while (window && (window->style & WS_CHILD)) window = FindLocalWindow(window->parent);
  // Null when a parent on the way up is not found locally, so callers test the result.
  return window;
}

// The window or one of its descendants.
bool WithinTree(HWND root, HWND window) {
  // The null test keeps an empty focus or capture from ever counting as inside a tree.
  return window != nullptr && (window == root || IsChild(root, window));
}

// Who becomes active when the active window goes: its owner when it can, else the front-most
// visible, enabled top-level window of the thread.
HWND NextActive(const Window& leaving) {
  // The leaving window may still be listed, so it is ruled out by address. The thread must match
  // because focus and activation are kept per thread queue.
  auto usable = [&](const std::shared_ptr<Window>& window) {
    return window && window.get() != &leaving && !window->destroying &&
           window->thread == leaving.thread && (window->style & WS_VISIBLE) &&
           (window->style & WS_DISABLED) == 0 && (window->style & WS_CHILD) == 0;
  };
  auto owner = FindLocalWindow(leaving.parent);
  if (usable(owner)) return owner->hwnd;
  // The first usable entry wins, so the choice is the front-most only while Siblings lists windows
  // front to back.
  for (auto& window : Siblings(leaving)) {
    if (usable(window)) return window->hwnd;
  }
  return nullptr;
}

// A window disabled under a modal dialog or message box that it owns hands its activation to
// the front-most visible, enabled window it owns (at any depth), as the platform activates a
// window's last active pop-up: its keys then go to the dialog, never to the window behind.
std::shared_ptr<Window> ModalPopupOf(std::shared_ptr<Window> window) {
  // An enabled window comes back unchanged. A pop-up is picked only when enabled, so the loop
  // normally ends right after one pick.
  for (int depth = 0; window && (window->style & WS_DISABLED) != 0 && depth < 64; ++depth) {
    std::shared_ptr<Window> popup;
    for (auto& other : Siblings(*window)) {
      if (other->destroying || other->thread != window->thread ||
          (other->style & (WS_VISIBLE | WS_DISABLED)) != WS_VISIBLE) {
        continue;
      }
      bool owned = false;
      // Climbs the candidate's owners until it meets the window. If a main window owns a dialog
      // and the dialog owns a message box, the box's chain is dialog, then main window, so the box
      // can stand in for the main window.
      for (auto owner = FindLocalWindow(other->parent); owner && !owned;
           owner = FindLocalWindow(owner->parent)) {
        owned = owner == window;
      }
      if (owned) {
        popup = other;
        break;
      }
    }
    if (!popup) break;
    window = popup;
  }
  return window;
}

// A system cursor's handle is the address of its entry in g_cursors, which runs parallel to
// kSystemCursors; the same id therefore gives the same handle every time.
struct Cursor {
  int id;
};
constexpr std::array<int, 15> kSystemCursors{32512, 32513, 32514, 32515, 32516,
                                             32640, 32641, 32642, 32643, 32644,
                                             32645, 32646, 32648, 32650, 32651};
Cursor g_cursors[kSystemCursors.size()];
HCURSOR g_current_cursor = nullptr;
int g_cursor_count = 0;

}  // namespace

// Must run on the window's own thread when it is the active one, because SetActiveWindow refuses
// windows of other threads. Capture and focus are dropped even when a descendant holds them.
void ForgetWindow(const Window& window) {
  auto queue = QueueOfThread(window.thread);
  if (!queue) return;
  if (WithinTree(window.hwnd, queue->capture)) queue->capture = nullptr;
  if (WithinTree(window.hwnd, queue->focus)) {
    HWND losing = queue->focus;
    // Cleared before the message, so a WM_KILLFOCUS handler that sets a new focus does not have it
    // overwritten here.
    queue->focus = nullptr;
    if (auto focused = FindLocalWindow(losing); focused && !focused->destroying) {
      CallLocalWindow(focused, WM_KILLFOCUS, 0, 0);
    }
  }
  if (queue->active == window.hwnd) {
    HWND next = NextActive(window);
    if (next != nullptr) {
      SetActiveWindow(next);
    } else {
      queue->active = nullptr;
    }
  }
}

void ActivateWindow(HWND hwnd) {
  SetActiveWindow(hwnd);
  WriteForeground(hwnd);
}

}  // namespace host

// Accepts a child and activates its top-level window. A null result means either failure or that
// nothing was active before; only failure sets the last error here.
HWND SetActiveWindow(HWND hwnd) {
  auto window = host::TopLevelOf(host::FindLocalWindow(hwnd));
  if (!window || window->thread != host::CurrentThread()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  window = host::ModalPopupOf(window);
  auto queue = host::CurrentQueue();
  HWND previous = queue->active;
  if (previous == window->hwnd) return previous;
  // Stored before any message goes out: handlers already see the new active window, and a nested
  // call for the same window returns at once instead of recursing.
  queue->active = window->hwnd;
  // In front, and painted where other windows hid it.
  SetWindowPos(window->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (auto old = host::FindLocalWindow(previous)) {
    host::CallLocalWindow(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window->hwnd));
  }
  // The old window's handler may have activated another window meanwhile; announcing this one as
  // active would then be wrong.
  if (queue->active == window->hwnd) {
    host::CallLocalWindow(window, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
  }
  // The focus moves into the active window even when its procedure kept WM_ACTIVATE from
  // DefWindowProcW; the window losing it learns where it went.
  if (queue->active == window->hwnd && !host::WithinTree(window->hwnd, queue->focus) &&
      host::FindLocalWindow(window->hwnd)) {
    // The active window already matches here, so SetFocus does not call back into SetActiveWindow.
    SetFocus(window->hwnd);
  }
  return previous;
}

HWND GetActiveWindow() { return host::CurrentQueue()->active; }

HWND SetFocus(HWND hwnd) {
  auto queue = host::CurrentQueue();
  HWND previous = queue->focus;
  if (hwnd == nullptr) {
    queue->focus = nullptr;
    if (auto old = host::FindLocalWindow(previous)) host::CallLocalWindow(old, WM_KILLFOCUS, 0, 0);
    return previous;
  }
  auto window = host::FindLocalWindow(hwnd);
  if (!window || window->thread != host::CurrentThread()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (previous == hwnd) return previous;
  auto top = host::TopLevelOf(window);
  // Focusing an edit box in an inactive dialog activates the dialog first, which may take the
  // focus itself; the dialog is then the previous window, and gets WM_KILLFOCUS before the edit
  // box gets WM_SETFOCUS.
  if (top && queue->active != top->hwnd) {
    SetActiveWindow(top->hwnd);
    previous = queue->focus;  // activation may have moved it
    // An activation handler may already have focused this window; going on would send it
    // WM_SETFOCUS twice.
    if (previous == hwnd) return previous;
  }
  if (auto old = host::FindLocalWindow(previous)) {
    host::CallLocalWindow(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  }
  // The WM_KILLFOCUS handler may have destroyed the target. Until the store below, GetFocus still
  // reports the window that is losing the focus.
  if (!host::FindLocalWindow(hwnd)) return previous;
  queue->focus = hwnd;
  host::CallLocalWindow(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND GetFocus() { return host::CurrentQueue()->focus; }

HWND SetCapture(HWND hwnd) {
  auto queue = host::CurrentQueue();
  HWND previous = queue->capture;
  auto window = host::FindLocalWindow(hwnd);
  if (!window || window->thread != host::CurrentThread()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Stored before WM_CAPTURECHANGED, so the old holder's handler sees the new one. Capturing the
  // same window again sends nothing.
  queue->capture = hwnd;
  if (previous != nullptr && previous != hwnd) {
    if (auto old = host::FindLocalWindow(previous)) {
      host::CallLocalWindow(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    }
  }
  return previous;
}

HWND GetCapture() { return host::CurrentQueue()->capture; }

BOOL ReleaseCapture() {
  auto queue = host::CurrentQueue();
  HWND previous = queue->capture;
  // Cleared first, so a handler that calls ReleaseCapture again finds no holder and sends no
  // second message.
  queue->capture = nullptr;
  if (auto old = host::FindLocalWindow(previous)) {
    host::CallLocalWindow(old, WM_CAPTURECHANGED, 0, 0);
  }
  return TRUE;
}

// ---- Painting ----

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  // A null window marks every local top-level window whole, ignoring rect.
  if (hwnd == nullptr) {
    for (auto& window : host::LocalWindows()) {
      if ((window->style & WS_CHILD) == 0) InvalidateRect(window->hwnd, nullptr, erase);
    }
    return TRUE;
  }
  auto window = host::FindLocalWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The window's rectangle moved to the origin: (10, 20)-(110, 70) becomes (0, 0)-(100, 50).
  RECT whole{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
  host::AddUpdate(*window, rect != nullptr ? *rect : whole, erase != FALSE, false);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  auto window = host::FindLocalWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The update is kept as one rectangle: what is left is the bounds of the rest.
  host::Region rest;
  // Validating (0, 0)-(100, 40) of an update (0, 0)-(100, 100) leaves (0, 40)-(100, 100), but
  // validating a hole in its middle leaves the bounds unchanged. With a null rect the rest stays
  // empty, which clears the whole update.
  if (rect != nullptr && window->has_update) {
    rest = host::Region::Combine(host::Region(window->update), host::Region(*rect), RGN_DIFF);
  }
  if (rest.Empty()) {
    window->has_update = false;
    window->erase = false;
  } else {
    window->update = rest.Box();
  }
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  auto window = host::FindLocalWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A hidden window keeps its update for later and still reports success.
  if (!host::ReallyVisible(*window)) return TRUE;
  if (window->has_update) host::CallLocalWindow(window, WM_PAINT, 0, 0);
  // Then the children with something to paint, each before its own children.
  for (auto& child : host::LocalWindows()) {
    // Recurses even into children with no update of their own, since their children may have one.
    if ((child->style & WS_CHILD) && child->parent == hwnd) UpdateWindow(child->hwnd);
  }
  return TRUE;
}

// FALSE means either a bad handle or nothing to paint; only the former sets the last error.
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
  auto window = host::FindLocalWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!window->has_update) {
    if (rect != nullptr) *rect = RECT{0, 0, 0, 0};
    return FALSE;
  }
  if (rect != nullptr) *rect = window->update;
  // A zero answer to WM_ERASEBKGND means the background was not erased, so the flag stays set for
  // a later request. The update rectangle itself is not validated here.
  if (erase && window->erase) {
    HDC dc = GetDC(hwnd);
    window->erase = host::CallLocalWindow(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc),
                                          0) == 0;
    ReleaseDC(hwnd, dc);
  }
  return TRUE;
}

// ---- Cursors ----

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  // The name is compared as a number and not read as text here; a system id matches whatever the
  // instance.
  auto id = reinterpret_cast<uintptr_t>(name);
  for (size_t i = 0; i < host::kSystemCursors.size(); ++i) {
    if (static_cast<uintptr_t>(host::kSystemCursors[i]) == id) {
      host::g_cursors[i].id = host::kSystemCursors[i];
      return reinterpret_cast<HCURSOR>(&host::g_cursors[i]);
    }
  }
  return host::resources::LoadModuleCursor(instance, name);  // the module's own
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR previous = host::g_current_cursor;
  host::g_current_cursor = cursor;
  return previous;
}

HCURSOR GetCursor() { return host::g_current_cursor; }

// Returns the count after the change: two hides and a show from 0 give -1, -2, -1.
int ShowCursor(BOOL show) { return show ? ++host::g_cursor_count : --host::g_cursor_count; }
