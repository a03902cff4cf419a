// Tallyset as a newcomer meets it in the desktop window under Xvfb, at 480x640 on a registry of
// its own that no start has seen: the first start's file-types question, a workbook whose
// calculation list is not empty (the list shown at the open, the refusal of an entry), the
// messages for files that cannot be opened, and Send Zipped. Keys come from xdotool as a person
// presses them; each step waits until the screen shows its result (other pixels, the same in two
// screenshots in a row) or until it is on disk. The screens go to snapshots/tallyset-desktop in
// the build folder, to be looked at. Skipped, saying so, where Xvfb, xdotool or ImageMagick is
// missing.
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/FileAssociations.h"
#include "frame/Settings.h"
#include "host/tests/DesktopScreen.h"
#include "host/tests/TempFolder.h"

namespace {

const std::string kData = std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/";
const std::string kCorpus = std::string(QRN_SOURCE_DIR) + "/../shared/corpus/spreadsheet/";

// The keys that choose an item of the File menu (the main menu's first entry).
enum FileItem { kNew, kOpen, kSave, kSaveAs, kMail, kZipped, kBeam, kFileTypes, kAbout, kExit };
std::string FileMenu(int item) { return desktoptest::MenuKeys(0, item); }

class TallysetDesktopSession : public desktoptest::DesktopFixture {
 protected:
  TallysetDesktopSession() : DesktopFixture({"Xvfb", "xdotool", "import"}) {}
  void SetUp() override {
    DesktopFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::filesystem::create_directories(tmp_.Native("Documents"));
    shots_ = (std::filesystem::current_path() / "snapshots" / "tallyset-desktop").string();
    std::filesystem::create_directories(shots_);
  }
  void TearDown() override { desktoptest::Stop(&program_, SIGKILL); }

  // Starts the program on the file in the desktop window and gives its window the keyboard.
  void Start(const std::string& file) {
    screen_ = std::make_unique<desktoptest::DesktopScreen>(xvfb_.Name(), tmp_.Native());
    program_ = desktoptest::Spawn({QRN_TALLYSET, file},
                                  {"DISPLAY=" + xvfb_.Name(), "PENWICK_SCREEN=480x640", "PENWICK_RUNTIME_DIR=" + tmp_.Native(),
                                   "PENWICK_REGISTRY=" + tmp_.Native("registry.sqlite3"), "XDG_DATA_HOME=" + tmp_.Native(),
                                   "XDG_DOCUMENTS_DIR=" + tmp_.Native("Documents")},
                                  tmp_.Native("stderr.txt"));
    ASSERT_GT(program_, 0);
    ASSERT_TRUE(screen_->FindWindow("^Tallyset$") && screen_->Shown()) << Log();
    ASSERT_TRUE(screen_->Focus());
  }
  // Presses the keys and waits until the screen shows something else, settled; kept as a PNG.
  std::string Step(const std::string& keys, const std::string& before, const std::string& shot) {
    EXPECT_TRUE(screen_->Keys(keys)) << keys;
    std::string shown = screen_->ChangedFrom(before);
    EXPECT_FALSE(shown.empty()) << keys << " showed nothing" << Log();
    screen_->Shot(shots_ + "/" + shot + ".png");
    return shown;
  }
  // Waits until the program has ended; its exit status (-1 when it did not end).
  int Ended() { return desktoptest::Ended(&program_); }
  std::string Log() { return "\n" + desktoptest::FileBytes(tmp_.Native("stderr.txt")); }
  std::string ClassOf(const char16_t* extension) {
    setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
    WCHAR text[64] = {};
    std::string value = "(missing)";
    if (ReadRegistryText(HKEY_CLASSES_ROOT, extension, nullptr, text, 64) == 0) {
      std::u16string wide = text;
      value = std::string(wide.begin(), wide.end());
    }
    unsetenv("PENWICK_REGISTRY");
    return value;
  }

