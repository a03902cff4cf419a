// The "BUTTON" control: push buttons (coloured by the parent's WM_CTLCOLORBTN brush), check
// boxes with an optional third "mixed" state, radio buttons, group boxes and owner-drawn
// buttons; clicked with the stylus or the space key.
#include <algorithm>

#include "host/controls/ControlCommon.h"

namespace host::controls {
namespace {

// Keeps a small state per button window and turns stylus, key and program messages into checks,
// redraws and notifications. ButtonProcedure makes the state at WM_CREATE, looks it up for later
// messages and drops it at WM_NCDESTROY; the kind of button is read from the window style for
// every message, so a style change takes effect at once. A stylus lift, a released space key and
// BM_CLICK all end in Click, which changes the check by sending BM_SETCHECK to the window and then
// tells the parent. State changes only invalidate the window; the drawing is done in Paint at the
// next WM_PAINT.
struct ButtonState {
  // Held to 0, 1 or 2 by BM_SETCHECK, the one place that writes it; Click's step through the three
  // states counts on that range.
  int check = BST_UNCHECKED;
  // True from a press until its lift. It is also what makes a lift count as a click, so clearing
  // it early cancels the click.
  bool pushed = false;
  // Borrowed from whoever sent WM_SETFONT and not deleted here; null means the stock system font.
  HFONT font = nullptr;
  std::u16string text;
};

// The table is allocated once and not destroyed, so no static destructor at process exit can pull
// it from under a window that still gets messages.
StateTable<ButtonState>& Buttons() {
  static auto* table = new StateTable<ButtonState>();
  return *table;
}

DWORD Style(HWND window) { return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)); }
DWORD Kind(HWND window) { return Style(window) & BS_TYPEMASK; }
bool IsCheck(DWORD kind) {
  return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE;
}
bool IsRadio(DWORD kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }
bool IsPush(DWORD kind) { return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON; }

void Redraw(HWND window) { InvalidateRect(window, nullptr, TRUE); }

// Checks an automatic radio button and clears the others of its group.
void CheckInGroup(HWND window) {
  HWND parent = GetParent(window);
  std::vector<HWND> siblings;
  for (HWND child = GetWindow(window, GW_HWNDFIRST); child; child = GetWindow(child, GW_HWNDNEXT)) {
    siblings.push_back(child);
  }
  auto at = std::find(siblings.begin(), siblings.end(), window);
  // Without a parent, or when the window is not in the sibling list, there is no group to work on
  // and the check stays as it was.
  if (parent == nullptr || at == siblings.end()) return;
  // Walks back to the nearest sibling with WS_GROUP, the button itself included, or to the first
  // sibling. With A(group) B C D(group) and C clicked, it stops at A.
  auto first = at;
  while (first != siblings.begin() && !(GetWindowLongPtrW(*first, GWL_STYLE) & WS_GROUP)) --first;
  for (auto it = first; it != siblings.end(); ++it) {
    // The next WS_GROUP opens another group. In the example the loop visits A, B and C and stops
    // at D; the test skips the first entry, which usually carries the style itself.
    if (it != first && (GetWindowLongPtrW(*it, GWL_STYLE) & WS_GROUP)) break;
    DWORD kind = static_cast<DWORD>(GetWindowLongPtrW(*it, GWL_STYLE)) & BS_TYPEMASK;
    // Sent as a message so that each sibling's own procedure updates its state and redraws. Plain
    // radio buttons, checks and labels in the group are left alone.
    if (*it != window && kind == BS_AUTORADIOBUTTON) SendMessageW(*it, BM_SETCHECK, BST_UNCHECKED, 0);
  }
  SendMessageW(window, BM_SETCHECK, BST_CHECKED, 0);
}

