// The viewer in the desktop window under Xvfb, driven by keys and the mouse that xdotool
// sends: the start's question declined with Escape (Back), the next page by the navigation
// pad (Alt+Down), the page dragged with the mouse as the stylus.  Skipped, saying so, where
// Xvfb or xdotool is missing.
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/DesktopScreen.h"
#include "host/tests/ScriptRunning.h"
#include "host/tests/TempFolder.h"
#include "pdf/viewer/app/tests/FoliosetTestSupport.h"

namespace {

using foliotest::Palette;

using desktoptest::WaitUntil;

int Shell(const std::string& command) { return std::system(command.c_str()) == 0 ? 0 : 1; }

class FoliosetDesktop : public desktoptest::DesktopFixture {
 protected:
  FoliosetDesktop() : DesktopFixture({"Xvfb", "xdotool"}) {}
  void SetUp() override {
    DesktopFixture::SetUp();
    desk_.Use(display_, tmp_.Native());
  }

  void TearDown() override { desktoptest::Stop(&program_, SIGKILL); }

  void Start(const std::string& file) {
    program_ = desktoptest::Spawn({QRN_FOLIOSET, file},
                                  {"DISPLAY=" + display_, "PENWICK_SNAPSHOT=" + tmp_.Native("snap.png"),
                                   "PENWICK_RUNTIME_DIR=" + tmp_.Native(),
                                   "PENWICK_REGISTRY=" + tmp_.Native("registry.sqlite3"),
                                   "XDG_DATA_HOME=" + tmp_.Native("data"), "PENWICK_SCREEN=" + screen_},
                                  tmp_.Native("stderr.txt"));
    ASSERT_GT(program_, 0);
  }

  // A point of the default 480 x 640 screen at the screen in use.
  int X(int x) const { return x * width_ / 480; }
  int Y(int y) const { return y * height_ / 640; }

  int Xdotool(const std::string& arguments) { return desk_.Xdotool(arguments) ? 0 : 1; }

  // Waits until the snapshot (written whole, when the program goes idle after drawing) is no
  // longer the one given: the program has drawn the result of the last step.
  bool WaitForNewSnapshot(const std::string& before) {
    return WaitUntil(
        [&] {
          std::string now = ReadWholeFile(tmp_.Native("snap.png"));
          return !now.empty() && now != before;
        },
        15000);
  }

  // Waits until the snapshot shows the colour at the screen point (or, with `away`, until it
  // shows another).
  bool WaitForColour(int x, int y, uint32_t colour, uint32_t* last, bool away = false) {
    return WaitUntil(
        [&] {
          foliotest::Snapshot shot;
          if (!shot.Read(tmp_.Native("snap.png")) || shot.width <= x || shot.height <= y) return false;
          *last = shot.At(x, y);
          return shot.Near(x, y, colour) != away;
        },
        15000);
  }

  // A second start of the viewer on the file, headless beside the running one; its exit status.
  int StartSecond(const std::string& file) {
    return Shell("PENWICK_RUNTIME_DIR='" + tmp_.Native() + "' PENWICK_HEADLESS=1 PENWICK_REGISTRY='" +
                 tmp_.Native("registry.sqlite3") + "' XDG_DATA_HOME='" + tmp_.Native("data") +
                 "' PENWICK_INPUT= PENWICK_SNAPSHOT= DISPLAY= WAYLAND_DISPLAY= timeout 30 '" QRN_FOLIOSET "' '" +
                 file + "' 2>>'" + tmp_.Native("second.txt") + "'");
  }

  // Starts the viewer on the file, waits for its desktop window, gives it the keyboard and
  // declines the start's question; true once the page's top colour shows at (240, 300).
  bool OpenOnDesktop(const std::string& file, uint32_t top) {
    Start(file);
    // A click on the task bar gives the desktop window the keyboard; Back declines the question.
    if (!desk_.FindWindow("^Folioset$") || !desk_.Focus(X(240), Y(20))) return false;
    if (Xdotool("key --delay 150 Escape") != 0) return false;
    uint32_t last = 0;
    return WaitForColour(X(240), Y(300), top, &last);
  }

  // The first row from the top of the screen in column x whose colour is the given one, or -1.
  int FirstRowOf(int x, uint32_t colour) {
    foliotest::Snapshot shot;
    if (!shot.Read(tmp_.Native("snap.png")) || shot.width <= x) return -1;
    for (int y = 0; y < shot.height; ++y) {
      if (shot.Near(x, y, colour)) return y;
    }
    return -1;
  }

