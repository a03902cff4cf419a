// Resuming a document whose journal holds 10,000 typed cells: Tallyset started headless without
// a file on what a run of 10,000 entries (typed through an input script, the program then closed
// as the device closes it) left in its data folder, timed to its first screen, beside LibreOffice's
// `soffice --headless --convert-to csv` of the workbook that run saved. One run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ProcessMeasure.h"
#include "sheet/app/tests/AnsweredAssociations.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCells = 10000;

// The program headless on a script, with its runtime, registry and data folders in the folder.
bench_measure::ProcessRun RunTallyset(const fs::path& folder, const std::string& script,
                                      const std::vector<std::string>& args) {
  std::ofstream(folder / "script.txt") << script;
  tallyset_test::AnswerAssociationQuestion((folder / "registry.sqlite3").string());
  std::vector<std::string> argv = {QRN_TALLYSET};
  argv.insert(argv.end(), args.begin(), args.end());
  return bench_measure::RunProcess(
      argv, {"PENWICK_INPUT=" + (folder / "script.txt").string(), "PENWICK_HEADLESS=1",
             "PENWICK_RUNTIME_DIR=" + folder.string(), "PENWICK_REGISTRY=" + (folder / "registry.sqlite3").string(),
             "XDG_DATA_HOME=" + folder.string(), "DISPLAY=", "WAYLAND_DISPLAY="});
}

void BM_TallysetResumeOfTenThousandTypedCellsBesideSoffice(benchmark::State& state) {
  const fs::path source = fs::path(QRN_SOURCE_DIR) / "common" / "tests" / "data" / "lo-table.xls";
  const fs::path dir = fs::temp_directory_path() / ("qrn-tallyset-resume-bench-" + std::to_string(getpid()));
  for (auto _ : state) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path book = dir / "typed.xls";
    fs::copy_file(source, book);
    // Column F, empty in the table, down 10,000 rows.
    std::string typing = "key Right Right Right Right Right\n";
    for (int i = 0; i < kCells; ++i)
      typing += "type " + std::to_string(i * 7 % 1000) + "." + std::to_string(i % 10) + "\nkey Enter\n";
    bench_measure::ProcessRun typed = RunTallyset(dir, typing + "quit\n", {book.string()});
    if (typed.status != 0) {
      state.SkipWithError("the typing run failed");
      break;
    }
    const fs::path shot = dir / "first.png";
    bench_measure::ProcessRun resumed = RunTallyset(dir, "snapshot " + shot.string() + "\nquit\n", {});
    if (resumed.status != 0 || !fs::exists(shot)) {
      state.SkipWithError("the resumed start failed");
      break;
    }
    state.counters["resume_s"] = resumed.seconds;
    state.counters["resume_peak_MB"] = double(resumed.peak_kb) / 1024.0;
    // Saved, then LibreOffice's conversion of the saved workbook.
    if (RunTallyset(dir, "command 57603\nquit\n", {}).status != 0) {
      state.SkipWithError("the save failed");
      break;
    }
    bench_measure::ProcessRun office =
        bench_measure::RunProcess({"soffice", "-env:UserInstallation=file://" + (dir / "lo").string(), "--headless",
                                   "--convert-to", "csv", "--outdir", (dir / "lo-out").string(), book.string()});
    // The saved workbook holds every typed cell: LibreOffice's CSV has a line for each row.
    std::ifstream csv(dir / "lo-out" / "typed.csv");
    int lines = 0;
    for (std::string line; std::getline(csv, line);) ++lines;
    if (office.status == 0 && lines >= kCells) {
      state.counters["soffice_s"] = office.seconds;
      state.counters["soffice_peak_MB"] = double(office.peak_kb) / 1024.0;
      state.counters["soffice_over_resume"] = office.seconds / resumed.seconds;
    } else {
      state.SkipWithError("LibreOffice's conversion is missing or lacks the typed rows");
    }
  }
  fs::remove_all(dir);
}

BENCHMARK(BM_TallysetResumeOfTenThousandTypedCellsBesideSoffice)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
