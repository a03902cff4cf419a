// A random cell lookup in sheets of 0.1, 1 and 2.5 million cells (100 columns; a list holds at
// most 2.56 million), with every block in memory and under a memory cap that keeps a twentieth
// of them (the others swapped out): the time per lookup and the allocations, each a block
// brought back, per lookup.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "sheet/engine/cell_store.h"
#include "sheet/engine/swap_file.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/workbook.h"

namespace {

using namespace sheet;
using namespace sheet_test;

void BM_SheetRandomCellLookup(benchmark::State& state) {
  const uint32_t cells = uint32_t(state.range(0));
  const bool capped = state.range(1) != 0;
  const std::string dir = (std::filesystem::temp_directory_path() / ("qrn-lookup-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  {
    TestAllocator allocator;
    TestFile file(dir + "/swap");
    engine_env env = MakeEnv(&allocator, &file);
    swap_file* swap = nullptr;
    cell_store* store = nullptr;
    cell_list list{};
    if (swap_create(&env.swap, &swap) != kOk || cell_store_create(swap, &env.allocator, &store) != kOk ||
        cell_list_init(&env, store, &list) != kOk) {
      state.SkipWithError("no store");
      return;
    }
    alloc_hook hook{store, cell_store_alloc, cell_store_realloc};
    HostSetAllocHook(&hook);
    if (capped) allocator.cap = size_t(cells) * sizeof(cell_rec) / 20 + size_t(cells) * sizeof(cell_pos) + (8u << 20);
    bool built = true;
    for (uint32_t i = 0; i < cells && built; ++i) {
      cell_rec r{};
      r.col = i % 100;
      r.row = i / 100;
      operand_init_number(&r.content, i);
      built = cell_list_insert(&list, i, &r) == kOk;
    }
    if (!built) state.SkipWithError("the sheet did not fit");
    std::mt19937 random(11);
    cell_handle h = nullptr;
    uint64_t lookups = 0;
    const uint64_t calls = allocator.calls;
    for (auto _ : state) {
      if (!built) break;
      const uint32_t i = random() % cells;
      if (cell_list_lookup(&h, &list, i % 100, i / 100) == nullptr) {
        state.SkipWithError("a cell was not found");
        break;
      }
      ++lookups;
    }
    cell_handle_release(&h);
    state.counters["blocks_read_per_lookup"] = lookups != 0 ? double(allocator.calls - calls) / double(lookups) : 0;
    HostSetAllocHook(nullptr);
    cell_list_free(&list);
    cell_store_free(&store);
    swap_close(&swap);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

BENCHMARK(BM_SheetRandomCellLookup)
    ->ArgsProduct({{100000, 1000000, 2500000}, {0, 1}})
    ->ArgNames({"cells", "capped"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
