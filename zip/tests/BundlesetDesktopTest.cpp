// The zip program in the desktop window under Xvfb, driven by keys that xdotool sends: Enter
// opens entries (extracted into the program's private folder, a second copy as name_1.ext) and
// enters folders, Back goes up.  Skipped, saying so, where Xvfb or xdotool is missing.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/DesktopSession.h"
#include "host/tests/TempFolder.h"
#include "zip/tests/ZipTestSupport.h"

namespace {

using ziptest::ReadFile;
using ziptest::SampleBytes;
using ziptest::Shell;
using ziptest::WriteFile;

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
    std::string missing = desktoptest::MissingTool({"Xvfb", "xdotool"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed: the desktop session is not tested";
    ASSERT_TRUE(tmp_.Ok());
    ASSERT_TRUE(xvfb_.Start()) << "Xvfb did not start";
    display_ = xvfb_.Name();
  }

  void TearDown() override { desktoptest::Stop(&program_, SIGKILL); }

  void Start(const std::string& archive) {
    program_ = desktoptest::Spawn({QRN_BUNDLESET, archive},
                                  {"DISPLAY=" + display_, "PENWICK_SNAPSHOT=" + tmp_.Native("snap.png"),
                                   "PENWICK_RUNTIME_DIR=" + tmp_.Native(),
                                   "PENWICK_REGISTRY=" + tmp_.Native("registry.sqlite3"),
                                   "XDG_DATA_HOME=" + tmp_.Native("data"),
                                   "XDG_DOCUMENTS_DIR=" + tmp_.Native("Documents")},
                                  tmp_.Native("stderr.txt"));
    ASSERT_GT(program_, 0);
  }

  bool Keys(const std::string& keys) {
    return Shell(tmp_.Native(), "DISPLAY=" + display_ + " xdotool key --delay 150 " + keys) == 0;
  }

  // One key whose result shows on the screen: the snapshot, written whenever the program goes
  // idle with a changed screen, differs from the one before it once the key has been handled.
  // Keys are never typed ahead of the program, which drops pad keys that piled up meanwhile.
  bool KeyChangingScreen(const std::string& key) {
    std::string snap = tmp_.Native("snap.png");
    std::string before = ReadFile(snap);
    return Keys(key) && WaitFor([&] { return ReadFile(snap) != before; }, 30000);
  }

  TempFolder tmp_;
  desktoptest::XvfbDisplay xvfb_;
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
  ASSERT_TRUE(WaitFor([&] { return access(snap.c_str(), F_OK) == 0; }, 30000));
  std::string folder = tmp_.Native("data/penwick/Bundleset/");
  // The root lists docs, readme.txt: readme.txt opened.
  ASSERT_TRUE(KeyChangingScreen("Down"));
  ASSERT_TRUE(Keys("Return"));
  ASSERT_TRUE(WaitFor([&] { return ReadFile(folder + "readme.txt") == "hello\n"; }, 30000))
      << ReadFile(tmp_.Native("stderr.txt"));
  // Into docs (.., sub), into sub (.., inner.txt), inner.txt opened.
  for (const char* key : {"Up", "Return", "Down", "Return", "Down"}) {
    ASSERT_TRUE(KeyChangingScreen(key)) << key;
  }
  ASSERT_TRUE(Keys("Return"));
  // The file is there before its bytes are all written: wait for them.
  ASSERT_TRUE(WaitFor([&] { return ReadFile(folder + "inner.txt") == SampleBytes(3000, 4); }, 30000))
      << ReadFile(folder + "inner.txt").size() << " bytes";
  // Back twice reaches the root again, where the second item is readme.txt once more.
  for (const char* key : {"Escape", "Escape", "Down"}) {
    ASSERT_TRUE(KeyChangingScreen(key)) << key;
  }
  ASSERT_TRUE(Keys("Return"));
  ASSERT_TRUE(WaitFor([&] { return ReadFile(folder + "readme_1.txt") == "hello\n"; }, 30000))
      << "Back did not go up to the root";
}

}  // namespace
