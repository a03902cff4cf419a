// The word processor in the desktop window under Xvfb: a text file shown, the window's
// screenshot (ImageMagick's import) equal to the program's own snapshot at zoom 1, a click,
// typing, Home and End through xdotool, and the window closed as a window manager does: the changed session is
// kept, and the next start resumes it and saves what was typed; text copied on the desktop with
// LF line ends pasted as paragraphs. Skipped, saying so, where Xvfb, xdotool or ImageMagick is
// missing.
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "host/tests/DesktopScreen.h"
#include "host/tests/ScriptRunning.h"
#include "host/tests/TempFolder.h"

// The window manager's close of a window (host/tests/DesktopClose.cpp).
bool SendWindowClose(const char* display, unsigned long window);

namespace {

using desktoptest::WaitUntil;

class QuillsetDesktop : public desktoptest::DesktopFixture {
 protected:
  QuillsetDesktop() : DesktopFixture({"Xvfb", "xdotool", "import", "compare"}) {}
  void SetUp() override {
    DesktopFixture::SetUp();
    screen_.Use(display_, tmp_.Native());
  }
  void TearDown() override { desktoptest::Stop(&program_, SIGKILL); }
  // Starts the program on the file (the script, when given) in the desktop window.
  bool Spawn(const std::string& file, const std::string& script_name) {
    program_ = desktoptest::Spawn({QRN_QUILLSET, file},
                                  {"DISPLAY=" + display_, "PENWICK_INPUT=" + tmp_.Native(script_name),
                                   "PENWICK_RUNTIME_DIR=" + tmp_.Native(),
                                   "PENWICK_REGISTRY=" + tmp_.Native("registry.sqlite3"), "XDG_DATA_HOME=" + tmp_.Native()},
                                  tmp_.Native("stderr.txt"));
    return program_ > 0;
  }
  // Starts the program on the file in the desktop window: whether its first screen was shown
  // (the script's snapshot) and its window found.
  bool StartOn(const std::string& file, const std::string& title) {
    std::ofstream(tmp_.Native("start.txt")) << "answer cancel\nanswer cancel\nexpect window Penwickia - " << title
                                            << "\nsnapshot " << tmp_.Native("snap.png") << "\n";
    return Spawn(file, "start.txt") && WaitUntil([&] { return std::filesystem::exists(tmp_.Native("snap.png")); }) &&
           screen_.FindWindow("^Quillset$");
  }
  // Closes the window as a window manager does: the program handles the keys before it, keeps
  // its changed session and ends; the next start resumes it and saves.
  void CloseAndSave(const std::string& file) {
    ASSERT_TRUE(SendWindowClose(display_.c_str(), screen_.WindowId()));
    ASSERT_EQ(desktoptest::Ended(&program_), 0) << ReadWholeFile(tmp_.Native("stderr.txt"));
    std::string err;
    ASSERT_EQ(RunOnScript(tmp_, QRN_QUILLSET, {file},
                          "answer cancel\nanswer cancel\nexpect window Resume\nanswer ok\ncommand 32776\n"
                          "expect window Warning\nanswer ok\nquit\n",
                          {}, &err),
              0)
        << err;
  }

