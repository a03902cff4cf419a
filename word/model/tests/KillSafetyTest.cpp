// Kill safety: a child process runs an edit script and is killed at a seeded point (between
// changes, inside a change bracket, in the middle of flushing the journals, or at a seeded
// moment); a new load over a fresh copy of the table stream and the journals it left reaches,
// by redo, the state of every completed change and nothing of the interrupted one, and undo and
// redo then walk all of them.  A session suspended with its tables flushed reopens at its edit
// count and walks back and forth the same way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "word/model/tests/EditScript.h"

namespace word {
namespace testsupport {
namespace {

constexpr int kChanges = 40;

Focus FocusOf(uint32_t seed, int32_t* kind) {
  switch (seed % 4) {
    case 0: *kind = 2; return Focus::kPoint;
    case 1: *kind = 90; return Focus::kRange;
    case 2: *kind = 91; return Focus::kStrings;
    default: *kind = 22; return Focus::kBookmarks;
  }
}

::testing::AssertionResult TablesAre(StoreSession* session,
                                     const std::map<uint32_t, std::vector<uint8_t>>& expected,
                                     const std::string& where) {
  QRESULT flushed = session->FlushAll();
  if (flushed != kOk) return ::testing::AssertionFailure() << where << ": flush gave " << flushed;
  std::map<uint32_t, std::vector<uint8_t>> stored = StoredTables(session);
  for (auto& [kind, bytes] : expected) {
    if (stored[kind] != bytes) {
      return ::testing::AssertionFailure() << where << ": table kind " << kind << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

// The expected tables after every change of the script, from a run in this process.
std::vector<std::map<uint32_t, std::vector<uint8_t>>> ReferenceStates(uint32_t seed) {
  int32_t kind = 0;
  Focus focus = FocusOf(seed, &kind);
  TempFolder folder("reference");
  EditScript script(focus, kind, seed);
  StoreSession session(folder.path(), script.doc.fib, script.doc.table);
  SyntheticObjects objects;
  std::vector<std::map<uint32_t, std::vector<uint8_t>>> states = {script.Expected()};
  if (objects.Load(&session) != kOk) return {};
  for (int step = 0; step < kChanges; ++step) {
    if (script.Step(&session, &objects) != kOk) return {};
    states.push_back(script.Expected());
  }
  return states;
}

// The child: runs the script with its journals and counts flushed after every change, and
// kills itself at the seeded point (or is killed by the parent).
void KeepFib(const std::filesystem::path& path, const TestFib& fib) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(fib.lengths), sizeof(fib.lengths));
  out.write(reinterpret_cast<const char*>(fib.fc), sizeof(fib.fc));
  out.write(reinterpret_cast<const char*>(fib.lcb), sizeof(fib.lcb));
}

bool ReadKeptFib(const std::filesystem::path& path, TestFib* fib) {
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(fib->lengths), sizeof(fib->lengths));
  in.read(reinterpret_cast<char*>(fib->fc), sizeof(fib->fc));
  in.read(reinterpret_cast<char*>(fib->lcb), sizeof(fib->lcb));
  return static_cast<bool>(in);
}

// suspend: 0 runs to the end (or the kill); n > 0 then undoes n - 1 changes and suspends the
// session with everything flushed.
[[noreturn]] void RunChild(const std::filesystem::path& folder, uint32_t seed, int phase, int at_change,
                           uint32_t at_object, int suspend) {
  int32_t kind = 0;
  Focus focus = FocusOf(seed, &kind);
  EditScript script(focus, kind, seed);
  StoreSession session(folder, script.doc.fib, script.doc.table);
  SyntheticObjects objects;
  if (objects.Load(&session) != kOk) _exit(3);
  int change = 0;
  script.inside_bracket = [&]() {
    if (phase == 1 && change == at_change) {
      session.FlushAllFiles();  // the bracket's records so far reach the disk
      kill(getpid(), SIGKILL);
    }
  };
  for (change = 0; change < kChanges; ++change) {
    if (phase == 0 && change == at_change) kill(getpid(), SIGKILL);
    if (script.Step(&session, &objects) != kOk) _exit(4);
    if (session.change_journal.FlushFile() != kOk) _exit(5);
    const std::vector<DDataObject*>& all = session.objects();
    for (uint32_t i = 0; i < all.size(); ++i) {
      if (phase == 2 && change == at_change && i == at_object % all.size()) kill(getpid(), SIGKILL);
      if (all[i]->FlushFile() != kOk) _exit(6);
    }
  }
  if (suspend > 0) {
    // Suspended: a few changes undone, every table and journal flushed, the counts last.
    for (int i = 0; i < suspend - 1; ++i) {
      if (session.Undo() != kOk) _exit(7);
    }
    if (session.FlushAll() != kOk || session.FlushAllFiles() != kOk) _exit(8);
    KeepFib(session.binding.SessionFile("1Fib.qrn"), session.fib);
  }
  _exit(0);
}

class KillSafetyTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(KillSafetyTest, ARecoveryReachesExactlyTheCompletedChanges) {
  uint32_t seed = GetParam();
  std::mt19937 rng(seed);
  int phase = static_cast<int>(rng() % 4);
  int at_change = static_cast<int>(rng() % kChanges);
  uint32_t at_object = rng();
  int delay_us = static_cast<int>(rng() % 60000);
  std::vector<std::map<uint32_t, std::vector<uint8_t>>> states = ReferenceStates(seed);
  ASSERT_EQ(static_cast<size_t>(kChanges + 1), states.size());

