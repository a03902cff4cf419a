// Kill safety of a .doc session through IModel: a child process opens a corpus document with
// IModel::Load and runs a seeded script of user actions (typing here and there, paragraph
// marks, deleting both ways, ranges deleted and typed over) and is killed with SIGKILL at a
// seeded moment.  IModel::Open with recovery then brings back every action that ended before
// the kill (the text the lost session appended included), Undo walks back to the original
// text and Redo forward to the recovered one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/tests/OleTestSupport.h"
#include "word/doc/DWordModel.h"
#include "word/doc/DocErrors.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/doc/tests/FileHelpers.h"
#include "word/doc/tests/SavedFileChecks.h"
#include "word/model/DWordState.h"
#include "word/model/EditSupport.h"
#include "word/model/tests/ModelHarness.h"

namespace word {
namespace {

using edittest::EditedStories;
using edittest::Select;
using edittest::Stories;
using edittest::Type;

constexpr int kActions = 24;

// A position of ordinary text in the main story (no field, object or mark around it).
uint32_t PlainPosition(const std::u16string& text, std::mt19937* random) {
  for (int tries = 0; tries < 200; ++tries) {
    const uint32_t at = 1 + static_cast<uint32_t>((*random)() % (text.size() > 60 ? 60 : text.size() - 2));
    bool plain = true;
    for (uint32_t i = at - 1; i < at + 2 && i < text.size(); ++i) {
      plain = plain && text[i] >= 32 && text[i] < 0x7F;
    }
    if (plain) return at;
  }
  return 0;
}

// One user action of the seeded script, ended by a caret move as the view makes one.
QRESULT RunAction(IModel* m, std::mt19937* random) {
  const std::u16string text = EditedStories(m)[0];
  const uint32_t at = PlainPosition(text, random);
  std::u16string word;
  const int n = 2 + static_cast<int>((*random)() % 6);
  for (int k = 0; k < n; ++k) word += static_cast<char16_t>(u'a' + (*random)() % 26);
  QRESULT result = kOk;
  switch ((*random)() % 6) {
    case 0:  // a word typed key by key
      result = Select(m, 0, {{at, at}});
      for (size_t k = 0; result == kOk && k < word.size(); ++k) {
        result = Type(m, word.substr(k, 1));
      }
      break;
    case 1:  // a paragraph mark
      result = Select(m, 0, {{at, at}});
      if (result == kOk) result = Type(m, u"\r");
      break;
    case 2:  // backspacing
      result = Select(m, 0, {{at, at}});
      for (int k = 0; result == kOk && k < 2; ++k) result = Type(m, u"");
      break;
    case 3:  // deleting forward
      result = Select(m, 0, {{at, at}});
      if (result == kOk) result = Type(m, u"", kInsertDeleteForward);
      break;
    case 4:  // a range deleted
      result = Select(m, 0, {{at, at + 1 + static_cast<uint32_t>((*random)() % 3)}});
      if (result == kOk) result = Type(m, u"");
      break;
    default:  // a range typed over
      result = Select(m, 0, {{at, at + 2}});
      if (result == kOk) result = Type(m, word);
      break;
  }
  // The caret moves on: the action ends.
  if (result == kOk) result = Select(m, 0, {{0, 0}});
  return result;
}

QRESULT LoadModel(DWordModel* model, const std::filesystem::path& path,
                  testsupport::TestBinding* binding) {
  VFile file;
  const std::u16string wide = OleWidePath(path.string());
  QRESULT result = file.SetPath(wide.c_str());
  return result != kOk ? result : model->Load(&file, binding, 0, 1, nullptr, nullptr, 0);
}

// The stories after every action of the script, from a run in this process; duration: how
// long its actions took.
std::vector<Stories> ReferenceStates(uint32_t seed, const char* name, double* duration) {
  testsupport::TempFolder folder("dockillref");
  testsupport::TestBinding binding(folder.path());
  const auto path = doctest::CopyIn(doctest::CorpusDocument(name), folder.path());
  DWordModel model(&binding);
  std::vector<Stories> states;
  if (LoadModel(&model, path, &binding) != kOk) return states;
  states.push_back(EditedStories(&model));
  std::mt19937 random(seed);
  // Only the actions count: the child does not read the stories between them.
  *duration = 0;
  for (int i = 0; i < kActions; ++i) {
    const auto begin = std::chrono::steady_clock::now();
    const QRESULT result = RunAction(&model, &random);
    *duration += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (result != kOk) break;
    states.push_back(EditedStories(&model));
  }
  model.Close();
  return states;
}

// The whole script undone to the original text and redone to the end, in one process.
TEST(KilledEditing, ScriptsUndoAndRedoWhole) {
  for (const auto& [seed, name] : std::vector<std::pair<uint32_t, const char*>>{
           {3, "simple-table.doc"}, {6, "simple-table.doc"}, {7, "SampleDoc.doc"}}) {
    SCOPED_TRACE(name + std::string(" seed ") + std::to_string(seed));
    if (!std::filesystem::exists(doctest::CorpusDocument(name))) GTEST_SKIP() << "no corpus";
    testsupport::TempFolder folder("dockillscript");
    testsupport::TestBinding binding(folder.path());
    const auto path = doctest::CopyIn(doctest::CorpusDocument(name), folder.path());
    DWordModel model(&binding);
    ASSERT_EQ(kOk, LoadModel(&model, path, &binding));
    std::vector<Stories> states = {EditedStories(&model)};
    std::mt19937 random(seed);
    for (int i = 0; i < kActions; ++i) {
      ASSERT_EQ(kOk, RunAction(&model, &random)) << i;
      states.push_back(EditedStories(&model));
    }
    for (int n = kActions; n > 0; --n) {
      ASSERT_EQ(kOk, model.Undo()) << n;
      ASSERT_TRUE(EditedStories(&model) == states[n - 1]) << "undone to " << n - 1;
    }
    for (int n = 1; n <= kActions; ++n) {
      ASSERT_EQ(kOk, model.Redo()) << n;
      ASSERT_TRUE(EditedStories(&model) == states[n]) << "redone to " << n;
    }
    model.Close();
  }
}

struct KillCase {
  uint32_t seed;
  const char* file;
};

// The session a killed editing process left: its record, and how many actions had ended.
struct LostSession {
  DSessionRecord session{};
  int ended = 0;
};

// A child opens the document and runs the seed's script; it is killed at a seeded moment of
// the script's run (which runs at about the reference's pace, duration seconds).
// With to_end, the child kills itself after the script's last action; with at_least, the
// moment counts from the end of that many actions.
LostSession EditAndKill(const KillCase& c, const std::filesystem::path& root,
                        const std::filesystem::path& path, double duration, bool to_end = false,
                        int at_least = 0) {
  const auto report = root / "report";
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    testsupport::TestBinding binding(root);
    DWordModel model(&binding);
    if (LoadModel(&model, path, &binding) != kOk) _exit(1);
    DSessionRecord session{};
    model.GetSession(&session);
    // The report is replaced whole, so that a kill never leaves half of one.
    auto tell = [&](int ended) {
      const auto part = root / "report.part";
      {
        std::ofstream out(part, std::ios::trunc);
        out << session.number << " " << session.checksum << " " << ended << "\n";
      }
      std::filesystem::rename(part, report);
    };
    tell(0);
    std::mt19937 random(c.seed);
    for (int i = 0; i < kActions; ++i) {
      if (RunAction(&model, &random) != kOk) _exit(2);
      tell(i + 1);
    }
    if (to_end) raise(SIGKILL);
    for (;;) pause();
  }
  int status = 0;
  if (!to_end) {
    for (;;) {
      int ended = -1;
      std::ifstream(report) >> ended >> ended >> ended;
      if (ended >= at_least || waitpid(child, &status, WNOHANG) != 0) break;
      usleep(200);
    }
    const double fraction = static_cast<double>((c.seed * 37) % 100) / 100.0;
    usleep(static_cast<useconds_t>(duration * fraction * 1e6));
    kill(child, SIGKILL);
  }
  waitpid(child, &status, 0);
  LostSession lost;
  std::ifstream in(report);
  in >> lost.session.number >> lost.session.checksum >> lost.ended;
  std::filesystem::remove(report);
  return lost;
}

// Opens the document in place of the lost session with the open mode given.
QRESULT OpenSession(DWordModel* model, const std::filesystem::path& path,
                    testsupport::TestBinding* binding, const DSessionRecord& session,
                    uint32_t mode) {
  VFile file;
  const std::u16string wide = OleWidePath(path.string());
  QRESULT result = file.SetPath(wide.c_str());
  DSessionRecord record = session;
  return result != kOk ? result : model->Open(&file, binding, &record, nullptr, mode);
}

// Of the states after ended and ended + 1 actions, the one the model shows (-1: neither).
int ReachedState(IModel* model, const std::vector<Stories>& states, int ended) {
  const Stories recovered = EditedStories(model);
  int reached = -1;
  for (int n = ended; n <= ended + 1 && n < static_cast<int>(states.size()); ++n) {
    if (recovered == states[n]) reached = n;
  }
  return reached;
}

// The number of actions whose stories the model shows (-1: none of the script's states).
int MatchingState(IModel* model, const std::vector<Stories>& states) {
  const Stories shown = EditedStories(model);
  for (int n = static_cast<int>(states.size()) - 1; n >= 0; --n) {
    if (shown == states[n]) return n;
  }
  return -1;
}

// The recovered model walks back to the original stories and forward again.
void ExpectUndoAndRedo(IModel* model, const std::vector<Stories>& states, int reached) {
  for (int n = reached; n > 0; --n) ASSERT_EQ(kOk, model->Undo()) << n;
  EXPECT_TRUE(EditedStories(model) == states[0]) << "undone to the original";
  for (int n = 0; n < reached; ++n) ASSERT_EQ(kOk, model->Redo()) << n;
  EXPECT_TRUE(EditedStories(model) == states[reached]) << "redone";
}

class KilledEditing : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledEditing, RecoveryBringsBackEveryEndedActionAndUndoTheOriginal) {
  const KillCase c = GetParam();
  if (!std::filesystem::exists(doctest::CorpusDocument(c.file))) GTEST_SKIP() << "no corpus";
  double duration = 0;
  const std::vector<Stories> states = ReferenceStates(c.seed, c.file, &duration);
  ASSERT_EQ(static_cast<size_t>(kActions + 1), states.size()) << "the script runs to its end";

