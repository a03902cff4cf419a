// The menu bar: bar windows along the bottom of the screen, their popups, and the keys the bars
// take (soft keys, overridden keys, the popup's keys), registered as hot keys of one hidden
// window of the process, which hands each to the bar of the active window.
#include "host/shell/MenuBar.h"

#include <algorithm>
#include <map>
#include <vector>

#include "host/graphics/Fonts.h"
#include "host/graphics/Gdi.h"
#include "host/input/Input.h"
#include "host/resources/Resources.h"
#include "host/shell/Shell.h"
#include "host/system/System.h"

namespace host {
namespace {

// Runs menu bars and their popups, turning taps, hot keys and toolbar messages into WM_COMMAND
// posts to a bar's owner. MakeBar creates the window and its Bar record, which lives in the shared
// Shell state until BarProc handles WM_DESTROY. PressButton posts a command or opens a popup
// through OpenMenu and ShowPopup; from there Choose goes down or commits, Up goes back, and
// ClosePopup resets the record. Hot keys reach KeysProc, which picks the bar with ActiveBar.
// UpdateKeys has to run after a change to the bars, their overrides or the open popup, since the
// registered keys are derived from those.
UINT Low16(LPARAM value) { return static_cast<UINT>(value) & 0xFFFF; }
UINT High16(LPARAM value) { return (static_cast<UINT>(value) >> 16) & 0xFFFF; }

constexpr WCHAR kBarClass[] = u"menu_worker";
constexpr WCHAR kPopupClass[] = u"PenwickMenuPopup";
constexpr WCHAR kKeysClass[] = u"PenwickShellKeys";

// With a popup, a press opens it and the id only accompanies WM_INITMENUPOPUP; without one, the id
// is the command posted.
struct Button {
  UINT id = 0;
  HMENU popup = nullptr;
  std::u16string text;
  BYTE state = TBSTATE_ENABLED;
};

struct Bar {
  HWND window = nullptr;
  HWND owner = nullptr;
  // Owned by the bar once MakeBar succeeds, and destroyed with its window.
  HMENU menu = nullptr;
  std::vector<Button> buttons;
  std::map<UINT, UINT> overrides;  // key -> SHMBOF_ bits
  // The open popup: the menus from the button's down to the one shown, and its selection.
  HWND popup_window = nullptr;
  // Index of the button whose popup is open, -1 for none.
  int popup_button = -1;
  std::vector<HMENU> popups;
  // Index into the shown menu's items, separators counted; -1 when nothing can be selected.
  int selected = -1;
  // The selection of each menu below the shown one, where leaving a submenu goes back to.
  std::vector<int> selected_below;
};

struct Shell {
  std::map<HWND, Bar*> bars;  // by bar window
  HWND keys = nullptr;
  // Only keys that RegisterHotKey accepted, in ascending order, so that UpdateKeys can compare the
  // list with the wanted one.
  std::vector<UINT> registered;
  std::vector<UINT> swallowed;  // keys whose press a popup took: their release goes nowhere
};

// Allocated on first use and never freed, so it outlasts the destruction of static objects at
// process exit.
Shell& State() {
  static auto* shell = new Shell();
  return *shell;
}

// Three quarters of the menu height: 48 gives 36. The fixed 36 serves when the metric is not
// positive.
int LineHeight() { return GetSystemMetrics(SM_CYMENU) > 0 ? GetSystemMetrics(SM_CYMENU) * 3 / 4 : 36; }

// "&File" shows as "File"; "&&" as "&".
std::u16string ShownText(const std::u16string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Skips the marker and takes the next character as it is, which is how "&&" yields one "&". A
    // "&" at the very end is kept.
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

Bar* BarOf(HWND window) {
  auto found = State().bars.find(window);
  return found == State().bars.end() ? nullptr : found->second;
}

// If an owner has several bars, the first in window handle order is returned.
Bar* BarOwnedBy(HWND owner) {
  for (auto& [window, bar] : State().bars) {
    if (bar->owner == owner) return bar;
  }
  return nullptr;
}

// The bar the keys act on: the open popup's, else the active window's (or its owner's).
Bar* ActiveBar() {
  for (auto& [window, bar] : State().bars) {
    if (bar->popup_window != nullptr) return bar;
  }
  // Climbing the owners lets a window without a bar use the bar of the window that owns it.
  for (HWND window = GetActiveWindow(); window != nullptr; window = GetWindow(window, GW_OWNER)) {
    // An owner disabled under a dialog or message box keeps its bar out of the dialog's keys.
    if (window != GetActiveWindow() && !IsWindowEnabled(window)) return nullptr;
    // A hidden bar ends the search with null; owners further up are not tried.
    if (Bar* bar = BarOwnedBy(window)) return IsWindowVisible(bar->window) ? bar : nullptr;
  }
  return nullptr;
}

// Registers exactly the keys the bars need now.
void UpdateKeys() {
  Shell& shell = State();
  std::vector<UINT> wanted;
  bool popup = false;
  for (auto& [window, bar] : shell.bars) {
    for (auto& [key, flags] : bar->overrides) {
      if ((flags & (SHMBOF_NODEFAULT | SHMBOF_NOTIFY)) != 0) wanted.push_back(key);
    }
    popup = popup || bar->popup_window != nullptr;
  }
  if (!shell.bars.empty()) {
    // The soft keys are taken as long as any bar exists, even one that is not active; KeysProc
    // forwards them when no bar wants them.
    wanted.push_back(VK_F1);
    wanted.push_back(VK_F2);
  }
  if (popup) {
    for (UINT key : {UINT{VK_UP}, UINT{VK_DOWN}, UINT{VK_LEFT}, UINT{VK_RIGHT}, UINT{VK_RETURN}, UINT{VK_ESCAPE}}) wanted.push_back(key);
  }
  // Two bars may override the same key, or one may override a soft key. Without duplicates each
  // key is registered once, and the comparison below works.
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  if (wanted == shell.registered || shell.keys == nullptr) return;
  for (UINT key : shell.registered) UnregisterHotKey(shell.keys, static_cast<int>(key));
  shell.registered.clear();
  for (UINT key : wanted) {
    // MOD_KEYUP makes the release arrive too. A refused key stays out of the list, so the lists
    // differ and the next call tries it again.
    if (RegisterHotKey(shell.keys, static_cast<int>(key), MOD_KEYUP, key)) shell.registered.push_back(key);
  }
}

// ---- Drawing ----

void DrawText(HDC dc, const RECT& box, const std::u16string& text, COLORREF ink, bool centre) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  // Centring a text 60 wide in a box from 0 to 240 starts it at (0 + 240 - 60) / 2 = 90. Text
  // wider than the box is clipped.
  int x = centre ? (box.left + box.right - size.cx) / 2 : box.left;
  int y = (box.top + box.bottom - size.cy) / 2;
  SetTextColor(dc, ink);
  SetBkMode(dc, TRANSPARENT);
  ExtTextOutW(dc, x, y, ETO_CLIPPED, &box, text.c_str(), static_cast<UINT>(text.size()), nullptr);
}

void FillBox(HDC dc, const RECT& box, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &box, brush);
  DeleteObject(brush);
}

constexpr COLORREF kBarColour = RGB(0x20, 0x40, 0x80);
constexpr COLORREF kGrey = RGB(0x90, 0x90, 0x90);

void PaintBar(HWND window, Bar& bar) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  FillBox(dc, client, kBarColour);
  HGDIOBJ old = SelectObject(dc, ShellFont());
  int half = client.right / 2;
  // Only the first two buttons have a place on the bar; further ones can still be reached by id
  // through the toolbar messages.
  for (size_t i = 0; i < bar.buttons.size() && i < 2; ++i) {
    const Button& button = bar.buttons[i];
    if (button.state & TBSTATE_HIDDEN) continue;
    // An odd pixel goes to the right half: a width of 241 splits into 0 to 120 and 120 to 241.
    RECT box{i == 0 ? 0 : half, 0, i == 0 ? half : client.right, client.bottom};
    if (static_cast<int>(i) == bar.popup_button) FillBox(dc, box, RGB(0x40, 0x70, 0xC0));
    bool enabled = (button.state & TBSTATE_ENABLED) && !(button.state & TBSTATE_INDETERMINATE);
    DrawText(dc, box, ShownText(button.text), enabled ? RGB(0xFF, 0xFF, 0xFF) : kGrey, true);
  }
  SelectObject(dc, old);
  EndPaint(window, &paint);
}

