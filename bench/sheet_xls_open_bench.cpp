// Opening the largest corpus .xls that opens: the record readers alone (globals walk, every
// worksheet's cells, index repair, rows, merges, notes) and the whole workbook_file_open
// (globals into the model, cells into the cell store, row index, recalculation), with the
// allocator's peak, beside Gnumeric's ssconvert --recalc of the same file. One run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "common/tests/Corpus.h"
#include "common/tests/TestFiles.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formats/tests/xls_reading.h"
#include "sheet/formats/workbook_open.h"

namespace {

using namespace sheet;
using sheet::kOk;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void BM_SheetXlsOpenBesideSsconvert(benchmark::State& state) {
  std::filesystem::path corpus = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(corpus)) {
    state.SkipWithError("the corpus is not here");
    return;
  }
  std::vector<std::filesystem::path> books;
  for (const auto& e : std::filesystem::directory_iterator(corpus))
    if (e.path().extension() == ".xls") books.push_back(e.path());
  std::sort(books.begin(), books.end(), [](const auto& a, const auto& b) {
    return std::filesystem::file_size(a) > std::filesystem::file_size(b);
  });
  std::string dir = (std::filesystem::temp_directory_path() / ("qrn-xls-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    for (const std::filesystem::path& book : books) {
      sheet_test::TestAllocator allocator;
      sheet_test::TestFile swap(dir + "/swap");
      engine_env env = sheet_test::MakeEnv(&allocator, &swap);
      xls_test::DocumentPort doc(book.string());
      env.document = doc.port;
      void* opened = nullptr;
      auto start = Clock::now();
      code_t rc = workbook_file_open(&env, &opened, nullptr, 0, nullptr);
      double open_s = Seconds(start);
      if (rc != kOk) continue;
      uint64_t cells = 0;
      biff_book* b = static_cast<biff_book*>(opened);
      for (uint32_t i = 0; i < b->sheets.count; i++)
        cells += cell_list_count(&(*static_cast<biff_sheet**>(chunk_array_at(&b->sheets, i)))->cells);
      biff_book_free(b);
      start = Clock::now();
      xls_test::ReadBook read;
      xls_test::ReadFile(book.string(), nullptr, &read);
      double readers_s = Seconds(start);
      std::printf("largest corpus .xls that opens: %s (%ju bytes, %ju cells)\n", book.filename().string().c_str(),
                  uintmax_t(std::filesystem::file_size(book)), uintmax_t(cells));
      state.counters["open_s"] = open_s;
      state.counters["readers_s"] = readers_s;
      state.counters["peak_MB"] = double(allocator.peak) / (1024.0 * 1024.0);
      state.counters["cells"] = double(cells);
      if (std::system("command -v ssconvert >/dev/null 2>&1") == 0) {
        start = Clock::now();
        std::string command = "ssconvert --recalc '" + book.string() + "' '" + dir + "/out.csv' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
          double s = Seconds(start);
          state.counters["ssconvert_s"] = s;
          state.counters["ssconvert_over_open"] = s / open_s;
        }
      }
      break;
    }
  }
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_SheetXlsOpenBesideSsconvert)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
