// Shared drawing, colour and notification helpers of the control classes.
#include "host/controls/ControlCommon.h"

#include <algorithm>
#include <map>

namespace host::controls {

// Gives the control classes their common drawing, colour and layout steps, and registers those
// classes. A control's paint asks ParentColours for its background, then DrawLines splits the text
// through LayOutText and puts out one line after another. Filled areas, frames and default
// backgrounds draw on one cache of brushes in SolidBrush, shared by all threads and kept for the
// life of the process. Notify carries events the other way, from the control to its parent, and
// waits for the parent's answer.
void Notify(HWND control, UINT code) {
  HWND parent = GetParent(control);
  if (parent == nullptr) return;
  UINT id = static_cast<UINT>(GetWindowLongPtrW(control, GWLP_ID));
  SendMessageW(parent, WM_COMMAND, MakeWparam(id, code), reinterpret_cast<LPARAM>(control));
}

HBRUSH SolidBrush(COLORREF colour) {
  static std::mutex lock;
  static auto* brushes = new std::map<COLORREF, HBRUSH>();
  std::lock_guard<std::mutex> guard(lock);
  // A new colour gets a null slot, filled on the next line; if creation fails the slot stays null
  // and the next call tries again. The lock covers both steps, so two threads cannot create the
  // same brush twice.
  HBRUSH& brush = (*brushes)[colour];
  if (brush == nullptr) brush = CreateSolidBrush(colour);
  return brush;
}

HBRUSH ParentColours(HWND control, HDC dc, UINT message, bool* hollow) {
  bool white = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX ||
               message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORDLG;
  COLORREF back = white ? kWindowColour : kFaceColour;
  // The defaults go in before the parent is asked, so that whatever the parent sets in the context
  // wins.
  SetTextColor(dc, IsWindowEnabled(control) ? kTextColour : kGreyTextColour);
  SetBkColor(dc, back);
  SetBkMode(dc, OPAQUE);
  HWND parent = GetParent(control);
  HBRUSH brush = nullptr;
  if (parent != nullptr && parent != control) {
    brush = reinterpret_cast<HBRUSH>(SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc),
                                                  reinterpret_cast<LPARAM>(control)));
  }
  // No parent, or a parent that answered null, leaves the default background.
  if (brush == nullptr) brush = SolidBrush(back);
  *hollow = brush == GetStockObject(NULL_BRUSH);
  return brush;
}

LRESULT CopyWindowText(const std::u16string& text, WPARAM wparam, LPARAM lparam) {
  auto* buffer = reinterpret_cast<LPWSTR>(lparam);
  // A zero size must be turned away here, or wparam - 1 below would wrap round to a huge count.
  if (buffer == nullptr || wparam == 0) return 0;
  // A buffer of 5 units and the text "Hello" give "Hell", the terminator and a result of 4.
  size_t count = std::min<size_t>(text.size(), wparam - 1);
  std::copy(text.begin(), text.begin() + count, buffer);
  buffer[count] = 0;
  return static_cast<LRESULT>(count);
}

HFONT FontOr(HFONT font) {
  return font != nullptr ? font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

void FillSolid(HDC dc, const RECT& rect, COLORREF colour) { FillRect(dc, &rect, SolidBrush(colour)); }

void Frame(HDC dc, const RECT& rect, COLORREF colour) { FrameRect(dc, &rect, SolidBrush(colour)); }

int LineHeight(HDC dc) {
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  // A positive height is promised even when the metrics fail, so callers can divide by it.
  return metrics.tmHeight > 0 ? metrics.tmHeight : 12;
}

int TextWidth(HDC dc, const char16_t* text, size_t length) {
  if (length == 0) return 0;
  SIZE size{};
  GetTextExtentPoint32W(dc, text, static_cast<int>(length), &size);
  return size.cx;
}

// Gives at least one line, even for empty text, with starts in ascending order; the edit control
// relies on both. Offsets count UTF-16 units of the text passed in.
std::vector<TextLine> LayOutText(HDC dc, const std::u16string& text, int width, bool wrap) {
  std::vector<TextLine> lines;
  size_t start = 0;
  for (;;) {
    size_t end = start;
    while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
    // Soft breaks within [start, end).
    size_t line = start;
    while (wrap && width > 0 && end > line && TextWidth(dc, text.data() + line, end - line) > width) {
      int fit = 0;
      GetTextExtentExPointW(dc, text.data() + line, static_cast<int>(end - line), width, &fit,
                            nullptr, nullptr);
      // At least one character is taken, so the loop moves on even when width is narrower than a
      // single character.
      size_t cut = line + std::max(fit, 1);
      // Looks back for a space to break at. With "ab cd ef" and room for 4 characters, cut starts
      // at 4, the space is found at 2 and the line becomes "ab ", the next one starting at 3.
      // Without a space the cut stays between characters.
      size_t space = cut;
      while (space > line && text[space] != u' ') --space;
      if (space > line) cut = space + 1;  // the space stays at the end of the line
      lines.push_back({line, cut - line});
      line = cut;
    }
    lines.push_back({line, end - line});
    if (end >= text.size()) break;
    // CR LF counts as one break; a lone CR or LF also ends a line.
    start = end + ((text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1);
    // Text that ends in a break has an empty last line: "a\r\n" gives {0,1} and {3,0}, which lets
    // a caret stand after the break.
    if (start >= text.size()) {
      lines.push_back({start, 0});
      break;
    }
  }
  return lines;
}

std::u16string WithoutPrefixes(const std::u16string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The mark is skipped and the character after it copied unseen, which is how the second "&" of
    // "&&" survives. A single "&" at the very end is dropped.
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    else if (text[i] == u'&') continue;
    out.push_back(text[i]);
  }
  return out;
}

int DrawLines(HDC dc, const std::u16string& text, const RECT& rect, int align, bool wrap) {
  int height = LineHeight(dc);
  int y = rect.top;
  for (const TextLine& line : LayOutText(dc, text, rect.right - rect.left, wrap)) {
    // Wrapped lines keep their breaking space, which would push centred and right-aligned text off
    // its place.
    size_t length = line.length;
    while (length > 0 && text[line.start + length - 1] == u' ' && wrap) --length;
    int w = TextWidth(dc, text.data() + line.start, length);
    // In a rectangle 100 wide, a line of 40 starts at 30 when centred and at 60 when
    // right-aligned.
    int x = align == 1 ? rect.left + (rect.right - rect.left - w) / 2
                       : align == 2 ? rect.right - w : rect.left;
    if (length > 0) {
      ExtTextOutW(dc, x, y, ETO_CLIPPED, &rect, text.data() + line.start,
                  static_cast<UINT>(length), nullptr);
    }
    y += height;
  }
  return y - rect.top;
}

void RegisterControlClass(const WCHAR* name, WNDPROC procedure) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = procedure;
  window_class.lpszClassName = name;
  RegisterClassW(&window_class);
}

}  // namespace host::controls

void host::controls::RegisterControlClasses() {
  // Later calls do nothing, and a thread that arrives during the first call waits until the
  // classes exist.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterEdit();
    RegisterListBox();
    RegisterButton();
    RegisterStatic();
    RegisterScrollBar();
  });
}
