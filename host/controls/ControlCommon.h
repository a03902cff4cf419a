// What the control classes share: their state tables, colours, fonts, notifications and
// the text layout of labels and message boxes.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/controls/Controls.h"

namespace host::controls {

// The device's control colours.
constexpr COLORREF kWindowColour = RGB(255, 255, 255);
constexpr COLORREF kFaceColour = RGB(214, 211, 206);
constexpr COLORREF kTextColour = RGB(0, 0, 0);
constexpr COLORREF kGreyTextColour = RGB(128, 128, 128);
constexpr COLORREF kHighlightColour = RGB(0, 0, 160);
constexpr COLORREF kHighlightTextColour = RGB(255, 255, 255);
constexpr COLORREF kFrameColour = RGB(0, 0, 0);

inline WPARAM MakeWparam(UINT low, UINT high) {
  return static_cast<WPARAM>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}

// One state object per window of a class, made at WM_CREATE and dropped at WM_NCDESTROY.
template <class State>
class StateTable {
 public:
  State* Get(HWND window) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = states_.find(window);
    return found == states_.end() ? nullptr : found->second.get();
  }
  State* Make(HWND window) {
    std::lock_guard<std::mutex> guard(lock_);
    auto& slot = states_[window];
    slot = std::make_unique<State>();
    return slot.get();
  }
  // The state lives on until the caller's last use: handed back for it to drop.
  std::unique_ptr<State> Take(HWND window) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = states_.find(window);
    if (found == states_.end()) return nullptr;
    std::unique_ptr<State> state = std::move(found->second);
    states_.erase(found);
    return state;
  }

 private:
  std::mutex lock_;
  std::unordered_map<HWND, std::unique_ptr<State>> states_;
};

// WM_COMMAND (id, code) with the control as lParam, to the control's parent.
void Notify(HWND control, UINT code);
// Asks the parent for the control's colours (WM_CTLCOLOR...): the brush it answered with, or
// the default brush of that message; the context's colours are set as the parent left them
// (the defaults first).  *hollow tells a hollow (null) brush: nothing is to be filled.
HBRUSH ParentColours(HWND control, HDC dc, UINT message, bool* hollow);
// The font a control draws with: the one WM_SETFONT gave, else the stock system font.
HFONT FontOr(HFONT font);
// WM_GETTEXT of a window that keeps its text: copies it into lparam's buffer of wparam units
// (cut to wparam - 1 and terminated) and gives the units copied.
LRESULT CopyWindowText(const std::u16string& text, WPARAM wparam, LPARAM lparam);
// A stock solid brush of a colour, shared and never deleted.
HBRUSH SolidBrush(COLORREF colour);
void FillSolid(HDC dc, const RECT& rect, COLORREF colour);
void Frame(HDC dc, const RECT& rect, COLORREF colour);

// Text laid out in lines: hard breaks at CR LF or LF; with wrap, soft breaks between words so
// that each line fits width (a word wider than width is broken between characters).
struct TextLine {
  size_t start = 0;
  size_t length = 0;  // without the line break
};
std::vector<TextLine> LayOutText(HDC dc, const std::u16string& text, int width, bool wrap);
// The text without mnemonic marks: "&x" becomes "x", "&&" becomes "&".
std::u16string WithoutPrefixes(const std::u16string& text);
int LineHeight(HDC dc);
int TextWidth(HDC dc, const char16_t* text, size_t length);
// Draws laid-out text into rect with horizontal alignment 0 left, 1 centre, 2 right; gives the
// height used.
int DrawLines(HDC dc, const std::u16string& text, const RECT& rect, int align, bool wrap);

// Registers a class of the given name with only its procedure set.
void RegisterControlClass(const WCHAR* name, WNDPROC procedure);
// Registration of each class (Controls.cpp calls them once).
void RegisterEdit();
void RegisterListBox();
void RegisterButton();
void RegisterStatic();
void RegisterScrollBar();

}  // namespace host::controls