  testsupport::TempFolder folder("dockill");
  testsupport::TestBinding binding(folder.path());
  const auto path = doctest::CopyIn(doctest::CorpusDocument(c.file), folder.path());
  const LostSession lost = EditAndKill(c, folder.path(), path, duration);
  const DSessionRecord session = lost.session;
  const int ended = lost.ended;
  ASSERT_NE(0u, session.number) << "the child did not open the document";
  RecordProperty("ended", ended);

  DWordModel model(&binding);
  ASSERT_EQ(kOk, OpenSession(&model, path, &binding, session, kOpenRecover));
  // Every ended action is back; the one under way when the kill came may be too.
  const int reached = ReachedState(&model, states, ended);
  ASSERT_NE(-1, reached) << ended << " actions had ended; the recovered text is that after "
                         << MatchingState(&model, states);
  ExpectUndoAndRedo(&model, states, reached);
  model.Close();
}

INSTANTIATE_TEST_SUITE_P(Seeds, KilledEditing,
                         ::testing::Values(KillCase{1, "SampleDoc.doc"}, KillCase{2, "SampleDoc.doc"},
                                           KillCase{3, "SampleDoc.doc"},
                                           KillCase{4, "SampleDoc.doc"},
                                           KillCase{5, "parentinvguid.doc"},
                                           KillCase{6, "simple-table.doc"},
                                           KillCase{8, "simple-table.doc"}));

// ---- A recovery killed half way.

// The lost session's files on storage, with their bytes.
std::map<std::string, std::string> SessionFiles(const testsupport::TestBinding& binding,
                                                uint32_t number) {
  std::map<std::string, std::string> files;
  for (const char* name : kSessionFileNames) {
    const auto file = binding.SessionFile(std::to_string(number) + name);
    if (std::filesystem::exists(file)) files[name] = doctest::ReadFileBytes(file);
  }
  return files;
}

// How a recovery run in a child came out: whether IModel::Open returned before the kill, what
// it returned and how long it took.
struct RecoveryRun {
  bool ended = false;
  QRESULT result = kOk;
  double seconds = 0;
};

// A child opens the lost session with recovery and is killed delay seconds after the open
// began, unless the open ended first (a negative delay: it is never killed and exits).
RecoveryRun RecoverAndKill(const std::filesystem::path& root, const std::filesystem::path& path,
                           const DSessionRecord& session, double delay) {
  const auto begun = root / "begun";
  const auto done = root / "done";
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    testsupport::TestBinding binding(root);
    DWordModel model(&binding);
    std::ofstream(begun).close();
    const auto start = std::chrono::steady_clock::now();
    const QRESULT result = OpenSession(&model, path, &binding, session, kOpenRecover);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    {
      std::ofstream out(root / "done.part", std::ios::trunc);
      out << result << " " << seconds << "\n";
    }
    std::filesystem::rename(root / "done.part", done);
    // Left as a kill leaves it: no close.
    if (delay < 0) _exit(0);
    for (;;) pause();
  }
  int status = 0;
  while (!std::filesystem::exists(begun) && waitpid(child, &status, WNOHANG) == 0) usleep(100);
  if (delay >= 0) {
    usleep(static_cast<useconds_t>(delay * 1e6));
    kill(child, SIGKILL);
  }
  waitpid(child, &status, 0);
  RecoveryRun run;
  run.ended = std::filesystem::exists(done);
  if (run.ended) {
    std::ifstream in(done);
    in >> run.result >> run.seconds;
  }
  std::filesystem::remove(begun);
  std::filesystem::remove(done);
  return run;
}

// A copy of a test folder (document and session files) for another run over the same session.
void CopyFolder(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::overwrite_existing);
}

struct RecoveryKillCase {
  uint32_t seed;  // the editing script's, and the moment of its kill
  const char* file;
  double fraction;  // the moment of the recovery's kill, as a part of an unkilled recovery
  double again;     // the moment of a second kill of the recovery (negative: none)
};

class KilledRecovery : public ::testing::TestWithParam<RecoveryKillCase> {};

