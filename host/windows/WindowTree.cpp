// The window tree of this process: places, visibility, z-order, relations, window text and
// enumeration.  There is no non-client area: a window's client rectangle is the window's.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "host/input/DeviceInput.h"
#include "host/graphics/Gdi.h"
#include "host/graphics/GdiObjects.h"
#include "host/windows/WindowState.h"

namespace host {
namespace {

// WS_CHILD decides how the rest of a window is read. With it, parent is the containing window and
// rect is relative to that window's client area. Without it, parent is the owner, rect is already
// in screen coordinates, and the siblings are this process's top-level windows. Walks up the tree
// therefore stop at the first window without the bit and never follow an owner.
bool IsChildWindow(const Window& window) { return (window.style & WS_CHILD) != 0; }

// The local window, or null with ERROR_INVALID_WINDOW_HANDLE.
std::shared_ptr<Window> Local(HWND hwnd) {
  std::shared_ptr<Window> window = FindLocalWindow(hwnd);
  if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return window;
}

RECT ClientRectOf(const Window& window) {
  return RECT{0, 0, window.rect.right - window.rect.left, window.rect.bottom - window.rect.top};
}

// The WS_CHILD test keeps out owned top-level windows, which hold the same handle in parent. The
// filter runs under the window table's lock, so it may only read the window it is given.
std::vector<std::shared_ptr<Window>> ChildrenOf(HWND parent) {
  return LocalWindowsFront(
      [parent](const Window& window) { return IsChildWindow(window) && window.parent == parent; });
}

// Brings a window in front of its siblings; a top-level window takes its owned windows along,
// in their order, in front of itself.
void RaiseWindow(Window& window) {
  // The window takes its new z before its owned windows take theirs, so they all end up in front
  // of it. If NextZ gives 10, 11 and 12, the owner gets 10 and two owned windows that had z 3 and
  // 4 get 11 and 12. The recursion carries windows owned by those along too.
  window.z = NextZ();
  if (IsChildWindow(window)) return;
  std::vector<std::shared_ptr<Window>> owned;
  for (auto& other : LocalWindows()) {
    if (!IsChildWindow(*other) && other->parent == window.hwnd) owned.push_back(other);
  }
  // Ascending z raises the rearmost owned window first; the reverse order would turn their
  // stacking upside down.
  std::sort(owned.begin(), owned.end(), [](const auto& a, const auto& b) { return a->z < b->z; });
  for (auto& other : owned) RaiseWindow(*other);
}

// Tells the procedure only about what differs from the earlier rectangle, size before position.
// Since now refers to the live rectangle, a WM_SIZE handler that moves the window is taken into
// account by the position test below.
void SendSizeAndMove(const std::shared_ptr<Window>& window, const RECT& before) {
  const RECT& now = window->rect;
  int width = now.right - now.left, height = now.bottom - now.top;
  if (width != before.right - before.left || height != before.bottom - before.top) {
    // Height goes in the high word and width in the low word: 320 by 240 gives 0x00F00140.
    CallLocalWindow(window, WM_SIZE, SIZE_RESTORED,
                    static_cast<LPARAM>((static_cast<DWORD>(static_cast<WORD>(height)) << 16) |
                                        static_cast<WORD>(width)));
  }
  if (now.left != before.left || now.top != before.top) {
    // The WORD casts keep a negative coordinate inside its own half: left -1 and top 2 give
    // 0x0002FFFF, where a plain widening of left would overwrite the top.
    CallLocalWindow(window, WM_MOVE, 0,
                    static_cast<LPARAM>((static_cast<DWORD>(static_cast<WORD>(now.top)) << 16) |
                                        static_cast<WORD>(now.left)));
  }
}

// Returns the number of UTF-16 units copied, without the terminator. "Hello" into a buffer of 4
// stores "Hel" plus the terminating zero and returns 3.
BOOL CopyText(const std::u16string& text, LPWSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  int count = std::min<int>(static_cast<int>(text.size()), size - 1);
  std::memcpy(buffer, text.data(), count * sizeof(WCHAR));
  buffer[count] = 0;
  return count;
}

}  // namespace

void PlaceNewWindow(Window& window, int x, int y, int width, int height) {
  if (IsChildWindow(window)) {
    // A child made with CW_USEDEFAULT sits at (0, 0) without a size.
    if (x == CW_USEDEFAULT) x = y = 0;
    // Only the width is tested for the default; the height passed with it is then ignored, as y is
    // when x is the default.
    if (width == CW_USEDEFAULT) width = height = 0;
  } else {
    RECT work = WorkArea();
    if (x == CW_USEDEFAULT) {
      x = work.left;
      y = work.top;
    }
    if (width == CW_USEDEFAULT) {
      // Uses x and y as settled just above, so the default size reaches from the window's actual
      // corner to the far edges of the work area: x = 100 with a work area ending at 800 gives a
      // width of 700.
      width = work.right - x;
      height = work.bottom - y;
    }
  }
  // Negative sizes become 0, so a new window's right and bottom never start out before its left
  // and top.
  window.rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
}

// Adds up the origins of the parents by recursion until a top-level window, whose rectangle is
// already on the screen. A child at (10, 20) in a top-level window at (100, 50) lands at (110,
// 70). On failure the caller's rectangle is left untouched.
bool ScreenRectOf(HWND hwnd, RECT* rect) {
  std::shared_ptr<Window> window = FindLocalWindow(hwnd);
  if (!window) return false;
  RECT parent{0, 0, 0, 0};
  if (IsChildWindow(*window) && !ScreenRectOf(window->parent, &parent)) return false;
  *rect = window->rect;
  OffsetRect(rect, parent.left, parent.top);
  return true;
}

bool ReallyVisible(const Window& window) {
  if ((window.style & WS_VISIBLE) == 0) return false;
  if (!IsChildWindow(window)) return true;
  auto parent = FindLocalWindow(window.parent);
  // A child whose parent can no longer be found counts as invisible.
  return parent && ReallyVisible(*parent);
}

namespace {

// This process's top-level windows, front first.
std::vector<std::shared_ptr<Window>> TopLevelFront() {
  return LocalWindowsFront([](const Window& window) { return !IsChildWindow(window); });
}

}  // namespace

// The list normally holds the window itself as well; callers walk it from the front and stop on
// reaching the window, having seen just those in front of it.
std::vector<std::shared_ptr<Window>> Siblings(const Window& window) {
  return IsChildWindow(window) ? ChildrenOf(window.parent) : TopLevelFront();
}

// Works in screen coordinates. The covered rectangles are not clipped to the bounds and may
// overlap one another, so a caller must subtract them as a union and not add up their areas.
void VisibleRegion(HWND hwnd, RECT* bounds, std::vector<RECT>* covered) {
  *bounds = RECT{0, 0, 0, 0};
  covered->clear();
  std::shared_ptr<Window> window = FindLocalWindow(hwnd);
  if (!window || !ReallyVisible(*window) || !ScreenRectOf(hwnd, bounds)) {
    *bounds = RECT{0, 0, 0, 0};
    return;
  }
  auto cover_front_siblings = [&](const std::shared_ptr<Window>& member) {
    if (IsChildWindow(*member) && (member->style & WS_CLIPSIBLINGS) == 0) return;
    for (auto& sibling : Siblings(*member)) {
      if (sibling == member) break;  // the rest lie behind it
      RECT place;
      if (ReallyVisible(*sibling) && ScreenRectOf(sibling->hwnd, &place)) covered->push_back(place);
    }
  };
  if (window->style & WS_CLIPCHILDREN) {
    for (auto& child : ChildrenOf(hwnd)) {
      RECT place;
      // The child's own bit is enough here, as the window and its parents were found visible
      // above.
      if ((child->style & WS_VISIBLE) && ScreenRectOf(child->hwnd, &place)) {
        covered->push_back(place);
      }
    }
  }
  // Each ancestor is treated like the window itself, because whatever lies in front of a parent
  // also hides the parent's children. The bounds shrink to each ancestor's rectangle on the way,
  // and the walk ends after the top-level window's siblings.
  for (std::shared_ptr<Window> member = window; member;) {
    cover_front_siblings(member);
    if (!IsChildWindow(*member)) break;
    member = FindLocalWindow(member->parent);
    RECT place;
    if (member && ScreenRectOf(member->hwnd, &place)) IntersectRect(bounds, bounds, &place);
  }
}

// The part of a window's client area its parents leave visible, in its client coordinates: a
// child lying wholly outside its parent's client area has nothing to paint.
RECT VisibleClientOf(const Window& window) {
  RECT visible = ClientRectOf(window);
  LONG dx = 0, dy = 0;  // the window's client origin in the current ancestor's client area
  std::shared_ptr<Window> parent;
  for (const Window* member = &window; IsChildWindow(*member); member = parent.get()) {
    parent = FindLocalWindow(member->parent);
    if (!parent) break;
    dx += member->rect.left;
    dy += member->rect.top;
    RECT room = ClientRectOf(*parent);
    // Moves the ancestor's client area into the window's own coordinates. For a 50 by 50 child at
    // (-10, 0) in a 100 by 100 parent, room becomes (10, 0)-(110, 100), leaving (10, 0)-(50, 50)
    // visible.
    OffsetRect(&room, -dx, -dy);
    if (!IntersectRect(&visible, &visible, &room)) return RECT{0, 0, 0, 0};
  }
  return visible;
}

void AddUpdate(Window& window, const RECT& client, bool erase, bool exposed) {
  RECT whole = VisibleClientOf(window), part;
  // Stopping here also spares the children: a child can show nothing outside its parent's visible
  // client area.
  if (!IntersectRect(&part, &client, &whole)) return;
  if (window.has_update) {
    // The update is one bounding rectangle, not a list: (0, 0)-(10, 10) joined with (90, 90)-(100,
    // 100) makes the whole (0, 0)-(100, 100) due for painting.
    UnionRect(&window.update, &window.update, &part);
  } else {
    window.update = part;
    window.has_update = true;
  }
  window.erase = window.erase || erase;
  // New damage makes the window eligible again in WindowsToPaint, even if a WM_PAINT for the
  // earlier damage was already taken.
  window.paint_taken = false;
  if ((window.style & WS_CLIPCHILDREN) && !exposed) return;
  for (auto& child : ChildrenOf(window.hwnd)) {
    RECT inside = part;
    // From the parent's coordinates to the child's: (20, 20)-(60, 60) for a child at (30, 10)
    // becomes (-10, 10)-(30, 50), which the recursive call then clips to the child.
    OffsetRect(&inside, -child->rect.left, -child->rect.top);
    AddUpdate(*child, inside, erase, exposed);
  }
}

void InvalidateScreenRect(const RECT& screen, const Window* except) {
  for (auto& window : LocalWindows()) {
    // Children are skipped because AddUpdate, called with exposed set, reaches them through their
    // top-level window; visiting them here would apply screen coordinates to a rectangle relative
    // to a parent.
    if (IsChildWindow(*window) || window.get() == except || !ReallyVisible(*window)) continue;
    RECT inside = screen;
    OffsetRect(&inside, -window->rect.left, -window->rect.top);
    AddUpdate(*window, inside, true, true);
  }
}

void ClearWindowlessScreen(const RECT& screen_rect) {
  Surface* screen = ScreenSurface();
  RECT area{0, 0, screen->width, screen->height};
  // Clipping to the surface first keeps every Put below within its width and height.
  if (!IntersectRect(&area, &area, &screen_rect)) return;
  std::vector<RECT> covers;
  for (auto& window : LocalWindows()) {
    RECT place;
    if (!IsChildWindow(*window) && ReallyVisible(*window) && ScreenRectOf(window->hwnd, &place))
      covers.push_back(place);
  }
  // Where no window lies the device shows its bare screen, black (the task bar's strip is no
  // window of the program): nothing would repaint it otherwise.
  bool cleared = false;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      const POINT p{x, y};
      bool covered = false;
      // PtInRect leaves out the right and bottom edges, so two windows that touch share no pixel
      // and leave no gap between them.
      for (const RECT& c : covers) covered = covered || PtInRect(&c, p);
      if (covered) continue;
      screen->Put(x, y, 0);
      cleared = true;
    }
  }
  if (cleared) screen->Touch();
}

