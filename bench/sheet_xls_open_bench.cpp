// Opening the largest corpus .xls that opens: the record readers alone (globals walk, every
// worksheet's cells, index repair, rows, merges, notes) and the whole workbook_file_open
// (globals into the model, cells into the cell store, row index, recalculation), with the
// allocator's peak, beside Gnumeric's ssconvert --recalc of the same file; then the same file
// opened, edited and saved beside LibreOffice's and Gnumeric's conversions to .xls. One run each.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "common/tests/Corpus.h"
#include "common/tests/TestFiles.h"
#include "sheet/engine/cell_edit.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/workbook.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formats/biff_save.h"
#include "sheet/formats/tests/xls_reading.h"
#include "sheet/formats/workbook_open.h"

namespace {

using namespace sheet;
using sheet::kOk;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The corpus .xls files, largest first; empty (and the benchmark skipped) without the corpus.
std::vector<std::filesystem::path> BooksBySize(benchmark::State& state) {
  std::vector<std::filesystem::path> books;
  std::filesystem::path corpus = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(corpus)) {
    state.SkipWithError("the corpus is not here");
    return books;
  }
  for (const auto& e : std::filesystem::directory_iterator(corpus))
    if (e.path().extension() == ".xls") books.push_back(e.path());
  std::sort(books.begin(), books.end(), [](const auto& a, const auto& b) {
    return std::filesystem::file_size(a) > std::filesystem::file_size(b);
  });
  return books;
}

// A corpus workbook opened through workbook_file_open on the tests' host, timed.
struct TimedOpen {
  sheet_test::TestAllocator allocator;
  sheet_test::TestFile swap;
  xls_test::DocumentPort doc;
  void* opened = nullptr;
  code_t rc = kOk;
  double open_s = 0;
  TimedOpen(const std::filesystem::path& book, const std::string& dir) : swap(dir + "/swap"), doc(book.string()) {
    engine_env env = sheet_test::MakeEnv(&allocator, &swap);
    env.document = doc.port;
    auto start = Clock::now();
    rc = workbook_file_open(&env, &opened, nullptr, 0, nullptr);
    open_s = Seconds(start);
  }
};

void BM_SheetXlsOpenBesideSsconvert(benchmark::State& state) {
  std::vector<std::filesystem::path> books = BooksBySize(state);
  if (books.empty()) return;
  std::string dir = (std::filesystem::temp_directory_path() / ("qrn-xls-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    for (const std::filesystem::path& book : books) {
      TimedOpen t(book, dir);
      if (t.rc != kOk) continue;
      void* opened = t.opened;
      const double open_s = t.open_s;
      sheet_test::TestAllocator& allocator = t.allocator;
      uint64_t cells = 0;
      biff_book* b = static_cast<biff_book*>(opened);
      for (uint32_t i = 0; i < b->sheets.count; i++)
        cells += cell_list_count(&(*static_cast<biff_sheet**>(chunk_array_at(&b->sheets, i)))->cells);
      biff_book_free(b);
      auto start = Clock::now();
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

// Opening the largest corpus .xls that opens, editing a cell and saving it into a new file
// (biff_process_workbook), beside LibreOffice's `soffice --headless --convert-to xls` and
// Gnumeric's `ssconvert` of the same file: times, their ratios and peak memory (the engine's
// allocator peak, and each converter's maximum resident size).
// Runs the command under /usr/bin/time; its seconds, and its maximum resident size in MB.
bool Timed(const std::string& command, const std::string& dir, double* seconds, double* peak_mb) {
  std::string report = dir + "/time.txt";
  auto start = Clock::now();
  std::string line = "/usr/bin/time -f %M -o '" + report + "' " + command + " >/dev/null 2>&1";
  if (std::system(line.c_str()) != 0) return false;
  *seconds = Seconds(start);
  std::ifstream in(report);
  double kb = 0;
  in >> kb;
  *peak_mb = kb / 1024.0;
  return true;
}

stream_port* PathQuery(stream_port* port, uint32_t kind) { return kind == kPortFilePath ? port : nullptr; }

void BM_SheetXlsSaveBesideLibreOfficeAndSsconvert(benchmark::State& state) {
  std::vector<std::filesystem::path> books = BooksBySize(state);
  if (books.empty()) return;
  std::string dir = (std::filesystem::temp_directory_path() / ("qrn-xls-save-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    for (const std::filesystem::path& book : books) {
      TimedOpen t(book, dir);
      if (t.rc != kOk) continue;
      void* opened = t.opened;
      const double open_s = t.open_s;
      sheet_test::TestAllocator& allocator = t.allocator;
      biff_sheet* s = biff_sheet_of(book_sheet_at(opened, 0));
      calc_operand op{};
      operand_init_number(&op, 1234.5);
      cell_change_request req{};
      req.content_flags = kChangeContent;
      req.operand = &op;
      auto edited = Clock::now();
      code_t rc = s != nullptr ? biff_sheet_set_cell_value(s, 0, 0, &req, nullptr) : kErrUnknown;
      std::u16string target = testfiles::DeviceName(dir + "/saved.xls");
      stream_port port{};
      port.query = PathQuery;
      port.context = target.data();
      auto saving = Clock::now();
      if (rc == kOk) rc = biff_process_workbook(opened, &port);
      const double save_s = Seconds(saving), edit_s = std::chrono::duration<double>(saving - edited).count();
      book_free(opened);
      if (rc != kOk) continue;
      const double ours = open_s + edit_s + save_s;
      std::printf("largest corpus .xls that opens and saves: %s (%ju bytes)\n", book.filename().string().c_str(),
                  uintmax_t(std::filesystem::file_size(book)));
      state.counters["open_s"] = open_s;
      state.counters["save_s"] = save_s;
      state.counters["open_edit_save_s"] = ours;
      state.counters["peak_MB"] = double(allocator.peak) / (1024.0 * 1024.0);
      double seconds = 0, peak = 0;
      if (Timed("soffice --headless --convert-to xls --outdir '" + dir + "/lo' '" + book.string() + "'", dir,
                &seconds, &peak)) {
        state.counters["soffice_s"] = seconds;
        state.counters["soffice_over_ours"] = seconds / ours;
        state.counters["soffice_peak_MB"] = peak;
      }
      if (Timed("ssconvert '" + book.string() + "' '" + dir + "/gnumeric.xls'", dir, &seconds, &peak)) {
        state.counters["ssconvert_s"] = seconds;
        state.counters["ssconvert_over_ours"] = seconds / ours;
        state.counters["ssconvert_peak_MB"] = peak;
      }
      break;
    }
  }
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_SheetXlsSaveBesideLibreOfficeAndSsconvert)->Iterations(1)->Unit(benchmark::kMillisecond);


}  // namespace

BENCHMARK_MAIN();
