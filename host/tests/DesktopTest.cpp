// The desktop window under Xvfb: the test program takes clicks and keys sent with xdotool, its
// window shows exactly its screen, it uses no processor once it waits, and closing the window
// ends it as the device's close does.  Skipped, saying so, where Xvfb, xdotool or ImageMagick's
// import is missing.
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/Host.h"
#include "host/clipboard/Clipboard.h"
#include "host/desktop/DesktopWindow.h"
#include "host/tests/DesktopScreen.h"
#include "host/tests/ShellTesting.h"
#include "host/tests/TempFolder.h"

#include <SDL.h>

// The window manager's close of a window (DesktopClose.cpp: Xlib stays out of the tests' headers).
bool SendWindowClose(const char* display, unsigned long window);

namespace {

using desktoptest::OnPath;

// A shell command's standard output, run with DISPLAY set.
bool Command(const std::string& display, const std::string& command, std::string* out = nullptr) {
  std::string line = "DISPLAY=" + display + " " + command;
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return false;
  std::string text;
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
  int status = pclose(pipe);
  if (out != nullptr) *out = text;
  return status == 0;
}

// Processor time of a process in clock ticks (user and system).
long long CpuTicks(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  size_t paren = text.rfind(')');
  if (paren == std::string::npos) return -1;
  std::istringstream fields(text.substr(paren + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

// Whether every thread of the process is waiting (state S or D in /proc), none running.
bool AllThreadsWaiting(pid_t pid) {
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  int threads = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream file(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    size_t paren = text.rfind(')');
    if (paren == std::string::npos || paren + 2 >= text.size()) return false;
    const char state = text[paren + 2];
    if (state != 'S' && state != 'D') return false;
    ++threads;
  }
  return !error && threads > 0;
}

using desktoptest::FileBytes;

using desktoptest::WaitUntil;

class DesktopWindowTest : public desktoptest::DesktopFixture {
 protected:
  DesktopWindowTest() : DesktopFixture({"Xvfb", "xdotool", "import"}, "the desktop window") {}
  void SetUp() override {
    DesktopFixture::SetUp();
    screen_.Use(display_, tmp_.Native());
  }

  void TearDown() override { desktoptest::Stop(&peer_, SIGKILL); }

  void StartPeer(const std::string& script = "", const char* program = QRN_INPUT_PEER,
                 std::vector<std::string> env = {}) {
    if (!script.empty()) {
      std::ofstream(tmp_.Native("script.txt")) << script;
      env.push_back("PENWICK_INPUT=" + tmp_.Native("script.txt"));
    }
    env.push_back("DISPLAY=" + display_);
    env.push_back("PENWICK_SNAPSHOT=" + tmp_.Native("snap.png"));
    env.push_back("PENWICK_RUNTIME_DIR=" + tmp_.Native());
    env.push_back("PENWICK_REGISTRY=" + tmp_.Native("registry.sqlite3"));
    env.push_back("XDG_DATA_HOME=" + tmp_.Native());
    peer_ = desktoptest::Spawn({program, tmp_.Native("log.txt")}, env, tmp_.Native("stderr.txt"));
    ASSERT_GT(peer_, 0);
  }

  desktoptest::DesktopScreen screen_;
  pid_t peer_ = -1;
};

TEST_F(DesktopWindowTest, TakesClicksAndKeysShowsTheScreenExactlyAndIdlesWithoutWork) {
  StartPeer();
  ASSERT_TRUE(screen_.FindWindow("^host_input_peer$")) << FileBytes(tmp_.Native("stderr.txt"));
  // Shown: the program went idle once and showed its screen.
  std::string snap = tmp_.Native("snap.png");
  ASSERT_TRUE(WaitUntil([&] { return access(snap.c_str(), F_OK) == 0; }, 10000));
  const unsigned long window = screen_.WindowId();
  const std::string& w = screen_.window();
  std::string found;
  ASSERT_TRUE(Command(display_, "xdotool getwindowgeometry " + w, &found));
  EXPECT_NE(found.find("Geometry: 480x640"), std::string::npos) << found;  // zoom 1 fits 768

  // A tap, a drag, then keys: two letters, the pad's Down (keypad 2), the keyboard's Down,
  // Back (Escape) and the left soft key (F1).
  ASSERT_TRUE(Command(display_,
                      "xdotool mousemove --window " + w + " 110 220 click 1 "
                      "mousemove --window " + w + " 200 300 mousedown 1 "
                      "mousemove --window " + w + " 210 300 mousemove --window " + w + " 220 300 "
                      "mouseup 1 key --delay 30 H i KP_2 Down Escape F1"));
  std::string log_path = tmp_.Native("log.txt");
  ASSERT_TRUE(WaitUntil([&] { return FileBytes(log_path).find("WM_KEYUP 70") != std::string::npos; },
                      10000))
      << FileBytes(log_path) << FileBytes(tmp_.Native("stderr.txt"));

  std::vector<std::string> seen;  // the messages but the moves, with wParam and lParam
  int moves = 0;
  std::istringstream lines(FileBytes(log_path));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name, wparam, lparam;
    words >> name >> wparam >> lparam;
    if (name == "WM_MOUSEMOVE") {
      ++moves;
      continue;
    }
    seen.push_back(name + " " + wparam + " " + lparam);
  }
  std::vector<std::string> want = {
      "WM_LBUTTONDOWN 1 c80064", "WM_LBUTTONUP 0 c80064",  // (100, 200) in the window
      "WM_LBUTTONDOWN 1 11800be", "WM_LBUTTONUP 0 11800d2",
      // xdotool lets Shift go before the letter.  The desktop's Shift is also the device's
      // shift key (0xE4); the characters are the desktop's text input, WM_CHAR of their own.
      "WM_KEYDOWN 10 2a0001", "WM_KEYDOWN e4 1", "WM_KEYDOWN 48 230001", "WM_CHAR 48 1",
      "WM_KEYUP e4 c0000001", "WM_KEYUP 10 c02a0001", "WM_KEYUP 48 c0230001",
      "WM_KEYDOWN 49 170001", "WM_CHAR 69 1", "WM_KEYUP 49 c0170001",
      "WM_KEYDOWN 28 1500001", "WM_KEYUP 28 c1500001",  // the pad: extended
      "WM_KEYDOWN 28 500001", "WM_KEYUP 28 c0500001",   // the keyboard: not
      "WM_HOTKEY 7 1b0000", "WM_HOTKEY 7 1b1000",
      "WM_HOTKEY 8 700000", "WM_KEYUP 70 c03b0001",
  };
  EXPECT_EQ(seen, want);
  EXPECT_GE(moves, 1);

  // The window shows the screen pixel for pixel: the program's own snapshot, once the desktop
  // has shown what the program presented (under load that can come after the snapshot).
  std::string shot = tmp_.Native("shot.png");
  int width = 0, height = 0, snap_width = 0, snap_height = 0;
  std::vector<uint8_t> window_pixels, snap_pixels;
  size_t differ = 0;
  auto read_back = [&] {
    window_pixels.clear();
    snap_pixels.clear();
    if (!Command(display_, "import -window " + w + " png24:" + shot)) return false;
    if (!ReadPng(shot, &width, &height, &window_pixels)) return false;
    if (!ReadPng(tmp_.Native("snap.png"), &snap_width, &snap_height, &snap_pixels)) return false;
    differ = window_pixels.size() == snap_pixels.size() ? 0 : 1;
    for (size_t i = 0; i < std::min(window_pixels.size(), snap_pixels.size()); ++i) {
      differ += window_pixels[i] != snap_pixels[i] ? 1 : 0;
    }
    return true;
  };
  WaitUntil([&] { return read_back() && differ == 0; }, 10000);

  // Idle: once every thread of the program waits (state S), it uses no processor while the
  // test reads the window back and compares it (a tick is 10 ms); a busy loop never waits.
  ASSERT_TRUE(WaitUntil([&] { return AllThreadsWaiting(peer_); }, 10000)) << "busy while idle";
  const long long before = CpuTicks(peer_);
  ASSERT_GE(before, 0);
  ASSERT_TRUE(read_back());
  EXPECT_EQ(width, snap_width);
  EXPECT_EQ(height, snap_height);
  EXPECT_EQ(differ, 0u);
  EXPECT_EQ(snap_pixels[3 * (220 * 480 + 110)], 0xFF);  // the tap is there, red
  EXPECT_TRUE(AllThreadsWaiting(peer_)) << "busy while idle";
  EXPECT_LE(CpuTicks(peer_) - before, 1) << "busy while idle";

  // Closing the window ends the program as the device's close does.
  ASSERT_TRUE(SendWindowClose(display_.c_str(), window));
  int status = -1;
  ASSERT_TRUE(WaitUntil([&] { return waitpid(peer_, &status, WNOHANG) == peer_; }, 10000));
  peer_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << FileBytes(tmp_.Native("stderr.txt"));
  EXPECT_NE(FileBytes(log_path).find("WM_CLOSE"), std::string::npos);
}

TEST_F(DesktopWindowTest, TheInputScriptDrivesTheProgramInTheDesktopWindow) {
  // LD_DEBUG: the window's module is loaded when the window opens (the program links none of it).
  StartPeer("tap 110 220\ntype ok\nexpect pixel 110 220 FF0000\nquit\n", QRN_INPUT_PEER,
            {"LD_DEBUG=files"});
  int status = -1;
  ASSERT_TRUE(WaitUntil([&] { return waitpid(peer_, &status, WNOHANG) == peer_; }, 20000))
      << FileBytes(tmp_.Native("stderr.txt"));
  peer_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << FileBytes(tmp_.Native("stderr.txt"));
  std::string log = FileBytes(tmp_.Native("log.txt"));
  EXPECT_NE(log.find("WM_LBUTTONDOWN 1 c80064"), std::string::npos) << log;
  EXPECT_NE(log.find("WM_CHAR 6f"), std::string::npos) << log;
  EXPECT_NE(log.find("WM_CLOSE"), std::string::npos) << log;
  std::string err = FileBytes(tmp_.Native("stderr.txt"));
  EXPECT_NE(err.find("libpenwick_desktop.so"), std::string::npos);
  EXPECT_NE(err.find("libSDL2"), std::string::npos);
}

TEST_F(DesktopWindowTest, TheClipboardIsTheDesktopsWithItsLineEnds) {
  // This process shows the screen itself, so the desktop's clipboard is connected here.
  setenv("DISPLAY", display_.c_str(), 1);
  std::unique_ptr<host::DesktopWindow> desktop = host::DesktopWindow::Open();
  unsetenv("DISPLAY");
  ASSERT_NE(desktop, nullptr);
  setenv("PENWICK_RUNTIME_DIR", tmp_.Native().c_str(), 1);
  auto put = [](const std::u16string& text) {
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    HLOCAL block = LocalAlloc(LMEM_MOVEABLE, (text.size() + 1) * sizeof(WCHAR));
    std::memcpy(block, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    bool done = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    return CloseClipboard() && done;
  };
  ASSERT_TRUE(put(u"one\r\ntwo \u00E9"));
  char* desktop_text = SDL_GetClipboardText();
  ASSERT_NE(desktop_text, nullptr);
  EXPECT_STREQ(desktop_text, "one\ntwo \xC3\xA9");
  SDL_free(desktop_text);
  ASSERT_EQ(SDL_SetClipboardText("three\nfour"), 0);
  ASSERT_TRUE(OpenClipboard(nullptr));
  const auto* data = static_cast<const WCHAR*>(GetClipboardData(CF_UNICODETEXT));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::u16string(data), u"three\r\nfour");
  CloseClipboard();
  desktop.reset();
  unsetenv("PENWICK_RUNTIME_DIR");
}

// The menu bar in the desktop window: F1 and F2 are the soft keys, the keypad the pad, Escape
// Back (taken over by the bar), a click on the bar a button.
TEST_F(DesktopWindowTest, MenuBarTakesSoftKeysBackAndClicks) {
  StartPeer("", QRN_MENUBAR_PEER);
  ASSERT_TRUE(screen_.FindWindow("^host_menubar_peer$")) << FileBytes(tmp_.Native("stderr.txt"));
  std::string snap = tmp_.Native("snap.png");
  ASSERT_TRUE(WaitUntil([&] { return access(snap.c_str(), F_OK) == 0; }, 10000));
  ASSERT_TRUE(screen_.Keys("F1 F2 KP_2 KP_2 KP_5 Escape", 80));
  std::string log_path = tmp_.Native("log.txt");
  // The click goes once the keys are taken: on a loaded machine a click sent with them can reach
  // the window before the key that closes the popup has been handled.
  auto keys_taken = [&] { return FileBytes(log_path).find("hotkey 1b up\n") != std::string::npos; };
  ASSERT_TRUE(WaitUntil(keys_taken, 10000)) << FileBytes(log_path);
  ASSERT_TRUE(screen_.Tap(100, 600));
  const std::string want =
      "command 40005\ninitmenupopup menu 32781\ncommand 102\nhotkey 1b down\ntext ab\n"
      "hotkey 1b up\ncommand 40005\n";
  ASSERT_TRUE(WaitUntil([&] { return FileBytes(log_path).size() >= want.size(); }, 10000))
      << FileBytes(log_path) << FileBytes(tmp_.Native("stderr.txt"));
  EXPECT_EQ(FileBytes(log_path), want);
}

}  // namespace
