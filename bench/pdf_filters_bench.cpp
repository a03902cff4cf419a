// Decoding the images of PDF files: JPEG through the DCT stream and Group 3 fax through the
// CCITT stream, whole images row by row from memory; beside them poppler's pdfimages
// extracting the same files (a process per run, parsing the file and writing the pictures).
// The decoders read from memory (the test suite's memory stream).
#include <benchmark/benchmark.h>

#include <algorithm>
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

// Decodes the JPEG data whole at every run, read in pieces of the given size.
void DecodeJpeg(benchmark::State& state, const std::vector<uint8_t>& jpeg, uint32_t piece) {
  int64_t bytes = 0;
  for (auto _ : state) {
    auto* source = new pdf::test::MemoryStream(jpeg);
    auto* stream = new pdf::DDCTStream();
    stream->Init(source, -1);
    source->Release();
    bytes += Drain(stream, piece);
    stream->Release();
  }
  state.SetBytesProcessed(bytes);
}

// bug1708040.pdf: a 512 x 543 RGB JPEG (object 27).
void BM_DCTImage(benchmark::State& state) {
  std::filesystem::path file = Corpus("bug1708040.pdf");
  if (file.empty()) return state.SkipWithError("corpus absent");
  std::vector<uint8_t> jpeg = Output("qpdf --show-object=27 --raw-stream-data '" + file.string() + "'");
  DecodeJpeg(state, jpeg, 512 * 3);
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

// The corpus's large JPEG images (the first JPEG of a page, as pdfimages -j writes it): the
// DCT stream from memory beside libjpeg's own djpeg decoding the same data to /dev/null (a
// process per run).
struct LargeJpeg {
  const char* file;
  int page;
};
constexpr LargeJpeg kLargeJpegs[] = {
    {"issue7229.pdf", 1},             // 1654 x 2338 RGB
    {"issue19971.pdf", 1},            // 2500 x 1364, ICC based
    {"large_jpeg_downscale.pdf", 1},  // 40000 x 512 RGB
    {"issue16287.pdf", 1},            // 2122 x 509 gray
    {"bug1755507.pdf", 1},            // 2040 x 508 gray
};

std::vector<uint8_t> RawStream(const LargeJpeg& jpeg) {
  std::filesystem::path file = Corpus(jpeg.file);
  if (file.empty()) return {};
  char folder[] = "/tmp/pdf_filters_bench_XXXXXX";
  if (mkdtemp(folder) == nullptr) return {};
  std::string page = std::to_string(jpeg.page);
  std::string command = "pdfimages -j -f " + page + " -l " + page + " '" + file.string() + "' " +
                        folder + "/img >/dev/null 2>&1";
  std::vector<uint8_t> data;
  if (std::system(command.c_str()) == 0) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() == ".jpg") found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    if (!found.empty()) data = Output("cat '" + found.front().string() + "'");
  }
  std::filesystem::remove_all(folder);
  return data;
}

void BM_DCTLarge(benchmark::State& state, LargeJpeg jpeg) {
  std::vector<uint8_t> data = RawStream(jpeg);
  if (data.empty()) return state.SkipWithError("corpus absent");
  DecodeJpeg(state, data, 8192);
}

void BM_DjpegLarge(benchmark::State& state, LargeJpeg jpeg) {
  std::vector<uint8_t> data = RawStream(jpeg);
  if (data.empty()) return state.SkipWithError("corpus absent");
  char path[] = "/tmp/pdf_filters_bench_XXXXXX";
  int descriptor = mkstemp(path);
  if (descriptor < 0) return state.SkipWithError("no temporary file");
  FILE* out = fdopen(descriptor, "wb");
  std::fwrite(data.data(), 1, data.size(), out);
  std::fclose(out);
  std::string command = std::string("djpeg -outfile /dev/null '") + path + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("djpeg failed");
      break;
    }
  }
  std::remove(path);
}

[[maybe_unused]] const bool kLargeJpegsRegistered = [] {
  for (const LargeJpeg& jpeg : kLargeJpegs) {
    std::string name = std::string(jpeg.file) + "/" + std::to_string(jpeg.page);
    benchmark::RegisterBenchmark(("BM_DCTLarge/" + name).c_str(), BM_DCTLarge, jpeg)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_DjpegLarge/" + name).c_str(), BM_DjpegLarge, jpeg)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
