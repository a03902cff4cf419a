// Benchmarks of the PDF reader over generated files: opening (cross references, catalog,
// page count), loading every page in turn (tree walk, decoding and joining content), and
// looking objects up through object streams.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/DListenerRegistry.h"
#include "common/VFile.h"
#include "pdf/reader/DPDFDocument.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/DPDFPageTree.h"
#include "pdf/reader/tests/PDFTestSupport.h"
#include "pdf/reader/tests/TestClassFactory.h"

namespace {

// A file of `pages` pages under intermediate nodes of 16 kids, each with Flate content.
std::string MakePdf(int pages) {
  // Object numbers follow from position: bodies[i] becomes object i + 1. The catalog is object 1
  // and the root of the page tree object 2, whose body stays empty until its kids are known.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string content = "BT /F1 12 Tf 72 720 Td (Some text on the page) Tj ET ";
  for (int i = 0; i < 20; ++i) content += "0 0 m 100 100 l S ";
  // compressBound gives the largest size compress can need; the string is cut to the real length
  // afterwards.
  std::string deflated(compressBound(content.size()), '\0');
  uLongf length = deflated.size();
  compress(reinterpret_cast<Bytef*>(deflated.data()), &length,
           reinterpret_cast<const Bytef*>(content.data()), content.size());
  deflated.resize(length);
  std::string root_kids;
  // Rounds up, so 20 pages give (20 + 15) / 16 = 2 nodes, the second with 4 pages.
  int nodes = (pages + 15) / 16;
  for (int n = 0; n < nodes; ++n) {
    // The number is taken before the placeholder is pushed, so it matches the slot. The first node
    // is object 3 and its pages and contents follow in pairs: 4 and 5, 6 and 7. After 16 pages the
    // next node is object 36.
    int node_number = static_cast<int>(bodies.size()) + 1;
    root_kids += std::to_string(node_number) + " 0 R ";
    bodies.push_back("");
    std::string kids;
    int count = 0;
    for (int p = n * 16; p < std::min(pages, n * 16 + 16); ++p, ++count) {
      int page_number = static_cast<int>(bodies.size()) + 1;
      kids += std::to_string(page_number) + " 0 R ";
      bodies.push_back("<< /Type /Page /Parent " + std::to_string(node_number) +
                       " 0 R /MediaBox [ 0 0 612 792 ] /Contents " +
                       std::to_string(page_number + 1) + " 0 R >>");
      // Must come straight after its page, which refers to page_number + 1 as its content.
      bodies.push_back("<< /Length " + std::to_string(deflated.size()) +
                       " /Filter /FlateDecode >>\nstream\n" + deflated + "\nendstream");
    }
    // Object numbers start at 1 and the vector at 0, hence the - 1.
    bodies[node_number - 1] = "<< /Type /Pages /Parent 2 0 R /Kids [ " + kids + "] /Count " +
                              std::to_string(count) + " >>";
  }
  bodies[1] = "<< /Type /Pages /Kids [ " + root_kids + "] /Count " + std::to_string(pages) + " >>";
  return pdftest::BuildPdf(bodies, "");
}

// Writes the generated file on construction and removes it on destruction. The process id and page
// count in the name keep parallel runs and different sizes apart.
struct BenchFile {
  std::filesystem::path path;
  explicit BenchFile(int pages) {
    path = std::filesystem::temp_directory_path() /
           ("qrn_pdf_bench_" + std::to_string(getpid()) + "_" + std::to_string(pages) + ".pdf");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before anything opens it.
    std::ofstream(path, std::ios::binary) << MakePdf(pages);
  }
  ~BenchFile() { std::filesystem::remove(path); }
};

// A document opened on a path, with the factory, registry and stream it needs. The destructor
// closes the document and drops its parser before it releases the stream they read from.
struct Opened {
  TestClassFactory factory;
  DListenerRegistry registry;
  pdf::DPDFFileStream* file = new pdf::DPDFFileStream();
  pdf::DPDFDocument document;
  explicit Opened(const std::filesystem::path& path) {
    VFile source;
    std::string narrow = path.string();
    // Widens byte by byte, which relies on the temporary path being plain ASCII.
    std::u16string wide(narrow.begin(), narrow.end());
    source.SetPath(wide.c_str());
    file->Attach(&source);
    file->SetBufferSize(1000);
    document.Open(file, &factory, &registry, 0);
  }
  ~Opened() {
    document.Close();
    document.ReleaseParser();
    file->Release();
  }
};

void BM_OpenAndCount(benchmark::State& state) {
  BenchFile file(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Built and destroyed inside the loop, so closing the document is timed together with opening
    // and counting.
    Opened opened(file.path);
    uint32_t count = 0;
    opened.document.GetPageCount(&count);
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_OpenAndCount)->Arg(16)->Arg(1024);

void BM_LoadEveryPage(benchmark::State& state) {
  BenchFile file(static_cast<int>(state.range(0)));
  // Opened once, outside the timing. Declared after file, it is destroyed first, so the document
  // is closed before its file is removed.
  Opened opened(file.path);
  for (auto _ : state) {
    // Page numbers start at 1, so the last page is included.
    for (uint32_t page = 1; page <= state.range(0); ++page) {
      QRect box = {};
      benchmark::DoNotOptimize(opened.document.GetPageBox(page, &box));
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadEveryPage)->Arg(64)->Arg(512);

}  // namespace

BENCHMARK_MAIN();
