// Desktop tests: an X server of the test's own (Xvfb picks a free display number), programs
// started on it (host/tests/DesktopSession.h), and their windows driven with xdotool and read
// back with ImageMagick's import: keys, typing, taps and drags sent to a window, the desktop's
// clipboard through xclip, and waits for what a step shows, on the screen (other pixels, the
// same in two screenshots in a row) or on disk, never for a time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/DesktopSession.h"
#include "host/tests/TempFolder.h"

namespace desktoptest {

// An Xvfb server for the test's life; Name() is ":N" once Start succeeded.
class XvfbDisplay {
 public:
  XvfbDisplay() = default;
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;
  ~XvfbDisplay() { Stop(&pid_, SIGTERM); }

  bool Start() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    std::vector<std::string> env = CleanEnvironment();
    int failed = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, Pointers(args).data(), Pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    if (failed == 0) {
      pollfd wait{fds[0], POLLIN, 0};
      char c;
      while (poll(&wait, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    } else {
      pid_ = -1;
    }
    close(fds[0]);
    if (number.empty()) return false;
    name_ = ":" + number;
    return true;
  }

  const std::string& Name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Polls the test every 50 ms until it holds, for at most the limit; whether it held.
inline bool WaitUntil(const std::function<bool()>& test, int limit_ms = 20000) {
  for (int waited = 0; waited < limit_ms; waited += 50) {
    if (test()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return test();
}

inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Waits (for at most the limit) until the process has ended and reaps it; its exit status, or -1
// when it did not end or was killed. The id becomes -1 once reaped.
inline int Ended(pid_t* pid, int limit_ms = 20000) {
  int status = -1;
  if (*pid <= 0 || !WaitUntil([&] { return waitpid(*pid, &status, WNOHANG) == *pid; }, limit_ms)) return -1;
  *pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The number of pixels in which two pictures differ, as ImageMagick's compare counts them; -1
// when compare fails. scratch: a folder for its answer.
inline long PicturesDiffer(const std::string& a, const std::string& b, const std::string& scratch) {
  const std::string out = scratch + "/ae.txt";
  std::system(("compare -metric AE '" + a + "' '" + b + "' null: 2>'" + out + "'").c_str());
  try {
    return std::stol(FileBytes(out));
  } catch (...) {
    return -1;
  }
}

// When two screenshots count as different screens (raw pixels, three bytes each, row by row).
using ScreenRule = std::function<bool(const std::string&, const std::string&)>;

// Any pixel.
inline bool AnyPixelDiffers(const std::string& a, const std::string& b) { return a != b; }

// A screen width pixels wide, its top rows aside (the task bar's strip): what differs is more
// than a text caret, which shows or hides columns at most 2 pixels wide, in one or two places.
inline ScreenRule MoreThanACaret(int width, int top_rows) {
  return [width, top_rows](const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.size() % (size_t(width) * 3) != 0) return true;
    std::vector<bool> column(width, false);
    for (size_t at = size_t(top_rows) * width * 3; at < a.size(); at += 3) {
      if (a.compare(at, 3, b, at, 3) != 0) column[at / 3 % width] = true;
    }
    int places = 0;
    for (int x = 0; x < width; ++x) {
      if (!column[x] || (x > 0 && column[x - 1])) continue;
      int end = x;
      while (end < width && column[end]) ++end;
      if (end - x > 2 || ++places > 2) return true;
    }
    return false;
  };
}

// A screen width pixels wide: the differing pixels do not fit in a band columns wide.
inline ScreenRule WiderThan(int width, int columns) {
  return [width, columns](const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return true;
    int left = width, right = -1;
    for (size_t i = 0; i + 2 < a.size(); i += 3) {
      if (a.compare(i, 3, b, i, 3) == 0) continue;
      const int x = static_cast<int>(i / 3 % static_cast<size_t>(width));
      left = std::min(left, x);
      right = std::max(right, x);
    }
    return right - left >= columns;
  };
}

class DesktopScreen {
 public:
  // display ":N"; scratch: a folder of the test's for the screenshots and the tools' answers;
  // differ: when two screens count as different.
  DesktopScreen(std::string display, std::string scratch, ScreenRule differ = AnyPixelDiffers)
      : display_(std::move(display)), scratch_(std::move(scratch)), differ_(std::move(differ)) {}
  DesktopScreen() = default;
  DesktopScreen(const DesktopScreen&) = delete;
  DesktopScreen& operator=(const DesktopScreen&) = delete;
  ~DesktopScreen() { StopClipboard(); }

  // For a screen made before the display was there.
  void Use(std::string display, std::string scratch, ScreenRule differ = AnyPixelDiffers) {
    display_ = std::move(display);
    scratch_ = std::move(scratch);
    differ_ = std::move(differ);
  }
  void SetRule(ScreenRule differ) { differ_ = std::move(differ); }

  // Waits (up to 20 s) for the visible window whose name is the title (a regular expression)
  // and keeps its id.
  bool FindWindow(const std::string& title) {
    const std::string list = scratch_ + "/window.txt";
    window_.clear();
    if (!Run("timeout 20 xdotool search --sync --onlyvisible --name '" + title + "' >'" + list + "'")) return false;
    window_ = FileBytes(list);
    window_ = window_.substr(0, window_.find('\n'));
    return !window_.empty();
  }
  // Waits until the window can be read back (import gives its pixels).
  bool Shown() {
    return WaitUntil([&] { return !Pixels().empty(); });
  }
  // The keyboard goes to the window: a click on its top strip (the task bar, which takes no tap)
  // or where the test says.
  bool Focus(int x = 240, int y = 12) { return Tap(x, y); }

  // xdotool with these arguments, on the display.
  bool Xdotool(const std::string& arguments) const { return Run("xdotool " + arguments); }
  bool Keys(const std::string& keys, int delay_ms = 120) const {
    return Xdotool("key --delay " + std::to_string(delay_ms) + " " + keys);
  }
  // Keys sent to the window itself (xdotool's XSendEvent), not to the focus.
  bool KeysToWindow(const std::string& keys) const { return Xdotool("key --window " + window_ + " " + keys); }
  // Types text as the desktop's keyboard does.
  bool Type(const std::string& text, int delay_ms = 120) const {
    return Xdotool("type --delay " + std::to_string(delay_ms) + " '" + text + "'");
  }
  // The mouse (the stylus) clicked at a window point.
  bool Tap(int x, int y) const { return Xdotool(MoveTo(x, y) + " click 1"); }
  // The mouse pressed at one window point, moved through the others and let go at the last.
  bool Drag(const std::vector<std::pair<int, int>>& points) const {
    std::string command;
    for (size_t i = 0; i < points.size(); ++i) {
      command += MoveTo(points[i].first, points[i].second);
      if (i == 0) command += " mousedown 1";
      command += " ";
    }
    return Xdotool(command + "mouseup 1");
  }
  // xdotool's words that move the mouse to a window point.
  std::string MoveTo(int x, int y) const {
    return "mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y);
  }

  // The window's pixels, 8 bits a channel, three bytes each, row by row (raw, so that equal
  // screens give equal bytes); empty when import fails.
  std::string Pixels() const {
    const std::string file = scratch_ + "/screen.rgb";
    if (!Run("import -window " + window_ + " -depth 8 'rgb:" + file + "' 2>/dev/null")) return "";
    return FileBytes(file);
  }
  // The window as a PNG file, to be looked at or compared.
  bool Shot(const std::string& png) const { return Run("import -window " + window_ + " '" + png + "' 2>/dev/null"); }

  // Whether two screens differ by the screen's rule.
  bool Differ(const std::string& a, const std::string& b) const { return differ_(a, b); }
  // Waits until the window shows other pixels than before, the same in two screenshots in a
  // row (a box or a menu passing over the screen on its way is not the result) and, where the
  // test gives one, what it asks of the screen; those pixels or empty.
  std::string ChangedFrom(const std::string& before, const std::function<bool(const std::string&)>& also = nullptr) const {
    std::string now, last;
    const bool changed = WaitUntil([&] {
      last = now;
      now = Pixels();
      return !now.empty() && Differ(now, before) && !Differ(now, last) && (!also || also(now));
    });
    return changed ? now : "";
  }
  // Waits until two screenshots in a row are the same (the screen has settled); those pixels.
  std::string Settled() const { return ChangedFrom(""); }
  // Waits until the window shows the pixels expected (by the rule); false when it never does.
  bool Showing(const std::string& expected) const {
    return WaitUntil([&] { return !Differ(Pixels(), expected); });
  }

  // The desktop's clipboard as another process reads it.
  std::string Clipboard() const {
    const std::string file = scratch_ + "/clipboard.txt";
    if (!Run("timeout 10 xclip -o -selection clipboard >'" + file + "' 2>/dev/null")) return "";
    return FileBytes(file);
  }
  // Sets the clipboard from another process (xclip stays to serve it until something else takes
  // the clipboard) and waits until it reads back.
  bool PutClipboard(const std::string& text) {
    std::ofstream(scratch_ + "/put.txt", std::ios::binary) << text;
    StopClipboard();
    xclip_ = Spawn({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i", scratch_ + "/put.txt"},
                   {"DISPLAY=" + display_}, scratch_ + "/xclip.txt");
    return xclip_ > 0 && WaitUntil([&] { return Clipboard() == text; });
  }
  void StopClipboard() { Stop(&xclip_, SIGTERM); }

  const std::string& window() const { return window_; }
  unsigned long WindowId() const { return std::stoul(window_); }
  const std::string& display() const { return display_; }

  // A command with the display set; whether it succeeded.
  bool Run(const std::string& command) const { return Shell("DISPLAY=" + display_ + " " + command); }

 private:
  std::string display_, scratch_, window_;
  ScreenRule differ_ = AnyPixelDiffers;
  pid_t xclip_ = -1;
};

// A desktop test's fixture: a folder of the test's own and an Xvfb display, started at SetUp;
// skipped, saying so, where a tool the test needs is not installed. A fixture that derives from
// it goes on after its SetUp unless IsSkipped() or HasFatalFailure().
class DesktopFixture : public ::testing::Test {
 protected:
  explicit DesktopFixture(std::vector<std::string> tools, std::string subject = "the desktop session")
      : tools_(std::move(tools)), subject_(std::move(subject)) {}
  void SetUp() override {
    for (const std::string& tool : tools_) {
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed: " << subject_ << " is not tested";
    }
    ASSERT_TRUE(tmp_.Ok());
    ASSERT_TRUE(xvfb_.Start()) << "Xvfb did not start";
    display_ = xvfb_.Name();
  }

  TempFolder tmp_;
  XvfbDisplay xvfb_;
  std::string display_;

 private:
  std::vector<std::string> tools_;
  std::string subject_;
};

// The keys that choose an item of a program's main menu: F2 (the right soft key) opens it on its
// first entry, Down moves to the next entry (separators passed over, grey entries not), Return
// chooses it or opens its submenu, where Downs and Return choose the item.
inline std::string MenuKeys(int entry, int item = -1) {
  std::string keys = "F2";
  for (int i = 0; i < entry; ++i) keys += " Down";
  keys += " Return";
  for (int i = 0; i < item; ++i) keys += " Down";
  if (item >= 0) keys += " Return";
  return keys;
}

// The attachments of the one mail in an outbox folder, as host/tests/data/eml_oracle.py reads
// the message: name and bytes each. Empty unless the folder holds exactly one .eml.
inline std::vector<std::pair<std::string, std::string>> OutboxAttachments(const std::string& outbox,
                                                                          const std::string& source_dir) {
  std::vector<std::pair<std::string, std::string>> out;
  std::vector<std::filesystem::path> messages;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(outbox, ignored))
    if (entry.path().extension() == ".eml") messages.push_back(entry.path());
  if (messages.size() != 1) return out;
  const std::string listing = messages[0].string() + ".txt";
  const std::string command = "/usr/bin/python3 '" + source_dir + "/host/tests/data/eml_oracle.py' '" +
                              messages[0].string() + "' >'" + listing + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return out;
  auto unhex = [](const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
  };
  std::istringstream lines(FileBytes(listing));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("ATTACHMENT ", 0) != 0) continue;
    std::istringstream words(line.substr(11));
    std::string name, bytes;
    words >> name >> bytes;
    out.emplace_back(unhex(name), unhex(bytes));
  }
  return out;
}

// Send Zipped's result: waits (up to 60 s) for the one mail in the outbox, whose one attachment
// is the archive named after the document (document.zip), which unzip tests and whose entry
// document holds the bytes. scratch: a folder for the archive; log_file: the program's standard
// error, shown on a failure.
inline void ExpectZippedMail(const std::string& outbox, const std::string& source_dir, const std::string& scratch,
                             const std::string& document, const std::string& bytes, const std::string& log_file) {
  std::vector<std::pair<std::string, std::string>> attachments;
  ASSERT_TRUE(WaitUntil(
      [&] {
        attachments = OutboxAttachments(outbox, source_dir);
        return !attachments.empty();
      },
      60000))
      << "no mail reached the outbox\n" << FileBytes(log_file);
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0].first, std::filesystem::path(document).stem().string() + ".zip");
  const std::string archive = scratch + "/mailed.zip", unzipped = scratch + "/unzipped";
  std::ofstream(archive, std::ios::binary) << attachments[0].second;
  EXPECT_EQ(std::system(("unzip -tq '" + archive + "' >/dev/null 2>&1").c_str()), 0) << "unzip -t refused the archive";
  EXPECT_EQ(std::system(("unzip -p '" + archive + "' '" + document + "' >'" + unzipped + "'").c_str()), 0);
  EXPECT_TRUE(FileBytes(unzipped) == bytes) << "the archive does not hold the document";
}

}  // namespace desktoptest