// Painting, sizing and hit testing all use this height; they must agree, or a tap would land on a
// different row from the one drawn.
int ItemHeight(const menus::ItemView& item) {
  return (item.flags & MF_SEPARATOR) ? LineHeight() / 4 : LineHeight();
}

void PaintPopup(HWND window, Bar& bar) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  // The grey fill shows around the white inner box as a border one pixel wide, which is why the
  // rows start at y = 1.
  FillBox(dc, client, RGB(0x80, 0x80, 0x80));
  RECT inner{1, 1, client.right - 1, client.bottom - 1};
  FillBox(dc, inner, RGB(0xFF, 0xFF, 0xFF));
  HGDIOBJ old = SelectObject(dc, ShellFont());
  std::vector<menus::ItemView> items;
  if (!bar.popups.empty()) menus::Items(bar.popups.back(), &items);
  int y = 1;
  // The margin kept on both sides of the text: the tick goes in the left one, the submenu arrow in
  // the right one.
  int mark = LineHeight();
  for (size_t i = 0; i < items.size(); ++i) {
    const menus::ItemView& item = items[i];
    int height = ItemHeight(item);
    RECT row{1, y, client.right - 1, y + height};
    if (item.flags & MF_SEPARATOR) {
      RECT line{mark / 2, y + height / 2, client.right - mark / 2, y + height / 2 + 1};
      FillBox(dc, line, kGrey);
    } else {
      bool chosen = static_cast<int>(i) == bar.selected;
      bool grey = (item.flags & (MF_GRAYED | MF_DISABLED)) != 0;
      if (chosen) FillBox(dc, row, GetSysColor(COLOR_HIGHLIGHT));
      // Grey wins over the selection colour, so a disabled item still looks disabled when
      // highlighted.
      COLORREF ink = grey ? kGrey : chosen ? RGB(0xFF, 0xFF, 0xFF) : RGB(0, 0, 0);
      if (item.flags & MF_CHECKED) {
        // A tick in the margin.
        HPEN pen = CreatePen(PS_SOLID, std::max(2, mark / 12), ink);
        HGDIOBJ old_pen = SelectObject(dc, pen);
        MoveToEx(dc, mark / 4, y + height / 2, nullptr);
        LineTo(dc, mark * 5 / 12, y + height * 3 / 4);
        LineTo(dc, mark * 3 / 4, y + height / 4);
        SelectObject(dc, old_pen);
        DeleteObject(pen);
      }
      RECT text{mark, y, client.right - mark, y + height};
      DrawText(dc, text, ShownText(item.text), ink, false);
      if (item.flags & MF_POPUP) {
        RECT arrow{client.right - mark, y, client.right - 1, y + height};
        DrawText(dc, arrow, u">", ink, true);
      }
    }
    y += height;
  }
  SelectObject(dc, old);
  EndPaint(window, &paint);
}

