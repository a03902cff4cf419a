/*
 * Runs the controls around the grid: formula text, cell name, scroll bars, and the error and
 * password prompts. Formula text lives in an edit window while a cell is edited and in display_
 * otherwise, and active_ decides which one is read. Activate moves the edit window into view or
 * out of it and carries the selection across. Line ends are CR LF inside the edit window but bare
 * line feeds in display_ and in what GetText returns. Most methods do nothing to a window that was
 * not created, so a failed Create leaves the objects usable.
 */
#include "sheet/app/TallysetBars.h"

#include <cstdlib>
#include <cstring>

#include "frame/FrameDialogs.h"
#include "frame/ResourceModule.h"
#include "host/controls/Controls.h"
#include "host/graphics/Fonts.h"
#include "host/resources/Resources.h"
#include "sheet/app/TallysetErrors.h"

namespace tallyset {

namespace {

constexpr uint32_t kErrMemory = 0x7370001;

// The extra place is for the terminating zero, which the returned count leaves out. The text is
// then cut to what was really copied; an empty title or a failure gives an empty string.
std::u16string WindowText(HWND window) {
  int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::u16string text(size_t(length) + 1, u'\0');
  int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(size_t(got > 0 ? got : 0));
  return text;
}

void Place(HWND window, HWND after, const RECT& r) {
  SetWindowPos(window, after, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
}

}  // namespace

uint32_t SetWindowTextCrLf(HWND window, const WCHAR* text) {
  std::u16string converted;
  for (const WCHAR* p = text != nullptr ? text : u""; *p != 0; ++p) {
    // "a\nb" becomes "a\r\nb", while "a\r\nb" stays as it is. Testing for the start first keeps
    // p[-1] from reading before the text.
    if (*p == u'\n' && (p == text || p[-1] != u'\r')) converted += u'\r';
    converted += *p;
  }
  return SetWindowTextW(window, converted.c_str()) ? 0 : GetLastError();
}

// Only the font is freed here; the edit window is a child and is destroyed with its parent.
FormulaBar::~FormulaBar() {
  if (font_ != nullptr) DeleteObject(font_);
}

uint32_t FormulaBar::Create(HWND parent, int x, int width, int height) {
  parent_ = parent;
  RECT client{};
  GetClientRect(parent, &client);
  edit_ = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_BORDER | ES_NOHIDESEL | ES_AUTOHSCROLL, x, 0, width,
                          height, parent, nullptr, nullptr, nullptr);
  uint32_t rc = 0;
  LOGFONTW log{};
  // A negative height asks for characters 16 units high; a positive one would measure the whole
  // cell.
  log.lfHeight = -16;
  log.lfWeight = 400;
  log.lfQuality = 4;
  std::memcpy(log.lfFaceName, u"Arial", sizeof(u"Arial"));
  font_ = CreateFontIndirectW(&log);
  // One error covers both failures, and setup goes on with whichever of the two was made.
  if (edit_ == nullptr || font_ == nullptr) rc = kErrMemory;
  if (edit_ != nullptr && font_ != nullptr) SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), 0);
  if (edit_ != nullptr) SendMessageW(edit_, EM_SETINPUTMODE, 0, 1);
  active_rect_ = RECT{x, 0, x + width, height};
  // Starts just past the right edge: with a client 800 wide it runs from 801 to 1601. Both
  // rectangles are worked out only here, from the client width at this moment.
  inactive_rect_ = RECT{client.right + 1, 0, 2 * client.right + 1, 25};
  if (edit_ != nullptr) {
    // The window is moved out of sight before it is first shown, so it does not flash up in the
    // bar.
    Place(edit_, HWND_BOTTOM, inactive_rect_);
    ShowWindow(edit_, SW_SHOW);
  }
  active_ = 0;
  start_ = end_ = 0;
  return rc;
}

// Messages are dropped while the bar is not active, and the 0 then returned looks like any real
// answer of 0.
LRESULT FormulaBar::SendToEdit(UINT message, WPARAM wparam, LPARAM lparam) {
  if (!active_ || edit_ == nullptr) return 0;
  return SendMessageW(edit_, message, wparam, lparam);
}

uint32_t FormulaBar::SetText(const WCHAR* text) {
  uint32_t rc = 0;
  // The edit window is emptied when the bar is not active. display_ takes the text in both cases,
  // and the repaint shows it.
  if (edit_ != nullptr) rc = SetWindowTextCrLf(edit_, active_ ? text : nullptr);
  display_.clear();
  for (const WCHAR* p = text != nullptr ? text : u""; *p != 0; ++p)
    if (*p != u'\r') display_ += *p;
  if (parent_ != nullptr) InvalidateRect(parent_, nullptr, FALSE);
  return rc;
}

// The pointer leads into buffer_, so it holds only until the next call or the end of the object.
const WCHAR* FormulaBar::GetText() {
  std::u16string text = active_ && edit_ != nullptr ? WindowText(edit_) : display_;
  buffer_.clear();
  for (WCHAR ch : text)
    if (ch != u'\r') buffer_ += ch;
  return buffer_.c_str();
}

