// The viewer in the desktop window under Xvfb, driven by keys and the mouse that xdotool
// sends: the start's question declined with Escape (Back), the next page by the navigation
// pad (Alt+Down), the page dragged with the mouse as the stylus.  Skipped, saying so, where
// Xvfb or xdotool is missing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/ScriptRunning.h"
#include "host/tests/TempFolder.h"
#include "pdf/viewer/app/tests/FoliosetTestSupport.h"

extern char** environ;

namespace {

using foliotest::Palette;

int Shell(const std::string& command) { return std::system(command.c_str()) == 0 ? 0 : 1; }

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

class FoliosetDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool"}) {
      if (Shell(std::string("command -v ") + tool + " >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << tool << " is not installed: the desktop session is not tested";
      }
    }
    ASSERT_TRUE(tmp_.Ok());
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    ASSERT_EQ(posix_spawnp(&xvfb_, "Xvfb", &actions, nullptr, Pointers(args).data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    char c;
    while (poll(&wait, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
  }

  void TearDown() override {
    if (program_ > 0) {
      kill(program_, SIGKILL);
      waitpid(program_, nullptr, 0);
    }
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
  }

  void Start(const std::string& file) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      if (entry.rfind("PENWICK_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
          entry.rfind("WAYLAND_DISPLAY=", 0) != 0 && entry.rfind("XDG_DATA_HOME=", 0) != 0) {
        env.push_back(entry);
      }
    }
    env.push_back("DISPLAY=" + display_);
    env.push_back("PENWICK_SNAPSHOT=" + tmp_.Native("snap.png"));
    env.push_back("PENWICK_RUNTIME_DIR=" + tmp_.Native());
    env.push_back("PENWICK_REGISTRY=" + tmp_.Native("registry.sqlite3"));
    env.push_back("XDG_DATA_HOME=" + tmp_.Native("data"));
    std::vector<std::string> args = {QRN_FOLIOSET, file};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string err = tmp_.Native("stderr.txt");
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(posix_spawn(&program_, args[0].c_str(), &actions, nullptr, Pointers(args).data(),
                          Pointers(env).data()),
              0);
    posix_spawn_file_actions_destroy(&actions);
  }

  int Xdotool(const std::string& arguments) {
    return Shell("cd '" + tmp_.Native() + "' && DISPLAY=" + display_ + " xdotool " + arguments);
  }

  // Waits until the snapshot shows the colour at the screen point.
  bool WaitForColour(int x, int y, uint32_t colour, uint32_t* last) {
    for (int waited = 0; waited < 15000; waited += 100) {
      foliotest::Snapshot shot;
      if (shot.Read(tmp_.Native("snap.png")) && shot.width > x && shot.height > y) {
        *last = shot.At(x, y);
        if (shot.Near(x, y, colour)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  TempFolder tmp_;
  pid_t xvfb_ = -1;
  pid_t program_ = -1;
  std::string display_;
};

TEST_F(FoliosetDesktop, PadTurnsThePageAndTheMouseDragsIt) {
  std::string file = tmp_.Native("pages.pdf");
  std::ofstream(file, std::ios::binary) << foliotest::ColouredPagesPdf(3);
  Start(file);
  ASSERT_EQ(0, Shell("DISPLAY=" + display_ + " timeout 20 xdotool search --sync --onlyvisible --name '^Folioset$' >'" +
                     tmp_.Native("window.txt") + "'"))
      << ReadWholeFile(tmp_.Native("stderr.txt"));
  std::string window = ReadWholeFile(tmp_.Native("window.txt"));
  window = window.substr(0, window.find('\n'));
  // A click on the task bar gives the desktop window the keyboard; Back declines the question.
  ASSERT_EQ(0, Xdotool("mousemove --window " + window + " 240 20 click 1"));
  ASSERT_EQ(0, Xdotool("key --delay 150 Escape"));
  uint32_t last = 0;
  ASSERT_TRUE(WaitForColour(240, 300, Palette()[0].top, &last))
      << std::hex << last << " " << ReadWholeFile(tmp_.Native("stderr.txt"));
  ASSERT_EQ(0, Xdotool("key --delay 150 alt+Down"));
  ASSERT_TRUE(WaitForColour(240, 300, Palette()[1].top, &last)) << std::hex << last;
  // Two drags upwards of 400 pixels reach the bottom half of page 2.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(0, Xdotool("mousemove --window " + window + " 240 540 mousedown 1 mousemove --window " + window +
                         " 240 400 mousemove --window " + window + " 240 260 mousemove --window " + window +
                         " 240 140 mouseup 1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_TRUE(WaitForColour(240, 300, Palette()[1].bottom, &last)) << std::hex << last;
}

}  // namespace
