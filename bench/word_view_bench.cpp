// The word view: the first screen of parentinvguid.doc and of picture.doc (the document opened
// through the binary model and its root block manager laid out and drawn on the default
// 480x640 screen at 192 dpi), and every line of parentinvguid.doc's main story laid out at the
// pane's width; the document view paging parentinvguid.doc from its start to its end (opened
// in its pane on that screen); and 1,000 characters typed one by one into its longest paragraph
// through IModel with each change handed to the root block manager as the view does, and again
// with the document view open on it and the model's messages going to the view; each as a
// whole process of its own beside `antiword` and `soffice --headless --convert-to pdf` on the
// same file: median seconds of three runs and peak resident memory of each, with the ratios.
// Tables: ProblemExtracting.doc's root block paged from its start to its end and back, and its
// widest table scrolled across from its left edge to its right a third of a window at a time.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/FirstScreen.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/layout/DViewBlockManager.h"
#include "word/layout/DWindow.h"
#include "word/layout/DViewMessages.h"
#include "word/layout/DWordView.h"
#include "word/layout/tests/DocumentView.h"
#include "word/layout/tests/RecordingScrollbars.h"

namespace {

using word::viewtest::DocumentView;

std::string self_path;

// Opens the document view in the screen less its frame and pages down until the vertical
// thumb stands at its end.
int PageToTheEnd(DocumentView& view) {
  word::viewtest::RecordingScrollbars bars;
  word::DWordView wordview;
  if (wordview.Init(&view.context, &bars) != kOk) return 8;
  QRect rect{0, 20, view.screen.width(), view.screen.height() - 40};
  if (wordview.Open(&rect) != kOk) return 9;
  word::DWindowBase* child = nullptr;
  if (wordview.GetChild(0, &child) != kOk) return 10;
  uint32_t bar = static_cast<word::DWindow*>(child)->vertical_scrollbar();
  const int32_t end = 1000 - word::viewtest::RecordingScrollbars::kReserve;
  int pages = 0;
  while (bars.bars[bar].position != end) {
    if (wordview.ScrollPage(1, bar) != kOk || ++pages > 100000) return 11;
  }
  std::printf("%d pages\n", pages);
  return 0;
}

// Types into the longest paragraph of the story with every change handed to the manager.
int TypeIntoLongest(DocumentView* view, word::DViewBlockManager* manager) {
  word::IModel* model = view->loaded.model.get();
  std::pair<int32_t, int32_t> longest{0, 0};
  for (auto paragraph : word::viewtest::MainStoryParagraphs(model)) {
    if (paragraph.second - paragraph.first > longest.second - longest.first) longest = paragraph;
  }
  uint32_t at = static_cast<uint32_t>((longest.first + longest.second) / 2);
  if (manager->SetFirstVisible(longest.first, 0) != kOk) return 9;
  if (word::edittest::Select(model, 0, {{at, at}}) != kOk) return 10;
  word::edittest::ChangeRecorder changes;
  view->loaded.binding.GetListenerRegistry()->Add(word::kDataChangeChannel, &changes);
  for (int i = 0; i < 1000; ++i) {
    changes.records.clear();
    if (word::edittest::Type(model, i % 7 == 6 ? u" " : u"e") != kOk) return 11;
    for (const word::DStoryChangeRecord& r : changes.records) {
      word::DStoryChange change = word::StoryChangeOf(r);
      if (r.story == 0 && manager->OnDataChange(&change) != kOk) return 12;
    }
  }
  view->loaded.binding.GetListenerRegistry()->Remove(word::kDataChangeChannel, &changes);
  std::printf("1000 characters\n");
  return 0;
}

// Types into the longest paragraph with the document view open on it, as the program does:
// every change reaches the view through the model's message and each pane lays out what changed.
int TypeThroughTheView(DocumentView& view) {
  word::viewtest::RecordingScrollbars bars;
  word::DWordView wordview;
  if (wordview.Init(&view.context, &bars) != kOk) return 13;
  QRect rect{0, 20, view.screen.width(), view.screen.height() - 40};
  if (wordview.Open(&rect) != kOk) return 14;
  word::IModel* model = view.loaded.model.get();
  std::pair<int32_t, int32_t> longest{0, 0};
  for (auto paragraph : word::viewtest::MainStoryParagraphs(model)) {
    if (paragraph.second - paragraph.first > longest.second - longest.first) longest = paragraph;
  }
  uint32_t at = static_cast<uint32_t>((longest.first + longest.second) / 2);
  if (word::edittest::Select(model, 0, {{at, at}}) != kOk) return 15;
  // The selection shown: the view scrolls to the paragraph.
  auto* show = new word::DShowSelectionMessage();
  show->value = 3;
  QRESULT shown = view.context.listeners->Broadcast(word::kShowSelectionChannel, show);
  show->Release();
  if (shown != kOk) return 16;
  for (int i = 0; i < 1000; ++i) {
    if (word::edittest::Type(model, i % 7 == 6 ? u" " : u"e") != kOk) return 17;
  }
  if (wordview.command_depth() != 0) return 18;
  std::printf("1000 characters through the view\n");
  return 0;
}

// Pages the root manager down to the end and back (a window less 20 pixels at a time), then
// scrolls the widest table that shows on the way across and back.
int PageAndScrollTables(word::DViewBlockManager* manager) {
  int pages = 0;
  int32_t widest = 0, widest_y = 0, y = 0;
  const int32_t page = manager->window_record().height - 20;
  for (int32_t moved = 1; moved != 0 && pages < 100000; ++pages) {
    moved = page;
    if (manager->ScrollBy(word::kAxisVertical, &moved) != kOk) return 7;
    y += moved;
    int32_t width = 0;
    if (manager->GetHorizontalRange(nullptr, nullptr, &width, 0) != kOk) return 8;
    if (width > widest) {
      widest = width;
      widest_y = y;
    }
  }
  for (int32_t moved = -1; moved != 0;) {
    moved = -page;
    if (manager->ScrollBy(word::kAxisVertical, &moved) != kOk) return 9;
  }
  int32_t down = widest_y;
  if (manager->ScrollBy(word::kAxisVertical, &down) != kOk) return 10;
  const int32_t step = manager->window_record().width / 3;
  int steps = 0;
  for (int32_t x = 0; x + manager->window_record().width < widest; x += step, ++steps) {
    if (manager->ScrollHorizontallyTo(x + step) != kOk) return 11;
  }
  if (manager->ScrollHorizontallyTo(0) != kOk) return 12;
  std::printf("%d pages, %d steps across %d pixels\n", pages, steps, widest);
  return 0;
}

// The work a child process does: "first" lays out and draws the first screen, "pages" pages
// the document view to the end, "type" types into the first screen's manager, "lines" lays out
// every line of the main story, "tables" pages the manager and scrolls its widest table across.
// Prints what it did; the exit status says whether it went well.
int RunChild(const char* what, const char* file) {
  DocumentView view(file);
  if (view.status() != kOk) return 2;
  view.screen.canvases().SetDirectDrawing(true);
  int32_t width = view.screen.canvases().Metrics().view_width;
  uint32_t start = 0, end = 0;
  if (view.loaded.model->GetStoryRange(0, &start, &end) != kOk) return 3;
  if (std::strcmp(what, "pages") == 0) return PageToTheEnd(view);
  if (std::strcmp(what, "viewtype") == 0) return TypeThroughTheView(view);
  if (std::strcmp(what, "lines") != 0) {
    word::DViewBlockManager manager;
    int32_t height = 0;
    if (int failed = bench_view::LayOutFirstScreen(&manager, start, end, width,
                                                   view.screen.height(), &view.context,
                                                   &view.window, &height)) {
      return failed;
    }
    std::printf("%d pixels, %u children\n", height, manager.visible().Count());
    if (std::strcmp(what, "first") == 0) return 0;
    if (std::strcmp(what, "tables") == 0) return PageAndScrollTables(&manager);
    return TypeIntoLongest(&view, &manager);
  }
  size_t lines = 0;
  std::vector<DocumentView::Line> laid;
  for (auto [from, to] : word::viewtest::MainStoryParagraphs(view.loaded.model.get())) {
    if (view.LayOutParagraph(0, from, to, width, &laid) != kOk) return 7;
    lines += laid.size();
  }
  std::printf("%zu lines\n", lines);
  return 0;
}

struct Measured {
  double seconds = 0;
  long peak_kb = 0;
  bool ok = false;
};

// One process run to its end: wall time and its peak resident set.
Measured RunProcess(const std::vector<std::string>& args) {
  Measured m;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(127);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) return m;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peak_kb = usage.ru_maxrss;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

// The median time and the largest peak of three runs.
Measured Median(const std::vector<std::string>& args) {
  std::vector<Measured> runs;
  for (int i = 0; i < 3; ++i) runs.push_back(RunProcess(args));
  std::sort(runs.begin(), runs.end(), [](const Measured& a, const Measured& b) { return a.seconds < b.seconds; });
  Measured m = runs[1];
  for (const Measured& r : runs) {
    m.peak_kb = std::max(m.peak_kb, r.peak_kb);
    m.ok = m.ok && r.ok;
  }
  return m;
}

void BM_View(benchmark::State& state, const char* what, const char* name) {
  std::filesystem::path path = word::doctest::CorpusDocument(name);
  if (path.empty() || !std::filesystem::exists(path)) {
    state.SkipWithError("the corpus is not there");
    return;
  }
  // LibreOffice in a profile of its own, so that no other instance's lock is met.
  std::string profile = "file:///tmp/word_view_bench_lo_" + std::to_string(getpid());
  std::string out = "/tmp/word_view_bench_pdf_" + std::to_string(getpid());
  Measured ours, antiword, soffice;
  for (auto _ : state) {
    ours = Median({self_path, "--child", what, path.string()});
    antiword = Median({"antiword", path.string()});
    soffice = Median({"soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to",
                      "pdf", "--outdir", out, path.string()});
  }
  std::filesystem::remove_all(out);
  std::filesystem::remove_all(profile.substr(std::strlen("file://")));
  if (!ours.ok) state.SkipWithError("the view's run failed");
  state.counters["ours_ms"] = ours.seconds * 1000;
  state.counters["antiword_ms"] = antiword.seconds * 1000;
  state.counters["soffice_ms"] = soffice.seconds * 1000;
  state.counters["antiword_over_ours"] = ours.seconds > 0 ? antiword.seconds / ours.seconds : 0;
  state.counters["soffice_over_ours"] = ours.seconds > 0 ? soffice.seconds / ours.seconds : 0;
  state.counters["ours_peak_kb"] = static_cast<double>(ours.peak_kb);
  state.counters["antiword_peak_kb"] = static_cast<double>(antiword.peak_kb);
  state.counters["soffice_peak_kb"] = static_cast<double>(soffice.peak_kb);
  state.counters["soffice_peak_over_ours"] =
      ours.peak_kb > 0 ? static_cast<double>(soffice.peak_kb) / ours.peak_kb : 0;
}

BENCHMARK_CAPTURE(BM_View, FirstScreenParentinvguid, "first", "parentinvguid.doc")
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_View, FirstScreenPicture, "first", "picture.doc")
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_View, AllLinesParentinvguid, "lines", "parentinvguid.doc")
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_View, PagingParentinvguid, "pages", "parentinvguid.doc")
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_View, Type1000Parentinvguid, "type", "parentinvguid.doc")
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_View, Type1000ThroughTheViewParentinvguid, "viewtype", "parentinvguid.doc")
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_View, TablesProblemExtracting, "tables", "ProblemExtracting.doc")
    ->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The host layer draws off screen, as in the tests.
  setenv("PENWICK_HEADLESS", "1", 0);
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return RunChild(argv[2], argv[3]);
  self_path = std::filesystem::canonical("/proc/self/exe").string();
  benchmark::Initialize(&argc, argv);
  const int status = bench_main::RunBenchmarks();
  benchmark::Shutdown();
  return status;
}
