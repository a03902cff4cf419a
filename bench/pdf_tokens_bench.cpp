// Reading long tokens: a number of 400,000 digits (as one corpus file holds) and a name of the
// same length, each parsed whole from a file.  The cost should grow with the token's length,
// not with its square.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/VFile.h"
#include "pdf/reader/DName.h"
#include "pdf/reader/DNumber.h"
#include "pdf/reader/DPDFFileStream.h"

namespace {

// A file of "%PDF-1.4\n" and the token; parse(file, position) reads the token at 9.
template <class Token>
void ParseLongToken(benchmark::State& state, char first, char fill) {
  std::string text = "%PDF-1.4\n" + std::string(1, first) +
                     std::string(static_cast<size_t>(state.range(0)) - 1, fill) + " ";
  char path[] = "/tmp/pdf_tokens_bench_XXXXXX";
  int descriptor = mkstemp(path);
  if (descriptor < 0) return state.SkipWithError("no temporary file");
  FILE* out = fdopen(descriptor, "wb");
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  VFile source;
  std::u16string wide(path, path + std::string(path).size());
  source.SetPath(wide.c_str());
  auto* file = new pdf::DPDFFileStream();
  if (file->Attach(&source) != kOk) {
    file->Release();
    std::remove(path);
    return state.SkipWithError("attach failed");
  }
  file->SetBufferSize(1000);
  for (auto _ : state) {
    Token token;
    if (token.Parse(file, 9) != kOk) {
      state.SkipWithError("parse failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  file->Release();
  std::remove(path);
}

void BM_LongNumber(benchmark::State& state) { ParseLongToken<pdf::DNumber>(state, '1', '0'); }
BENCHMARK(BM_LongNumber)->Arg(25000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

void BM_LongName(benchmark::State& state) { ParseLongToken<pdf::DName>(state, '/', 'a'); }
BENCHMARK(BM_LongName)->Arg(25000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