// ---- Popups ----

RECT PopupRect(const Bar& bar) {
  std::vector<menus::ItemView> items;
  menus::Items(bar.popups.back(), &items);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, ShellFont());
  int width = GetSystemMetrics(SM_CXSCREEN) / 2;
  // The top and bottom border lines.
  int height = 2;
  for (const menus::ItemView& item : items) {
    SIZE size{};
    std::u16string text = ShownText(item.text);
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // Room for the text, the two margins and the two border lines, but never under half the screen
    // at this point.
    width = std::max(width, static_cast<int>(size.cx) + 2 * LineHeight() + 2);
    height += ItemHeight(item);
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  RECT bar_rect;
  GetWindowRect(bar.window, &bar_rect);
  int screen = GetSystemMetrics(SM_CXSCREEN);
  width = std::min(width, screen);
  int left = bar.popup_button == 0 ? 0 : screen - width;
  // With the bar's top at 294 and three plain rows of 36, the height is 2 + 108 = 110 and the top
  // 184. A taller menu starts at 0.
  int top = std::max(0, static_cast<int>(bar_rect.top) - height);
  return RECT{left, top, left + width, static_cast<LONG>(bar_rect.top)};
}

// Opens the popup window or, when a submenu is entered or left, moves and resizes the one already
// there.
void ShowPopup(Bar& bar) {
  RECT place = PopupRect(bar);
  if (bar.popup_window == nullptr) {
    bar.popup_window = CreateWindowExW(0, kPopupClass, u"", 0, place.left, place.top,
                                       place.right - place.left, place.bottom - place.top,
                                       bar.window, nullptr, nullptr, nullptr);
    if (bar.popup_window == nullptr) return;
    // Shown without activation, so the active window stays the one that ActiveBar starts from.
    ShowWindow(bar.popup_window, SW_SHOWNA);
    // The capture brings taps outside the popup to PopupProc, which closes it or presses a bar
    // button.
    SetCapture(bar.popup_window);
  } else {
    MoveWindow(bar.popup_window, place.left, place.top, place.right - place.left,
               place.bottom - place.top, TRUE);
  }
  InvalidateRect(bar.popup_window, nullptr, TRUE);
  InvalidateRect(bar.window, nullptr, TRUE);
  UpdateKeys();
}

