// The "STATIC" control: a label (left, centred or right, wrapped unless SS_LEFTNOWORDWRAP),
// an icon or bitmap, or a black rectangle; coloured by the parent's WM_CTLCOLORSTATIC answer.
#include <algorithm>

#include "host/controls/ControlCommon.h"
#include "host/resources/Resources.h"

namespace host::controls {
namespace {

// Shows a label, a picture or a solid rectangle from the text, font and image kept for the window.
// StaticProcedure makes the state on WM_CREATE and drops it on WM_NCDESTROY; messages that change
// it mark the window for redrawing, and Paint draws from it later. Paint also writes hollow back
// into the state, where WM_SETTEXT reads it to choose which window to redraw.
struct StaticState {
  std::u16string text;
  HFONT font = nullptr;
  HANDLE image = nullptr;
  bool hollow = false;  // the last drawing filled nothing: the parent shows through
};

StateTable<StaticState>& Statics() {
  static auto* table = new StateTable<StaticState>();
  return *table;
}

DWORD Style(HWND window) { return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)); }

// Draws at the image's own size, without scaling. An icon comes as a colour bitmap and a mask, a
// bitmap alone with mask left null, and that decides how it is copied below.
void DrawImage(HDC dc, const RECT& client, StaticState& state, DWORD style) {
  DWORD kind = style & SS_TYPEMASK;
  HBITMAP colour = nullptr, mask = nullptr;
  int width = 0, height = 0;
  if (kind == SS_ICON) {
    if (!host::resources::IconBitmaps(state.image, &colour, &mask, &width, &height)) return;
  } else {
    BITMAP info{};
    // A handle that GetObjectW does not know as an object leaves the size unknown, so nothing is
    // drawn.
    if (GetObjectW(state.image, sizeof(info), &info) == 0) return;
    colour = state.image;
    width = info.bmWidth;
    height = info.bmHeight;
  }
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, colour);
  int x = client.left, y = client.top;
  if (style & SS_CENTERIMAGE) {
    // An image larger than the window gets a negative shift and is cut evenly on both sides: 48
    // pixels in 32 start at -8.
    x += (client.right - client.left - width) / 2;
    y += (client.bottom - client.top - height) / 2;
  }
  if (mask != nullptr) {
    HDC mask_dc = CreateCompatibleDC(dc);
    HGDIOBJ old_mask = SelectObject(mask_dc, mask);
    // The mask must come first: AND blackens the icon's shape and keeps the background where the
    // mask is white, then OR lays the colours into the black.
    BitBlt(dc, x, y, width, height, mask_dc, 0, 0, SRCAND);
    BitBlt(dc, x, y, width, height, source, 0, 0, SRCPAINT);
    SelectObject(mask_dc, old_mask);
    DeleteDC(mask_dc);
  } else {
    BitBlt(dc, x, y, width, height, source, 0, 0, SRCCOPY);
  }
  // The bitmap has to leave the device context before that is deleted, or it would stay selected
  // and could not be used freely elsewhere.
  SelectObject(source, old);
  DeleteDC(source);
}

void Paint(HWND window, StaticState& state) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc == nullptr) return;
  RECT client;
  GetClientRect(window, &client);
  DWORD style = Style(window), kind = style & SS_TYPEMASK;
  bool hollow = false;
  HBRUSH brush = ParentColours(window, dc, WM_CTLCOLORSTATIC, &hollow);
  state.hollow = hollow;
  if (kind == SS_BLACKRECT) {
    FillSolid(dc, client, kFrameColour);
  } else {
    if (!hollow) FillRect(dc, &client, brush);
    if (style & WS_BORDER) Frame(dc, client, kFrameColour);
    if ((kind == SS_ICON || kind == SS_BITMAP) && state.image != nullptr) {
      DrawImage(dc, client, state, style);
    } else if (kind <= SS_RIGHT || kind == SS_LEFTNOWORDWRAP) {
      // Only the label kinds get here; an icon or bitmap style with no image shows just its
      // background and border.
      HGDIOBJ old = SelectObject(dc, FontOr(state.font));
      RECT text = client;
      // Keeps the text clear of the frame drawn above.
      if (style & WS_BORDER) InflateRect(&text, -2, -1);
      std::u16string label = (style & SS_NOPREFIX) ? state.text : WithoutPrefixes(state.text);
      if (style & SS_CENTERIMAGE) {
        // For a label this style centres one line's height: 12 in a height of 30 moves the top
        // down by 9. Text too tall stays at the top. The font must already be selected, as
        // LineHeight measures with the device context.
        text.top += std::max(0, static_cast<int>(text.bottom - text.top - LineHeight(dc)) / 2);
      }
      int align = kind == SS_CENTER ? 1 : kind == SS_RIGHT ? 2 : 0;
      DrawLines(dc, label, text, align, kind != SS_LEFTNOWORDWRAP);
      SelectObject(dc, old);
    }
  }
  EndPaint(window, &paint);
}

LRESULT StaticProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CREATE) {
    StaticState* state = Statics().Make(window);
    InvalidateRect(window, nullptr, TRUE);  // drawn once it shows
    auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    if (create->lpszName) state->text = create->lpszName;
    DWORD kind = Style(window) & SS_TYPEMASK;
    // An icon or bitmap named by its text ("#NUMBER" or a name) from the creating instance.
    if ((kind == SS_ICON || kind == SS_BITMAP) && !state->text.empty()) {
      // The text stays in the state as well, so WM_GETTEXT still returns the name.
      state->image = kind == SS_ICON ? LoadIconW(create->hInstance, state->text.c_str())
                                     : LoadBitmapW(create->hInstance, state->text.c_str());
    }
    return 0;
  }
  if (message == WM_NCDESTROY) {
    Statics().Take(window);
    return 0;
  }
  StaticState* state = Statics().Get(window);
  if (state == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_PAINT: Paint(window, *state); return 0;
    // Paint fills the background when there is one to fill; erasing here would wipe out the
    // parent's drawing under a hollow label.
    case WM_ERASEBKGND: return 1;
    case WM_SETTEXT: {
      auto* text = reinterpret_cast<LPCWSTR>(lparam);
      // A null pointer clears the label. The text is copied, so the caller may free its buffer.
      state->text = text ? text : u"";
      // Over a hollow background the old text goes only when the parent draws again beneath.
      InvalidateRect(state->hollow && GetParent(window) ? GetParent(window) : window, nullptr, TRUE);
      return TRUE;
    }
    case WM_GETTEXT: return host::controls::CopyWindowText(state->text, wparam, lparam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(state->text.size());
    case WM_SETFONT:
      state->font = reinterpret_cast<HFONT>(wparam);
      // The low word of lparam is the sender's request to redraw at once.
      if (lparam & 0xFFFF) InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(state->font);
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_ENABLE:
    case WM_SIZE: InvalidateRect(window, nullptr, TRUE); return 0;
    case WM_LBUTTONDOWN:
      // Without SS_NOTIFY a tap is swallowed and the parent hears nothing.
      if (Style(window) & SS_NOTIFY) Notify(window, STN_CLICKED);
      return 0;
    // Swaps the handles and deletes neither image; the previous one goes back to the sender.
    case STM_SETIMAGE: {
      HANDLE previous = state->image;
      state->image = reinterpret_cast<HANDLE>(lparam);
      InvalidateRect(window, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(previous);
    }
    case STM_GETIMAGE: return reinterpret_cast<LRESULT>(state->image);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void RegisterStatic() { RegisterControlClass(u"STATIC", StaticProcedure); }

}  // namespace host::controls