  desktoptest::DesktopScreen screen_;
  pid_t program_ = -1;
};

TEST_F(QuillsetDesktop, ScreenshotEqualsTheSnapshotAndTypingReachesTheDocument) {
  std::string text = tmp_.Native("desk.txt");
  std::ofstream(text, std::ios::binary) << "alpha\nbeta\n";
  // The script answers the start's questions and ends; the program goes on in the window.
  ASSERT_TRUE(StartOn(text, "desk")) << ReadWholeFile(tmp_.Native("stderr.txt"));
  // The desktop's 1024 lines hold the 640 of the screen once: zoom 1, pixel for pixel.
  ASSERT_TRUE(screen_.Shot(tmp_.Native("shot.png")));
  EXPECT_EQ(desktoptest::PicturesDiffer(tmp_.Native("shot.png"), tmp_.Native("snap.png"), tmp_.Native()), 0)
      << ReadWholeFile(tmp_.Native("ae.txt"));
  // A click behind "alpha" places the caret; the keys type there, and at the line's start and
  // end after Home and End.
  ASSERT_TRUE(screen_.Tap(100, 80));
  ASSERT_TRUE(screen_.Type("Zq", 100));
  ASSERT_TRUE(screen_.Xdotool("key --delay 100 Home type --delay 100 H"));
  ASSERT_TRUE(screen_.Xdotool("key --delay 100 End type --delay 100 E"));
  // The window manager's close comes behind the keys: the program handles them, then closes.
  // Closed with the change unsaved: the next start with the file goes back to it, and a save
  // writes it.
  ASSERT_NO_FATAL_FAILURE(CloseAndSave(text));
  EXPECT_EQ(ReadWholeFile(text), "HalphaZqE\nbeta\n");
}

// The desktop's Shift held with the arrows selects, as the device's shift key does (typing
// then replaces the selection); characters off the US layout typed on the desktop arrive as
// themselves.
TEST_F(QuillsetDesktop, ShiftSelectsAndCharactersOffTheUsLayoutArrive) {
  std::string text = tmp_.Native("keys.txt");
  std::ofstream(text, std::ios::binary) << "alpha\nbeta\n";
  ASSERT_TRUE(StartOn(text, "keys")) << ReadWholeFile(tmp_.Native("stderr.txt"));
  ASSERT_TRUE(screen_.Tap(100, 80));
  ASSERT_TRUE(screen_.Keys("Home shift+Right shift+Right shift+Right", 100));
  // The characters get keycodes of their own first (the US map leaves 93, 97 and 103 empty):
  // xdotool would otherwise bind each to a spare keycode and take the binding back at once,
  // and a client that reads the map late reads the key as nothing.
  ASSERT_TRUE(screen_.Run("xmodmap -e 'keycode 93 = odiaeresis' -e 'keycode 97 = ssharp' -e 'keycode 103 = eacute'"));
  ASSERT_TRUE(screen_.Type("Zöß é", 100));
  ASSERT_NO_FATAL_FAILURE(CloseAndSave(text));
  // The text file keeps its single-byte code page: Windows-1252.
  EXPECT_EQ(ReadWholeFile(text), "Z\xF6\xDF \xE9ha\nbeta\n");
}

// Text a desktop program copied, with LF line ends, comes to the device with CR LF (the host's
// clipboard turns them so, as the platform hands CF_UNICODETEXT over): pasted, each line is a
// paragraph.  xclip owns the desktop clipboard's text meanwhile.
TEST_F(QuillsetDesktop, DesktopTextWithLineFeedsPastesAsSeparateParagraphs) {
  if (!desktoptest::MissingTool({"xclip"}).empty()) GTEST_SKIP() << "xclip is not installed: the desktop's clipboard is not tested";
  // The desktop's clipboard holds the text once another desktop program reads it there.
  ASSERT_TRUE(screen_.PutClipboard("one\ntwo")) << ReadWholeFile(tmp_.Native("xclip.txt"));
  std::string text = tmp_.Native("pasted.txt");
  std::ofstream(text, std::ios::binary) << "alpha\nbeta\n";
  std::ofstream(tmp_.Native("paste.txt")) << "answer cancel\nanswer cancel\nexpect window Penwickia - pasted\n"
                                             "command 40116\ncommand 32776\nexpect window Warning\nanswer ok\nquit\n";
  ASSERT_TRUE(Spawn(text, "paste.txt"));
  ASSERT_EQ(desktoptest::Ended(&program_), 0) << ReadWholeFile(tmp_.Native("stderr.txt"));
  EXPECT_EQ(ReadWholeFile(text), "one\ntwoalpha\nbeta\n");
}

}  // namespace