void ClosePopup(Bar& bar) {
  HWND popup = bar.popup_window;
  // The record is reset before the window goes, because ReleaseCapture and DestroyWindow can send
  // messages; PopupBar then no longer matches the window and they get default handling.
  bar.popup_window = nullptr;
  bar.popups.clear();
  bar.selected_below.clear();
  bar.popup_button = -1;
  bar.selected = -1;
  if (popup != nullptr) {
    if (GetCapture() == popup) ReleaseCapture();
    DestroyWindow(popup);
  }
  if (IsWindow(bar.window)) InvalidateRect(bar.window, nullptr, TRUE);
  UpdateKeys();
}

// Looks from the given index in the given direction, wrapping round, and returns -1 if the menu is
// empty or all separators. Disabled items count as selectable; Choose is what refuses them.
int FirstChoosable(HMENU menu, int from, int step) {
  std::vector<menus::ItemView> items;
  menus::Items(menu, &items);
  int count = static_cast<int>(items.size());
  for (int i = 0, at = from; i < count; ++i, at += step) {
    // Brings the index into range even when negative: with 3 items, -1 becomes (-1 % 3 + 3) % 3 =
    // 2, the last one.
    at = (at % count + count) % count;
    if ((items[at].flags & MF_SEPARATOR) == 0) return at;
  }
  return -1;
}

void OpenMenu(Bar& bar, HMENU menu, UINT init_lparam) {
  // The owner may destroy the bar (and with it this record) while it prepares the menu.
  HWND window = bar.window;
  // Sent rather than posted, so the owner's changes to the menu are in place before its items are
  // read. The last parameter is the button's id for a top menu and the item's position for a
  // submenu.
  SendMessageW(bar.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), init_lparam);
  if (!IsWindow(window) || !IsMenu(menu)) return;
  // The first menu saves nothing, so selected_below stays one entry shorter than popups.
  if (!bar.popups.empty()) bar.selected_below.push_back(bar.selected);
  bar.popups.push_back(menu);
  bar.selected = FirstChoosable(menu, 0, 1);
  ShowPopup(bar);
}

void Choose(Bar& bar, int index) {
  if (bar.popups.empty()) return;
  std::vector<menus::ItemView> items;
  menus::Items(bar.popups.back(), &items);
  if (index < 0 || index >= static_cast<int>(items.size())) return;
  const menus::ItemView& item = items[index];
  // A separator or disabled item does nothing, and the popup stays open.
  if (item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)) return;
  if (item.flags & MF_POPUP) {
    OpenMenu(bar, item.popup, static_cast<UINT>(index));  // a submenu: its position
    return;
  }
  HWND owner = bar.owner;
  ClosePopup(bar);
  // Posted after the popup has closed, so the owner acts on the command once this call is over.
  // The id comes from the local item list, which ClosePopup does not touch.
  PostMessageW(owner, WM_COMMAND, item.id, 0);
}

// Leaves the shown submenu, or closes the popup when the top menu is showing.
void Up(Bar& bar) {
  if (bar.popups.size() <= 1) return ClosePopup(bar);
  bar.popups.pop_back();
  // Back on the item whose submenu it was.
  if (!bar.selected_below.empty()) {
    bar.selected = bar.selected_below.back();
    bar.selected_below.pop_back();
  } else {
    bar.selected = FirstChoosable(bar.popups.back(), 0, 1);
  }
  ShowPopup(bar);
}

void PressButton(Bar& bar, int index) {
  if (index < 0 || index >= static_cast<int>(bar.buttons.size())) return;
  // Read before ClosePopup resets popup_button. A press on the button of the open popup thereby
  // only closes it, and one on the other button switches over.
  bool was_open = bar.popup_button == index;
  if (bar.popup_window != nullptr) ClosePopup(bar);
  const Button& button = bar.buttons[index];
  // Tested after the closing above, so pressing a disabled or hidden button still dismisses an
  // open popup.
  if (!(button.state & TBSTATE_ENABLED) || (button.state & (TBSTATE_INDETERMINATE | TBSTATE_HIDDEN))) {
    return;
  }
  if (button.popup == nullptr) {
    PostMessageW(bar.owner, WM_COMMAND, button.id, 0);
  } else if (!was_open) {
    bar.popup_button = index;
    OpenMenu(bar, button.popup, button.id);
  }
}

