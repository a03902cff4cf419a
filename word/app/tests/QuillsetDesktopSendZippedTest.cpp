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
#include "host/tests/DesktopSession.h"
#include "host/tests/TempFolder.h"

namespace {

// F2 opens the menu on File, Return opens File, Down moves to the item, Return chooses it.
std::string FileMenu(int item) {
  std::string keys = "F2 Return";
  for (int i = 0; i < item; ++i) keys += " Down";
  return keys + " Return";
}
constexpr int kZipped = 5, kClose = 9;

TEST(QuillsetDesktopSendZipped, OnAFreshRegistryTheMailHoldsTheDocumentInAnArchive) {
  std::string missing = desktoptest::MissingTool({"Xvfb", "xdotool", "import", "unzip"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed: the desktop session is not tested";
  if (!std::filesystem::exists(std::filesystem::path(QRN_QUILLSET).parent_path() / "Bundleset"))
    GTEST_SKIP() << "Bundleset is not built beside the program";
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  desktoptest::XvfbDisplay xvfb;
  ASSERT_TRUE(xvfb.Start()) << "Xvfb did not start";
  std::filesystem::create_directories(tmp.Native("Documents"));
  const std::string letter = tmp.Native("Documents/letter.doc");
  std::filesystem::copy_file(std::string(QRN_SOURCE_DIR) + "/word/app/tests/data/commands.doc", letter);
  const std::string bytes = desktoptest::FileBytes(letter);
  pid_t program = desktoptest::Spawn({QRN_QUILLSET, letter},
                                     {"DISPLAY=" + xvfb.Name(), "PENWICK_SCREEN=480x640", "PENWICK_RUNTIME_DIR=" + tmp.Native(),
                                      "PENWICK_REGISTRY=" + tmp.Native("registry.sqlite3"), "XDG_DATA_HOME=" + tmp.Native(),
                                      "XDG_DOCUMENTS_DIR=" + tmp.Native("Documents")},
                                     tmp.Native("stderr.txt"));
  ASSERT_GT(program, 0);
  struct Stopped {
    pid_t* pid;
    ~Stopped() { desktoptest::Stop(pid, SIGKILL); }
  } stopped{&program};
  auto log = [&] { return "\n" + desktoptest::FileBytes(tmp.Native("stderr.txt")); };
  desktoptest::DesktopScreen screen(xvfb.Name(), tmp.Native());
  ASSERT_TRUE(screen.FindWindow("^Quillset$")) << log();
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
  std::vector<std::pair<std::string, std::string>> attachments;
  ASSERT_TRUE(desktoptest::WaitUntil(
      [&] {
        attachments = desktoptest::OutboxAttachments(tmp.Native("penwick/Outbox/Mail"), QRN_SOURCE_DIR);
        return !attachments.empty();
      },
      60000))
      << "no mail reached the outbox" << log();
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0].first, "letter.zip");
  const std::string archive = tmp.Native("mailed.zip");
  std::ofstream(archive, std::ios::binary) << attachments[0].second;
  EXPECT_EQ(std::system(("unzip -tq '" + archive + "' >/dev/null 2>&1").c_str()), 0) << "unzip -t refused the archive";
  EXPECT_EQ(std::system(("unzip -p '" + archive + "' letter.doc >'" + tmp.Native("unzipped.doc") + "'").c_str()), 0);
  EXPECT_TRUE(desktoptest::FileBytes(tmp.Native("unzipped.doc")) == bytes) << "the archive does not hold the document";
  // Close ends the program.
  ASSERT_TRUE(screen.Keys(FileMenu(kClose)));
  int status = -1;
  ASSERT_TRUE(desktoptest::WaitUntil([&] { return waitpid(program, &status, WNOHANG) == program; })) << log();
  program = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log();
  EXPECT_EQ(log().find("ERROR: AddressSanitizer"), std::string::npos) << log();
}

}  // namespace
