// Text conversion and walking: VString's conversions through the host code pages, the UTF-8
// cursor, and building text a character at a time.
#include <benchmark/benchmark.h>

#include <string>

#include "common/VString.h"

namespace {

// Times VString converting text between encodings, reading UTF-8 by character index, and growing
// by single characters. Repeat builds the inputs from whole copies of a sample until the size is
// reached, so a multi-byte character is never cut and the result may run slightly over. The
// conversion loops fill a new VString in each pass, because ConvertTo works on the object itself.
std::string Repeat(const std::string& s, size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += s;
  return out;
}

void BM_AnsiToUtf16(benchmark::State& state) {
  // The literal is split after \xDF because the e that follows would otherwise be read as another
  // hex digit.
  const std::string text = Repeat(
      "Gr\xFC\xDF"
      "e aus K\xF6ln, caf\xE9 \x80 5 ",
      64 * 1024);
  for (auto _ : state) {
    VString s;
    s.SetNarrow(text.data(), static_cast<uint32_t>(text.size()), 3);
    benchmark::DoNotOptimize(s.ConvertTo(1));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_AnsiToUtf16);

void BM_ShiftJisToUtf8(benchmark::State& state) {
  VString source;
  source.SetWideZ(u"日本語のテキスト、カタカナとひらがな。", 1);
  // The sample is converted first, outside the timing, to obtain the narrow bytes that the loop
  // starts from.
  source.ConvertTo(5);
  std::string text = Repeat(source.GetNarrow(), 64 * 1024);
  for (auto _ : state) {
    VString s;
    s.SetNarrow(text.data(), static_cast<uint32_t>(text.size()), 5);
    benchmark::DoNotOptimize(s.ConvertTo(11));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ShiftJisToUtf8);

void BM_Utf8WalkByCursor(benchmark::State& state) {
  // One copy holds characters of 1, 2 and 3 bytes, so 2731 copies make 16386 bytes but 8193
  // characters.
  const std::string text = Repeat("a\xC3\xA9\xE2\x82\xAC", 16 * 1024);
  VString s;
  s.SetNarrow(text.data(), static_cast<uint32_t>(text.size()), 11);
  const uint32_t count = s.GetLength();
  for (auto _ : state) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) sum += s.GetCharAt(i);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_Utf8WalkByCursor);

void BM_AppendWideChar(benchmark::State& state) {
  for (auto _ : state) {
    VString s;
    // Starts from an empty string in each pass, so the cost of growing it is included.
    for (int i = 0; i < 10000; ++i) s.AppendWideChar(static_cast<WCHAR>('a' + i % 26), 1);
    benchmark::DoNotOptimize(s.GetLength());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_AppendWideChar);

}  // namespace

BENCHMARK_MAIN();
