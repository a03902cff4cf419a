// The word processor in the desktop window under Xvfb: a text file shown, the window's
// screenshot (ImageMagick's import) equal to the program's own snapshot at zoom 1, a click,
// typing, Home and End through xdotool, and the window closed as a window manager does: the changed session is
// kept, and the next start resumes it and saves what was typed; text copied on the desktop with
// LF line ends pasted as paragraphs. Skipped, saying so, where Xvfb, xdotool or ImageMagick is
// missing.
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

int Shell(const std::string& command) { return std::system(command.c_str()) == 0 ? 0 : 1; }

bool WaitFor(const std::function<bool()>& test) {
  for (int waited = 0; waited < 20000; waited += 50) {
    if (test()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class QuillsetDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = desktoptest::MissingTool({"Xvfb", "xdotool", "import", "compare"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed: the desktop session is not tested";
    ASSERT_TRUE(tmp_.Ok());
    ASSERT_TRUE(xvfb_.Start()) << "Xvfb did not start";
    display_ = xvfb_.Name();
  }
  void TearDown() override { desktoptest::Stop(&program_, SIGKILL); }
  std::string X(const std::string& command) { return "DISPLAY=" + display_ + " " + command; }
  // Starts the program on the file in the desktop window: once its first screen is shown, the
  // window's id (empty when it did not come).
  std::string StartOn(const std::string& file, const std::string& title) {
    std::ofstream(tmp_.Native("start.txt")) << "answer cancel\nanswer cancel\nexpect window Penwickia - " << title
                                            << "\nsnapshot " << tmp_.Native("snap.png") << "\n";
    program_ = desktoptest::Spawn({QRN_QUILLSET, file},
                                  {"DISPLAY=" + display_, "PENWICK_INPUT=" + tmp_.Native("start.txt"),
                                   "PENWICK_RUNTIME_DIR=" + tmp_.Native(),
                                   "PENWICK_REGISTRY=" + tmp_.Native("registry.sqlite3"), "XDG_DATA_HOME=" + tmp_.Native()},
                                  tmp_.Native("stderr.txt"));
    if (program_ <= 0 || !WaitFor([&] { return std::filesystem::exists(tmp_.Native("snap.png")); })) return {};
    if (Shell(X("timeout 20 xdotool search --sync --onlyvisible --name '^Quillset$' >'" + tmp_.Native("window.txt") +
                "'")) != 0)
      return {};
    std::string window = ReadWholeFile(tmp_.Native("window.txt"));
    return window.substr(0, window.find('\n'));
  }
  // Closes the window as a window manager does: the program handles the keys before it, keeps
  // its changed session and ends; the next start resumes it and saves.
  void CloseAndSave(const std::string& window, const std::string& file) {
    ASSERT_TRUE(SendWindowClose(display_.c_str(), std::stoul(window)));
    int status = -1;
    ASSERT_TRUE(WaitFor([&] { return waitpid(program_, &status, WNOHANG) == program_; }));
    program_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadWholeFile(tmp_.Native("stderr.txt"));
    std::string err;
    ASSERT_EQ(RunOnScript(tmp_, QRN_QUILLSET, {file},
                          "answer cancel\nanswer cancel\nexpect window Resume\nanswer ok\ncommand 32776\n"
                          "expect window Warning\nanswer ok\nquit\n",
                          {}, &err),
              0)
        << err;
  }

  TempFolder tmp_;
  desktoptest::XvfbDisplay xvfb_;
  pid_t program_ = -1;
  std::string display_;
};

TEST_F(QuillsetDesktop, ScreenshotEqualsTheSnapshotAndTypingReachesTheDocument) {
  std::string text = tmp_.Native("desk.txt");
  std::ofstream(text, std::ios::binary) << "alpha\nbeta\n";
  // The script answers the start's questions and ends; the program goes on in the window.
  std::ofstream(tmp_.Native("start.txt")) << "answer cancel\nanswer cancel\nexpect window Penwickia - desk\nsnapshot "
                                          << tmp_.Native("snap.png") << "\n";
  program_ = desktoptest::Spawn({QRN_QUILLSET, text},
                                {"DISPLAY=" + display_, "PENWICK_INPUT=" + tmp_.Native("start.txt"),
                                 "PENWICK_RUNTIME_DIR=" + tmp_.Native(),
                                 "PENWICK_REGISTRY=" + tmp_.Native("registry.sqlite3"), "XDG_DATA_HOME=" + tmp_.Native()},
                                tmp_.Native("stderr.txt"));
  ASSERT_GT(program_, 0);
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(tmp_.Native("snap.png")); }))
      << ReadWholeFile(tmp_.Native("stderr.txt"));
  ASSERT_EQ(0, Shell(X("timeout 20 xdotool search --sync --onlyvisible --name '^Quillset$' >'" +
                       tmp_.Native("window.txt") + "'")));
  std::string window = ReadWholeFile(tmp_.Native("window.txt"));
  window = window.substr(0, window.find('\n'));
  // The desktop's 1024 lines hold the 640 of the screen once: zoom 1, pixel for pixel.
  ASSERT_EQ(0, Shell(X("import -window " + window + " '" + tmp_.Native("shot.png") + "'")));
  EXPECT_EQ(0, Shell("compare -metric AE '" + tmp_.Native("shot.png") + "' '" + tmp_.Native("snap.png") +
                     "' null: 2>'" + tmp_.Native("ae.txt") + "'"))
      << ReadWholeFile(tmp_.Native("ae.txt"));
  EXPECT_EQ(ReadWholeFile(tmp_.Native("ae.txt")), "0");
  // A click behind "alpha" places the caret; the keys type there, and at the line's start and
  // end after Home and End.
  ASSERT_EQ(0, Shell(X("xdotool mousemove --window " + window + " 100 80 click 1")));
  ASSERT_EQ(0, Shell(X("xdotool type --delay 100 Zq")));
  ASSERT_EQ(0, Shell(X("xdotool key --delay 100 Home type --delay 100 H")));
  ASSERT_EQ(0, Shell(X("xdotool key --delay 100 End type --delay 100 E")));
  // The window manager's close comes behind the keys: the program handles them, then closes.
  ASSERT_TRUE(SendWindowClose(display_.c_str(), std::stoul(window)));
  int status = -1;
  ASSERT_TRUE(WaitFor([&] { return waitpid(program_, &status, WNOHANG) == program_; }));
  program_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadWholeFile(tmp_.Native("stderr.txt"));
  // Closed with the change unsaved: the next start with the file goes back to it, and a save
  // writes it.
  std::string err;
  ASSERT_EQ(RunOnScript(tmp_, QRN_QUILLSET, {text},
                        "answer cancel\nanswer cancel\nexpect window Resume\nanswer ok\ncommand 32776\nexpect window Warning\nanswer ok\nquit\n", {},
                        &err),
            0)
      << err;
  EXPECT_EQ(ReadWholeFile(text), "HalphaZqE\nbeta\n");
}

