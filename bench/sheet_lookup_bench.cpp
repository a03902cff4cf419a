// Random lookups in cell stores of 0.1, 1 and 4 million cells: the cost of one lookup (the
// list's search plus the block loads it makes, each ageing the use order) should not grow with
// the number of blocks. Cells are appended in row order as a workbook's reader appends them, a
// million to a sheet (one sheet's list holds at most 128 chunks of 20,000 positions).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sheet/engine/cell_store.h"
#include "sheet/engine/swap_file.h"
#include "sheet/engine/tests/host/test_host.h"

namespace {

using namespace sheet;

constexpr uint32_t kCols = 10;
constexpr uint32_t kLookups = 200000;
constexpr uint32_t kSheetCells = 1000000;

void BM_RandomLookup(benchmark::State& state) {
  const uint32_t cells = uint32_t(state.range(0));
  std::string dir = (std::filesystem::temp_directory_path() / ("qrn-lookup-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  sheet_test::TestAllocator allocator;
  sheet_test::TestFile swap_store(dir + "/swap");
  engine_env env = sheet_test::MakeEnv(&allocator, &swap_store);
  swap_file* swap = nullptr;
  cell_store* store = nullptr;
  const uint32_t sheets = (cells + kSheetCells - 1) / kSheetCells;
  const uint32_t per_sheet = cells / sheets;
  std::vector<cell_list> lists(sheets);
  if (swap_create(&env.swap, &swap) != kOk || cell_store_create(swap, &env.allocator, &store) != kOk) std::abort();
  for (cell_list& list : lists) cell_list_init(&env, store, &list);
  alloc_hook hook{store, cell_store_alloc, cell_store_realloc};
  HostSetAllocHook(&hook);
  for (cell_list& list : lists)
    for (uint32_t i = 0; i < per_sheet; ++i) {
      cell_rec r{};
      r.col = i % kCols;
      r.row = i / kCols;
      operand_init_number(&r.content, i);
      if (cell_list_insert(&list, cell_list_count(&list), &r) != kOk) std::abort();
    }
  cell_handle h = nullptr;
  uint32_t seed = 12345;
  double sum = 0;
  for (auto _ : state) {
    for (uint32_t k = 0; k < kLookups; ++k) {
      seed = seed * 1103515245 + 12345;
      uint32_t i = (seed >> 4) % cells;
      if (cell_list_lookup(&h, &lists[i / per_sheet], i % per_sheet % kCols, i % per_sheet / kCols) == nullptr)
        std::abort();
      sum += h->content.u.value.u.d;
    }
  }
  benchmark::DoNotOptimize(sum);
  cell_handle_release(&h);
  state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
  state.counters["ns_per_lookup"] =
      benchmark::Counter(double(state.iterations()) * kLookups, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["blocks"] = double((cells + kBlockCells - 1) / kBlockCells);
  HostSetAllocHook(nullptr);
  for (cell_list& list : lists) cell_list_free(&list);
  cell_store_free(&store);
  swap_close(&swap);
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_RandomLookup)->Arg(100000)->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
