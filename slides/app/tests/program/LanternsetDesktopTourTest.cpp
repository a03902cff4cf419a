// The presentation program in the desktop window under Xvfb at 480x640, driven as a person
// does with xdotool: every item of the slide view's menu chosen once through the menu bar with
// the desktop's keys (F2 opens the menu, the arrows move, Return chooses, Escape goes back),
// every dialog and box answered (cancelled first, then once confirmed where only a copy
// changes), and every desktop key of the device's keyboard map pressed once. After each step
// the test waits for the screen to change where the step shows something, and checks that the
// program still answers: the menu opens and closes again on the screen. At the end the program
// exits with 0, the opened file is byte for byte as it was, and the copy Save As wrote holds the
// slides added after it. Skipped, saying so, where Xvfb, xdotool or ImageMagick is missing.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/FileAssociations.h"
#include "frame/Settings.h"
#include "host/files/PathMapping.h"
#include "host/tests/DesktopSession.h"
#include "host/tests/ScriptRunning.h"
#include "host/tests/TempFolder.h"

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

// The keys that choose an item of the main menu: F2 opens it on its first entry, Down moves
// to the next entry (separators passed over), Return chooses or opens a submenu.
std::string Menu(int entry, int item = -1) {
  std::string keys = "F2";
  for (int i = 0; i < entry; ++i) keys += " Down";
  keys += " Return";
  for (int i = 0; i < item; ++i) keys += " Down";
  if (item >= 0) keys += " Return";
  return keys;
}

// The main menu's entries and the items of its submenus, as their positions go.
enum Entry { kFile, kEdit, kSlideShow, kZoom, kFullScreen, kSlide, kOutline, kGoTo, kNext, kPrevious };
enum FileItem { kNew, kOpen, kSave, kSaveAs, kMail, kZipped, kBeam, kFileTypes, kAbout, kExit };
enum EditItem { kUndo, kRedo, kCut, kCopy, kPaste, kSelectMode, kFind, kFindNext };
enum SlideItem { kNewSlide, kDuplicate, kDelete, kOrder };

// One step of the tour: the keys of the step itself; whether the screen shows its result (a
// dialog, another slide, another zoom); the keys that answer what it opened, and whether the
// answer shows on the screen.
struct Step {
  std::string what;
  std::string keys;
  bool shows;
  std::string answer = "";
  bool answer_shows = true;
};

class LanternsetDesktopTour : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::string missing = desktoptest::MissingTool({"Xvfb", "xdotool", "import"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed: the desktop session is not tested";
    if (!std::filesystem::exists(kCorpus + GetParam())) GTEST_SKIP() << "the corpus is absent";
    ASSERT_TRUE(tmp_.Ok());
    ASSERT_TRUE(xvfb_.Start()) << "Xvfb did not start";
    display_ = xvfb_.Name();
  }
  void TearDown() override { desktoptest::Stop(&program_, SIGKILL); }

  std::string X(const std::string& command) { return "DISPLAY=" + display_ + " " + command; }
  // The window's pixels (raw, so that equal screens give equal bytes); empty when import fails.
  std::string Pixels() {
    std::string file = tmp_.Native("screen.rgb");
    if (Shell(X("import -window " + window_ + " 'rgb:" + file + "' 2>/dev/null")) != 0) return "";
    return ReadWholeFile(file);
  }
  // Waits until the window shows other pixels than before, the same in two screenshots in a
  // row (a menu passing over the screen on its way is not the result); those pixels or empty.
  std::string ChangedFrom(const std::string& before) {
    std::string now, last;
    bool changed = WaitFor([&] {
      last = now;
      now = Pixels();
      return !now.empty() && now != before && now == last;
    });
    return changed ? now : "";
  }
  bool Keys(const std::string& keys) { return Shell(X("xdotool key --delay 120 " + keys)) == 0; }
  // The program answers: the menu opens on the screen and Escape closes it again.
  bool Answers(const std::string& what) {
    std::string before = Pixels();
    if (before.empty() || !Keys("F2")) return false;
    std::string menu = ChangedFrom(before);
    if (menu.empty()) {
      ADD_FAILURE() << "after " << what << " the menu did not open";
      return false;
    }
    if (!Keys("Escape") || ChangedFrom(menu).empty()) {
      ADD_FAILURE() << "after " << what << " the menu did not close";
      return false;
    }
    return true;
  }
  // Plays a step and checks the program still answers after it.
  void Play(const Step& step) {
    SCOPED_TRACE(step.what);
    std::string before = Pixels();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(Keys(step.keys));
    std::string shown = before;
    if (step.shows) {
      shown = ChangedFrom(before);
      ASSERT_FALSE(shown.empty()) << step.what << " showed nothing" << Log();
    }
    if (!step.answer.empty()) {
      ASSERT_TRUE(Keys(step.answer));
      if (step.answer_shows) {
        ASSERT_FALSE(ChangedFrom(shown).empty()) << "the answer to " << step.what << " showed nothing";
      }
    }
    ASSERT_TRUE(Answers(step.what)) << Log();
  }
  std::string Log() { return "\n" + ReadWholeFile(tmp_.Native("stderr.txt")); }

  TempFolder tmp_;
  desktoptest::XvfbDisplay xvfb_;
  pid_t program_ = -1;
  std::string display_, window_;
};

