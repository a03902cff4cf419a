// The "EDIT" control: single- and multi-line text with a selection, a text limit, read-only
// mode, word wrap (multi-line without ES_AUTOHSCROLL), scrolling to the caret, one level of
// undo, the clipboard, and the device's input mode (EM_SETINPUTMODE / EM_GETINPUTMODE).
#include <algorithm>
#include <cstring>

#include "host/controls/ControlCommon.h"
#include "host/dialogs/Dialogs.h"
#include "host/system/System.h"

namespace host::controls {
namespace {

// Holds a text with a selection and edits it in response to keys, stylus and messages. Characters,
// deletions and pastes all become "replace the selection" and pass through ReplaceSelection, which
// applies the limit, saves the undo copy, moves the caret, scrolls, redraws and notifies the
// parent; setting the whole text and undoing are handled apart from it. WM_CHAR brings typed text
// and control codes, WM_KEYDOWN brings movement and Delete. Line positions are not stored: Lines
// lays the text out anew whenever painting, hit testing or a line message needs them, so they
// always match the current text, font and width.
constexpr size_t kDefaultLimit = 30000;
constexpr size_t kMaxLimit = 0x7FFFFFFE;
constexpr int kMargin = 2;

struct EditState {
  std::u16string text;
  // Anchor and caret are offsets in UTF-16 units from 0 to the text's size. Either may be the
  // larger; equal means no selection.
  size_t anchor = 0;  // the selection runs from anchor to caret
  size_t caret = 0;
  // Applies to what goes through ReplaceSelection; text given at creation or by WM_SETTEXT may be
  // longer.
  size_t limit = kDefaultLimit;
  bool modified = false;
  // Only stored and given back; it does not affect typing here.
  LPARAM input_mode = 1;
  HFONT font = nullptr;
  size_t first_line = 0;  // multi-line: the first line shown
  int scroll_x = 0;       // single-line: pixels scrolled off to the left
  // When not zero, this character is shown in place of each unit of the text.
  WCHAR password = 0;
  // A copy of the whole text from before the last edit, meaningful only while can_undo is set.
  std::u16string undo_text;
  size_t undo_caret = 0;
  bool can_undo = false;
};

StateTable<EditState>& Edits() {
  static auto* table = new StateTable<EditState>();
  return *table;
}

DWORD Style(HWND window) { return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)); }
bool Multiline(HWND window) { return (Style(window) & ES_MULTILINE) != 0; }

// The area for text, inside border and margins. A bordered client of 100 by 20 gives 3 to 97
// across and 2 to 18 down; with WS_VSCROLL the right edge drops to 91 to leave room for the bar.
RECT TextRect(HWND window) {
  RECT rect;
  GetClientRect(window, &rect);
  int inset = (Style(window) & WS_BORDER) ? 1 : 0;
  InflateRect(&rect, -(kMargin + inset), -(1 + inset));
  if (Style(window) & WS_VSCROLL) rect.right -= 6;
  return rect;
}

// A context with the control's font, for measuring; released by the caller.
struct MeasureDc {
  explicit MeasureDc(HWND window, const EditState& state) : window_(window) {
    dc = GetDC(window);
    old = SelectObject(dc, FontOr(state.font));
  }
  ~MeasureDc() {
    // The previous font is selected back before the context is released, so the control's font
    // does not stay in it.
    SelectObject(dc, old);
    ReleaseDC(window_, dc);
  }
  HDC dc;
  HGDIOBJ old;

 private:
  HWND window_;
};

// The mask has exactly as many units as the text, so offsets measured on what is shown are valid
// in the text too.
std::u16string Shown(const EditState& state) {
  if (state.password == 0) return state.text;
  return std::u16string(state.text.size(), state.password);
}

// Gives at least one line. Masked text is laid out by its mask, so breaks fall where they are
// drawn.
std::vector<TextLine> Lines(HWND window, const EditState& state, HDC dc) {
  if (!Multiline(window)) return {TextLine{0, state.text.size()}};
  RECT rect = TextRect(window);
  bool wrap = (Style(window) & ES_AUTOHSCROLL) == 0;
  return LayOutText(dc, Shown(state), rect.right - rect.left, wrap);
}

