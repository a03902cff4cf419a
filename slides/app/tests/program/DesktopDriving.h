// Driving the presentation program in the desktop window under Xvfb as a person does, over the
// shared desktop helper (host/tests/DesktopScreen.h): the corpus folder, the main menu's key
// sequences, the program's window (its start, its end, the checks that a step was taken), a
// fixture that starts the program in its window, and LibreOffice's reading of a saved
// presentation.
#pragma once

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/FileAssociations.h"
#include "frame/Settings.h"
#include "host/files/PathMapping.h"
#include "host/tests/DesktopScreen.h"
#include "host/tests/ScriptRunning.h"
#include "host/tests/TempFolder.h"

namespace lanterndesk {

// The corpus's presentations, beside the project or where QRN_CORPUS names the corpus.
inline std::string Corpus() {
  const char* named = getenv("QRN_CORPUS");
  return std::string(named != nullptr ? named : QRN_SOURCE_DIR "/../shared/corpus") + "/slideshow/";
}

inline int Shell(const std::string& command) { return std::system(command.c_str()) == 0 ? 0 : 1; }

using desktoptest::WaitUntil;

// The keys that choose an item of the main menu.
inline std::string Menu(int entry, int item = -1) { return desktoptest::MenuKeys(entry, item); }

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

// The program's window on the test's display, at 480x640 (the desktop shows the screen once, so
// window points are screen points): its start in the window, its end, and the checks that a
// step was taken (its result on the screen, the menu opening and closing again). Two screens
// differ by more than the text views' caret below the task bar's strip (rows 0 to 51, no window
// of the program): a blink or a caret moved elsewhere shows or hides columns at most 2 pixels
// wide, in one or two places, which is no step's result (unless the test gives its own rule).
class ProgramWindow : public desktoptest::DesktopScreen {
 protected:
  // The display and the test's folder, which holds the program's files and its standard error.
  void Bind(const std::string& display, const std::string& folder,
            desktoptest::ScreenRule rule = desktoptest::MoreThanACaret(480, 52)) {
    Use(display, folder, std::move(rule));
    folder_ = folder;
  }
  std::string In(const std::string& name) const { return folder_ + "/" + name; }
  // Starts the program on file in the window. The script answers the start's question and writes
  // a snapshot when the document's window is up ("Penwickia - " and title); the test then finds
  // the window and goes on with the desktop's keys. False when any of that fails.
  bool Start(const std::string& file, const std::string& title, const std::string& script_after = "") {
    std::filesystem::create_directories(In("Documents"));
    std::ofstream(In("start.txt")) << "answer cancel\nexpect window Penwickia - " << title << "\nsnapshot "
                                   << In("first.png") << "\n"
                                   << script_after;
    program_ = desktoptest::Spawn({QRN_LANTERNSET, file},
                                  {"DISPLAY=" + display(), "PENWICK_SCREEN=480x640", "PENWICK_INPUT=" + In("start.txt"),
                                   "PENWICK_RUNTIME_DIR=" + folder_, "PENWICK_REGISTRY=" + In("registry.sqlite3"),
                                   "XDG_DATA_HOME=" + folder_, "XDG_DOCUMENTS_DIR=" + In("Documents")},
                                  In("stderr.txt"));
    if (program_ <= 0) return false;
    if (!WaitUntil([&] { return std::filesystem::exists(In("first.png")); })) return false;
    return FindWindow("^Lanternset$") && Shown();
  }
  // Waits for the program's end after an Exit or a close; its exit status, or -1.
  int Ended() { return desktoptest::Ended(&program_); }
  void StopProgram() {
    desktoptest::Stop(&program_, SIGKILL);
    StopClipboard();
  }
  std::string Log() const { return "\n" + desktoptest::FileBytes(In("stderr.txt")); }
  bool Sanitized() const { return Log().find("ERROR: AddressSanitizer") == std::string::npos; }

  // Whether the screen shows the menu bar's right button pressed, its menu open (480x640: the
  // pressed button's colour at 470, 630).
  static bool MenuOpen(const std::string& pixels) {
    const size_t at = (size_t(630) * 480 + 470) * 3;
    return pixels.size() >= at + 3 && pixels.compare(at, 3, "\x42\x71\xC6") == 0;
  }
  // Waits for a menu item's result: new pixels, the same twice, the menu closed (a grey item
  // leaves it open). Those pixels, or empty.
  std::string ChosenFrom(const std::string& before) const {
    return ChangedFrom(before, [](const std::string& now) { return !MenuOpen(now); });
  }
  // The program answers: the menu opens on the screen and Escape closes it again.
  bool Answers(const std::string& what) {
    std::string before = Pixels();
    if (before.empty() || !Keys("F2")) return false;
    std::string menu = ChangedFrom(before);
    if (menu.empty()) {
      ADD_FAILURE() << "after " << what << " the menu did not open" << Log();
      return false;
    }
    if (!Keys("Escape") || ChangedFrom(menu).empty()) {
      ADD_FAILURE() << "after " << what << " the menu did not close" << Log();
      return false;
    }
    return true;
  }
  // Plays a step and, in the main window, checks the program still answers after it. A step
  // from_menu is a menu item's: where it shows, its result comes with the menu closed; where it
  // does not, the menu closes all the same (a grey item leaves it open).
  void Play(const Step& step, bool in_main_window = true, bool from_menu = false) {
    SCOPED_TRACE(step.what);
    std::string before = Pixels();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(Keys(step.keys));
    std::string shown = before;
    if (step.shows) {
      shown = from_menu ? ChosenFrom(before) : ChangedFrom(before);
      ASSERT_FALSE(shown.empty()) << step.what << (from_menu ? " showed nothing or was grey" : " showed nothing") << Log();
    } else if (from_menu) {
      ASSERT_TRUE(WaitUntil([&] { return !MenuOpen(Pixels()); })) << step.what << " left the menu open (grey)";
    }
    if (!step.answer.empty()) {
      ASSERT_TRUE(Keys(step.answer));
      if (step.answer_shows) {
        ASSERT_FALSE(ChangedFrom(shown).empty()) << "the answer to " << step.what << " showed nothing";
      }
    }
    if (in_main_window) {
      ASSERT_TRUE(Answers(step.what));
    }
  }

  pid_t program_ = -1;

 private:
  std::string folder_;
};

// The program in the desktop window of an Xvfb of the test's own. Skipped, saying so, where Xvfb,
// xdotool or ImageMagick is missing.
class DesktopSessionTest : public desktoptest::DesktopFixture, protected ProgramWindow {
 protected:
  DesktopSessionTest() : DesktopFixture({"Xvfb", "xdotool", "import"}) {}
  void SetUp() override {
    DesktopFixture::SetUp();
    if (!IsSkipped() && !HasFatalFailure()) Bind(DesktopFixture::display_, tmp_.Native());
  }
  void TearDown() override { StopProgram(); }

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
};

}  // namespace lanterndesk