// Only the automatic kinds change their own check; for the others the parent gets BN_CLICKED and
// decides. The notification comes last, so the parent already reads the new check, and state is
// not used after it because the parent's handler may destroy the window.
void Click(HWND window, ButtonState& state) {
  switch (Kind(window)) {
    case BS_AUTOCHECKBOX:
      SendMessageW(window, BM_SETCHECK, state.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
      break;
    case BS_AUTO3STATE:
      // Cycles unchecked, checked, mixed: 0 to 1, 1 to 2, and 2 to (2 + 1) % 3 = 0.
      SendMessageW(window, BM_SETCHECK, (state.check + 1) % 3, 0);
      break;
    case BS_AUTORADIOBUTTON: CheckInGroup(window); break;
  }
  Notify(window, BN_CLICKED);
}

void DrawMark(HDC dc, const RECT& box, DWORD kind, int check, COLORREF ink) {
  HBRUSH ink_brush = SolidBrush(ink);
  if (IsRadio(kind)) {
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    // Brushes from SolidBrush are shared by all controls, so they are only selected and deselected
    // here, not deleted.
    HGDIOBJ old_brush = SelectObject(dc, SolidBrush(kWindowColour));
    Ellipse(dc, box.left, box.top, box.right, box.bottom);
    if (check == BST_CHECKED) {
      // A box 13 wide gives an inset of 3 and a dot 7 wide; the minimum of 2 keeps a ring visible
      // in very small boxes.
      int inset = std::max(2, (box.right - box.left) / 4);
      SelectObject(dc, ink_brush);
      Ellipse(dc, box.left + inset, box.top + inset, box.right - inset, box.bottom - inset);
    }
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    return;
  }
  FillSolid(dc, box, kWindowColour);
  Frame(dc, box, kFrameColour);
  int size = box.right - box.left;
  if (check == BST_CHECKED) {
    // A tick drawn as two thick strokes.
    int w = std::max(1, size / 8);
    HPEN pen = CreatePen(PS_SOLID, w, ink);
    HGDIOBJ old = SelectObject(dc, pen);
    // For a box of size 10 at the origin the tick runs from (2,5) down to (4,8) and up to (8,2).
    MoveToEx(dc, box.left + size / 5, box.top + size / 2, nullptr);
    LineTo(dc, box.left + size * 2 / 5, box.bottom - size / 4);
    LineTo(dc, box.right - size / 5, box.top + size / 5);
    // The pen was made for this call, so it must leave the context before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
  } else if (check == BST_INDETERMINATE) {
    RECT inner = box;
    // Negative amounts shrink the rectangle: a box 13 wide leaves a grey square of 7.
    InflateRect(&inner, -std::max(2, size / 4), -std::max(2, size / 4));
    FillSolid(dc, inner, kGreyTextColour);
  }
}

void Paint(HWND window, ButtonState& state) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc == nullptr) return;
  RECT client;
  GetClientRect(window, &client);
  DWORD kind = Kind(window);
  bool focused = GetFocus() == window;
  HGDIOBJ old_font = SelectObject(dc, FontOr(state.font));
  std::u16string label = WithoutPrefixes(state.text);
  if (kind == BS_OWNERDRAW) {
    bool hollow;
    // Called for its effect on the context: the parent's text and background colours are in place
    // before it is asked to draw. The brush is not used, as the owner paints the whole button.
    ParentColours(window, dc, WM_CTLCOLORBTN, &hollow);
    DRAWITEMSTRUCT draw{ODT_BUTTON, static_cast<UINT>(GetWindowLongPtrW(window, GWLP_ID)), 0,
                        ODA_DRAWENTIRE,
                        (state.pushed ? ODS_SELECTED : 0u) | (focused ? ODS_FOCUS : 0u) |
                            (IsWindowEnabled(window) ? 0u : ODS_DISABLED),
                        window, dc, client, 0};
    // Sent, not posted, because draw is on this stack frame and dc is valid only until EndPaint.
    SendMessageW(GetParent(window), WM_DRAWITEM, draw.CtlID, reinterpret_cast<LPARAM>(&draw));
  } else if (IsPush(kind)) {
    bool hollow = false;
    HBRUSH brush = ParentColours(window, dc, WM_CTLCOLORBTN, &hollow);
    if (!hollow) FillRect(dc, &client, brush);
    Frame(dc, client, kFrameColour);
    // The default button and the focused one look alike: a second frame one pixel inside the
    // first.
    if (kind == BS_DEFPUSHBUTTON || focused) {
      RECT inner = client;
      InflateRect(&inner, -1, -1);
      Frame(dc, inner, kFrameColour);
    }
    RECT text = client;
    if (state.pushed) OffsetRect(&text, 1, 1);
    int height = LineHeight(dc);
    // Centres one line of text: a client 20 high with a line height of 12 moves the top down by 4.
    // A label taller than the button starts at the top instead of above it.
    text.top += std::max(0, (client.bottom - client.top - height) / 2);
    InflateRect(&text, -3, 0);
    SetBkMode(dc, TRANSPARENT);
    DrawLines(dc, label, text, 1, false);
    if (state.pushed) {
      RECT inner = client;
      InflateRect(&inner, -2, -2);
      Frame(dc, inner, kGreyTextColour);
    }
  } else {
    bool hollow = false;
    // Checks, radio buttons and group boxes ask for a label's colours, not a push button's, so
    // they blend with the text around them.
    HBRUSH brush = ParentColours(window, dc, WM_CTLCOLORSTATIC, &hollow);
    if (!hollow) FillRect(dc, &client, brush);
    SetBkMode(dc, TRANSPARENT);
    int height = LineHeight(dc);
    if (kind == BS_GROUPBOX) {
      // The frame's top edge runs through the middle of the label line, 6 pixels down for a height
      // of 12.
      RECT frame{client.left, client.top + height / 2, client.right, client.bottom};
      Frame(dc, frame, kGreyTextColour);
      int width = TextWidth(dc, label.data(), label.size());
      // Wipes the piece of frame behind the label, 2 pixels wider than the text on each side. With
      // a hollow brush nothing is wiped and the frame stays visible there.
      RECT gap{client.left + 4, client.top, client.left + 8 + width, client.top + height};
      if (!hollow) FillRect(dc, &gap, brush);
      RECT text{client.left + 6, client.top, client.right - 4, client.top + height};
      DrawLines(dc, label, text, 0, false);
    } else {
      // The mark follows the font but stays inside the client: a line height of 16 in a client 20
      // high gives 14, and 7 is the least.
      int box = std::max(7, std::min(height - 2, static_cast<int>(client.bottom - client.top)));
      int top = client.top + (client.bottom - client.top - box) / 2;
      bool left_text = (Style(window) & BS_LEFTTEXT) != 0;
      RECT mark = left_text ? RECT{client.right - box, top, client.right, top + box}
                            : RECT{client.left, top, client.left + box, top + box};
      DrawMark(dc, mark, kind, state.check, IsWindowEnabled(window) ? kTextColour : kGreyTextColour);
      RECT text = left_text ? RECT{client.left, client.top, mark.left - 4, client.bottom}
                            : RECT{mark.right + 4, client.top, client.right, client.bottom};
      text.top += std::max(0, (client.bottom - client.top - height) / 2);
      DrawLines(dc, label, text, 0, (Style(window) & BS_MULTILINE) != 0);
      if (focused) {
        // The focus ring hugs the label with a pixel to spare on each side, and is cut to the room
        // beside the mark when the label is longer.
        int width = std::min<int>(text.right - text.left, TextWidth(dc, label.data(), label.size()) + 2);
        RECT ring{text.left - 1, text.top, text.left + width, text.top + height};
        Frame(dc, ring, kGreyTextColour);
      }
    }
  }
  // The caller's font goes back before EndPaint gives up the context.
  SelectObject(dc, old_font);
  EndPaint(window, &paint);
}

