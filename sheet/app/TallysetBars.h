// The user-interface objects the controller talks to: the formula bar (an edit window while a
// cell is edited; otherwise its text is shown in the bar the shell paints), the name box, the
// error display and the password display.
#pragma once

#include <cstdint>
#include <string>

#include "host/graphics/Gdi.h"
#include "host/windows/Windows.h"
#include "sheet/app/TallysetController.h"

namespace tallyset {

class FormulaBar : public IFormulaBar {
 public:
  ~FormulaBar() override;
  // The edit window at x .. x + width of the parent's top band, kept outside the visible area
  // while the bar is not active. 0x7370001 when the window or its font cannot be made.
  uint32_t Create(HWND parent, int x, int width, int height);
  HWND edit() const { return edit_; }
  // What the bar shows while it is not being edited (the text last set).
  const std::u16string& display_text() const { return display_; }
  LRESULT SendToEdit(UINT message, WPARAM wparam, LPARAM lparam);

  uint32_t SetText(const WCHAR* text) override;
  const WCHAR* GetText() override;
  void SetSelection(uint32_t start, uint32_t end) override;
  void GetSelection(uint32_t* start, uint32_t* end) override;
  uint32_t Activate(int on) override;
  int IsActive() override { return active_; }
  uint32_t SetReadOnly(int editable) override;

 private:
  HWND parent_ = nullptr;
  HWND edit_ = nullptr;
  uint32_t start_ = 0;
  uint32_t end_ = 0;
  HFONT font_ = nullptr;
  std::u16string buffer_;
  std::u16string display_;
  int active_ = 0;
  RECT active_rect_{};
  RECT inactive_rect_{};
};

// Sets a window's text with every line feed not preceded by a carriage return made CR LF.
uint32_t SetWindowTextCrLf(HWND window, const WCHAR* text);

// The name box: the active cell's reference, drawn by the shell into the 55 x 28 pixels at the
// window's top-left corner in Arial, a size smaller at a time until the text fits.
class NameBox : public INameBox {
 public:
  static constexpr int kWidth = 55;
  static constexpr int kHeight = 28;
  ~NameBox() override;
  // A null text is the empty text; the capacity doubles until it exceeds the text's length.
  uint32_t SetText(const WCHAR* text) override;
  const std::u16string& text() const { return text_; }
  uint32_t capacity() const { return capacity_; }
  // Draws the box into its bitmap and copies that to (0, 0) of the device context; the font
  // height it was drawn at goes to height when asked. 0x7370001 when a context, the bitmap or a
  // font cannot be made (the bitmap is copied all the same).
  uint32_t Paint(HDC dc, int* height = nullptr);

 private:
  std::u16string text_;
  uint32_t capacity_ = 24;
  HBITMAP bitmap_ = nullptr;
};

// A scroll bar of the main window: a "SCROLLBAR" child window at the grid's right or bottom edge.
class ScrollBar {
 public:
  static constexpr int kThickness = 7;
  ~ScrollBar();
  // 0, or 0x7370001 when the window cannot be made.
  uint32_t Create(HWND parent, HINSTANCE instance, bool vertical);
  // Places the bar by the parent's client size: the vertical one at (W - 7, 28), 8 wide and H - 35
  // high, the horizontal one at (0, H - 7), W - 7 wide and 8 high.
  void Place(int client_width, int client_height);
  void SetRange(int maximum, uint32_t page);
  void SetPosition(int position);
  int GetPosition() const;
  void Show(bool on);
  bool shown() const { return shown_; }
  HWND window() const { return window_; }

 private:
  HWND parent_ = nullptr;
  HWND window_ = nullptr;
  bool vertical_ = false;
  bool shown_ = true;
};

class ErrorDisplay : public IErrorDisplay {
 public:
  ErrorDisplay(HINSTANCE module, HWND owner) : module_(module), owner_(owner) {}
  void ShowError(uint32_t code, const void* detail) override;

 private:
  HINSTANCE module_;
  HWND owner_;
};

class PasswordDisplay : public IPasswordDisplay {
 public:
  PasswordDisplay(HWND owner, HINSTANCE module, const WCHAR* document_path)
      : owner_(owner), module_(module), path_(document_path) {}
  uint32_t AskPassword(WCHAR** text) override;
  void SetDocumentPath(const WCHAR* path) { path_ = path; }

 private:
  HWND owner_;
  HINSTANCE module_;
  const WCHAR* path_;
};

}  // namespace tallyset