TEST_P(LanternsetDesktopTour, EveryMenuItemAndKeyIsServedInTheWindow) {
  const std::string name = GetParam();
  const std::string extension = std::filesystem::path(name).extension().string();
  const std::string show = tmp_.Native("Desk" + extension);
  std::filesystem::copy_file(kCorpus + name, show);
  std::filesystem::permissions(show, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  const std::string original = ReadWholeFile(show);
  std::filesystem::create_directories(tmp_.Native("Documents"));
  // The zip program beside this one, which does not ask at its start to take .zip.
  setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
  std::u16string folder = host::DevicePath(std::filesystem::path(QRN_LANTERNSET).parent_path().string());
  ASSERT_EQ(WriteProgramInstallPath(folder.c_str(), kBundlesetKey, u"Bundleset.exe"), 0);
  ASSERT_EQ(SetProgramFlag(kBundlesetKey, u"AppIsDefFileHandler", 0), 0);
  unsetenv("PENWICK_REGISTRY");
  // The script answers the start's question and says when the slide is on the screen; the
  // rest is the desktop's.
  std::ofstream(tmp_.Native("start.txt")) << "answer cancel\nexpect window Penwickia - Desk\nsnapshot "
                                          << tmp_.Native("first.png") << "\n";
  program_ = desktoptest::Spawn({QRN_LANTERNSET, show},
                                {"DISPLAY=" + display_, "PENWICK_SCREEN=480x640",
                                 "PENWICK_INPUT=" + tmp_.Native("start.txt"), "PENWICK_RUNTIME_DIR=" + tmp_.Native(),
                                 "PENWICK_REGISTRY=" + tmp_.Native("registry.sqlite3"), "XDG_DATA_HOME=" + tmp_.Native(),
                                 "XDG_DOCUMENTS_DIR=" + tmp_.Native("Documents")},
                                tmp_.Native("stderr.txt"));
  ASSERT_GT(program_, 0);
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(tmp_.Native("first.png")); })) << Log();
  ASSERT_EQ(0, Shell(X("timeout 20 xdotool search --sync --onlyvisible --name '^Lanternset$' >'" +
                       tmp_.Native("window.txt") + "'")));
  window_ = ReadWholeFile(tmp_.Native("window.txt"));
  window_ = window_.substr(0, window_.find('\n'));
  ASSERT_FALSE(window_.empty());
  ASSERT_TRUE(WaitFor([&] { return !Pixels().empty(); }));

  std::vector<Step> steps;
  // Zoom: every level of the slide view, then the fitted slide again (the first level, shown).
  steps.push_back({"Zoom, fit", Menu(kZoom, 0), false});
  for (int level = 1; level < 8; ++level) steps.push_back({"Zoom level " + std::to_string(level), Menu(kZoom, level), true});
  steps.push_back({"Zoom, fit again", Menu(kZoom, 0), true});
  // Moving through the slides.
  steps.push_back({"Next Slide", Menu(kNext), true});
  steps.push_back({"Previous Slide", Menu(kPrevious), true});
  steps.push_back({"Go to Slide 2", Menu(kGoTo, 1), true});
  steps.push_back({"Go to Slide 1", Menu(kGoTo, 0), true});
  steps.push_back({"Full Screen", Menu(kFullScreen), true, "Escape"});
  // Grey in the slide view of a show without timings: chosen, nothing happens, Escape closes.
  steps.push_back({"Slide Show (grey)", Menu(kSlideShow) + " Escape", false});
  steps.push_back({"Outline (grey)", Menu(kOutline) + " Escape", false});
  for (int item : {kUndo, kRedo, kCut, kCopy, kPaste, kSelectMode, kFindNext})
    steps.push_back({"Edit item " + std::to_string(item) + " (grey)", Menu(kEdit, item) + " Escape Escape", false});
  // Find: cancelled, then a word of the second slide found (the find bar); the bar's menu
  // (Replace is grey in the slide view), Done; Find Next from the first slide, the bar's Next
  // after a find of the word the dialog kept: no more matches in the slides, so the box asks
  // whether to search the notes too, and Escape declines.
  steps.push_back({"Find/Replace, cancelled", Menu(kEdit, kFind), true, "F2 Up Return"});
  steps.push_back({"Find/Replace, a word", Menu(kEdit, kFind), true, "s e c o n d F1"});
  steps.push_back({"Find bar, Replace (grey)", "F2 Return Escape", false});
  steps.push_back({"Find bar, Done", "F2 Up Return", true});
  steps.push_back({"Go to Slide 1 again", Menu(kGoTo, 0), true});
  steps.push_back({"Find Next", Menu(kEdit, kFindNext), true});
  steps.push_back({"Go to Slide 1 once more", Menu(kGoTo, 0), true});
  steps.push_back({"Find/Replace, the word kept", Menu(kEdit, kFind), true, "F1"});
  steps.push_back({"Find bar, Next", "F1", true, "Escape"});
  // File: the dialogs and boxes, cancelled; Save of the unchanged file; Save As a copy.
  steps.push_back({"Open, cancelled", Menu(kFile, kOpen), true, "F2"});
  steps.push_back({"Save As, cancelled", Menu(kFile, kSaveAs), true, "F2"});
  steps.push_back({"File Types, cancelled", Menu(kFile, kFileTypes), true, "F2"});
  steps.push_back({"About", Menu(kFile, kAbout), true, "F1"});
  // The sends go to their outboxes (looked at below) without a box.
  steps.push_back({"Send by E-mail", Menu(kFile, kMail), false});
  steps.push_back({"Send Zipped", Menu(kFile, kZipped), false});
  steps.push_back({"Beam", Menu(kFile, kBeam), false});
  steps.push_back({"Save As a copy", Menu(kFile, kSaveAs), true, "C o p y F1"});
  // Slides: added, duplicated (the copy of the new blank slide looks as it did), the first
  // slide deleted (Escape first, then OK), undone and redone.
  steps.push_back({"New Slide", Menu(kSlide, kNewSlide), true});
  steps.push_back({"Duplicate Slide", Menu(kSlide, kDuplicate), false});
  steps.push_back({"Go to Slide 1 before the delete", Menu(kGoTo, 0), true});
  steps.push_back({"Delete Slide, cancelled", Menu(kSlide, kDelete), true, "Escape"});
  steps.push_back({"Delete Slide", Menu(kSlide, kDelete), true, "Return"});
  steps.push_back({"Undo", Menu(kEdit, kUndo), true});
  steps.push_back({"Redo", Menu(kEdit, kRedo), true});
  steps.push_back({"Slide Order", Menu(kSlide, kOrder), false});
  steps.push_back({"Save", Menu(kFile, kSave), false});
  // The device's keys on the desktop and the keyboard's keys, in groups.
  steps.push_back({"the pad", "KP_2 KP_8 KP_6 KP_4 alt+Down alt+Up alt+Right alt+Left", false});
  steps.push_back({"the pad's centre", "KP_5 KP_Enter alt+Return", false});
  steps.push_back({"the soft keys and Back", "F1 F1 F1 F2 Escape Escape", false});
  steps.push_back({"the arrows", "Up Down Left Right Return Shift_L Shift_R Control_L Caps_Lock Caps_Lock", false});
  steps.push_back({"the letters", "a b c d e f g h i j k l m n o p q r s t u v w x y z", false});
  steps.push_back({"the digits", "0 1 2 3 4 5 6 7 8 9", false});
  steps.push_back({"punctuation", "minus equal bracketleft bracketright semicolon apostrophe grave backslash comma period slash", false});
  steps.push_back({"editing keys", "space BackSpace Tab Delete Home End Prior Next", false});
  for (const Step& step : steps) {
    Play(step);
    if (HasFatalFailure()) return;
  }
  // The soft keys' view button left the program in a text view, where the key groups typed into
  // the copy: New asks whether to save those changes, Save answers, and a new presentation is
  // made; Exit ends the program.
  Play({"New", Menu(kFile, kNew), true, "F1"});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Keys(Menu(kFile, kExit)));
  int status = -1;
  ASSERT_TRUE(WaitFor([&] { return waitpid(program_, &status, WNOHANG) == program_; })) << Log();
  program_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log();
  EXPECT_EQ(Log().find("ERROR: AddressSanitizer"), std::string::npos) << Log();
  EXPECT_TRUE(ReadWholeFile(show) == original) << "the opened file changed";
  // Sent as opened: by mail, zipped by mail and to the Bluetooth outbox.
  int mails = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tmp_.Native("penwick/Outbox/Mail"))) {
    mails += entry.path().extension() == ".eml" ? 1 : 0;
  }
  EXPECT_EQ(mails, 2);
  EXPECT_TRUE(ReadWholeFile(tmp_.Native("penwick/Outbox/Bluetooth/Desk" + extension)) == original);
  const std::string copy = tmp_.Native("Documents/Copy" + extension);
  std::string written;
  for (const auto& entry : std::filesystem::directory_iterator(tmp_.Native("Documents")))
    written += entry.path().filename().string() + " ";
  ASSERT_TRUE(std::filesystem::exists(copy)) << "Save As wrote no copy; written: " << written;
  EXPECT_NE(ReadWholeFile(copy), original);
  if (extension == ".pptx" && desktoptest::OnPath("unzip")) {
    EXPECT_EQ(Shell("unzip -tq '" + copy + "' >/dev/null"), 0) << "the copy is no whole package";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, LanternsetDesktopTour, ::testing::Values("SampleShow.ppt", "SampleShow.pptx"),
                         [](const auto& info) { return std::string(info.param).substr(11); });

}  // namespace
