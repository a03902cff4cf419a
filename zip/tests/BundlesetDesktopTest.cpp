// The zip program in the desktop window under Xvfb, driven by keys that xdotool sends: Enter
// opens entries (extracted into the program's private folder, a second copy as name_1.ext) and
// enters folders, Back goes up.  Skipped, saying so, where Xvfb or xdotool is missing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/TempFolder.h"
#include "zip/tests/ZipTestSupport.h"

extern char** environ;

namespace {

using ziptest::ReadFile;
using ziptest::SampleBytes;
using ziptest::Shell;
using ziptest::WriteFile;

bool OnPath(const std::string& program) {
  return Shell("/", "command -v " + program + " >/dev/null 2>&1") == 0;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

template <class Done>
bool WaitFor(Done done, int ms) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

class BundlesetDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool"}) {
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed: the desktop session is not tested";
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

  void Start(const std::string& archive) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      if (entry.rfind("PENWICK_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
          entry.rfind("WAYLAND_DISPLAY=", 0) != 0 && entry.rfind("XDG_DATA_HOME=", 0) != 0 &&
          entry.rfind("XDG_DOCUMENTS_DIR=", 0) != 0) {
        env.push_back(entry);
      }
    }
    env.push_back("DISPLAY=" + display_);
    env.push_back("PENWICK_SNAPSHOT=" + tmp_.Native("snap.png"));
    env.push_back("PENWICK_RUNTIME_DIR=" + tmp_.Native());
    env.push_back("PENWICK_REGISTRY=" + tmp_.Native("registry.sqlite3"));
    env.push_back("XDG_DATA_HOME=" + tmp_.Native("data"));
    env.push_back("XDG_DOCUMENTS_DIR=" + tmp_.Native("Documents"));
    std::vector<std::string> args = {QRN_BUNDLESET, archive};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string err = tmp_.Native("stderr.txt");
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(posix_spawn(&program_, args[0].c_str(), &actions, nullptr, Pointers(args).data(),
                          Pointers(env).data()),
              0);
    posix_spawn_file_actions_destroy(&actions);
  }

  bool Keys(const std::string& keys) {
    return Shell(tmp_.Native(), "DISPLAY=" + display_ + " xdotool key --delay 150 " + keys) == 0;
  }

  TempFolder tmp_;
  pid_t xvfb_ = -1;
  pid_t program_ = -1;
  std::string display_;
};

TEST_F(BundlesetDesktop, EnterOpensAndEntersBackGoesUp) {
  WriteFile(tmp_.Native("src/readme.txt"), "hello\n");
  WriteFile(tmp_.Native("src/docs/sub/inner.txt"), SampleBytes(3000, 4));
  ASSERT_EQ(0, Shell(tmp_.Native("src"), "zip -qr ../a.zip docs readme.txt"));
  ziptest::SeedRegistryWithoutAssociationCheck(tmp_.Native("registry.sqlite3"));
  Start(tmp_.Native("a.zip"));
  ASSERT_EQ(0, Shell(tmp_.Native(), "DISPLAY=" + display_ +
                                        " timeout 20 xdotool search --sync --onlyvisible --name '^Bundleset$' >window.txt"))
      << ReadFile(tmp_.Native("stderr.txt"));
  std::string window = ReadFile(tmp_.Native("window.txt"));
  window = window.substr(0, window.find('\n'));
  // A click on the status line gives the desktop window the keyboard.
  ASSERT_EQ(0, Shell(tmp_.Native(), "DISPLAY=" + display_ + " xdotool mousemove --window " + window +
                                        " 240 60 click 1"));
  std::string snap = tmp_.Native("snap.png");
  ASSERT_TRUE(WaitFor([&] { return access(snap.c_str(), F_OK) == 0; }, 10000));
  std::string folder = tmp_.Native("data/penwick/Bundleset/");
  // The root lists docs, readme.txt: readme.txt opened.
  ASSERT_TRUE(Keys("Down Return"));
  ASSERT_TRUE(WaitFor([&] { return access((folder + "readme.txt").c_str(), F_OK) == 0; }, 10000))
      << ReadFile(tmp_.Native("stderr.txt"));
  EXPECT_EQ("hello\n", ReadFile(folder + "readme.txt"));
  // Into docs (.., sub), into sub (.., inner.txt), inner.txt opened.
  ASSERT_TRUE(Keys("Up Return Down Return Down Return"));
  ASSERT_TRUE(WaitFor([&] { return access((folder + "inner.txt").c_str(), F_OK) == 0; }, 10000));
  EXPECT_EQ(SampleBytes(3000, 4), ReadFile(folder + "inner.txt"));
  // Back twice reaches the root again, where the second item is readme.txt once more.
  ASSERT_TRUE(Keys("Escape Escape Down Return"));
  ASSERT_TRUE(WaitFor([&] { return access((folder + "readme_1.txt").c_str(), F_OK) == 0; }, 10000))
      << "Back did not go up to the root";
  EXPECT_EQ("hello\n", ReadFile(folder + "readme_1.txt"));
}

}  // namespace
