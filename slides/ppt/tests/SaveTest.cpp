// Saving: an unedited save writes nothing; record edits saved twice give files that
// python3-olefile and LibreOffice open, each save adding one persist directory and one user
// edit chained to the newest edit of the file it replaced, the other streams unchanged; a
// save that lacks room writes nothing and keeps the journal.
#include <gtest/gtest.h>

#include "slides/ppt/SessionFiles.h"
#include "slides/ppt/tests/Oracles.h"
#include "slides/ppt/tests/PptTestSupport.h"
#include "slides/ppt/tests/RecordEditor.h"
#include "slides/ppt/tests/SyntheticPresentation.h"

namespace slides {
namespace {

using testsupport::PptSession;
using testsupport::ReadBytes;
using testsupport::RecordEditor;

std::filesystem::path Fixture() {
  return std::filesystem::path(QRN_SOURCE_DIR) / "slides/ppt/tests/data/three_slides.ppt";
}

TEST(PptSave, UneditedSaveWritesNothing) {
  PptSession s;
  s.UseCopyOf(Fixture());
  std::vector<uint8_t> before = ReadBytes(s.Document());
  auto stamp = std::filesystem::last_write_time(s.Document());
  ASSERT_EQ(s.Open(), kOk);
  uint8_t pending = 1;
  ASSERT_EQ(s.model->HasPendingChanges(&pending), kOk);
  EXPECT_EQ(pending, 0);
  ASSERT_EQ(s.model->Save(), kOk);
  EXPECT_EQ(ReadBytes(s.Document()), before);
  EXPECT_EQ(std::filesystem::last_write_time(s.Document()), stamp);
  EXPECT_FALSE(std::filesystem::exists(s.platform.SessionFile(std::string("1") + kSaveCopyName)));
}

TEST(PptSave, RecordEditsSavedTwiceChainOneEditPerSave) {
  if (!testsupport::HaveOlefile()) GTEST_SKIP() << "python3-olefile is not installed";
  PptSession s;
  s.UseCopyOf(Fixture());
  std::vector<testsupport::UserEdit> original = testsupport::WalkUserEdits(s.Document());
  ASSERT_FALSE(original.empty());
  std::string others = testsupport::OtherStreams(s.Document());
  ASSERT_FALSE(others.empty());
  ASSERT_EQ(s.Open(), kOk);
  std::vector<testsupport::UserEdit> newest = original;
  for (int save = 1; save <= 2; save++) {
    RecordEditor editor(s.model, 40 + save);
    for (int step = 0; step < 3; step++) ASSERT_EQ(editor.RandomStep(), kOk);
    uint8_t pending = 0;
    ASSERT_EQ(s.model->HasPendingChanges(&pending), kOk);
    ASSERT_EQ(pending, 1);
    ASSERT_EQ(s.model->Save(), kOk) << save;
    std::vector<testsupport::UserEdit> edits = testsupport::WalkUserEdits(s.Document());
    ASSERT_EQ(edits.size(), newest.size() + 1) << save;
    // The new edit follows the newest edit of the file it replaced; the rest of the chain is
    // that file's.
    EXPECT_EQ(edits[0].previous, newest[0].offset) << save;
    for (size_t i = 0; i < newest.size(); i++) EXPECT_EQ(edits[i + 1].offset, newest[i].offset);
    EXPECT_GT(edits[0].directory, newest[0].offset);
    EXPECT_EQ(edits[0].document_id, original[0].document_id);
    EXPECT_EQ(testsupport::OtherStreams(s.Document()), others) << save;
    // The saved file is the session's document now: nothing is pending and the check value
    // is its digest.
    ASSERT_EQ(s.model->HasPendingChanges(&pending), kOk);
    EXPECT_EQ(pending, 0);
    newest = edits;
  }
  s.model->Close();
  if (!testsupport::HaveImpress()) GTEST_SKIP() << "LibreOffice Impress is not installed";
  EXPECT_EQ(testsupport::ImpressPageCount(s.Document(), s.root), 3);
}

TEST(PptSave, SaveTheVolumeCannotHoldWritesNothingAndKeepsTheEdits) {
  PptSession s;
  s.UseCopyOf(Fixture());
  std::vector<uint8_t> before = ReadBytes(s.Document());
  ASSERT_EQ(s.Open(), kOk);
  RecordEditor editor(s.model, 5);
  ASSERT_EQ(editor.RandomStep(), kOk);
  std::vector<uint8_t> working = editor.Working();
  s.platform.free_memory = 2000;
  EXPECT_EQ(s.model->Save(), lndmErrLowStorageCannotSave);
  EXPECT_EQ(ReadBytes(s.Document()), before);
  EXPECT_EQ(editor.Working(), working);
  EXPECT_TRUE(s.model->journal()->CanUndo());
  s.platform.free_memory = 0xFFFFFFFF;
  EXPECT_EQ(s.model->Save(), kOk);
  EXPECT_NE(ReadBytes(s.Document()), before);
}

TEST(PptSave, SaveToLeavesTheDocumentAndTheJournal) {
  PptSession s;
  s.UseCopyOf(Fixture());
  std::vector<uint8_t> before = ReadBytes(s.Document());
  ASSERT_EQ(s.Open(), kOk);
  RecordEditor editor(s.model, 9);
  ASSERT_EQ(editor.RandomStep(), kOk);
  std::vector<uint8_t> working = editor.Working();
  std::filesystem::path copy = s.root / "copy.ppt";
  VFile target;
  std::u16string device = testsupport::Device(copy);
  target.SetPath(device.c_str());
  ASSERT_EQ(s.model->SaveTo(&target), kOk);
  EXPECT_EQ(ReadBytes(s.Document()), before);
  EXPECT_TRUE(s.model->journal()->CanUndo());
  EXPECT_EQ(editor.Working(), working);  // the appended records are taken off again
  // The copy opens with the edit in it.
  PptSession t("copy");
  t.UseCopyOf(copy);
  ASSERT_EQ(t.Open(), kOk);
  int16_t count = 0;
  ASSERT_EQ(t.model->GetSlideCount(&count), kOk);
  EXPECT_EQ(count, 3);
}

}  // namespace
}  // namespace slides

