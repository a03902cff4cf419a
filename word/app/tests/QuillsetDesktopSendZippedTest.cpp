// Send Zipped from the word processor's File menu in the desktop window under Xvfb, at 480x640
// on a registry no start has seen: the first start's two file-type questions are cancelled with
// the desktop's Escape, the menu is walked with F2, the arrows and Return, and the mail that
// reaches the outbox holds the document in a zip archive unzip passes. Each step waits for its
// result on the screen (other pixels, settled) or on disk. Skipped, saying so, where Xvfb,
// xdotool, ImageMagick or unzip is missing.
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/DesktopScreen.h"
#include "host/tests/TempFolder.h"

namespace {

// The File menu's items (the main menu's first entry).
std::string FileMenu(int item) { return desktoptest::MenuKeys(0, item); }
constexpr int kZipped = 5, kClose = 9;

class QuillsetDesktopSendZipped : public desktoptest::DesktopFixture {
 protected:
  QuillsetDesktopSendZipped() : DesktopFixture({"Xvfb", "xdotool", "import", "unzip"}) {}
};

TEST_F(QuillsetDesktopSendZipped, OnAFreshRegistryTheMailHoldsTheDocumentInAnArchive) {
  if (!std::filesystem::exists(std::filesystem::path(QRN_QUILLSET).parent_path() / "Bundleset"))
    GTEST_SKIP() << "Bundleset is not built beside the program";
  const TempFolder& tmp = tmp_;
  std::filesystem::create_directories(tmp.Native("Documents"));
  const std::string letter = tmp.Native("Documents/letter.doc");
  std::filesystem::copy_file(std::string(QRN_SOURCE_DIR) + "/word/app/tests/data/commands.doc", letter);
  const std::string bytes = desktoptest::FileBytes(letter);
  pid_t program = desktoptest::Spawn({QRN_QUILLSET, letter},
                                     {"DISPLAY=" + display_, "PENWICK_SCREEN=480x640", "PENWICK_RUNTIME_DIR=" + tmp.Native(),
                                      "PENWICK_REGISTRY=" + tmp.Native("registry.sqlite3"), "XDG_DATA_HOME=" + tmp.Native(),
                                      "XDG_DOCUMENTS_DIR=" + tmp.Native("Documents")},
                                     tmp.Native("stderr.txt"));
  ASSERT_GT(program, 0);
  struct Stopped {
    pid_t* pid;
    ~Stopped() { desktoptest::Stop(pid, SIGKILL); }
  } stopped{&program};
  auto log = [&] { return "\n" + desktoptest::FileBytes(tmp.Native("stderr.txt")); };
  desktoptest::DesktopScreen screen(display_, tmp.Native());
  ASSERT_TRUE(screen.FindWindow("^Quillset$") && screen.Shown()) << log();
  ASSERT_TRUE(screen.Focus());
  // Word documents, then text files: each question cancelled shows the next screen.
  std::string shown = screen.Settled();
  ASSERT_FALSE(shown.empty());
  for (int question = 0; question < 2; ++question) {
    ASSERT_TRUE(screen.Keys("Escape"));
    shown = screen.ChangedFrom(shown);
    ASSERT_FALSE(shown.empty()) << "question " << question << " stayed" << log();
  }
  ASSERT_TRUE(screen.Keys(FileMenu(kZipped)));
  ASSERT_NO_FATAL_FAILURE(desktoptest::ExpectZippedMail(tmp.Native("penwick/Outbox/Mail"), QRN_SOURCE_DIR, tmp.Native(),
                                                        "letter.doc", bytes, tmp.Native("stderr.txt")));
  // Close ends the program.
  ASSERT_TRUE(screen.Keys(FileMenu(kClose)));
  EXPECT_EQ(desktoptest::Ended(&program), 0) << log();
  EXPECT_EQ(log().find("ERROR: AddressSanitizer"), std::string::npos) << log();
}

}  // namespace
