// Time to the first slide on screen for KEY02.pptx and the largest other corpus .pptx: the
// Open XML model opened and slide 1 drawn at 480 pixels (the pptx_png tool, one process per
// file), beside LibreOffice Impress converting the file to PNG (soffice --headless
// --convert-to png, which renders the first slide). One run; wall time and peak memory of
// both, and the ratio of theirs over ours.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/CorpusFiles.h"
#include "bench/ProcessMeasure.h"
#include "common/tests/Corpus.h"

namespace {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

void BM_PptxFirstSlideBesideImpress(benchmark::State& state) {
  std::vector<std::filesystem::path> files = bench_corpus::FilesBySize(state, "slideshow", ".pptx");
  if (state.error_occurred()) return;
  std::vector<std::filesystem::path> chosen;
  for (const auto& f : files) {
    if (f.filename() == "KEY02.pptx") chosen.insert(chosen.begin(), f);
  }
  for (const auto& f : files) {
    if (f.filename() != "KEY02.pptx" && chosen.size() < 2) chosen.push_back(f);
  }
  char pattern[] = "/tmp/qrn-pptx-first-slide-XXXXXX";
  const std::string folder = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
  const bool impress = std::system("command -v soffice >/dev/null 2>&1") == 0;
  const std::string profile = "file://" + folder + "/profile";
  if (impress) {
    // A first start makes LibreOffice's profile; the timed runs find it made.
    std::system(("soffice -env:UserInstallation=" + profile + " --headless --terminate_after_init"
                 " >/dev/null 2>&1").c_str());
  }
  for (auto _ : state) {
    for (size_t i = 0; i < chosen.size(); ++i) {
      const std::string name = i == 0 ? "key02" : "largest";
      double ours = 0, ours_kb = 0;
      const std::string command = "/usr/bin/time -f '%e %M' " + Quote(QRN_PPTX_PNG) + " " +
                                  Quote(chosen[i].string()) + " 1 480 " +
                                  Quote(folder + "/ours.png") + " 2>&1 >/dev/null";
      if (!bench_measure::Measure(command, &ours, &ours_kb)) {
        state.SkipWithError(("pptx_png failed on " + chosen[i].string()).c_str());
        break;
      }
      state.counters[name + "_ours_s"] = ours;
      state.counters[name + "_ours_peak_kB"] = ours_kb;
      if (!impress) continue;
      double theirs = 0, theirs_kb = 0;
      const std::string convert = "/usr/bin/time -f '%e %M' soffice -env:UserInstallation=" +
                                  profile + " --headless --convert-to png --outdir " +
                                  Quote(folder) + " " + Quote(chosen[i].string()) +
                                  " 2>&1 >/dev/null";
      if (bench_measure::Measure(convert, &theirs, &theirs_kb)) {
        state.counters[name + "_impress_s"] = theirs;
        state.counters[name + "_impress_peak_kB"] = theirs_kb;
        state.counters[name + "_theirs_over_ours"] = ours > 0 ? theirs / ours : 0;
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

BENCHMARK(BM_PptxFirstSlideBesideImpress)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
