// Opening the largest corpus .xls that opens: the record readers alone (globals walk, every
// worksheet's cells, index repair, rows, merges, notes) and the whole workbook_file_open
// (globals into the model, cells into the cell store, row index, recalculation), with the
// allocator's peak, beside Gnumeric's ssconvert --recalc of the same file; then the same file
// opened, edited and saved beside LibreOffice's and Gnumeric's conversions to .xls. One run each.
// Formula-heavy books: two corpus workbooks and a generated one of 14,000 formula cells, opened
// (with the chain's rebuild and the recalculation, each also timed alone) beside ssconvert
// --recalc and, for the generated one, xlrd; and generated books of independent per-row formulas
// at three sizes, whose open should cost the same per formula.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/CorpusFiles.h"
#include "common/VFile.h"
#include "common/tests/Corpus.h"
#include "common/tests/TestFiles.h"
#include "sheet/engine/cell_edit.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/workbook.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formula/calc_chain.h"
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
  return bench_corpus::FilesBySize(state, "spreadsheet", ".xls");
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

std::string TempDir(const char* what) {
  std::string dir =
      (std::filesystem::temp_directory_path() / (std::string(what) + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  return dir;
}

void BM_SheetXlsOpenBesideSsconvert(benchmark::State& state) {
  std::vector<std::filesystem::path> books = BooksBySize(state);
  if (books.empty()) return;
  std::string dir = TempDir("qrn-xls-bench-");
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

struct OpenTimes {
  bool ok = false;
  double open = 0;     // the whole workbook_file_open, best of three
  double rebuild = 0;  // calc_chain_rebuild alone on the opened book
  double recalc = 0;   // calc_recalc_all alone
  double change = 0;   // calc_cell_changed of the first sheet's second row, first column
};

OpenTimes TimeOpen(const std::string& book, const std::string& dir) {
  OpenTimes t;
  for (int run = 0; run < 3; ++run) {
    sheet_test::TestAllocator allocator;
    sheet_test::TestFile swap(dir + "/swap");
    engine_env env = sheet_test::MakeEnv(&allocator, &swap);
    xls_test::DocumentPort doc(book);
    env.document = doc.port;
    void* opened = nullptr;
    auto start = Clock::now();
    if (workbook_file_open(&env, &opened, nullptr, 0, nullptr) != kOk) return t;
    double s = Seconds(start);
    t.open = run == 0 || s < t.open ? s : t.open;
    if (run == 0) {
      // The calc list keeps what the first rebuild recorded; a second one would add it again.
      biff_book* b = static_cast<biff_book*>(opened);
      uint32_t listed = b->calc_list.count;
      start = Clock::now();
      t.ok = calc_chain_rebuild(opened) == kOk;
      t.rebuild = Seconds(start);
      b->calc_list.count = listed;
      start = Clock::now();
      t.ok = t.ok && calc_recalc_all(opened, nullptr) == kOk;
      t.recalc = Seconds(start);
      // One input changed: the cell and every formula that depends on it again.
      void* sheet = book_sheet_at(opened, 0);
      cell_handle h = nullptr;
      if (sheet != nullptr && cell_list_lookup(&h, sheet_cells(sheet), 0, 1) != nullptr) {
        chain_cell c{sheet, h};
        start = Clock::now();
        t.ok = t.ok && calc_cell_changed(&c, nullptr, nullptr) == kOk;
        t.change = Seconds(start);
      }
      cell_handle_release(&h);
    }
    biff_book_free(static_cast<biff_book*>(opened));
  }
  return t;
}

double Ssconvert(const std::string& book, const std::string& dir) {
  if (std::system("command -v ssconvert >/dev/null 2>&1") != 0) return -1;
  double best = -1;
  for (int run = 0; run < 3; ++run) {
    auto start = Clock::now();
    std::string command = "ssconvert --recalc '" + book + "' '" + dir + "/out.csv' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return -1;
    double s = Seconds(start);
    best = best < 0 || s < best ? s : best;
  }
  return best;
}

// xlrd's open and reading of every cell, its interpreter's start-up left out.
double Xlrd(const std::string& book) {
  std::string command = "/usr/bin/python3 -c \"import sys, time, xlrd\n"
                        "t = time.perf_counter(); b = xlrd.open_workbook(sys.argv[1])\n"
                        "n = sum(1 for s in b.sheets() for r in range(s.nrows) for v in s.row_values(r))\n"
                        "print(time.perf_counter() - t)\" '" + book + "' 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  double s = -1;
  if (std::fscanf(p, "%lf", &s) != 1) s = -1;
  return pclose(p) == 0 ? s : -1;
}

// A generated book (helpers/make_formula_book.py, then ssconvert to .xls); empty when the tools
// are missing.
std::string MakeBook(const std::string& dir, uint32_t rows, const char* kind) {
  std::string base = dir + "/" + kind + std::to_string(rows);
  std::string command = "/usr/bin/python3 '" QRN_SOURCE_DIR "/bench/helpers/make_formula_book.py' " +
                        std::to_string(rows) + " " + kind + " '" + base + ".xlsx' >/dev/null 2>&1 && ssconvert '" +
                        base + ".xlsx' '" + base + ".xls' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 ? base + ".xls" : std::string();
}

void Report(benchmark::State& state, const std::string& key, const std::string& book, const std::string& dir,
            bool xlrd) {
  // QRN_BENCH_BOOK=mixedgas (stringcontinue, made14000) times that book alone, as for a profile.
  const char* only = std::getenv("QRN_BENCH_BOOK");
  if (only != nullptr && key != only) return;
  OpenTimes t = TimeOpen(book, dir);
  if (!t.ok) {
    std::printf("%s: %s does not open\n", key.c_str(), book.c_str());
    return;
  }
  state.counters[key + "_open_s"] = t.open;
  state.counters[key + "_rebuild_s"] = t.rebuild;
  state.counters[key + "_recalc_s"] = t.recalc;
  state.counters[key + "_change_A2_s"] = t.change;
  double s = Ssconvert(book, dir);
  if (s > 0) {
    state.counters[key + "_ssconvert_s"] = s;
    state.counters[key + "_open_over_ssconvert"] = t.open / s;
  }
  double x = xlrd ? Xlrd(book) : -1;
  if (x > 0) {
    state.counters[key + "_xlrd_s"] = x;
    state.counters[key + "_open_over_xlrd"] = t.open / x;
  }
}

void BM_FormulaBooksBesideSsconvert(benchmark::State& state) {
  std::filesystem::path corpus = testcorpus::CorpusRoot() / "spreadsheet";
  std::string dir = TempDir("qrn-xls-formula-bench-");
  for (auto _ : state) {
    if (std::filesystem::exists(corpus)) {
      Report(state, "mixedgas", (corpus / "57231_MixedGasReport.xls").string(), dir, false);
      Report(state, "stringcontinue", (corpus / "StringContinueRecords.xls").string(), dir, false);
    } else {
      std::printf("the corpus is not here: its two workbooks are left out\n");
    }
    std::string made = MakeBook(dir, 2000, "mixed");
    if (made.empty()) {
      state.SkipWithError("openpyxl or ssconvert is missing (tools/setup)");
      break;
    }
    std::printf("generated: %ju bytes, 14,000 formula cells\n", uintmax_t(std::filesystem::file_size(made)));
    Report(state, "made14000", made, dir, true);
  }
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_FormulaBooksBesideSsconvert)->Iterations(1)->Unit(benchmark::kSecond);

// Independent formulas, three a row: twice the rows should take about twice the time.
void BM_PerRowFormulas(benchmark::State& state) {
  std::string dir = TempDir("qrn-xls-rows-bench-");
  const uint32_t rows = uint32_t(state.range(0));
  std::string made = MakeBook(dir, rows, "rows");
  if (made.empty()) {
    state.SkipWithError("openpyxl or ssconvert is missing (tools/setup)");
    std::filesystem::remove_all(dir);
    return;
  }
  for (auto _ : state) {
    OpenTimes t = TimeOpen(made, dir);
    if (!t.ok) {
      state.SkipWithError("the generated book does not open");
      break;
    }
    state.counters["open_s"] = t.open;
    state.counters["rebuild_s"] = t.rebuild;
    state.counters["recalc_s"] = t.recalc;
    state.counters["open_us_per_formula"] = t.open * 1e6 / (3.0 * rows);
  }
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_PerRowFormulas)->Arg(10000)->Arg(20000)->Arg(40000)->Iterations(1)->Unit(benchmark::kMillisecond);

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
  std::string dir = TempDir("qrn-xls-save-bench-");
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
