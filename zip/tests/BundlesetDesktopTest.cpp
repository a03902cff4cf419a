// The zip program in the desktop window under Xvfb, driven by keys that xdotool sends: Enter
// opens entries (extracted into the program's private folder, a second copy as name_1.ext) and
// enters folders, Back goes up; Extract All through the menu, its folder named as typed; the
// open dialog cancelled by Escape; a close of the window during a long extraction.  Each step
// waits for its result on disk or in the screen's snapshot.  Skipped, saying so, where Xvfb or
// xdotool is missing.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/DesktopScreen.h"
#include "host/tests/ShellTesting.h"
#include "host/tests/TempFolder.h"
#include "zip/tests/ZipTestSupport.h"

bool SendWindowClose(const char* display, unsigned long window);

namespace {

using ziptest::ColourIn;
using ziptest::ReadFile;
using ziptest::Region;
using ziptest::SampleBytes;
using ziptest::Shell;
using ziptest::WriteFile;

using desktoptest::WaitUntil;

class BundlesetDesktop : public desktoptest::DesktopFixture {
 protected:
  BundlesetDesktop() : DesktopFixture({"Xvfb", "xdotool"}) {}
  void SetUp() override {
    DesktopFixture::SetUp();
    screen_.Use(display_, tmp_.Native());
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

  bool Keys(const std::string& keys) { return screen_.Keys(keys, 150); }

  // Waits for the desktop window, gives it the keyboard with a click on the status line and
  // waits for the first snapshot; the window's id ("" when it did not come).
  std::string Ready() {
    if (!screen_.FindWindow("^Bundleset$") || !screen_.Focus(240, 60)) return "";
    std::string snap = tmp_.Native("snap.png");
    return WaitUntil([&] { return access(snap.c_str(), F_OK) == 0; }, 30000) ? screen_.window() : "";
  }

  // The right soft key, then (once the menu shows, its button drawn pressed: 4070C0 on the
  // 16-bit screen) the keys that choose in it.
  bool Menu(const std::string& keys) {
    return Keys("F2") && WaitForColour(240, 588, 480, 640, 0x4271C6) && Keys(keys);
  }

  // Waits until the screen's snapshot shows `colour` in the rectangle, or stops showing it.
  bool WaitForColour(int x0, int y0, int x1, int y1, uint32_t colour, bool shown = true) {
    std::string snap = tmp_.Native("snap.png");
    return WaitUntil([&] { return (ColourIn(snap, x0, y0, x1, y1, colour) > 0) == shown; }, 30000);
  }

  // One key whose result shows on the screen: the snapshot, written whenever the program goes
  // idle with a changed screen, differs from the one before it once the key has been handled.
  // Keys are never typed ahead of the program, which drops pad keys that piled up meanwhile.
  // No program on the desktop opens an opened entry: the box that says so comes (its red icon)
  // and Enter answers it.
  bool NoProgramBoxAnswered() {
    return WaitForColour(44, 177, 436, 358, 0xCE0000) && Keys("Return") &&
           WaitForColour(44, 177, 436, 358, 0xCE0000, false);
  }

  bool KeyChangingScreen(const std::string& key) {
    std::string snap = tmp_.Native("snap.png");
    std::string before = ReadFile(snap);
    return Keys(key) && WaitUntil([&] { return ReadFile(snap) != before; }, 30000);
  }

  desktoptest::DesktopScreen screen_;
  pid_t program_ = -1;
};

TEST_F(BundlesetDesktop, EnterOpensAndEntersBackGoesUp) {
  WriteFile(tmp_.Native("src/readme.txt"), "hello\n");
  WriteFile(tmp_.Native("src/docs/sub/inner.txt"), SampleBytes(3000, 4));
  ASSERT_EQ(0, Shell(tmp_.Native("src"), "zip -qr ../a.zip docs readme.txt"));
  ziptest::SeedRegistryWithoutAssociationCheck(tmp_.Native("registry.sqlite3"));
  Start(tmp_.Native("a.zip"));
  // A click on the status line gives the desktop window the keyboard; the first snapshot comes.
  ASSERT_FALSE(Ready().empty()) << ReadFile(tmp_.Native("stderr.txt"));
  std::string folder = tmp_.Native("data/penwick/Bundleset/");
  // The root lists docs, readme.txt: readme.txt opened.
  ASSERT_TRUE(KeyChangingScreen("Down"));
  ASSERT_TRUE(Keys("Return"));
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(folder + "readme.txt") == "hello\n"; }, 30000))
      << ReadFile(tmp_.Native("stderr.txt"));
  ASSERT_TRUE(NoProgramBoxAnswered());
  // Into docs (.., sub), into sub (.., inner.txt), inner.txt opened.
  for (const char* key : {"Up", "Return", "Down", "Return", "Down"}) {
    ASSERT_TRUE(KeyChangingScreen(key)) << key;
  }
  ASSERT_TRUE(Keys("Return"));
  // The file is there before its bytes are all written: wait for them.
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(folder + "inner.txt") == SampleBytes(3000, 4); }, 30000))
      << ReadFile(folder + "inner.txt").size() << " bytes";
  ASSERT_TRUE(NoProgramBoxAnswered());
  // Back twice reaches the root again, where the second item is readme.txt once more.
  for (const char* key : {"Escape", "Escape", "Down"}) {
    ASSERT_TRUE(KeyChangingScreen(key)) << key;
  }
  ASSERT_TRUE(Keys("Return"));
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(folder + "readme_1.txt") == "hello\n"; }, 30000))
      << "Back did not go up to the root";
}

