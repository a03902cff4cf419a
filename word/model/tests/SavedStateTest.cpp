// The saved state of a session: edit counts, the file's layout, reading it back (the selection
// in its story, a recovery's counts), the view positions after the selection, the state word
// read and rewritten by the model, and the recovered-data files.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "word/model/DSelection.h"
#include "word/model/DStoryMap.h"
#include "word/model/DViewPositionTable.h"
#include "word/model/DWordState.h"
#include "word/model/ModelErrors.h"
#include "word/model/tests/StoreTestSupport.h"
#include "word/model/tests/ModelHarness.h"

namespace word {
namespace testsupport {
namespace {

// A binding whose free storage the test sets.
class LowStorageBinding : public TestBinding {
 public:
  using TestBinding::TestBinding;
  // A negative value falls through to the base binding's own figure; any other is reported as the
  // number of free bytes. A test sets it to steer AppendRecoveredData between plain copying and
  // copying that cuts the source.
  QRESULT GetFreeStorage(uint32_t ignored, uint32_t* free_bytes) override {
    if (free < 0) return TestBinding::GetFreeStorage(ignored, free_bytes);
    *free_bytes = static_cast<uint32_t>(free);
    return kOk;
  }
  int64_t free = -1;
};

// A path that cannot be opened gives an empty vector and no error, so check the size before
// indexing into the result.
std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole file. Without trunc, the 8 bytes that DamagedAndLaterFiles writes over 26
// would leave the old tail behind them.
void WriteAll(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads four bytes, lowest first: 6E 00 00 00 gives 110. The last byte is widened before its
// shift, because a value of 0x80 or more would otherwise reach the sign bit of int. The caller
// must make sure that at + 3 lies inside the vector.
uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Sets up session 3 over two stories of 100 and 50 characters. Members are built in the order
// declared, so folder must come before binding, which takes its path, and fib before stories. The
// context holds plain pointers to its neighbours, so a state loaded from it must not be used after
// the fixture is gone.
struct StateFixture {
  TempFolder folder{"state"};
  LowStorageBinding binding{folder.path()};
  TestFib fib;
  std::unique_ptr<DStoryMap> stories;
  DSelectionList selection;
  DDataObjectContext context;
  StateFixture() {
    fib.lengths[0] = 100;
    fib.lengths[1] = 50;
    stories.reset(new DStoryMap(&fib));
    context.fib = &fib;
    context.story_map = stories.get();
    context.platform = &binding;
    context.session_prefix = "3";
    // A test starts without a saved file. One that reopens the session sets this to 0 first, which
    // makes the next Load read the file.
    context.fresh = 1;
    std::filesystem::create_directories(binding.session_folder());
  }
  std::filesystem::path StatePath() { return binding.SessionFile("3SavedState.qrn"); }
};

// As current/maximum: Undo at 0/0 stays there, five changes give 5/5, and Redo at the maximum
// changes nothing. Two undos give 3/5, and the next change gives 4/4, because a new edit ends what
// could still be redone.
TEST(WordStateTest, EditCounts) {
  DWordState state;
  state.Undo();
  EXPECT_EQ(state.GetCurrentEditCount(), 0u);
  for (int i = 0; i < 5; ++i) state.OnChangeEnd();
  state.Redo();
  EXPECT_EQ(state.GetCurrentEditCount(), 5u);
  state.Undo();
  state.Undo();
  EXPECT_EQ(state.GetCurrentEditCount(), 3u);
  EXPECT_EQ(state.GetMaximumEditCount(), 5u);
  state.OnChangeEnd();
  EXPECT_EQ(state.GetCurrentEditCount(), 4u);
  EXPECT_EQ(state.GetMaximumEditCount(), 4u);
}

TEST(WordStateTest, FileLayoutAndReadingBack) {
  StateFixture f;
  {
    DWordState state;
    ASSERT_EQ(state.Load(&f.context, &f.selection), kOk);
    f.selection.SetStory(1);
    ASSERT_EQ(f.selection.Add(10, 4), kOk);
    ASSERT_EQ(f.selection.Add(20, 20), kOk);
    state.SetCounts(7, 9);
    // The order matters: the selection is flushed first, then the view positions go behind it, and
    // the state word changes to kStateSuspended last. That last step rewrites only the word in the
    // header, as the bytes read below still hold the table.
    ASSERT_EQ(state.SetState(kStateSuspending), kOk);
    ASSERT_EQ(state.Flush(), kOk);
    EXPECT_EQ(f.stories->GetStory(), 0u) << "the current story is restored";
    DViewPositionTable views;
    ASSERT_EQ(views.SetWindowCount(1), kOk);
    ASSERT_EQ(views.SetRecordCount(0, 1), kOk);
    const uint32_t record[7] = {1, 2, 3, 4, 5, 6, 7};
    views.SetRecord(0, 0, record);
    ASSERT_EQ(state.WriteViewPositionTable(views), kOk);
    ASSERT_EQ(state.SetState(kStateSuspended), kOk);
    ASSERT_EQ(state.CloseStorage(0), kOk);
  }
  const std::vector<uint8_t> bytes = ReadAll(f.StatePath());
  // The parts are the header (version, state word, current and maximum counts, selection count),
  // two pairs of 8 bytes, a 44-byte block for the window, 8 bytes that begin with the record
  // count, and one record of seven words: 114 bytes in all.
  ASSERT_EQ(bytes.size(), 18u + 16u + 44u + 8u + 28u);
  EXPECT_EQ(Word(bytes, 0), 1u);
  EXPECT_EQ(bytes[4] | (bytes[5] << 8), kStateSuspended);
  EXPECT_EQ(Word(bytes, 6), 7u);
  EXPECT_EQ(Word(bytes, 10), 9u);
  EXPECT_EQ(Word(bytes, 14), 2u);
  // Document positions: story 1 begins after the 100 characters of the main text.
  EXPECT_EQ(Word(bytes, 18), 110u);
  // A pair keeps its direction: anchor 10 and active 4 are stored as 110 and 104, not sorted. The
  // caret at 20 is stored as 120 twice.
  EXPECT_EQ(Word(bytes, 22), 104u);
  EXPECT_EQ(Word(bytes, 26), 120u);
  EXPECT_EQ(Word(bytes, 30), 120u);
  // The window block starts at 34, behind the pairs, with the window count 32 bytes into it. The
  // record count is at 78 and the record itself at 86.
  EXPECT_EQ(Word(bytes, 34 + 32), 1u) << "one window";
  EXPECT_EQ(Word(bytes, 34 + 44), 1u) << "one record";
  EXPECT_EQ(Word(bytes, 34 + 52), 1u);

  uint16_t word = 0;
  uint32_t current = 0;
  ASSERT_EQ(ReadSavedState("3", &f.binding, &word, &current), kOk);
  EXPECT_EQ(word, kStateSuspended);
  EXPECT_EQ(current, 7u);

  // Reopened: the selection returns in its story, the counts as they were.
  f.context.fresh = 0;
  // A new list and a new state, so the values expected below can come only from the file.
  DSelectionList selection;
  DWordState state;
  ASSERT_EQ(state.Load(&f.context, &selection), kOk);
  EXPECT_EQ(state.GetState(), kStateSuspended);
  EXPECT_EQ(state.GetCurrentEditCount(), 7u);
  EXPECT_EQ(state.GetMaximumEditCount(), 9u);
  EXPECT_EQ(selection.GetStory(), 1u);
  ASSERT_EQ(selection.GetCount(), 2u);
  DSelectionPair pair{};
  selection.GetAt(0, &pair, 0);
  EXPECT_EQ(pair.anchor, 10u);
  EXPECT_EQ(pair.active, 4u);
  EXPECT_EQ(f.stories->GetStory(), 0u);
  DViewPositionTable views;
  ASSERT_EQ(state.ReadViewPositionTable(&views), kOk);
  uint32_t record[7] = {};
  ASSERT_EQ(views.GetRecord(0, 0, record), kOk);
  EXPECT_EQ(record[6], 7u);
  // An argument of 1 removes the file, where the 0 passed earlier left it for reading back.
  state.CloseStorage(1);
  EXPECT_FALSE(std::filesystem::exists(f.StatePath()));
}

// Counts of 6 and 8 saved under kStateRecovering come back as 0 and 6. The edits that were in
// effect become the ones to redo, and the two undone ones beyond them are dropped. Six calls of
// Redo then bring the current count back to 6.
TEST(WordStateTest, RecoveringStateStartsTheCountsAgain) {
  StateFixture f;
  {
    DWordState state;
    ASSERT_EQ(state.Load(&f.context, &f.selection), kOk);
    f.selection.Add(30, 40);
    state.SetCounts(6, 8);
    ASSERT_EQ(state.SetState(kStateRecovering), kOk);
    ASSERT_EQ(state.Flush(), kOk);
    state.CloseStorage(0);
  }
  f.context.fresh = 0;
  DSelectionList selection;
  DWordState state;
  ASSERT_EQ(state.Load(&f.context, &selection), kOk);
  EXPECT_EQ(state.GetCurrentEditCount(), 0u);
  EXPECT_EQ(state.GetMaximumEditCount(), 6u);
  ASSERT_EQ(selection.GetCount(), 1u);
  DSelectionPair pair{};
  selection.GetAt(0, &pair, 0);
  EXPECT_EQ(pair.anchor, 0u);
  EXPECT_EQ(pair.active, 0u);
  state.CloseStorage(0);
  // The caret was written back at once.
  const std::vector<uint8_t> bytes = ReadAll(f.StatePath());
  EXPECT_EQ(Word(bytes, 14), 1u);
  EXPECT_EQ(Word(bytes, 18), 0u);
}

TEST(WordStateTest, DamagedAndLaterFiles) {
  StateFixture f;
  uint16_t word = 0;
  EXPECT_NE(ReadSavedState("3", &f.binding, &word, nullptr), kOk) << "no file";
  // A version 2 file is refused by the reader and by the rewriter, and left alone.
  std::vector<uint8_t> later = {2, 0, 0, 0, 7, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  WriteAll(f.StatePath(), later);
  EXPECT_EQ(ReadSavedState("3", &f.binding, &word, nullptr), modelErrStateVersion);
  EXPECT_EQ(WriteSavedState("3", &f.binding, kStateOpen), modelErrStateVersion);
  EXPECT_EQ(ReadAll(f.StatePath()), later);
  // Only the version byte changes, so the same 18 bytes are now accepted by both functions.
  later[0] = 1;
  WriteAll(f.StatePath(), later);
  ASSERT_EQ(WriteSavedState("3", &f.binding, kStateOpen), kOk);
  ASSERT_EQ(ReadSavedState("3", &f.binding, &word, nullptr), kOk);
  EXPECT_EQ(word, kStateOpen);
  // A selection count past the file is damaged data.
  std::vector<uint8_t> bad = later;
  bad[14] = 0xFF;
  bad[15] = 0xFF;
  // The count now claims 65535 pairs, while 26 bytes hold the header and room for just one.
  bad.resize(26, 0);
  WriteAll(f.StatePath(), bad);
  f.context.fresh = 0;
  DWordState state;
  EXPECT_EQ(state.Load(&f.context, &f.selection), modelErrBadData);
  state.CloseStorage(0);
  // A cut file gives the file's error.
  WriteAll(f.StatePath(), std::vector<uint8_t>(later.begin(), later.begin() + 8));
  // The eight bytes end inside the current edit count, which takes offsets 6 to 9. The test
  // accepts whatever error the short read gives.
  DWordState cut;
  EXPECT_NE(cut.Load(&f.context, &f.selection), kOk);
  cut.CloseStorage(0);
}

// With numbers 1 and 2 taken, the new file gets 3 and starts empty, so earlier recoveries are not
// overwritten.
TEST(RecoveredDataTest, NextFreeNumber) {
  StateFixture f;
  WriteAll(f.binding.SessionFile("RecoveredData_1.qrn"), {1});
  WriteAll(f.binding.SessionFile("RecoveredData_2.qrn"), {2});
  VFile file;
  ASSERT_EQ(CreateRecoveredDataFile(&f.binding, &file), kOk);
  file.Close();
  EXPECT_TRUE(std::filesystem::exists(f.binding.SessionFile("RecoveredData_3.qrn")));
  EXPECT_EQ(std::filesystem::file_size(f.binding.SessionFile("RecoveredData_3.qrn")), 0u);
}

// Gives bytes that change along the file, so lost or shifted data shows up in a comparison. With
// seed 1 they begin 0, 16, 32, from 1, 132 and 263 shifted right by 3. The sequence repeats after
// 2048 bytes.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + seed) >> 3);
  return bytes;
}

// Runs the same copy with the base binding's free storage and on both sides of the limit for a
// 70000-byte file. At 79999 free bytes the source is cut down to nothing as it is copied; at 80000
// it stays whole. The recovered file must come out the same each time.
TEST(RecoveredDataTest, EntriesWithAndWithoutCutting) {
  for (int64_t free : {int64_t{-1}, int64_t{79999}, int64_t{80000}}) {
    StateFixture f;
    f.binding.free = free;
    const std::vector<uint8_t> first = Pattern(70000, 1);
    WriteAll(f.binding.SessionFile("3Table.qrn"), first);
    WriteAll(f.binding.SessionFile("3Empty.qrn"), {});
    VFile recovered;
    ASSERT_EQ(CreateRecoveredDataFile(&f.binding, &recovered), kOk);
    for (const char* name : {"3Table.qrn", "3Empty.qrn"}) {
      VFile session;
      ASSERT_EQ(f.binding.MakeTempFilePath(&session, name), kOk);
      ASSERT_EQ(AppendRecoveredData(&f.binding, &recovered, &session, name), kOk);
      uint8_t open = 1;
      session.IsOpen(&open);
      EXPECT_EQ(open, 0) << "closed again";
    }
    recovered.Close();
    const std::vector<uint8_t> bytes = ReadAll(f.binding.SessionFile("RecoveredData_1.qrn"));
    // An entry is a 32-byte name field padded with zeros, a four-byte length and then the data,
    // which makes 36 bytes ahead of the content.
    ASSERT_EQ(bytes.size(), 36u + 70000u) << "the empty file adds no entry";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), "3Table.qrn");
    for (size_t i = 10; i < 32; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(Word(bytes, 32), 70000u);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), bytes.begin() + 36));
    const size_t left = std::filesystem::file_size(f.binding.SessionFile("3Table.qrn"));
    EXPECT_EQ(left, free == 79999 ? 0u : 70000u) << free;
  }
}

