// Seeded edit scripts per table kind, checked after every change against plain models; then
// undone to edit 0 and redone to the end, every table's bytes checked at every step.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "word/model/tests/EditScript.h"

namespace word {
namespace testsupport {
namespace {

// The test keeps one expected state more than this, since state 0 is the document before the first
// change.
constexpr int kChanges = 60;

struct ScriptCase {
  Focus focus;
  int32_t kind;
};

// The parts of the name are the focus, the kind and the seed, so {kRange, 55} with seed 2 becomes
// Range55_seed2. The names are indexed by the enum's value and must stay in the order of Focus.
std::string CaseName(const ::testing::TestParamInfo<std::tuple<ScriptCase, uint32_t>>& info) {
  static const char* const kFocus[] = {"Point", "Range", "Strings", "Bookmarks"};
  const ScriptCase& c = std::get<0>(info.param);
  return std::string(kFocus[static_cast<int>(c.focus)]) + std::to_string(c.kind) + "_seed" +
         std::to_string(std::get<1>(info.param));
}

::testing::AssertionResult TablesAre(StoreSession* session,
                                     const std::map<uint32_t, std::vector<uint8_t>>& expected,
                                     const std::string& where) {
  // StoredTables reads the stream copy, so edits still pending in the session have to be flushed
  // before the comparison.
  QRESULT flushed = session->FlushAll();
  if (flushed != kOk) return ::testing::AssertionFailure() << where << ": flush gave " << flushed;
  std::map<uint32_t, std::vector<uint8_t>> stored = StoredTables(session);
  for (auto& [kind, bytes] : expected) {
    // Indexing the map gives an empty vector for a kind that was not stored, so a missing table
    // shows up as a difference unless its expected bytes are empty too. Stored kinds absent from
    // the expected map are not looked at.
    const std::vector<uint8_t>& got = stored[kind];
    if (got == bytes) continue;
    // When one table is the beginning of the other, this stops at the shorter length: 12 bytes
    // expected and 8 equal ones stored give byte 8.
    size_t at = 0;
    while (at < bytes.size() && at < got.size() && bytes[at] == got[at]) ++at;
    return ::testing::AssertionFailure()
           << where << ": table kind " << kind << " differs at byte " << at << " (expected "
           << bytes.size() << " bytes, stored " << got.size() << ")";
  }
  return ::testing::AssertionSuccess();
}

class EditScriptTest : public ::testing::TestWithParam<std::tuple<ScriptCase, uint32_t>> {};

TEST_P(EditScriptTest, EveryChangeUndoAndRedoMatchThePlainModel) {
  auto [c, seed] = GetParam();
  TempFolder folder("script");
  EditScript script(c.focus, c.kind, seed);
  StoreSession session(folder.path(), script.doc.fib, script.doc.table);
  ASSERT_EQ(kOk, session.status());
  SyntheticObjects objects;
  ASSERT_EQ(kOk, objects.Load(&session));
  // states[n] holds the tables after n changes, which lets the undo and redo loops below use the
  // edit number as the index.
  std::vector<std::map<uint32_t, std::vector<uint8_t>>> states = {script.Expected()};
  ASSERT_TRUE(TablesAre(&session, states[0], "after load"));
  for (int step = 0; step < kChanges; ++step) {
    ASSERT_EQ(kOk, script.Step(&session, &objects)) << "change " << step;
    states.push_back(script.Expected());
    ASSERT_TRUE(TablesAre(&session, states.back(), "after change " + std::to_string(step)));
    ASSERT_EQ(script.Total(), session.fib.GetTotalLength());
  }
  // Each pass takes back one change, so step 60 must land on state 59 and step 1 on the loaded
  // document.
  for (int step = kChanges; step > 0; --step) {
    ASSERT_EQ(kOk, session.Undo()) << "undo to " << step - 1;
    ASSERT_EQ(static_cast<uint32_t>(step - 1), session.state.current);
    ASSERT_TRUE(TablesAre(&session, states[step - 1], "undo to " + std::to_string(step - 1)));
  }
  ASSERT_EQ(kSyntheticText, session.fib.GetTotalLength());
  for (int step = 1; step <= kChanges; ++step) {
    ASSERT_EQ(kOk, session.Redo()) << "redo to " << step;
    ASSERT_TRUE(TablesAre(&session, states[step], "redo to " + std::to_string(step)));
  }
  ASSERT_EQ(script.Total(), session.fib.GetTotalLength());
}

// A kind is paired with the focus whose edit suits its table. The 14 cases with three seeds give
// 42 tests.
const ScriptCase kCases[] = {
    {Focus::kPoint, 2},    {Focus::kPoint, 4},    {Focus::kPoint, 16},   {Focus::kPoint, 40},
    {Focus::kPoint, 46},   {Focus::kPoint, 89},   {Focus::kRange, 6},    {Focus::kRange, 55},
    {Focus::kRange, 97},   {Focus::kRange, 90},   {Focus::kStrings, 15}, {Focus::kStrings, 37},
    {Focus::kStrings, 91}, {Focus::kBookmarks, 22},
};

INSTANTIATE_TEST_SUITE_P(Kinds, EditScriptTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(1u, 2u, 3u)),
                         CaseName);

}  // namespace
}  // namespace testsupport
}  // namespace word

namespace word {
namespace testsupport {
namespace {

// A user action of three changes (typing, a bookmark, a deletion) is undone and redone whole.
TEST(UserActionTest, TheChangesOfOneActionUndoAndRedoTogether) {
  TempFolder folder("action");
  SyntheticDocument doc(11);
  StoreSession session(folder.path(), doc.fib, doc.table);
  SyntheticObjects objects;
  ASSERT_EQ(kOk, objects.Load(&session));
  std::map<uint32_t, std::vector<uint8_t>> before = doc.Expected();
  // The two NextChange calls divide the bracket into three changes without closing the action, so
  // the edit number reaches 3 while a single Undo returns it to 0.
  ASSERT_EQ(kOk, session.BeginChange(0));
  session.NoteInserted(100, 4);
  ASSERT_EQ(kOk, objects.InsertText(100, 4));
  ASSERT_EQ(kOk, session.NextChange(1));
  VString name;
  name.SetWide(u"Grouped", 7, kVStringUtf16LE);
  // The bookmark lies inside the four characters just inserted at 100 to 104, so it depends on the
  // first change of the same action.
  ASSERT_EQ(kOk, objects.bookmarks->Add(101, 103, name));
  ASSERT_EQ(kOk, session.NextChange(0));
  session.NoteDeleted(2000, 2010);
  ASSERT_EQ(kOk, objects.DeleteText(2000, 2010));
  ASSERT_EQ(kOk, session.EndChange());
  ASSERT_EQ(3u, session.state.current);
  ASSERT_EQ(kOk, session.FlushAll());
  // The plain document is not edited in this test, so the redone state is compared with what the
  // store itself held before the undo.
  std::map<uint32_t, std::vector<uint8_t>> after = StoredTables(&session);
  ASSERT_EQ(kOk, session.Undo());
  EXPECT_EQ(0u, session.state.current);
  EXPECT_TRUE(TablesAre(&session, before, "undone"));
  ASSERT_EQ(kOk, session.Redo());
  EXPECT_EQ(3u, session.state.current);
  EXPECT_TRUE(TablesAre(&session, after, "redone"));
  EXPECT_EQ(kSyntheticText + 4 - 10, session.fib.GetTotalLength());
}

}  // namespace
}  // namespace testsupport
}  // namespace word
