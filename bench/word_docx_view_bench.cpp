// The package model's first screen: bug65649.docx (731 paragraphs and 21 tables in a 470 kB
// package) opened through IModel::Load (the package checked, its known parts copied into the
// session, every story read) and its main story's root block manager laid out and drawn on the
// default 480x640 screen at 192 dpi in the view tests' harness, as a whole process of its own;
// beside it `soffice --headless --convert-to pdf` and python3-docx reading every paragraph's
// text, each a process of its own on the same file: median seconds of three runs and the
// largest peak resident memory of each, with the ratios (theirs over ours), in one run. The
// child prints how long the open and the screen took within it (stdout, with --child alone).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/FirstScreen.h"
#include "bench/ProcessMeasure.h"
#include "common/tests/Corpus.h"
#include "word/layout/DViewBlockManager.h"
#include "word/layout/tests/PackageView.h"

namespace {

namespace fs = std::filesystem;
using bench_measure::Clock;
using bench_measure::ProcessRun;
using bench_measure::Seconds;

std::string self_path;

// The child's work: the package opened and its first screen laid out and drawn. The exit
// status says where it failed.
int RunChild(const char* file) {
  const auto start = Clock::now();
  word::viewtest::PackageView view(file);
  if (view.status != kOk) return 2;
  const double opened = Seconds(start);
  view.screen.canvases().SetDirectDrawing(true);
  const int32_t width = view.screen.canvases().Metrics().view_width;
  uint32_t story_start = 0, story_end = 0;
  if (view.model.GetStoryRange(0, &story_start, &story_end) != kOk) return 3;
  word::DViewBlockManager manager;
  int32_t height = 0;
  if (int failed = bench_view::LayOutFirstScreen(&manager, story_start, story_end, width,
                                                 view.screen.height(), &view.context,
                                                 &view.window, &height)) {
    return failed;
  }
  if (height <= 0 || manager.visible().Count() == 0) return 7;
  std::printf("open %.1f ms, first screen %.1f ms more: %d pixels, %u blocks\n", opened * 1000,
              (Seconds(start) - opened) * 1000, height, manager.visible().Count());
  return 0;
}

// The median time, the largest peak and whether every one of three runs went well.
ProcessRun Median(const std::vector<std::string>& argv) {
  std::vector<ProcessRun> runs;
  for (int i = 0; i < 3; ++i) runs.push_back(bench_measure::RunProcess(argv));
  std::sort(runs.begin(), runs.end(), [](const ProcessRun& a, const ProcessRun& b) { return a.seconds < b.seconds; });
  ProcessRun m = runs[1];
  for (const ProcessRun& r : runs) {
    m.peak_kb = std::max(m.peak_kb, r.peak_kb);
    if (r.status != 0) m.status = r.status;
  }
  return m;
}

void BM_FirstScreen(benchmark::State& state, const char* name) {
  const fs::path path = testcorpus::CorpusRoot() / "document" / name;
  if (!fs::exists(path)) {
    state.SkipWithError("the corpus is absent");
    return;
  }
  // LibreOffice in a profile of its own, so that no other instance's lock is met.
  const std::string folder = (fs::temp_directory_path() / ("docx_view_bench_" + std::to_string(getpid()))).string();
  const std::string python =
      "import sys, docx\n"
      "print(sum(len(p.text) for p in docx.Document(sys.argv[1]).paragraphs))\n";
  ProcessRun ours, soffice, python_docx;
  for (auto _ : state) {
    ours = Median({self_path, "--child", path.string()});
    soffice = Median({"soffice", "-env:UserInstallation=file://" + folder + "/profile", "--headless",
                      "--convert-to", "pdf", "--outdir", folder, path.string()});
    python_docx = Median({"/usr/bin/python3", "-c", python, path.string()});
  }
  fs::remove_all(folder);
  if (ours.status != 0) state.SkipWithError(("the view's run failed: " + std::to_string(ours.status)).c_str());
  auto ratio = [](double theirs, double mine) { return mine > 0 ? theirs / mine : 0; };
  state.counters["ours_ms"] = ours.seconds * 1000;
  state.counters["soffice_ms"] = soffice.status == 0 ? soffice.seconds * 1000 : 0;
  state.counters["python_docx_ms"] = python_docx.status == 0 ? python_docx.seconds * 1000 : 0;
  state.counters["soffice_over_ours"] = soffice.status == 0 ? ratio(soffice.seconds, ours.seconds) : 0;
  state.counters["python_docx_over_ours"] = python_docx.status == 0 ? ratio(python_docx.seconds, ours.seconds) : 0;
  state.counters["ours_peak_MB"] = static_cast<double>(ours.peak_kb) / 1024;
  state.counters["soffice_peak_MB"] = static_cast<double>(soffice.peak_kb) / 1024;
  state.counters["python_docx_peak_MB"] = static_cast<double>(python_docx.peak_kb) / 1024;
  state.counters["soffice_peak_over_ours"] = ratio(static_cast<double>(soffice.peak_kb), static_cast<double>(ours.peak_kb));
  state.counters["python_docx_peak_over_ours"] =
      ratio(static_cast<double>(python_docx.peak_kb), static_cast<double>(ours.peak_kb));
}

BENCHMARK_CAPTURE(BM_FirstScreen, Bug65649, "bug65649.docx")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The host layer draws off screen, as in the tests.
  setenv("PENWICK_HEADLESS", "1", 0);
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return RunChild(argv[2]);
  self_path = fs::canonical("/proc/self/exe").string();
  benchmark::Initialize(&argc, argv);
  const int status = bench_main::RunBenchmarks();
  benchmark::Shutdown();
  return status;
}
