// The screen resolution of a window's device.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "common/GeneralErrors.h"
#include "frame/ScreenDpi.h"
#include "host/Host.h"
#include "host/tests/TempFolder.h"

namespace {

// Checks that GetScreenDpi derives its two values from the pixel and millimetre sizes of the
// window's own device context, and that it fails for a null or destroyed window. SetUp points
// PENWICK_RUNTIME_DIR at a temporary folder before it creates the popup window, and TearDown
// destroys that window unless the test has already cleared window_.
class ScreenDpiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime_.Ok());
    setenv("PENWICK_RUNTIME_DIR", runtime_.Native().c_str(), 1);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"ScreenDpiTest";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, u"ScreenDpiTest", u"", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (window_ != nullptr) DestroyWindow(window_);
    UnregisterClassW(u"ScreenDpiTest", nullptr);
  }
  TempFolder runtime_;
  HWND window_ = nullptr;
};

TEST_F(ScreenDpiTest, PixelsOverMillimetresTruncated) {
  HDC dc = GetDC(window_);
  ASSERT_NE(dc, nullptr);
  auto dpi = [](int pixels, int millimetres) {
    // 25.4 millimetres make an inch and the cast drops the fraction: 480 pixels over 60 mm give
    // 203.2, so 203.
    return static_cast<uint32_t>(pixels * 25.4 / millimetres);
  };
  uint32_t want_x = dpi(GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, HORZSIZE));
  uint32_t want_y = dpi(GetDeviceCaps(dc, VERTRES), GetDeviceCaps(dc, VERTSIZE));
  ReleaseDC(window_, dc);
  uint32_t x = 0, y = 0;
  ASSERT_EQ(GetScreenDpi(window_, &x, &y), 0u);
  EXPECT_EQ(x, want_x);
  EXPECT_EQ(y, want_y);
  EXPECT_GT(y, 0u);
  // Either output may be left out.
  EXPECT_EQ(GetScreenDpi(window_, nullptr, nullptr), 0u);
  y = 0;
  EXPECT_EQ(GetScreenDpi(window_, nullptr, &y), 0u);
  EXPECT_EQ(y, want_y);
}

TEST_F(ScreenDpiTest, RefusesANullOrDeadWindow) {
  // The 5 shows that a refused call leaves the output as it was.
  uint32_t y = 5;
  EXPECT_EQ(GetScreenDpi(nullptr, nullptr, &y), generalErrInvalidParameter);
  EXPECT_EQ(y, 5u);
  HWND dead = window_;
  DestroyWindow(window_);
  // Null keeps TearDown from destroying the window a second time.
  window_ = nullptr;
  EXPECT_NE(GetScreenDpi(dead, nullptr, &y), 0u);
}

}  // namespace