// The save dialog's folder line (D8D8D8 on the 16-bit screen) across the top of the screen.
constexpr uint32_t kSaveDialogHeader = 0xDEDBDE;

// Extract All from the menu (the right soft key, its third line); the name typed after the
// proposal is the folder's name as typed.
TEST_F(BundlesetDesktop, ExtractAllKeepsTheTypedName) {
  WriteFile(tmp_.Native("src/readme.txt"), "hello\n");
  ASSERT_EQ(0, Shell(tmp_.Native("src"), "zip -q ../sample.zip readme.txt"));
  ziptest::SeedRegistryWithoutAssociationCheck(tmp_.Native("registry.sqlite3"));
  Start(tmp_.Native("sample.zip"));
  ASSERT_FALSE(Ready().empty()) << ReadFile(tmp_.Native("stderr.txt"));
  ASSERT_TRUE(Menu("Down Down Return"));
  ASSERT_TRUE(WaitForColour(0, 52, 480, 94, kSaveDialogHeader)) << "the save dialog";
  ASSERT_TRUE(screen_.Type(".docx_abc", 100));
  ASSERT_TRUE(Keys("Return"));
  std::string made = tmp_.Native("Documents/sample.docx_abc/readme.txt");
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(made) == "hello\n"; }, 30000)) << "the folder as typed";
  EXPECT_FALSE(std::filesystem::exists(tmp_.Native("Documents/sample")));
}

// Escape cancels the open dialog: the main window's screen comes back (its status line), and
// the program is still there (not hidden by the Back key).
TEST_F(BundlesetDesktop, EscapeCancelsTheOpenDialog) {
  std::filesystem::create_directories(tmp_.Native("Documents"));
  ziptest::SeedRegistryWithoutAssociationCheck(tmp_.Native("registry.sqlite3"));
  Start(tmp_.Native("none.zip"));
  ASSERT_FALSE(Ready().empty()) << ReadFile(tmp_.Native("stderr.txt"));
  // The menu's first line: Open Archive; its dialog shows the folder line at the top.
  ASSERT_TRUE(Menu("Return"));
  ASSERT_TRUE(WaitForColour(0, 52, 480, 94, kSaveDialogHeader)) << "the open dialog";
  ASSERT_TRUE(Keys("Escape"));
  ASSERT_TRUE(WaitForColour(0, 52, 480, 94, kSaveDialogHeader, false)) << "the dialog is gone";
  // The main window's bar is back at the bottom.
  EXPECT_TRUE(WaitForColour(0, 588, 480, 640, 0x214184));
}

// Opening a file that is not an archive, an empty archive and a damaged one shows an error box
// (its stop icon, CE0000) with a text of its own for each: the three boxes differ.  The box's
// OK, clicked, closes it.
TEST_F(BundlesetDesktop, EachFailureShowsItsOwnText) {
  ASSERT_EQ(0, Shell(tmp_.Native(), "mkdir -p arch && python3 '" QRN_SOURCE_DIR "/zip/tests/make_archives.py' arch"));
  ziptest::SeedRegistryWithoutAssociationCheck(tmp_.Native("registry.sqlite3"));
  std::vector<std::vector<uint8_t>> boxes;
  for (const char* archive : {"text.zip", "empty.zip", "cut.zip"}) {
    SCOPED_TRACE(archive);
    std::filesystem::remove(tmp_.Native("snap.png"));
    Start(tmp_.Native(std::string("arch/") + archive));
    std::string window = Ready();
    ASSERT_FALSE(window.empty()) << ReadFile(tmp_.Native("stderr.txt"));
    ASSERT_TRUE(WaitForColour(44, 177, 436, 358, 0xCE0000)) << "the error box";
    boxes.push_back(Region(tmp_.Native("snap.png"), 44, 177, 436, 358));
    ASSERT_TRUE(screen_.Tap(240, 313));
    EXPECT_TRUE(WaitForColour(44, 177, 436, 358, 0xCE0000, false)) << "OK closes it";
    desktoptest::Stop(&program_, SIGKILL);
  }
  EXPECT_NE(boxes[0], boxes[1]);
  EXPECT_NE(boxes[1], boxes[2]);
  EXPECT_NE(boxes[0], boxes[2]);
}

