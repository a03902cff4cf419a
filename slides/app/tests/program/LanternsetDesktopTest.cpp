// The presentation program in the desktop window under Xvfb, at both screens: a corpus
// presentation shown, the window's screenshot (ImageMagick's import) equal to the program's own
// snapshot, the pad's PadDown (Keypad 2) paging to the next slide, the stylus dragging the
// slide at 100 %, and the window closed as a window manager does. Skipped, saying so, where Xvfb, xdotool or ImageMagick is missing.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/tests/DesktopSession.h"
#include "host/tests/ScriptRunning.h"
#include "host/tests/TempFolder.h"

// The window manager's close of a window (host/tests/DesktopClose.cpp).
bool SendWindowClose(const char* display, unsigned long window);

namespace {

const std::string kCorpus = std::string(getenv("QRN_CORPUS") != nullptr ? getenv("QRN_CORPUS")
                                                                         : QRN_SOURCE_DIR "/../shared/corpus") +
                            "/slideshow/";

int Shell(const std::string& command) { return std::system(command.c_str()) == 0 ? 0 : 1; }

bool WaitFor(const std::function<bool()>& test) {
  for (int waited = 0; waited < 20000; waited += 50) {
    if (test()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class LanternsetDesktop : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::string missing = desktoptest::MissingTool({"Xvfb", "xdotool", "import", "compare"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed: the desktop session is not tested";
    if (!std::filesystem::exists(kCorpus + "SampleShow.ppt")) GTEST_SKIP() << "the corpus is absent";
    ASSERT_TRUE(tmp_.Ok());
    ASSERT_TRUE(xvfb_.Start()) << "Xvfb did not start";
    display_ = xvfb_.Name();
  }
  void TearDown() override { desktoptest::Stop(&program_, SIGKILL); }
  std::string X(const std::string& command) { return "DISPLAY=" + display_ + " " + command; }
  // The window's screenshot into name; false when import fails.
  bool Shot(const std::string& window, const std::string& name) {
    return Shell(X("import -window " + window + " '" + tmp_.Native(name) + "'")) == 0;
  }
  // The number of pixels in which two pictures differ.
  long Differ(const std::string& a, const std::string& b) {
    std::string out = tmp_.Native("ae.txt");
    Shell("compare -metric AE '" + tmp_.Native(a) + "' '" + tmp_.Native(b) + "' null: 2>'" + out + "'");
    std::string text = ReadWholeFile(out);
    try {
      return std::stol(text);
    } catch (...) {
      return -1;
    }
  }

  TempFolder tmp_;
  desktoptest::XvfbDisplay xvfb_;
  pid_t program_ = -1;
  std::string display_;
};

TEST_P(LanternsetDesktop, SlidesPagedDraggedAndTheWindowClosed) {
  const std::string screen = GetParam();
  std::string show = tmp_.Native("Desk.ppt");
  std::filesystem::copy_file(kCorpus + "SampleShow.ppt", show);
  // The script answers the start's question, shows the slides at 100 % and ends; the program
  // goes on in the window.
  std::ofstream(tmp_.Native("start.txt")) << "answer cancel\nexpect window Penwickia - Desk\ncommand 50004\nsnapshot "
                                          << tmp_.Native("snap.png") << "\n";
  program_ = desktoptest::Spawn({QRN_LANTERNSET, show},
                                {"DISPLAY=" + display_, "PENWICK_SCREEN=" + screen,
                                 "PENWICK_INPUT=" + tmp_.Native("start.txt"), "PENWICK_RUNTIME_DIR=" + tmp_.Native(),
                                 "PENWICK_REGISTRY=" + tmp_.Native("registry.sqlite3"), "XDG_DATA_HOME=" + tmp_.Native()},
                                tmp_.Native("stderr.txt"));
  ASSERT_GT(program_, 0);
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(tmp_.Native("snap.png")); }))
      << ReadWholeFile(tmp_.Native("stderr.txt"));
  ASSERT_EQ(0, Shell(X("timeout 20 xdotool search --sync --onlyvisible --name '^Lanternset$' >'" +
                       tmp_.Native("window.txt") + "'")));
  std::string window = ReadWholeFile(tmp_.Native("window.txt"));
  window = window.substr(0, window.find('\n'));
  ASSERT_FALSE(window.empty());
  // The screen shown at zoom 1 (480x640 fits the desktop's 768 lines once, 240x320 twice: the
  // first screenshot is compared only for 480x640).
  ASSERT_TRUE(WaitFor([&] { return Shot(window, "shot.png") && (screen != "480x640" || Differ("shot.png", "snap.png") == 0); }))
      << "the window shows what the program drew";
  // PadDown pages to the second slide.
  ASSERT_EQ(0, Shell(X("xdotool key --window " + window + " KP_2")));
  ASSERT_TRUE(WaitFor([&] { return Shot(window, "paged.png") && Differ("paged.png", "shot.png") > 0; }))
      << "PadDown changed nothing";
  // The stylus drags the slide: pressed in the middle and moved, the picture moves.
  ASSERT_EQ(0, Shell(X("xdotool mousemove --window " + window + " 100 200 mousedown 1 mousemove --window " +
                       window + " 60 150 mousemove --window " + window + " 40 120 mouseup 1")));
  ASSERT_TRUE(WaitFor([&] { return Shot(window, "dragged.png") && Differ("dragged.png", "paged.png") > 0; }))
      << "the drag did not move the slide";
  // The window manager's close ends the program, which had no changes to keep.
  ASSERT_TRUE(SendWindowClose(display_.c_str(), std::stoul(window)));
  int status = -1;
  ASSERT_TRUE(WaitFor([&] { return waitpid(program_, &status, WNOHANG) == program_; }));
  program_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadWholeFile(tmp_.Native("stderr.txt"));
  EXPECT_EQ(ReadWholeFile(tmp_.Native("stderr.txt")).find("ERROR: AddressSanitizer"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Screens, LanternsetDesktop, ::testing::Values("480x640", "240x320"));

}  // namespace
