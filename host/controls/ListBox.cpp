// The "LISTBOX" control: strings with 32-bit item data, one selection, the top index, prefix
// and exact searches, notifications, and owner-drawn fixed-height items (WM_MEASUREITEM,
// WM_DRAWITEM, WM_DELETEITEM); WM_VKEYTOITEM with LBS_WANTKEYBOARDINPUT.
#include <algorithm>
#include <cstring>

#include "host/controls/ControlCommon.h"

namespace host::controls {
namespace {

// Runs a single-selection list box as a window procedure over a per-window ListState.
// ListProcedure creates that state on WM_CREATE, looks it up for each later message and passes it
// by reference to the helpers; messages that find no state go to DefWindowProcW. Keyboard, mouse
// and LB_ messages that change the selection meet in Select, which updates the state, scrolls,
// redraws and then notifies. Geometry rests on ItemHeight, from which the visible row count, item
// rectangles, scroll thumb and hit tests are derived. Owner-drawn lists take the same paths, but
// measuring, drawing and deletion are sent to the parent window as messages.
constexpr size_t kMaxItems = 32767;
constexpr int kScrollWidth = 6;

struct Item {
  std::u16string text;
  ULONG_PTR data = 0;
};

// Selection and caret are separate: selection is -1 when nothing is selected, while caret keeps
// its last index and marks where the focus is drawn. Inserting or deleting items must keep
// selection on the same item, not the same index.
struct ListState {
  std::vector<Item> items;
  int selection = -1;
  int caret = 0;
  int top = 0;
  int item_height = 0;  // 0 until measured
  HFONT font = nullptr;
  int pressed = -1;
};

// The table is allocated once and never freed, so it outlives static destruction and stays usable
// for windows torn down late in shutdown.
StateTable<ListState>& Lists() {
  static auto* table = new StateTable<ListState>();
  return *table;
}

DWORD Style(HWND window) { return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)); }
bool OwnerDrawn(HWND window) { return (Style(window) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
// An owner-drawn list without LBS_HASSTRINGS keeps no text: the value passed when adding an item
// becomes its data, and its text stays empty.
bool HasStrings(HWND window) { return !OwnerDrawn(window) || (Style(window) & LBS_HASSTRINGS); }
UINT Id(HWND window) { return static_cast<UINT>(GetWindowLongPtrW(window, GWLP_ID)); }

// Lowers A-Z and the capitals 0xC0 to 0xDE by adding 32, skipping 0xD7, which is the
// multiplication sign and has no lower case. Other characters are compared as they are.
WCHAR Fold(WCHAR c) {
  if (c >= u'A' && c <= u'Z') return static_cast<WCHAR>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<WCHAR>(c + 32);
  return c;
}

// Compares at most length characters. A string that has ended counts as 0, so a shorter string
// sorts first: "ab" against "ABC" ties twice, then 0 is less than 'c' and the result is -1. The
// stop at a shared 0 lets callers pass SIZE_MAX to compare whole strings.
int CompareFolded(const std::u16string& a, const std::u16string& b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    WCHAR x = i < a.size() ? Fold(a[i]) : 0, y = i < b.size() ? Fold(b[i]) : 0;
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

// Measured on first use and then cached. The font's line height plus 2 is the default, and an
// owner-drawn list offers it to the parent in WM_MEASUREITEM; an answer outside 1 to 255 is
// ignored. The parent can therefore receive this message from whichever operation first needs a
// height.
int ItemHeight(HWND window, ListState& state) {
  if (state.item_height > 0) return state.item_height;
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, FontOr(state.font));
  int height = LineHeight(dc) + 2;
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  if (OwnerDrawn(window)) {
    MEASUREITEMSTRUCT measure{ODT_LISTBOX, Id(window), 0, 0, static_cast<UINT>(height), 0};
    SendMessageW(GetParent(window), WM_MEASUREITEM, Id(window), reinterpret_cast<LPARAM>(&measure));
    if (measure.itemHeight > 0 && measure.itemHeight < 256) height = static_cast<int>(measure.itemHeight);
  }
  state.item_height = height;
  return height;
}

RECT Inner(HWND window) {
  RECT rect;
  GetClientRect(window, &rect);
  if (Style(window) & WS_BORDER) InflateRect(&rect, -1, -1);
  return rect;
}

// Counts whole rows only: an inner height of 100 with rows of 16 gives 6. The minimum of 1 keeps
// paging and scrolling meaningful in a window shorter than one row.
int Visible(HWND window, ListState& state) {
  RECT rect = Inner(window);
  return std::max(1, static_cast<int>((rect.bottom - rect.top) / ItemHeight(window, state)));
}

bool ShowsBar(HWND window, ListState& state) {
  return (Style(window) & WS_VSCROLL) && static_cast<int>(state.items.size()) > Visible(window, state);
}

// The index is not checked, so rows above the top index get rectangles above the client area. The
// right edge gives way to the scroll bar when one is shown.
RECT ItemRect(HWND window, ListState& state, int index) {
  RECT rect = Inner(window);
  int height = ItemHeight(window, state);
  int top = rect.top + (index - state.top) * height;
  int right = rect.right - (ShowsBar(window, state) ? kScrollWidth : 0);
  return RECT{rect.left, top, right, top + height};
}

void Redraw(HWND window) { InvalidateRect(window, nullptr, TRUE); }

// Rows outside the visible range are skipped, so callers may pass any non-negative index. For text
// items the normal colours are read from the DC, which callers must have prepared through
// ParentColours and with the list's font selected.
void DrawItem(HWND window, ListState& state, HDC dc, int index, UINT action) {
  if (index < state.top || index >= state.top + Visible(window, state) ||
      index >= static_cast<int>(state.items.size())) {
    return;
  }
  RECT rect = ItemRect(window, state, index);
  bool selected = index == state.selection;
  bool focused = GetFocus() == window && index == state.caret;
  if (OwnerDrawn(window)) {
    DRAWITEMSTRUCT draw{ODT_LISTBOX, Id(window), static_cast<UINT>(index), action,
                        (selected ? ODS_SELECTED : 0u) | (focused ? ODS_FOCUS : 0u) |
                            (IsWindowEnabled(window) ? 0u : ODS_DISABLED),
                        window, dc, rect, state.items[index].data};
    SendMessageW(GetParent(window), WM_DRAWITEM, Id(window), reinterpret_cast<LPARAM>(&draw));
    return;
  }
  COLORREF text = GetTextColor(dc);
  if (selected) FillSolid(dc, rect, kHighlightColour);
  else FillSolid(dc, rect, GetBkColor(dc));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, selected ? kHighlightTextColour : text);
  const std::u16string& label = state.items[index].text;
  ExtTextOutW(dc, rect.left + 2, rect.top + 1, ETO_CLIPPED, &rect, label.data(),
              static_cast<UINT>(label.size()), nullptr);
  // Restores the colour because the next DrawItem on this DC reads it back as the normal text
  // colour.
  SetTextColor(dc, text);
  if (focused) {
    RECT inner = rect;
    InflateRect(&inner, -1, 0);
    Frame(dc, inner, selected ? kHighlightTextColour : kGreyTextColour);
  }
}

void Paint(HWND window, ListState& state) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc == nullptr) return;
  bool hollow = false;
  HBRUSH brush = ParentColours(window, dc, WM_CTLCOLORLISTBOX, &hollow);
  RECT client;
  GetClientRect(window, &client);
  if (!hollow) FillRect(dc, &client, brush);
  if (Style(window) & WS_BORDER) Frame(dc, client, kFrameColour);
  HGDIOBJ old = SelectObject(dc, FontOr(state.font));
  RECT inner = Inner(window);
  // Keeps item drawing, including the parent's, off the border painted just before.
  IntersectClipRect(dc, inner.left, inner.top, inner.right, inner.bottom);
  int last = std::min<int>(static_cast<int>(state.items.size()), state.top + Visible(window, state));
  for (int i = state.top; i < last; ++i) DrawItem(window, state, dc, i, ODA_DRAWENTIRE);
  // An empty list has no item to carry the focus, so the parent is sent item ID 0xFFFFFFFF with
  // the rectangle of row 0 and can draw a focus mark there.
  if (OwnerDrawn(window) && state.items.empty() && GetFocus() == window) {
    DRAWITEMSTRUCT draw{ODT_LISTBOX, Id(window), 0xFFFFFFFFu, ODA_FOCUS, ODS_FOCUS, window, dc,
                        ItemRect(window, state, 0), 0};
    SendMessageW(GetParent(window), WM_DRAWITEM, Id(window), reinterpret_cast<LPARAM>(&draw));
  }
  if (ShowsBar(window, state)) {
    RECT bar{inner.right - kScrollWidth, inner.top, inner.right, inner.bottom};
    FillSolid(dc, bar, kFaceColour);
    int span = bar.bottom - bar.top, count = static_cast<int>(state.items.size());
    // Thumb position and size are proportional. With a span of 100, 20 items, 5 visible and top
    // 10, it starts 50 down and is 25 high. ShowsBar guarantees a non-zero count here.
    int top = bar.top + span * state.top / count;
    int size = std::max(4, span * Visible(window, state) / count);
    RECT thumb{bar.left + 1, top, bar.right - 1, std::min<int>(bar.bottom, top + size)};
    FillSolid(dc, thumb, kGreyTextColour);
  }
  SelectObject(dc, old);
  EndPaint(window, &paint);
}

