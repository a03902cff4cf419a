// Recalculation along the calculation chain: the largest corpus .xlsx with formulas that openpyxl
// reads, and a made sheet of 100,000 chained formulas (A2 = A1 + 1, ... down column A's 65,536
// rows and on from B1 = A65536 + 1), each loaded, chained and recalculated, with one change at the
// head of the made chain and one at its end; beside Gnumeric's ssconvert --recalc of the same
// books, whose last chained value is checked. One run prints every phase and the ratios; a step
// that fails stops the benchmark, named.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/calc_chain.h"

namespace {

using namespace sheet;
using namespace sheet_test;
using Clock = std::chrono::steady_clock;

// The made sheet has 100,000 cells but 99,999 formulas, since A1 is a plain number. They fill all
// 65,536 rows of column A and 34,464 rows of column B. The openpyxl script below picks its column
// letter out of 'AB', so a count above 131,072 would need more letters there.
constexpr uint32_t kChained = 100000;
constexpr uint32_t kRows = 65536;  // of a sheet

// Turns a zero-based place in the chain into a cell name, going down a column before moving to the
// next: 65535 gives A65536 and 65536 gives B1. The column is a single letter, so the index must
// stay within 26 columns.
std::string CellName(uint32_t index) {
  return std::string(1, static_cast<char>('A' + index / kRows)) + std::to_string(index % kRows + 1);
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Seconds per phase of one Run. A phase that was not reached, or not asked for, keeps its zero, so
// the numbers mean something only when ok() holds.
struct Times {
  double load = 0, rebuild = 0, recalc = 0, head_change = 0, tail_change = 0;
  uint32_t formulas = 0;
  std::string failed;  // the step that failed and its code; empty when every step succeeded
  bool ok() const { return failed.empty(); }
};

std::string Failure(const char* step, code_t rc) {
  char text[80];
  std::snprintf(text, sizeof text, "%s failed: 0x%08X", step, static_cast<unsigned>(rc));
  return text;
}

// Takes one book through load, chain rebuild and recalculation on an allocator and swap file of
// its own, so no state passes from one run to the next. The first failure is recorded in failed
// and the later phases are passed over.
Times Run(const DumpBook& dump, const std::string& dir, bool changes) {
  Times t;
  TestAllocator allocator;
  TestFile swap(dir + "/swap");
  engine_env env = MakeEnv(&allocator, &swap);
  package_doc* doc = nullptr;
  auto start = Clock::now();
  if (code_t rc = LoadPackage(dump, env, &doc); rc != kOk) {
    t.failed = Failure("load", rc);
    return t;
  }
  t.load = Seconds(start);
  // Counted from the dump rather than from the loaded document, and outside the timed spans,
  // because start is set again before the rebuild.
  for (const DumpSheet& s : dump.sheets)
    for (const DumpCell& c : s.cells) t.formulas += c.has_formula ? 1 : 0;
  start = Clock::now();
  if (code_t rc = calc_chain_rebuild(doc); rc != kOk) t.failed = Failure("chain rebuild", rc);
  t.rebuild = Seconds(start);
  start = Clock::now();
  // After a failed rebuild nothing is recalculated and rc stays kOk, which keeps the rebuild's
  // message from being overwritten.
  if (code_t rc = t.ok() ? calc_recalc_all(doc, nullptr) : kOk; rc != kOk) t.failed = Failure("recalculation", rc);
  t.recalc = Seconds(start);
  if (changes && t.ok()) {
    void* sheet = book_sheet_at(doc, 0);
    // Index 0 is A1, on which the whole chain depends. Index 99,998 is column 1, row 34,462, that
    // is B34463, the last cell but one, so a single formula (B34464) depends on it. The two times
    // thus compare the longest and the shortest run of dependents.
    for (uint32_t index : {0u, kChained - 2}) {
      cell_handle h = nullptr;
      cell_list_lookup(&h, sheet_cells(sheet), index / kRows, index % kRows);
      if (h == nullptr) {
        t.failed = "the changed cell " + CellName(index) + " is not in the sheet";
        break;
      }
      start = Clock::now();
      // No new content is stored in the cell; the report of a change is what is timed. The handle
      // must stay held until the call returns, and is released before rc is looked at so that both
      // outcomes give it back.
      chain_cell c{sheet, h};
      code_t rc = calc_cell_changed(&c, nullptr, nullptr);
      (index == 0 ? t.head_change : t.tail_change) = Seconds(start);
      cell_handle_release(&h);
      if (rc != kOk) {
        t.failed = Failure(index == 0 ? "the change at the head" : "the change at the end", rc);
        break;
      }
    }
  }
  book_free(doc);
  return t;
}

// The last value of the chain in ssconvert's CSV of the made book (column B's last filled row).
double LastChainedValue(const std::string& csv) {
  // Keeps the last non-empty text after a line's first comma. Rows beyond 34,464 have nothing in
  // column B and are passed over, so the result is B34464. It is -1 when the file cannot be opened
  // or column B is empty.
  FILE* file = std::fopen(csv.c_str(), "r");
  if (file == nullptr) return -1;
  double last = -1;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    const char* comma = std::strchr(line, ',');
    if (comma != nullptr && comma[1] != '\n' && comma[1] != '\r' && comma[1] != 0) last = std::atof(comma + 1);
  }
  std::fclose(file);
  return last;
}

// Gives -1 both when ssconvert is not installed and when it fails. The time covers the whole
// process, start-up and the writing of out.csv included, but not the check for the tool. Each call
// writes to the same out.csv, so a result has to be read before the next call.
double SsconvertRecalc(const std::string& book, const std::string& dir) {
  if (std::system("command -v ssconvert >/dev/null 2>&1") != 0) return -1;
  auto start = Clock::now();
  std::string command = "ssconvert --recalc '" + book + "' '" + dir + "/out.csv' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 ? Seconds(start) : -1;
}

void BM_SheetRecalcBesideSsconvert(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / ("qrn-recalc-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  // The benchmark body returns early from many places; a destructor removes the folder on each of
  // those paths.
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  } cleanup{dir};
  for (auto _ : state) {
    // The made chain: A1 = 1, each next cell the one before + 1, down A and on in B.
    DumpBook chain;
    chain.sheets.emplace_back();
    chain.sheets.back().name = "Chain";
    chain.sheets.back().cells.push_back(NumberCell(0, 0, 1));
    for (uint32_t index = 1; index < kChained; ++index) {
      DumpCell c;
      c.col = index / kRows;
      c.row = index % kRows;
      c.has_formula = true;
      c.formula = CellName(index - 1) + "+1";
      c.value.kind = 'n';
      // The stored value is the one the formula should give: A2 has index 1 and holds 2, and the
      // last cell, index 99,999, holds 100,000.
      c.value.number = index + 1;
      chain.sheets.back().cells.push_back(c);
    }
    Times made = Run(chain, dir, true);
    if (!made.ok()) return state.SkipWithError(("the made chain: " + made.failed).c_str());
    state.counters["chain_load_s"] = made.load;
    state.counters["chain_rebuild_s"] = made.rebuild;
    state.counters["chain_recalc_s"] = made.recalc;
    state.counters["chain_head_change_s"] = made.head_change;
    state.counters["chain_tail_change_s"] = made.tail_change;
    std::string made_xlsx = dir + "/chain.xlsx";
    // Builds the same chain through openpyxl, whose rows and columns count from 1. For i = 65536,
    // divmod gives c = 1, r = 0 and p = 0, q = 65535, so B1 receives =A65536+1. The script sits in
    // double quotes for the shell, which is why the Python uses single quotes only.
    std::string script = "/usr/bin/python3 -c \"import openpyxl; wb = openpyxl.Workbook(); ws = wb.active; ws['A1'] = 1\n"
                         "for i in range(1, " + std::to_string(kChained) + "):\n"
                         "  c, r = divmod(i, " + std::to_string(kRows) + "); p, q = divmod(i - 1, " + std::to_string(kRows) + ")\n"
                         "  ws.cell(row=r + 1, column=c + 1, value='=%s%d+1' % ('AB'[p], q + 1))\n"
                         "wb.save('" + made_xlsx + "')\" >/dev/null 2>&1";
    if (std::system(script.c_str()) != 0) return state.SkipWithError("openpyxl did not write the made chain");
    double s = SsconvertRecalc(made_xlsx, dir);
    if (s < 0) return state.SkipWithError("ssconvert --recalc of the made chain failed");
    double last = LastChainedValue(dir + "/out.csv");
    // Each cell adds 1 to a start of 1, so the last value equals the number of cells. Whole
    // numbers of this size are exact in a double, so a plain comparison is enough.
    if (last != kChained) {
      return state.SkipWithError(("ssconvert's chain ends at " + std::to_string(last) + ", not " +
                                  std::to_string(kChained)).c_str());
    }
    state.counters["chain_ssconvert_s"] = s;
    // Load, rebuild and recalculation are added up because ssconvert's time also includes reading
    // the file; the two single-cell changes are left out.
    if (!bench_main::Ratio(state, "chain_ssconvert_over_engine", s, made.load + made.rebuild + made.recalc)) return;
    // The largest corpus book with formulas that openpyxl reads.
    for (const std::filesystem::path& book : XlsxCorpusBooks()) {
      std::string text;
      // A book that cannot be dumped, parsed or run, or that has no formulas, is passed over. The
      // first one that gets through is used, so its being the largest rests on the order in which
      // XlsxCorpusBooks lists them.
      if (RunDumper(book.string(), &text) != 0) continue;
      DumpBook dump;
      std::string error;
      if (!ParseDump(text, &dump, &error)) continue;
      Times big = Run(dump, dir, false);
      if (!big.ok() || big.formulas == 0) continue;
      std::printf("largest readable corpus book with formulas: %s (%u formulas)\n", book.filename().string().c_str(), big.formulas);
      state.counters["book_formulas"] = big.formulas;
      state.counters["book_load_s"] = big.load;
      state.counters["book_rebuild_s"] = big.rebuild;
      state.counters["book_recalc_s"] = big.recalc;
      double s = SsconvertRecalc(book.string(), dir);
      if (s < 0) return state.SkipWithError(("ssconvert --recalc of " + book.filename().string() + " failed").c_str());
      if (!std::filesystem::exists(dir + "/out.csv") || std::filesystem::file_size(dir + "/out.csv") == 0) {
        return state.SkipWithError("ssconvert wrote no CSV of the corpus book");
      }
      state.counters["book_ssconvert_s"] = s;
      if (!bench_main::Ratio(state, "book_ssconvert_over_engine", s, big.load + big.rebuild + big.recalc)) return;
      break;
    }
  }
}

BENCHMARK(BM_SheetRecalcBesideSsconvert)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
