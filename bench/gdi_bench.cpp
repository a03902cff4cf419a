// Filling and copying a whole 480 x 640 5-6-5 screen through the graphics module, beside a
// plain memcpy of the same bytes as the limit.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/ScreenSection.h"
#include "host/Host.h"

namespace {

constexpr int kWidth = kScreenWidth, kHeight = kScreenHeight;

constexpr int64_t kBytes = kScreenBytes;

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> from(kBytes, 0x5A), to(kBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Memcpy);

void BM_FillRect(benchmark::State& state) {
  ScreenSection s;
  HBRUSH brush = CreateSolidBrush(RGB(12, 34, 56));
  RECT all{0, 0, kWidth, kHeight};
  for (auto _ : state) {
    FillRect(s.dc, &all, brush);
    benchmark::ClobberMemory();
  }
  DeleteObject(brush);
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_FillRect);

void BM_BitBltCopy(benchmark::State& state) {
  ScreenSection from, to;
  for (auto _ : state) {
    BitBlt(to.dc, 0, 0, kWidth, kHeight, from.dc, 0, 0, SRCCOPY);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_BitBltCopy);

// The screen through a window context: the same copy onto the device's screen bitmap.
void BM_BitBltToScreen(benchmark::State& state) {
  ScreenSection from;
  HDC screen = GetDC(nullptr);
  for (auto _ : state) {
    BitBlt(screen, 0, 0, kWidth, kHeight, from.dc, 0, 0, SRCCOPY);
    benchmark::ClobberMemory();
  }
  ReleaseDC(nullptr, screen);
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_BitBltToScreen);

// A raster operation that reads the destination: the per-pixel path.
void BM_BitBltAnd(benchmark::State& state) {
  ScreenSection from, to;
  for (auto _ : state) {
    BitBlt(to.dc, 0, 0, kWidth, kHeight, from.dc, 0, 0, SRCAND);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_BitBltAnd);

void BM_PatBltInvert(benchmark::State& state) {
  ScreenSection s;
  for (auto _ : state) {
    PatBlt(s.dc, 0, 0, kWidth, kHeight, DSTINVERT);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_PatBltInvert);

}  // namespace

BENCHMARK_MAIN();
