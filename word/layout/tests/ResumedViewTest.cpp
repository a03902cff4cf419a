// The saved view state through the model's own saved state, across processes: a child process
// opens a document, pages, splits the screen or opens a story window, and suspends its session
// with the view's positions (IModel::SaveRecoveryState); this process then resumes the session
// (IModel::Open with the session's record) and opens the view at the saved position, which
// shows the child's screen pixel for pixel.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/tests/OleTestSupport.h"
#include "common/VFile.h"
#include "host/graphics/GdiObjects.h"
#include "word/doc/DWordModel.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/ModelLoadSupport.h"
#include "word/layout/DRenderEngine.h"
#include "word/layout/DWordView.h"
#include "word/layout/tests/ViewSession.h"
#include "word/model/DLinkTarget.h"
#include "word/model/DSelection.h"
#include "word/model/DViewPositionTable.h"
#include "word/model/IModel.h"

namespace {

using word::kViewUnset;
using word::viewtest::kScreens;
using word::viewtest::Screen;

// A document view over a model of its own in a session folder that outlives the process:
// loaded afresh, or resumed from a suspended session.
struct SessionView {
  SessionView(const std::filesystem::path& folder, const Screen& s)
      : screen(s.width, s.height, s.dpi), binding(folder) {
    binding.canvas_manager = &screen.canvases();
    binding.class_factory = word::doctest::TestStreamFactory();
    // The view draws straight onto the screen, as while the program paints its window.
    screen.canvases().SetDirectDrawing(true);
    rect = QRect{0, word::viewtest::kWindowY, s.width, s.height - 2 * word::viewtest::kWindowY};
  }
  QRESULT Load(const std::filesystem::path& document) {
    VFile file;
    QRESULT result = file.SetPath(OleWidePath(document.string()).c_str());
    if (result == kOk) result = model.Load(&file, &binding, 0, 1, nullptr, nullptr, 0);
    return result == kOk ? Attach() : result;
  }
  QRESULT Resume(const std::filesystem::path& document, const word::DSessionRecord& record,
                 word::DViewPositionTable* views) {
    VFile file;
    QRESULT result = file.SetPath(OleWidePath(document.string()).c_str());
    if (result == kOk) result = model.Open(&file, &binding, &record, views, 0);
    return result == kOk ? Attach() : result;
  }
  QRESULT Attach() {
    QRESULT result = screen.status();
    if (result == kOk) result = engine.Init(&model, &binding);
    state.SetEnabled(1);
    state.SetMode(2);
    if (result == kOk) result = caret.Init(binding.GetTimerManager(), &screen.canvases(), &state);
    context.listeners = binding.GetListenerRegistry();
    context.model = &model;
    context.selection_changer = model.GetSelectionChanger();
    context.render_engine = &engine;
    context.canvases = &screen.canvases();
    context.timers = binding.GetTimerManager();
    context.caret = &caret;
    context.state = &state;
    context.resources = &titles;
    context.platform = &binding;
    context.caret_state = &caret_state;
    return result == kOk ? view.Init(&context, &bars) : result;
  }
  std::vector<uint32_t> Screenful() {
    std::vector<uint32_t> shown, out;
    int width = 0, height = 0;
    uint64_t changes = 0;
    host::CopyScreenRgb(&shown, &width, &height, &changes);
    for (int32_t y = rect.y; y < rect.y + rect.height && y < height; ++y)
      for (int32_t x = rect.x; x < rect.x + rect.width && x < width; ++x)
        out.push_back(shown[static_cast<size_t>(y) * width + x]);
    return out;
  }

  word::viewtest::ViewScreen screen;
  word::testsupport::TestBinding binding;
  word::DWordModel model;
  word::DRenderEngine engine;
  word::DCallbackList state;
  word::DCursor caret;
  word::DViewCaretState caret_state;
  word::DViewContext context;
  word::viewtest::TitleResources titles;
  word::viewtest::RecordingScrollbars bars;
  word::DWordView view;
  QRect rect{0, 0, 0, 0};
};

// Runs the body in a child process and gives its exit status; the child leaves at once, so
// that its session folder and files stay as the suspension left them.
int InChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Saved {
  word::DSessionRecord record{0, 0};
  std::vector<uint32_t> screen;
};

void PutSaved(const std::filesystem::path& path, const Saved& saved) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&saved.record), sizeof(saved.record));
  out.write(reinterpret_cast<const char*>(saved.screen.data()),
            static_cast<std::streamsize>(saved.screen.size() * sizeof(uint32_t)));
}

