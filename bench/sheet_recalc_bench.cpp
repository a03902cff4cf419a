// Recalculation along the calculation chain: the largest corpus .xlsx with formulas that openpyxl
// reads, and a made sheet of 100,000 chained formulas (A2 = A1 + 1, ...), each loaded, chained and
// recalculated, with one change at the head of the made chain and one at its end; beside
// Gnumeric's ssconvert --recalc of the same books. One run prints every phase and the ratios.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

constexpr uint32_t kChained = 100000;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct Times {
  double load = 0, rebuild = 0, recalc = 0, head_change = 0, tail_change = 0;
  uint32_t formulas = 0;
  bool ok = false;
};

Times Run(const DumpBook& dump, const std::string& dir, bool changes) {
  Times t;
  TestAllocator allocator;
  TestFile swap(dir + "/swap");
  engine_env env = MakeEnv(&allocator, &swap);
  package_doc* doc = nullptr;
  auto start = Clock::now();
  if (LoadPackage(dump, env, &doc) != kOk) return t;
  t.load = Seconds(start);
  for (const DumpSheet& s : dump.sheets)
    for (const DumpCell& c : s.cells) t.formulas += c.has_formula ? 1 : 0;
  start = Clock::now();
  t.ok = calc_chain_rebuild(doc) == kOk;
  t.rebuild = Seconds(start);
  start = Clock::now();
  t.ok = t.ok && calc_recalc_all(doc, nullptr) == kOk;
  t.recalc = Seconds(start);
  if (changes) {
    void* sheet = book_sheet_at(doc, 0);
    for (uint32_t row : {0u, kChained - 2}) {
      cell_handle h = nullptr;
      cell_list_lookup(&h, sheet_cells(sheet), 0, row);
      start = Clock::now();
      chain_cell c{sheet, h};
      t.ok = t.ok && calc_cell_changed(&c, nullptr, nullptr) == kOk;
      (row == 0 ? t.head_change : t.tail_change) = Seconds(start);
      cell_handle_release(&h);
    }
  }
  book_free(doc);
  return t;
}

double SsconvertRecalc(const std::string& book, const std::string& dir) {
  if (std::system("command -v ssconvert >/dev/null 2>&1") != 0) return -1;
  auto start = Clock::now();
  std::string command = "ssconvert --recalc '" + book + "' '" + dir + "/out.csv' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 ? Seconds(start) : -1;
}

void BM_SheetRecalcBesideSsconvert(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / ("qrn-recalc-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    // The made chain: A1 = 1, A(n) = A(n-1) + 1.
    DumpBook chain;
    chain.sheets.emplace_back();
    chain.sheets.back().name = "Chain";
    chain.sheets.back().cells.push_back(NumberCell(0, 0, 1));
    for (uint32_t row = 1; row < kChained; ++row) {
      DumpCell c;
      c.row = row;
      c.has_formula = true;
      c.formula = "A" + std::to_string(row) + "+1";
      c.value.kind = 'n';
      c.value.number = row + 1;
      chain.sheets.back().cells.push_back(c);
    }
    Times made = Run(chain, dir, true);
    state.counters["chain_load_s"] = made.load;
    state.counters["chain_rebuild_s"] = made.rebuild;
    state.counters["chain_recalc_s"] = made.recalc;
    state.counters["chain_head_change_s"] = made.head_change;
    state.counters["chain_tail_change_s"] = made.tail_change;
    std::string made_xlsx = dir + "/chain.xlsx";
    std::string script = "/usr/bin/python3 -c \"import openpyxl; wb = openpyxl.Workbook(); ws = wb.active; ws['A1'] = 1\n"
                         "for r in range(2, " + std::to_string(kChained + 1) + "): ws.cell(row=r, column=1, value='=A%d+1' % (r - 1))\n"
                         "wb.save('" + made_xlsx + "')\" >/dev/null 2>&1";
    if (std::system(script.c_str()) == 0) {
      double s = SsconvertRecalc(made_xlsx, dir);
      if (s > 0) {
        state.counters["chain_ssconvert_s"] = s;
        state.counters["chain_ssconvert_over_engine"] = s / (made.load + made.rebuild + made.recalc);
      }
    }
    // The largest corpus book with formulas that openpyxl reads.
    for (const std::filesystem::path& book : XlsxCorpusBooks()) {
      std::string text;
      if (RunDumper(book.string(), &text) != 0) continue;
      DumpBook dump;
      std::string error;
      if (!ParseDump(text, &dump, &error)) continue;
      Times big = Run(dump, dir, false);
      if (!big.ok || big.formulas == 0) continue;
      std::printf("largest readable corpus book with formulas: %s (%u formulas)\n", book.filename().string().c_str(), big.formulas);
      state.counters["book_formulas"] = big.formulas;
      state.counters["book_load_s"] = big.load;
      state.counters["book_rebuild_s"] = big.rebuild;
      state.counters["book_recalc_s"] = big.recalc;
      double s = SsconvertRecalc(book.string(), dir);
      if (s > 0) {
        state.counters["book_ssconvert_s"] = s;
        state.counters["book_ssconvert_over_engine"] = s / (big.load + big.rebuild + big.recalc);
      }
      break;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

BENCHMARK(BM_SheetRecalcBesideSsconvert)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
