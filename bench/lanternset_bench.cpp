// Time to the first slide on screen for the largest corpus .ppt the program shows: Lanternset
// started headless on it with a script that writes one snapshot and quits, beside LibreOffice's
// `soffice --headless --convert-to png` of the same file (its first slide), with the peak
// resident memory of each. One run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProcessMeasure.h"

namespace {

namespace fs = std::filesystem;

void BM_LanternsetFirstSlideBesideSoffice(benchmark::State& state) {
  fs::path corpus = fs::path(QRN_SOURCE_DIR) / ".." / "shared" / "corpus" / "slideshow";
  if (const char* named = getenv("QRN_CORPUS")) corpus = fs::path(named) / "slideshow";
  if (!fs::exists(corpus)) {
    state.SkipWithError("the corpus is not here");
    return;
  }
  std::vector<fs::path> shows;
  for (const auto& e : fs::directory_iterator(corpus))
    if (e.path().extension() == ".ppt") shows.push_back(e.path());
  std::sort(shows.begin(), shows.end(),
            [](const fs::path& a, const fs::path& b) { return fs::file_size(a) > fs::file_size(b); });
  fs::path dir = fs::temp_directory_path() / ("qrn-lanternset-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (auto _ : state) {
    for (const fs::path& show : shows) {
      fs::path run = dir / "run";
      fs::remove_all(run);
      fs::create_directories(run);
      fs::path shot = run / "first.png";
      // The first start's association question, then the first slide as drawn.
      std::ofstream(run / "script.txt") << "answer cancel\nexpect window Penwickia - " << show.stem().string()
                                        << "\nsnapshot " << shot.string() << "\nquit\n";
      bench_measure::ProcessRun ours = bench_measure::RunProcess(
          {QRN_LANTERNSET, show.string()},
          {"PENWICK_INPUT=" + (run / "script.txt").string(), "PENWICK_HEADLESS=1",
           "PENWICK_RUNTIME_DIR=" + run.string(), "PENWICK_REGISTRY=" + (run / "registry.sqlite3").string(),
           "XDG_DATA_HOME=" + run.string(), "DISPLAY=", "WAYLAND_DISPLAY="});
      // A file the program refuses shows a message instead of a slide: the next largest.
      if (ours.status != 0 || !fs::exists(shot)) continue;
      std::printf("largest corpus .ppt shown: %s (%ju bytes)\n", show.filename().string().c_str(),
                  uintmax_t(fs::file_size(show)));
      state.counters["lanternset_s"] = ours.seconds;
      state.counters["lanternset_peak_MB"] = double(ours.peak_kb) / 1024.0;
      bench_measure::ProcessRun office = bench_measure::RunProcess(
          {"soffice", "-env:UserInstallation=file://" + (dir / "lo").string(), "--headless", "--convert-to", "png",
           "--outdir", (dir / "lo-out").string(), show.string()});
      if (office.status == 0) {
        state.counters["soffice_s"] = office.seconds;
        state.counters["soffice_peak_MB"] = double(office.peak_kb) / 1024.0;
        state.counters["soffice_over_lanternset"] = office.seconds / ours.seconds;
      }
      break;
    }
  }
  fs::remove_all(dir);
}

BENCHMARK(BM_LanternsetFirstSlideBesideSoffice)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
