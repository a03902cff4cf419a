// Drawing 10000 short strings into a 480 x 640 5-6-5 section, one-bit and smoothed, beside a
// plain memcpy of the section's bytes as the limit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ScreenSection.h"
#include "host/Host.h"

namespace {

constexpr int kWidth = kScreenWidth, kHeight = kScreenHeight, kStrings = 10000;

// Short strings as a document view draws them: words and numbers, 4 to 12 characters.
std::vector<std::u16string> Strings() {
  // The text repeats after 1000 strings, since 8 divides 1000: strings 1 and 1001 are both
  // "Quarterly 1".
  const char* words[] = {"Total", "Quarterly", "report", "page", "Item", "Net sales",
                         "draft", "Summary"};
  std::vector<std::u16string> out;
  for (int i = 0; i < kStrings; ++i) {
    char text[32];
    std::snprintf(text, sizeof(text), "%s %d", words[i % 8], i % 1000);
    // The iterator pair widens each char to one UTF-16 unit, which is right only while the words
    // stay ASCII.
    out.emplace_back(text, text + std::strlen(text));
  }
  return out;
}

// Font, modes and strings are set up before the loop, so an iteration times drawing alone; quality
// is all that differs between the two callers.
void DrawStrings(benchmark::State& state, BYTE quality) {
  ScreenSection screen;
  LOGFONTW log{};
  // A negative height asks GDI for the character height, without internal leading, rather than the
  // cell height.
  log.lfHeight = -13;
  log.lfWeight = FW_NORMAL;
  log.lfQuality = quality;
  // Six units are the five letters and the terminating null.
  std::copy_n(u"Arial", 6, log.lfFaceName);
  HFONT font = CreateFontIndirectW(&log);
  HGDIOBJ old = SelectObject(screen.dc, font);
  SetBkMode(screen.dc, TRANSPARENT);
  SetTextAlign(screen.dc, TA_TOP | TA_LEFT);
  std::vector<std::u16string> strings = Strings();
  for (auto _ : state) {
    for (int i = 0; i < kStrings; ++i) {
      const std::u16string& s = strings[i];
      // Positions spread over the section but keep off its right and bottom edges: with 480 x 640,
      // string 100 lands at x = 3700 % 380 = 280 and y = 1600 % 624 = 352.
      ExtTextOutW(screen.dc, (i * 37) % (kWidth - 100), (i * 16) % (kHeight - 16), 0, nullptr,
                  s.data(), static_cast<UINT>(s.size()), nullptr);
    }
    benchmark::DoNotOptimize(screen.bits);
  }
  state.SetItemsProcessed(state.iterations() * kStrings);
  // The font must be out of the DC before it is deleted, so the old one goes back first.
  SelectObject(screen.dc, old);
  DeleteObject(font);
}

void BM_DrawShortStrings(benchmark::State& state) { DrawStrings(state, NONANTIALIASED_QUALITY); }
BENCHMARK(BM_DrawShortStrings)->Unit(benchmark::kMillisecond);

void BM_DrawShortStringsSmooth(benchmark::State& state) { DrawStrings(state, ANTIALIASED_QUALITY); }
BENCHMARK(BM_DrawShortStringsSmooth)->Unit(benchmark::kMillisecond);

void BM_MeasureShortStrings(benchmark::State& state) {
  ScreenSection screen;
  LOGFONTW log{};
  log.lfHeight = -13;
  std::copy_n(u"Arial", 6, log.lfFaceName);
  HFONT font = CreateFontIndirectW(&log);
  HGDIOBJ old = SelectObject(screen.dc, font);
  std::vector<std::u16string> strings = Strings();
  for (auto _ : state) {
    // Summing the widths and handing the total to DoNotOptimize keeps each measurement in use.
    long total = 0;
    for (const auto& s : strings) {
      SIZE size;
      GetTextExtentPoint32W(screen.dc, s.data(), static_cast<int>(s.size()), &size);
      total += size.cx;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kStrings);
  SelectObject(screen.dc, old);
  DeleteObject(font);
}
BENCHMARK(BM_MeasureShortStrings)->Unit(benchmark::kMillisecond);

// The limit: copying every byte of the screen once.
void BM_CopyScreenBytes(benchmark::State& state) {
  // Two bytes per 5-6-5 pixel, so 480 x 640 gives 614,400 bytes; filling both buffers here touches
  // their memory before timing starts.
  std::vector<uint8_t> from(kWidth * kHeight * 2, 0x5A), to(kWidth * kHeight * 2);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    // Makes the compiler assume the copied bytes are read, so no memcpy can be dropped as a dead
    // store.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(from.size()));
}
BENCHMARK(BM_CopyScreenBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