// Extract All into a folder that exists: Yes to the folder's question, then the question before
// replacing the file the user changed there, answered No by a click; that file is kept and the
// other entry is extracted.
TEST_F(BundlesetDesktop, ExtractAllAsksBeforeReplacingAFile) {
  WriteFile(tmp_.Native("src/readme.txt"), "hello\n");
  WriteFile(tmp_.Native("src/other.txt"), "other\n");
  ASSERT_EQ(0, Shell(tmp_.Native("src"), "zip -q ../a.zip readme.txt other.txt"));
  WriteFile(tmp_.Native("Documents/a/readme.txt"), "mine\n");
  ziptest::SeedRegistryWithoutAssociationCheck(tmp_.Native("registry.sqlite3"));
  Start(tmp_.Native("a.zip"));
  std::string window = Ready();
  ASSERT_FALSE(window.empty()) << ReadFile(tmp_.Native("stderr.txt"));
  ASSERT_TRUE(Menu("Down Down Return"));
  ASSERT_TRUE(WaitForColour(0, 52, 480, 94, kSaveDialogHeader)) << "the save dialog";
  ASSERT_TRUE(Keys("Return"));
  // "Folder Exists": its question mark (0045CE), Yes at the left.
  ASSERT_TRUE(WaitForColour(62, 222, 94, 252, 0x0045CE)) << "the folder's question";
  ASSERT_TRUE(screen_.Tap(156, 336));
  // "Replace File": three buttons, No in the middle. Its Cancel button's face (D6D3CE) at the
  // right shows the box: the folder's box is white there (its own No button's face reaches into
  // the row of the three, so a wait on that row is met before the Yes is taken).
  ASSERT_TRUE(WaitForColour(405, 368, 430, 384, 0xD6D3CE)) << "the replace question";
  ASSERT_TRUE(screen_.Tap(241, 372));
  std::string other = tmp_.Native("Documents/a/other.txt");
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(other) == "other\n"; }, 30000)) << "the other entry";
  EXPECT_EQ("mine\n", ReadFile(tmp_.Native("Documents/a/readme.txt"))) << "the user's file is kept";
}

// During the extraction of one large entry the desktop window shows its progress; closing the
// window ends the extraction between two blocks: the program ends without writing the rest,
// and the half-written file is removed.
TEST_F(BundlesetDesktop, ClosingTheWindowEndsALongExtraction) {
  // 600 MB of zeros deflate to well under a megabyte, and take seconds to write.
  ASSERT_EQ(0, Shell(tmp_.Native(), "mkdir -p src && head -c 629145600 /dev/zero > src/zeros.bin && "
                                    "cd src && zip -q -1 ../big.zip zeros.bin && rm zeros.bin"));
  ziptest::SeedRegistryWithoutAssociationCheck(tmp_.Native("registry.sqlite3"));
  Start(tmp_.Native("big.zip"));
  std::string window = Ready();
  ASSERT_FALSE(window.empty()) << ReadFile(tmp_.Native("stderr.txt"));
  ASSERT_TRUE(Menu("Down Down Return"));
  ASSERT_TRUE(WaitForColour(0, 52, 480, 94, kSaveDialogHeader)) << "the save dialog";
  ASSERT_TRUE(Keys("Return"));
  std::string target = tmp_.Native("Documents/big/zeros.bin");
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(target) && std::filesystem::file_size(target) > 0; },
                      60000))
      << "the extraction began";
  // Meanwhile the desktop window shows the progress band growing (the highlight colour 000084
  // in the band above the menu bar), as ImageMagick's capture of the window finds.
  std::string shown = tmp_.Native("shown.png");
  EXPECT_TRUE(WaitUntil(
      [&] {
        screen_.Run("import -window " + window + " PNG24:'" + shown + "' 2>/dev/null");
        return ColourIn(shown, 0, 568, 480, 588, 0x000084) > 0;
      },
      30000))
      << "the progress band is shown during the extraction";
  ASSERT_TRUE(SendWindowClose(display_.c_str(), std::stoul(window)));
  int status = -1;
  ASSERT_TRUE(WaitUntil([&] { return waitpid(program_, &status, WNOHANG) == program_; }, 60000))
      << "the program ended";
  program_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(std::filesystem::exists(target)) << "the half-written file is removed";
}

}  // namespace
