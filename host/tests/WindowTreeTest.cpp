// The window tree inside one process: places and the work area, painting, focus and
// activation between a window and the windows it owns, z-order and what windows in front hide,
// window text and cursors.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/Host.h"
#include "host/tests/TempFolder.h"

namespace {

struct Logged {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  bool operator==(const Logged&) const = default;
};
std::vector<Logged> g_log;
// Inside WM_ACTIVATE: the owner of the window named by lParam, as the programs test it.
HWND g_owner_seen = nullptr;

LRESULT TreeProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ACTIVATE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ERASEBKGND:
    case WM_SIZE:
    case WM_MOVE:
    case WM_ENABLE:
      g_log.push_back({window, message, wparam, message == WM_ERASEBKGND ? 0 : lparam});
      break;
    case WM_PAINT: g_log.push_back({window, message, 0, 0}); break;
  }
  if (message == WM_ACTIVATE && lparam != 0) {
    g_owner_seen = GetWindow(reinterpret_cast<HWND>(lparam), GW_OWNER);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

RECT Rect(LONG l, LONG t, LONG r, LONG b) { return RECT{l, t, r, b}; }
bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class WindowTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Ok());
    setenv("PENWICK_RUNTIME_DIR", folder_.Native().c_str(), 1);
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = TreeProc;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = u"WindowTreeTest";
    ASSERT_NE(RegisterClassW(&wc), 0);
    Drain();
    g_log.clear();
  }
  void TearDown() override {
    for (HWND window : windows_) {
      if (IsWindow(window)) DestroyWindow(window);
    }
    Drain();
    UnregisterClassW(u"WindowTreeTest", nullptr);
    unsetenv("PENWICK_RUNTIME_DIR");
  }
  HWND Make(DWORD style, int x, int y, int width, int height, HWND parent = nullptr,
            int id = 0) {
    HWND window = CreateWindowExW(0, u"WindowTreeTest", u"Penwickia", style, x, y, width, height,
                                  parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)),
                                  nullptr, nullptr);
    windows_.push_back(window);
    return window;
  }
  // Dispatches what is queued and paints what is due.
  static void Drain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  std::vector<Logged> Of(UINT message) const {
    std::vector<Logged> out;
    for (const Logged& entry : g_log) {
      if (entry.message == message) out.push_back(entry);
    }
    return out;
  }

  TempFolder folder_;
  std::vector<HWND> windows_;
};

TEST_F(WindowTreeTest, DefaultPlacesFillTheWorkAreaOfTheDefaultScreen) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 480);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 640);
  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  // Below a task bar and above a menu bar of 26 pixels at 96 dpi, at the screen's 192 dpi.
  EXPECT_TRUE(Same(work, Rect(0, 52, 480, 588)));
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 536);
  EXPECT_EQ(GetSystemMetrics(9999), 0);

  HWND main = Make(WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
  ASSERT_NE(main, nullptr);
  RECT rect;
  ASSERT_TRUE(GetWindowRect(main, &rect));
  EXPECT_TRUE(Same(rect, work));
  ASSERT_TRUE(GetClientRect(main, &rect));
  EXPECT_TRUE(Same(rect, Rect(0, 0, 480, 536)));
  // WM_SIZE follows WM_CREATE with the client size.
  auto sizes = Of(WM_SIZE);
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.front().lparam, (536 << 16) | 480);

  HWND child = Make(WS_CHILD | WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, main, 7);
  ASSERT_TRUE(GetClientRect(child, &rect));
  EXPECT_TRUE(Same(rect, Rect(0, 0, 0, 0)));
  EXPECT_EQ(GetDlgCtrlID(child), 7);

  // Full screen and back: the program moves its window over the screen, then into the work area.
  ASSERT_TRUE(SHFullScreen(main, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON));
  EXPECT_EQ(host::FullScreenState(), 0x2Au);
  ASSERT_TRUE(MoveWindow(main, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                         GetSystemMetrics(SM_CYSCREEN), TRUE));
  ASSERT_TRUE(GetWindowRect(main, &rect));
  EXPECT_TRUE(Same(rect, Rect(0, 0, 480, 640)));
  EXPECT_EQ(Of(WM_SIZE).back().lparam, (640 << 16) | 480);
  EXPECT_EQ(Of(WM_MOVE).back().lparam, 0);
  ASSERT_TRUE(SHFullScreen(main, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON | SHFS_SHOWSTARTICON));
  EXPECT_EQ(host::FullScreenState(), 0u);
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  ASSERT_TRUE(MoveWindow(main, work.left, work.top, work.right - work.left,
                         work.bottom - work.top, TRUE));
  ASSERT_TRUE(GetWindowRect(main, &rect));
  EXPECT_TRUE(Same(rect, Rect(0, 52, 480, 588)));
  EXPECT_EQ(Of(WM_MOVE).back().lparam, 52 << 16);

  POINT point{10, 60};
  ASSERT_TRUE(ScreenToClient(main, &point));
  EXPECT_EQ(point.y, 8);
  ASSERT_TRUE(ClientToScreen(main, &point));
  EXPECT_EQ(point.y, 60);
}