// ---- Window procedures ----

void ForwardKey(UINT key, LPARAM hot_lparam) {
  bool up = (Low16(hot_lparam) & MOD_KEYUP) != 0;
  HWND focus = GetFocus();
  if (focus == nullptr) focus = GetActiveWindow();
  if (focus == nullptr) return;
  UINT scan = key == VK_ESCAPE ? 0x01 : key == VK_F1 ? 0x3B : key == VK_F2 ? 0x3C : key == VK_RETURN ? 0x1C : 0;
  // 0xC000 becomes bits 30 and 31, the previous state and the release. Releasing F1 gives (0xC03B
  // << 16) | 1 = 0xC03B0001, with a repeat count of 1.
  DWORD high = scan | (up ? 0xC000u : 0u);
  PostMessageW(focus, up ? WM_KEYUP : WM_KEYDOWN, key, static_cast<LPARAM>((high << 16) | 1));
}

LRESULT KeysProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_HOTKEY) return DefWindowProcW(window, message, wparam, lparam);
  UINT key = High16(lparam);
  bool up = (Low16(lparam) & MOD_KEYUP) != 0;
  Shell& shell = State();
  // Comes before any choice of bar, because the press may have closed the popup; otherwise its
  // release would act on the window beneath.
  if (up) {
    auto taken = std::find(shell.swallowed.begin(), shell.swallowed.end(), key);
    if (taken != shell.swallowed.end()) {
      shell.swallowed.erase(taken);
      return 0;
    }
  }
  Bar* bar = ActiveBar();
  if (bar != nullptr && bar->popup_window != nullptr) {
    // The release of a key pressed before the popup opened, such as the soft key that opened it,
    // is dropped.
    if (up) return 0;
    shell.swallowed.push_back(key);
    switch (key) {
      case VK_UP: bar->selected = FirstChoosable(bar->popups.back(), bar->selected - 1, -1); break;
      case VK_DOWN: bar->selected = FirstChoosable(bar->popups.back(), bar->selected + 1, 1); break;
      // Returns without touching the bar again, since the owner may destroy it while OpenMenu is
      // preparing a submenu.
      case VK_RETURN: case VK_RIGHT: Choose(*bar, bar->selected); return 0;
      case VK_LEFT: case VK_ESCAPE: Up(*bar); return 0;
      case VK_F1: PressButton(*bar, 0); return 0;
      case VK_F2: PressButton(*bar, 1); return 0;
    }
    if (bar->popup_window != nullptr) InvalidateRect(bar->popup_window, nullptr, TRUE);
    return 0;
  }
  if (bar != nullptr) {
    auto found = bar->overrides.find(key);
    // Notification is tested before suppression, so a key with both flags reaches the owner, press
    // and release alike.
    if (found != bar->overrides.end() && (found->second & SHMBOF_NOTIFY)) {
      PostMessageW(bar->owner, WM_HOTKEY, key, lparam);
      return 0;
    }
    if (found != bar->overrides.end() && (found->second & SHMBOF_NODEFAULT)) return 0;
    if ((key == VK_F1 || key == VK_F2) && !up) {
      PressButton(*bar, key == VK_F1 ? 0 : 1);
      return 0;
    }
    // The button acted on the press, so the release of a soft key ends here.
    if (key == VK_F1 || key == VK_F2) return 0;
  }
  ForwardKey(key, lparam);
  return 0;
}

// The first match wins. The pointer refers into the buttons vector and must not be kept across a
// change to it.
Button* ButtonById(Bar& bar, UINT id) {
  for (Button& button : bar.buttons) {
    if (button.id == id) return &button;
  }
  return nullptr;
}