Saved GetSaved(const std::filesystem::path& path) {
  Saved saved;
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(&saved.record), sizeof(saved.record));
  for (uint32_t pixel = 0; in.read(reinterpret_cast<char*>(&pixel), sizeof(pixel));)
    saved.screen.push_back(pixel);
  return saved;
}

struct Case {
  const char* name;
  std::filesystem::path document;
  // What the user did before the document was put away; false when a step failed.
  std::function<bool(SessionView&)> steps;
  bool split;
};

// The child's part: open, do the steps, keep the screen, suspend with the view's positions.
int SaveInChild(const Case& c, const Screen& screen, const std::filesystem::path& folder,
                const std::filesystem::path& out) {
  SessionView s(folder, screen);
  if (s.Load(c.document) != kOk) return 1;
  if (s.view.Open(&s.rect) != kOk) return 2;
  if (!c.steps(s)) return 3;
  Saved saved;
  saved.screen = s.Screenful();
  s.model.GetSession(&saved.record);
  word::DViewPositionTable table;
  if (s.view.SaveViewState(&table) != kOk) return 4;
  if (s.model.SaveRecoveryState(&table) != kOk) return 5;
  PutSaved(out, saved);
  return 0;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  const std::filesystem::path paragraphs = word::viewtest::ParagraphsDocument();
  cases.push_back({"paged", paragraphs,
                   [](SessionView& s) {
                     return s.view.ScrollPage(1, 0u) == kOk && s.view.ScrollPage(1, 0u) == kOk &&
                            s.view.ScrollStep(1, 0u) == kOk;
                   },
                   false});
  cases.push_back({"split", paragraphs,
                   [](SessionView& s) {
                     if (s.view.ScrollPage(1, 0u) != kOk || s.view.SplitWindow() != kOk)
                       return false;
                     // The lower half has the focus: it pages on alone.
                     return s.view.ScrollPage(1, 0u) == kOk && s.view.ScrollPage(1, 0u) == kOk;
                   },
                   true});
  const std::filesystem::path stories = word::viewtest::FixturePath("stories.doc");
  cases.push_back({"story windows", stories,
                   [](SessionView& s) {
                     return s.view.OpenStoryWindow(word::kStoryEndnotes) == kOk &&
                            s.view.OpenStoryWindow(word::kStoryFootnotes) == kOk &&
                            s.view.ScrollStep(1, 0u) == kOk;
                   },
                   false});
  cases.push_back({"split with a story window", stories,
                   [](SessionView& s) {
                     return s.view.SplitWindow() == kOk &&
                            s.view.OpenStoryWindow(word::kStoryAnnotations) == kOk;
                   },
                   true});
  return cases;
}

TEST(ResumedViewTest, ANewProcessShowsTheSuspendedScreen) {
  for (const Case& c : Cases()) {
    for (const Screen& screen : kScreens) {
      // The small screen's half holds no second pane.
      if (c.split && std::string(c.name).find("story") != std::string::npos && screen.height < 640)
        continue;
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(screen.width));
      word::testsupport::TempFolder folder("viewresume");
      const std::filesystem::path out = folder.path() / "saved.bin";
      const std::filesystem::path sessions = folder.path() / "sessions";
      std::filesystem::create_directories(sessions);
      ASSERT_EQ(InChild([&] { return SaveInChild(c, screen, sessions, out); }), 0);
      Saved saved = GetSaved(out);
      ASSERT_NE(saved.record.number, 0u);
      ASSERT_FALSE(saved.screen.empty());

      SessionView s(sessions, screen);
      word::DViewPositionTable views;
      ASSERT_EQ(s.Resume(c.document, saved.record, &views), kOk);
      uint32_t windows = 0;
      ASSERT_EQ(views.GetWindowCount(&windows), kOk);
      EXPECT_EQ(windows, c.split ? 2u : 1u);
      ASSERT_EQ(s.view.OpenAtSavedPosition(&s.rect, &views), kOk);
      EXPECT_EQ(s.view.command_depth(), 0u);
      bool split = false;
      ASSERT_EQ(s.view.IsSplit(&split), kOk);
      EXPECT_EQ(split, c.split);
      EXPECT_EQ(word::viewtest::FirstDifferentRow(s.Screenful(), saved.screen, s.rect.width), -1);
      s.view.Close();
      s.model.Close();
    }
  }
}

}  // namespace
