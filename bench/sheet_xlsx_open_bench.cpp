// Opening and recalculating two corpus packages (bug62181.xlsx: many cells and strings;
// 57893-many-merges.xlsx: many merged ranges) through the package readers, with the allocator's
// peak, beside openpyxl's load_workbook and Gnumeric's ssconvert to CSV of the same files (their
// peak resident sizes as the processes report them). One run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/ProcessMeasure.h"
#include "common/tests/Corpus.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/calc_chain.h"

namespace {

using namespace sheet;
using sheet::kOk;
using bench_measure::Clock;
using bench_measure::Measure;
using bench_measure::Seconds;

// Times the opening of one workbook and its full recalculation as two separate spans, then runs
// openpyxl and ssconvert on the same file as child processes. A fresh allocator and swap file
// serve each pass, so the peak covers that pass alone, opening and recalculation together. The
// engine's two spans add up to the time that both ratios divide by. A missing corpus file skips
// the benchmark before the scratch folder is made, while a refused one leaves the loop and still
// reaches the folder's removal.
void BM_SheetXlsxOpenBesideOpenpyxlAndSsconvert(benchmark::State& state, const char* name) {
  std::filesystem::path book = testcorpus::CorpusRoot() / "spreadsheet" / name;
  if (!std::filesystem::exists(book)) {
    state.SkipWithError("the corpus is not here");
    return;
  }
  std::string dir = (std::filesystem::temp_directory_path() / ("qrn-xlsx-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    sheet_test::TestAllocator allocator;
    sheet_test::TestFile swap(dir + "/swap");
    engine_env env = sheet_test::MakeEnv(&allocator, &swap);
    package_doc* doc = nullptr;
    auto start = Clock::now();
    code_t rc = sheet_test::OpenPackageFile(book.string(), env, &doc);
    double open_s = Seconds(start);
    if (rc != kOk) {
      state.SkipWithError(("the package reader refused it: " + std::to_string(rc)).c_str());
      break;
    }
    start = Clock::now();
    rc = calc_recalc_all(doc, nullptr);
    double recalc_s = Seconds(start);
    // Counted before book_free, since the count walks the document's sheets, and outside both
    // timed spans.
    uint64_t cells = 0;
    for (uint32_t i = 0; i < book_sheet_count(doc); ++i) cells += cell_list_count(sheet_cells(book_sheet_at(doc, i)));
    book_free(doc);
    state.counters["open_s"] = open_s;
    state.counters["recalc_s"] = recalc_s;
    // A failed recalculation does not end the run: it shows as 0 here, and its time still enters
    // the ratios.
    state.counters["recalc_ok"] = rc == kOk ? 1 : 0;
    state.counters["peak_MB"] = double(allocator.peak) / (1024.0 * 1024.0);
    state.counters["cells"] = double(cells);
    const double ours = open_s + recalc_s;
    double s = 0, kb = 0;
    // The clock starts after the imports, so the seconds cover load_workbook alone, while the peak
    // is that of the whole Python process. The output has the same two fields, seconds then peak,
    // as the time command below.
    std::string py = "/usr/bin/python3 -c 'import resource,sys,time,openpyxl; t=time.time(); "
                     "openpyxl.load_workbook(sys.argv[1]); "
                     "print(time.time()-t, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)' '" +
                     book.string() + "' 2>/dev/null";
    if (Measure(py, &s, &kb)) {
      state.counters["openpyxl_s"] = s;
      state.counters["openpyxl_over_ours"] = s / ours;
      state.counters["openpyxl_peak_MB"] = kb / 1024.0;
    }
    // Stderr joins the pipe before stdout is dropped, so tail sees only stderr, whose last line is
    // what time prints once ssconvert has ended.
    std::string ss = "/usr/bin/time -f '%e %M' ssconvert --recalc '" + book.string() + "' '" + dir +
                     "/out.csv' 2>&1 >/dev/null | tail -n 1";
    if (std::system("command -v ssconvert >/dev/null 2>&1") == 0 && Measure(ss, &s, &kb)) {
      state.counters["ssconvert_s"] = s;
      state.counters["ssconvert_over_ours"] = s / ours;
      state.counters["ssconvert_peak_MB"] = kb / 1024.0;
    }
  }
  std::filesystem::remove_all(dir);
}

BENCHMARK_CAPTURE(BM_SheetXlsxOpenBesideOpenpyxlAndSsconvert, bug62181, "bug62181.xlsx")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SheetXlsxOpenBesideOpenpyxlAndSsconvert, many_merges, "57893-many-merges.xlsx")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