TEST_F(WindowTreeTest, PaintingComesWhenNothingIsPostedAndErasesWithTheClassBrush) {
  HDC screen = GetDC(nullptr);
  RECT all{0, 0, 200, 200};
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  FillRect(screen, &all, black);
  HWND window = Make(WS_VISIBLE | WS_POPUP, 10, 10, 50, 40);
  ASSERT_NE(window, nullptr);
  g_log.clear();
  PostMessageW(window, WM_USER, 0, 0);
  MSG msg;
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));  // posted messages first
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
  EXPECT_EQ(msg.hwnd, window);
  DispatchMessageW(&msg);  // DefWindowProcW: BeginPaint erases, EndPaint validates
  EXPECT_EQ(Of(WM_ERASEBKGND).size(), 1u);
  EXPECT_EQ(GetPixel(screen, 10, 10), RGB(248, 252, 248));
  EXPECT_EQ(GetPixel(screen, 59, 49), RGB(248, 252, 248));
  EXPECT_EQ(GetPixel(screen, 60, 49), RGB(0, 0, 0));
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));  // valid again

  // A part invalidated without erasing: the paint is held to it.
  FillRect(screen, &all, black);
  RECT part{5, 5, 15, 10};
  ASSERT_TRUE(InvalidateRect(window, &part, FALSE));
  RECT update;
  ASSERT_TRUE(GetUpdateRect(window, &update, FALSE));
  EXPECT_TRUE(Same(update, part));
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  ASSERT_NE(dc, nullptr);
  EXPECT_TRUE(Same(paint.rcPaint, part));
  EXPECT_FALSE(paint.fErase);
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EndPaint(window, &paint);
  EXPECT_EQ(GetPixel(screen, 15, 15), RGB(248, 252, 248));
  EXPECT_EQ(GetPixel(screen, 25, 20), RGB(0, 0, 0));  // outside the update
  EXPECT_EQ(GetPixel(screen, 14, 14), RGB(0, 0, 0));
  EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));

  // UpdateWindow paints at once; with nothing to paint it sends nothing.
  g_log.clear();
  InvalidateRect(window, nullptr, TRUE);
  ASSERT_TRUE(UpdateWindow(window));
  EXPECT_EQ(Of(WM_PAINT).size(), 1u);
  ASSERT_TRUE(UpdateWindow(window));
  EXPECT_EQ(Of(WM_PAINT).size(), 1u);

  // A hidden window draws nothing and is not painted.
  ShowWindow(window, SW_HIDE);
  FillRect(screen, &all, black);
  InvalidateRect(window, nullptr, TRUE);
  EXPECT_FALSE(PeekMessageW(&msg, window, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  dc = GetDC(window);
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ReleaseDC(window, dc);
  EXPECT_EQ(GetPixel(screen, 20, 20), RGB(0, 0, 0));
  ReleaseDC(nullptr, screen);
}

TEST_F(WindowTreeTest, ChildrenArePaintedAfterTheirParentUnlessItClipsThem) {
  HWND parent = Make(WS_VISIBLE | WS_POPUP, 0, 0, 100, 100);
  HWND child = Make(WS_VISIBLE | WS_CHILD, 10, 10, 20, 20, parent, 1);
  Drain();
  g_log.clear();
  InvalidateRect(parent, nullptr, TRUE);
  Drain();
  auto paints = Of(WM_PAINT);
  ASSERT_EQ(paints.size(), 2u);
  EXPECT_EQ(paints[0].window, parent);
  EXPECT_EQ(paints[1].window, child);

  HWND clipping = Make(WS_VISIBLE | WS_POPUP | WS_CLIPCHILDREN, 0, 0, 100, 100);
  Make(WS_VISIBLE | WS_CHILD, 10, 10, 20, 20, clipping, 1);
  Drain();
  g_log.clear();
  InvalidateRect(clipping, nullptr, TRUE);
  Drain();
  paints = Of(WM_PAINT);
  ASSERT_EQ(paints.size(), 1u);
  EXPECT_EQ(paints[0].window, clipping);
  // Its context leaves the child alone.
  HDC screen = GetDC(nullptr);
  RECT all{0, 0, 100, 100};
  FillRect(screen, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HDC dc = GetDC(clipping);
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ReleaseDC(clipping, dc);
  EXPECT_EQ(GetPixel(screen, 5, 5), RGB(248, 252, 248));
  EXPECT_EQ(GetPixel(screen, 15, 15), RGB(0, 0, 0));
  ReleaseDC(nullptr, screen);
}

TEST_F(WindowTreeTest, OwnedWindowsTakeActivationAndGiveItBackToTheirOwner) {
  HWND main = Make(WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_EQ(GetFocus(), main);  // DefWindowProcW focuses the window it activates
  g_log.clear();
  HWND dialog = Make(WS_VISIBLE | WS_POPUP, 0, 100, 480, 300, main);
  HWND edit = Make(WS_VISIBLE | WS_CHILD, 10, 10, 100, 20, dialog, 100);
  EXPECT_EQ(GetParent(dialog), main);
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), main);
  EXPECT_EQ(GetWindow(edit, GW_OWNER), nullptr);
  EXPECT_EQ(GetParent(edit), dialog);
  EXPECT_TRUE(IsChild(dialog, edit));
  EXPECT_FALSE(IsChild(main, edit));
  std::vector<Logged> expected{
      {main, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(dialog)},
      {dialog, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(main)},
      {main, WM_KILLFOCUS, reinterpret_cast<WPARAM>(dialog), 0},
      {dialog, WM_SETFOCUS, reinterpret_cast<WPARAM>(main), 0},
  };
  std::vector<Logged> seen;
  for (const Logged& entry : g_log) {
    if (entry.message == WM_ACTIVATE || entry.message == WM_SETFOCUS ||
        entry.message == WM_KILLFOCUS) {
      seen.push_back(entry);
    }
  }
  EXPECT_EQ(seen, expected);

  g_log.clear();
  EXPECT_EQ(SetFocus(edit), dialog);
  expected = {{dialog, WM_KILLFOCUS, reinterpret_cast<WPARAM>(edit), 0},
              {edit, WM_SETFOCUS, reinterpret_cast<WPARAM>(dialog), 0}};
  EXPECT_EQ(g_log, expected);
  EXPECT_EQ(GetFocus(), edit);

  // Disabling the focused control takes the focus away.
  g_log.clear();
  EXPECT_FALSE(EnableWindow(edit, FALSE));
  EXPECT_TRUE(EnableWindow(edit, FALSE));  // already disabled: nothing more
  EXPECT_FALSE(IsWindowEnabled(edit));
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(Of(WM_ENABLE).size(), 1u);
  EXPECT_TRUE(EnableWindow(edit, TRUE));
  SetFocus(edit);

  // The owner is active again when the owned window goes, told which window that was while it
  // can still be asked for its owner.
  g_owner_seen = nullptr;
  g_log.clear();
  ASSERT_TRUE(DestroyWindow(dialog));
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_EQ(GetFocus(), main);
  auto activations = Of(WM_ACTIVATE);
  ASSERT_EQ(activations.size(), 2u);
  EXPECT_EQ(activations[1].window, main);
  EXPECT_EQ(activations[1].wparam, static_cast<WPARAM>(WA_ACTIVE));
  EXPECT_EQ(activations[1].lparam, reinterpret_cast<LPARAM>(dialog));
  EXPECT_EQ(g_owner_seen, main);
}

// A main window that handles WM_ACTIVATE itself, as the spreadsheet's does, and hands the
// focus on to its child when it gets it.
HWND g_entry = nullptr;
LRESULT OwnActivationProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_ACTIVATE) return 0;
  if (message == WM_SETFOCUS && g_entry != nullptr) SetFocus(g_entry);
  return DefWindowProcW(window, message, wparam, lparam);
}

