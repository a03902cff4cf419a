// Drawing every slide of the largest corpus .ppt that opens at 480 pixels wide (the model
// opened, each slide's shapes, pictures and text drawn on a bitmap canvas) beside LibreOffice
// Impress converting the file to PDF and pdftoppm rasterising that PDF at the same width. One
// run; the ratio is LibreOffice's and pdftoppm's time over ours.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/CorpusFiles.h"
#include "bench/ProcessMeasure.h"
#include "common/tests/Corpus.h"
#include "slides/ppt/tools/SlideImage.h"

namespace {

using bench_measure::Clock;
using bench_measure::Seconds;
constexpr int32_t kWidth = 480;

void BM_PptRenderBesideImpress(benchmark::State& state) {
  std::vector<std::filesystem::path> files = bench_corpus::FilesBySize(state, "slideshow", ".ppt");
  if (state.error_occurred()) return;
  char pattern[] = "/tmp/qrn-ppt-render-bench-XXXXXX";
  const std::string folder = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
  for (auto _ : state) {
    for (const std::filesystem::path& file : files) {
      std::vector<slides::slideimage::SlideImage> images;
      auto start = Clock::now();
      const QRESULT rc = slides::slideimage::RenderAllSlides(file, kWidth, &images);
      const double ours = Seconds(start);
      if (rc != kOk) continue;
      std::printf("largest corpus .ppt that draws: %s (%ju bytes, %zu slides at %d pixels)\n",
                  file.filename().string().c_str(), uintmax_t(std::filesystem::file_size(file)),
                  images.size(), kWidth);
      state.counters["draw_s"] = ours;
      state.counters["slides"] = double(images.size());
      if (std::system("command -v soffice >/dev/null 2>&1 && command -v pdftoppm >/dev/null") ==
          0) {
        const std::string profile = "file://" + folder + "/profile";
        const std::string convert = "soffice -env:UserInstallation=" + profile +
                                    " --headless --convert-to pdf --outdir '" + folder + "' '" +
                                    file.string() + "' >/dev/null 2>&1";
        const std::string pdf = folder + "/" + file.stem().string() + ".pdf";
        const std::string raster = "pdftoppm -scale-to-x " + std::to_string(kWidth) +
                                   " -scale-to-y -1 -png '" + pdf + "' '" + folder +
                                   "/page' >/dev/null 2>&1";
        // A first start makes LibreOffice's profile; the timed run finds it made.
        std::system(convert.c_str());
        start = Clock::now();
        if (std::system(convert.c_str()) == 0 && std::system(raster.c_str()) == 0) {
          const double theirs = Seconds(start);
          state.counters["impress_pdf_pdftoppm_s"] = theirs;
          state.counters["theirs_over_ours"] = theirs / ours;
        }
      }
      break;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

BENCHMARK(BM_PptRenderBesideImpress)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
