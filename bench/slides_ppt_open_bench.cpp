// Opening the largest corpus .ppt that opens (the streams copied into the session, the user
// edits, persist directories and records walked, the document relocated) beside LibreOffice
// Impress converting the same file to PDF. One run; the ratio is LibreOffice's time over ours.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "bench/CorpusFiles.h"
#include "bench/ProcessMeasure.h"
#include "common/tests/Corpus.h"
#include "common/tests/TestFiles.h"
#include "slides/app/testbinding/TestPlatform.h"
#include "slides/ppt/DPowerPointFile.h"

namespace {

using bench_measure::Clock;
using bench_measure::Seconds;

void BM_PptOpenBesideImpress(benchmark::State& state) {
  std::vector<std::filesystem::path> files = bench_corpus::FilesBySize(state, "slideshow", ".ppt");
  if (state.error_occurred()) return;
  slides::testbinding::TempFolder folder("ppt-bench");
  for (auto _ : state) {
    for (const std::filesystem::path& file : files) {
      slides::testbinding::TestPlatform platform(folder.path() / "data");
      std::u16string path = testfiles::DeviceName(file.string());
      VFile document;
      document.SetPath(path.c_str());
      auto* model = new slides::DPowerPointFile();
      auto start = Clock::now();
      QRESULT rc = model->Open(&document, &platform, 0);
      double open_s = Seconds(start);
      int16_t slides = 0;
      model->GetSlideCount(&slides);
      model->Close();
      model->Release();
      if (rc != kOk) continue;
      std::printf("largest corpus .ppt that opens: %s (%ju bytes, %d slides)\n",
                  file.filename().string().c_str(), uintmax_t(std::filesystem::file_size(file)),
                  slides);
      state.counters["open_s"] = open_s;
      state.counters["slides"] = slides;
      if (std::system("command -v soffice >/dev/null 2>&1") == 0) {
        std::string profile = "file://" + (folder.path() / "profile").string();
        // A first start makes LibreOffice's profile; the timed run finds it made.
        std::string command = "soffice -env:UserInstallation=" + profile +
                              " --headless --convert-to pdf --outdir '" + folder.path().string() +
                              "' '" + file.string() + "' >/dev/null 2>&1";
        std::system(command.c_str());
        start = Clock::now();
        if (std::system(command.c_str()) == 0) {
          double s = Seconds(start);
          state.counters["impress_pdf_s"] = s;
          state.counters["impress_over_open"] = s / open_s;
        }
      }
      break;
    }
  }
}

BENCHMARK(BM_PptOpenBesideImpress)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