TEST_F(WindowTreeTest, AnActivatedWindowGetsTheFocusWithoutDefWindowProc) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = OwnActivationProc;
  wc.lpszClassName = u"WindowTreeTestOwn";
  ASSERT_NE(RegisterClassW(&wc), 0);
  g_entry = nullptr;
  HWND main = CreateWindowExW(0, u"WindowTreeTestOwn", u"", WS_VISIBLE, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(GetFocus(), main);
  g_entry = Make(WS_VISIBLE | WS_CHILD, 0, 0, 10, 10, main, 1);
  HWND dialog = Make(WS_VISIBLE | WS_POPUP, 0, 0, 50, 50, main);
  EXPECT_EQ(GetFocus(), dialog);
  DestroyWindow(dialog);
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_EQ(GetFocus(), g_entry);  // handed on from the main window's WM_SETFOCUS
  g_entry = nullptr;
  DestroyWindow(main);
  UnregisterClassW(u"WindowTreeTestOwn", nullptr);
}

TEST_F(WindowTreeTest, WindowsInFrontHideWhatLiesBehindThem) {
  HWND back = Make(WS_VISIBLE | WS_POPUP, 0, 0, 100, 100);
  HWND front = Make(WS_VISIBLE | WS_POPUP, 50, 50, 100, 100);
  HWND button = Make(WS_VISIBLE | WS_CHILD, 10, 10, 20, 20, front, 1);
  HWND hidden = Make(WS_CHILD, 30, 30, 20, 20, front, 2);
  Drain();
  EXPECT_EQ(GetWindow(back, GW_HWNDFIRST), front);
  EXPECT_EQ(GetWindow(front, GW_HWNDNEXT), back);
  EXPECT_EQ(GetWindow(back, GW_HWNDPREV), front);
  EXPECT_EQ(GetWindow(front, GW_CHILD), button);  // the first child made is in front
  EXPECT_EQ(GetWindow(button, GW_HWNDNEXT), hidden);

  HDC screen = GetDC(nullptr);
  RECT all{0, 0, 200, 200};
  FillRect(screen, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HDC dc = GetDC(back);
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ReleaseDC(back, dc);
  EXPECT_EQ(GetPixel(screen, 49, 49), RGB(248, 252, 248));
  EXPECT_EQ(GetPixel(screen, 50, 50), RGB(0, 0, 0));  // under the front window

  EXPECT_EQ(WindowFromPoint(POINT{70, 70}), button);
  EXPECT_EQ(WindowFromPoint(POINT{85, 85}), front);  // the hidden child does not count
  EXPECT_EQ(WindowFromPoint(POINT{20, 20}), back);
  EXPECT_EQ(WindowFromPoint(POINT{300, 300}), nullptr);
  EXPECT_EQ(ChildWindowFromPoint(front, POINT{35, 35}), hidden);
  EXPECT_EQ(ChildWindowFromPoint(front, POINT{5, 5}), front);
  EXPECT_EQ(ChildWindowFromPoint(front, POINT{500, 5}), nullptr);
  EnableWindow(button, FALSE);
  EXPECT_EQ(WindowFromPoint(POINT{70, 70}), front);

  // Sent to the back, the front window is what the other hides; it must paint what showed.
  g_log.clear();
  ASSERT_TRUE(SetWindowPos(front, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  // Behind every top-level window of the process, also the hidden ones that other code keeps
  // for the process's life (the shell's hot-key window once a menu bar was made).
  EXPECT_EQ(GetWindow(back, GW_HWNDLAST), front);
  EXPECT_EQ(GetWindow(front, GW_HWNDNEXT), nullptr);
  EXPECT_EQ(WindowFromPoint(POINT{60, 60}), back);
  RECT update;
  EXPECT_TRUE(GetUpdateRect(front, &update, FALSE));
  dc = GetDC(back);
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ReleaseDC(back, dc);
  EXPECT_EQ(GetPixel(screen, 60, 60), RGB(248, 252, 248));
  // Hiding a window has what was behind it painted again.
  Drain();
  ShowWindow(back, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(back));
  EXPECT_TRUE(GetUpdateRect(front, &update, FALSE));
  EXPECT_TRUE(Same(update, Rect(0, 0, 50, 50)));
  ReleaseDC(nullptr, screen);
}

TEST_F(WindowTreeTest, WindowTextAndCursors) {
  HWND window = Make(WS_POPUP, 0, 0, 10, 10);
  ASSERT_TRUE(SetWindowTextW(window, u"Penwickia - letter.doc"));
  WCHAR text[100];
  EXPECT_EQ(GetWindowTextLengthW(window), 22);
  EXPECT_EQ(GetWindowTextW(window, text, 100), 22);
  EXPECT_EQ(std::u16string(text), u"Penwickia - letter.doc");
  EXPECT_EQ(GetWindowTextW(window, text, 10), 9);  // cut, and always terminated
  EXPECT_EQ(std::u16string(text), u"Penwickia");
  EXPECT_EQ(GetWindowTextW(reinterpret_cast<HWND>(0x10), text, 100), 0);
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(FindWindowW(u"WindowTreeTest", u"Penwickia - letter.doc"), window);

  // System cursors come from any module, the program's instance included.
  HCURSOR wait = LoadCursorW(reinterpret_cast<HINSTANCE>(0x1234), IDC_WAIT);
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ(LoadCursorW(nullptr, IDC_WAIT), wait);
  EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), wait);
  EXPECT_EQ(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(99))),
            nullptr);
  HCURSOR before = SetCursor(wait);
  EXPECT_EQ(GetCursor(), wait);
  EXPECT_EQ(SetCursor(before), wait);
  int shown = ShowCursor(TRUE);
  EXPECT_EQ(ShowCursor(FALSE), shown - 1);
}

}  // namespace