// The desktop's Shift held with the arrows selects, as the device's shift key does (typing
// then replaces the selection); characters off the US layout typed on the desktop arrive as
// themselves.
TEST_F(QuillsetDesktop, ShiftSelectsAndCharactersOffTheUsLayoutArrive) {
  std::string text = tmp_.Native("keys.txt");
  std::ofstream(text, std::ios::binary) << "alpha\nbeta\n";
  std::string window = StartOn(text, "keys");
  ASSERT_FALSE(window.empty()) << ReadWholeFile(tmp_.Native("stderr.txt"));
  ASSERT_EQ(0, Shell(X("xdotool mousemove --window " + window + " 100 80 click 1")));
  ASSERT_EQ(0, Shell(X("xdotool key --delay 100 Home shift+Right shift+Right shift+Right")));
  // The characters get keycodes of their own first (the US map leaves 93, 97 and 103 empty):
  // xdotool would otherwise bind each to a spare keycode and take the binding back at once,
  // and a client that reads the map late reads the key as nothing.
  ASSERT_EQ(0, Shell(X("xmodmap -e 'keycode 93 = odiaeresis' -e 'keycode 97 = ssharp' -e 'keycode 103 = eacute'")));
  ASSERT_EQ(0, Shell(X("xdotool type --delay 100 'Zöß é'")));
  CloseAndSave(window, text);
  // The text file keeps its single-byte code page: Windows-1252.
  EXPECT_EQ(ReadWholeFile(text), "Z\xF6\xDF \xE9ha\nbeta\n");
}

// Text a desktop program copied, with LF line ends, comes to the device with CR LF (the host's
// clipboard turns them so, as the platform hands CF_UNICODETEXT over): pasted, each line is a
// paragraph.  xclip owns the desktop clipboard's text meanwhile.
TEST_F(QuillsetDesktop, DesktopTextWithLineFeedsPastesAsSeparateParagraphs) {
  if (!desktoptest::MissingTool({"xclip"}).empty()) GTEST_SKIP() << "xclip is not installed: the desktop's clipboard is not tested";
  std::ofstream(tmp_.Native("copied.txt"), std::ios::binary) << "one\ntwo";
  pid_t owner = desktoptest::Spawn({"/bin/sh", "-c", "exec xclip -quiet -selection clipboard -i '" + tmp_.Native("copied.txt") + "'"},
                                   {"DISPLAY=" + display_}, tmp_.Native("owner-stderr.txt"));
  ASSERT_GT(owner, 0);
  struct Stop {
    pid_t* pid;
    ~Stop() { desktoptest::Stop(pid, SIGKILL); }
  } stop_owner{&owner};
  // The desktop's clipboard holds the text once another desktop program reads it there.
  ASSERT_TRUE(WaitFor([&] { return std::system(X("xclip -selection clipboard -o 2>/dev/null | grep -q two").c_str()) == 0; }))
      << ReadWholeFile(tmp_.Native("owner-stderr.txt"));
  std::string text = tmp_.Native("pasted.txt");
  std::ofstream(text, std::ios::binary) << "alpha\nbeta\n";
  std::ofstream(tmp_.Native("paste.txt")) << "answer cancel\nanswer cancel\nexpect window Penwickia - pasted\n"
                                             "command 40116\ncommand 32776\nexpect window Warning\nanswer ok\nquit\n";
  program_ = desktoptest::Spawn({QRN_QUILLSET, text},
                                {"DISPLAY=" + display_, "PENWICK_INPUT=" + tmp_.Native("paste.txt"),
                                 "PENWICK_RUNTIME_DIR=" + tmp_.Native(),
                                 "PENWICK_REGISTRY=" + tmp_.Native("registry.sqlite3"), "XDG_DATA_HOME=" + tmp_.Native()},
                                tmp_.Native("stderr.txt"));
  ASSERT_GT(program_, 0);
  int status = -1;
  ASSERT_TRUE(WaitFor([&] { return waitpid(program_, &status, WNOHANG) == program_; }))
      << ReadWholeFile(tmp_.Native("stderr.txt"));
  program_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadWholeFile(tmp_.Native("stderr.txt"));
  EXPECT_EQ(ReadWholeFile(text), "one\ntwoalpha\nbeta\n");
}

}  // namespace