LRESULT BarProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Bar* bar = BarOf(window);
  // Messages sent while CreateWindowExW is still running in MakeBar find no record yet, and
  // neither do those that follow WM_DESTROY.
  if (bar == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_PAINT: PaintBar(window, *bar); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN: {
      RECT client;
      GetClientRect(window, &client);
      PressButton(*bar, static_cast<short>(Low16(lparam)) < client.right / 2 ? 0 : 1);
      return 0;
    }
    case TB_SETBUTTONINFOW: {
      auto* info = reinterpret_cast<TBBUTTONINFOW*>(lparam);
      Button* button = ButtonById(*bar, static_cast<UINT>(wparam));
      if (info == nullptr || info->cbSize != sizeof(TBBUTTONINFOW) || button == nullptr) return 0;
      if ((info->dwMask & TBIF_TEXT) && info->pszText != nullptr) button->text = info->pszText;
      if (info->dwMask & TBIF_STATE) button->state = info->fsState;
      // From here on the button answers to the new id, and messages with the old one no longer
      // find it.
      if (info->dwMask & TBIF_COMMAND) button->id = static_cast<UINT>(info->idCommand);
      InvalidateRect(window, nullptr, TRUE);
      return 1;
    }
    case TB_GETBUTTONINFOW: {
      auto* info = reinterpret_cast<TBBUTTONINFOW*>(lparam);
      Button* button = ButtonById(*bar, static_cast<UINT>(wparam));
      if (info == nullptr || info->cbSize != sizeof(TBBUTTONINFOW) || button == nullptr) return -1;
      if (info->dwMask & TBIF_STATE) info->fsState = button->state;
      if (info->dwMask & TBIF_COMMAND) info->idCommand = static_cast<int>(button->id);
      if ((info->dwMask & TBIF_TEXT) && info->pszText != nullptr && info->cchText > 0) {
        // Cuts the text to fit with its terminator: a cchText of 10 takes at most 9 characters.
        size_t count = std::min<size_t>(button->text.size(), static_cast<size_t>(info->cchText - 1));
        std::copy(button->text.begin(), button->text.begin() + count, info->pszText);
        info->pszText[count] = 0;
      }
      // The answer is the button's index; -1 above stands for failure, as 0 is a valid index.
      return static_cast<LRESULT>(button - bar->buttons.data());
    }
    case TB_SETSTATE:
    case TB_ENABLEBUTTON: {
      Button* button = ButtonById(*bar, static_cast<UINT>(wparam));
      if (button == nullptr) return FALSE;
      if (message == TB_SETSTATE) {
        button->state = static_cast<BYTE>(Low16(lparam));
      } else if (Low16(lparam)) {
        // Indeterminate is cleared too, because PaintBar and PressButton treat such a button as
        // disabled even with the enabled bit set.
        button->state = static_cast<BYTE>((button->state | TBSTATE_ENABLED) & ~TBSTATE_INDETERMINATE);
      } else {
        button->state = static_cast<BYTE>(button->state & ~TBSTATE_ENABLED);
      }
      InvalidateRect(window, nullptr, TRUE);
      return TRUE;
    }
    case TB_GETSTATE: {
      Button* button = ButtonById(*bar, static_cast<UINT>(wparam));
      return button == nullptr ? -1 : button->state;
    }
    case SHCMBM_GETMENU: return reinterpret_cast<LRESULT>(bar->menu);
    case SHCMBM_GETSUBMENU: {
      // Here the button's id comes in lparam, unlike in the messages above.
      Button* button = ButtonById(*bar, static_cast<UINT>(lparam));
      return reinterpret_cast<LRESULT>(button != nullptr ? button->popup : nullptr);
    }
    case SHCMBM_OVERRIDEKEY: {
      UINT mask = Low16(lparam), value = High16(lparam);
      UINT& flags = bar->overrides[static_cast<UINT>(wparam)];
      // Only bits in the mask change: old flags 0x2 with mask 0x3 and value 0x1 become 0x1. A key
      // not seen before starts from 0.
      flags = (flags & ~mask) | (value & mask);
      UpdateKeys();
      return TRUE;
    }
    case WM_DESTROY: {
      // The popup is closed while the record still exists. The record then leaves the map before
      // it is deleted, and UpdateKeys runs last so that it counts only the remaining bars.
      ClosePopup(*bar);
      State().bars.erase(window);
      DestroyMenu(bar->menu);
      delete bar;
      UpdateKeys();
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

Bar* PopupBar(HWND popup) {
  for (auto& [window, bar] : State().bars) {
    if (bar->popup_window == popup) return bar;
  }
  return nullptr;
}

LRESULT PopupProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Bar* bar = PopupBar(window);
  // Null while ShowPopup is still creating the window and after ClosePopup has cleared the record.
  if (bar == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_PAINT: PaintPopup(window, *bar); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN: {
      // The capture delivers points left of or above the popup as negative values, hence the
      // signed conversion.
      int x = static_cast<short>(Low16(lparam)), y = static_cast<short>(High16(lparam));
      RECT client;
      GetClientRect(window, &client);
      if (x < 0 || y < 0 || x >= client.right || y >= client.bottom) {
        // A tap outside: on the bar it presses a button, anywhere else it closes the popup.
        POINT point{x, y};
        ClientToScreen(window, &point);
        RECT bar_rect;
        GetWindowRect(bar->window, &bar_rect);
        // Only the height is compared, as the bar spans the screen's width.
        if (point.y >= bar_rect.top && point.y < bar_rect.bottom) {
          PressButton(*bar, point.x < (bar_rect.left + bar_rect.right) / 2 ? 0 : 1);
        } else {
          ClosePopup(*bar);
        }
        return 0;
      }
      std::vector<menus::ItemView> items;
      menus::Items(bar->popups.back(), &items);
      int top = 1;
      for (size_t i = 0; i < items.size(); ++i) {
        int height = ItemHeight(items[i]);
        if (y >= top && y < top + height) {
          bar->selected = static_cast<int>(i);
          Choose(*bar, static_cast<int>(i));
          // Returns at once, because Choose may have closed the popup or let the owner destroy the
          // bar.
          return 0;
        }
        top += height;
      }
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void RegisterClasses() {
  // The static initialiser runs on the first call only, so each class is registered once.
  static bool done = [] {
    for (auto [name, procedure] : {std::pair<LPCWSTR, WNDPROC>{kBarClass, BarProc},
                                   {kPopupClass, PopupProc}, {kKeysClass, KeysProc}}) {
      WNDCLASSW window_class{};
      window_class.lpfnWndProc = procedure;
      window_class.lpszClassName = name;
      RegisterClassW(&window_class);
    }
    return true;
  }();
  (void)done;
}

}  // namespace

namespace {

// The buttons a menu-bar resource's record lists: u16 menu number, u16 count, then per button
// u16 command, u16 popup position (0xFFFF: none), u16 text length and the text.  False when the
// record is short or names a popup the menu lacks.
bool ReadButtons(const uint8_t* data, size_t size, HMENU menu, std::vector<Button>* buttons) {
  // Reads a little-endian word after a bounds check: bytes 0x34 0x12 give 0x1234. A length that
  // claims more text than the record holds fails here.
  auto word = [&](size_t at, uint16_t* value) {
    if (at + 2 > size) return false;
    *value = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
    return true;
  };
  uint16_t count = 0, number = 0;
  if (!word(0, &number) || !word(2, &count)) return false;
  size_t at = 4;
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t command = 0, position = 0, length = 0;
    if (!word(at, &command) || !word(at + 2, &position) || !word(at + 4, &length)) return false;
    at += 6;
    Button button;
    button.id = command;
    for (uint16_t c = 0; c < length; ++c, at += 2) {
      uint16_t unit = 0;
      if (!word(at, &unit)) return false;
      button.text += static_cast<char16_t>(unit);
    }
    if (position != 0xFFFF) {
      button.popup = GetSubMenu(menu, position);
      if (button.popup == nullptr) return false;
    }
    buttons->push_back(button);
  }
  return true;
}

HWND MakeBar(HWND owner, HMENU menu, const std::vector<Button>* listed);

}  // namespace

HWND CreateMenuBarFromMenu(HWND owner, HMENU menu) { return MakeBar(owner, menu, nullptr); }

namespace {

// On success the bar owns the menu; on failure the caller still does. Without listed buttons, each
// top-level item except separators becomes one.
HWND MakeBar(HWND owner, HMENU menu, const std::vector<Button>* listed) {
  if (owner == nullptr || !IsWindow(owner) || !IsMenu(menu)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  RegisterClasses();
  Shell& shell = State();
  if (shell.keys == nullptr || !IsWindow(shell.keys)) {
    shell.keys = CreateWindowExW(0, kKeysClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // The old window's registrations do not carry over to the new one, so the list is emptied and
    // UpdateKeys registers the keys afresh.
    shell.registered.clear();
  }
  auto* bar = new Bar();
  bar->owner = owner;
  bar->menu = menu;
  std::vector<menus::ItemView> items;
  if (listed != nullptr) {
    bar->buttons = *listed;
  } else {
    menus::Items(menu, &items);
  }
  for (const menus::ItemView& item : items) {
    if (item.flags & MF_SEPARATOR) continue;
    Button button;
    button.popup = (item.flags & MF_POPUP) ? item.popup : nullptr;
    button.id = item.id;
    button.text = item.text;
    // A greyed item becomes a button that is drawn grey and ignores presses until TB_ENABLEBUTTON
    // or TB_SETSTATE changes it.
    if (item.flags & (MF_GRAYED | MF_DISABLED)) button.state = TBSTATE_INDETERMINATE | TBSTATE_ENABLED;
    bar->buttons.push_back(button);
  }
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  // Fills the strip below the work area: a work bottom of 294 on a screen 320 high gives 26 rows,
  // and a missing strip gives 1.
  HWND window = CreateWindowExW(0, kBarClass, u"", 0, 0, work.bottom, width,
                                std::max(1, height - static_cast<int>(work.bottom)), owner,
                                nullptr, nullptr, nullptr);
  if (window == nullptr) {
    delete bar;
    return nullptr;
  }
  bar->window = window;
  // Entered before the window is shown, so BarProc finds the record when painting starts.
  shell.bars[window] = bar;
  ShowWindow(window, SW_SHOWNA);
  UpdateKeys();
  return window;
}

}  // namespace

// A menu bar of a module: its menu and, where the module has it, its button record.
HWND CreateMenuBarFromResource(HWND owner, HINSTANCE module, UINT number) {
  LPCWSTR name = MAKEINTRESOURCEW(number);
  HMENU menu = LoadMenuW(module, name);
  if (menu == nullptr) return nullptr;
  std::vector<Button> buttons;
  bool listed = false;
  // The record shares the menu's number. Without one, the buttons come from the menu itself; one
  // that cannot be read fails the whole call.
  if (HRSRC record = FindResourceW(module, name, RT_RCDATA)) {
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, record)));
    listed = data != nullptr && ReadButtons(data, SizeofResource(module, record), menu, &buttons);
    if (!listed) {
      DestroyMenu(menu);
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
  }
  HWND bar = MakeBar(owner, menu, listed ? &buttons : nullptr);
  // MakeBar takes the menu over only on success.
  if (bar == nullptr) DestroyMenu(menu);
  return bar;
}

}  // namespace host

BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
  if (info == nullptr || info->cbSize != sizeof(SHMENUBARINFO) || info->hwndParent == nullptr ||
      !IsWindow(info->hwndParent)) {
    return host::ShellFail(ERROR_INVALID_PARAMETER);
  }
  info->hwndMB = host::CreateMenuBarFromResource(info->hwndParent, info->hInstRes, info->nToolBarId);
  return info->hwndMB != nullptr;
}

