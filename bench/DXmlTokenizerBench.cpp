// Benchmarks of the XML tokenizer over a sheet-like part held in memory: many small tags
// with attributes and short texts, and one long text.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "common/DXmlTokenizer.h"
#include "common/MD5.h"
#include "common/RC4.h"

namespace {

// Times the XML tokenizer, MD5 and RC4 on data built in memory, so no file access enters the
// figures. For the tokenizer, Read serves as the input callback: it copies from the string an
// Input points to and moves that Input's position on. Tokenize drives it to the end of the text
// for both XML shapes, while the MD5 and RC4 loops each work on a 64 KB buffer of their own.
struct Input {
  const std::string* data;
  size_t position;
};

QRESULT Read(void* context, uint32_t max_count, uint8_t* buffer, uint32_t* count) {
  auto* in = static_cast<Input*>(context);
  // Clamped to what is left, so at the end of the text the count is 0 with a successful return.
  size_t n = std::min<size_t>(max_count, in->data->size() - in->position);
  std::memcpy(buffer, in->data->data() + in->position, n);
  in->position += n;
  *count = static_cast<uint32_t>(n);
  return 0;
}

std::string SheetPart() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet><sheetData>";
  for (int row = 1; row <= 5000; ++row) {
    xml += "<row r=\"" + std::to_string(row) + "\" spans=\"1:4\">";
    for (char col = 'A'; col <= 'D'; ++col) {
      // The cell value is a sum of integers: row 1, column A gives 1 * 7 + 65 = 72.
      xml += "<c r=\"" + std::string(1, col) + std::to_string(row) + "\" s=\"1\" t=\"n\"><v>" +
             std::to_string(row * 7 + col) + "</v></c>";
    }
    xml += "</row>";
  }
  return xml + "</sheetData></worksheet>";
}

void Tokenize(benchmark::State& state, const std::string& xml) {
  DXmlTokenizer tokenizer;
  for (auto _ : state) {
    // Each pass needs a new Input, since Read leaves the position at the end and a reused one
    // would yield no text.
    Input in{&xml, 0};
    tokenizer.Start(Read, &in);
    DXmlToken token;
    int64_t tokens = 0;
    while (tokenizer.NextToken(&token) == 0) ++tokens;
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
}

void BM_TokenizeSheet(benchmark::State& state) {
  static const std::string xml = SheetPart();
  Tokenize(state, xml);
}
BENCHMARK(BM_TokenizeSheet);

void BM_TokenizeLongText(benchmark::State& state) {
  // 1 << 20 gives one text of 1 MB between a single pair of tags.
  static const std::string xml = "<w:t>" + std::string(1 << 20, 'x') + "</w:t>";
  Tokenize(state, xml);
}
BENCHMARK(BM_TokenizeLongText);

void BM_MD5(benchmark::State& state) {
  std::string data(1 << 16, 'm');
  for (auto _ : state) {
    // The context starts over in each pass, so setup and the final digest are timed along with the
    // 64 KB update.
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()));
    MD5StoreDigest(&context);
    benchmark::DoNotOptimize(context.digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_MD5);

void BM_RC4(benchmark::State& state) {
  std::string data(1 << 16, 'r');
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  RC4State rc4;
  // The key is set up once, outside the timed loop; the loop then crypts the same buffer in place
  // again and again.
  RC4Init(key, 16, &rc4);
  for (auto _ : state) {
    RC4Crypt(reinterpret_cast<uint8_t*>(data.data()), static_cast<int32_t>(data.size()), &rc4);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_RC4);

}  // namespace

BENCHMARK_MAIN();