// Redraws two items after a selection change: ODA_SELECT for owner-drawn lists.
void RedrawItems(HWND window, ListState& state, int first, int second) {
  // Text lists and hidden windows just invalidate the whole window. A visible owner-drawn list is
  // drawn at once on a window DC, so the parent sees the ODA_SELECT action rather than the
  // ODA_DRAWENTIRE that Paint sends.
  if (!OwnerDrawn(window) || !IsWindowVisible(window)) {
    Redraw(window);
    return;
  }
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, FontOr(state.font));
  bool hollow;
  // Called for its effect on the DC; the brush it returns is not needed, as no background is
  // filled here.
  ParentColours(window, dc, WM_CTLCOLORLISTBOX, &hollow);
  if (first >= 0) DrawItem(window, state, dc, first, ODA_SELECT);
  if (second >= 0 && second != first) DrawItem(window, state, dc, second, ODA_SELECT);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
}

// Scrolls by the least amount that brings the item into view. With top 0 and 5 visible rows, index
// 7 sets top to 3, so rows 3 to 7 show.
void ShowItem(HWND window, ListState& state, int index) {
  int visible = Visible(window, state);
  if (index < state.top) state.top = index;
  else if (index >= state.top + visible) state.top = index - visible + 1;
  state.top = std::max(0, state.top);
}