size_t LineOf(const std::vector<TextLine>& lines, size_t index) {
  for (size_t i = lines.size(); i-- > 0;) {
    if (lines[i].start <= index) return i;
  }
  return 0;
}

void Redraw(HWND window) { InvalidateRect(window, nullptr, TRUE); }

void ScrollToCaret(HWND window, EditState& state) {
  MeasureDc measure(window, state);
  RECT rect = TextRect(window);
  if (Multiline(window)) {
    auto lines = Lines(window, state, measure.dc);
    size_t line = LineOf(lines, state.caret);
    int height = std::max(LineHeight(measure.dc), 1);
    // Counts whole lines only: 50 pixels at a height of 12 show 4. At least 1 keeps the sums below
    // from going wrong in a tiny window.
    size_t visible = std::max<size_t>(1, (rect.bottom - rect.top) / height);
    if (line < state.first_line) state.first_line = line;
    if (line >= state.first_line + visible) state.first_line = line + 1 - visible;
  } else {
    std::u16string shown = Shown(state);
    int x = TextWidth(measure.dc, shown.data(), state.caret);
    int width = rect.right - rect.left;
    if (x < state.scroll_x) state.scroll_x = x;
    // Leaves the caret on the last pixel column: x = 150 in a width of 100 scrolls by 51, so the
    // caret is drawn at 99.
    if (x > state.scroll_x + width - 1) state.scroll_x = x - width + 1;
    if (state.scroll_x < 0) state.scroll_x = 0;
  }
}

size_t SelStart(const EditState& state) { return std::min(state.anchor, state.caret); }
size_t SelEnd(const EditState& state) { return std::max(state.anchor, state.caret); }

// Must run before the text changes; the copy it takes replaces the earlier one, hence a single
// level of undo.
void Remember(EditState& state) {
  state.undo_text = state.text;
  state.undo_caret = state.caret;
  state.can_undo = true;
}

// Replaces the selection with text, as far as the limit allows; false when nothing fitted.
bool ReplaceSelection(HWND window, EditState& state, std::u16string text, bool notify) {
  // A single-line edit keeps only what comes before the first line break, so pasting several lines
  // inserts the first.
  if (!Multiline(window)) {
    size_t cut = text.find_first_of(u"\r\n");
    if (cut != std::u16string::npos) text.resize(cut);
  }
  size_t start = SelStart(state), end = SelEnd(state);
  // Room counts the selection as already gone: limit 10, text 8 and 3 selected leave 5. The inner
  // min stops the subtraction from wrapping when the text is already over the limit.
  size_t room = state.limit - std::min(state.limit, state.text.size() - (end - start));
  bool cut_short = text.size() > room;
  if (cut_short) {
    text.resize(room);
    // When the cut falls inside a surrogate pair, the leading half left at the end is dropped too.
    if (!text.empty() && text.back() >= 0xD800 && text.back() < 0xDC00) text.pop_back();
  }
  // Nothing to insert and nothing to delete: returning before Remember keeps the earlier undo
  // copy. Empty text with a selection goes on, and that is how deletions are done.
  if (text.empty() && start == end) {
    if (cut_short) Notify(window, EN_MAXTEXT);
    return false;
  }
  Remember(state);
  state.text.replace(start, end - start, text);
  state.caret = state.anchor = start + text.size();
  state.modified = true;
  // Scrolling comes before the parent hears of the change, so a handler that asks for the first
  // visible line gets the new one.
  ScrollToCaret(window, state);
  Redraw(window);
  if (notify) {
    Notify(window, EN_UPDATE);
    Notify(window, EN_CHANGE);
  }
  if (cut_short) Notify(window, EN_MAXTEXT);
  return true;
}

// The second half of a surrogate pair. Caret movement tests for it so as not to stop between the
// halves.
bool IsLow(WCHAR c) { return c >= 0xDC00 && c < 0xE000; }