// Entries follow each other without an index, so a reader finds the next one from the length of
// the last. The second header is at 36 + 65000 = 65036 and the third at 65036 + 36 + 30000 =
// 95072. A different seed for each file shows up swapped contents.
TEST(RecoveredDataTest, UnpacksToTheSessionFiles) {
  StateFixture f;
  const std::vector<std::pair<std::string, size_t>> files = {
      {"3Table.qrn", 65000}, {"3WordDocument.qrn", 30000}, {"3GChange.qrn", 14}};
  VFile recovered;
  ASSERT_EQ(CreateRecoveredDataFile(&f.binding, &recovered), kOk);
  uint32_t seed = 0;
  for (const auto& [name, size] : files) {
    WriteAll(f.binding.SessionFile(name), Pattern(size, ++seed));
    VFile session;
    ASSERT_EQ(f.binding.MakeTempFilePath(&session, name.c_str()), kOk);
    ASSERT_EQ(AppendRecoveredData(&f.binding, &recovered, &session, name.c_str()), kOk);
  }
  recovered.Close();
  const std::filesystem::path out = f.folder.path() / "unpacked";
  ASSERT_TRUE(UnpackRecoveredData(f.binding.SessionFile("RecoveredData_1.qrn"), out));
  for (const auto& [name, size] : files) {
    EXPECT_EQ(ReadAll(out / name), ReadAll(f.binding.SessionFile(name))) << name;
  }
}

TEST(RecoveredDataTest, AFullTargetLosesNothing) {
  // The target refuses the write (read-only) while the copy cuts: the session file keeps every
  // byte that did not reach the target.
  StateFixture f;
  // So little storage selects the cutting copy, the one that shortens the source and could
  // therefore lose data.
  f.binding.free = 100;
  const std::vector<uint8_t> data = Pattern(70000, 2);
  WriteAll(f.binding.SessionFile("3Main.qrn"), data);
  WriteAll(f.binding.SessionFile("RecoveredData_1.qrn"), {});
  VFile recovered;
  ASSERT_EQ(f.binding.MakeTempFilePath(&recovered, "RecoveredData_1.qrn"), kOk);
  ASSERT_EQ(recovered.Open(1), kOk);
  VFile session;
  ASSERT_EQ(f.binding.MakeTempFilePath(&session, "3Main.qrn"), kOk);
  EXPECT_NE(AppendRecoveredData(&f.binding, &recovered, &session, "3Main.qrn"), kOk);
  recovered.Close();
  EXPECT_EQ(ReadAll(f.binding.SessionFile("3Main.qrn")), data);
}

}  // namespace
}  // namespace testsupport
}  // namespace word
