// The "SCROLLBAR" control: a range, a page and a position set and read with the scroll
// information record (SBM_SETSCROLLINFO, SBM_GETSCROLLINFO) or the older messages; a tap on
// the track before or after the thumb sends the parent WM_VSCROLL / WM_HSCROLL page steps; the
// thumb dragged sends SB_THUMBTRACK with each move and SB_THUMBPOSITION and SB_ENDSCROLL when it
// is let go, the position in the high word (and as the tracking position of the information
// record).  The bar's own position changes only when the parent sets it.
#include <algorithm>

#include "host/controls/ControlCommon.h"

namespace host::controls {
namespace {

// Draws a scroll bar and turns taps and drags of the stylus into messages to the parent.
// ScrollProcedure makes a ScrollState for the window on WM_CREATE, finds it again for later
// messages and drops it on WM_NCDESTROY. Painting and hit testing both go through Thumb, so what
// is drawn is what can be grabbed. A drag lasts from WM_LBUTTONDOWN on the thumb to WM_LBUTTONUP;
// meanwhile track_pos places the thumb and pos waits for the parent.
enum : WPARAM { SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_ENDSCROLL = 8 };

struct ScrollState {
  int min = 0;
  int max = 100;
  // Zero means no page: the thumb then takes a tenth of the track and positions run up to max
  // itself.
  UINT page = 0;
  int pos = 0;
  bool tracking = false;
  // Has meaning only while tracking is true; it starts from pos when the thumb is taken.
  int track_pos = 0;
  int grab = 0;  // where in the thumb the stylus took it, in pixels from its leading edge
};

StateTable<ScrollState>& Bars() {
  static auto* table = new StateTable<ScrollState>();
  return *table;
}

bool Vertical(HWND window) { return (GetWindowLongPtrW(window, GWL_STYLE) & SBS_VERT) != 0; }

// The highest position: max - page + 1 with a page, else max.
int Top(const ScrollState& state) {
  if (state.page == 0) return state.max;
  // Worked out in 64 bits so that extreme ranges do not overflow. With max 100, a page of 10 gives
  // 91.
  long long top = static_cast<long long>(state.max) - state.page + 1;
  // SBM_SETRANGE can shrink the range below the page; without this floor the top would fall under
  // min and Clamp would get its bounds the wrong way round.
  return static_cast<int>(std::max<long long>(top, state.min));
}

// Gives the thumb in client coordinates and, if asked, the lengths of track and thumb along the
// bar. On a 200 pixel track with range 0 to 100, page 10 and position 45, the size is 200 * 10 /
// 101 = 19 and the offset 181 * 45 / 91 = 89.
RECT Thumb(HWND window, const ScrollState& state, int* span_out = nullptr, int* size_out = nullptr) {
  RECT client;
  GetClientRect(window, &client);
  bool vertical = Vertical(window);
  int span = vertical ? client.bottom - client.top : client.right - client.left;
  long long range = static_cast<long long>(state.max) - state.min + 1;
  int size = range <= 0 ? span
                        : state.page > 0 ? static_cast<int>(span * std::min<long long>(state.page, range) / range)
                                         : std::max(4, span / 10);
  // At least 4 pixels, so that a tiny page still leaves something to grab; the inner min keeps the
  // bounds in order on a track shorter than that.
  size = std::clamp(size, std::min(4, span), span);
  long long travel = Top(state) - state.min;
  const int pos = state.tracking ? state.track_pos : state.pos;
  // No travel means nothing to scroll: the thumb stays at the start and the division by zero is
  // avoided.
  int offset = travel <= 0 ? 0 : static_cast<int>((span - size) * (pos - state.min) / travel);
  if (span_out != nullptr) *span_out = span;
  if (size_out != nullptr) *size_out = size;
  if (vertical) return RECT{client.left, client.top + offset, client.right, client.top + offset + size};
  return RECT{client.left + offset, client.top, client.left + offset + size, client.bottom};
}

void Paint(HWND window, ScrollState& state) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc == nullptr) return;
  bool hollow;
  HBRUSH brush = ParentColours(window, dc, WM_CTLCOLORSCROLLBAR, &hollow);
  (void)brush;
  RECT client;
  GetClientRect(window, &client);
  FillSolid(dc, client, kFaceColour);
  RECT thumb = Thumb(window, state);
  // A disabled bar's thumb has the colour of the track, so just its frame shows.
  FillSolid(dc, thumb, IsWindowEnabled(window) ? kGreyTextColour : kFaceColour);
  Frame(dc, thumb, kFrameColour);
  EndPaint(window, &paint);
}

// Takes a 64-bit position so that a computed one is limited before it is narrowed.
int Clamp(const ScrollState& state, long long pos) {
  return static_cast<int>(std::clamp<long long>(pos, state.min, Top(state)));
}