// A recovery killed at a seeded moment: unfinished, the next open without recovery offers the
// choice again and the saved state says recovering; recovering then brings back every action
// ended before the first kill, with undo and redo; discarding, in a copy of the same session,
// keeps the lost session's files as recovered data and opens the saved file's text in a new
// session.  A recovery that had ended before its kill recovers again the same way, and so does
// one killed twice.
TEST_P(KilledRecovery, OffersTheChoiceAgainAndRecoversOrDiscards) {
  const RecoveryKillCase c = GetParam();
  if (!std::filesystem::exists(doctest::CorpusDocument(c.file))) GTEST_SKIP() << "no corpus";
  double duration = 0;
  const std::vector<Stories> states = ReferenceStates(c.seed, c.file, &duration);
  ASSERT_EQ(static_cast<size_t>(kActions + 1), states.size()) << "the script runs to its end";

  testsupport::TempFolder recover_folder("dockillrec");
  testsupport::TempFolder discard_folder("dockilldis");
  testsupport::TempFolder scratch("dockillmeasure");
  const auto path = doctest::CopyIn(doctest::CorpusDocument(c.file), recover_folder.path());
  const LostSession lost = EditAndKill(KillCase{c.seed, c.file}, recover_folder.path(), path,
                                       duration, false, 1);
  ASSERT_NE(0u, lost.session.number) << "the child did not open the document";
  RecordProperty("ended", lost.ended);
  CopyFolder(recover_folder.path(), discard_folder.path());
  CopyFolder(recover_folder.path(), scratch.path());
  const std::string prefix = std::to_string(lost.session.number);

  // How long an unkilled recovery of this session takes.
  const RecoveryRun measured =
      RecoverAndKill(scratch.path(), scratch.path() / path.filename(), lost.session, -1);
  ASSERT_TRUE(measured.ended);
  ASSERT_EQ(kOk, measured.result);
  RecordProperty("recovery_us", static_cast<int>(measured.seconds * 1e6));

  for (const auto* root : {&recover_folder, &discard_folder}) {
    const bool discarding = root == &discard_folder;
    SCOPED_TRACE(discarding ? "discarded" : "recovered");
    testsupport::TestBinding binding(root->path());
    const auto document = root->path() / path.filename();
    // The recovered copy's recovery is killed again, at another moment, before it runs whole.
    std::vector<double> kills = {c.fraction};
    if (!discarding && c.again >= 0) kills.push_back(c.again);
    uint16_t state = 0;
    std::string runs;
    for (const double fraction : kills) {
      const RecoveryRun run =
          RecoverAndKill(root->path(), document, lost.session, measured.seconds * fraction);
      if (run.ended) {
        ASSERT_EQ(kOk, run.result);
      }
      ASSERT_EQ(kOk, ReadSavedState(prefix.c_str(), &binding, &state, nullptr));
      runs += std::string(run.ended ? " ended" : " killed") + " in state " + std::to_string(state);
      if (!run.ended) {
        // Killed before the recovery wrote its state, the session is as the editing left it.
        EXPECT_TRUE(state == kStateRecovering || state == kStateOpen) << state;
        DWordModel asked(&binding);
        EXPECT_EQ(docErrUnsavedSame, OpenSession(&asked, document, &binding, lost.session, 0));
        uint16_t after = 0;
        ASSERT_EQ(kOk, ReadSavedState(prefix.c_str(), &binding, &after, nullptr));
        EXPECT_EQ(state, after) << "the choice leaves the saved state as it was";
      }
    }
    RecordProperty(discarding ? "discard_runs" : "recover_runs", runs);
    DWordModel model(&binding);
    if (!discarding) {
      ASSERT_EQ(kOk, OpenSession(&model, document, &binding, lost.session, kOpenRecover));
      const int reached = ReachedState(&model, states, lost.ended);
      ASSERT_NE(-1, reached) << lost.ended << " actions had ended; the recovered text is that after "
                             << MatchingState(&model, states) << "; the recoveries:" << runs;
      ExpectUndoAndRedo(&model, states, reached);
      model.Close();
      continue;
    }
    const std::map<std::string, std::string> old_files = SessionFiles(binding, lost.session.number);
    ASSERT_EQ(kOk, OpenSession(&model, document, &binding, lost.session, kOpenDiscard));
    EXPECT_TRUE(EditedStories(&model) == states[0]) << "the saved file's text";
    DSessionRecord now{};
    model.GetSession(&now);
    EXPECT_NE(lost.session.number, now.number);
    EXPECT_TRUE(SessionFiles(binding, lost.session.number).empty())
        << "the lost session's files are gone";
    const auto packed = binding.SessionFile("RecoveredData_1.qrn");
    if (state != kStateRecovering) {
      EXPECT_FALSE(std::filesystem::exists(packed));
      model.Close();
      continue;
    }
    // Every file of the lost session, journals and WordDocument copy among them, as it was.
    for (const char* name : {"GChange.qrn", "PTChange.qrn", "SavedState.qrn"}) {
      EXPECT_EQ(1u, old_files.count(name)) << name;
    }
    // The WordDocument copy, or between its replacement and the fresh copy its appended bytes.
    EXPECT_TRUE(old_files.count("WdDoc.qrn") || old_files.count("recovery.qrn"));
    const auto unpacked = root->path() / "unpacked";
    ASSERT_TRUE(testsupport::UnpackRecoveredData(packed, unpacked));
    std::map<std::string, std::string> kept;
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(unpacked)) {
      kept[entry.path().filename().string()] = doctest::ReadFileBytes(entry.path());
      names += entry.path().filename().string() + " ";
    }
    // Every file that held bytes, as it was (empty files are not kept).
    std::map<std::string, std::string> held;
    for (const auto& [name, bytes] : old_files) {
      if (!bytes.empty()) held[name] = bytes;
    }
    for (const auto& [name, bytes] : held) {
      EXPECT_TRUE(kept.count(name) && kept[name] == bytes) << name << " kept as it was";
    }
    EXPECT_EQ(held.size(), kept.size()) << names;
    model.Close();
  }
}

// Seeds whose editing kill comes late enough in the script that several actions ended; the
// recovery's kill from early in it to after its end.
INSTANTIATE_TEST_SUITE_P(
    Seeds, KilledRecovery,
    ::testing::Values(RecoveryKillCase{2, "SampleDoc.doc", 0.05, 0.5},
                      RecoveryKillCase{4, "SampleDoc.doc", 0.3, 0.8},
                      RecoveryKillCase{5, "SampleDoc.doc", 0.6, 0.2},
                      RecoveryKillCase{7, "SampleDoc.doc", 0.9, -1},
                      RecoveryKillCase{8, "SampleDoc.doc", 1.5, 0.4},
                      RecoveryKillCase{2, "parentinvguid.doc", 0.2, 0.65},
                      RecoveryKillCase{10, "parentinvguid.doc", 0.5, -1},
                      RecoveryKillCase{13, "parentinvguid.doc", 0.8, 0.35},
                      RecoveryKillCase{4, "simple-table.doc", 0.15, 0.95},
                      RecoveryKillCase{5, "simple-table.doc", 0.45, -1},
                      RecoveryKillCase{16, "simple-table.doc", 0.75, 0.1},
                      RecoveryKillCase{21, "simple-table.doc", 1.2, 0.55}));