// With extend (Shift held) the selection grows or shrinks from its anchor to the new caret.
void MoveCaret(HWND window, EditState& state, size_t to, bool extend = false) {
  // The target is held to the text's end; without extend the anchor follows and the selection
  // collapses.
  state.caret = std::min(to, state.text.size());
  if (!extend) state.anchor = state.caret;
  ScrollToCaret(window, state);
  Redraw(window);
}

void CopySelection(const EditState& state) {
  size_t start = SelStart(state), end = SelEnd(state);
  // With nothing selected the clipboard keeps its content, and masked text is not copied out.
  if (start == end || state.password != 0) return;
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  size_t count = end - start;
  // One unit more for the terminator: 3 selected characters take 8 bytes.
  HLOCAL memory = LocalAlloc(LMEM_MOVEABLE, (count + 1) * sizeof(WCHAR));
  if (memory != nullptr) {
    auto* out = static_cast<WCHAR*>(memory);
    std::memcpy(out, state.text.data() + start, count * sizeof(WCHAR));
    out[count] = 0;
    // On success the clipboard owns the block and it must not be freed here; on failure it is
    // still ours.
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) LocalFree(memory);
  }
  CloseClipboard();
}

void Paste(HWND window, EditState& state) {
  if (!OpenClipboard(nullptr)) return;
  std::u16string text;
  // The block belongs to the clipboard, so its text is copied before closing.
  if (const auto* data = static_cast<const WCHAR*>(GetClipboardData(CF_UNICODETEXT))) text = data;
  // Closed before the text is changed, so a parent that reacts to the change can open the
  // clipboard itself.
  CloseClipboard();
  if (!text.empty()) ReplaceSelection(window, state, text, true);
}

// Turns client coordinates into a text offset; points outside the text give the nearest row and
// its start or end.
size_t IndexAtPoint(HWND window, EditState& state, int px, int py) {
  MeasureDc measure(window, state);
  RECT rect = TextRect(window);
  std::u16string shown = Shown(state);
  auto lines = Lines(window, state, measure.dc);
  size_t line = 0;
  int x = px - rect.left;
  if (Multiline(window)) {
    int height = std::max(LineHeight(measure.dc), 1);
    int row = (py - rect.top) / height;
    // A point above the text counts as the first line shown, one below the last line as the last
    // line.
    line = std::min(lines.size() - 1, state.first_line + static_cast<size_t>(std::max(row, 0)));
  } else {
    // Adds back the pixels scrolled off, since widths are measured from the start of the text.
    x += state.scroll_x;
  }
  const TextLine& at = lines[line];
  size_t best = at.start;
  for (size_t i = 0; i <= at.length; ++i) {
    int w = TextWidth(measure.dc, shown.data() + at.start, i);
    int next = i < at.length ? TextWidth(measure.dc, shown.data() + at.start, i + 1) : w;
    best = at.start + i;
    // The caret goes to the nearer side of a character. With characters 10 wide the limits lie at
    // 5, 15 and so on: x = 12 gives index 1, x = 16 gives index 2. At the line's end both widths
    // are equal and best is already the end.
    if (x < (w + next) / 2) break;
  }
  return best;
}

