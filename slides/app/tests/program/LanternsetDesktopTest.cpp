// The presentation program in the desktop window under Xvfb, at both screens: a corpus
// presentation shown, the window's screenshot (ImageMagick's import) equal to the program's own
// snapshot, the pad's PadDown (Keypad 2) paging to the next slide, the stylus dragging the
// slide at 100 %, and the window closed as a window manager does. Corpus packages zoomed and
// searched in the window, the slide show paged with the pad and left with Escape. Skipped, saying so, where Xvfb, xdotool or ImageMagick is missing.
#include <signal.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "host/tests/DesktopScreen.h"
#include "host/tests/ScriptRunning.h"
#include "host/tests/TempFolder.h"
#include "slides/app/tests/program/PackageText.h"

// The window manager's close of a window (host/tests/DesktopClose.cpp).
bool SendWindowClose(const char* display, unsigned long window);

namespace {

const std::string kCorpus = std::string(getenv("QRN_CORPUS") != nullptr ? getenv("QRN_CORPUS")
                                                                         : QRN_SOURCE_DIR "/../shared/corpus") +
                            "/slideshow/";

using desktoptest::Shell;
using desktoptest::WaitUntil;

class LanternsetDesktopBase : public desktoptest::DesktopFixture {
 protected:
  LanternsetDesktopBase() : DesktopFixture({"Xvfb", "xdotool", "import", "compare"}) {}
  void SetUp() override {
    DesktopFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!std::filesystem::exists(kCorpus + "SampleShow.ppt")) GTEST_SKIP() << "the corpus is absent";
    screen_.Use(display_, tmp_.Native());
  }
  void TearDown() override { desktoptest::Stop(&program_, SIGKILL); }
  // Starts the program in the window on file and script; false when it does not start.
  bool StartProgram(const std::string& file, const std::string& screen, const std::string& script) {
    std::ofstream(tmp_.Native("start.txt")) << script;
    program_ = desktoptest::Spawn({QRN_LANTERNSET, file},
                                  {"DISPLAY=" + display_, "PENWICK_SCREEN=" + screen,
                                   "PENWICK_INPUT=" + tmp_.Native("start.txt"), "PENWICK_RUNTIME_DIR=" + tmp_.Native(),
                                   "PENWICK_REGISTRY=" + tmp_.Native("registry.sqlite3"), "XDG_DATA_HOME=" + tmp_.Native()},
                                  tmp_.Native("stderr.txt"));
    return program_ > 0;
  }
  // The program's window (empty when none shows within 20 s).
  std::string Window() { return screen_.FindWindow("^Lanternset$") ? screen_.window() : ""; }
  // Whether the window's screenshot shot shows the program's snapshot, or with rows > 0 only its
  // last rows: at 240x320 the desktop shows the screen twice as large, and the screenshot is
  // taken back to the screen's size.
  bool Shows(const std::string& shot, const std::string& snapshot, const std::string& screen, int rows = 0) {
    std::string seen = "seen-" + shot, expected = "expected-" + shot;
    const int width = screen == "480x640" ? 480 : 240, height = screen == "480x640" ? 640 : 320;
    std::string crop = rows > 0 ? " -crop " + std::to_string(width) + "x" + std::to_string(rows) + "+0+" +
                                      std::to_string(height - rows) + " +repage"
                                : "";
    if (!Shell("convert '" + tmp_.Native(shot) + "' -sample " + std::to_string(width) + "x" + std::to_string(height) +
               "!" + crop + " '" + tmp_.Native(seen) + "'") ||
        !Shell("convert '" + tmp_.Native(snapshot) + "'" + crop + " '" + tmp_.Native(expected) + "'"))
      return false;
    return Differ(seen, expected) == 0;
  }
  // Waits for the program to end after the window manager's close; its exit status or -1.
  int CloseAndWait(const std::string& window) {
    if (!SendWindowClose(display_.c_str(), std::stoul(window))) return -1;
    return desktoptest::Ended(&program_);
  }
  // The window's screenshot into name; false when import fails.
  bool Shot(const std::string& name) { return screen_.Shot(tmp_.Native(name)); }
  // The number of pixels in which two pictures differ.
  long Differ(const std::string& a, const std::string& b) {
    return desktoptest::PicturesDiffer(tmp_.Native(a), tmp_.Native(b), tmp_.Native());
  }

  desktoptest::DesktopScreen screen_;
  pid_t program_ = -1;
};

class LanternsetDesktop : public LanternsetDesktopBase, public ::testing::WithParamInterface<const char*> {};