// The files a recovery cut short leaves at each of its steps, made from a lost session and an
// unkilled recovery of it: the next open offers the choice, and recovering brings back the
// whole script.
TEST(KilledRecovery, ResumesFromEveryStepItCanBeCutAt) {
  const KillCase c{5, "SampleDoc.doc"};
  if (!std::filesystem::exists(doctest::CorpusDocument(c.file))) GTEST_SKIP() << "no corpus";
  double duration = 0;
  const std::vector<Stories> states = ReferenceStates(c.seed, c.file, &duration);
  ASSERT_EQ(static_cast<size_t>(kActions + 1), states.size());
  testsupport::TempFolder lost_folder("dockillcut");
  const auto path = doctest::CopyIn(doctest::CorpusDocument(c.file), lost_folder.path());
  const LostSession lost = EditAndKill(c, lost_folder.path(), path, duration, true);
  ASSERT_EQ(kActions, lost.ended);
  const std::string prefix = std::to_string(lost.session.number);
  testsupport::TestBinding lost_binding(lost_folder.path());
  const auto session_file = [&](const testsupport::TestBinding& binding, const char* name) {
    return binding.SessionFile(prefix + name);
  };
  // The document's WordDocument stream is s bytes; the lost copy appended the rest.
  uint32_t s = 0;
  {
    VFile file;
    const std::u16string wide = OleWidePath(path.string());
    ASSERT_EQ(kOk, file.SetPath(wide.c_str()));
    OleStorage storage = nullptr;
    ASSERT_EQ(kOk, OleOpenStorage(&file, 0, &storage));
    s = StreamSizeNoCase(storage, "WordDocument");
    OleCloseStorage(storage);
  }
  const std::string lost_copy = doctest::ReadFileBytes(session_file(lost_binding, "WdDoc.qrn"));
  ASSERT_GT(lost_copy.size(), s) << "the script typed text";
  const std::string appended = lost_copy.substr(s);
  // An unkilled recovery: its copy is the fresh one as the set-up leaves it, then the kept text.
  testsupport::TempFolder scratch("dockillcutref");
  CopyFolder(lost_folder.path(), scratch.path());
  ASSERT_EQ(kOk, RecoverAndKill(scratch.path(), scratch.path() / path.filename(), lost.session, -1)
                     .result);
  const std::string recovered =
      doctest::ReadFileBytes(session_file(testsupport::TestBinding(scratch.path()), "WdDoc.qrn"));
  ASSERT_GE(recovered.size(), s + appended.size());
  ASSERT_EQ(appended, recovered.substr(recovered.size() - appended.size()));
  const std::string set_up = recovered.substr(0, recovered.size() - appended.size());

  struct Step {
    const char* what;
    std::string word_document;  // the WordDocument copy's bytes
    bool copy;                  // whether there is a WordDocument copy
    bool kept;                  // "recovery.qrn" holds the appended bytes
    bool kept_half;             // the kept text's part file holds half of them
  };
  const Step steps[] = {
      {"the kept text half written", lost_copy, true, false, true},
      {"the kept text whole, the lost copy still there", lost_copy, true, true, false},
      {"the lost copy gone, the fresh one not made", "", false, true, false},
      {"the fresh copy half made", set_up.substr(0, s / 2), true, true, false},
      {"the fresh copy set up and grown", set_up, true, true, false},
      {"the kept text appended, the replay under way", recovered, true, false, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    testsupport::TempFolder folder("dockillstep");
    CopyFolder(lost_folder.path(), folder.path());
    testsupport::TestBinding binding(folder.path());
    const auto document = folder.path() / path.filename();
    std::filesystem::remove(session_file(binding, "WdDoc.qrn"));
    if (step.copy) doctest::WriteFileBytes(session_file(binding, "WdDoc.qrn"), step.word_document);
    if (step.kept) doctest::WriteFileBytes(session_file(binding, "recovery.qrn"), appended);
    if (step.kept_half) {
      doctest::WriteFileBytes(session_file(binding, "recoveryPart.qrn"),
                              appended.substr(0, appended.size() / 2));
    }
    ASSERT_EQ(kOk, WriteSavedState(prefix.c_str(), &binding, kStateRecovering));
    {
      DWordModel asked(&binding);
      EXPECT_EQ(docErrUnsavedSame, OpenSession(&asked, document, &binding, lost.session, 0));
    }
    DWordModel model(&binding);
    ASSERT_EQ(kOk, OpenSession(&model, document, &binding, lost.session, kOpenRecover));
    ASSERT_EQ(kActions, MatchingState(&model, states));
    ExpectUndoAndRedo(&model, states, kActions);
    model.Close();
    EXPECT_FALSE(std::filesystem::exists(session_file(binding, "recovery.qrn")));
  }
}

// ---- Kills after and inside a save.

// A child's report of its session (number and checksum) in the folder, replaced whole so that a
// kill never leaves half of one; and the parent's reading of it.
void TellSession(IModel* model, const std::filesystem::path& folder) {
  DSessionRecord session{};
  model->GetSession(&session);
  {
    std::ofstream out(folder / "session.part", std::ios::trunc);
    out << session.number << " " << session.checksum << "\n";
  }
  std::filesystem::rename(folder / "session.part", folder / "session");
}

DSessionRecord ToldSession(const std::filesystem::path& folder) {
  DSessionRecord session{};
  std::ifstream(folder / "session") >> session.number >> session.checksum;
  std::filesystem::remove(folder / "session");
  return session;
}

// A child runs the step and ends with SIGKILL (or exits when the step fails); the session it
// told.
DSessionRecord RunKilled(const std::filesystem::path& folder, const std::function<void()>& step) {
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    step();
    raise(SIGKILL);
    _exit(3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  return ToldSession(folder);
}

// The saved file opens in the model with the text, and antiword finds the words in it.
void ExpectSavedText(testsupport::TestBinding* binding, const std::filesystem::path& saved,
                     const std::u16string& text, const std::string& words) {
  EXPECT_EQ(0u, std::filesystem::file_size(saved) % 512);
  DWordModel reopened(binding);
  ASSERT_EQ(kOk, LoadModel(&reopened, saved, binding));
  EXPECT_TRUE(EditedStories(&reopened)[0] == text);
  reopened.Close();
  if (doctest::Shell("command -v antiword").empty()) GTEST_SKIP() << "antiword is not installed";
  const std::string shown = doctest::Shell("antiword -w 0 " + doctest::Quote(saved) + " 2>&1");
  EXPECT_NE(std::string::npos, shown.find(words)) << shown.substr(0, 300);
}

QRESULT SaveAsPath(IModel* model, const std::filesystem::path& path) {
  VFile target;
  const std::u16string wide = OleWidePath(path.string());
  QRESULT result = target.SetPath(wide.c_str());
  return result == kOk ? model->SaveAs(&target, 0) : result;
}

// A model whose save into the file is cut short by a kill: its preparation has been journalled
// and the saved state says saving, the document file is as it was.
class KilledInSave : public DWordModel {
 public:
  using DWordModel::DWordModel;
  QRESULT SaveToFile(VFile*, uint32_t, uint32_t*) override {
    raise(SIGKILL);
    return kOk;
  }
};

struct SaveKillCase {
  const char* fixture;
  uint32_t seed;
  bool kill_in_save;  // killed inside the save, else after the keys typed after it
};

// Five keys typed at a plain position of the main text, then the caret moved on.
QRESULT TypeFiveKeys(IModel* m, std::mt19937* random) {
  const uint32_t at = PlainPosition(EditedStories(m)[0], random);
  QRESULT result = Select(m, 0, {{at, at}});
  for (const char16_t* key : {u"Q", u"u", u"i", u"l", u"\r"}) {
    if (result == kOk) result = Type(m, key);
  }
  return result == kOk ? Select(m, 0, {{0, 0}}) : result;
}

// The script of a save case: 20 actions, a save, five keys (and the caret moved on).  With
// the model that is killed in its save, the script ends in the save.
// edits: the undo steps before the save.
QRESULT RunSaveScript(DWordModel* m, const SaveKillCase& c, std::vector<Stories>* states,
                      uint32_t* edits = nullptr) {
  std::mt19937 random(c.seed);
  QRESULT result = kOk;
  for (int i = 0; result == kOk && i < 20; ++i) {
    result = RunAction(m, &random);
    if (states != nullptr) states->push_back(EditedStories(m));
  }
  if (edits != nullptr) *edits = m->GetWordState()->GetCurrentEditCount();
  if (result == kOk) result = m->Save(0, 0);
  if (result == kOk) result = TypeFiveKeys(m, &random);
  if (states != nullptr) states->push_back(EditedStories(m));
  return result;
}

class KilledAroundSave : public ::testing::TestWithParam<SaveKillCase> {};

// The process ends without closing (SIGKILL) right after five keys typed after a save into the
// document's own file, or inside the save once its preparation is journalled; the next start
// opens the document with the session's record and recovers.  After the save the keys are
// back as typed (they went into the rest of the append region below the saved stream's size
// and came back as "_"); inside the save every action before it is back with exactly its undo
// steps, none for the save's preparation.
TEST_P(KilledAroundSave, RecoveryShowsWhatTheUnkilledSessionShowed) {
  const SaveKillCase c = GetParam();
  // The reference: the same script in this process.
  std::vector<Stories> states;
  uint32_t edits = 0;
  {
    testsupport::TempFolder folder("docsavekillref");
    testsupport::TestBinding binding(folder.path());
    const auto path = doctest::CopyIn(doctest::FixturePath(c.fixture), folder.path());
    DWordModel model(&binding);
    ASSERT_EQ(kOk, LoadModel(&model, path, &binding));
    states.push_back(EditedStories(&model));
    ASSERT_EQ(kOk, RunSaveScript(&model, c, &states, &edits));
    model.Close();
  }
  ASSERT_EQ(22u, states.size());
  testsupport::TempFolder folder("docsavekill");
  const auto path = doctest::CopyIn(doctest::FixturePath(c.fixture), folder.path());
  const std::string original = doctest::ReadFileBytes(path);
  const DSessionRecord session = RunKilled(folder.path(), [&] {
    testsupport::TestBinding binding(folder.path());
    std::unique_ptr<DWordModel> model(c.kill_in_save ? new KilledInSave(&binding)
                                                     : new DWordModel(&binding));
    if (LoadModel(model.get(), path, &binding) != kOk) _exit(1);
    TellSession(model.get(), folder.path());
    if (RunSaveScript(model.get(), c, nullptr) != kOk) _exit(2);
    // The session after the save, whose checksum the next start has.
    TellSession(model.get(), folder.path());
  });
  ASSERT_NE(0u, session.number);

  testsupport::TestBinding binding(folder.path());
  DWordModel model(&binding);
  ASSERT_EQ(kOk, OpenSession(&model, path, &binding, session, kOpenRecover));
  if (c.kill_in_save) {
    EXPECT_EQ(original, doctest::ReadFileBytes(path)) << "the document file as it was";
    ASSERT_TRUE(EditedStories(&model) == states[20]) << "the 20 actions before the save";
    EXPECT_EQ(edits, model.GetWordState()->GetCurrentEditCount());
    EXPECT_EQ(edits, model.GetWordState()->GetMaximumEditCount());
    // Undone to the original, nothing more is left to undo; redone to the actions again.
    for (uint32_t n = 0; n < edits; ++n) ASSERT_EQ(kOk, model.Undo()) << n;
    EXPECT_TRUE(EditedStories(&model) == states[0]) << "undone to the original";
    uint32_t more = 1;
    ASSERT_EQ(kOk, model.IsCommandAvailable(kCommandUndo, &more));
    EXPECT_EQ(0u, more) << "an undo step of the save's own";
    for (uint32_t n = 0; n < edits; ++n) ASSERT_EQ(kOk, model.Redo()) << n;
    EXPECT_TRUE(EditedStories(&model) == states[20]) << "redone";
  } else {
    const std::u16string shown = EditedStories(&model)[0];
    EXPECT_EQ(std::u16string::npos, shown.find(u'_'));
    ASSERT_TRUE(EditedStories(&model) == states[21]) << "the keys typed after the save";
    ExpectUndoAndRedo(&model, {states[20], states[21]}, 1);
  }
  model.Close();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, KilledAroundSave,
                         ::testing::Values(SaveKillCase{"commands.doc", 3, false},
                                           SaveKillCase{"commands.doc", 9, false},
                                           SaveKillCase{"notes_fixture.doc", 4, false},
                                           SaveKillCase{"notes_fixture.doc", 4, true},
                                           SaveKillCase{"notes_fixture.doc", 11, true},
                                           SaveKillCase{"commands.doc", 5, true}));

// ---- What killed saves and loads leave.

// A copy of the fixture whose "Data" stream ends in 24 MB of padding that nothing points at,
// so that copying it (into a load's session, or the file at a save's start) takes long enough
// to be killed in.
std::filesystem::path PaddedCopy(const char* fixture, const std::filesystem::path& folder) {
  const auto path = doctest::CopyIn(doctest::FixturePath(fixture), folder);
  VFile file;
  const std::u16string wide = OleWidePath(path.string());
  OleStorage storage = nullptr;
  EXPECT_EQ(kOk, file.SetPath(wide.c_str()));
  EXPECT_EQ(kOk, OleOpenStorage(&file, 1, &storage));
  OleStream stream = nullptr;
  EXPECT_EQ(kOk, OleOpenStream(storage, "Data", &stream));
  std::vector<uint8_t> bytes(OleGetStreamSize(stream));
  uint32_t got = 0;
  EXPECT_EQ(kOk, OleReadStream(stream, static_cast<uint32_t>(bytes.size()), bytes.data(), &got));
  OleCloseStream(stream);
  bytes.resize(bytes.size() + (24u << 20), 0);
  VFile source;
  EXPECT_EQ(kOk, OleTempFileWith(&source, bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(kOk, OleDeleteStream(storage, "Data"));
  EXPECT_EQ(kOk, OleWriteStreamFromFile(storage, "Data", &source));
  EXPECT_EQ(kOk, OleCloseStorage(storage));
  return path;
}

// Names in the folder that start with the text.
std::vector<std::string> NamesStarting(const std::filesystem::path& folder, const std::string& start,
                                       const std::string& end = "") {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(start, 0) == 0 && name.size() >= end.size() &&
        name.compare(name.size() - end.size(), end.size(), end) == 0) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A child runs the step; it is killed as soon as a new file whose name matches appears in the
// folder (the step under way), or ends by itself when the step is over first.
void KillWhenFileAppears(const std::filesystem::path& folder, const std::string& start,
                         const std::string& end, const std::function<void()>& step) {
  const std::vector<std::string> before = NamesStarting(folder, start, end);
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    step();
    for (;;) pause();
  }
  int status = 0;
  while (NamesStarting(folder, start, end) == before && waitpid(child, &status, WNOHANG) == 0) {
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
}

// True when a file of the folder whose name ends so holds a whole UTF-16 path ending in
// ".tmp" and its terminator: a save's temporary noted, not only the note begun.
bool TemporaryNoted(const std::filesystem::path& folder, const std::string& end) {
  static const std::string kTail(".\0t\0m\0p\0\0\0", 10);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < end.size() || name.compare(name.size() - end.size(), end.size(), end) != 0) continue;
    const std::string bytes = doctest::ReadFileBytes(entry.path());
    if (bytes.size() >= kTail.size() && bytes.compare(bytes.size() - kTail.size(), kTail.size(), kTail) == 0) {
      return true;
    }
  }
  return false;
}

// A save into the document's own file killed while it copies the document into its rebuilt
// file beside it: the temporary stays there until the next start (which opens the session
// with recovery) removes it; files of like names that are not the session's stay, and the
// copy itself (made without a name until whole) leaves no ".qrn-copy-" file.
TEST(KilledSave, TheNextStartRemovesTheSavesTemporaries) {
  testsupport::TempFolder folder("docsavetemp");
  const auto path = PaddedCopy("commands.doc", folder.path());
  const std::string original = doctest::ReadFileBytes(path);
  // A user's files of like names.
  doctest::WriteFileBytes(folder.path() / "qrnFFFF.tmp", "the user's");
  doctest::WriteFileBytes(folder.path() / ".qrn-copy-user01", "the user's");
  // Killed once the save has noted its rebuilt file and is copying the document into it.
  const auto sessions = testsupport::TestBinding(folder.path()).SessionFile("x").parent_path();
  std::filesystem::create_directories(sessions);
  // The kill waits for the note to hold the temporary's whole name: the file appears a moment
  // before its name is written, and a kill between the two leaves a temporary no note names.
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    testsupport::TestBinding binding(folder.path());
    DWordModel model(&binding);
    if (LoadModel(&model, path, &binding) != kOk) _exit(1);
    TellSession(&model, folder.path());
    if (Select(&model, 0, {{0, 0}}) != kOk || Type(&model, u"Quillwort ") != kOk) _exit(2);
    if (Select(&model, 0, {{0, 0}}) != kOk) _exit(2);
    model.Save(0, 0);
    _exit(3);
  }
  int status = 0;
  while (!TemporaryNoted(sessions, "SaveFiles.qrn") && waitpid(child, &status, WNOHANG) == 0) {
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  const DSessionRecord session = ToldSession(folder.path());
  ASSERT_NE(0u, session.number);
  const std::vector<std::string> left = NamesStarting(folder.path(), "qrn", ".tmp");
  ASSERT_EQ(2u, left.size()) << "the kill came after the save's temporary went";
  EXPECT_EQ(original, doctest::ReadFileBytes(path)) << "the document as it was";
  EXPECT_EQ(1u, NamesStarting(folder.path(), ".qrn-copy").size()) << "the user's only";

  testsupport::TestBinding binding(folder.path());
  DWordModel model(&binding);
  ASSERT_EQ(kOk, OpenSession(&model, path, &binding, session, kOpenRecover));
  EXPECT_NE(std::u16string::npos, EditedStories(&model)[0].find(u"Quillwort"));
  EXPECT_EQ(std::vector<std::string>{"qrnFFFF.tmp"}, NamesStarting(folder.path(), "qrn", ".tmp"));
  EXPECT_EQ("the user's", doctest::ReadFileBytes(folder.path() / "qrnFFFF.tmp"));
  EXPECT_EQ("the user's", doctest::ReadFileBytes(folder.path() / ".qrn-copy-user01"));
  model.Close();
}

// A load killed while it copies the document's streams into the session leaves copies of a
// session that has no saved state and that no one can open; the next start (a load of another
// document) removes them, and leaves a live session's files and a killed session's with
// unsaved edits.
TEST(KilledLoad, TheNextStartRemovesSessionsThatOwnNothing) {
  testsupport::TempFolder folder("docloadkill");
  testsupport::TestBinding binding(folder.path());
  const auto sessions = binding.SessionFile("x").parent_path();
  std::filesystem::create_directories(sessions);
  // A session killed with unsaved edits.
  const auto edited = doctest::CopyIn(doctest::FixturePath("notes_fixture.doc"), folder.path(), "edited.doc");
  const LostSession lost = EditAndKill(KillCase{4, "notes_fixture.doc"}, folder.path(), edited, 0, true);
  ASSERT_NE(0u, lost.session.number);
  const std::string lost_prefix = std::to_string(lost.session.number);
  // A live session.
  const auto live_path = doctest::CopyIn(doctest::FixturePath("word_stepping.doc"), folder.path(), "live.doc");
  DWordModel live(&binding);
  ASSERT_EQ(kOk, LoadModel(&live, live_path, &binding));
  DSessionRecord live_session{};
  live.GetSession(&live_session);
  const std::string live_prefix = std::to_string(live_session.number);
  // The load killed while it copies the Data stream (a loaded machine may let it run on past
  // the copies: then it is tried again).
  const auto padded = PaddedCopy("commands.doc", folder.path());
  std::string orphan;
  for (int attempt = 0; attempt < 5 && orphan.empty(); ++attempt) {
    KillWhenFileAppears(sessions, "", "Data.qrn", [&] {
      testsupport::TestBinding child_binding(folder.path());
      DWordModel model(&child_binding);
      LoadModel(&model, padded, &child_binding);
      _exit(3);
    });
    for (const std::string& name : NamesStarting(sessions, "", "WdDoc.qrn")) {
      const std::string prefix = name.substr(0, name.size() - 9);
      if (prefix != lost_prefix && prefix != live_prefix &&
          !std::filesystem::exists(sessions / (prefix + "SavedState.qrn"))) {
        orphan = prefix;
      }
    }
  }
  ASSERT_FALSE(orphan.empty()) << "no load was killed with its copies made";
  // A session with unsaved edits whose deletion was cut short after its text went (it can
  // never be opened), and one of another format's model with unsaved edits (only its saved
  // state and change journal have names this model knows).
  for (const char* name : {"SavedState.qrn", "GChange.qrn", "Table.qrn", "PTChange.qrn"}) {
    std::filesystem::copy_file(sessions / (lost_prefix + name), sessions / (std::string("434343") + name));
  }
  for (const char* name : {"SavedState.qrn", "GChange.qrn"}) {
    std::filesystem::copy_file(sessions / (lost_prefix + name), sessions / (std::string("424242") + name));
  }

  const auto other = doctest::CopyIn(doctest::FixturePath("bounded_style_loop.doc"), folder.path(), "other.doc");
  DWordModel next(&binding);
  ASSERT_EQ(kOk, LoadModel(&next, other, &binding));
  for (const char* name : {"WdDoc.qrn", "Table.qrn", "Data.qrn"}) {
    EXPECT_FALSE(std::filesystem::exists(sessions / (orphan + name))) << name << " of no session";
  }
  EXPECT_TRUE(std::filesystem::exists(sessions / (live_prefix + "WdDoc.qrn"))) << "a live session's";
  EXPECT_TRUE(std::filesystem::exists(sessions / (lost_prefix + "SavedState.qrn")));
  EXPECT_TRUE(std::filesystem::exists(sessions / (lost_prefix + "GChange.qrn")));
  EXPECT_TRUE(NamesStarting(sessions, "434343").empty()) << "a session that can never open";
  EXPECT_TRUE(std::filesystem::exists(sessions / "424242SavedState.qrn")) << "another model's";
  EXPECT_TRUE(std::filesystem::exists(sessions / "424242GChange.qrn")) << "another model's";
  next.Close();
  live.Close();
  // The killed session is still offered and recovers.
  DWordModel recovered(&binding);
  EXPECT_EQ(docErrUnsavedSame, OpenSession(&recovered, edited, &binding, lost.session, 0));
}

// ---- Typing killed before anything ended it.

// How many seeded kills a kill test makes: PENWICK_KILLS, or the test's own count.
int KillCount(int fallback) {
  const char* given = std::getenv("PENWICK_KILLS");
  const int n = given != nullptr ? std::atoi(given) : 0;
  return n > 0 ? n : fallback;
}

// A child types a word key by key into a corpus document with no caret move, the journals'
// write timer firing every few keys as at a pause in the typing, and kills itself at a seeded
// key.  The recovery shows every key typed before the last pause, never more than were typed
// and each once, and one undo takes all of the typing back.  Counted over the seeds: files
// that did not recover, typing lost, typing doubled or garbled.
TEST(KilledTyping, RecoveryGivesBackTheTypingUpToItsLastPause) {
  const char* files[] = {"SampleDoc.doc", "simple-table.doc"};
  for (const char* name : files) {
    if (!std::filesystem::exists(doctest::CorpusDocument(name))) GTEST_SKIP() << "no corpus";
  }
  std::map<std::string, std::u16string> originals;
  for (const char* name : files) {
    testsupport::TempFolder folder("doctyperef");
    testsupport::TestBinding binding(folder.path());
    const auto path = doctest::CopyIn(doctest::CorpusDocument(name), folder.path());
    DWordModel model(&binding);
    ASSERT_EQ(kOk, LoadModel(&model, path, &binding));
    originals[name] = EditedStories(&model)[0];
    model.Close();
  }
  const int kills = KillCount(12);
  int damaged = 0, lost = 0, garbled = 0, undo_wrong = 0, checked = 0;
  for (int seed = 1; seed <= kills; ++seed) {
    const char* name = files[seed % 2];
    SCOPED_TRACE(name + std::string(" seed ") + std::to_string(seed));
    const std::u16string& original = originals[name];
    std::mt19937 random(static_cast<uint32_t>(seed));
    const uint32_t at = PlainPosition(original, &random);
    std::u16string word;
    const int keys = 3 + static_cast<int>(random() % 18);
    for (int k = 0; k < keys; ++k) word += static_cast<char16_t>(u'a' + random() % 26);
    const int pause = 1 + static_cast<int>(random() % 4);
    const int kill_after = 1 + static_cast<int>(random() % keys);

    testsupport::TempFolder folder("doctypekill");
    const auto path = doctest::CopyIn(doctest::CorpusDocument(name), folder.path());
    const auto paused_file = folder.path() / "paused";
    const DSessionRecord session = RunKilled(folder.path(), [&] {
      testsupport::HarnessBinding binding(folder.path());
      DWordModel model(&binding);
      if (LoadModel(&model, path, &binding) != kOk) _exit(1);
      TellSession(&model, folder.path());
      if (Select(&model, 0, {{at, at}}) != kOk) _exit(2);
      for (int k = 0; k < kill_after; ++k) {
        if (Type(&model, word.substr(k, 1)) != kOk) _exit(2);
        if ((k + 1) % pause == 0) {
          const uint32_t write = model.GetPendingWriteTimer();
          if (write == kNone || !binding.timers.Fire(write)) _exit(4);
          std::ofstream(folder.path() / "paused.part") << k + 1;
          std::filesystem::rename(folder.path() / "paused.part", paused_file);
        }
      }
    });
    ASSERT_NE(0u, session.number);
    int paused = 0;
    std::ifstream(paused_file) >> paused;
    testsupport::TestBinding binding(folder.path());
    DWordModel model(&binding);
    ++checked;
    if (OpenSession(&model, path, &binding, session, kOpenRecover) != kOk) {
      ++damaged;
      continue;
    }
    const std::u16string shown = EditedStories(&model)[0];
    int reached = -1;
    for (int j = 0; j <= kill_after; ++j) {
      if (shown == original.substr(0, at) + word.substr(0, j) + original.substr(at)) reached = j;
    }
    if (reached < 0) {
      ++garbled;
    } else if (reached < paused) {
      ++lost;
    }
    if (reached > 0) {
      if (model.Undo() != kOk || EditedStories(&model)[0] != original) ++undo_wrong;
    }
    model.Close();
  }
  RecordProperty("kills", checked);
  EXPECT_EQ(kills, checked);
  EXPECT_EQ(0, damaged) << "sessions that did not recover";
  EXPECT_EQ(0, lost) << "typing lost before its last pause";
  EXPECT_EQ(0, garbled) << "typing doubled or garbled";
  EXPECT_EQ(0, undo_wrong) << "typing not taken back in one undo step";
}

// ---- Save As that fails or is killed.

// The names in a folder that start with a prefix.
std::vector<std::string> NamesWith(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

// Save As over an existing file on a volume with no room left for it (the process may not
// write past 20000 bytes into any file): the save fails, the file it was to replace is as it
// was and nothing is left beside it; once there is room, Save As elsewhere writes the edit.
TEST(FailedSaveAs, LeavesTheFileItWasToReplaceAsItWas) {
  if (!std::filesystem::exists(doctest::CorpusDocument("SampleDoc.doc"))) GTEST_SKIP() << "no corpus";
  testsupport::TempFolder folder("docsaveasfull");
  const auto path = doctest::CopyIn(doctest::CorpusDocument("SampleDoc.doc"), folder.path());
  const auto other = folder.path() / "other.doc";
  const std::string kept = doctest::ReadFileBytes(doctest::CorpusDocument("simple-table.doc"));
  ASSERT_LT(kept.size(), 20000u);
  doctest::WriteFileBytes(other, kept);
  const auto later = folder.path() / "later.doc";
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    testsupport::TestBinding binding(folder.path());
    DWordModel model(&binding);
    if (LoadModel(&model, path, &binding) != kOk) _exit(1);
    if (Select(&model, 0, {{0, 0}}) != kOk || Type(&model, u"Quillwort ") != kOk) _exit(2);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t room = limit.rlim_cur;
    limit.rlim_cur = 20000;
    setrlimit(RLIMIT_FSIZE, &limit);
    if (SaveAsPath(&model, other) == kOk) _exit(3);
    limit.rlim_cur = room;
    setrlimit(RLIMIT_FSIZE, &limit);
    if (SaveAsPath(&model, later) != kOk) _exit(4);
    model.Close();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "3: the save into a full volume succeeded; 4: the later one failed";
  ASSERT_TRUE(std::filesystem::exists(other)) << "the file to be replaced was deleted";
  EXPECT_TRUE(doctest::ReadFileBytes(other) == kept) << "the file to be replaced was changed";
  EXPECT_TRUE(NamesWith(folder.path(), ".qrn-copy").empty());
  testsupport::TestBinding binding(folder.path());
  DWordModel reopened(&binding);
  ASSERT_EQ(kOk, LoadModel(&reopened, later, &binding));
  EXPECT_EQ(0u, EditedStories(&reopened)[0].find(u"Quillwort "));
  reopened.Close();
}

// Save As killed at seeded moments, to a new name and over an existing file: the target is
// then missing (a new name), the file it replaces as it was, or the saved document whole with
// the edit; never empty or damaged.
TEST(KilledSaveAs, LeavesNoFileOrAWholeOne) {
  if (!std::filesystem::exists(doctest::CorpusDocument("SampleDoc.doc"))) GTEST_SKIP() << "no corpus";
  const std::string kept = doctest::ReadFileBytes(doctest::CorpusDocument("simple-table.doc"));
  const int kills = KillCount(12);
  int damaged = 0, empty = 0, whole = 0;
  double duration = 0.1;
  for (int seed = 0; seed < kills; ++seed) {
    const bool over = seed % 2 == 1;
    SCOPED_TRACE((over ? "over a file, seed " : "new name, seed ") + std::to_string(seed));
    testsupport::TempFolder folder("docsaveaskill");
    const auto path = doctest::CopyIn(doctest::CorpusDocument("SampleDoc.doc"), folder.path());
    const auto target = folder.path() / "saved as.doc";
    if (over) doctest::WriteFileBytes(target, kept);
    const auto ready = folder.path() / "ready";
    const auto took = folder.path() / "took";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      testsupport::TestBinding binding(folder.path());
      DWordModel model(&binding);
      if (LoadModel(&model, path, &binding) != kOk) _exit(1);
      if (Select(&model, 0, {{0, 0}}) != kOk || Type(&model, u"Quillwort ") != kOk) _exit(2);
      if (Select(&model, 0, {{0, 0}}) != kOk) _exit(2);
      std::ofstream(ready).close();
      const auto begun = std::chrono::steady_clock::now();
      if (SaveAsPath(&model, target) != kOk) _exit(3);
      std::ofstream(took) << std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
      for (;;) pause();
    }
    int status = 0;
    while (!std::filesystem::exists(ready) && waitpid(child, &status, WNOHANG) == 0) usleep(100);
    usleep(static_cast<useconds_t>(duration * 1.2 * ((seed * 37) % 100) / 100.0 * 1e6));
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    double seconds = 0;
    if (std::ifstream(took) >> seconds) duration = seconds;
    if (!std::filesystem::exists(target)) {
      if (over) ++damaged;
      continue;
    }
    const std::string bytes = doctest::ReadFileBytes(target);
    if (bytes.empty()) {
      ++empty;
      continue;
    }
    if (over && bytes == kept) continue;
    testsupport::TestBinding binding(folder.path() / "check");
    std::filesystem::create_directories(folder.path() / "check");
    DWordModel saved(&binding);
    if (LoadModel(&saved, target, &binding) != kOk ||
        EditedStories(&saved)[0].find(u"Quillwort ") != 0) {
      ++damaged;
    } else {
      ++whole;
    }
    saved.Close();
  }
  RecordProperty("whole", whole);
  EXPECT_EQ(0, empty) << "empty files left";
  EXPECT_EQ(0, damaged) << "files damaged or without the edit, or the file to be replaced lost";
}

// In-place saves killed at seeded moments: the file is the old one or the saved one, whole,
// and the next start (with the session's record as the program last wrote it) shows the edit
// exactly once.
TEST(KilledSave, TheEditIsThereOnceWhereverTheSaveWasCut) {
  if (!std::filesystem::exists(doctest::CorpusDocument("SampleDoc.doc"))) GTEST_SKIP() << "no corpus";
  const int kills = KillCount(12);
  int damaged = 0, lost = 0, doubled = 0;
  double duration = 0.1;
  for (int seed = 0; seed < kills; ++seed) {
    SCOPED_TRACE(seed);
    testsupport::TempFolder folder("docsavekill");
    const auto path = doctest::CopyIn(doctest::CorpusDocument("SampleDoc.doc"), folder.path());
    const auto ready = folder.path() / "ready";
    const auto took = folder.path() / "took";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      testsupport::TestBinding binding(folder.path());
      DWordModel model(&binding);
      if (LoadModel(&model, path, &binding) != kOk) _exit(1);
      if (Select(&model, 0, {{0, 0}}) != kOk || Type(&model, u"Quillwort ") != kOk) _exit(2);
      if (Select(&model, 0, {{0, 0}}) != kOk) _exit(2);
      TellSession(&model, folder.path());
      std::ofstream(ready).close();
      const auto begun = std::chrono::steady_clock::now();
      if (model.Save(0, 0) != kOk) _exit(3);
      // The program writes the session's record after the save.
      TellSession(&model, folder.path());
      std::ofstream(took) << std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
      for (;;) pause();
    }
    int status = 0;
    while (!std::filesystem::exists(ready) && waitpid(child, &status, WNOHANG) == 0) usleep(100);
    usleep(static_cast<useconds_t>(duration * 1.2 * ((seed * 37) % 100) / 100.0 * 1e6));
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    double seconds = 0;
    if (std::ifstream(took) >> seconds) duration = seconds;
    const DSessionRecord session = ToldSession(folder.path());
    ASSERT_NE(0u, session.number);
    testsupport::TestBinding binding(folder.path());
    DWordModel model(&binding);
    if (OpenSession(&model, path, &binding, session, kOpenRecover) != kOk) {
      ++damaged;
      continue;
    }
    const std::u16string shown = EditedStories(&model)[0];
    if (shown.rfind(u"Quillwort Quillwort ", 0) == 0) {
      ++doubled;
    } else if (shown.rfind(u"Quillwort ", 0) != 0) {
      ++lost;
    }
    model.Close();
  }
  EXPECT_EQ(0, damaged) << "files or sessions that did not open";
  EXPECT_EQ(0, lost) << "the edit lost";
  EXPECT_EQ(0, doubled) << "the edit redone over the saved file";
}

// ---- A session on a volume that fills.

// Mounts a tmpfs of the size on the folder, visible to this process only.
bool MountSmallVolume(const std::filesystem::path& folder, const char* size) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string options = std::string("size=") + size;
  return mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Fills the volume of the folder with a file, but for about room bytes.
void FillVolume(const std::filesystem::path& filler, size_t room) {
  {
    std::ofstream out(filler, std::ios::binary);
    const std::string block(4096, 'f');
    while (out.write(block.data(), block.size())) {
    }
  }
  const uintmax_t size = std::filesystem::file_size(filler);
  std::filesystem::resize_file(filler, size > room ? size - room : 0);
}

constexpr int kFullVolumeSkip = 77;

// Editing a document whose session lies on a volume that runs full (seeded room left): an
// action either answers OK and is in the journals, or fails and is taken back (the document
// shows what it showed before it); the room freed at a seeded action, editing goes on.  The
// process then ends without a close, as a kill leaves it; the next start recovers exactly the
// actions that answered OK.
TEST(FullVolume, EveryActionThatAnsweredOkIsRecovered) {
  if (!std::filesystem::exists(doctest::CorpusDocument("SampleDoc.doc"))) GTEST_SKIP() << "no corpus";
  const int kills = KillCount(8);
  int not_opened = 0, differing = 0, kept_failures = 0, failures = 0;
  for (int seed = 1; seed <= kills; ++seed) {
    // The room left on the volume, and the action after which the room is freed.
    const size_t room = seed <= 3 ? size_t{2000} * seed * seed : 500 + (static_cast<size_t>(seed) * 7919) % 40000;
    const int freed_at = 20 + seed % 15;
    SCOPED_TRACE(room);
    testsupport::TempFolder folder("docfull");
    const auto volume = folder.path() / "volume";
    std::filesystem::create_directories(volume);
    const auto report = folder.path() / "report";
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      if (!MountSmallVolume(volume, "512k")) _exit(kFullVolumeSkip);
      const auto path = doctest::CopyIn(doctest::CorpusDocument("SampleDoc.doc"), volume);
      std::ofstream out(report);
      DSessionRecord session{};
      std::vector<Stories> states;
      int failed = 0, taken_back = 0;
      fflush(nullptr);
      const pid_t editor = fork();
      if (editor == 0) {
        testsupport::TestBinding binding(volume);
        DWordModel model(&binding);
        if (LoadModel(&model, path, &binding) != kOk) _exit(1);
        model.GetSession(&session);
        TellSession(&model, folder.path());
        FillVolume(volume / "filler", room);
        std::ofstream states_out(folder.path() / "states", std::ios::binary);
        std::mt19937 random(static_cast<uint32_t>(room));
        for (int i = 0; i < 40; ++i) {
          if (i == freed_at) std::filesystem::remove(volume / "filler");
          const Stories before = EditedStories(&model);
          const QRESULT result = RunAction(&model, &random);
          const Stories after = EditedStories(&model);
          if (result != kOk) {
            ++failed;
            if (after == before) ++taken_back;
          }
          states_out << (result == kOk ? "ok " : "failed ") << i << "\n";
          states_out.flush();
          std::ofstream last(folder.path() / "last.part", std::ios::binary | std::ios::trunc);
          const std::u16string& text = after[0];
          last.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size() * 2));
          last.close();
          std::filesystem::rename(folder.path() / "last.part", folder.path() / "last");
        }
        std::ofstream(folder.path() / "counts") << failed << " " << taken_back;
        _exit(0);  // no close: the session stays as a kill leaves it
      }
      int status = 0;
      waitpid(editor, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) _exit(2);
      session = ToldSession(folder.path());
      testsupport::TestBinding binding(volume);
      DWordModel model(&binding);
      const QRESULT opened = OpenSession(&model, path, &binding, session, kOpenRecover);
      std::ifstream last_in(folder.path() / "last", std::ios::binary);
      std::string raw((std::istreambuf_iterator<char>(last_in)), std::istreambuf_iterator<char>());
      std::u16string last(raw.size() / 2, u'\0');
      std::memcpy(last.data(), raw.data(), last.size() * 2);
      int failed_count = 0, back = 0;
      std::ifstream(folder.path() / "counts") >> failed_count >> back;
      out << opened << " " << (opened == kOk && EditedStories(&model)[0] == last ? 1 : 0) << " "
          << failed_count << " " << back << "\n";
      out.close();
      if (opened == kOk) model.Close();
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kFullVolumeSkip) GTEST_SKIP() << "no small volume can be mounted here";
    ASSERT_EQ(0, WEXITSTATUS(status));
    QRESULT opened = 1;
    int same = 0, failed = 0, back = 0;
    std::ifstream(report) >> opened >> same >> failed >> back;
    failures += failed;
    if (opened != kOk) ++not_opened;
    if (same != 1) ++differing;
    kept_failures += failed - back;
  }
  RecordProperty("refused", failures);
  EXPECT_GT(failures, 0) << "no action met a full volume";
  EXPECT_EQ(0, not_opened) << "sessions the next start could not open";
  EXPECT_EQ(0, differing) << "recoveries that differ from what the last action left";
  EXPECT_EQ(0, kept_failures) << "failed actions that were not taken back";
}

