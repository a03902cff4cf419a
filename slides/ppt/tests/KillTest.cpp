// Kill safety: a child process runs a seeded script of record edits, saves and a suspension
// with a resume, and is killed with SIGKILL at a seeded point; the next Resume takes its road
// (recovery after message 8, a resumed suspension, a file saved meanwhile asked about with
// message 9) and shows the state of the last completed operation or of the one in flight,
// never a mixture, and the document file is the one before or after a save, never a broken one.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "slides/ppt/DViewPosition.h"
#include "slides/ppt/tests/PptTestSupport.h"
#include "slides/ppt/tests/RecordEditor.h"

namespace slides {
namespace {

using testsupport::PptSession;
using testsupport::ReadBytes;
using testsupport::ReadProgress;
using testsupport::RecordEditor;
using testsupport::WriteProgress;

constexpr int kOperations = 16;
constexpr int kSuspendAt = 9;

bool IsSave(int op) { return op == 5 || op == 12; }

std::filesystem::path Fixture() {
  return std::filesystem::path(QRN_SOURCE_DIR) / "slides/ppt/tests/data/three_slides.ppt";
}

// Operation op of the script; a suspension is followed by the resume of a new start.
QRESULT RunOperation(PptSession* s, RecordEditor* editor, int op) {
  if (IsSave(op)) return s->model->Save();
  if (op == kSuspendAt) {
    int32_t ids[2] = {};
    s->model->GetSessionIds(ids);
    DViewPosition place;
    place.SetMode(kViewModeSlide);
    place.SetSlide(1);
    QRESULT rc = s->model->Suspend(&place);
    if (rc != kOk) return rc;
    uint8_t handled = 0;
    rc = s->Resume(ids, nullptr, &handled);
    editor->SetModel(s->model);
    return rc;
  }
  return editor->RandomStep();
}

struct Reference {
  std::vector<std::vector<uint8_t>> working;
  std::vector<std::vector<uint8_t>> document;
};

Reference RunReference(uint32_t seed) {
  Reference r;
  PptSession s("reference");
  s.UseCopyOf(Fixture());
  EXPECT_EQ(s.Open(), kOk);
  RecordEditor editor(s.model, seed);
  r.working.push_back(editor.Working());
  r.document.push_back(ReadBytes(s.Document()));
  for (int op = 0; op < kOperations; op++) {
    EXPECT_EQ(RunOperation(&s, &editor, op), kOk) << op;
    r.working.push_back(editor.Working());
    r.document.push_back(ReadBytes(s.Document()));
  }
  return r;
}

void RunChild(const std::filesystem::path& root, uint32_t seed) {
  // The session's temporary files go where the parent cleans up after the kill.
  setenv("TMPDIR", root.c_str(), 1);
  PptSession s("child", root);
  if (s.Open() != kOk) _exit(2);
  RecordEditor editor(s.model, seed);
  WriteProgress(root, 0, s.model);
  for (int op = 0; op < kOperations; op++) {
    if (RunOperation(&s, &editor, op) != kOk) _exit(3);
    WriteProgress(root, op + 1, s.model);
  }
  // Done: wait to be killed like the others, never leaving through the test's exit.
  for (;;) pause();
}

TEST(PptKill, KilledAtSeededPointsResumesToACompletedOperation) {
  const uint32_t seeds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  int roads[3] = {0, 0, 0};  // recovered, resumed, opened afresh
  for (uint32_t seed : seeds) {
    Reference reference = RunReference(seed);
    ASSERT_EQ(reference.working.size(), size_t(kOperations + 1));
    testbinding::TempFolder folder("kill");
    {
      PptSession setup("setup", folder.path());
      setup.UseCopyOf(Fixture());
    }
    std::mt19937 random(seed * 7919);
    int kill_after = int(random() % kOperations);
    uint32_t spin = random() % 4000;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) RunChild(folder.path(), seed);
    // Wait for the seeded operation to be reached on disk, then let a seeded moment pass.
    int done = -1;
    int32_t ids[2] = {};
    for (;;) {
      if (ReadProgress(folder.path(), &done, ids) && done >= kill_after) break;
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "the child ended with " << status;
      std::this_thread::yield();
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(spin);
    while (std::chrono::steady_clock::now() < until) {
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(ReadProgress(folder.path(), &done, ids));
    PptSession after("after", folder.path());
    after.platform.resources.answers = {1};
    uint8_t handled = 9;
    ASSERT_EQ(after.Resume(ids, nullptr, &handled), kOk) << "seed " << seed;
    ASSERT_EQ(handled, 0);
    std::vector<uint8_t> now = RecordEditor(after.model, 0).Working();
    int next = done < kOperations ? done + 1 : done;
    bool is_done = now == reference.working[size_t(done)];
    bool is_next = now == reference.working[size_t(next)];
    EXPECT_TRUE(is_done || is_next) << "seed " << seed << ": killed after " << done
                                    << " operations, the state is neither theirs nor the next";
    std::vector<uint8_t> document = ReadBytes(after.Document());
    EXPECT_TRUE(document == reference.document[size_t(done)] ||
                document == reference.document[size_t(next)])
        << "seed " << seed << ": the document file is broken";
    const std::vector<uint32_t>& shown = after.platform.resources.shown;
    if (shown.empty()) {
      roads[1]++;
    } else if (shown[0] == kMessageRecoverEdits) {
      roads[0]++;
    } else {
      EXPECT_EQ(shown[0], kMessageFileChanged) << "seed " << seed;
      roads[2]++;
    }
    after.Drop();
  }
  RecordProperty("recovered", roads[0]);
  RecordProperty("resumed", roads[1]);
  RecordProperty("afresh", roads[2]);
  // The seeds reach more than one road.
  EXPECT_GT(roads[0], 0);
}

}  // namespace
}  // namespace slides
