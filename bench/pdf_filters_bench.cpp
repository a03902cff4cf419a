// Decoding the images of PDF files: JPEG through the DCT stream and Group 3 fax through the
// CCITT stream, whole images row by row from memory; beside them poppler's pdfimages
// extracting the same files (a process per run, parsing the file and writing the pictures).
// The decoders read from memory (the test suite's memory stream).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/IQrnStream.h"
#include "pdf/reader/DCCITTStream.h"
#include "pdf/reader/DDCTStream.h"
#include "pdf/reader/tests/MemoryStream.h"

namespace {

// The corpus beside the project (or beside its worktree folder).
std::filesystem::path Corpus(const char* name) {
  std::filesystem::path base = QRN_SOURCE_DIR;
  for (const char* up : {"..", "../.."}) {
    std::filesystem::path path = base / up / "shared/corpus/pdf" / name;
    if (std::filesystem::exists(path)) return path;
  }
  return {};
}

std::vector<uint8_t> Output(const std::string& command) {
  std::vector<uint8_t> out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
  pclose(pipe);
  return out;
}

// Reads the decoded stream to its end in row-sized pieces, as the page engine does.
int64_t Drain(IQrnStream* stream, uint32_t piece) {
  std::vector<uint8_t> buffer(piece);
  int64_t total = 0;
  uint32_t got = 0;
  while (stream->Read(piece, buffer.data(), &got) == kOk && got > 0) total += got;
  return total;
}

// bug1708040.pdf: a 512 x 543 RGB JPEG (object 27).
void BM_DCTImage(benchmark::State& state) {
  std::filesystem::path file = Corpus("bug1708040.pdf");
  if (file.empty()) return state.SkipWithError("corpus absent");
  std::vector<uint8_t> jpeg = Output("qpdf --show-object=27 --raw-stream-data '" + file.string() + "'");
  int64_t bytes = 0;
  for (auto _ : state) {
    auto* source = new pdf::test::MemoryStream(jpeg);
    auto* stream = new pdf::DDCTStream();
    stream->Init(source, -1);
    source->Release();
    bytes += Drain(stream, 512 * 3);
    stream->Release();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DCTImage)->Unit(benchmark::kMillisecond);

// issue5747.pdf: a 2480 x 1748 Group 3 one-dimensional fax page (object 9).
void BM_CCITTImage(benchmark::State& state) {
  std::filesystem::path file = Corpus("issue5747.pdf");
  if (file.empty()) return state.SkipWithError("corpus absent");
  std::vector<uint8_t> fax = Output("qpdf --show-object=9 --raw-stream-data '" + file.string() + "'");
  int64_t bytes = 0;
  for (auto _ : state) {
    auto* source = new pdf::test::MemoryStream(fax);
    auto* stream = new pdf::DCCITTStream();
    stream->Init(source, pdf::DCCITTStream::kOneDimensional, false, false, 2480, 1748, true, false, 0);
    source->Release();
    bytes += Drain(stream, 310);
    stream->Release();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CCITTImage)->Unit(benchmark::kMillisecond);

// list_only: pdfimages -list, which parses the file without decoding: the start-up and
// parsing part of the runs above.
void Pdfimages(benchmark::State& state, const char* name, bool list_only = false) {
  std::filesystem::path file = Corpus(name);
  if (file.empty()) return state.SkipWithError("corpus absent");
  char folder[] = "/tmp/pdf_filters_bench_XXXXXX";
  if (mkdtemp(folder) == nullptr) return state.SkipWithError("no temporary folder");
  std::string command = list_only ? "pdfimages -list '" + file.string() + "' >/dev/null 2>&1"
                                  : "pdfimages -f 1 -l 1 '" + file.string() + "' " + folder + "/img 2>/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) return state.SkipWithError("pdfimages failed");
  }
  std::filesystem::remove_all(folder);
}

void BM_PdfimagesDCTFile(benchmark::State& state) { Pdfimages(state, "bug1708040.pdf"); }
BENCHMARK(BM_PdfimagesDCTFile)->Unit(benchmark::kMillisecond);

void BM_PdfimagesCCITTFile(benchmark::State& state) { Pdfimages(state, "issue5747.pdf"); }
BENCHMARK(BM_PdfimagesCCITTFile)->Unit(benchmark::kMillisecond);

void BM_PdfimagesListOnly(benchmark::State& state) { Pdfimages(state, "issue5747.pdf", true); }
BENCHMARK(BM_PdfimagesListOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