// ---- A document whose file goes while it is open.

// The document's file is deleted after an edit; Save As to another folder and Save into its
// own path both write the document from the session (the copy of the missing file failed with
// 0x07370103); the model and antiword read the edit in what was written.
TEST(MissingDocument, SaveAsAndSaveWriteItFromTheSession) {
  for (const bool save_as : {true, false}) {
    SCOPED_TRACE(save_as ? "Save As" : "Save");
    testsupport::TempFolder folder("docmissing");
    testsupport::TestBinding binding(folder.path());
    const auto path = doctest::CopyIn(doctest::FixturePath("commands.doc"), folder.path());
    std::filesystem::create_directories(folder.path() / "elsewhere");
    const auto saved = save_as ? folder.path() / "elsewhere" / "saved.doc" : path;
    std::u16string expected;
    {
      DWordModel model(&binding);
      ASSERT_EQ(kOk, LoadModel(&model, path, &binding));
      ASSERT_EQ(kOk, Select(&model, 0, {{0, 0}}));
      ASSERT_EQ(kOk, Type(&model, u"Quillwort "));
      expected = EditedStories(&model)[0];
      std::filesystem::remove(path);
      ASSERT_EQ(kOk, save_as ? SaveAsPath(&model, saved) : model.Save(0, 0));
      // Editing goes on into the file written.
      ASSERT_EQ(kOk, Type(&model, u"Penwickia "));
      expected = EditedStories(&model)[0];
      ASSERT_EQ(kOk, model.Save(0, 0));
      model.Close();
    }
    EXPECT_EQ(save_as, !std::filesystem::exists(path));
    ExpectSavedText(&binding, saved, expected, "Quillwort Penwickia");
  }
}