void Paint(HWND window, EditState& state) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc == nullptr) return;
  DWORD style = Style(window);
  // Read-only and disabled edits ask the parent for label colours instead of edit colours.
  bool greyed = (style & ES_READONLY) || !IsWindowEnabled(window);
  bool hollow = false;
  HBRUSH brush = ParentColours(window, dc, greyed ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, &hollow);
  RECT client;
  GetClientRect(window, &client);
  if (!hollow) FillRect(dc, &client, brush);
  if (style & WS_BORDER) Frame(dc, client, kFrameColour);
  HGDIOBJ old = SelectObject(dc, FontOr(state.font));
  // Read after ParentColours, so it is the colour the parent chose; the loop below changes the
  // context's own.
  COLORREF text_colour = GetTextColor(dc);
  RECT rect = TextRect(window);
  // Keeps half-visible lines and scrolled text out of the margins, the border and the bar.
  IntersectClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
  std::u16string shown = Shown(state);
  auto lines = Lines(window, state, dc);
  int height = LineHeight(dc);
  bool focused = GetFocus() == window;
  bool show_selection = focused || (style & ES_NOHIDESEL);
  size_t sel_start = SelStart(state), sel_end = SelEnd(state);
  // Otherwise the text's background would be painted over the selection band.
  SetBkMode(dc, TRANSPARENT);
  int y = rect.top;
  size_t first = Multiline(window) ? state.first_line : 0;
  for (size_t i = first; i < lines.size() && y < rect.bottom; ++i, y += height) {
    const TextLine& line = lines[i];
    int x0 = rect.left - (Multiline(window) ? 0 : state.scroll_x);
    const char16_t* chars = shown.data() + line.start;
    if (show_selection && sel_start < sel_end) {
      // Cuts the selection to this line: 2 to 9 on a line covering 5 to 8 gives 5 to 8, the whole
      // line. A selection that lies elsewhere gives a equal to b, and no band.
      size_t a = std::clamp(sel_start, line.start, line.start + line.length);
      size_t b = std::clamp(sel_end, line.start, line.start + line.length);
      if (a < b) {
        RECT band{x0 + TextWidth(dc, chars, a - line.start), y,
                  x0 + TextWidth(dc, chars, b - line.start), y + height};
        FillSolid(dc, band, kHighlightColour);
      }
    }
    // Characters one run at a time, so that selected ones are drawn in the highlight colour.
    size_t pos = 0;
    while (pos < line.length) {
      size_t index = line.start + pos;
      bool selected = show_selection && index >= sel_start && index < sel_end;
      // Extends the run while the characters are on the same side of the selection: "abcdef" with
      // 2 to 4 selected is drawn as "ab", "cd" and "ef".
      size_t run = pos;
      while (run < line.length &&
             (show_selection && line.start + run >= sel_start && line.start + run < sel_end) == selected) {
        ++run;
      }
      SetTextColor(dc, selected ? kHighlightTextColour : text_colour);
      // Each run is placed by the width of all the text before it, the same measure the band and
      // the caret use, so they line up.
      ExtTextOutW(dc, x0 + TextWidth(dc, chars, pos), y, 0, nullptr, chars + pos,
                  static_cast<UINT>(run - pos), nullptr);
      pos = run;
    }
    // The caret is drawn as part of the text, one pixel wide, and only when nothing is selected.
    // LineOf picks one line for it, as the end of a wrapped line and the start of the next share
    // an offset.
    if (focused && sel_start == sel_end) {
      size_t caret_line = LineOf(lines, state.caret);
      if (caret_line == i) {
        int cx = x0 + TextWidth(dc, chars, state.caret - line.start);
        RECT caret{cx, y, cx + 1, y + height};
        FillSolid(dc, caret, text_colour);
      }
    }
  }
  if ((style & WS_VSCROLL) && lines.size() > 0) {
    RECT bar{rect.right + 1, client.top + 1, client.right - 1, client.bottom - 1};
    FillSolid(dc, bar, kFaceColour);
    size_t visible = std::max<size_t>(1, (rect.bottom - rect.top) / std::max(height, 1));
    if (lines.size() > visible) {
      int span = bar.bottom - bar.top;
      int top = bar.top + static_cast<int>(span * state.first_line / lines.size());
      int size = std::max(4, static_cast<int>(span * visible / lines.size()));
      RECT thumb{bar.left, top, bar.right, std::min<int>(bar.bottom, top + size)};
      FillSolid(dc, thumb, kGreyTextColour);
    }
  }
  SelectObject(dc, old);
  EndPaint(window, &paint);
}

