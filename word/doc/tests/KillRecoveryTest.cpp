// Kill safety of a .doc session through IModel: a child process opens a corpus document with
// IModel::Load and runs a seeded script of user actions (typing here and there, paragraph
// marks, deleting both ways, ranges deleted and typed over) and is killed with SIGKILL at a
// seeded moment.  IModel::Open with recovery then brings back every action that ended before
// the kill (the text the lost session appended included), Undo walks back to the original
// text and Redo forward to the recovered one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/tests/OleTestSupport.h"
#include "word/doc/DWordModel.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/doc/tests/SavedFileChecks.h"
#include "word/model/EditSupport.h"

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
// long the script took.
std::vector<Stories> ReferenceStates(uint32_t seed, const char* name, double* duration) {
  testsupport::TempFolder folder("dockillref");
  testsupport::TestBinding binding(folder.path());
  const auto path = doctest::CopyIn(doctest::CorpusDocument(name), folder.path());
  DWordModel model(&binding);
  std::vector<Stories> states;
  if (LoadModel(&model, path, &binding) != kOk) return states;
  states.push_back(EditedStories(&model));
  std::mt19937 random(seed);
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < kActions; ++i) {
    if (RunAction(&model, &random) != kOk) break;
    states.push_back(EditedStories(&model));
  }
  *duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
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
  const auto report = folder.path() / "report";
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    DWordModel model(&binding);
    if (LoadModel(&model, path, &binding) != kOk) _exit(1);
    DSessionRecord session{};
    model.GetSession(&session);
    // The report is replaced whole, so that a kill never leaves half of one.
    auto tell = [&](int ended) {
      const auto part = folder.path() / "report.part";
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
    for (;;) pause();
  }
  int status = 0;
  while (!std::filesystem::exists(report) && waitpid(child, &status, WNOHANG) == 0) usleep(200);
  // A seeded moment inside the script's run (it runs at about the reference's pace).
  const double fraction = static_cast<double>((c.seed * 37) % 100) / 100.0;
  usleep(static_cast<useconds_t>(duration * fraction * 1e6));
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  DSessionRecord session{};
  int ended = 0;
  {
    std::ifstream in(report);
    in >> session.number >> session.checksum >> ended;
  }
  ASSERT_NE(0u, session.number) << "the child did not open the document";
  RecordProperty("ended", ended);

  DWordModel model(&binding);
  VFile file;
  const std::u16string wide = OleWidePath(path.string());
  ASSERT_EQ(kOk, file.SetPath(wide.c_str()));
  ASSERT_EQ(kOk, model.Open(&file, &binding, &session, nullptr, kOpenRecover));
  // Every ended action is back; the one under way when the kill came may be too.
  const Stories recovered = EditedStories(&model);
  int reached = -1;
  for (int n = ended; n <= ended + 1 && n <= kActions; ++n) {
    if (recovered == states[n]) reached = n;
  }
  int matches = -1;
  for (int n = 0; n <= kActions; ++n) {
    if (recovered == states[n]) matches = n;
  }
  ASSERT_NE(-1, reached) << ended << " actions had ended; the recovered text is that after "
                         << matches;
  for (int n = reached; n > 0; --n) ASSERT_EQ(kOk, model.Undo()) << n;
  EXPECT_TRUE(EditedStories(&model) == states[0]) << "undone to the original";
  for (int n = 0; n < reached; ++n) ASSERT_EQ(kOk, model.Redo()) << n;
  EXPECT_TRUE(EditedStories(&model) == states[reached]) << "redone";
  model.Close();
}

INSTANTIATE_TEST_SUITE_P(Seeds, KilledEditing,
                         ::testing::Values(KillCase{1, "SampleDoc.doc"}, KillCase{2, "SampleDoc.doc"},
                                           KillCase{3, "SampleDoc.doc"},
                                           KillCase{4, "SampleDoc.doc"},
                                           KillCase{5, "parentinvguid.doc"},
                                           KillCase{6, "simple-table.doc"},
                                           KillCase{8, "simple-table.doc"}));

}  // namespace
}  // namespace word