// The document's file is deleted while it is open and edited; the process is killed after an
// edit that followed.  The next start, opening the document's path with the session's record,
// resumes the document from its session (it answered 0x07370103 and the edits were out of
// reach), with its undo steps; Save As then writes it elsewhere, and antiword reads it.
TEST(MissingDocument, TheNextStartResumesItFromTheSession) {
  testsupport::TempFolder folder("docmissingkill");
  const auto path = doctest::CopyIn(doctest::FixturePath("commands.doc"), folder.path());
  std::vector<Stories> states;
  {
    testsupport::TestBinding binding(folder.path());
    DWordModel model(&binding);
    ASSERT_EQ(kOk, LoadModel(&model, path, &binding));
    states.push_back(EditedStories(&model));
    model.Close();
  }
  const DSessionRecord session = RunKilled(folder.path(), [&] {
    testsupport::TestBinding binding(folder.path());
    DWordModel model(&binding);
    if (LoadModel(&model, path, &binding) != kOk) _exit(1);
    if (Select(&model, 0, {{0, 0}}) != kOk || Type(&model, u"Quillwort ") != kOk) _exit(2);
    if (Select(&model, 0, {{0, 0}}) != kOk) _exit(2);
    std::filesystem::remove(path);
    if (Type(&model, u"Penwickia ") != kOk || Select(&model, 0, {{0, 0}}) != kOk) _exit(2);
    TellSession(&model, folder.path());
  });
  ASSERT_NE(0u, session.number);
  ASSERT_FALSE(std::filesystem::exists(path));

  testsupport::TestBinding binding(folder.path());
  uint16_t left_state = 0;
  ASSERT_EQ(kOk, ReadSavedState(std::to_string(session.number).c_str(), &binding, &left_state, nullptr));
  EXPECT_EQ(kStateSuspended, left_state) << "the session whole in its copies";
  DWordModel model(&binding);
  ASSERT_EQ(kOk, OpenSession(&model, path, &binding, session, 0));
  const std::u16string shown = EditedStories(&model)[0];
  ASSERT_EQ(0u, shown.find(u"Penwickia Quillwort ")) << "both edits";
  ASSERT_EQ(kOk, model.Undo());
  ASSERT_EQ(kOk, model.Undo());
  EXPECT_TRUE(EditedStories(&model) == states[0]) << "undone to the original";
  ASSERT_EQ(kOk, model.Redo());
  ASSERT_EQ(kOk, model.Redo());
  ASSERT_TRUE(EditedStories(&model)[0] == shown);
  std::filesystem::create_directories(folder.path() / "elsewhere");
  const auto saved = folder.path() / "elsewhere" / "saved.doc";
  ASSERT_EQ(kOk, SaveAsPath(&model, saved));
  model.Close();
  ExpectSavedText(&binding, saved, shown, "Penwickia Quillwort");
}