HWND SHFindMenuBar(HWND window) {
  host::Bar* bar = host::BarOwnedBy(window);
  return bar != nullptr ? bar->window : nullptr;
}

// Turns a Back hot key into a Backspace for the focus window, for an owner that receives the key
// through an override. Other messages and keys are ignored.
void SHSendBackToFocusWindow(UINT message, WPARAM, LPARAM lparam) {
  if (message != WM_HOTKEY || host::High16(lparam) != VK_ESCAPE) return;
  HWND focus = GetFocus();
  if (focus == nullptr) return;
  bool up = (host::Low16(lparam) & MOD_KEYUP) != 0;
  // Scan code 0x0E gives 0x000E0001 for a press and 0xC00E0001 for a release.
  LPARAM key = static_cast<LPARAM>((static_cast<DWORD>(0x0E | (up ? 0xC000u : 0u)) << 16) | 1);
  if (up) {
    SendMessageW(focus, WM_KEYUP, VK_BACK, key);
  } else {
    SendMessageW(focus, WM_KEYDOWN, VK_BACK, key);
    // The character is sent by hand, since a key message sent directly does not pass through
    // TranslateMessage in a message loop.
    SendMessageW(focus, WM_CHAR, 8, key);
  }
}

BOOL SHInitDialog(PSHINITDLGINFO info) {
  if (info == nullptr || !IsWindow(info->hDlg)) return host::ShellFail(ERROR_INVALID_PARAMETER);
  if ((info->dwMask & SHIDIM_FLAGS) == 0) return TRUE;
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // The first form reaches from the top of the work area to the bottom of the screen, taking in
  // the bar's strip; the second stays within the work area.
  if (info->dwFlags & SHIDIF_SIZEDLGFULLSCREEN) {
    MoveWindow(info->hDlg, 0, work.top, GetSystemMetrics(SM_CXSCREEN),
               GetSystemMetrics(SM_CYSCREEN) - work.top, TRUE);
  } else if (info->dwFlags & (SHIDIF_SIZEDLG | SHIDIF_FULLSCREENNOMENUBAR)) {
    MoveWindow(info->hDlg, work.left, work.top, work.right - work.left, work.bottom - work.top, TRUE);
  }
  return TRUE;
}