void Char(HWND window, EditState& state, WCHAR c) {
  DWORD style = Style(window);
  // A read-only edit still allows copying (Ctrl+C arrives as character 3); every other character
  // is ignored.
  if (style & ES_READONLY) {
    if (c == 3) CopySelection(state);
    return;
  }
  switch (c) {
    // Ctrl with a letter arrives as the letter's place in the alphabet: 3 is C, 22 is V, 24 is X
    // and 26 is Z.
    case 3: CopySelection(state); return;
    case 22: Paste(window, state); return;
    case 24:
      CopySelection(state);
      ReplaceSelection(window, state, u"", true);
      return;
    case 26: SendMessageW(window, EM_UNDO, 0, 0); return;
    case VK_BACK: {
      if (SelStart(state) == SelEnd(state)) {
        if (state.caret == 0) return;
        // Selects backwards what one press should remove. In "a\r\n" with the caret at 3, from is
        // 2, then 1 because CR LF goes as one; a surrogate pair goes whole in the same way.
        size_t from = state.caret - 1;
        if (from > 0 && IsLow(state.text[from])) --from;
        if (from > 0 && state.text[from] == u'\n' && state.text[from - 1] == u'\r') --from;
        state.anchor = from;
      }
      ReplaceSelection(window, state, u"", true);
      return;
    }
    case VK_RETURN:
      // Without ES_WANTRETURN the key inserts nothing.
      if (Multiline(window) && (style & ES_WANTRETURN)) ReplaceSelection(window, state, u"\r\n", true);
      return;
  }
  // Drops the control codes not handled above; a tab is kept, but only for multi-line edits.
  if (c < 0x20 && c != VK_TAB) return;
  if (c == VK_TAB && !Multiline(window)) return;
  // Tests typed characters only; pasted or inserted text is not held to digits.
  if ((style & ES_NUMBER) && (c < u'0' || c > u'9')) {
    MessageBeep(0xFFFFFFFFu);
    return;
  }
  // Changes the case of ASCII letters only, whose two forms lie 32 apart: 'a' is 97 and 'A' is 65.
  if ((style & ES_UPPERCASE) && c >= u'a' && c <= u'z') c = static_cast<WCHAR>(c - 32);
  if ((style & ES_LOWERCASE) && c >= u'A' && c <= u'Z') c = static_cast<WCHAR>(c + 32);
  // Beeps when the limit left no room for the character.
  if (!ReplaceSelection(window, state, std::u16string(1, c), true)) MessageBeep(0xFFFFFFFFu);
}

void Key(HWND window, EditState& state, UINT key) {
  MeasureDc measure(window, state);
  auto lines = Lines(window, state, measure.dc);
  size_t line = LineOf(lines, state.caret);
  // GetKeyState gives a negative value while the key is down.
  bool extend = GetKeyState(VK_SHIFT) < 0;
  switch (key) {
    case VK_LEFT: {
      size_t to = state.caret;
      // With a selection and no Shift, the arrow only collapses it to the side it points to.
      if (!extend && SelStart(state) != SelEnd(state)) to = SelStart(state);
      else if (to > 0) {
        --to;
        // Steps over a surrogate pair or a CR LF as one, so the caret does not stop in the middle.
        if (to > 0 && IsLow(state.text[to])) --to;
        if (to > 0 && state.text[to] == u'\n' && state.text[to - 1] == u'\r') --to;
      }
      MoveCaret(window, state, to, extend);
      return;
    }
    case VK_RIGHT: {
      size_t to = state.caret;
      if (!extend && SelStart(state) != SelEnd(state)) to = SelEnd(state);
      else if (to < state.text.size()) {
        // In "a\r\nb" with the caret at 1, this moves past the CR and the next line past the LF,
        // to 3.
        if (state.text[to] == u'\r' && to + 1 < state.text.size() && state.text[to + 1] == u'\n') ++to;
        ++to;
        if (to < state.text.size() && IsLow(state.text[to])) ++to;
      }
      MoveCaret(window, state, to, extend);
      return;
    }
    case VK_HOME: MoveCaret(window, state, lines[line].start, extend); return;
    case VK_END: MoveCaret(window, state, lines[line].start + lines[line].length, extend); return;
    case VK_UP:
    case VK_DOWN: {
      if (!Multiline(window)) return;
      if ((key == VK_UP && line == 0) || (key == VK_DOWN && line + 1 >= lines.size())) return;
      // The column is counted in characters, not pixels. From column 8 to a line of 3 characters
      // the caret lands at that line's end, and the old column is not remembered.
      size_t column = state.caret - lines[line].start;
      const TextLine& target = lines[key == VK_UP ? line - 1 : line + 1];
      MoveCaret(window, state, target.start + std::min(column, target.length), extend);
      return;
    }
    case VK_DELETE: {
      // Delete arrives as a key, not a character, so the read-only test in Char does not cover it.
      if (Style(window) & ES_READONLY) return;
      if (SelStart(state) == SelEnd(state)) {
        if (state.caret >= state.text.size()) return;
        size_t to = state.caret + 1;
        if (state.text[state.caret] == u'\r' && to < state.text.size() && state.text[to] == u'\n') ++to;
        if (to < state.text.size() && IsLow(state.text[to])) ++to;
        // The anchor goes after the caret, which selects the next character, pair or CR LF for
        // ReplaceSelection to remove.
        state.anchor = to;
      }
      ReplaceSelection(window, state, u"", true);
      return;
    }
  }
}