// A session suspended as the program suspends it at exit (its tables flushed into the copies,
// files closed) and opened again with its record resumes from the copies with its edits and
// their undo steps: the copies must hold the FIB as the session left it (the FIB was written
// only by a save, and the resumed copies' piece table was refused).
TEST(SuspendedSession, ResumesFromItsCopies) {
  testsupport::TempFolder folder("docsuspend");
  testsupport::TestBinding binding(folder.path());
  const auto path = doctest::CopyIn(doctest::FixturePath("commands.doc"), folder.path());
  DSessionRecord session{};
  std::u16string original, edited;
  {
    DWordModel model(&binding);
    ASSERT_EQ(kOk, LoadModel(&model, path, &binding));
    original = EditedStories(&model)[0];
    ASSERT_EQ(kOk, Select(&model, 0, {{0, 0}}));
    ASSERT_EQ(kOk, Type(&model, u"Quillwort\rPenwickia "));
    ASSERT_EQ(kOk, Select(&model, 0, {{0, 0}}));
    edited = EditedStories(&model)[0];
    model.GetSession(&session);
    ASSERT_EQ(kOk, model.SaveRecoveryState(nullptr));
  }
  DWordModel model(&binding);
  ASSERT_EQ(kOk, OpenSession(&model, path, &binding, session, 0));
  EXPECT_TRUE(EditedStories(&model)[0] == edited);
  uint32_t steps = 0;
  while (steps < 10 && EditedStories(&model)[0] != original) {
    ASSERT_EQ(kOk, model.Undo());
    ++steps;
  }
  EXPECT_TRUE(EditedStories(&model)[0] == original);
  for (uint32_t i = 0; i < steps; ++i) ASSERT_EQ(kOk, model.Redo());
  EXPECT_TRUE(EditedStories(&model)[0] == edited);
  model.Close();
}

}  // namespace
}  // namespace word
