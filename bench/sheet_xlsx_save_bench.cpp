// Saving the largest corpus package that the package readers open, after one cell edit, through
// the package writer, with the allocator's peak, beside Gnumeric's ssconvert (.xlsx to .xlsx)
// and LibreOffice's soffice --headless --convert-to xlsx of the same file (their peak resident
// sizes as the processes report them). One run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/ProcessMeasure.h"
#include "common/tests/Corpus.h"
#include "sheet/engine/cell_edit.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"

namespace {

using namespace sheet;
using sheet::kOk;
using bench_measure::Clock;
using bench_measure::Measure;
using bench_measure::Seconds;

// Opens the first workbook of the corpus list that the readers accept, changes the cell at 0, 0 of
// its first sheet and times only the writing of the package. The allocator's peak is reset between
// edit and save, so the memory figure leaves out what the open document already held. Edit and
// save share one result code, which is checked after the document is freed. The same source book,
// without the edit, then goes through ssconvert and soffice, whose times are divided by the save
// time.
void BM_SheetXlsxSaveBesideSsconvertAndSoffice(benchmark::State& state) {
  std::vector<std::filesystem::path> books = sheet_test::XlsxCorpusBooks();
  if (books.empty()) {
    state.SkipWithError("the corpus is not here");
    return;
  }
  std::string dir = (std::filesystem::temp_directory_path() / ("qrn-xlsx-save-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    sheet_test::TestAllocator allocator;
    sheet_test::TestFile swap(dir + "/swap");
    engine_env env = sheet_test::MakeEnv(&allocator, &swap);
    package_doc* doc = nullptr;
    std::filesystem::path book;
    // The largest book the readers take (the largest may lie past the engine's 256 columns).
    for (const auto& candidate : books) {
      // The first success wins, so the book is the largest only as far as XlsxCorpusBooks lists by
      // falling size.
      if (sheet_test::OpenPackageFile(candidate.string(), env, &doc) == kOk) {
        book = candidate;
        break;
      }
      // Freeing what a refused open left behind and resetting the pointer lets the null test below
      // mean that no candidate opened.
      if (doc != nullptr) book_free(doc);
      doc = nullptr;
    }
    if (doc == nullptr) {
      state.SkipWithError("no corpus package opens");
      break;
    }
    calc_operand op{};
    operand_init_number(&op, 42.5);
    cell_change_request req{};
    req.content_flags = kChangeContent;
    req.operand = &op;
    code_t rc = sheet_set_cell_value(book_sheet_at(doc, 0), 0, 0, &req, nullptr);
    // req points at op, so the operand has to live until the edit call has returned.
    operand_free(&op);
    // Lowering the peak to the current use makes the later difference the save's own: with 80 MB
    // held and a peak of 95 MB during the save, 15 MB is reported.
    allocator.peak = allocator.used;
    size_t before = allocator.used;
    double save_s = 0;
    {
      sheet_test::TestFile target(dir + "/saved.xlsx");
      stream_port port = target.Port();
      auto start = Clock::now();
      // A failed edit skips the save and travels on in rc, so it too is reported as a failed save.
      if (rc == kOk) rc = wbrec_save(doc, &port);
      save_s = Seconds(start);
      book_free(doc);
    }
    if (rc != kOk) {
      state.SkipWithError(("the save failed: " + std::to_string(rc)).c_str());
      break;
    }
    state.SetLabel(book.filename().string());
    state.counters["book_kB"] = double(std::filesystem::file_size(book)) / 1024.0;
    state.counters["save_s"] = save_s;
    state.counters["save_peak_over_open_MB"] = double(allocator.peak - before) / (1024.0 * 1024.0);
    state.counters["saved_kB"] = double(std::filesystem::file_size(dir + "/saved.xlsx")) / 1024.0;
    double s = 0, kb = 0;
    std::string ss = "/usr/bin/time -f '%e %M' ssconvert -T Gnumeric_Excel:xlsx2 '" + book.string() + "' '" + dir +
                     "/ss.xlsx' 2>&1 >/dev/null | tail -n 1";
    if (std::system("command -v ssconvert >/dev/null 2>&1") == 0 && Measure(ss, &s, &kb)) {
      state.counters["ssconvert_s"] = s;
      state.counters["ssconvert_over_ours"] = s / save_s;
      state.counters["ssconvert_peak_MB"] = kb / 1024.0;
    }
    // Input and result are both named lo.xlsx, so the result goes to its own out folder. The pipe
    // binds tighter than &&, so tail filters soffice's run only, and a failed copy or cd yields no
    // figures.
    std::string lo = "cp '" + book.string() + "' '" + dir + "/lo.xlsx' && cd '" + dir +
                     "' && /usr/bin/time -f '%e %M' soffice -env:UserInstallation=file://" + dir +
                     "/profile --headless --convert-to xlsx --outdir '" + dir + "/out' lo.xlsx 2>&1 >/dev/null | tail -n 1";
    if (std::system("command -v soffice >/dev/null 2>&1") == 0 && Measure(lo, &s, &kb)) {
      state.counters["soffice_s"] = s;
      state.counters["soffice_over_ours"] = s / save_s;
      state.counters["soffice_peak_MB"] = kb / 1024.0;
    }
  }
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_SheetXlsxSaveBesideSsconvertAndSoffice)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
