// Kill safety of edits: a child process types, deletes, pastes, indents, duplicates, reorders,
// deletes and adds slides in a copy of a corpus presentation and is killed with SIGKILL after a
// seeded edit; the recovery that the next Resume runs gives the working stream of the last
// completed edit or of the one in flight, never a mixture.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/VFile.h"
#include "slides/app/IModel.h"
#include "slides/ppt/tests/PptTestSupport.h"

namespace slides {
namespace {

using testsupport::PptSession;
using testsupport::ReadProgress;
using testsupport::WorkingBytes;
using testsupport::WriteProgress;

enum Kind { kText, kDuplicate, kReverse, kDelete, kIndent, kNew };

struct Edit {
  Kind kind;
  int16_t slide, block;
  int32_t anchor, active;
  const char16_t* text;
  uint32_t flags;
};

// bug-41015.ppt: one slide, a title "sdfsdfsdf" and a body of five paragraphs, 8-bit in the
// slide list; its copy takes edits too, the slides change places and go, and a new slide gets
// a title.
constexpr Edit kEdits[] = {
    {kText, 0, 1, 3, 3, u"Q", 0},
    {kText, 0, 1, 4, 4, nullptr, 0},
    {kText, 0, 0, 9, 9, u" one", 0},
    {kDuplicate, 0, 0x4000, 0, 0, nullptr, 0},
    {kText, 1, 1, 0, 0, nullptr, kInsertDeleteForward},
    {kReverse, 0, 0x4000, 0, 0, nullptr, 0},
    {kText, 0, 1, 2, 2, u"\r", 0},
    {kIndent, 1, 1, 0, 12, nullptr, 0},
    {kText, 1, 1, 0, 5, u"Pasted\rtwo", 0},
    {kDelete, 0, 0x4000, 0, 0, nullptr, 0},
    {kText, 0, 0, 0, 3, nullptr, 0},
    {kText, 0, 1, 1, 1, u"xyz", 0},
    {kNew, 0, 0x4000, 0, 0, nullptr, 0},
    {kText, 1, 0, 0, 0, u"New title", 0},
};
constexpr int kEditCount = int(std::size(kEdits));

std::filesystem::path Source() { return testsupport::SlideshowCorpus() / "bug-41015.ppt"; }

QRESULT RunEdit(DPowerPointFile* model, const Edit& e) {
  QRESULT rc = model->SetSelection(
      DPresSelection{e.slide, e.block, e.anchor, e.slide, e.block, e.active});
  if (rc != kOk) return rc;
  switch (e.kind) {
    case kText: {
      const uint32_t count = e.text != nullptr ? uint32_t(std::u16string(e.text).size()) : 0;
      rc = model->InsertText(e.text, count, e.flags);
      break;
    }
    case kDuplicate:
      rc = model->DuplicateSlide();
      break;
    case kReverse: {
      int32_t ids[2] = {};
      model->GetSlideIdAt(1, &ids[0]);
      model->GetSlideIdAt(0, &ids[1]);
      rc = model->ReorderSlides(ids);
      break;
    }
    case kDelete:
      rc = model->DeleteSlide();
      break;
    case kIndent:
      rc = model->IndentParagraphs();
      break;
    case kNew:
      rc = model->InsertNewSlide();
      break;
  }
  // A view's next selection ends the step.
  if (rc == kOk) rc = model->SetSelection(DPresSelection{0, 0x4000, 0, 0, 0x4000, 0});
  return rc;
}

TEST(PptTextKill, KilledAfterAnEditRecoversACompletedEdit) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  std::vector<std::vector<uint8_t>> reference;
  {
    PptSession s("text_reference");
    s.UseCopyOf(Source());
    ASSERT_EQ(s.Open(), kOk);
    reference.push_back(WorkingBytes(s.model));
    for (const Edit& e : kEdits) {
      ASSERT_EQ(RunEdit(s.model, e), kOk);
      reference.push_back(WorkingBytes(s.model));
    }
  }
  int recovered = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    testbinding::TempFolder folder("text_kill");
    {
      PptSession setup("setup", folder.path());
      setup.UseCopyOf(Source());
    }
    std::mt19937 random(seed * 7919);
    const int kill_after = int(random() % kEditCount);
    const uint32_t spin = random() % 3000;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The session's temporary files go where the parent cleans up after the kill.
      setenv("TMPDIR", folder.path().c_str(), 1);
      PptSession s("child", folder.path());
      if (s.Open() != kOk) _exit(2);
      WriteProgress(folder.path(), 0, s.model);
      for (int i = 0; i < kEditCount; ++i) {
        if (RunEdit(s.model, kEdits[i]) != kOk) _exit(3);
        WriteProgress(folder.path(), i + 1, s.model);
      }
      for (;;) pause();
    }
    int done = -1;
    int32_t ids[2] = {};
    for (;;) {
      if (ReadProgress(folder.path(), &done, ids) && done >= kill_after) break;
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "the child ended with " << status;
      std::this_thread::yield();
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(spin);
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
    const std::vector<uint8_t> now = WorkingBytes(after.model);
    const int next = std::min(done + 1, kEditCount);
    EXPECT_TRUE(now == reference[size_t(done)] || now == reference[size_t(next)])
        << "seed " << seed << ": killed after " << done << " edits";
    if (!after.platform.resources.shown.empty()) recovered++;
    after.Drop();
  }
  EXPECT_GT(recovered, 0);
}

}  // namespace
}  // namespace slides