// Selects an item (-1: none), scrolling it into view; by the user, LBN_SELCHANGE follows.
void Select(HWND window, ListState& state, int index, bool by_user) {
  int old = state.selection, old_top = state.top;
  state.selection = index;
  if (index >= 0) {
    state.caret = index;
    ShowItem(window, state, index);
  }
  // A changed top index moves every row, so the whole window is redrawn; otherwise only the old
  // and new items need it.
  if (state.top != old_top) Redraw(window);
  else if (old != index) RedrawItems(window, state, old, index);
  // The notification comes last so that a parent querying the list from its handler already sees
  // the new selection.
  if (by_user && old != index && (Style(window) & LBS_NOTIFY)) Notify(window, LBN_SELCHANGE);
}

// Tells the parent to release what the item's data refers to. It must run before the item is
// erased, because it reads the data from the vector.
void DeleteItem(HWND window, ListState& state, int index) {
  if (OwnerDrawn(window)) {
    DELETEITEMSTRUCT gone{ODT_LISTBOX, Id(window), static_cast<UINT>(index), window,
                          state.items[index].data};
    SendMessageW(GetParent(window), WM_DELETEITEM, Id(window), reinterpret_cast<LPARAM>(&gone));
  }
}

LRESULT Insert(HWND window, ListState& state, int index, LPARAM lparam, bool sorted) {
  if (state.items.size() >= kMaxItems) {
    // LBN_ERRSPACE is negative, so it is cut to the 16 bits that a notification code occupies.
    Notify(window, static_cast<UINT>(LBN_ERRSPACE) & 0xFFFF);
    return LB_ERRSPACE;
  }
  Item item;
  if (HasStrings(window)) {
    auto* text = reinterpret_cast<LPCWSTR>(lparam);
    item.text = text ? text : u"";
  } else {
    item.data = static_cast<ULONG_PTR>(lparam);
  }
  // Linear search for the first item that sorts after the new one. Equal items are passed over, so
  // duplicates keep their order of arrival: "pear" added to "Apple", "Pear" goes to index 2.
  // Without strings there is nothing to sort by, and the item is appended.
  if (sorted && HasStrings(window)) {
    index = 0;
    while (index < static_cast<int>(state.items.size()) &&
           CompareFolded(state.items[index].text, item.text, SIZE_MAX) <= 0) {
      ++index;
    }
  } else if (index < 0) {
    index = static_cast<int>(state.items.size());
  } else if (index > static_cast<int>(state.items.size())) {
    return LB_ERR;
  }
  state.items.insert(state.items.begin() + index, std::move(item));
  // An insertion at or before the selected item pushes it down by one, so the index follows it.
  if (state.selection >= index) ++state.selection;
  Redraw(window);
  return index;
}