TEST_P(LanternsetDesktop, SlidesPagedDraggedAndTheWindowClosed) {
  const std::string screen = GetParam();
  std::string show = tmp_.Native("Desk.ppt");
  std::filesystem::copy_file(kCorpus + "SampleShow.ppt", show);
  // The script answers the start's question, shows the slides at 100 % and ends; the program
  // goes on in the window.
  ASSERT_TRUE(StartProgram(show, screen,
                           "answer cancel\nexpect window Penwickia - Desk\ncommand 50004\nsnapshot " + tmp_.Native("snap.png") + "\n"));
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(tmp_.Native("snap.png")); }))
      << ReadWholeFile(tmp_.Native("stderr.txt"));
  const std::string window = Window();
  ASSERT_FALSE(window.empty());
  // The screen shown at zoom 1 (480x640 fits the desktop's 768 lines once, 240x320 twice: the
  // first screenshot is compared only for 480x640).
  ASSERT_TRUE(WaitUntil([&] { return Shot("shot.png") && (screen != "480x640" || Differ("shot.png", "snap.png") == 0); }))
      << "the window shows what the program drew";
  // PadDown pages to the second slide.
  ASSERT_TRUE(screen_.KeysToWindow("KP_2"));
  ASSERT_TRUE(WaitUntil([&] { return Shot("paged.png") && Differ("paged.png", "shot.png") > 0; }))
      << "PadDown changed nothing";
  // The stylus drags the slide: pressed in the middle and moved, the picture moves.
  ASSERT_TRUE(screen_.Drag({{100, 200}, {60, 150}, {40, 120}}));
  ASSERT_TRUE(WaitUntil([&] { return Shot("dragged.png") && Differ("dragged.png", "paged.png") > 0; }))
      << "the drag did not move the slide";
  // The window manager's close ends the program, which had no changes to keep.
  EXPECT_EQ(CloseAndWait(window), 0) << ReadWholeFile(tmp_.Native("stderr.txt"));
  EXPECT_EQ(ReadWholeFile(tmp_.Native("stderr.txt")).find("ERROR: AddressSanitizer"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Screens, LanternsetDesktop, ::testing::Values("480x640", "240x320"));

// A corpus package and a word of one of its slides.
struct Package {
  const char* file;
  const char* word;
};
const Package kPackages[] = {{"SampleShow.pptx", "bullet points"}, {"themes.pptx", "sandy"}, {"bar-chart.pptx", "Chart"}};

class LanternsetDesktopPackage : public LanternsetDesktopBase,
                                 public ::testing::WithParamInterface<std::tuple<const char*, Package>> {};

// The script plays in the window: every zoom level, the fitted slide again, the word found
// (snapshot), the slide show started (snapshot). The window shows each snapshot; then the pad
// (Keypad 2) pages the show on to the slide the find stopped on, Escape leaves the show (the
// menu bar shown again), and the window manager's close ends the program.
TEST_P(LanternsetDesktopPackage, ZoomedFoundAndShownInTheWindow) {
  const std::string screen = std::get<0>(GetParam());
  const Package package = std::get<1>(GetParam());
  SCOPED_TRACE(std::string(package.file) + " " + screen);
  std::string deck = tmp_.Native("Deck.pptx");
  std::filesystem::copy_file(kCorpus + package.file, deck);
  const int slide = packagetext::SlideHolding(deck, package.word, tmp_.Native("slide.txt"));
  ASSERT_GT(slide, 0) << "python finds " << package.word;
  std::string script = "answer cancel\nexpect window Penwickia - Deck\n";
  for (int level = 0; level < 8; ++level) script += "command " + std::to_string(50000 + level) + "\n";
  script += "command 50000\ncommand 0x9C91\nexpect window Find\ntype " + std::string(package.word) +
            "\nanswer 0xB09B\nexpect window Penwickia - Deck\ncommand 0xB09D\nsnapshot " + tmp_.Native("found.png") +
            "\ncommand 0x8011\nsnapshot " + tmp_.Native("show.png") + "\n";
  ASSERT_TRUE(StartProgram(deck, screen, script));
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(tmp_.Native("show.png")); }))
      << ReadWholeFile(tmp_.Native("stderr.txt"));
  std::string window = Window();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(WaitUntil([&] { return Shot("shot.png") && Shows("shot.png", "show.png", screen); }))
      << "the window shows the slide show";
  // The show waits for the keys: each press of the pad shows the next slide.
  for (int i = 1; i < slide; ++i) {
    std::filesystem::copy_file(tmp_.Native("shot.png"), tmp_.Native("before.png"),
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(screen_.KeysToWindow("KP_2"));
    ASSERT_TRUE(WaitUntil([&] { return Shot("shot.png") && Differ("shot.png", "before.png") > 0; }))
        << "the pad did not page the show at slide " << i;
  }
  // Escape ends the show: the whole screen is back as it was under the found slide, the task
  // bar's strip, the slide's size and the menu bar.
  ASSERT_TRUE(screen_.KeysToWindow("Escape"));
  ASSERT_TRUE(WaitUntil([&] { return Shot("left.png") && Shows("left.png", "found.png", screen); }))
      << "Escape did not give back the screen as it was before the show";
  EXPECT_EQ(CloseAndWait(window), 0) << ReadWholeFile(tmp_.Native("stderr.txt"));
  EXPECT_EQ(ReadWholeFile(tmp_.Native("stderr.txt")).find("ERROR: AddressSanitizer"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Packages, LanternsetDesktopPackage,
                         ::testing::Combine(::testing::Values("480x640", "240x320"), ::testing::ValuesIn(kPackages)),
                         [](const auto& info) {
                           // The file's name and the screen, in letters and digits.
                           std::string name = std::string(std::get<1>(info.param).file) + "_" + std::get<0>(info.param);
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
