// Shared by the dialog and control tests: a parent window that logs what its controls tell it,
// and a fresh runtime folder so that windows do not meet another test run's.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/Host.h"
#include "host/controls/Controls.h"
#include "host/dialogs/Dialogs.h"
#include "host/resources/Resources.h"
#include "host/tests/ModuleTestSupport.h"

// Gives the control tests a parent window that answers its controls and logs the notifications,
// item messages and colour requests they send. A test acts on a control through the fixture's
// helpers and then reads from the log what the parent was told. The log and the two settable
// answers are shared by the whole test program, so the fixture resets them before each test.
// Queued messages, painting among them, wait until Pump is called, so a test pumps before it reads
// pixels.
struct Logged {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  UINT action = 0;  // WM_DRAWITEM: itemAction; WM_DELETEITEM: itemID
  UINT state = 0;   // WM_DRAWITEM: itemState
  ULONG_PTR data = 0;
};

// The function is inline, so its static is a single object for all source files that include this
// header.
inline std::vector<Logged>& ParentLog() {
  static std::vector<Logged> log;
  return log;
}

// What a parent answers to the colour messages and WM_VKEYTOITEM.
inline HBRUSH& ButtonBrush() {
  static HBRUSH brush = nullptr;
  return brush;
}
inline LRESULT& VKeyAnswer() {
  // For a list box, -1 asks for the default action on the key and -2 says that the parent has
  // dealt with it.
  static LRESULT answer = -1;
  return answer;
}

// The structures behind lparam are the sender's and are meant for the length of the call, so the
// fields a test needs are copied into the entry. Messages without a case go to DefWindowProcW and
// are not logged.
inline LRESULT ParentProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Logged entry{message, wparam, lparam};
  switch (message) {
    case WM_COMMAND:
      ParentLog().push_back(entry);
      return 0;
    case WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
      measure->itemHeight = 20;
      ParentLog().push_back(entry);
      return TRUE;
    }
    case WM_DRAWITEM: {
      auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lparam);
      entry.action = draw->itemAction;
      entry.state = draw->itemState;
      entry.data = draw->itemData;
      // Replaces the control id that came in wparam, so a test finds the item's index there.
      entry.wparam = draw->itemID;
      ParentLog().push_back(entry);
      return TRUE;
    }
    case WM_DELETEITEM: {
      auto* gone = reinterpret_cast<DELETEITEMSTRUCT*>(lparam);
      entry.action = gone->itemID;
      entry.data = gone->itemData;
      ParentLog().push_back(entry);
      return TRUE;
    }
    case WM_VKEYTOITEM:
      ParentLog().push_back(entry);
      return VKeyAnswer();
    case WM_CTLCOLORBTN:
      ParentLog().push_back(entry);
      return reinterpret_cast<LRESULT>(ButtonBrush());
    case WM_CTLCOLORSTATIC:
      ParentLog().push_back(entry);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Notifications (WM_COMMAND high words) the parent got from a control id, in order.
inline std::vector<UINT> Notifications(UINT id) {
  std::vector<UINT> codes;
  for (const Logged& entry : ParentLog()) {
    // The id is the low word and the code the high word: EN_CHANGE, 0x0300, from control 10
    // arrives as 0x0300000A.
    if (entry.message == WM_COMMAND && (entry.wparam & 0xFFFF) == id) {
      codes.push_back(static_cast<UINT>((entry.wparam >> 16) & 0xFFFF));
    }
  }
  return codes;
}

// Colours read back from the 5-6-5 screen: each channel within 8.
inline bool Near(COLORREF a, COLORREF b) {
  for (int shift : {0, 8, 16}) {
    int x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    // 255 and 247 still count as near, 255 and 246 do not.
    if (x - y > 8 || y - x > 8) return false;
  }
  return true;
}

// x = 5 and y = 10 give 0x000A0005. The mask keeps the sign bits of a negative x out of y.
inline LPARAM Point(int x, int y) { return static_cast<LPARAM>((y << 16) | (x & 0xFFFF)); }

class ControlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qrn-controls-XXXXXX";
    // mkdtemp writes the real name over the X characters, so the pattern can be used as a path
    // only after this call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("PENWICK_RUNTIME_DIR", dir_.c_str(), 1);
    UseBuildProgramFolder();
    ParentLog().clear();
    ButtonBrush() = nullptr;
    VKeyAnswer() = -1;
    // A class name can be registered once in a process, but SetUp runs for each test, so the flag
    // has to outlive the fixture.
    static bool registered = false;
    if (!registered) {
      WNDCLASSW window_class{};
      window_class.lpfnWndProc = ParentProc;
      window_class.lpszClassName = u"ControlTestParent";
      RegisterClassW(&window_class);
      registered = true;
    }
    // Placed at the screen's origin, so a child's position is also its place in ScreenPixel's
    // coordinates.
    parent_ = CreateWindowExW(0, u"ControlTestParent", u"Parent", WS_VISIBLE, 0, 0, 240, 320,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override {
    if (IsWindow(parent_)) DestroyWindow(parent_);
    MSG msg;
    // Takes leftover messages out without dispatching them, so the next test starts with an empty
    // queue.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  HWND Make(LPCWSTR class_name, DWORD style, int id, int x, int y, int width, int height,
            LPCWSTR text = u"") {
    return CreateWindowExW(0, class_name, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height,
                           parent_, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr,
                           nullptr);
  }
  // Handles what is queued (as the program's loop would), WM_PAINT of what changed included.
  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // Goes straight to the window, past the queue and the focus. A character beyond the BMP arrives
  // as two messages.
  void Type(HWND window, const std::u16string& text) {
    for (char16_t c : text) SendMessageW(window, WM_CHAR, c, 1);
  }
  void Tap(HWND window, int x, int y) {
    SendMessageW(window, WM_LBUTTONDOWN, 1, Point(x, y));
    SendMessageW(window, WM_LBUTTONUP, 0, Point(x, y));
  }
  std::u16string Text(HWND window) {
    // Room for 511 units and the terminator; longer text comes back cut.
    WCHAR buffer[512];
    GetWindowTextW(window, buffer, 512);
    return buffer;
  }
  // A screen pixel (window contexts draw into the screen).
  COLORREF ScreenPixel(int x, int y) {
    HDC dc = GetDC(nullptr);
    COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(nullptr, dc);
    return colour;
  }

  std::string dir_;
  HWND parent_ = nullptr;
};
