// Time to the first screen and peak resident memory of Tallyset started headless on the largest
// corpus .xlsx it shows and on a chart sheet (44010-SingleChart.xls, its second sheet), beside
// Gnumeric's ssconvert and `soffice --headless --convert-to csv` of the same files, with the
// ratios of their times to ours. One run each.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/CorpusFiles.h"
#include "bench/ProcessMeasure.h"
#include "sheet/app/tests/AnsweredAssociations.h"

namespace {

namespace fs = std::filesystem;

// Ours on the book with the script's steps before the snapshot; false when no screen came.
bool FirstScreen(benchmark::State& state, const fs::path& dir, const fs::path& book, const std::string& steps) {
  fs::remove_all(dir / "run");
  fs::create_directories(dir / "run");
  tallyset_test::AnswerAssociationQuestion((dir / "run" / "registry.sqlite3").string());
  const fs::path shot = dir / "run" / "first.png";
  std::ofstream(dir / "run" / "script.txt") << steps << "snapshot " << shot.string() << "\nquit\n";
  bench_measure::ProcessRun ours = bench_measure::RunProcess(
      {QRN_TALLYSET, book.string()},
      {"PENWICK_INPUT=" + (dir / "run" / "script.txt").string(), "PENWICK_HEADLESS=1",
       "PENWICK_RUNTIME_DIR=" + (dir / "run").string(), "PENWICK_REGISTRY=" + (dir / "run" / "registry.sqlite3").string(),
       "XDG_DATA_HOME=" + (dir / "run").string(), "DISPLAY=", "WAYLAND_DISPLAY="});
  // A file the program refuses shows a message instead of a sheet.
  if (ours.status != 0 || !fs::exists(shot)) return false;
  state.counters["tallyset_s"] = ours.seconds;
  state.counters["tallyset_peak_MB"] = double(ours.peak_kb) / 1024.0;
  std::printf("%s (%ju bytes)\n", book.filename().string().c_str(), uintmax_t(fs::file_size(book)));
  bench_measure::ProcessRun gnumeric = bench_measure::RunProcess({"ssconvert", book.string(), (dir / "out.csv").string()});
  if (gnumeric.status == 0) {
    state.counters["ssconvert_s"] = gnumeric.seconds;
    state.counters["ssconvert_peak_MB"] = double(gnumeric.peak_kb) / 1024.0;
    state.counters["ssconvert_over_tallyset"] = gnumeric.seconds / ours.seconds;
  }
  bench_measure::ProcessRun office =
      bench_measure::RunProcess({"soffice", "-env:UserInstallation=file://" + (dir / "lo").string(), "--headless",
                                 "--convert-to", "csv", "--outdir", (dir / "lo-out").string(), book.string()});
  if (office.status == 0) {
    state.counters["soffice_s"] = office.seconds;
    state.counters["soffice_peak_MB"] = double(office.peak_kb) / 1024.0;
    state.counters["soffice_over_tallyset"] = office.seconds / ours.seconds;
  }
  return true;
}

fs::path Folder() { return fs::temp_directory_path() / ("qrn-tallyset-files-bench-" + std::to_string(getpid())); }

void BM_TallysetLargestXlsxBesideSsconvertAndSoffice(benchmark::State& state) {
  std::vector<fs::path> books = bench_corpus::FilesBySize(state, "spreadsheet", ".xlsx");
  const fs::path dir = Folder();
  for (auto _ : state)
    for (const fs::path& book : books)
      if (FirstScreen(state, dir, book, "")) break;
  fs::remove_all(dir);
}

void BM_TallysetChartSheetBesideSsconvertAndSoffice(benchmark::State& state) {
  std::vector<fs::path> books = bench_corpus::FilesBySize(state, "spreadsheet", ".xls");
  const fs::path dir = Folder();
  for (auto _ : state)
    for (const fs::path& book : books)
      if (book.filename() == "44010-SingleChart.xls" && !FirstScreen(state, dir, book, "command 50001\n"))
        state.SkipWithError("the chart sheet was not shown");
  fs::remove_all(dir);
}

BENCHMARK(BM_TallysetLargestXlsxBesideSsconvertAndSoffice)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TallysetChartSheetBesideSsconvertAndSoffice)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