LRESULT ScrollProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CREATE) {
    Bars().Make(window);
    InvalidateRect(window, nullptr, TRUE);  // drawn once it shows
    return 0;
  }
  if (message == WM_NCDESTROY) {
    Bars().Take(window);
    return 0;
  }
  ScrollState* state = Bars().Get(window);
  if (state == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_PAINT: Paint(window, *state); return 0;
    // Paint fills the whole client area itself, so erasing first would add nothing but flicker.
    case WM_ERASEBKGND: return 1;
    case WM_ENABLE:
    case WM_SIZE: InvalidateRect(window, nullptr, TRUE); return 0;
    case SBM_SETSCROLLINFO: {
      auto* info = reinterpret_cast<const SCROLLINFO*>(lparam);
      // The size four bytes shorter is the record without its last field, nTrackPos, which is not
      // read here. Any other size changes nothing.
      if (info == nullptr || (info->cbSize != sizeof(SCROLLINFO) && info->cbSize != sizeof(SCROLLINFO) - 4)) {
        return 0;
      }
      // The range goes first, because the page is limited by it and the position by both.
      if (info->fMask & SIF_RANGE) {
        state->min = info->nMin;
        state->max = std::max(info->nMin, info->nMax);
      }
      if (info->fMask & SIF_PAGE) {
        long long range = static_cast<long long>(state->max) - state->min + 1;
        state->page = static_cast<UINT>(std::min<long long>(info->nPage, range));
      }
      if (info->fMask & SIF_POS) state->pos = info->nPos;
      // Done even without SIF_POS, since a new range or page can strand the old position: at 95 in
      // 0 to 100, a new page of 10 moves it to 91.
      state->pos = Clamp(*state, state->pos);
      if (wparam) InvalidateRect(window, nullptr, TRUE);
      return state->pos;
    }
    case SBM_GETSCROLLINFO: {
      auto* info = reinterpret_cast<SCROLLINFO*>(lparam);
      if (info == nullptr) return FALSE;
      if (info->fMask & SIF_RANGE) {
        info->nMin = state->min;
        info->nMax = state->max;
      }
      if (info->fMask & SIF_PAGE) info->nPage = state->page;
      if (info->fMask & SIF_POS) info->nPos = state->pos;
      if (info->fMask & SIF_TRACKPOS) info->nTrackPos = state->tracking ? state->track_pos : state->pos;
      return TRUE;
    }
    case SBM_SETPOS: {
      int previous = state->pos;
      state->pos = Clamp(*state, static_cast<int>(wparam));
      if (lparam) InvalidateRect(window, nullptr, TRUE);
      return previous;
    }
    case SBM_GETPOS: return state->pos;
    case SBM_SETRANGE: {
      state->min = static_cast<int>(wparam);
      state->max = std::max(state->min, static_cast<int>(lparam));
      int previous = state->pos;
      state->pos = Clamp(*state, state->pos);
      // The answer is the position from before the clamp; the page is left as it was and nothing
      // is redrawn.
      return previous;
    }
    case SBM_GETRANGE:
      if (wparam) *reinterpret_cast<int*>(wparam) = state->min;
      if (lparam) *reinterpret_cast<int*>(lparam) = state->max;
      return 0;
    case WM_LBUTTONDOWN: {
      RECT thumb = Thumb(window, *state);
      int at = Vertical(window) ? static_cast<short>((lparam >> 16) & 0xFFFF) : static_cast<short>(lparam & 0xFFFF);
      int start = Vertical(window) ? thumb.top : thumb.left;
      int end = Vertical(window) ? thumb.bottom : thumb.right;
      if (at >= start && at < end) {
        state->tracking = true;
        state->track_pos = state->pos;
        state->grab = at - start;
        // Capture keeps the moves and the release coming here when the stylus slides off the bar.
        SetCapture(window);
        return 0;
      }
      SendMessageW(GetParent(window), Vertical(window) ? WM_VSCROLL : WM_HSCROLL,
                   at < start ? SB_PAGEUP : SB_PAGEDOWN, reinterpret_cast<LPARAM>(window));
      return 0;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
      if (!state->tracking) return 0;
      const bool vertical = Vertical(window);
      // Read as signed, because under capture the stylus may be left of or above the window.
      int at = vertical ? static_cast<short>((lparam >> 16) & 0xFFFF) : static_cast<short>(lparam & 0xFFFF);
      int span = 0, size = 0;
      Thumb(window, *state, &span, &size);
      // The thumb's leading edge follows the stylus; its place on the track is the position.
      long long travel = Top(*state) - state->min;
      int room = span - size;
      // The reverse of Thumb's offset, with half of room added to round to the nearest. In the
      // example there, an edge at 89 gives (89 * 91 + 90) / 181 = 45 again.
      long long pos = room <= 0 ? state->min : state->min + (static_cast<long long>(at - state->grab) * travel + room / 2) / room;
      const int previous = state->track_pos;
      state->track_pos = Clamp(*state, pos);
      const UINT scroll = vertical ? WM_VSCROLL : WM_HSCROLL;
      const LPARAM bar = reinterpret_cast<LPARAM>(window);
      // The high word holds 16 bits, so 70000 arrives as 4464; the whole value can be read with
      // SIF_TRACKPOS.
      const WPARAM at_pos = static_cast<WPARAM>(static_cast<uint16_t>(state->track_pos)) << 16;
      if (message == WM_MOUSEMOVE) {
        if (state->track_pos != previous) {
          InvalidateRect(window, nullptr, TRUE);
          SendMessageW(GetParent(window), scroll, SB_THUMBTRACK | at_pos, bar);
        }
        return 0;
      }
      // Sent while tracking is still true, so that a parent asking for SIF_TRACKPOS in its handler
      // gets the place of release and not the old pos.
      SendMessageW(GetParent(window), scroll, SB_THUMBPOSITION | at_pos, bar);
      state->tracking = false;
      if (GetCapture() == window) ReleaseCapture();
      // The thumb is placed by pos again, so it springs back if the parent did not take up the new
      // position.
      InvalidateRect(window, nullptr, TRUE);
      SendMessageW(GetParent(window), scroll, SB_ENDSCROLL, bar);
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void RegisterScrollBar() { RegisterControlClass(u"SCROLLBAR", ScrollProcedure); }

}  // namespace host::controls