  TempFolder folder("kill");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) RunChild(folder.path(), seed, phase, at_change, at_object, 0);
  if (phase == 3) {
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    kill(child, SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
      << "the child failed with " << WEXITSTATUS(status);

  // The new process: the counts as the saved state kept them; the journals replay from edit 0
  // over a fresh copy of the table stream.
  int32_t kind = 0;
  FocusOf(seed, &kind);
  SyntheticDocument doc(seed);
  TestBinding probe(folder.path());
  uint32_t saved_current = 0;
  uint32_t saved_maximum = 0;
  TestState::ReadCounts(&probe, "1", &saved_current, &saved_maximum);
  ASSERT_LE(saved_current, static_cast<uint32_t>(kChanges));
  RecordProperty("phase", phase);
  RecordProperty("replayed", static_cast<int>(saved_current));
  if (phase != 3) {
    // Killed before, inside or while flushing change at_change: the changes before it count.
    EXPECT_EQ(static_cast<uint32_t>(at_change), saved_current);
  }
  StoreSession session(folder.path(), doc.fib, doc.table, "1", 0, 0, 1);
  ASSERT_EQ(kOk, session.status());
  session.state.maximum = saved_current;
  session.state.current = 0;
  SyntheticObjects objects;
  ASSERT_EQ(kOk, objects.Load(&session));
  ASSERT_TRUE(TablesAre(&session, states[0], "recovery load"));
  for (uint32_t k = 1; k <= saved_current; ++k) {
    ASSERT_EQ(kOk, session.Redo()) << "replay " << k;
    ASSERT_TRUE(TablesAre(&session, states[k], "replay " + std::to_string(k)));
  }
  ASSERT_EQ(kOk, session.FlushAll());
  ASSERT_EQ(kOk, session.messenger_.TruncateAllJournals());
  for (uint32_t k = saved_current; k > 0; --k) {
    ASSERT_EQ(kOk, session.Undo()) << "undo to " << k - 1;
    ASSERT_TRUE(TablesAre(&session, states[k - 1], "undo to " + std::to_string(k - 1)));
  }
  for (uint32_t k = 1; k <= saved_current; ++k) {
    ASSERT_EQ(kOk, session.Redo()) << "redo to " << k;
    ASSERT_TRUE(TablesAre(&session, states[k], "redo to " + std::to_string(k)));
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, KillSafetyTest, ::testing::Range(1u, 25u));

class SuspendedSessionTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(SuspendedSessionTest, ReopensAtItsEditCountAndWalksBothWays) {
  uint32_t seed = GetParam();
  int undone = static_cast<int>(seed % 5);
  std::vector<std::map<uint32_t, std::vector<uint8_t>>> states = ReferenceStates(seed);
  ASSERT_EQ(static_cast<size_t>(kChanges + 1), states.size());
  TempFolder folder("suspend");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) RunChild(folder.path(), seed, -1, 0, 0, undone + 1);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
  TestBinding probe(folder.path());
  uint32_t current = 0;
  uint32_t maximum = 0;
  ASSERT_TRUE(TestState::ReadCounts(&probe, "1", &current, &maximum));
  ASSERT_EQ(static_cast<uint32_t>(kChanges), maximum);
  ASSERT_EQ(static_cast<uint32_t>(kChanges - undone), current);
  // The session's table copy, journals and counts are reopened as they are; the FIB comes from
  // the copy the child kept (the model keeps it in its WordDocument copy).
  TestFib fib;
  ASSERT_TRUE(ReadKeptFib(probe.SessionFile("1Fib.qrn"), &fib));
  StoreSession session(folder.path(), fib, {}, "1", 0, current, 0);
  ASSERT_EQ(kOk, session.status());
  ASSERT_EQ(current, session.state.current);
  SyntheticObjects objects;
  ASSERT_EQ(kOk, objects.Load(&session));
  ASSERT_TRUE(TablesAre(&session, states[current], "reopened"));
  for (uint32_t k = current; k > 0; --k) {
    ASSERT_EQ(kOk, session.Undo()) << "undo to " << k - 1;
    ASSERT_TRUE(TablesAre(&session, states[k - 1], "undo to " + std::to_string(k - 1)));
  }
  for (uint32_t k = 1; k <= maximum; ++k) {
    ASSERT_EQ(kOk, session.Redo()) << "redo to " << k;
    ASSERT_TRUE(TablesAre(&session, states[k], "redo to " + std::to_string(k)));
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SuspendedSessionTest, ::testing::Range(1u, 7u));

}  // namespace
}  // namespace testsupport
}  // namespace word
