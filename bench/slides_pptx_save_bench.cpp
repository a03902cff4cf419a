// Saving KEY02.pptx after one typed character: the Open XML model opens a copy, one letter is
// typed into the first text block it finds, and the package is saved in place (IModel::Save:
// the copy with the changed part, put in the document's place whole), beside LibreOffice
// converting the same file to .pptx (`soffice --headless --convert-to pptx`), in one run; the
// ratio is LibreOffice's time over ours (above 1: the save is faster).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/VFile.h"
#include "common/tests/Corpus.h"
#include "common/tests/TestFiles.h"
#include "host/files/PathMapping.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/tests/PptxTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Seconds of the save (0 when a step fails) and the saved file's size.
double SaveOne(const fs::path& package, const fs::path& folder, uint64_t* bytes) {
  const fs::path copy = folder / package.filename();
  fs::remove(copy);
  fs::copy_file(package, copy);
  fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
  pptxtest::InflatingPlatform platform{folder / "app"};
  std::u16string device;
  VFile file;
  if (!host::ToDevicePath(copy.string(), &device) || file.SetPath(device.c_str()) != kOk) return 0;
  auto* model = new slides::DXmlPowerPointFile();
  double seconds = 0;
  if (model->Open(&file, &platform, 0) == kOk) {
    int16_t count = 0;
    model->GetSlideCount(&count);
    uint8_t pending = 0;
    const char16_t letter = u'Q';
    // The first text block that takes the letter.
    for (int16_t slide = 0; slide < count && !pending; ++slide) {
      for (int16_t block = 0; block < 64 && !pending; ++block) {
        if (model->SetSelection(slides::DPresSelection{slide, block, 0, slide, block, 0}) != kOk) break;
        if (model->InsertText(&letter, 1, 0) == kOk) model->HasPendingChanges(&pending);
      }
    }
    if (pending) {
      const auto start = Clock::now();
      const QRESULT saved = model->Save();
      const double took = std::chrono::duration<double>(Clock::now() - start).count();
      if (saved == kOk) {
        seconds = took;
        *bytes = fs::file_size(copy);
      }
    }
    model->Close();
  }
  model->Release();
  return seconds;
}

double LibreOfficeSeconds(const fs::path& package, uint64_t* bytes) {
  const fs::path out = fs::temp_directory_path() / ("pptx_save_bench_" + std::to_string(getpid()));
  fs::create_directories(out / "out");
  const std::string command = "soffice -env:UserInstallation=file://" + out.string() +
                              "/profile --headless --convert-to pptx --outdir '" +
                              (out / "out").string() + "' '" + package.string() + "' >/dev/null 2>&1";
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (const auto& entry : fs::directory_iterator(out / "out")) *bytes += fs::file_size(entry.path());
  fs::remove_all(out);
  return status == 0 && *bytes > 0 ? seconds : 0;
}

void BM_Key02SavedAfterOneCharacter(benchmark::State& state) {
  const fs::path package = testcorpus::CorpusRoot() / "slideshow" / "KEY02.pptx";
  if (!fs::exists(package)) {
    state.SkipWithError("the corpus is not here");
    return;
  }
  testfiles::TempFolder folder("pptx_save_bench");
  double ours = 0;
  uint64_t our_bytes = 0;
  for (auto _ : state) {
    ours = SaveOne(package, folder.path(), &our_bytes);
    if (ours == 0) {
      state.SkipWithError("KEY02.pptx did not open, take the letter or save");
      return;
    }
    state.SetIterationTime(ours);
  }
  uint64_t soffice_bytes = 0;
  const double soffice = LibreOfficeSeconds(package, &soffice_bytes);
  state.counters["ours_s"] = ours;
  state.counters["ours_bytes"] = static_cast<double>(our_bytes);
  state.counters["soffice_s"] = soffice;
  state.counters["soffice_bytes"] = static_cast<double>(soffice_bytes);
  bench_main::Ratio(state, "soffice_over_ours", soffice, ours);
}

BENCHMARK(BM_Key02SavedAfterOneCharacter)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