std::vector<HWND> WindowsToPaint(pid_t thread) {
  std::vector<HWND> out;
  // LocalWindows runs from oldest to newest, which is what puts a parent ahead of the children
  // created in it later.
  for (auto& window : LocalWindows()) {
    if (window->thread == thread && window->has_update && !window->paint_taken &&
        ReallyVisible(*window)) {
      out.push_back(window->hwnd);
    }
  }
  return out;
}

}  // namespace host

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  auto window = host::Local(hwnd);
  if (!window || rect == nullptr) return FALSE;
  *rect = host::ClientRectOf(*window);
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (rect == nullptr || !host::Local(hwnd)) return FALSE;
  return host::ScreenRectOf(hwnd, rect) ? TRUE : FALSE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  RECT a{0, 0, 0, 0}, b{0, 0, 0, 0};
  // A null handle stands for the screen and keeps the zero origin.
  if ((from != nullptr && !host::ScreenRectOf(from, &a)) ||
      (to != nullptr && !host::ScreenRectOf(to, &b))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // With from at (100, 50) and to at (30, 60) the shift is (70, -10), so the point (5, 5) becomes
  // (75, -5). The return value packs the same shift, dy in the high word.
  int dx = a.left - b.left, dy = a.top - b.top;
  for (UINT i = 0; points != nullptr && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return static_cast<int>((static_cast<DWORD>(static_cast<WORD>(dy)) << 16) |
                          static_cast<WORD>(dx));
}

BOOL ScreenToClient(HWND window, LPPOINT point) {
  // The handle is checked beforehand because MapWindowPoints returns 0 both on failure and for a
  // shift of zero, so its result can't tell success.
  if (point == nullptr || !host::Local(window)) return FALSE;
  MapWindowPoints(nullptr, window, point, 1);
  return TRUE;
}

BOOL ClientToScreen(HWND window, LPPOINT point) {
  if (point == nullptr || !host::Local(window)) return FALSE;
  MapWindowPoints(window, nullptr, point, 1);
  return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int width, int height, UINT flags) {
  auto window = host::Local(hwnd);
  if (!window) return FALSE;
  // Visibility and both rectangles are recorded before anything changes. The repaint steps at the
  // end need the old place, in screen coordinates for a top-level window and in the parent's
  // coordinates for a child.
  bool was_visible = host::ReallyVisible(*window);
  RECT before_screen{0, 0, 0, 0};
  host::ScreenRectOf(hwnd, &before_screen);
  RECT before = window->rect;
  if ((flags & SWP_NOMOVE) == 0) {
    OffsetRect(&window->rect, x - window->rect.left, y - window->rect.top);
  }
  if ((flags & SWP_NOSIZE) == 0) {
    // Must follow the move above, since right and bottom are measured from the new left and top.
    window->rect.right = window->rect.left + std::max(width, 0);
    window->rect.bottom = window->rect.top + std::max(height, 0);
  }
  // HWND_TOPMOST and HWND_NOTOPMOST act just like HWND_TOP here: the window is raised once, and no
  // separate topmost layer is kept.
  bool raising = (flags & SWP_NOZORDER) == 0 &&
                 (insert_after == HWND_TOP || insert_after == HWND_TOPMOST ||
                  insert_after == HWND_NOTOPMOST);
  // Whether a window in front hid part of it, which it shows once raised.
  bool was_covered = false;
  // Has to run before RaiseWindow; afterwards no sibling would be in front of the window any more,
  // and the covered part would go unnoticed.
  if (raising && was_visible) {
    for (auto& sibling : host::Siblings(*window)) {
      if (sibling == window) break;
      RECT place, overlap;
      was_covered = was_covered || (host::ReallyVisible(*sibling) &&
                                    host::ScreenRectOf(sibling->hwnd, &place) &&
                                    IntersectRect(&overlap, &place, &before_screen));
    }
  }
  if ((flags & SWP_NOZORDER) == 0) {
    if (insert_after == HWND_BOTTOM) {
      // The window takes the lowest z found and the others move up by one. With z values 3, 5 and
      // 7, sending 7 to the bottom gives 4 and 6 for the others and 3 for the window.
      uint64_t lowest = window->z;
      for (auto& sibling : host::Siblings(*window)) lowest = std::min(lowest, sibling->z);
      for (auto& sibling : host::Siblings(*window)) {
        if (sibling != window) sibling->z += 1;  // keeps their order, behind none of them
      }
      window->z = lowest;
    } else if (insert_after == HWND_TOP || insert_after == HWND_TOPMOST ||
               insert_after == HWND_NOTOPMOST) {
      host::RaiseWindow(*window);
    } else if (auto after = host::FindLocalWindow(insert_after); after && after != window) {
      // Just behind insert_after: everything behind it moves one step further back.
      for (auto& sibling : host::Siblings(*window)) {
        // Opens a slot right behind insert_after. With z values 4, 5 and 6, placing 6 behind 5
        // moves 4 to 3, and the window takes 4.
        if (sibling != window && sibling->z < after->z) sibling->z -= 1;
      }
      window->z = after->z - 1;
    }
  }
  if (flags & SWP_SHOWWINDOW) window->style |= WS_VISIBLE;
  if (flags & SWP_HIDEWINDOW) window->style &= ~WS_VISIBLE;
  // Runs the window's procedure, which may itself move, hide or show the window. Visibility and
  // size are therefore read again after this call, not before it.
  host::SendSizeAndMove(window, before);
  bool visible = host::ReallyVisible(*window);
  bool resized = before.right - before.left != window->rect.right - window->rect.left ||
                 before.bottom - before.top != window->rect.bottom - window->rect.top;
  // A raise alone does not count as a change, as it only matters when something covered the
  // window; that case is handled by was_covered. Any other z-order request counts, even if the
  // order ends up the same.
  bool changed = resized || before.left != window->rect.left || before.top != window->rect.top ||
                 ((flags & SWP_NOZORDER) == 0 && !raising) || was_visible != visible;
  if ((flags & SWP_NOREDRAW) == 0 && !changed && was_covered) {
    host::AddUpdate(*window, host::ClientRectOf(*window), true, true);
  }
  if ((flags & SWP_NOREDRAW) == 0 && changed) {
    // What it uncovered is painted by whatever lies behind; the window itself again.
    if (was_visible) {
      if (window->style & WS_CHILD) {
        if (auto parent = host::FindLocalWindow(window->parent)) {
          // The old rectangle is already in the parent's client coordinates. Passing exposed as
          // true makes the update reach the sibling children beneath even when the parent has
          // WS_CLIPCHILDREN.
          RECT inside = before;
          host::AddUpdate(*parent, inside, true, true);
        }
      } else {
        host::InvalidateScreenRect(before_screen, window.get());
        // Tests against the windows' present places, so it must come after the new rectangle and
        // style are set: what the window still covers is not blackened.
        host::ClearWindowlessScreen(before_screen);
      }
    }
    if (visible) host::AddUpdate(*window, host::ClientRectOf(*window), true, true);
  }
  if (!visible && was_visible) host::ForgetWindow(*window);
  // Activation belongs to the step from hidden to visible, so SWP_SHOWWINDOW on a window already
  // visible does not activate it.
  if (visible && !was_visible && (flags & SWP_NOACTIVATE) == 0 && !(window->style & WS_CHILD)) {
    host::ActivateWindow(hwnd);
  }
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  // SWP_NOZORDER is essential: the null insert_after equals HWND_TOP and would otherwise raise the
  // window. Without repaint, the area uncovered by the move is not invalidated either.
  return SetWindowPos(window, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : static_cast<UINT>(SWP_NOREDRAW)));
}

