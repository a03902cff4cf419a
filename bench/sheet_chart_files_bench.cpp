// Reading and drawing every chart of two corpus workbooks, 123233_charts.xlsx (chart parts of a
// package) and WithThreeCharts.xls (chart substreams): each workbook opened, each chart read,
// evaluated, laid out and drawn at the device's screen (480 x 640 on the platform library's
// canvas at 192 dpi), beside LibreOffice's PDF export of the same workbook (one soffice run
// each). One run per workbook; the ratio is ours over LibreOffice's export.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ChartBench.h"
#include "common/tests/Corpus.h"
#include "sheet/chart/chart_view.h"
#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"

namespace {

using namespace sheet;
using sheet::kOk;
using chart_bench::ChartIndexes;
using chart_bench::Clock;
using chart_bench::Seconds;

void BM_SheetChartFilesBesideLibreOffice(benchmark::State& state, const char* name) {
  const std::filesystem::path path = testcorpus::CorpusRoot() / "spreadsheet" / name;
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("the corpus is not here");
    return;
  }
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("qrn-chart-files-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  chart_bench::Screen screen;
  ICanvas* canvas = screen.canvas;
  const int32_t* rect = screen.rect;
  const bool package = path.extension() != ".xls";

  for (auto _ : state) {
    uint32_t charts = 0, refused = 0;
    sheet_test::TestAllocator allocator;
    sheet_test::TestFile swap(dir + "/swap");
    engine_env env = sheet_test::MakeEnv(&allocator, &swap);
    sheet_test::TestDocuments documents(env);
    documents.AddFile(u"book.xls", path.string());
    const auto start = Clock::now();
    void* book = nullptr;
    code_t rc = kOk;
    if (package) {
      package_doc* doc = nullptr;
      rc = sheet_test::OpenPackageFile(path.string(), env, &doc);
      book = doc;
    } else {
      rc = documents.Open(u"book.xls", &book);
    }
    if (rc != kOk || book == nullptr) {
      if (book != nullptr) book_free(book);
      state.SkipWithError("the workbook does not open");
      break;
    }
    chart_view view{};
    chart_bench::SetUpView(&view, book);
    for (uint32_t s = 0; s < book_sheet_count(book); ++s) {
      void* sheet = book_sheet_at(book, s);
      for (int32_t index : ChartIndexes(book, sheet)) {
        if (sheet_draw_chart(&view, sheet, canvas, rect, index) == kOk) ++charts;
        else ++refused;  // a chart kind that is read but not drawn
      }
    }
    chart_view_reset(&view);
    book_free(book);
    const double ours_s = Seconds(start);
    state.counters["charts"] = charts;
    state.counters["refused"] = refused;
    state.counters["ours_s"] = ours_s;
    if (std::system("command -v soffice >/dev/null 2>&1") == 0) {
      const std::string command = "soffice --headless -env:UserInstallation=file://" + dir +
                                  "/profile --convert-to pdf --outdir '" + dir + "' '" + path.string() +
                                  "' >/dev/null 2>&1";
      // A first run sets the profile up; the second is timed.
      if (std::system(command.c_str()) == 0) {
        const auto lo_start = Clock::now();
        if (std::system(command.c_str()) == 0) {
          const double lo = Seconds(lo_start);
          state.counters["libreoffice_pdf_s"] = lo;
          state.counters["ours_over_libreoffice"] = ours_s / lo;
        }
      }
    }
  }
  std::filesystem::remove_all(dir);
}

BENCHMARK_CAPTURE(BM_SheetChartFilesBesideLibreOffice, charts_123233, "123233_charts.xlsx")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SheetChartFilesBesideLibreOffice, with_three_charts, "WithThreeCharts.xls")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
