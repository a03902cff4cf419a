// Driving the presentation program in the desktop window under Xvfb as a person does, with
// xdotool's keys and mouse and ImageMagick's screenshots: the corpus folder, the main menu's
// key sequences, a fixture that starts the program in its window and waits for each step's
// result on the screen, and LibreOffice's reading of a saved presentation.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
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

namespace lanterndesk {

// The corpus's presentations, beside the project or where QRN_CORPUS names the corpus.
inline std::string Corpus() {
  const char* named = getenv("QRN_CORPUS");
  return std::string(named != nullptr ? named : QRN_SOURCE_DIR "/../shared/corpus") + "/slideshow/";
}

inline int Shell(const std::string& command) { return std::system(command.c_str()) == 0 ? 0 : 1; }

// Polls test until it holds, for at most 20 s (a step's result, never a time to wait).
inline bool WaitFor(const std::function<bool()>& test) {
  for (int waited = 0; waited < 20000; waited += 50) {
    if (test()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The keys that choose an item of the main menu: F2 opens it on its first entry, Down moves
// to the next entry (separators passed over, grey entries not), Return chooses or opens a
// submenu.
inline std::string Menu(int entry, int item = -1) {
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
enum OutlineItem { kNewParagraph, kIndent, kOutdent };

// The text LibreOffice reads from a presentation (its PDF through pdftotext, a form feed between
// the pages); empty when either failed. folder holds the PDF and LibreOffice's profile.
inline std::string OfficeText(const TempFolder& folder, const std::string& file) {
  const std::string pdf_dir = folder.Native("pdf");
  const std::string pdf = pdf_dir + "/" + std::filesystem::path(file).stem().string() + ".pdf";
  std::filesystem::remove(pdf);
  const std::string command = "HOME=" + folder.Native() + " timeout 180 soffice --headless --convert-to pdf --outdir '" +
                              pdf_dir + "' '" + file + "' >/dev/null 2>&1 && pdftotext '" + pdf + "' '" + pdf + ".txt'";
  if (std::system(command.c_str()) != 0) return "";
  return ReadWholeFile(pdf + ".txt");
}

// One step played in the window: its keys; whether the screen shows its result (a dialog,
// another slide, typed text); the keys that answer what it opened, and whether the answer
// shows on the screen.
struct Step {
  std::string what;
  std::string keys;
  bool shows;
  std::string answer = "";
  bool answer_shows = true;
};

// The program in the desktop window of an Xvfb of the test's own, at 480x640 (the desktop shows
// the screen once, so window points are screen points). Skipped, saying so, where Xvfb, xdotool
// or ImageMagick is missing.
class DesktopSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = desktoptest::MissingTool({"Xvfb", "xdotool", "import"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed: the desktop session is not tested";
    ASSERT_TRUE(tmp_.Ok());
    ASSERT_TRUE(xvfb_.Start()) << "Xvfb did not start";
    display_ = xvfb_.Name();
  }
  void TearDown() override {
    desktoptest::Stop(&program_, SIGKILL);
    desktoptest::Stop(&xclip_, SIGTERM);
  }

  // A writable copy of the corpus file name, called stem and name's extension, in the test's folder.
  std::string CopyOf(const std::string& name, const std::string& stem) {
    const std::string copy = tmp_.Native(stem + std::filesystem::path(name).extension().string());
    std::filesystem::copy_file(Corpus() + name, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    return copy;
  }
  // The zip program beside this one in the test's registry, which does not ask at its start to
  // take .zip (the program starts it to send a presentation zipped); false when that fails.
  bool RegisterZipProgram() {
    setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
    std::u16string folder = host::DevicePath(std::filesystem::path(QRN_LANTERNSET).parent_path().string());
    const bool written = WriteProgramInstallPath(folder.c_str(), kBundlesetKey, u"Bundleset.exe") == 0 &&
                         SetProgramFlag(kBundlesetKey, u"AppIsDefFileHandler", 0) == 0;
    unsetenv("PENWICK_REGISTRY");
    return written;
  }
  // Starts the program on file in the window. The script answers the start's question and writes
  // a snapshot when the document's window is up ("Penwickia - " and title); the test then finds
  // the window and goes on with the desktop's keys. False when any of that fails.
  bool Start(const std::string& file, const std::string& title, const std::string& script_after = "") {
    std::filesystem::create_directories(tmp_.Native("Documents"));
    std::ofstream(tmp_.Native("start.txt")) << "answer cancel\nexpect window Penwickia - " << title << "\nsnapshot "
                                            << tmp_.Native("first.png") << "\n"
                                            << script_after;
    program_ = desktoptest::Spawn({QRN_LANTERNSET, file},
                                  {"DISPLAY=" + display_, "PENWICK_SCREEN=480x640",
                                   "PENWICK_INPUT=" + tmp_.Native("start.txt"), "PENWICK_RUNTIME_DIR=" + tmp_.Native(),
                                   "PENWICK_REGISTRY=" + tmp_.Native("registry.sqlite3"),
                                   "XDG_DATA_HOME=" + tmp_.Native(), "XDG_DOCUMENTS_DIR=" + tmp_.Native("Documents")},
                                  tmp_.Native("stderr.txt"));
    if (program_ <= 0) return false;
    if (!WaitFor([&] { return std::filesystem::exists(tmp_.Native("first.png")); })) return false;
    if (Shell(X("timeout 20 xdotool search --sync --onlyvisible --name '^Lanternset$' >'" + tmp_.Native("window.txt") +
                "'")) != 0)
      return false;
    window_ = ReadWholeFile(tmp_.Native("window.txt"));
    window_ = window_.substr(0, window_.find('\n'));
    return !window_.empty() && WaitFor([&] { return !Pixels().empty(); });
  }
  // Waits for the program's end after an Exit or a close; its exit status, or -1.
  int Ended() {
    int status = -1;
    if (!WaitFor([&] { return waitpid(program_, &status, WNOHANG) == program_; })) return -1;
    program_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string X(const std::string& command) { return "DISPLAY=" + display_ + " " + command; }
  // The window's pixels, three bytes each, row by row (raw, so that equal screens give equal
  // bytes); empty when import fails.
  std::string Pixels() {
    std::string file = tmp_.Native("screen.rgb");
    if (Shell(X("import -window " + window_ + " -depth 8 'rgb:" + file + "' 2>/dev/null")) != 0) return "";
    return ReadWholeFile(file);
  }
  // The window's screenshot as a PNG file in the test's folder; false when import fails.
  bool Shot(const std::string& name) {
    return Shell(X("import -window " + window_ + " '" + tmp_.Native(name) + "' 2>/dev/null")) == 0;
  }
  // Whether two screens of the 480x640 window differ below the task bar's strip (rows 0 to 51,
  // no window of the program) by more than the text views' caret: a blink or a caret moved
  // elsewhere shows or hides columns at most 2 pixels wide, in one or two places, which is no
  // step's result.
  static bool Differ(const std::string& a, const std::string& b) {
    constexpr int kWidth = 480, kTaskBar = 52;
    if (a.size() != b.size() || a.size() % (kWidth * 3) != 0) return true;
    std::vector<bool> column(kWidth, false);
    for (size_t at = size_t(kTaskBar) * kWidth * 3; at < a.size(); at += 3) {
      if (a.compare(at, 3, b, at, 3) != 0) column[at / 3 % kWidth] = true;
    }
    int places = 0;
    for (int x = 0; x < kWidth; ++x) {
      if (!column[x] || (x > 0 && column[x - 1])) continue;
      int end = x;
      while (end < kWidth && column[end]) ++end;
      if (end - x > 2 || ++places > 2) return true;
    }
    return false;
  }
  // Waits until the window shows other pixels than before, the same in two screenshots in a
  // row (a menu passing over the screen on its way is not the result); those pixels or empty.
  std::string ChangedFrom(const std::string& before) {
    std::string now, last;
    bool changed = WaitFor([&] {
      last = now;
      now = Pixels();
      return !now.empty() && Differ(now, before) && !Differ(now, last);
    });
    return changed ? now : "";
  }
  // Whether the screen shows the menu bar's right button pressed, its menu open (480x640: the
  // pressed button's colour at 470, 630).
  static bool MenuOpen(const std::string& pixels) {
    const size_t at = (size_t(630) * 480 + 470) * 3;
    return pixels.size() >= at + 3 && pixels.compare(at, 3, "\x42\x71\xC6") == 0;
  }
  // Waits for a menu item's result: new pixels, the same twice, the menu closed (a grey item
  // leaves it open). Those pixels, or empty.
  std::string ChosenFrom(const std::string& before) {
    std::string now, last;
    bool chosen = WaitFor([&] {
      last = now;
      now = Pixels();
      return !now.empty() && Differ(now, before) && !Differ(now, last) && !MenuOpen(now);
    });
    return chosen ? now : "";
  }
  // Waits until the window shows the pixels expected (the caret aside); false when it never does.
  bool Showing(const std::string& expected) {
    return WaitFor([&] { return !Differ(Pixels(), expected); });
  }
  bool Keys(const std::string& keys) { return Shell(X("xdotool key --delay 120 " + keys)) == 0; }
  // Types text as the desktop's keyboard does.
  bool Type(const std::string& text) { return Shell(X("xdotool type --delay 120 '" + text + "'")) == 0; }
  // The mouse (the stylus) pressed at one window point, moved through the others and let go at
  // the last.
  bool Drag(const std::vector<std::pair<int, int>>& points) {
    std::string command = "xdotool";
    for (size_t i = 0; i < points.size(); ++i) {
      command += " mousemove --window " + window_ + " " + std::to_string(points[i].first) + " " +
                 std::to_string(points[i].second);
      if (i == 0) command += " mousedown 1";
    }
    return Shell(X(command + " mouseup 1")) == 0;
  }
  bool Tap(int x, int y) {
    return Shell(X("xdotool mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) +
                   " click 1")) == 0;
  }
  // The desktop's clipboard as another process reads it; put sets it from another process
  // (xclip stays to serve it until something else takes the clipboard).
  std::string Clipboard() {
    std::string file = tmp_.Native("clipboard.txt");
    if (Shell(X("timeout 10 xclip -o -selection clipboard >'" + file + "' 2>/dev/null")) != 0) return "";
    return ReadWholeFile(file);
  }
  bool PutClipboard(const std::string& text) {
    std::ofstream(tmp_.Native("put.txt")) << text;
    desktoptest::Stop(&xclip_, SIGTERM);
    xclip_ = desktoptest::Spawn({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i", tmp_.Native("put.txt")},
                                {"DISPLAY=" + display_}, tmp_.Native("xclip.txt"));
    return xclip_ > 0 && WaitFor([&] { return Clipboard() == text; });
  }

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
  bool Sanitized() { return Log().find("ERROR: AddressSanitizer") == std::string::npos; }

  TempFolder tmp_;
  desktoptest::XvfbDisplay xvfb_;
  pid_t program_ = -1;
  pid_t xclip_ = -1;
  std::string display_, window_;
};

}  // namespace lanterndesk