BOOL ShowWindow(HWND hwnd, int command) {
  auto window = host::Local(hwnd);
  if (!window) return FALSE;
  // Looks at the window's own bit, not at its parents: a child shown inside a hidden parent still
  // counts as shown here.
  BOOL was = (window->style & WS_VISIBLE) ? TRUE : FALSE;
  bool show = command != SW_HIDE;
  if (show == static_cast<bool>(was)) return was;
  // Sent while the style still has its old value; SetWindowPos changes the bit afterwards.
  host::CallLocalWindow(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  // The procedure may have destroyed the window while handling the message, so the handle is
  // looked up again before it is used further.
  if (!host::FindLocalWindow(hwnd)) return was;
  UINT flags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER |
               (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
  if (command == SW_SHOWNA || command == SW_SHOWNOACTIVATE || command == SW_SHOWMINNOACTIVE) {
    flags |= SWP_NOACTIVATE;
  }
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, flags);
  return was;
}

BOOL IsWindowVisible(HWND hwnd) {
  auto window = host::FindLocalWindow(hwnd);
  return window && host::ReallyVisible(*window) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  auto window = host::Local(hwnd);
  if (!window) return FALSE;
  BOOL was_disabled = (window->style & WS_DISABLED) ? TRUE : FALSE;
  // One value says enabled and the other disabled, so differing values mean nothing is to change:
  // enable TRUE with was_disabled FALSE is a window already enabled.
  if (static_cast<bool>(enable) != static_cast<bool>(was_disabled)) return was_disabled;
  if (enable) {
    window->style &= ~WS_DISABLED;
  } else {
    host::CompleteCompositionOf(hwnd);
    window->style |= WS_DISABLED;
    HWND focus = GetFocus();
    // Focus inside the window is dropped too, so that no descendant of a disabled window keeps it.
    if (focus == hwnd || IsChild(hwnd, focus)) SetFocus(nullptr);
  }
  host::CallLocalWindow(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was_disabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  auto window = host::FindLocalWindow(hwnd);
  return window && (window->style & WS_DISABLED) == 0 ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd) {
  auto window = host::Local(hwnd);
  // For a top-level window this is its owner, as both relations share the parent field; GetWindow
  // with GW_OWNER tells them apart.
  return window ? window->parent : nullptr;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  auto window = host::Local(hwnd);
  if (!window) return nullptr;
  if (relation == GW_OWNER) return (window->style & WS_CHILD) ? nullptr : window->parent;
  if (relation == GW_CHILD) {
    auto children = host::ChildrenOf(hwnd);
    return children.empty() ? nullptr : children.front()->hwnd;
  }
  auto siblings = host::Siblings(*window);
  // The list runs front to back, so GW_HWNDNEXT means the window just behind and GW_HWNDPREV the
  // one just in front. At either end of the list the answer is null.
  auto self = std::find(siblings.begin(), siblings.end(), window);
  switch (relation) {
    case GW_HWNDFIRST: return siblings.front()->hwnd;
    case GW_HWNDLAST: return siblings.back()->hwnd;
    case GW_HWNDNEXT: return self + 1 < siblings.end() ? (*(self + 1))->hwnd : nullptr;
    case GW_HWNDPREV: return self > siblings.begin() ? (*(self - 1))->hwnd : nullptr;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

BOOL IsChild(HWND parent, HWND hwnd) {
  // Climbs from the window upward, comparing each parent handle. A window is not its own child,
  // and ownership does not count, as the climb ends at the first window without WS_CHILD.
  for (auto window = host::FindLocalWindow(hwnd); window && (window->style & WS_CHILD);
       window = host::FindLocalWindow(window->parent)) {
    if (window->parent == parent) return TRUE;
  }
  return FALSE;
}

int GetDlgCtrlID(HWND hwnd) {
  auto window = host::Local(hwnd);
  return window && (window->style & WS_CHILD) ? static_cast<int>(window->id) : 0;
}

HWND ChildWindowFromPoint(HWND parent, POINT point) {
  auto window = host::Local(parent);
  if (!window) return nullptr;
  RECT client = host::ClientRectOf(*window);
  if (!PtInRect(&client, point)) return nullptr;
  for (auto& child : host::ChildrenOf(parent)) {
    // The point and the child's rectangle are both in the parent's client coordinates. Only direct
    // children are tried, and hidden or disabled ones count as hits too.
    if (PtInRect(&child->rect, point)) return child->hwnd;
  }
  return parent;
}

HWND WindowFromPoint(POINT point) {
  HWND found = nullptr;
  for (auto& top : host::TopLevelFront()) {
    RECT place;
    if (host::ReallyVisible(*top) && host::ScreenRectOf(top->hwnd, &place) &&
        PtInRect(&place, point)) {
      found = top->hwnd;
      break;
    }
  }
  // Down to the deepest visible child under the point; a disabled child keeps its parent.
  while (found != nullptr) {
    HWND deeper = nullptr;
    for (auto& child : host::ChildrenOf(found)) {
      RECT place;
      if ((child->style & WS_VISIBLE) && host::ScreenRectOf(child->hwnd, &place) &&
          PtInRect(&place, point)) {
        // The break applies to a disabled child as well: it still blocks the siblings behind it,
        // and the point falls to the parent.
        if ((child->style & WS_DISABLED) == 0) deeper = child->hwnd;
        break;
      }
    }
    if (deeper == nullptr) break;
    found = deeper;
  }
  // Only the top-level window can be disabled at this point, because the descent enters enabled
  // children only. An enabled child inside a disabled top-level window is thus still returned.
  if (found != nullptr && !IsWindowEnabled(found)) return nullptr;
  return found;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  auto window = host::Local(hwnd);
  if (!window) return FALSE;
  return host::CallLocalWindow(window, WM_SETTEXT, 0,
                               reinterpret_cast<LPARAM>(text != nullptr ? text : u"")) != 0
             ? TRUE
             : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size) {
  // Leaves an empty string in the buffer for the paths that fail further down.
  if (buffer != nullptr && size > 0) buffer[0] = 0;
  if (auto window = host::FindLocalWindow(hwnd)) {
    if (buffer == nullptr || size <= 0) return 0;
    return static_cast<int>(host::CallLocalWindow(window, WM_GETTEXT, static_cast<WPARAM>(size),
                                                  reinterpret_cast<LPARAM>(buffer)));
  }
  host::PeerWindow peer;
  // A handle carrying this process's id that found no local window is dead, so it is not looked up
  // among the peers. For a real peer the title comes from what it published, and no message is
  // sent to it.
  if (hwnd != nullptr && host::HwndProcess(hwnd) != host::ThisProcess() && host::PeerAlive(hwnd, &peer)) {
    return host::CopyText(peer.title, buffer, size);
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return 0;
}

int GetWindowTextLengthW(HWND hwnd) {
  if (auto window = host::FindLocalWindow(hwnd)) {
    return static_cast<int>(host::CallLocalWindow(window, WM_GETTEXTLENGTH, 0, 0));
  }
  host::PeerWindow peer;
  if (hwnd != nullptr && host::HwndProcess(hwnd) != host::ThisProcess() && host::PeerAlive(hwnd, &peer)) {
    // Counts UTF-16 units without the terminator: for a result of 5, GetWindowTextW needs a buffer
    // of 6 to return the whole title.
    return static_cast<int>(peer.title.size());
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return 0;
}

namespace host {

// DefWindowProcW's share of the window text.
LRESULT DefaultTextMessage(const std::shared_ptr<Window>& window, UINT message, WPARAM wparam,
                           LPARAM lparam) {
  switch (message) {
    case WM_SETTEXT: {
      auto text = reinterpret_cast<LPCWSTR>(lparam);
      window->title = text != nullptr ? text : u"";
      // Only top-level windows have a record that other processes read, so a child's text stays
      // local.
      if (!IsChildWindow(*window)) RepublishWindow(*window);
      return TRUE;
    }
    case WM_GETTEXT:
      // wparam is the buffer's capacity including the terminator, which CopyText reserves room
      // for.
      return CopyText(window->title, reinterpret_cast<LPWSTR>(lparam), static_cast<int>(wparam));
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(window->title.size());
  }
  return 0;
}

}  // namespace host
