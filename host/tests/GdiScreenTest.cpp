// The screen: window contexts drawing at their window's place, and the PNG snapshot read back
// by ImageMagick, written on demand, when the message loop goes idle and at exit.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/tests/TempFolder.h"

namespace {

LRESULT PlainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

// GoogleTest builds a new fixture for each test, so folder_ is not shared, but the environment and
// the window class belong to the process. Tests destroy their windows before TearDown, as a class
// with live windows cannot be unregistered.
class GdiScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Ok());
    setenv("PENWICK_RUNTIME_DIR", folder_.Native().c_str(), 1);
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"GdiScreenTest";
    RegisterClassW(&wc);
  }
  void TearDown() override {
    // The environment outlives the fixture; left set, the path would carry over into the next test
    // of the same process.
    unsetenv("PENWICK_SNAPSHOT");
    UnregisterClassW(u"GdiScreenTest", nullptr);
  }
  std::string Snapshot() const { return folder_.Native("screen.png"); }

  TempFolder folder_;
};

// Runs a command and gives what it wrote, or nothing when it failed.
bool RunCommand(const std::string& command, std::string* out) {
  // popen goes through the shell and captures standard output only, so callers quote paths and
  // have convert write to info: or rgb:-.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[4096];
  size_t n;
  out->clear();
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out->append(buffer, n);
  // pclose gives the wait status, which is 0 only for a normal exit with code 0. Callers test this
  // result before they use out.
  return pclose(pipe) == 0;
}

bool HaveConvert() {
  std::string out;
  return RunCommand("convert -version 2>/dev/null", &out);
}

TEST_F(GdiScreenTest, WindowContextsDrawAtTheWindowAndStayInsideIt) {
  HWND window = CreateWindowExW(0, u"GdiScreenTest", u"", WS_POPUP | WS_VISIBLE, 10, 20, 30, 40, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // Child coordinates count from the parent's client area, so the child covers screen pixels 15 to
  // 18 across and 26 to 29 down.
  HWND child = CreateWindowExW(0, u"GdiScreenTest", u"", WS_CHILD | WS_VISIBLE, 5, 6, 4, 4, window, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  HDC screen = GetDC(nullptr);
  RECT all{0, 0, 60, 80};
  FillRect(screen, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));

  HDC dc = GetDC(window);
  ASSERT_NE(dc, nullptr);
  // Reaches past the window on all four sides, so only the context's clip can hold the fill in.
  RECT huge{-100, -100, 500, 500};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &huge, red);
  RECT box;
  GetClipBox(dc, &box);
  EXPECT_TRUE(box.left == 0 && box.top == 0 && box.right == 30 && box.bottom == 40);
  EXPECT_EQ(ReleaseDC(window, dc), 1);
  // The screen reads back as 5-6-5 with the low bits zero, so white 255 becomes 248, 252, 248. The
  // five points straddle the edges: the window's last pixel is 10 + 30 - 1 = 39 across and 20 + 40
  // - 1 = 59 down.
  EXPECT_EQ(GetPixel(screen, 9, 20), RGB(248, 252, 248));
  EXPECT_EQ(GetPixel(screen, 10, 20), RGB(248, 0, 0));
  EXPECT_EQ(GetPixel(screen, 39, 59), RGB(248, 0, 0));
  EXPECT_EQ(GetPixel(screen, 40, 59), RGB(248, 252, 248));
  EXPECT_EQ(GetPixel(screen, 39, 60), RGB(248, 252, 248));

  PAINTSTRUCT paint;
  HDC child_dc = BeginPaint(child, &paint);
  ASSERT_NE(child_dc, nullptr);
  EXPECT_TRUE(paint.rcPaint.right == 4 && paint.rcPaint.bottom == 4);
  SetPixel(child_dc, 0, 0, RGB(0, 0, 255));
  SetPixel(child_dc, 4, 0, RGB(0, 0, 255));  // outside the child
  EXPECT_TRUE(EndPaint(child, &paint));
  EXPECT_EQ(GetPixel(screen, 15, 26), RGB(0, 0, 248));
  // Child x = 4 is screen 10 + 5 + 4 = 19, one past its right edge, where the parent's red must
  // remain.
  EXPECT_EQ(GetPixel(screen, 19, 26), RGB(248, 0, 0));
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x1234)), nullptr);

  DeleteObject(red);
  ReleaseDC(nullptr, screen);
  // Destroying the parent destroys its child too.
  DestroyWindow(window);
}