  std::string screen_ = "480x640";
  int width_ = 480;
  int height_ = 640;
  desktoptest::DesktopScreen desk_;
  pid_t program_ = -1;
};

TEST_F(FoliosetDesktop, PadTurnsThePageAndTheMouseDragsIt) {
  std::string file = tmp_.Native("pages.pdf");
  std::ofstream(file, std::ios::binary) << foliotest::ColouredPagesPdf(3);
  Start(file);
  ASSERT_TRUE(desk_.FindWindow("^Folioset$")) << ReadWholeFile(tmp_.Native("stderr.txt"));
  // A click on the task bar gives the desktop window the keyboard; Back declines the question.
  ASSERT_TRUE(desk_.Focus(240, 20));
  ASSERT_EQ(0, Xdotool("key --delay 150 Escape"));
  uint32_t last = 0;
  ASSERT_TRUE(WaitForColour(240, 300, Palette()[0].top, &last))
      << std::hex << last << " " << ReadWholeFile(tmp_.Native("stderr.txt"));
  ASSERT_EQ(0, Xdotool("key --delay 150 alt+Down"));
  ASSERT_TRUE(WaitForColour(240, 300, Palette()[1].top, &last)) << std::hex << last;
  // Two drags upwards of 400 pixels reach the bottom half of page 2.
  for (int i = 0; i < 2; ++i) {
    const std::string before = ReadWholeFile(tmp_.Native("snap.png"));
    ASSERT_TRUE(desk_.Drag({{240, 540}, {240, 400}, {240, 260}, {240, 140}}));
    // The next drag starts once this one's scroll is on the screen.
    ASSERT_TRUE(WaitForNewSnapshot(before)) << "drag " << i << " moved nothing";
  }
  EXPECT_TRUE(WaitForColour(240, 300, Palette()[1].bottom, &last)) << std::hex << last;
}

// The desktop tests that run at the default screen and at 240 x 320.
class FoliosetDesktopScreens : public FoliosetDesktop, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    screen_ = GetParam();
    width_ = std::stoi(screen_);
    height_ = std::stoi(screen_.substr(screen_.find('x') + 1));
    FoliosetDesktop::SetUp();
  }
};

// An arrow key held and let go: the held-key scroll ends with the release, and the next command
// (the navigation pad's next page) is served.
TEST_P(FoliosetDesktopScreens, ArrowKeyReleasedEndsTheScrollAndTheNextKeyIsServed) {
  std::string file = tmp_.Native("tall.pdf");
  // Pages tall enough that a held key does not reach the next page before it is let go.
  std::ofstream(file, std::ios::binary) << foliotest::ColouredPagesPdf(3, 300, 6000);
  ASSERT_TRUE(OpenOnDesktop(file, Palette()[0].top)) << ReadWholeFile(tmp_.Native("stderr.txt"));
  int top = FirstRowOf(X(240), Palette()[0].top);
  ASSERT_GT(top, 0);
  ASSERT_EQ(0, Xdotool("keydown Down"));
  // The page has moved up under the held key: the margin above it shows the page's colour.
  uint32_t last = 0;
  ASSERT_TRUE(WaitForColour(X(240), top - 1, Palette()[0].top, &last)) << std::hex << last;
  ASSERT_EQ(0, Xdotool("keyup Down"));
  ASSERT_EQ(0, Xdotool("key --delay 150 alt+Down"));
  EXPECT_TRUE(WaitForColour(X(240), Y(300), Palette()[1].top, &last))
      << std::hex << last << " " << ReadWholeFile(tmp_.Native("stderr.txt"));
}

// A file handed over that cannot be opened: its message, and the document being read stays.
TEST_P(FoliosetDesktopScreens, AFileThatFailsToOpenKeepsTheCurrentDocument) {
  std::string file = tmp_.Native("pages.pdf");
  std::ofstream(file, std::ios::binary) << foliotest::ColouredPagesPdf(3);
  std::string broken = tmp_.Native("notes.pdf");
  std::ofstream(broken) << "These are notes, not a PDF file.\n";
  ASSERT_TRUE(OpenOnDesktop(file, Palette()[0].top)) << ReadWholeFile(tmp_.Native("stderr.txt"));
  ASSERT_EQ(0, StartSecond(broken)) << ReadWholeFile(tmp_.Native("second.txt"));
  // The refusal's message box covers the middle of the screen.
  uint32_t last = 0;
  ASSERT_TRUE(WaitForColour(X(240), Y(320), Palette()[0].top, &last, true)) << std::hex << last;
  ASSERT_EQ(0, Xdotool("key --delay 150 Return"));
  EXPECT_TRUE(WaitForColour(X(240), Y(320), Palette()[0].top, &last))
      << std::hex << last << " " << ReadWholeFile(tmp_.Native("stderr.txt"));
  // The document is still there to read: the pad turns its page.
  ASSERT_EQ(0, Xdotool("key --delay 150 alt+Down"));
  EXPECT_TRUE(WaitForColour(X(240), Y(320), Palette()[1].top, &last)) << std::hex << last;
}