// A case-blind search after start (wrapping round), for a prefix or the whole text.
LRESULT Find(const ListState& state, int start, LPCWSTR text, bool exact) {
  int count = static_cast<int>(state.items.size());
  if (text == nullptr || count == 0) return LB_ERR;
  std::u16string want(text);
  // The start item itself is tried last. With 5 items and start 3 the order is 4, 0, 1, 2, 3; a
  // start of -1 or past the end begins at 0. A start on the last item gives first equal to count,
  // which the modulo below wraps to 0.
  int first = start < 0 || start >= count ? 0 : start + 1;
  for (int k = 0; k < count; ++k) {
    int i = (first + k) % count;
    const std::u16string& have = state.items[i].text;
    if (exact ? (have.size() == want.size() && CompareFolded(have, want, want.size()) == 0)
              : (have.size() >= want.size() && CompareFolded(have, want, want.size()) == 0)) {
      return i;
    }
  }
  return LB_ERR;
}

void KeyDown(HWND window, ListState& state, UINT key) {
  if (Style(window) & LBS_WANTKEYBOARDINPUT) {
    LRESULT answer = SendMessageW(GetParent(window), WM_VKEYTOITEM, MakeWparam(key, state.caret),
                                  reinterpret_cast<LPARAM>(window));
    // -2 means the parent has handled the key completely. Other negative answers continue with the
    // default action.
    if (answer == -2) return;
    if (answer >= 0 && answer < static_cast<LRESULT>(state.items.size())) state.caret = static_cast<int>(answer);
  }
  // Counted after the message to the parent, whose handler may have added or removed items.
  int count = static_cast<int>(state.items.size());
  if (count == 0) return;
  int from = state.selection >= 0 ? state.selection : state.caret;
  int to = from;
  int page = Visible(window, state);
  switch (key) {
    case VK_UP: to = state.selection < 0 ? 0 : from - 1; break;
    case VK_DOWN: to = state.selection < 0 ? 0 : from + 1; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = count - 1; break;
    // Paging keeps one row of overlap: with 6 visible rows, item 10 goes to 5 or 15. The clamp in
    // the Select call below handles steps beyond either end.
    case VK_PRIOR: to = from - page + 1; break;
    case VK_NEXT: to = from + page - 1; break;
    default: return;
  }
  Select(window, state, std::clamp(to, 0, count - 1), true);
}

