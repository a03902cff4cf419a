// Every chart of the chart-bearing corpus .xls workbooks (chart sheets and the charts of
// worksheets) loaded, evaluated, laid out and drawn at the device's screen (480 x 640, on the
// platform library's canvas at 192 dpi), beside LibreOffice's PDF export of the same workbooks
// (one soffice run over all of them). One run; the ratio is ours (each chart loaded, evaluated,
// laid out and drawn; the workbooks' opening left out) over LibreOffice's whole export.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/ChartBench.h"
#include "common/tests/Corpus.h"
#include "sheet/chart/chart_view.h"
#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/workbook.h"

namespace {

using namespace sheet;
using sheet::kOk;
using chart_bench::ChartIndexes;
using chart_bench::Clock;
using chart_bench::Seconds;

void BM_SheetChartDrawBesideLibreOffice(benchmark::State& state) {
  const std::filesystem::path corpus = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(corpus)) {
    state.SkipWithError("the corpus is not here");
    return;
  }
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("qrn-chart-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  chart_bench::Screen screen;
  ICanvas* canvas = screen.canvas;
  const int32_t* rect = screen.rect;

  for (auto _ : state) {
    std::vector<std::string> books;
    double ours_s = 0, layout_draw_s = 0;
    uint32_t charts = 0, refused = 0;
    for (const auto& e : std::filesystem::directory_iterator(corpus)) {
      if (e.path().extension() != ".xls") continue;
      sheet_test::TestAllocator allocator;
      sheet_test::TestFile swap(dir + "/swap");
      engine_env env = sheet_test::MakeEnv(&allocator, &swap);
      sheet_test::TestDocuments documents(env);
      documents.AddFile(u"book.xls", e.path().string());
      void* book = nullptr;
      if (documents.Open(u"book.xls", &book) != kOk || book == nullptr) continue;
      bool any = false;
      chart_view view{};
      chart_bench::SetUpView(&view, book);
      for (uint32_t s = 0; s < book_sheet_count(book); ++s) {
        void* sheet = book_sheet_at(book, s);
        for (int32_t index : ChartIndexes(book, sheet)) {
          auto start = Clock::now();
          const code_t rc = sheet_draw_chart(&view, sheet, canvas, rect, index);
          ours_s += Seconds(start);
          if (rc != kOk) {
            ++refused;  // a chart kind that is read but not drawn, or a damaged substream
            continue;
          }
          // Layout and drawing alone, of the chart just loaded and evaluated.
          start = Clock::now();
          if (chart_view_layout(&view, rect) == kOk) chart_view_draw(&view);
          layout_draw_s += Seconds(start);
          ++charts;
          any = true;
        }
      }
      chart_view_reset(&view);
      book_free(book);
      if (any) books.push_back(e.path().string());
    }
    state.counters["charts"] = charts;
    state.counters["refused"] = refused;
    state.counters["workbooks"] = double(books.size());
    state.counters["ours_s"] = ours_s;
    state.counters["layout_draw_s"] = layout_draw_s;
    if (!books.empty() && std::system("command -v soffice >/dev/null 2>&1") == 0) {
      std::string command = "soffice --headless --convert-to pdf --outdir '" + dir + "'";
      for (const std::string& b : books) command += " '" + b + "'";
      command += " >/dev/null 2>&1";
      const auto start = Clock::now();
      if (std::system(command.c_str()) == 0) {
        const double lo = Seconds(start);
        state.counters["libreoffice_pdf_s"] = lo;
        state.counters["ours_over_libreoffice"] = ours_s / lo;
      }
    }
  }
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_SheetChartDrawBesideLibreOffice)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