TEST_F(GdiScreenTest, SnapshotHoldsTheScreensPixels) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  HDC screen = GetDC(nullptr);
  int width = GetDeviceCaps(screen, HORZRES), height = GetDeviceCaps(screen, VERTRES);
  // The last colour shows the widening: 128 keeps 16 in five bits, giving 128 | 16 >> 2 = 132; 64
  // keeps 16 in six bits, giving 64 | 16 >> 4 = 65; 32 keeps 4, giving 32 | 4 >> 2 = 33.
  const COLORREF colors[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255),
                             RGB(0, 0, 0), RGB(128, 64, 32)};
  // Channel bits are repeated into the low bits of each PNG byte.
  const uint8_t expected[][3] = {{255, 0, 0},     {0, 255, 0}, {0, 0, 255},
                                 {255, 255, 255}, {0, 0, 0},   {132, 65, 33}};
  for (int i = 0; i < 6; ++i) SetPixel(screen, i, 0, colors[i]);
  setenv("PENWICK_SNAPSHOT", Snapshot().c_str(), 1);
  GdiFlushSnapshot();
  std::string size, pixels;
  ASSERT_TRUE(RunCommand("convert '" + Snapshot() + "' -format '%w %h' info:", &size));
  EXPECT_EQ(size, std::to_string(width) + " " + std::to_string(height));
  ASSERT_TRUE(RunCommand("convert '" + Snapshot() + "' -crop 6x1+0+0 -depth 8 rgb:-", &pixels));
  ASSERT_EQ(pixels.size(), 18u);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    // The cast matters where char is signed: 132 would otherwise compare as -124.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(static_cast<uint8_t>(pixels[3 * i + c]), expected[i][c]);
  }
  ReleaseDC(nullptr, screen);
}

// Shapes drawn through a window's context: the PNG holds what the screen holds.
TEST_F(GdiScreenTest, SnapshotOfWindowDrawingMatchesTheScreen) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  HWND window = CreateWindowExW(0, u"GdiScreenTest", u"", WS_POPUP | WS_VISIBLE, 100, 120, 40, 30, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  HDC dc = GetDC(window);
  RECT all{0, 0, 40, 30};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HBRUSH brush = CreateSolidBrush(RGB(200, 100, 50));
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 160));
  HGDIOBJ old_brush = SelectObject(dc, brush), old_pen = SelectObject(dc, pen);
  Ellipse(dc, 3, 3, 30, 25);
  MoveToEx(dc, 0, 29, nullptr);
  LineTo(dc, 39, 0);
  // The old brush and pen go back first, because an object still selected into a context cannot be
  // deleted.
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(brush);
  DeleteObject(pen);
  ReleaseDC(window, dc);
  setenv("PENWICK_SNAPSHOT", Snapshot().c_str(), 1);
  GdiFlushSnapshot();
  std::string pixels;
  ASSERT_TRUE(RunCommand("convert '" + Snapshot() + "' -crop 40x30+100+120 -depth 8 rgb:-", &pixels));
  ASSERT_EQ(pixels.size(), 40u * 30u * 3u);
  HDC screen = GetDC(nullptr);
  int differences = 0;
  // Repeats a channel's top bits below it, as the PNG does: five-bit 25, from red 200, becomes 200
  // | 6 = 206, and 31 becomes 255.
  auto widen = [](int v, int bits) { return (v << (8 - bits)) | (v >> (2 * bits - 8)); };
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      COLORREF c = GetPixel(screen, 100 + x, 120 + y);
      const uint8_t* p = reinterpret_cast<const uint8_t*>(pixels.data()) + 3 * (y * 40 + x);
      if (p[0] != widen(GetRValue(c) >> 3, 5) || p[1] != widen(GetGValue(c) >> 2, 6) ||
          p[2] != widen(GetBValue(c) >> 3, 5)) {
        ++differences;
      }
    }
  }
  EXPECT_EQ(differences, 0);
  // The drawing is there: the ellipse's fill at its centre, the pen on its edge.
  EXPECT_EQ(GetPixel(screen, 116, 134), RGB(200, 100, 48));
  // The ellipse's box starts at y = 3, so its top edge is at screen row 120 + 3, near the middle
  // column 100 + 16.
  EXPECT_EQ(GetPixel(screen, 116, 123), RGB(0, 0, 160));
  ReleaseDC(nullptr, screen);
  DestroyWindow(window);
}

TEST_F(GdiScreenTest, MessageLoopWritesTheSnapshotWhenItGoesIdle) {
  setenv("PENWICK_SNAPSHOT", Snapshot().c_str(), 1);
  HDC screen = GetDC(nullptr);
  SetPixel(screen, 0, 1, RGB(1, 2, 3));
  ReleaseDC(nullptr, screen);
  // Without a timer the empty queue would block GetMessageW for good. The 10 ms wait before the
  // first tick is the idle time in which the snapshot is written.
  UINT_PTR timer = SetTimer(nullptr, 0, 10, nullptr);
  MSG msg;
  ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
  EXPECT_TRUE(std::filesystem::exists(Snapshot()));
  // Nothing changed: going idle again leaves the file alone.
  std::filesystem::remove(Snapshot());
  // The timer repeats, so this call also waits and returns, with no drawing since the last
  // snapshot.
  ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(Snapshot()));
  KillTimer(nullptr, timer);
}

TEST_F(GdiScreenTest, SnapshotIsWrittenAtExit) {
  // The child has its own copy of the environment, so its setenv does not reach the parent.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("PENWICK_SNAPSHOT", Snapshot().c_str(), 1);
    HDC screen = GetDC(nullptr);
    SetPixel(screen, 2, 2, RGB(0, 0, 0));
    // std::exit runs the exit handlers but does not unwind the stack or destroy the fixture, so
    // the child leaves the folder in place for the parent's check.
    std::exit(0);
  }
  int status = 0;
  // The file is looked for only once the child has ended, since it is written during its exit.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_TRUE(std::filesystem::exists(Snapshot()));
}

}  // namespace