namespace {

TEST_F(WindowTreeTest, ALoopThatTakesPaintWithoutPaintingDoesNotSpin) {
  HWND window = Make(WS_VISIBLE | WS_POPUP, 0, 0, 20, 20);
  MSG msg;
  int paints = 0;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) paints += msg.message == WM_PAINT;
  EXPECT_EQ(paints, 1);
  // The update is still there for BeginPaint; more invalidation brings WM_PAINT again.
  RECT update;
  EXPECT_TRUE(GetUpdateRect(window, &update, FALSE));
  InvalidateRect(window, nullptr, FALSE);
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
  // A loop for one window gets that window's paint though an older window waits to paint too.
  HWND later = Make(WS_VISIBLE | WS_POPUP, 30, 30, 20, 20);
  InvalidateRect(window, nullptr, FALSE);
  ASSERT_TRUE(PeekMessageW(&msg, later, WM_PAINT, WM_PAINT, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, later);
}

}  // namespace

namespace {

TEST_F(WindowTreeTest, ARaisedWindowPaintsOnlyWhenSomethingHidItsPart) {
  HWND first = Make(WS_VISIBLE | WS_POPUP, 0, 0, 50, 50);
  HWND second = Make(WS_VISIBLE | WS_POPUP, 40, 40, 50, 50);
  HWND apart = Make(WS_VISIBLE | WS_POPUP, 200, 200, 10, 10);
  Drain();
  RECT update;
  ASSERT_TRUE(SetWindowPos(first, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_TRUE(GetUpdateRect(first, &update, FALSE));  // second hid its corner
  EXPECT_FALSE(GetUpdateRect(second, &update, FALSE));
  Drain();
  ASSERT_TRUE(SetWindowPos(apart, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_FALSE(GetUpdateRect(apart, &update, FALSE));
  EXPECT_EQ(GetWindow(first, GW_HWNDFIRST), apart);
}

}  // namespace

namespace {

TEST_F(WindowTreeTest, SystemColoursAndThe32BitWindowLongs) {
  EXPECT_EQ(GetSysColor(COLOR_WINDOW | SYS_COLOR_INDEX_FLAG), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), RGB(0, 0, 0));
  EXPECT_EQ(GetSysColor(99), 0u);
  EXPECT_EQ(GetSysColorBrush(99), nullptr);
  HBRUSH window_brush = GetSysColorBrush(COLOR_WINDOW | SYS_COLOR_INDEX_FLAG);
  ASSERT_NE(window_brush, nullptr);
  EXPECT_EQ(GetSysColorBrush(COLOR_WINDOW), window_brush);
  DeleteObject(window_brush);  // left alone
  LOGBRUSH described{};
  ASSERT_EQ(GetObjectW(window_brush, sizeof(described), &described),
            static_cast<int>(sizeof(described)));
  EXPECT_EQ(described.lbColor, RGB(255, 255, 255));

  // A class background of COLOR_BTNFACE + 1 erases with the button face.
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
  wc.lpszClassName = u"WindowTreeTestFace";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND window = CreateWindowExW(0, u"WindowTreeTestFace", u"", WS_VISIBLE | WS_POPUP, 0, 0, 8, 8,
                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  Drain();
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetPixel(screen, 3, 3), RGB(192, 192, 192));
  ReleaseDC(nullptr, screen);

  EXPECT_EQ(SetWindowLongW(window, GWLP_WNDPROC, 1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  EXPECT_EQ(GetWindowLongW(window, GWL_STYLE), static_cast<LONG>(WS_VISIBLE | WS_POPUP));
  EXPECT_EQ(SetWindowLongW(window, GWLP_USERDATA, 42), 0);
  EXPECT_EQ(GetWindowLongW(window, GWLP_USERDATA), 42);
  DestroyWindow(window);
  UnregisterClassW(u"WindowTreeTestFace", nullptr);
}

}  // namespace

namespace {

TEST_F(WindowTreeTest, UpdateWindowPaintsTheWindowThenItsChildren) {
  HWND parent = Make(WS_VISIBLE | WS_POPUP, 0, 0, 100, 100);
  HWND child = Make(WS_VISIBLE | WS_CHILD, 10, 10, 20, 20, parent, 1);
  HWND grandchild = Make(WS_VISIBLE | WS_CHILD, 1, 1, 5, 5, child, 2);
  Make(WS_VISIBLE | WS_CHILD, 50, 50, 5, 5, parent, 3);  // away from what is invalidated
  Drain();
  g_log.clear();
  RECT corner{0, 0, 15, 15};
  InvalidateRect(parent, &corner, FALSE);  // reaches the child and grandchild, not "clean"
  ASSERT_TRUE(UpdateWindow(parent));
  auto paints = Of(WM_PAINT);
  ASSERT_EQ(paints.size(), 3u);
  EXPECT_EQ(paints[0].window, parent);
  EXPECT_EQ(paints[1].window, child);
  EXPECT_EQ(paints[2].window, grandchild);
}

// A child's update is what its parents leave visible: one placed wholly outside its parent's
// client area (as an off-screen text entry is) is never painted, one half outside gets only the
// visible half, and a grandchild inside it only what both leave.
TEST_F(WindowTreeTest, AChildIsPaintedOnlyWhereItsParentsLeaveItVisible) {
  HWND parent = Make(WS_VISIBLE | WS_POPUP, 0, 0, 100, 100);
  HWND outside = Make(WS_VISIBLE | WS_CHILD, 150, 20, 40, 20, parent, 1);
  HWND half = Make(WS_VISIBLE | WS_CHILD, 80, 90, 40, 20, parent, 2);
  HWND inner = Make(WS_VISIBLE | WS_CHILD, 10, 5, 20, 10, half, 3);
  RECT update;
  EXPECT_FALSE(GetUpdateRect(outside, &update, FALSE));
  ASSERT_TRUE(GetUpdateRect(half, &update, FALSE));
  EXPECT_TRUE(Same(update, Rect(0, 0, 20, 10)));
  ASSERT_TRUE(GetUpdateRect(inner, &update, FALSE));
  EXPECT_TRUE(Same(update, Rect(0, 0, 10, 5)));
  Drain();
  g_log.clear();
  // Invalidated directly, by its parent, or moved within its parent's area.
  ASSERT_TRUE(InvalidateRect(outside, nullptr, TRUE));
  ASSERT_TRUE(UpdateWindow(outside));
  ASSERT_TRUE(InvalidateRect(parent, nullptr, TRUE));
  Drain();
  for (const Logged& paint : Of(WM_PAINT)) EXPECT_NE(paint.window, outside);
  EXPECT_FALSE(Of(WM_PAINT).empty());
  g_log.clear();
  ASSERT_TRUE(SetWindowPos(outside, nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  ASSERT_TRUE(GetUpdateRect(outside, &update, FALSE));
  EXPECT_TRUE(Same(update, Rect(0, 0, 40, 20)));
  Drain();
  bool painted = false;
  for (const Logged& paint : Of(WM_PAINT)) painted = painted || paint.window == outside;
  EXPECT_TRUE(painted);
}

}  // namespace

namespace {

TEST_F(WindowTreeTest, WhatAClosingWindowUncoversIsPaintedChildrenIncluded) {
  HWND main = Make(WS_VISIBLE | WS_POPUP | WS_CLIPCHILDREN, 0, 0, 200, 200);
  HWND grid = Make(WS_VISIBLE | WS_CHILD, 0, 0, 200, 100, main, 1);
  Make(WS_VISIBLE | WS_CHILD, 0, 150, 200, 50, main, 2);  // never under the dialog
  HWND dialog = Make(WS_VISIBLE | WS_POPUP, 20, 20, 50, 50, main);
  Drain();
  g_log.clear();
  DestroyWindow(dialog);
  Drain();
  std::vector<HWND> painted;
  for (const Logged& entry : Of(WM_PAINT)) painted.push_back(entry.window);
  // The main window and the child under the dialog; not the child it never covered.
  EXPECT_EQ(painted, (std::vector<HWND>{main, grid}));
}

}  // namespace