LRESULT EditProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CREATE) {
    EditState* state = Edits().Make(window);
    InvalidateRect(window, nullptr, TRUE);  // drawn once it shows
    auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    if (create->lpszName) state->text = create->lpszName;
    // The style decides here, as in WM_SETTEXT: a single-line edit holds no line breaks, which
    // lets Lines treat its text as one line.
    if (!Multiline(window)) {
      size_t cut = state->text.find_first_of(u"\r\n");
      if (cut != std::u16string::npos) state->text.resize(cut);
    }
    if (Style(window) & ES_PASSWORD) state->password = u'*';
    return 0;
  }
  if (message == WM_NCDESTROY) {
    // Frees the state at once, as the pointer handed back is not kept.
    Edits().Take(window);
    return 0;
  }
  EditState* state = Edits().Get(window);
  if (state == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_PAINT: Paint(window, *state); return 0;
    // Paint fills the background itself, so no separate erase is needed.
    case WM_ERASEBKGND: return 1;
    case WM_SETTEXT: {
      auto* text = reinterpret_cast<LPCWSTR>(lparam);
      state->text = text ? text : u"";
      if (!Multiline(window)) {
        size_t cut = state->text.find_first_of(u"\r\n");
        if (cut != std::u16string::npos) state->text.resize(cut);
      }
      // Offsets, scrolling and the undo copy belong to the old text and could point past the end
      // of the new one.
      state->anchor = state->caret = 0;
      state->first_line = 0;
      state->scroll_x = 0;
      state->modified = false;
      state->can_undo = false;
      Redraw(window);
      // Only a single-line edit reports text set by the program.
      if (!Multiline(window)) Notify(window, EN_CHANGE);
      return TRUE;
    }
    case WM_GETTEXT: return host::controls::CopyWindowText(state->text, wparam, lparam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(state->text.size());
    case WM_SETFONT:
      state->font = reinterpret_cast<HFONT>(wparam);
      if ((lparam & 0xFFFF)) Redraw(window);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(state->font);
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      // Asks the dialog to leave it every key, so that Return reaches the edit as a character.
      if (Multiline(window) && (Style(window) & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETFOCUS:
      Redraw(window);
      Notify(window, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      Redraw(window);
      Notify(window, EN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
    case WM_SIZE: Redraw(window); return 0;
    case WM_CHAR: Char(window, *state, static_cast<WCHAR>(wparam)); return 0;
    case WM_KEYDOWN:
      // A multi-line edit takes every key in a dialog; Escape still closes the dialog (and
      // only a dialog: the formula bar's edit lives in a main window).
      int units_x, units_y;
      if (wparam == VK_ESCAPE && Multiline(window) &&
          host::dialogs::DialogBaseUnits(GetParent(window), &units_x, &units_y)) {
        // Posted, so the dialog closes only after this key message has been dealt with.
        PostMessageW(GetParent(window), WM_CLOSE, 0, 0);
        return 0;
      }
      Key(window, *state, static_cast<UINT>(wparam));
      return 0;
    case WM_LBUTTONDOWN:
      if (GetFocus() != window) SetFocus(window);
      // SetFocus runs other handlers, which may destroy this edit, so the state is fetched again.
      if ((state = Edits().Get(window)) == nullptr) return 0;
      SetCapture(window);  // the drag goes on outside the edit
      // Without Shift this also sets the anchor, the fixed end from which a drag then extends.
      MoveCaret(window, *state,
                IndexAtPoint(window, *state, static_cast<short>(lparam & 0xFFFF),
                             static_cast<short>((lparam >> 16) & 0xFFFF)),
                GetKeyState(VK_SHIFT) < 0);
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == window) ReleaseCapture();
      return 0;
    case WM_MOUSEMOVE:
      if (wparam & 1) {  // dragging with the stylus down extends the selection
        // Moves the caret alone and leaves the anchor where the press put it.
        state->caret = IndexAtPoint(window, *state, static_cast<short>(lparam & 0xFFFF),
                                    static_cast<short>((lparam >> 16) & 0xFFFF));
        ScrollToCaret(window, *state);
        Redraw(window);
      }
      return 0;
    case EM_GETSEL: {
      DWORD start = static_cast<DWORD>(SelStart(*state)), end = static_cast<DWORD>(SelEnd(*state));
      if (wparam) *reinterpret_cast<DWORD*>(wparam) = start;
      if (lparam) *reinterpret_cast<DWORD*>(lparam) = end;
      // The packed answer has 16 bits for each end, so larger offsets read 0xFFFF: 5 to 70000
      // gives 0xFFFF0005. The pointers above receive the full values.
      return static_cast<LRESULT>(std::min<DWORD>(start, 0xFFFF) | (std::min<DWORD>(end, 0xFFFF) << 16));
    }
    case EM_SETSEL: {
      // Narrowed to int first so that -1 is seen as negative, whatever the width of wparam.
      auto start = static_cast<intptr_t>(static_cast<int>(wparam));
      auto end = static_cast<intptr_t>(static_cast<int>(lparam));
      size_t size = state->text.size();
      if (start < 0) {
        state->anchor = state->caret;  // no selection, the caret stays
      } else {
        size_t a = std::min<size_t>(start, size);
        // A negative end means the end of the text, so (0, -1) selects everything. Both ends are
        // held to the text's size; the view is not scrolled, EM_SCROLLCARET does that.
        size_t b = end < 0 ? size : std::min<size_t>(end, size);
        state->anchor = a;
        state->caret = b;
      }
      Redraw(window);
      return 0;
    }
    case EM_REPLACESEL: {
      auto* text = reinterpret_cast<LPCWSTR>(lparam);
      ReplaceSelection(window, *state, text ? text : u"", true);
      // A caller that passes zero wants no undo, so the copy ReplaceSelection has just made is
      // disabled.
      if (!wparam) state->can_undo = false;
      return 0;
    }
    case EM_SCROLLCARET: ScrollToCaret(window, *state); Redraw(window); return TRUE;
    case EM_SETREADONLY: {
      DWORD style = Style(window);
      SetWindowLongPtrW(window, GWL_STYLE, wparam ? (style | ES_READONLY) : (style & ~static_cast<DWORD>(ES_READONLY)));
      Redraw(window);
      return TRUE;
    }
    case EM_GETLINECOUNT: {
      MeasureDc measure(window, *state);
      return static_cast<LRESULT>(Lines(window, *state, measure.dc).size());
    }
    case EM_LINEINDEX: {
      MeasureDc measure(window, *state);
      auto lines = Lines(window, *state, measure.dc);
      auto line = static_cast<intptr_t>(static_cast<int>(wparam));
      // A negative line asks for the caret's line; one past the last gives -1.
      if (line < 0) line = static_cast<intptr_t>(LineOf(lines, state->caret));
      return static_cast<size_t>(line) < lines.size() ? static_cast<LRESULT>(lines[line].start) : -1;
    }
    case EM_LINEFROMCHAR: {
      MeasureDc measure(window, *state);
      auto lines = Lines(window, *state, measure.dc);
      auto index = static_cast<intptr_t>(static_cast<int>(wparam));
      return static_cast<LRESULT>(LineOf(lines, index < 0 ? state->caret : static_cast<size_t>(index)));
    }
    case EM_LINELENGTH: {
      MeasureDc measure(window, *state);
      auto lines = Lines(window, *state, measure.dc);
      auto index = static_cast<intptr_t>(static_cast<int>(wparam));
      // The argument is a character offset, not a line number; the answer is the length of the
      // line holding it, without its break.
      return static_cast<LRESULT>(lines[LineOf(lines, index < 0 ? state->caret : static_cast<size_t>(index))].length);
    }
    case EM_GETLINE: {
      MeasureDc measure(window, *state);
      auto lines = Lines(window, *state, measure.dc);
      auto* buffer = reinterpret_cast<WCHAR*>(lparam);
      if (wparam >= lines.size() || buffer == nullptr) return 0;
      // Read before the copy overwrites it. The copy stops at this size and gets no terminator, so
      // the caller must use the returned count.
      size_t room = buffer[0];  // the first word holds the buffer's size
      size_t count = std::min(room, lines[wparam].length);
      std::memcpy(buffer, state->text.data() + lines[wparam].start, count * sizeof(WCHAR));
      return static_cast<LRESULT>(count);
    }
    case EM_GETFIRSTVISIBLELINE: return static_cast<LRESULT>(Multiline(window) ? state->first_line : 0);
    case EM_LINESCROLL: {
      if (!Multiline(window)) return FALSE;
      MeasureDc measure(window, *state);
      auto count = static_cast<intptr_t>(Lines(window, *state, measure.dc).size());
      intptr_t to = static_cast<intptr_t>(state->first_line) + static_cast<int>(lparam);
      state->first_line = static_cast<size_t>(std::clamp<intptr_t>(to, 0, std::max<intptr_t>(count - 1, 0)));
      Redraw(window);
      return TRUE;
    }
    case EM_LIMITTEXT:
      // Zero stands for the largest limit. Text already longer than the new limit is not cut.
      state->limit = wparam == 0 ? kMaxLimit : std::min<size_t>(wparam, kMaxLimit);
      return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(state->limit);
    case EM_GETMODIFY: return state->modified ? TRUE : FALSE;
    case EM_SETMODIFY: state->modified = wparam != 0; return 0;
    case EM_SETPASSWORDCHAR: state->password = static_cast<WCHAR>(wparam); Redraw(window); return 0;
    case EM_CANUNDO: return state->can_undo ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER: state->can_undo = false; return 0;
    case EM_UNDO:
    case WM_UNDO: {
      if (!state->can_undo) return FALSE;
      // Swapping, not copying, makes a second undo bring the edit back. can_undo stays set for
      // that reason.
      std::swap(state->text, state->undo_text);
      std::swap(state->caret, state->undo_caret);
      state->caret = std::min(state->caret, state->text.size());
      state->anchor = state->caret;
      ScrollToCaret(window, *state);
      Redraw(window);
      Notify(window, EN_CHANGE);
      return TRUE;
    }
    case EM_SETINPUTMODE: state->input_mode = lparam; return TRUE;
    case EM_GETINPUTMODE: return state->input_mode;
    case WM_COPY: CopySelection(*state); return 0;
    case WM_CUT:
      // These messages do not pass through Char, so each one that changes the text tests for
      // read-only itself.
      if (Style(window) & ES_READONLY) return 0;
      CopySelection(*state);
      ReplaceSelection(window, *state, u"", true);
      return 0;
    case WM_CLEAR:
      if (!(Style(window) & ES_READONLY)) ReplaceSelection(window, *state, u"", true);
      return 0;
    case WM_PASTE:
      if (!(Style(window) & ES_READONLY)) Paste(window, *state);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void RegisterEdit() { RegisterControlClass(u"EDIT", EditProcedure); }

}  // namespace host::controls
