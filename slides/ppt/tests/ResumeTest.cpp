// The roads of Resume: a suspended session comes back with its view position and its journal;
// an interrupted one is recovered from its journal after message 8 (or opened afresh); a file
// changed since, even to the same size, is asked about with message 9; a suspended session
// missing files is told with message 7.  Edits made after a save and then interrupted come
// back whole, and an edit the journal cannot take on a full volume is taken back first.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>

#include "common/Ole.h"
#include "slides/ppt/DViewPosition.h"
#include "slides/ppt/SessionFiles.h"
#include "slides/ppt/tests/PptTestSupport.h"
#include "slides/ppt/tests/RecordEditor.h"
#include "slides/ppt/tests/SyntheticPresentation.h"

namespace slides {
namespace {

using testsupport::PptSession;
using testsupport::RecordEditor;

std::filesystem::path Fixture() {
  return std::filesystem::path(QRN_SOURCE_DIR) / "slides/ppt/tests/data/three_slides.ppt";
}

struct Interrupted {
  PptSession s;
  int32_t ids[2] = {};
  std::vector<uint8_t> working;
  explicit Interrupted(int steps, bool save_first = false) {
    s.UseCopyOf(Fixture());
    EXPECT_EQ(s.Open(), kOk);
    RecordEditor editor(s.model, 77);
    if (save_first) {
      EXPECT_EQ(editor.RandomStep(), kOk);
      EXPECT_EQ(s.model->Save(), kOk);
    }
    for (int i = 0; i < steps; i++) EXPECT_EQ(editor.RandomStep(), kOk);
    working = editor.Working();
    s.model->GetSessionIds(ids);
    // The program goes without closing its model: the session files stay as they are.
    s.Drop();
  }
  std::vector<uint8_t> Now() { return RecordEditor(s.model, 0).Working(); }
};

TEST(PptResume, SuspendedSessionComesBackWithItsPlaceAndItsJournal) {
  PptSession s;
  s.UseCopyOf(Fixture());
  ASSERT_EQ(s.Open(), kOk);
  RecordEditor editor(s.model, 3);
  ASSERT_EQ(editor.RandomStep(), kOk);
  std::vector<uint8_t> first = editor.Working();
  ASSERT_EQ(editor.RandomStep(), kOk);
  std::vector<uint8_t> working = editor.Working();
  DViewPosition place;
  place.SetMode(kViewModeSlide);
  place.SetSlide(2);
  int32_t ids[2] = {};
  s.model->GetSessionIds(ids);
  ASSERT_EQ(s.model->Suspend(&place), kOk);
  uint32_t length = 0;
  uint16_t state = 0;
  ASSERT_EQ(PeekSavedState(&s.platform, "1", &length, &state), kOk);
  EXPECT_EQ(state, kStateSuspended);
  DViewPosition back;
  uint8_t handled = 1;
  ASSERT_EQ(s.Resume(ids, &back, &handled), kOk);
  EXPECT_EQ(handled, 0);
  EXPECT_TRUE(s.platform.resources.shown.empty());
  EXPECT_EQ(back.GetMode(), kViewModeSlide);
  EXPECT_EQ(back.GetSlide(), 2u);
  RecordEditor again(s.model, 0);
  EXPECT_EQ(again.Working(), working);
  ASSERT_EQ(s.model->Undo(), kOk);
  EXPECT_EQ(again.Working(), first);
  EXPECT_EQ(s.model->saved_state()->state(), kStateOpen);
}

TEST(PptResume, InterruptedSessionTable) {
  struct Case {
    const char* what;
    std::vector<uint32_t> answers;
    QRESULT code;
    uint8_t handled;
    bool recovered;
  };
  const Case cases[] = {
      {"recover", {1}, kOk, 0, true},
      {"start afresh", {2}, kOk, 0, false},
      {"cancel", {0}, kOk, 1, false},
  };
  for (const Case& c : cases) {
    Interrupted crash(4);
    crash.s.platform.resources.answers.assign(c.answers.begin(), c.answers.end());
    uint8_t handled = 9;
    ASSERT_EQ(crash.s.Resume(crash.ids, nullptr, &handled), c.code) << c.what;
    EXPECT_EQ(crash.s.platform.resources.shown, std::vector<uint32_t>{kMessageRecoverEdits});
    EXPECT_EQ(handled, c.handled) << c.what;
    if (c.handled) continue;
    if (c.recovered) {
      EXPECT_EQ(crash.Now(), crash.working) << c.what;
      EXPECT_TRUE(crash.s.model->journal()->CanUndo());
    } else {
      EXPECT_NE(crash.Now(), crash.working) << c.what;
      EXPECT_FALSE(crash.s.model->journal()->CanUndo());
    }
  }
}

// A step cut short by the crash (bytes behind the committed length) is not replayed.
TEST(PptResume, StepCutShortIsLeftOut) {
  Interrupted crash(3);
  std::filesystem::path journal =
      crash.s.platform.SessionFile(std::string("1") + kRecordChangesName);
  uintmax_t committed = std::filesystem::file_size(journal);
  {
    std::ofstream tail(journal, std::ios::binary | std::ios::app);
    tail << std::string("\x01half a step", 12);
  }
  crash.s.platform.resources.answers = {1};
  uint8_t handled = 9;
  ASSERT_EQ(crash.s.Resume(crash.ids, nullptr, &handled), kOk);
  EXPECT_EQ(crash.Now(), crash.working);
  EXPECT_EQ(std::filesystem::file_size(journal), committed);
  EXPECT_FALSE(crash.s.model->journal()->CanRedo());
}

TEST(PptResume, EditsAfterASaveComeBackWhole) {
  Interrupted crash(5, true);
  crash.s.platform.resources.answers = {1};
  uint8_t handled = 9;
  ASSERT_EQ(crash.s.Resume(crash.ids, nullptr, &handled), kOk);
  EXPECT_EQ(crash.s.platform.resources.shown, std::vector<uint32_t>{kMessageRecoverEdits});
  EXPECT_EQ(crash.Now(), crash.working);
  // All five edits since the save, and no more.
  for (int i = 0; i < 5; i++) ASSERT_EQ(crash.s.model->Undo(), kOk);
  EXPECT_FALSE(crash.s.model->journal()->CanUndo());
}

// "Slide 1 title" becomes "Slide 7 title" in the document stream: the file keeps its size.
void ChangeTitle(const std::filesystem::path& file) {
  std::vector<uint8_t> bytes = testsupport::ReadBytes(file);
  // The text is stored as 8-bit or as UTF-16 text.
  std::string narrow = "Slide 1 title";
  std::string wide;
  for (char c : narrow) wide += std::string(1, c) + '\0';
  auto at = std::search(bytes.begin(), bytes.end(), narrow.begin(), narrow.end());
  size_t digit = 6;
  if (at == bytes.end()) {
    at = std::search(bytes.begin(), bytes.end(), wide.begin(), wide.end());
    digit = 12;
  }
  ASSERT_NE(at, bytes.end());
  at[std::ptrdiff_t(digit)] = '7';
  testsupport::WriteBytes(file, bytes);
}

// The check value is a digest of the streams: a document changed to the same size since the
// session began is not taken for the session's own.
TEST(PptResume, FileChangedToTheSameSizeIsAskedAbout) {
  Interrupted crash(2);
  ChangeTitle(crash.s.Document());
  crash.s.platform.resources.answers = {1};
  uint8_t handled = 9;
  ASSERT_EQ(crash.s.Resume(crash.ids, nullptr, &handled), kOk);
  EXPECT_EQ(crash.s.platform.resources.shown, std::vector<uint32_t>{kMessageFileChanged});
  EXPECT_FALSE(crash.s.model->journal()->CanUndo());  // opened afresh
  // Declined: nothing is opened.
  Interrupted other(2);
  ChangeTitle(other.s.Document());
  other.s.platform.resources.answers = {2};
  ASSERT_EQ(other.s.Resume(other.ids, nullptr, &handled), kOk);
  EXPECT_EQ(handled, 1);
}

TEST(PptResume, SuspendedSessionMissingAFileIsToldAndOpenedAfresh) {
  PptSession s;
  s.UseCopyOf(Fixture());
  ASSERT_EQ(s.Open(), kOk);
  RecordEditor editor(s.model, 3);
  ASSERT_EQ(editor.RandomStep(), kOk);
  int32_t ids[2] = {};
  s.model->GetSessionIds(ids);
  ASSERT_EQ(s.model->Suspend(nullptr), kOk);
  s.Drop();
  std::filesystem::resize_file(s.platform.SessionFile(std::string("1") + kUserStreamName), 0);
  uint8_t handled = 9;
  ASSERT_EQ(s.Resume(ids, nullptr, &handled), kOk);
  EXPECT_EQ(s.platform.resources.shown, std::vector<uint32_t>{kMessageSessionLost});
  EXPECT_FALSE(s.model->journal()->CanUndo());
}

// A volume of its own for the session folder, filled up on request (needs the right to mount).
class SmallVolume {
 public:
  explicit SmallVolume(const std::filesystem::path& folder) : folder_(folder) {
    mounted_ = geteuid() == 0 &&
               mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m") == 0;
  }
  ~SmallVolume() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  void Fill() {
    std::ofstream filler(folder_ / "filler", std::ios::binary);
    std::vector<char> block(4096, 0);
    for (size_t n = block.size(); n > 0; n /= 2) {
      while (filler.write(block.data(), std::streamsize(n)) && filler.flush()) {
      }
      filler.clear();
    }
  }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
};

TEST(PptResume, EditTheJournalCannotTakeIsTakenBackFirst) {
  PptSession s;
  SmallVolume volume(s.platform.session_folder());
  if (!volume.mounted()) GTEST_SKIP() << "no right to mount a small volume";
  s.UseCopyOf(Fixture());
  ASSERT_EQ(s.Open(), kOk);
  RecordEditor editor(s.model, 21);
  ASSERT_EQ(s.model->journal()->BeginStep(kStepText), kOk);
  ASSERT_EQ(editor.Insert(editor.AfterDocumentAtom(), editor.Bytes(8000)), kOk);
  ASSERT_EQ(s.model->journal()->EndStep(), kOk);
  std::vector<uint8_t> shown = editor.Working();
  uint32_t position = s.model->journal()->position();
  volume.Fill();
  // A replacement of the same length: only the journal needs room, more than the slack of
  // its last page.
  ASSERT_EQ(s.model->journal()->BeginStep(kStepText), kOk);
  ASSERT_EQ(editor.Replace(editor.Atoms()[0], 0, 8000, editor.Bytes(8000)), kOk);
  QRESULT rc = s.model->journal()->EndStep();
  EXPECT_NE(rc, kOk);
  EXPECT_EQ(editor.Working(), shown);
  EXPECT_EQ(s.model->journal()->position(), position);
  // What a kill now keeps is what is shown.
  int32_t ids[2] = {};
  s.model->GetSessionIds(ids);
  s.Drop();
  std::filesystem::remove(s.platform.session_folder() / "filler");
  s.platform.resources.answers = {1};
  uint8_t handled = 9;
  ASSERT_EQ(s.Resume(ids, nullptr, &handled), kOk);
  EXPECT_EQ(RecordEditor(s.model, 0).Working(), shown);
  s.Drop();
}

}  // namespace
}  // namespace slides