  std::unique_ptr<desktoptest::DesktopScreen> screen_;
  pid_t program_ = -1;
  std::string shots_;
};

// The first start asks whether spreadsheets open with Tallyset (OK takes .xls and .xlsx, and the
// next start asks nothing); data/calc-list.xls then shows its calculation list, OK shows the
// sheet, a digit typed is refused with the list's message, and OK on it leaves the sheet as it
// was shown. Exit ends the program with 0 and the workbook as it was.
TEST_F(TallysetDesktopSession, TheFirstStartsQuestionAndAWorkbookWithACalculationList) {
  const std::string book = tmp_.Native("Documents/calc-list.xls");
  std::filesystem::copy_file(kData + "calc-list.xls", book);
  const std::string original = desktoptest::FileBytes(book);
  ASSERT_NO_FATAL_FAILURE(Start(book));
  const std::string question = screen_->Settled();
  ASSERT_FALSE(question.empty());
  screen_->Shot(shots_ + "/01-file-types-question.png");
  const std::string list = Step("Return", question, "02-calculation-list");
  const std::string sheet = Step("F1", list, "03-sheet");
  const std::string refusal = Step("5", sheet, "04-entry-refused");
  EXPECT_EQ(Step("Return", refusal, "05-refusal-closed"), sheet) << "the refusal changed what the sheet shows";
  ASSERT_TRUE(screen_->Keys(FileMenu(kExit)));
  EXPECT_EQ(Ended(), 0) << Log();
  EXPECT_EQ(Log().find("ERROR: AddressSanitizer"), std::string::npos) << Log();
  EXPECT_TRUE(desktoptest::FileBytes(book) == original) << "the workbook changed";
  EXPECT_EQ(ClassOf(u".xls"), "qrn.xlsfile");
  EXPECT_EQ(ClassOf(u".xlsx"), "qrn.xlsxfile");
  // The next start asks nothing: its first screen is the calculation list.
  ASSERT_NO_FATAL_FAILURE(Start(book));
  EXPECT_EQ(screen_->Settled(), list) << "the second start did not show the calculation list first";
  ASSERT_TRUE(screen_->Keys("F1 " + FileMenu(kExit)));
  EXPECT_EQ(Ended(), 0) << Log();
}

// Files that cannot be opened: each start shows its message over the window (a text of its own
// for an empty file, a zip without a workbook and an encryption the program does not read) and
// OK ends the program with 0.
TEST_F(TallysetDesktopSession, FilesThatCannotBeOpenedShowTheirMessageAndOkEndsTheProgram) {
  const std::string empty_xls = tmp_.Native("Documents/empty.xls"), empty_xlsx = tmp_.Native("Documents/empty.xlsx");
  std::ofstream(empty_xls).close();
  std::ofstream(empty_xlsx).close();
  ASSERT_EQ(std::system(("cd '" + tmp_.Native() + "' && echo text > part.txt && /usr/bin/python3 -c \"import zipfile;"
                         "zipfile.ZipFile('Documents/no-parts.xlsx','w').write('part.txt')\"").c_str()),
            0);
  // The question of the first start answered once, so that each start below shows its message.
  setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
  ASSERT_EQ(SetProgramFlag(kTallysetKey, u"AppIsDefFileHandler", 0), 0);
  unsetenv("PENWICK_REGISTRY");
  struct Case {
    std::string file, shot;
  } cases[] = {
      {empty_xls, "10-empty-xls"},
      {empty_xlsx, "11-empty-xlsx"},
      {tmp_.Native("Documents/no-parts.xlsx"), "12-zip-without-workbook"},
      {kCorpus + "xor-encryption-abc.xls", "13-xor-obfuscated-xls"},
      {kCorpus + "protected_passtika.xlsx", "14-encrypted-package"},
  };
  std::vector<std::string> screens;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!std::filesystem::exists(c.file)) GTEST_SKIP() << "the corpus is absent";
    std::string copy = tmp_.Native("Documents/refused") + std::filesystem::path(c.file).extension().string();
    if (c.file.find(tmp_.Native()) == std::string::npos)
      std::filesystem::copy_file(c.file, copy, std::filesystem::copy_options::overwrite_existing);
    else
      copy = c.file;
    ASSERT_NO_FATAL_FAILURE(Start(copy));
    screens.push_back(screen_->Settled());
    ASSERT_FALSE(screens.back().empty());
    screen_->Shot(shots_ + "/" + c.shot + ".png");
    ASSERT_TRUE(screen_->Keys("Return"));
    EXPECT_EQ(Ended(), 0) << Log();
    EXPECT_EQ(Log().find("ERROR: AddressSanitizer"), std::string::npos) << Log();
  }
  // The empty files say the same; the zip and the encryptions say something else each.
  EXPECT_EQ(screens[0], screens[1]);
  EXPECT_NE(screens[1], screens[2]);
  EXPECT_NE(screens[2], screens[3]);
  EXPECT_NE(screens[0], screens[3]);
}

// Send Zipped from the File menu, the first start's question cancelled (nothing registered
// before): the mail in the outbox holds the workbook in a zip archive unzip passes.
TEST_F(TallysetDesktopSession, SendZippedOnAFreshRegistryMailsTheWorkbookInAnArchive) {
  if (!std::filesystem::exists(std::filesystem::path(QRN_TALLYSET).parent_path() / "Bundleset"))
    GTEST_SKIP() << "Bundleset is not built beside the program";
  if (!desktoptest::OnPath("unzip")) GTEST_SKIP() << "unzip is not installed";
  const std::string book = tmp_.Native("Documents/lo-table.xls");
  std::filesystem::copy_file(std::string(QRN_SOURCE_DIR) + "/common/tests/data/lo-table.xls", book);
  const std::string bytes = desktoptest::FileBytes(book);
  ASSERT_NO_FATAL_FAILURE(Start(book));
  const std::string question = screen_->Settled();
  ASSERT_FALSE(question.empty());
  const std::string sheet = Step("Escape", question, "20-question-cancelled");
  ASSERT_TRUE(screen_->Keys(FileMenu(kZipped)));
  ASSERT_NO_FATAL_FAILURE(desktoptest::ExpectZippedMail(tmp_.Native("penwick/Outbox/Mail"), QRN_SOURCE_DIR, tmp_.Native(),
                                                        "lo-table.xls", bytes, tmp_.Native("stderr.txt")));
  screen_->Shot(shots_ + "/21-sent-zipped.png");
  ASSERT_TRUE(screen_->Keys(FileMenu(kExit)));
  EXPECT_EQ(Ended(), 0) << Log();
}

}  // namespace