LRESULT ButtonProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CREATE) {
    ButtonState* state = Buttons().Make(window);
    InvalidateRect(window, nullptr, TRUE);  // drawn once it shows
    auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    if (create->lpszName) state->text = create->lpszName;
    return 0;
  }
  if (message == WM_NCDESTROY) {
    // The pointer handed back is dropped at once, which frees the state; messages that come later
    // find none and go to DefWindowProcW.
    Buttons().Take(window);
    return 0;
  }
  ButtonState* state = Buttons().Get(window);
  if (state == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  DWORD kind = Kind(window);
  switch (message) {
    case WM_PAINT: Paint(window, *state); return 0;
    // Claims the erase as done, since Paint fills the background with the parent's brush.
    case WM_ERASEBKGND: return 1;
    case WM_SETTEXT: {
      auto* text = reinterpret_cast<LPCWSTR>(lparam);
      state->text = text ? text : u"";
      Redraw(window);
      return TRUE;
    }
    case WM_GETTEXT: return host::controls::CopyWindowText(state->text, wparam, lparam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(state->text.size());
    case WM_SETFONT:
      state->font = reinterpret_cast<HFONT>(wparam);
      if (lparam & 0xFFFF) Redraw(window);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(state->font);
    case WM_GETDLGCODE:
      if (IsPush(kind)) return DLGC_BUTTON | (kind == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
      if (IsRadio(kind)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (kind == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Losing the focus abandons a press, so a space key released afterwards does not click.
      if (message == WM_KILLFOCUS) state->pushed = false;
      Redraw(window);
      if (Style(window) & BS_NOTIFY) Notify(window, message == WM_SETFOCUS ? BN_SETFOCUS : BN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
    case WM_SIZE: Redraw(window); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (kind == BS_GROUPBOX) return 0;
      if (GetFocus() != window) SetFocus(window);
      // SetFocus runs other windows' handlers, which may destroy this button, so the state is
      // looked up again before use.
      if ((state = Buttons().Get(window)) == nullptr) return 0;
      state->pushed = true;
      SetCapture(window);  // the lift comes here even off the button
      Redraw(window);
      return 0;
    case WM_CAPTURECHANGED:
      if (state->pushed) {
        state->pushed = false;  // the capture was taken away: no click
        Redraw(window);
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!state->pushed) return 0;
      // Cleared before the capture is released: ReleaseCapture brings WM_CAPTURECHANGED, which
      // would otherwise take this lift for a cancelled press.
      state->pushed = false;
      if (GetCapture() == window) ReleaseCapture();
      Redraw(window);
      RECT client;
      GetClientRect(window, &client);
      // The halves of lparam are signed, as a captured lift can be left of or above the button:
      // 0xFFFB must read as -5, not 65531.
      POINT at{static_cast<short>(lparam & 0xFFFF), static_cast<short>((lparam >> 16) & 0xFFFF)};
      if (PtInRect(&client, at)) Click(window, *state);
      return 0;
    }
    case WM_KEYDOWN:
      if (wparam == VK_SPACE && kind != BS_GROUPBOX) {
        state->pushed = true;
        Redraw(window);
      }
      return 0;
    case WM_KEYUP:
      if (wparam == VK_SPACE && state->pushed) {
        state->pushed = false;
        Redraw(window);
        Click(window, *state);
      }
      return 0;
    case BM_CLICK:
      if (IsWindowEnabled(window)) Click(window, *state);
      return 0;
    case BM_GETCHECK: return IsCheck(kind) || IsRadio(kind) ? state->check : BST_UNCHECKED;
    case BM_SETCHECK: {
      int check = static_cast<int>(wparam);
      // Kinds without a third state take "mixed" as checked, and so does any value outside 0 to 2.
      if (check == BST_INDETERMINATE && kind != BS_3STATE && kind != BS_AUTO3STATE) check = BST_CHECKED;
      if (check < 0 || check > 2) check = BST_CHECKED;
      // Push buttons and group boxes ignore the message. An unchanged check is not redrawn, and
      // the parent is not notified in either case.
      if ((IsCheck(kind) || IsRadio(kind)) && state->check != check) {
        state->check = check;
        Redraw(window);
      }
      return 0;
    }
    case BM_GETSTATE:
      return state->check | (state->pushed ? BST_PUSHED : 0) | (GetFocus() == window ? BST_FOCUS : 0);
    case BM_SETSTATE:
      state->pushed = wparam != 0;
      Redraw(window);
      return 0;
    case BM_SETSTYLE: {
      DWORD style = Style(window);
      // Replaces only the low word, which holds the button styles: 0x50010000 with wparam 1
      // becomes 0x50010001, so visibility, child and group bits survive.
      SetWindowLongPtrW(window, GWL_STYLE, (style & ~0xFFFFu) | (wparam & 0xFFFF));
      if (lparam) Redraw(window);
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void RegisterButton() { RegisterControlClass(u"BUTTON", ButtonProcedure); }

}  // namespace host::controls