LRESULT ListProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CREATE) {
    Lists().Make(window);
    InvalidateRect(window, nullptr, TRUE);  // drawn once it shows
    return 0;
  }
  if (message == WM_NCDESTROY) {
    // The state is taken out of the table first, then each remaining item is reported to the
    // parent while its data still exists.
    if (auto state = Lists().Take(window)) {
      for (int i = 0; i < static_cast<int>(state->items.size()); ++i) DeleteItem(window, *state, i);
    }
    return 0;
  }
  ListState* state = Lists().Get(window);
  if (state == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  int count = static_cast<int>(state->items.size());
  int index = static_cast<int>(wparam);
  switch (message) {
    case WM_PAINT: Paint(window, *state); return 0;
    // Claims the background as erased, since Paint fills it; this avoids flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
      state->font = reinterpret_cast<HFONT>(wparam);
      // A new font changes the row height of text lists, so it is measured again. Owner-drawn
      // lists keep the height the parent gave.
      if (!OwnerDrawn(window)) state->item_height = 0;
      if (lparam & 0xFFFF) Redraw(window);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(state->font);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
      RedrawItems(window, *state, state->caret, -1);
      Notify(window, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      RedrawItems(window, *state, state->caret, -1);
      Notify(window, LBN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
    case WM_SIZE: Redraw(window); return 0;
    case WM_KEYDOWN: KeyDown(window, *state, static_cast<UINT>(wparam)); return 0;
    case WM_CHAR: {
      if (!HasStrings(window) || wparam < 0x20) return 0;
      char16_t prefix[2] = {static_cast<char16_t>(wparam), 0};
      // Searching from the selection makes repeated presses of one letter step through the items
      // that begin with it.
      LRESULT found = Find(*state, state->selection, prefix, false);
      if (found >= 0) Select(window, *state, static_cast<int>(found), true);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (GetFocus() != window) SetFocus(window);
      // SetFocus sends focus notifications, and a parent handler may destroy this window or change
      // its items. The state is therefore fetched again, and the hit test uses the current size
      // rather than count.
      if ((state = Lists().Get(window)) == nullptr) return 0;
      int y = static_cast<short>((lparam >> 16) & 0xFFFF);
      RECT inner = Inner(window);
      int hit = state->top + (y - inner.top) / ItemHeight(window, *state);
      // The test on y is needed because integer division rounds toward zero, so a point just above
      // the first row would otherwise hit it.
      if (y < inner.top || hit >= static_cast<int>(state->items.size())) return 0;
      Select(window, *state, hit, true);
      if (message == WM_LBUTTONDBLCLK && (Style(window) & LBS_NOTIFY)) Notify(window, LBN_DBLCLK);
      return 0;
    }
    case LB_ADDSTRING: return Insert(window, *state, -1, lparam, (Style(window) & LBS_SORT) != 0);
    case LB_INSERTSTRING: return Insert(window, *state, index, lparam, false);
    case LB_DELETESTRING:
      if (index < 0 || index >= count) return LB_ERR;
      DeleteItem(window, *state, index);
      state->items.erase(state->items.begin() + index);
      if (state->selection == index) state->selection = -1;
      else if (state->selection > index) --state->selection;
      // count is still the number before deletion, so count - 2 is the new last index.
      state->caret = std::min(state->caret, std::max(0, count - 2));
      // Avoids blank rows at the bottom: deleting from 10 items with 4 visible limits top to 5,
      // showing items 5 to 8.
      state->top = std::min(state->top, std::max(0, count - 1 - Visible(window, *state)));
      Redraw(window);
      return count - 1;
    case LB_RESETCONTENT:
      for (int i = 0; i < count; ++i) DeleteItem(window, *state, i);
      state->items.clear();
      state->selection = -1;
      state->caret = state->top = 0;
      Redraw(window);
      return 0;
    case LB_GETCOUNT: return count;
    case LB_SETCURSEL:
      if (index < -1 || index >= count) {
        Select(window, *state, -1, false);
        return LB_ERR;
      }
      Select(window, *state, index, false);
      // Clearing with -1 succeeds yet returns LB_ERR, as the message is defined, so callers can't
      // take that value as failure.
      return index < 0 ? LB_ERR : index;
    case LB_GETCURSEL: return state->selection;
    case LB_GETSEL: return index < 0 || index >= count ? LB_ERR : (index == state->selection ? 1 : 0);
    case LB_SETSEL: {  // single selection: select or clear one item
      int which = static_cast<int>(lparam);
      if (which < -1 || which >= count) return LB_ERR;
      if (wparam) Select(window, *state, which, false);
      else if (which == -1 || which == state->selection) Select(window, *state, -1, false);
      return 0;
    }
    case LB_GETTEXT: {
      // The message carries no buffer size. The caller must provide room for the length from
      // LB_GETTEXTLEN plus a terminator, or for one ULONG_PTR when the list has no strings.
      if (index < 0 || index >= count || lparam == 0) return LB_ERR;
      if (!HasStrings(window)) {
        std::memcpy(reinterpret_cast<void*>(lparam), &state->items[index].data, sizeof(ULONG_PTR));
        return sizeof(ULONG_PTR);
      }
      const std::u16string& text = state->items[index].text;
      std::memcpy(reinterpret_cast<WCHAR*>(lparam), text.data(), text.size() * sizeof(WCHAR));
      reinterpret_cast<WCHAR*>(lparam)[text.size()] = 0;
      return static_cast<LRESULT>(text.size());
    }
    case LB_GETTEXTLEN:
      if (index < 0 || index >= count) return LB_ERR;
      return HasStrings(window) ? static_cast<LRESULT>(state->items[index].text.size()) : sizeof(ULONG_PTR);
    case LB_GETITEMDATA:
      if (index < 0 || index >= count) return LB_ERR;
      return static_cast<LRESULT>(state->items[index].data);
    case LB_SETITEMDATA:
      if (index < 0 || index >= count) return LB_ERR;
      state->items[index].data = static_cast<ULONG_PTR>(lparam);
      return TRUE;
    case LB_GETTOPINDEX: return state->top;
    case LB_SETTOPINDEX:
      if (index < 0 || (index >= count && count > 0)) return LB_ERR;
      state->top = index;
      Redraw(window);
      return 0;
    case LB_FINDSTRING: return Find(*state, index, reinterpret_cast<LPCWSTR>(lparam), false);
    case LB_FINDSTRINGEXACT: return Find(*state, index, reinterpret_cast<LPCWSTR>(lparam), true);
    case LB_SELECTSTRING: {
      LRESULT found = Find(*state, index, reinterpret_cast<LPCWSTR>(lparam), false);
      if (found >= 0) Select(window, *state, static_cast<int>(found), false);
      return found;
    }
    case LB_GETITEMRECT:
      // Index 0 is accepted even in an empty list, giving the place where the first item would
      // appear.
      if (index < 0 || index >= std::max(count, 1) || lparam == 0) return LB_ERR;
      *reinterpret_cast<RECT*>(lparam) = ItemRect(window, *state, index);
      return 1;
    case LB_GETITEMHEIGHT: return ItemHeight(window, *state);
    case LB_SETITEMHEIGHT:
      if ((lparam & 0xFFFF) == 0 || (lparam & 0xFFFF) > 255) return LB_ERR;
      state->item_height = static_cast<int>(lparam & 0xFFFF);
      Redraw(window);
      return 0;
    case LB_SETCARETINDEX:
      if (index < 0 || index >= count) return LB_ERR;
      // Moves the focus mark and scrolls to it without touching the selection or notifying.
      state->caret = index;
      ShowItem(window, *state, index);
      Redraw(window);
      return 0;
    case LB_GETCARETINDEX: return state->caret;
    case LB_ITEMFROMPOINT: {
      int y = static_cast<short>((lparam >> 16) & 0xFFFF);
      int hit = state->top + (y - Inner(window).top) / ItemHeight(window, *state);
      bool outside = hit < 0 || hit >= count;
      // The nearest item is returned even for a point past the end, with 0x10000 added as the
      // outside flag. With 4 items, a hit of 5 becomes 3 and the result is 0x10003.
      hit = std::clamp(hit, 0, std::max(count - 1, 0));
      return static_cast<LRESULT>(hit | (outside ? 0x10000 : 0));
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void RegisterListBox() { RegisterControlClass(u"LISTBOX", ListProcedure); }

}  // namespace host::controls
