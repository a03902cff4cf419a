// Session files and the saved-state store: presence rules, deleting a partial session, the
// number counter, the entry table, the view position used once and validated, and a store of
// a newer version.
#include <gtest/gtest.h>

#include <fstream>

#include "common/VFile.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/testbinding/StubModel.h"
#include "slides/app/testbinding/TestPlatform.h"
#include "slides/ppt/DPptSavedState.h"
#include "slides/ppt/DViewPosition.h"
#include "slides/ppt/SessionFiles.h"

namespace slides {
namespace {

using testbinding::TempFolder;
using testbinding::TestPlatform;

// Truncation lets one path be reused across table rows and loop passes. Empty bytes still create
// the file, which is how the tests make a session file that exists with length 0.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The error_code overload keeps a missing file from throwing. A result of 0 therefore means either
// empty or absent, and a test that must tell the two apart also asks exists().
uintmax_t SizeOf(const std::filesystem::path& path) {
  std::error_code error;
  uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// The platform is built from the folder's path, and members are initialised in declaration order,
// so folder has to stay above platform.
struct Session : ::testing::Test {
  TempFolder folder{"session"};
  TestPlatform platform{folder.path()};
  // The prefix "1" is the same session name the tests pass to the functions under test; the two
  // must agree or the checks look at other files.
  std::filesystem::path File(const char* base) {
    return platform.SessionFile(std::string("1") + base);
  }
};

TEST_F(Session, PresenceOfSessionFiles) {
  struct Case {
    const char* base;
    const char* content;  // null: no file
    uint8_t empty_allowed;
    uint8_t present;
  };
  // Length 0 counts as present only where empty_allowed is 1: the empty stream gives 0, the empty
  // journal 1. A missing file gives 0 under either setting.
  const Case cases[] = {
      {kPptStreamName, "", 0, 0},          {kPptStreamName, "x", 0, 1},
      {kPptStreamName, nullptr, 0, 0},     {kRecordChangesName, "", 1, 1},
      {kRecordChangesName, nullptr, 1, 0},
  };
  for (const Case& c : cases) {
    // Rows share a folder and some share a base name, so a file left by the row before would spoil
    // the rows that expect none.
    std::filesystem::remove(File(c.base));
    if (c.content != nullptr) WriteFile(File(c.base), c.content);
    // 9 is neither answer, so a call that returns kOk without setting its output fails the
    // comparison.
    uint8_t present = 9;
    ASSERT_EQ(TempFileExists(&platform, c.base, "1", c.empty_allowed, &present), kOk);
    EXPECT_EQ(present, c.present) << c.base << " " << (c.content ? c.content : "(none)");
  }
  // Both streams and the journal with its store.
  WriteFile(File(kPptStreamName), "x");
  // One empty stream is enough to turn the pair down, although the other holds a byte. The empty
  // journal written next still counts beside its non-empty store.
  WriteFile(File(kUserStreamName), "");
  WriteFile(File(kRecordChangesName), "");
  WriteFile(File(kSavedStateName), "y");
  uint8_t streams = 9, journal = 9;
  ASSERT_EQ(JournalFilesExist(&platform, "1", &streams, &journal), kOk);
  EXPECT_EQ(streams, 0);  // an empty working copy is a discarded one
  EXPECT_EQ(journal, 1);
}

// A session file opened empty is emptied where it stands, never removed first: a kill in
// between would leave a session without its working stream, whose kind the next start cannot
// tell.  A second name of the file (a hard link) sees the emptied file.
TEST_F(Session, OpeningAFileEmptyKeepsItInPlace) {
  for (const char* base : {kPptStreamName, kUserStreamName, kRecordChangesName, kSavedStateName}) {
    SCOPED_TRACE(base);
    WriteFile(File(base), "old bytes");
    const std::filesystem::path link = folder.path() / "link";
    // create_hard_link throws if the name is taken, while remove on a missing name only returns
    // false.
    std::filesystem::remove(link);
    std::filesystem::create_hard_link(File(base), link);
    VFile file;
    ASSERT_EQ(OpenTempFile(&platform, &file, base, "1", 1), kOk);
    uint8_t open = 0;
    ASSERT_EQ(file.IsOpen(&open), kOk);
    EXPECT_EQ(open, 1);
    // A file removed and made again would be a new one with a single link; a count of 2 shows that
    // both names still lead to the same file.
    EXPECT_EQ(std::filesystem::hard_link_count(File(base)), 2u);
    uint32_t written = 0;
    ASSERT_EQ(file.Write(3, "new", &written), kOk);
    ASSERT_EQ(file.Close(), kOk);
    // Read through the second name: the 9 old bytes have given way to the 3 new ones. Without the
    // emptying, writing 3 bytes at the start would leave the size at 9.
    EXPECT_EQ(SizeOf(link), 3u);
    std::filesystem::remove(link);
  }
  // A file that is not there is made, and opened for writing.
  std::filesystem::remove(File(kPptStreamName));
  VFile file;
  ASSERT_EQ(OpenTempFile(&platform, &file, kPptStreamName, "1", 1), kOk);
  uint8_t open = 0;
  ASSERT_EQ(file.IsOpen(&open), kOk);
  EXPECT_EQ(open, 1);
  uint32_t written = 0;
  EXPECT_EQ(file.Write(2, "ok", &written), kOk);
  ASSERT_EQ(file.Close(), kOk);
  EXPECT_EQ(SizeOf(File(kPptStreamName)), 2u);
}

TEST_F(Session, DeletingAPartialSessionLeavesNothingNonEmpty) {
  for (uint32_t fixed : {1u, 0u}) {
    platform.fixed_session = fixed;
    WriteFile(File(kPptStreamName), "stream");
    WriteFile(File(kSavedStateName), "state");
    // Two of the four files are missing, and the deletion must still return kOk.
    std::filesystem::remove(File(kUserStreamName));
    std::filesystem::remove(File(kRecordChangesName));
    ASSERT_EQ(DeleteJournalFiles(&platform, "1"), kOk);
    // This holds for both bindings, since SizeOf gives 0 for an emptied file and for a deleted
    // one; the exists() check below separates them.
    EXPECT_EQ(SizeOf(File(kPptStreamName)), 0u);
    EXPECT_EQ(SizeOf(File(kSavedStateName)), 0u);
    // A binding that keeps its files empties them; another deletes them.
    EXPECT_EQ(std::filesystem::exists(File(kPptStreamName)), fixed == 1);
    // Emptying must not create a file that was absent, even under the binding that keeps its
    // files.
    EXPECT_FALSE(std::filesystem::exists(File(kUserStreamName)));
  }
}

TEST_F(Session, NumberCounterStartsAt200) {
  DPptSavedState store;
  ASSERT_EQ(store.Open(&platform, "1", 1, 1), kOk);
  EXPECT_EQ(SizeOf(File(kSavedStateName)), 18u);
  uint32_t n = 0;
  ASSERT_EQ(store.TakeNextNumber(&n), kOk);
  EXPECT_EQ(n, 200u);
  // The first number taken lengthens the 18-byte store by 4 bytes, to 22.
  EXPECT_EQ(SizeOf(File(kSavedStateName)), 22u);
  ASSERT_EQ(store.TakeNextNumber(&n), kOk);
  EXPECT_EQ(n, 201u);
}

TEST_F(Session, EntryTableAndViewPositionOffset) {
  DPptSavedState store;
  ASSERT_EQ(store.Open(&platform, "1", 1, 1), kOk);
  EXPECT_EQ(store.ViewPositionOffset(), 26u);
  ASSERT_EQ(store.AddEntry(5), kOk);
  ASSERT_EQ(store.AddEntry(9), kOk);
  // Each entry takes 4 bytes ahead of the view position: 26 + 2 * 4 = 34. Clearing the entries
  // brings both the offset and the file size back to 26.
  EXPECT_EQ(store.ViewPositionOffset(), 34u);
  uint32_t value = 0, count = 0;
  ASSERT_EQ(store.GetEntryCount(&count), kOk);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(store.GetEntry(1, &value), kOk);
  EXPECT_EQ(value, 9u);
  ASSERT_EQ(store.ClearEntries(), kOk);
  EXPECT_EQ(SizeOf(File(kSavedStateName)), 26u);
  EXPECT_EQ(store.ViewPositionOffset(), 26u);
}

TEST_F(Session, ViewPositionIsUsedOnce) {
  DPptSavedState store;
  ASSERT_EQ(store.Open(&platform, "1", 1, 1), kOk);
  DViewPosition saved;
  saved.SetMode(kViewModeOutline);
  saved.SetSlide(3);
  saved.SetValuePair(-4, 5);
  // The first three values are the anchor's slide, block and offset, the last three those of the
  // active end, so the 9 comes back as active_offset.
  saved.SetSelection(DPresSelection{2, 1, 7, 2, 1, 9});
  ASSERT_EQ(store.WriteViewPosition(saved), kOk);
  // With no entries the position starts at 26 and takes 40 bytes, so the store ends at 66.
  EXPECT_EQ(SizeOf(File(kSavedStateName)), 26u + 40u);
  DViewPosition first, second;
  ASSERT_EQ(store.ReadViewPosition(&first), kOk);
  EXPECT_EQ(first.GetMode(), kViewModeOutline);
  EXPECT_EQ(first.GetSlide(), 3u);
  int32_t a = 0, b = 0;
  first.GetValuePair(&a, &b);
  EXPECT_EQ(a, -4);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(first.GetSelection()->active_offset, 9u);
  // A second read is not an error: it returns kOk and hands back unset values, so a caller has to
  // look at the values and not just the code.
  ASSERT_EQ(store.ReadViewPosition(&second), kOk);
  EXPECT_EQ(second.GetMode(), kViewUnset);
  EXPECT_EQ(second.GetSlide(), kViewUnset);
  EXPECT_EQ(second.GetFirstValue(), kViewUnset);
  EXPECT_EQ(second.GetSelection()->anchor_block, 0x7FFF);
  // A null or closed file.
  EXPECT_EQ(saved.Write(nullptr, 0), lnViewErrInvalidParam);
  VFile closed;
  EXPECT_EQ(saved.Read(&closed, 0), vfileErrInvalidOpenMode);
}

// A model of ten slides whose blocks hold 5 characters and whose notes hold 4.
class TenSlides : public testbinding::StubModel {
 public:
  class Slide : public testbinding::StubSlide {
   public:
    QRESULT GetTextBlockCount(int32_t* count) override {
      *count = 2;
      return kOk;
    }
    QRESULT GetText(uint32_t, char16_t**, uint32_t* count) override {
      *count = 5;
      return kOk;
    }
    QRESULT GetNotesText(char16_t**, uint32_t* count) override {
      *count = 4;
      return kOk;
    }
  };
  QRESULT GetSlideCount(int16_t* count) override {
    *count = 10;
    return kOk;
  }
  QRESULT GetSlideIdAt(uint32_t index, int32_t* id) override {
    *id = static_cast<int32_t>(256 + index);
    return kOk;
  }
  // Every id yields the same slide, with a reference added for the caller. Validate has to release
  // what it gets, which the table test checks by expecting a count of 1 afterwards.
  QRESULT GetSlide(int32_t, ISlide** slide) override {
    *slide = &slide_;
    slide_.AddRef();
    return kOk;
  }
  Slide slide_;
};

TEST(ViewPositionValidate, Table) {
  struct Case {
    uint32_t mode, slide;
    DPresSelection selection;
    bool valid;
    uint32_t mode_after;
    uint16_t block_after;
  };
  // Limits are tried on both sides: slide 9 is the last of ten and 12 is beyond it; offset 5 is
  // the end of a 5-character block and 6 is past it; notes allow 4 but not 5. A selection from
  // slide 3 to slide 4 is refused although its offsets are 0.
  const Case cases[] = {
      {kViewModeSlide, 9, {}, true, kViewModeSlide, 0},
      {kViewModeSlide, 12, {}, false, kViewModeSlide, 0},
      {kViewUnset, 0, {}, false, kViewModeSlide, 0},
      {kViewModeOutline, 0, {3, 1, 5, 3, 1, 2}, true, kViewModeOutline, 1},
      {kViewModeOutline, 0, {3, 1, 6, 3, 1, 2}, false, kViewModeOutline, 0},
      {kViewModeOutline, 0, {3, 1, 0, 4, 1, 0}, false, kViewModeOutline, 0},
      {kViewModeOutline, 0, {3, 2, 0, 3, 2, 0}, true, kViewModeOutline, 2},  // length 0
      {kViewModeNotes,
       0,
       {3, kNotesTextBlock, 4, 3, kNotesTextBlock, 4},
       true,
       kViewModeNotes,
       0x8000},
      {kViewModeNotes,
       0,
       {3, kNotesTextBlock, 5, 3, kNotesTextBlock, 0},
       false,
       kViewModeNotes,
       0x8000},
  };
  for (const Case& c : cases) {
    TenSlides model;
    DViewPosition p;
    p.SetMode(c.mode);
    p.SetSlide(c.slide);
    // Non-zero markers make it visible which values a refused position loses: 13 drops to 0, while
    // 11 stays.
    p.SetValuePair(11, 12);
    p.SetFirstValue(13);
    p.SetSelection(c.selection);
    // A bad position is corrected in place and still returns kOk. The mode survives unless it was
    // unset, in which case it becomes kViewModeSlide.
    ASSERT_EQ(p.Validate(&model), kOk);
    EXPECT_EQ(p.GetMode(), c.mode_after) << c.mode << " " << c.slide;
    if (c.valid) {
      EXPECT_EQ(p.GetFirstValue(), 13u);
      EXPECT_EQ(p.GetSlide(), c.slide);
    } else {
      EXPECT_EQ(p.GetSlide(), 0u);
      EXPECT_EQ(p.GetFirstValue(), 0u);
      EXPECT_EQ(p.GetSelection()->anchor_offset, 0u);
      EXPECT_EQ(p.GetSelection()->active_slide, 0u);
    }
    EXPECT_EQ(p.GetSelection()->anchor_block, c.block_after);
    int32_t a = 0;
    p.GetValuePair(&a, nullptr);
    EXPECT_EQ(a, 11);  // kept either way
    EXPECT_EQ(model.slide_.ref_count, 1u);
  }
  DViewPosition p;
  EXPECT_EQ(p.Validate(nullptr), lnViewErrInvalidParam);
}

TEST_F(Session, NewerStoreIsRefusedAndOtherVersionsOnReopen) {
  // version 3, state 7, length 40
  std::string bytes("\x03\0\0\0\x07\0\x28\0\0\0", 10);
  // The 10 bytes above plus 8 zeros make 18, the size of a freshly opened store. Their explicit
  // count is needed because the string would otherwise end at its first zero byte.
  bytes.append(8, '\0');
  WriteFile(File(kSavedStateName), bytes);
  uint32_t length = 0;
  uint16_t state = 0;
  EXPECT_EQ(PeekSavedState(&platform, "1", &length, &state), lndmErrWorkingFileIsTooNew);
  DPptSavedState store;
  // The same store gives a different error here than from PeekSavedState, so callers cannot test
  // for one code alone.
  EXPECT_EQ(store.Open(&platform, "1", 0, 1), lndmErrSavedStateVersion);
  ASSERT_EQ(store.CloseFile(0), kOk);
  // Only the version byte changes. State 7 and length 40 (0x28) are then returned as stored,
  // although the store itself is just 18 bytes long.
  bytes[0] = 2;
  WriteFile(File(kSavedStateName), bytes);
  ASSERT_EQ(PeekSavedState(&platform, "1", &length, &state), kOk);
  EXPECT_EQ(state, 7);
  EXPECT_EQ(length, 40u);
}

}  // namespace
}  // namespace slides
