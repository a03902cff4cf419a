// A million cells through the cell store: appended in row order, looked up at random 100,000
// times and walked, without a cap and under one far below their size (blocks swapped to the swap
// file), beside Gnumeric's ssconvert turning a CSV of the same cells into .xlsx. One run prints
// every phase and the ratios.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "sheet/engine/cell_store.h"
#include "sheet/engine/swap_file.h"
#include "sheet/engine/tests/host/test_host.h"

namespace {

using namespace sheet;
using Clock = std::chrono::steady_clock;

// kCells must stay a multiple of kCols: the CSV writer loops over kCells / kCols = 100,000 whole
// rows, so a remainder would be stored by the engine but missing from the CSV.
constexpr uint32_t kCells = 1000000;
constexpr uint32_t kCols = 10;
constexpr uint32_t kLookups = 100000;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Even indexes become numbers and odd ones text: 6 gives 1.5, 7 gives "item 7". The CSV writer
// repeats this rule by hand, so change both together.
calc_operand Content(uint32_t i) {
  calc_operand op;
  if (i % 2 == 0) {
    operand_init_number(&op, i * 0.25);
  } else {
    // The longest text for a 32-bit index, "item 4294967295", takes 16 bytes with its terminator.
    char narrow[24];
    std::snprintf(narrow, sizeof narrow, "item %u", i);
    operand_init_text(&op, wstr_from_utf8_dup(narrow));
  }
  return op;
}

struct Phases {
  double append = 0, lookup = 0, walk = 0;
  size_t peak = 0;
  uint64_t swap_writes = 0;
};

// Any engine failure aborts, so no timing of a partly filled store is reported. A cap of SIZE_MAX
// stands for no limit.
Phases RunEngine(size_t cap, const std::string& dir) {
  Phases p;
  sheet_test::TestAllocator allocator;
  allocator.cap = cap;
  sheet_test::TestFile swap_store(dir + "/swap");
  engine_env env = sheet_test::MakeEnv(&allocator, &swap_store);
  swap_file* swap = nullptr;
  cell_store* store = nullptr;
  cell_list list{};
  // The store is built on the swap file, so the swap file has to be created first.
  if (swap_create(&env.swap, &swap) != kOk || cell_store_create(swap, &env.allocator, &store) != kOk) std::abort();
  cell_list_init(&env, store, &list);
  // The hook is a local that points at the store, so it must be uninstalled before either goes
  // away.
  alloc_hook hook{store, cell_store_alloc, cell_store_realloc};
  HostSetAllocHook(&hook);

  auto start = Clock::now();
  // Cell 123 lands in column 3, row 12. The time includes building each content, text formatting
  // too.
  for (uint32_t i = 0; i < kCells; ++i) {
    cell_rec r{};
    r.col = i % kCols;
    r.row = i / kCols;
    r.content = Content(i);
    if (cell_list_insert(&list, cell_list_count(&list), &r) != kOk) std::abort();
  }
  p.append = Seconds(start);

  start = Clock::now();
  cell_handle h = nullptr;
  // The fixed seed makes the free and capped runs look up the same cells. The shift drops the
  // generator's low bits, which repeat quickly. The first step gives 3554416254, hence cell
  // 151015: column 5, row 15101.
  uint32_t seed = 12345;
  double sum = 0;
  for (uint32_t k = 0; k < kLookups; ++k) {
    seed = seed * 1103515245 + 12345;
    uint32_t i = (seed >> 4) % kCells;
    // Every index drawn is below kCells and was stored, so a miss is an engine error.
    if (cell_list_lookup(&h, &list, i % kCols, i / kCols) == nullptr) std::abort();
    sum += h->col;
  }
  p.lookup = Seconds(start);

  start = Clock::now();
  cell_iter it;
  cell_iter_init(&list, &it);
  uint32_t n = 0;
  while (cell_iter_next(&h, &it) != nullptr) ++n;
  if (n != kCells) std::abort();
  p.walk = Seconds(start);
  benchmark::DoNotOptimize(sum);
  // One handle serves all lookups and the walk, and is released once, before the list and store
  // are freed.
  cell_handle_release(&h);

  // The figures are taken before teardown, so closing cannot add to them.
  p.peak = allocator.peak;
  p.swap_writes = swap_store.writes();
  HostSetAllocHook(nullptr);
  cell_list_free(&list);
  cell_store_free(&store);
  swap_close(&swap);
  return p;
}

void BM_SheetCellsBesideSsconvert(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / ("qrn-sheet-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    Phases free_run = RunEngine(SIZE_MAX, dir);
    const size_t cells_bytes = size_t(kCells) * sizeof(cell_rec);
    // The cap is a tenth of the cell records' bytes plus one full cell_pos for each cell.
    const size_t cap = cells_bytes / 10 + size_t(kCells) * sizeof(cell_pos);
    Phases capped = RunEngine(cap, dir);

    // The same cells as a CSV, turned into .xlsx by ssconvert.
    std::string csv = dir + "/cells.csv", xlsx = dir + "/cells.xlsx";
    {
      // The enclosing block closes the stream, so the CSV is complete on disk before ssconvert
      // reads it.
      std::ofstream out(csv);
      for (uint32_t row = 0; row < kCells / kCols; ++row) {
        for (uint32_t col = 0; col < kCols; ++col) {
          uint32_t i = row * kCols + col;
          if (col) out << ',';
          if (i % 2 == 0) out << i * 0.25;
          else out << "item " << i;
        }
        out << '\n';
      }
    }
    // Stays at -1 when ssconvert is absent or its conversion fails.
    double ssconvert = -1;
    if (std::system("command -v ssconvert >/dev/null 2>&1") == 0) {
      auto start = Clock::now();
      std::string command = "ssconvert '" + csv + "' '" + xlsx + "' >/dev/null 2>&1";
      if (std::system(command.c_str()) == 0) ssconvert = Seconds(start);
    }
    const double engine_total = free_run.append + free_run.lookup + free_run.walk;
    const double capped_total = capped.append + capped.lookup + capped.walk;
    state.counters["append_s"] = free_run.append;
    state.counters["lookup_s"] = free_run.lookup;
    state.counters["walk_s"] = free_run.walk;
    state.counters["capped_append_s"] = capped.append;
    state.counters["capped_lookup_s"] = capped.lookup;
    state.counters["capped_walk_s"] = capped.walk;
    state.counters["cap_MB"] = double(cap) / (1 << 20);
    state.counters["capped_peak_MB"] = double(capped.peak) / (1 << 20);
    state.counters["free_peak_MB"] = double(free_run.peak) / (1 << 20);
    state.counters["capped_swap_writes"] = double(capped.swap_writes);
    // Above 1 means the cap slowed the engine down.
    state.counters["capped_over_free"] = capped_total / engine_total;
    if (ssconvert >= 0) {
      state.counters["ssconvert_s"] = ssconvert;
      state.counters["ssconvert_over_engine"] = ssconvert / engine_total;
    } else {
      state.SkipWithError("ssconvert (Debian's gnumeric) is not installed");
    }
  }
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_SheetCellsBesideSsconvert)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
