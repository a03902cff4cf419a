// Sessions of the package model killed (SIGKILL) at seeded points: between steps, or inside a
// step when a file it writes passes a seeded size (typing, Save, Save As, Suspend). After each
// kill every package in the folder is whole (unzip -t, python's zipfile), a Save As target is
// absent or whole with the new texts, and the next start gets back the texts of the last ended
// step (or of the step the kill interrupted, when it had got that far).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "slides/pptx/tests/SessionSupport.h"

namespace slides {
namespace {

using namespace sessiontest;

// What a step leaves: the document's path, the session ids, the slides' texts, and for a
// Save As the target it writes.
struct Mark {
  std::string document;
  std::array<int32_t, 2> ids{};
  std::vector<std::string> texts;
  std::string target = "-";
};

std::string Serialize(const Mark& mark) {
  std::string texts;
  for (const std::string& t : mark.texts) texts += t + "|";
  return mark.document + "\n" + std::to_string(mark.ids[0]) + " " +
         std::to_string(uint32_t(mark.ids[1])) + "\n" + texts + "\n" + mark.target + "\n";
}

Mark Parse(const std::string& text) {
  Mark mark;
  std::vector<std::string> lines = ziptest::Lines(text);
  if (lines.size() < 4) return mark;
  mark.document = lines[0];
  std::istringstream ids(lines[1]);
  uint32_t checksum = 0;
  ids >> mark.ids[0] >> checksum;
  mark.ids[1] = int32_t(checksum);
  std::string texts = lines[2];
  for (size_t at = 0, bar; (bar = texts.find('|', at)) != std::string::npos; at = bar + 1)
    mark.texts.push_back(texts.substr(at, bar - at));
  mark.target = lines[3];
  return mark;
}

void WriteMark(const std::string& path, const Mark& mark) {
  {
    std::ofstream out(path + ".new", std::ios::binary);
    out << Serialize(mark);
  }
  std::filesystem::rename(path + ".new", path);
}

Mark Current(DXmlPowerPointFile* model, const std::string& document) {
  Mark mark;
  mark.document = document;
  int32_t ids[2] = {};
  model->GetSessionIds(ids);
  mark.ids = {ids[0], ids[1]};
  mark.texts = ModelSlideTexts(model);
  return mark;
}

// The texts a fresh model reads from a package (its own session folder, closed after).
std::vector<std::string> TextsOf(const std::string& package, const std::filesystem::path& scratch) {
  Session session(scratch, package);
  if (session.opened != kOk) return {"!"};
  return ModelSlideTexts(session.model);
}

extern "C" void KillSessionOnSignal(int) { ::kill(::getpid(), SIGKILL); }

void LimitFiles(rlim_t bytes) {
  rlimit limit{bytes, RLIM_INFINITY};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

enum Step { kType, kSave, kSaveAs, kSuspend };
const char* const kStepNames[] = {"type", "save", "save as", "suspend"};

// The child: seeded steps; before each the texts it must leave go to "pending", after it to
// "ended". At step kill_step it is killed before the step or, with a file limit, inside it.
[[noreturn]] void RunSession(uint32_t seed, const std::filesystem::path& folder,
                             const std::string& first_document) {
  std::mt19937 random(seed);
  const std::filesystem::path app = folder / "app";
  const std::string ended = (folder / "ended").string(), pending = (folder / "pending").string();
  std::signal(SIGXFSZ, KillSessionOnSignal);
  std::string document = first_document;
  auto* session = new Session(app, document);
  if (session->opened != kOk) ::_exit(2);
  WriteMark(ended, Current(session->model, document));
  const uint32_t steps = 10;
  const uint32_t kill_step = random() % steps;
  const bool inside = random() % 4 != 0;
  for (uint32_t step = 0; step < steps; ++step) {
    const uint32_t pick = random() % 10;
    const Step what = pick < 5 ? kType : pick < 7 ? kSave : pick < 9 ? kSaveAs : kSuspend;
    Mark next = Current(session->model, document);
    // A slide whose first block holds text.
    std::vector<int16_t> typeable;
    for (size_t i = 0; i < next.texts.size(); ++i)
      if (next.texts[i] != "!") typeable.push_back(int16_t(i));
    if (typeable.empty()) ::_exit(7);
    const int16_t slide = typeable[random() % typeable.size()];
    const char16_t letter = char16_t('a' + random() % 26);
    std::string target;
    if (what == kType) next.texts[slide] = std::string(1, char(letter)) + next.texts[slide];
    if (what == kSaveAs) {
      target = (folder / ("saved" + std::to_string(step) + ".pptx")).string();
      next.target = target;
    }
    WriteMark(pending, next);
    if (step == kill_step) {
      if (!inside) ::kill(::getpid(), SIGKILL);
      uint32_t size = uint32_t(FileText(document).size());
      LimitFiles(what == kType ? random() % 6000 : random() % (3 * size + 1));
    }
    QRESULT rc = kOk;
    if (what == kType) {
      rc = Type(session->model, slide, std::u16string(1, letter));
    } else if (what == kSave) {
      rc = session->model->Save();
    } else if (what == kSaveAs) {
      VFile file;
      if (!Bind(&file, target)) ::_exit(3);
      rc = session->model->SaveAs(&file, 0);
      if (rc == kOk) document = target;
    } else {
      int32_t ids[2] = {};
      session->model->GetSessionIds(ids);
      rc = session->model->Suspend(nullptr);
      session->Forget();
      delete session;
      session = new Session(app);
      uint8_t handled = 0;
      if (rc == kOk) rc = session->Resume(document, ids, nullptr, &handled);
      if (rc == kOk && !session->platform.resources.shown.empty()) ::_exit(4);
    }
    LimitFiles(RLIM_INFINITY);
    if (rc != kOk) {
      std::fprintf(stderr, "seed %u step %u (%s): 0x%x\n", seed, step, kStepNames[what], rc);
      ::_exit(5);
    }
    Mark now = Current(session->model, document);
    if (now.texts != next.texts) ::_exit(6);
    WriteMark(ended, now);
    // A limit the step never reached: the kill comes once it has ended.
    if (step == kill_step) ::kill(::getpid(), SIGKILL);
  }
  ::_exit(0);
}

// Runs the seeded sessions on copies of the package that make_package writes into a folder.
template <typename MakePackage>
void KillSessions(uint32_t seeds, MakePackage make_package) {
  uint32_t killed = 0, recovered = 0, resumed = 0, fresh = 0, checked_targets = 0;
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    testbinding::TempFolder folder{"pptx_session_kill"};
    const std::string document = make_package(folder.path());
    ASSERT_FALSE(document.empty());
    std::fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) RunSession(seed, folder.path(), document);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "status " << status;
    if (!WIFSIGNALED(status)) continue;
    ++killed;
    // No package in the folder is damaged.
    for (const auto& e : std::filesystem::directory_iterator(folder.path())) {
      if (e.path().extension() != ".pptx") continue;
      EXPECT_TRUE(UnzipTests(e.path().string())) << e.path();
      EXPECT_NE(PythonSlideTexts(e.path().string()), std::vector<std::string>{"!"}) << e.path();
    }
    const Mark ended = Parse(FileText((folder.path() / "ended").string()));
    const Mark pending = Parse(FileText((folder.path() / "pending").string()));
    ASSERT_FALSE(ended.texts.empty());
    bool saved_as = false;
    if (pending.target != "-" && std::filesystem::exists(pending.target)) {
      // A Save As target appears only whole, with the texts the session had.
      EXPECT_EQ(TextsOf(pending.target, folder.path() / "reader"), pending.texts);
      saved_as = true;
      ++checked_targets;
    }
    // The next start: the registry still names what the last ended step left.
    Session next(folder.path() / "app");
    next.platform.resources.answers = {1};
    uint8_t handled = 0;
    ASSERT_EQ(next.Resume(ended.document, ended.ids.data(), nullptr, &handled), kOk);
    ASSERT_EQ(handled, 0);
    const std::vector<std::string> texts = ModelSlideTexts(next.model);
    const bool ok = texts == ended.texts || texts == pending.texts ||
                    (saved_as && texts == TextsOf(ended.document, folder.path() / "reader"));
    EXPECT_TRUE(ok) << "recovered " << Joined(texts) << "; ended " << Joined(ended.texts)
                    << "; pending " << Joined(pending.texts);
    const auto& shown = next.platform.resources.shown;
    if (shown.empty()) ++resumed;
    else if (shown[0] == kMessageRecoverEdits) ++recovered;
    else ++fresh;
    // The recovered session saves whole.
    ASSERT_EQ(next.model->Save(), kOk);
    EXPECT_TRUE(UnzipTests(ended.document));
    EXPECT_EQ(TextsOf(ended.document, folder.path() / "reader"), texts);
  }
  std::printf("%u sessions killed: %u recovered after message 8, %u resumed or reopened without a "
              "question, %u opened afresh after a question; %u Save As targets found whole\n",
              killed, recovered, resumed, fresh, checked_targets);
  EXPECT_EQ(killed, seeds) << "every session is killed once";
  EXPECT_GT(recovered, 0u);
}

TEST(ModelSessionKill, EveryEndedStepSurvivesAKill) {
  KillSessions(120, [](const std::filesystem::path& folder) {
    return pptxtest::Package(Slides(7)).Write(folder);
  });
}

// Real packages: notes, layouts, pictures and a 2 MB file whose save copies take a while.
TEST(ModelSessionKill, CorpusPackagesSurviveKills) {
  const std::filesystem::path corpus = std::filesystem::path(ziptest::CorpusDir()) / "slideshow";
  for (const char* name : {"SampleShow.pptx", "KEY02.pptx"}) {
    SCOPED_TRACE(name);
    if (!std::filesystem::exists(corpus / name)) GTEST_SKIP() << "corpus not found";
    KillSessions(20, [&](const std::filesystem::path& folder) {
      const std::filesystem::path copy = folder / name;
      std::error_code ec;
      std::filesystem::copy_file(corpus / name, copy, ec);
      std::filesystem::permissions(copy, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ec);
      return ec ? std::string() : copy.string();
    });
  }
}

// A recovery killed when a file it writes passes a seeded size (while it gathers the change
// files, restores the parts or redoes the changes): the next start recovers the same edits.
TEST(ModelSessionKill, AnInterruptedRecoveryIsRecoveredAgain) {
  uint32_t killed = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    testbinding::TempFolder folder{"pptx_recovery_kill"};
    const std::string document = pptxtest::Package(Slides(7)).Write(folder.path());
    ASSERT_FALSE(document.empty());
    const std::filesystem::path app = folder.path() / "app";
    const std::string marks = (folder.path() / "ended").string();
    std::mt19937 random(seed);
    std::fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto* session = new Session(app, document);
      if (session->opened != kOk) ::_exit(2);
      for (int step = 0; step < 12; ++step) {
        if (step == 5 && session->model->Save() != kOk) ::_exit(3);
        const int16_t slide = int16_t(random() % 7);
        if (Type(session->model, slide, std::u16string(1, char16_t('a' + random() % 26))) != kOk)
          ::_exit(4);
      }
      WriteMark(marks, Current(session->model, document));
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const Mark ended = Parse(FileText(marks));
    // Half the recoveries are killed when a file passes a seeded size (mostly while the change
    // files are gathered), half after a seeded amount of processor time (anywhere).
    const bool by_size = seed % 2 == 1;
    const rlim_t limit = random() % 3000;
    const long microseconds = long(random() % 60000);
    std::fflush(nullptr);
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, KillSessionOnSignal);
      std::signal(SIGPROF, KillSessionOnSignal);
      auto* session = new Session(app);
      session->platform.resources.answers = {1};
      uint8_t handled = 0;
      if (by_size) {
        LimitFiles(limit);
      } else {
        itimerval timer{};
        timer.it_value.tv_sec = microseconds / 1000000;
        timer.it_value.tv_usec = microseconds % 1000000 + 1;
        ::setitimer(ITIMER_PROF, &timer, nullptr);
      }
      const QRESULT rc = session->Resume(document, ended.ids.data(), nullptr, &handled);
      LimitFiles(RLIM_INFINITY);
      itimerval off{};
      ::setitimer(ITIMER_PROF, &off, nullptr);
      ::_exit(rc == kOk && ModelSlideTexts(session->model) == ended.texts ? 0 : 5);
    }
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    killed += WIFSIGNALED(status);
    EXPECT_EQ(PythonSlideTexts(document), TextsOf(document, folder.path() / "reader"))
        << "the document is left as the first session saved it";
    Session next(app);
    next.platform.resources.answers = {1};
    uint8_t handled = 0;
    ASSERT_EQ(next.Resume(document, ended.ids.data(), nullptr, &handled), kOk);
    EXPECT_EQ(next.platform.resources.shown, std::vector<uint32_t>{kMessageRecoverEdits});
    EXPECT_EQ(ModelSlideTexts(next.model), ended.texts)
        << Joined(ModelSlideTexts(next.model)) << "; ended " << Joined(ended.texts);
    ASSERT_EQ(next.model->Save(), kOk);
    EXPECT_EQ(PythonSlideTexts(document), ended.texts);
  }
  std::printf("%u recoveries killed\n", killed);
  EXPECT_GE(killed, 8u);
}

}  // namespace
}  // namespace slides
