// Local memory blocks: growth in place and the churn of small blocks.
#include <benchmark/benchmark.h>

#include "host/system/System.h"

namespace {

void BM_LocalBlockGrowsInPlace(benchmark::State& state) {
  for (auto _ : state) {
    HLOCAL block = LocalAlloc(LMEM_MOVEABLE, 64 * 1024);
    for (SIZE_T size = 64 * 1024; size <= 8 * 1024 * 1024; size += 64 * 1024) {
      benchmark::DoNotOptimize(LocalReAlloc(block, size, 0));
    }
    LocalFree(block);
  }
}
BENCHMARK(BM_LocalBlockGrowsInPlace);

// Sector-sized blocks taken and given back, as sector reads do.
void BM_SmallBlockChurn(benchmark::State& state) {
  for (auto _ : state) {
    HLOCAL block = LocalAlloc(LMEM_FIXED, 512);
    static_cast<char*>(block)[0] = 1;
    benchmark::DoNotOptimize(block);
    LocalFree(block);
  }
}
BENCHMARK(BM_SmallBlockChurn);

}  // namespace

BENCHMARK_MAIN();
