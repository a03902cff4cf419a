// Visiting every page of flat page trees of 250, 1,000 and 10,000 pages, with the page objects
// at the top level and in object streams (qpdf --object-streams=generate): opening the file,
// counting the pages and loading each in turn (its dictionary, attributes and joined content).
// The time per page should stay the same as the tree grows.  Beside them the same files read
// by `qpdf --show-npages` and `mutool info` (a process per run).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pdf/reader/DPDFPageTree.h"
#include "pdf/reader/tests/PDFTestSupport.h"

namespace {

constexpr int kSizes[] = {250, 1000, 10000};

// The generated files, made once per run in a folder of their own.
class Files {
 public:
  Files() {
    char folder[] = "/tmp/pdf_pages_bench_XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    for (int pages : kSizes) {
      std::filesystem::path flat = Path(pages, false);
      pdftest::TempFile made("flat.pdf", pdftest::BuildFlatTreePdf(
                                             pages, [](int) { return "/MediaBox [0 0 612 792]"; },
                                             [](int i) {
                                               return "BT /F1 12 Tf 72 720 Td (Page " +
                                                      std::to_string(i + 1) + ") Tj ET";
                                             }));
      std::filesystem::copy_file(made.Path(), flat);
      std::string command = "qpdf --object-streams=generate " + pdftest::Quote(flat) + " " +
                            pdftest::Quote(Path(pages, true)) + " >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) std::filesystem::remove(Path(pages, true));
    }
  }
  ~Files() {
    std::error_code error;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
  }
  std::filesystem::path Path(int pages, bool object_streams) const {
    return folder_ / ((object_streams ? "objstm-" : "flat-") + std::to_string(pages) + ".pdf");
  }

 private:
  std::filesystem::path folder_;
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

void BM_VisitEveryPage(benchmark::State& state, bool object_streams) {
  std::filesystem::path path = TheFiles().Path(static_cast<int>(state.range(0)), object_streams);
  if (!std::filesystem::exists(path)) return state.SkipWithError("no file (qpdf missing?)");
  uint32_t pages = 0;
  for (auto _ : state) {
    pdftest::OpenedDocument opened(path);
    if (opened.Result() != kOk) return state.SkipWithError("open failed");
    pages = 0;
    opened.document->GetPageCount(&pages);
    for (uint32_t page = 1; page <= pages; ++page) {
      QRect box = {};
      if (opened.document->GetPageBox(page, &box) != kOk) return state.SkipWithError("page failed");
    }
  }
  state.counters["pages"] = pages;
  state.counters["per_page"] = benchmark::Counter(
      static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate |
                                      benchmark::Counter::kInvert);
}

void BM_Command(benchmark::State& state, const char* command, bool object_streams) {
  std::filesystem::path path = TheFiles().Path(static_cast<int>(state.range(0)), object_streams);
  if (!std::filesystem::exists(path)) return state.SkipWithError("no file (qpdf missing?)");
  std::string line = std::string(command) + " " + pdftest::Quote(path) + " >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(line.c_str()) != 0) return state.SkipWithError("the command failed");
  }
}

[[maybe_unused]] const bool kRegistered = [] {
  for (bool object_streams : {false, true}) {
    std::string kind = object_streams ? "objstm" : "flat";
    auto add = [&](const std::string& name, auto function) {
      auto* bench = benchmark::RegisterBenchmark((name + "/" + kind).c_str(), function);
      for (int pages : kSizes) bench->Arg(pages);
      bench->Unit(benchmark::kMillisecond);
    };
    add("BM_VisitEveryPage", [object_streams](benchmark::State& state) {
      BM_VisitEveryPage(state, object_streams);
    });
    add("BM_QpdfShowNpages", [object_streams](benchmark::State& state) {
      BM_Command(state, "qpdf --show-npages", object_streams);
    });
    add("BM_MutoolInfo", [object_streams](benchmark::State& state) {
      BM_Command(state, "mutool info", object_streams);
    });
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