// Kept in the fields as well, so a selection set while inactive is applied by the next Activate.
void FormulaBar::SetSelection(uint32_t start, uint32_t end) {
  start_ = start;
  end_ = end;
  if (edit_ != nullptr) SendMessageW(edit_, EM_SETSEL, start, end);
}

void FormulaBar::GetSelection(uint32_t* start, uint32_t* end) {
  // While editing, the user may have moved the caret, so the edit window is asked and the fields
  // are brought up to date. Otherwise the last stored values are given.
  if (active_ && edit_ != nullptr) {
    DWORD from = 0, to = 0;
    SendMessageW(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    start_ = from;
    end_ = to;
  }
  if (start != nullptr) *start = start_;
  if (end != nullptr) *end = end_;
}

// Switching off does not save what was typed: GetText then answers from display_, the last text
// set. A caller that wants the typed text has to fetch it first.
uint32_t FormulaBar::Activate(int on) {
  if (edit_ == nullptr) {
    active_ = on;
    return 0;
  }
  if (on && active_) {
    // Already being edited: only the keys come back to it.
    if (GetFocus() != edit_) SetFocus(edit_);
    return 0;
  }
  if (on) {
    std::u16string text = display_;
    active_ = 1;
    Place(edit_, HWND_TOP, active_rect_);
    EnableWindow(edit_, TRUE);
    SetWindowTextCrLf(edit_, text.c_str());
    // Comes after the text, because setting the text resets the selection.
    SendMessageW(edit_, EM_SETSEL, start_, end_);
    SendMessageW(edit_, EM_SCROLLCARET, 0, 0);
    if (GetFocus() != edit_) SetFocus(edit_);
  } else {
    // The selection is read before the text is cleared below, which would lose it.
    if (active_) {
      DWORD from = 0, to = 0;
      SendMessageW(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
      start_ = from;
      end_ = to;
    }
    active_ = 0;
    Place(edit_, HWND_BOTTOM, inactive_rect_);
    SetWindowTextW(edit_, u"");
    // The grid's keys come to the main window.
    if (GetFocus() == edit_ && parent_ != nullptr) SetFocus(parent_);
  }
  if (parent_ != nullptr) InvalidateRect(parent_, nullptr, FALSE);
  return 0;
}

// The argument runs against the name: non-zero makes the text editable, zero makes it read-only.
uint32_t FormulaBar::SetReadOnly(int editable) {
  if (edit_ == nullptr) return 0;
  return SendMessageW(edit_, EM_SETREADONLY, editable ? FALSE : TRUE, 0) ? 0 : GetLastError();
}

void ErrorDisplay::ShowError(uint32_t code, const void* detail) {
  uint32_t kind = 0;
  // A detail must point to at least four bytes; copying them avoids any need for alignment.
  // Without one the kind is 0.
  if (detail != nullptr) std::memcpy(&kind, detail, sizeof kind);
  tallyset::ShowError(module_, code, kind, owner_);
}

// On entry *text must be null or come from malloc, as it is freed first. The new text is also from
// malloc and is the caller's to free. A cancelled dialog returns 0 too, with *text null, so the
// caller has to look at both.
uint32_t PasswordDisplay::AskPassword(WCHAR** text) {
  std::free(*text);
  *text = nullptr;
  WCHAR heading[256] = {};
  if (LoadStringW(module_, 34, heading, 256) <= 0) return 0x7370007;
  const WCHAR* name = path_ != nullptr ? path_ : u"";
  // Moves name past each separator, so "docs\a/b.x" leaves "b.x"; a path ending in a separator
  // leaves an empty name.
  for (const WCHAR* p = name; *p != 0; ++p)
    if (*p == u'\\' || *p == u'/') name = p + 1;
  WCHAR* typed = nullptr;
  if (RunPasswordDialog(module_, owner_, heading, name, &typed) == kCommandOk && typed != nullptr) {
    size_t length = std::char_traits<char16_t>::length(typed);
    *text = static_cast<WCHAR*>(std::malloc((length + 1) * sizeof(WCHAR)));
    if (*text != nullptr) std::memcpy(*text, typed, (length + 1) * sizeof(WCHAR));
  }
  // Reached after a cancelled dialog as well; freeing null does nothing.
  std::free(typed);
  return 0;
}

NameBox::~NameBox() {
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
}

uint32_t NameBox::SetText(const WCHAR* text) {
  if (text == nullptr) text = u"";
  // A text of 23 characters keeps the capacity at 24, 24 characters make it 48 and 100 make it
  // 192. It does not shrink again.
  size_t length = std::char_traits<char16_t>::length(text);
  while (length >= capacity_) capacity_ *= 2;
  text_.assign(text, length);
  return 0;
}

// Draws off screen and copies the finished box in one step, so no half-drawn state shows. The
// bitmap is kept for later calls, while the memory context is made anew each time.
uint32_t NameBox::Paint(HDC dc, int* drawn_height) {
  uint32_t rc = 0;
  HDC memory = CreateCompatibleDC(dc);
  if (memory != nullptr && bitmap_ == nullptr) bitmap_ = CreateCompatibleBitmap(dc, kWidth, kHeight);
  if (memory == nullptr || bitmap_ == nullptr) {
    rc = kErrMemory;
  } else {
    HGDIOBJ old_bitmap = SelectObject(memory, bitmap_);
    LOGFONTW log{};
    log.lfWeight = 400;
    log.lfQuality = ANTIALIASED_QUALITY;
    std::memcpy(log.lfFaceName, u"Arial", sizeof(u"Arial"));
    int height = 26;
    HFONT font = nullptr;
    HGDIOBJ old_font = nullptr;
    SIZE extent{};
    // Smaller a step at a time while the text does not fit. A font still selected into the DC
    // cannot be deleted, so each one is deleted once its successor has taken its place.
    for (; height > 0; --height) {
      log.lfHeight = height;
      HFONT next = CreateFontIndirectW(&log);
      if (next == nullptr) {
        // The context's own font goes back first so that the last one made can be deleted. The
        // null then marks the failure and skips the text.
        if (font != nullptr) SelectObject(memory, old_font), DeleteObject(font), font = nullptr;
        break;
      }
      // The first font put in hands back the context's original one, which is kept for the end;
      // later rounds get their own predecessor back.
      HGDIOBJ previous = SelectObject(memory, next);
      if (font != nullptr) DeleteObject(font);
      else old_font = previous;
      font = next;
      GetTextExtentPoint32W(memory, text_.c_str(), int(text_.size()), &extent);
      // Leaves height at the size that fits. If none does, the loop ends at 0 and the text is
      // drawn in the font of height 1.
      if (extent.cx < kWidth) break;
    }
    if (font == nullptr) rc = kErrMemory;
    SetBkColor(memory, GetSysColor(1));
    SetTextColor(memory, GetSysColor(8));
    SetBkMode(memory, TRANSPARENT);
    // The left and right sides fall at columns -1 and 55, outside the bitmap, so only the top and
    // bottom lines are seen.
    Rectangle(memory, -1, 0, kWidth + 1, kHeight);
    // Centred on (27, 14): a text 40 wide at height 26 starts at (7, 1).
    if (font != nullptr)
      ExtTextOutW(memory, 27 - extent.cx / 2, 14 - height / 2, 0, nullptr, text_.c_str(), UINT(text_.size()), nullptr);
    if (drawn_height != nullptr) *drawn_height = height;
    BitBlt(dc, 0, 0, kWidth, kHeight, memory, 0, 0, SRCCOPY);
    // Bitmap and font are taken out before the context goes: a bitmap fits into one context at a
    // time, and the next call selects it again.
    SelectObject(memory, old_bitmap);
    if (font != nullptr) SelectObject(memory, old_font), DeleteObject(font);
  }
  if (memory != nullptr) DeleteDC(memory);
  return rc;
}

ScrollBar::~ScrollBar() {
  if (window_ != nullptr) DestroyWindow(window_);
}

uint32_t ScrollBar::Create(HWND parent, HINSTANCE instance, bool vertical) {
  parent_ = parent;
  // Must be set before Place runs below, which picks the edge by it. The window is made with no
  // size and gets its real one there.
  vertical_ = vertical;
  window_ = CreateWindowExW(0, u"SCROLLBAR", u"", WS_CHILD | WS_VISIBLE | (vertical ? SBS_VERT : SBS_HORZ), 0, 0, 0,
                            0, parent, nullptr, instance, nullptr);
  if (window_ == nullptr) return kErrMemory;
  RECT client{};
  GetClientRect(parent, &client);
  Place(client.right, client.bottom);
  return 0;
}

void ScrollBar::Place(int client_width, int client_height) {
  if (window_ == nullptr) return;
  // In a client of 800 x 600 the vertical bar lies at (793, 28), 8 by 565, so its last column
  // falls past the edge. Nothing here follows a resize; Place has to be called again.
  if (vertical_) MoveWindow(window_, client_width - kThickness, 28, kThickness + 1, client_height - 35, TRUE);
  else MoveWindow(window_, 0, client_height - kThickness, client_width - kThickness, kThickness + 1, TRUE);
}

void ScrollBar::SetRange(int maximum, uint32_t page) {
  if (window_ == nullptr) return;
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
  SendMessageW(window_, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&info));
  // The range starts at 0. The control stops a page short of its end: with maximum 99 and page 10
  // the last position is 90.
  info = SCROLLINFO{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, maximum, page, 0, 0};
  SendMessageW(window_, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&info));
}

void ScrollBar::SetPosition(int position) {
  if (window_ == nullptr) return;
  // Only the position is marked as valid, so range and page stay as they were.
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, position, 0};
  SendMessageW(window_, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&info));
}

// A bar without a window, or a failed query, gives 0, the same as a bar at its start.
int ScrollBar::GetPosition() const {
  if (window_ == nullptr) return 0;
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
  if (!SendMessageW(window_, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&info))) return 0;
  return info.nPos;
}

void ScrollBar::Show(bool on) {
  if (window_ != nullptr) ShowWindow(window_, on ? SW_SHOW : SW_HIDE);
  // Remembered even when there is no window to show or hide.
  shown_ = on;
}

}  // namespace tallyset