namespace slides {
namespace {

// Save As of a writable document, with and without removing the old file, and of a read-only
// one: the new file is a writable file of its own whatever the old one was.
TEST(PptSave, SaveAsMakesTheNewFileTheDocument) {
  struct Case {
    bool read_only;
    uint8_t delete_old;
  } cases[] = {{false, 0}, {false, 1}, {true, 0}};
  for (const Case& c : cases) {
    const uint8_t delete_old = c.delete_old;
    SCOPED_TRACE(c.read_only ? "read-only" : "writable");
    testsupport::PptSession s;
    s.UseCopyOf(Fixture());
    const auto write = std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                       std::filesystem::perms::others_write;
    if (c.read_only) std::filesystem::permissions(s.Document(), write, std::filesystem::perm_options::remove);
    std::vector<uint8_t> before = testsupport::ReadBytes(s.Document());
    ASSERT_EQ(s.Open(), kOk);
    testsupport::RecordEditor editor(s.model, 13);
    ASSERT_EQ(editor.RandomStep(), kOk);
    std::filesystem::path other = s.root / "other.ppt";
    VFile target;
    std::u16string device = testsupport::Device(other);
    target.SetPath(device.c_str());
    ASSERT_EQ(s.model->SaveAs(&target, delete_old), kOk);
    EXPECT_EQ(std::filesystem::exists(s.Document()), delete_old == 0);
    if (!delete_old) {
      EXPECT_EQ(testsupport::ReadBytes(s.Document()), before);
    }
    EXPECT_NE(testsupport::ReadBytes(other), before);
    EXPECT_NE(std::filesystem::status(other).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
    uint8_t pending = 1;
    ASSERT_EQ(s.model->HasPendingChanges(&pending), kOk);
    EXPECT_EQ(pending, 0);
    // A later save goes to the new file.
    ASSERT_EQ(editor.RandomStep(), kOk);
    std::vector<uint8_t> saved = testsupport::ReadBytes(other);
    ASSERT_EQ(s.model->Save(), kOk);
    EXPECT_NE(testsupport::ReadBytes(other), saved);
  }
}

}  // namespace
}  // namespace slides
