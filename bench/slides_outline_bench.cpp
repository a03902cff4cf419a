// The outline view's engine over the largest corpus .ppt that opens: the outline flattened and
// every line of it laid out and painted at 480 pixels wide (the outline's root block filled on
// a 480 x 640 screen and scrolled page by page from the top to the end), beside LibreOffice
// Impress converting the same file to PDF. One run; the ratio is LibreOffice's time over ours.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/CorpusFiles.h"
#include "bench/ProcessMeasure.h"
#include "slides/app/DCursor.h"
#include "slides/app/DOutlineRootBlock.h"
#include "slides/app/DPowerPointFlattener.h"
#include "slides/app/DRenderEngine.h"
#include "slides/app/DTextBlock.h"
#include "slides/app/DViewContext.h"
#include "slides/app/tests/ViewTestSupport.h"
#include "slides/ppt/DPowerPointFile.h"

namespace {

using bench_measure::Clock;
using bench_measure::Seconds;
// Pages through the whole outline of a presentation and compares the time with soffice turning the
// same file into PDF. The candidates are tried in list order until one opens; a session copy is
// what the model reads, and flattener, render engine and caret are joined through a view context
// handed to the root block. One result code runs through the outline's steps, so the first failure
// stops the rest. Opening the model lies outside the timed span. The two sizes give the screen,
// the block's width and the scroll step.
constexpr int32_t kWidth = 480;
constexpr int32_t kHeight = 640;


// Adds nothing to ViewPlatform but its inherited constructors, so it is built from a data folder
// and the screen manager.
class Platform : public slides::viewtest::ViewPlatform {
 public:
  using ViewPlatform::ViewPlatform;
};

// Only the first file that opens is measured: both a finished run and a paging failure break out
// of the file loop, and only a failed open moves on to the next candidate.
void BM_OutlinePagesBesideImpress(benchmark::State& state) {
  std::vector<std::filesystem::path> files = bench_corpus::FilesBySize(state, "slideshow", ".ppt");
  if (state.error_occurred()) return;
  char pattern[] = "/tmp/qrn-outline-bench-XXXXXX";
  const std::string folder = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
  slides::viewtest::Screen screen(kWidth, kHeight, 192);
  if (screen.status != kOk || screen.manager.SetBufferSize(kWidth, kHeight) != kOk) {
    state.SkipWithError("no screen");
    return;
  }
  for (auto _ : state) {
    for (const std::filesystem::path& path : files) {
      const std::filesystem::path session = std::filesystem::path(folder) / "session";
      std::filesystem::create_directories(session);
      const std::filesystem::path copy = session / "doc.ppt";
      // The model opens this copy, not the corpus file. Overwriting lets each further candidate
      // take the same name.
      std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
      Platform platform(session / "data", &screen.manager);
      VFile file;
      const std::u16string device = testfiles::DeviceName(copy.string());
      file.SetPath(device.c_str());
      slides::DPowerPointFile* model = new slides::DPowerPointFile();
      if (model->Open(&file, &platform, 0) != kOk) {
        model->Release();
        continue;
      }
      auto start = Clock::now();
      slides::DOutlineViewFlattener outline;
      slides::DRenderEngine engine;
      slides::DCursor caret;
      slides::DCaretState caret_state;
      uint32_t total = 0, pages = 0;
      QRESULT rc = outline.Attach(model);
      if (rc == kOk) rc = engine.Attach(model, &platform);
      if (rc == kOk) rc = caret.Init(&platform.timers, &screen.manager, &platform.blockers);
      if (rc == kOk) rc = outline.GetTotalLength(&total);
      slides::DViewContext context{&platform, model, &engine, &caret, &platform.blockers,
                                   &caret_state};
      {
        // The inner scope ends the root block before the model is closed, and while the objects
        // that context points to still exist. Its destruction counts in the measured time.
        slides::DOutlineBlock root;
        if (rc == kOk) {
          rc = root.Init(0, total, kWidth, slides::kEngineUnset, 0, &context, nullptr, &outline,
                         nullptr);
        }
        slides::DBlockViewport v{0, 0, kWidth, 0, 0, 0, slides::kEngineUnset,
                                 slides::kEngineUnset};
        if (rc == kOk) rc = root.SetViewports(v, v);
        int32_t amount = kHeight;
        if (rc == kOk) rc = root.ScrollEdge(1, &amount, kHeight);
        // An amount of 0 ends the loop before the count goes up, so pages counts the scrolls that
        // moved and not the first screenful. The cap ends the loop if no scroll ever reports 0.
        while (rc == kOk && pages < 100000) {
          rc = root.ScrollPage(0, true, &amount);
          if (amount == 0) break;
          ++pages;
        }
      }
      const double ours = Seconds(start);
      const uint32_t entries = outline.GetEntryCount();
      // Closed and released before rc is tested, so a failed run lets go of the model too.
      model->Close();
      model->Release();
      if (rc != kOk) {
        state.SkipWithError("the outline could not be paged through");
        break;
      }
      std::printf("largest corpus .ppt that opens: %s (%ju bytes, %u outline entries, %u "
                  "characters, %u pages at %d x %d)\n",
                  path.filename().string().c_str(), uintmax_t(std::filesystem::file_size(path)),
                  entries, total, pages, kWidth, kHeight);
      state.counters["outline_s"] = ours;
      state.counters["pages"] = double(pages);
      state.counters["characters"] = double(total);
      if (std::system("command -v soffice >/dev/null 2>&1") == 0) {
        const std::string profile = "file://" + folder + "/profile";
        const std::string convert = "soffice -env:UserInstallation=" + profile +
                                    " --headless --convert-to pdf --outdir '" + folder + "' '" +
                                    path.string() + "' >/dev/null 2>&1";
        // A first start makes LibreOffice's profile; the timed run finds it made.
        std::system(convert.c_str());
        // Restarted so that the first conversion stays out of the time; if the second one fails,
        // the Impress counters stay unset.
        start = Clock::now();
        if (std::system(convert.c_str()) == 0) {
          const double theirs = Seconds(start);
          state.counters["impress_pdf_s"] = theirs;
          // Above 1 the outline was faster: 6 s against 0.2 s gives 30.
          state.counters["theirs_over_ours"] = theirs / ours;
          std::printf("ours %.3f s, soffice --convert-to pdf %.3f s, ratio %.2f\n", ours, theirs,
                      theirs / ours);
        }
      }
      break;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

BENCHMARK(BM_OutlinePagesBesideImpress)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