INSTANTIATE_TEST_SUITE_P(Screens, FoliosetDesktopScreens, ::testing::Values("480x640", "240x320"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Starts at the same moment give one viewer: the others hand their file over and end.
TEST_F(FoliosetDesktop, StartsAtTheSameMomentGiveOneViewer) {
  std::string file = tmp_.Native("pages.pdf");
  std::ofstream(file, std::ios::binary) << foliotest::ColouredPagesPdf(3);
  std::vector<pid_t> starts;
  for (int i = 0; i < 3; ++i) {
    starts.push_back(desktoptest::Spawn({QRN_FOLIOSET, file},
                                        {"DISPLAY=" + display_, "PENWICK_RUNTIME_DIR=" + tmp_.Native(),
                                         "PENWICK_REGISTRY=" + tmp_.Native("registry.sqlite3"),
                                         "XDG_DATA_HOME=" + tmp_.Native("data")},
                                        tmp_.Native("stderr" + std::to_string(i) + ".txt")));
    ASSERT_GT(starts.back(), 0);
  }
  // Two of them end (within 20 s); one goes on running.
  int ended = 0;
  WaitUntil([&] {
    for (pid_t& pid : starts) {
      int status = 0;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        pid = -1;
        ++ended;
      }
    }
    return ended >= 2;
  });
  int running = 0;
  for (pid_t& pid : starts) {
    if (pid <= 0) continue;
    ++running;
    desktoptest::Stop(&pid, SIGKILL);
  }
  EXPECT_EQ(2, ended);
  EXPECT_EQ(1, running);
}

// A hand-over while the viewer shows an alert is answered at once; the handed-over file opens
// when the alert is dismissed.
TEST_F(FoliosetDesktop, AHandOverDoesNotWaitForTheViewersAlert) {
  std::string file = tmp_.Native("pages.pdf");
  std::ofstream(file, std::ios::binary) << foliotest::ColouredPagesPdf(3);
  // A page with a Type 3 font, which the viewer alerts for.
  std::string type3 = tmp_.Native("type3.pdf");
  std::ofstream(type3, std::ios::binary) << pdftest::BuildFlatTreePdf(
      1, [](int) { return "/MediaBox [0 0 300 800] /Resources << /Font << /T3 << /Type /Font /Subtype /Type3 >> >> >>"; },
      [](int) { return foliotest::Rgb(Palette()[3].bottom) + " 0 0 300 800 re f BT /T3 12 Tf 10 10 Td (a) Tj ET"; });
  std::string other = tmp_.Native("other.pdf");
  std::ofstream(other, std::ios::binary) << pdftest::BuildFlatTreePdf(
      1, [](int) { return "/MediaBox [0 0 300 800]"; },
      [](int) { return foliotest::Rgb(Palette()[2].top) + " 0 0 300 800 re f"; });
  ASSERT_TRUE(OpenOnDesktop(file, Palette()[0].top)) << ReadWholeFile(tmp_.Native("stderr.txt"));
  ASSERT_EQ(0, StartSecond(type3)) << ReadWholeFile(tmp_.Native("second.txt"));
  // The alert covers the middle of the screen.
  uint32_t last = 0;
  ASSERT_TRUE(WaitForColour(240, 300, Palette()[0].top, &last, true)) << std::hex << last;
  ASSERT_EQ(0, StartSecond(other)) << "the hand-over waited: " << ReadWholeFile(tmp_.Native("second.txt"));
  ASSERT_EQ(0, Xdotool("key --delay 150 Return"));
  EXPECT_TRUE(WaitForColour(240, 300, Palette()[2].top, &last))
      << std::hex << last << " " << ReadWholeFile(tmp_.Native("stderr.txt"));
}

}  // namespace
