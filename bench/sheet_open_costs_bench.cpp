// Costs of an open that grow with a book's size: a sheet of 50,000 merged ranges loaded and its
// ranges copied as each paint copies them, and the chain rebuilt over a book whose formulas are
// circular and read a long area each (the count of the readers of every formula left unlinked).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/calc_chain.h"

namespace {

using namespace sheet;
using namespace sheet_test;

struct TempFolder {
  std::string dir;
  explicit TempFolder(const char* what)
      : dir((std::filesystem::temp_directory_path() / (std::string(what) + std::to_string(getpid()))).string()) {
    std::filesystem::create_directories(dir);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

// Loads the book; 0 and a message on the benchmark's state when it fails.
package_doc* Load(benchmark::State& state, const DumpBook& book, TestAllocator* allocator, TestFile* swap) {
  engine_env env = MakeEnv(allocator, swap);
  package_doc* doc = nullptr;
  if (LoadPackage(book, env, &doc) != kOk) {
    state.SkipWithError("the book did not load");
    return nullptr;
  }
  return doc;
}

void BM_SheetMergedRangesLoadAndPaintCopies(benchmark::State& state) {
  const uint32_t merges = uint32_t(state.range(0));
  DumpBook book;
  book.sheets.emplace_back();
  book.sheets.back().name = "Merged";
  book.sheets.back().cells.push_back(NumberCell(0, 0, 1));
  for (uint32_t i = 0; i < merges; ++i)
    book.sheets.back().merges.push_back(merged_range{i % 60000, (i / 60000) * 2, i % 60000, (i / 60000) * 2 + 1});
  TempFolder folder("qrn-merged-bench-");
  uint64_t requests = 0;
  for (auto _ : state) {
    TestAllocator allocator;
    TestFile swap(folder.dir + "/swap");
    package_doc* doc = Load(state, book, &allocator, &swap);
    if (doc == nullptr) break;
    // Ten paints, each with its own copy of the ranges.
    for (int paint = 0; paint < 10; ++paint) {
      step_array copy{};
      if (sheet_get_merged_ranges(book_sheet_at(doc, 0), &copy) != kOk || copy.count != merges) {
        state.SkipWithError("the ranges were not copied whole");
        step_array_free(&copy);
        break;
      }
      step_array_free(&copy);
    }
    requests = allocator.calls;
    book_free(doc);
  }
  state.counters["allocator_requests"] = double(requests);
}
BENCHMARK(BM_SheetMergedRangesLoadAndPaintCopies)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_SheetChainRebuildOverCircularAreas(benchmark::State& state) {
  const uint32_t formulas = uint32_t(state.range(0));
  // Column A: each formula sums the whole filled column, itself among it; column B reads A.
  DumpBook book;
  book.sheets.emplace_back();
  book.sheets.back().name = "Circular";
  const std::string area = "SUM(A1:A" + std::to_string(formulas) + ")";
  for (uint32_t r = 0; r < formulas; ++r) {
    DumpCell a;
    a.col = 0;
    a.row = r;
    a.has_formula = true;
    a.formula = area + "+" + std::to_string(r);
    a.value.kind = 'n';
    a.value.number = 0;
    book.sheets.back().cells.push_back(a);
    DumpCell b = a;
    b.col = 1;
    b.formula = "A" + std::to_string(r + 1) + "+A" + std::to_string((r + 7) % formulas + 1);
    book.sheets.back().cells.push_back(b);
  }
  TempFolder folder("qrn-circular-bench-");
  for (auto _ : state) {
    state.PauseTiming();
    TestAllocator allocator;
    TestFile swap(folder.dir + "/swap");
    package_doc* doc = Load(state, book, &allocator, &swap);
    state.ResumeTiming();
    if (doc == nullptr) break;
    if (calc_chain_rebuild(doc) != kOk) state.SkipWithError("the chain rebuild failed");
    state.PauseTiming();
    book_free(doc);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SheetChainRebuildOverCircularAreas)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
