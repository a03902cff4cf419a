// The largest PDFs of the shared corpus: opening each and decoding every page's content into
// operations (with fonts, images and CMaps), beside `qpdf --check` and `pdftotext` over the
// same files.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/DGrowRecordArray.h"
#include "pdf/reader/DPDFPageTree.h"
#include "pdf/reader/tests/PDFContentTestSupport.h"

namespace {

// An upper bound: the list comes out shorter when fewer corpus files pass the check.
constexpr size_t kFiles = 6;

// The largest files of the corpus that qpdf checks cleanly.
const std::vector<std::filesystem::path>& Files() {
  // Built on the first call and kept for the rest of the process, so the directory scan and the
  // qpdf runs happen once; later calls return the same list in the same order.
  static std::vector<std::filesystem::path> files = [] {
    std::vector<std::pair<uintmax_t, std::filesystem::path>> sized;
    // With an error code given, a corpus folder that can't be opened yields an empty range instead
    // of an exception; the list is then empty and the benchmarks skip with an error.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(pdftest::CorpusPath(), error)) {
      if (entry.path().extension() == ".pdf") sized.push_back({entry.file_size(), entry.path()});
    }
    // Sorting through reverse iterators puts the largest file first; files of equal size are
    // ordered by path, so the choice doesn't depend on the directory's order.
    std::sort(sized.rbegin(), sized.rend());
    std::vector<std::filesystem::path> chosen;
    for (const auto& [size, path] : sized) {
      if (chosen.size() == kFiles) break;
      if (pdftest::RunCommand("qpdf --check " + pdftest::Quote(path) + " >/dev/null").status == 0) {
        chosen.push_back(path);
      }
    }
    return chosen;
  }();
  return files;
}

void BM_ReaderDecodesEveryPage(benchmark::State& state) {
  if (Files().empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  uint64_t operations_total = 0;
  for (auto _ : state) {
    for (const auto& path : Files()) {
      pdftest::ContentFixture fixture(path);
      uint32_t count = 0;
      // A file that fails here is passed over and the iteration goes on, so it adds nothing to the
      // operation count.
      if (fixture.OpenResult() != kOk || fixture.opened->document->GetPageCount(&count) != kOk) {
        continue;
      }
      for (uint32_t page = 1; page <= count; ++page) {
        DGrowRecordArray operations(100, 0);
        fixture.ReadAll(page, &operations);
        // Counted before FreeOperations is given the array, and summed over all iterations because
        // the rate below is taken over the whole run.
        operations_total += operations.Count();
        pdf::DPDFContentParser::FreeOperations(&operations);
      }
    }
  }
  state.counters["operations"] =
      benchmark::Counter(static_cast<double>(operations_total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReaderDecodesEveryPage)->Unit(benchmark::kMillisecond);

// The quoted path is appended directly, so command_head must end with a space.
void RunTool(benchmark::State& state, const std::string& command_head) {
  if (Files().empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  for (auto _ : state) {
    for (const auto& path : Files()) {
      benchmark::DoNotOptimize(
          pdftest::RunCommand(command_head + pdftest::Quote(path) + " >/dev/null").status);
    }
  }
}

void BM_QpdfCheck(benchmark::State& state) { RunTool(state, "qpdf --check "); }
BENCHMARK(BM_QpdfCheck)->Unit(benchmark::kMillisecond);

void BM_Pdftotext(benchmark::State& state) { RunTool(state, "pdftotext -q "); }
BENCHMARK(BM_Pdftotext)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // This first call to Files() builds the list, which keeps the qpdf checks out of the benchmarks'
  // timings.
  for (const auto& path : Files()) std::printf("file: %s\n", path.filename().c_str());
  const int status = bench_main::RunBenchmarks();
  benchmark::Shutdown();
  return status;
}
