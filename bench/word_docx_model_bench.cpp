// The package model over the whole corpus: every .docx and .docm opened through IModel::Load
// (the package checked, the known parts copied into the session, every story read), the text
// of every story read back through IModel::GetText and the session closed; beside LibreOffice
// converting the same packages to text (`soffice --headless --convert-to txt`), in one run.
// The ratio is LibreOffice's time over ours; peak memory is ours and the conversion's.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "common/VString.h"
#include "host/files/PathMapping.h"
#include "word/docx/DXmlWordModel.h"
#include "word/model/tests/StoreTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<fs::path> Packages() {
  std::vector<fs::path> packages;
  fs::path corpus = fs::path(QRN_SOURCE_DIR) / "../shared/corpus";
  if (!fs::exists(corpus)) return packages;
  for (const char* folder : {"document", "openxml4j"}) {
    if (!fs::exists(corpus / folder)) continue;
    for (const auto& entry : fs::directory_iterator(corpus / folder)) {
      const std::string extension = entry.path().extension().string();
      if (extension == ".docx" || extension == ".docm") packages.push_back(entry.path());
    }
  }
  std::sort(packages.begin(), packages.end());
  return packages;
}

struct Counts {
  uint32_t opened = 0;
  uint64_t characters = 0;
};

void ReadPackage(word::testsupport::TestBinding* binding, const fs::path& package, Counts* counts) {
  std::u16string device;
  if (!host::ToDevicePath(package.string(), &device)) return;
  VFile file;
  if (file.SetPath(device.c_str()) != kOk) return;
  word::DXmlWordModel model;
  if (model.Load(&file, binding, 0, 1, nullptr, nullptr, 0) != kOk) return;
  ++counts->opened;
  for (uint32_t story : {word::kStoryMain, word::kStoryFootnotes, word::kStoryAnnotations, word::kStoryEndnotes,
                         word::kStoryTextBoxes}) {
    VString text;
    if (model.GetText(story, 0, 0xFFFFFFFF, &text) == kOk) counts->characters += text.GetLength();
  }
  model.Close();
}

// LibreOffice converting the packages to text: seconds (0 when it cannot run) and its peak
// resident memory in kB.
double LibreOfficeSeconds(const std::vector<fs::path>& packages, long* peak_kb) {
  const fs::path out = fs::temp_directory_path() / ("docx_model_bench_" + std::to_string(getpid()));
  fs::create_directories(out);
  std::string command = "soffice -env:UserInstallation=file://" + out.string() +
                        "/profile --headless --convert-to txt:Text --outdir '" + out.string() + "'";
  for (const auto& package : packages) command += " '" + package.string() + "'";
  command += " >/dev/null 2>&1";
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  *peak_kb = children.ru_maxrss;
  fs::remove_all(out);
  return status == 0 ? seconds : 0;
}

void BM_CorpusModel(benchmark::State& state) {
  std::vector<fs::path> packages = Packages();
  if (packages.empty()) {
    state.SkipWithError("the corpus is absent");
    return;
  }
  word::testsupport::TempFolder folder("model_bench");
  word::testsupport::TestBinding binding(folder.path());
  double ours = 0;
  Counts counts;
  for (auto _ : state) {
    counts = Counts();
    const auto start = Clock::now();
    for (const auto& package : packages) ReadPackage(&binding, package, &counts);
    ours = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(ours);
  }
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  long libreoffice_kb = 0;
  const double libreoffice = LibreOfficeSeconds(packages, &libreoffice_kb);
  state.counters["packages"] = static_cast<double>(packages.size());
  state.counters["opened"] = counts.opened;
  state.counters["characters"] = static_cast<double>(counts.characters);
  state.counters["ours_s"] = ours;
  state.counters["ours_peak_MB"] = static_cast<double>(self.ru_maxrss) / 1024;
  state.counters["soffice_s"] = libreoffice;
  state.counters["soffice_peak_MB"] = static_cast<double>(libreoffice_kb) / 1024;
  if (libreoffice > 0 && ours > 0) state.counters["soffice_over_ours"] = libreoffice / ours;
}

BENCHMARK(BM_CorpusModel)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The main story of bug65649.docx read through IModel::GetText a paragraph at a time, as the
// view reads it, beside one read of the whole story.
void BM_ParagraphText(benchmark::State& state) {
  const fs::path package = fs::path(QRN_SOURCE_DIR) / "../shared/corpus/document/bug65649.docx";
  std::u16string device;
  VFile file;
  if (!fs::exists(package) || !host::ToDevicePath(package.string(), &device) || file.SetPath(device.c_str()) != kOk) {
    state.SkipWithError("the corpus is absent");
    return;
  }
  word::testsupport::TempFolder folder("paragraph_text_bench");
  word::testsupport::TestBinding binding(folder.path());
  word::DXmlWordModel model;
  if (model.Load(&file, &binding, 0, 1, nullptr, nullptr, 0) != kOk) {
    state.SkipWithError("the package does not open");
    return;
  }
  auto start = Clock::now();
  VString whole;
  if (model.GetText(word::kStoryMain, 0, 0xFFFFFFFF, &whole) != kOk) {
    state.SkipWithError("the story cannot be read");
    return;
  }
  const double whole_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Paragraphs end at a paragraph mark (13) or a cell or row mark (7).
  std::vector<uint32_t> ends;
  const WCHAR* text = whole.GetWide();
  for (uint32_t i = 0; i < whole.GetLength(); ++i) {
    if (text[i] == 13 || text[i] == 7) ends.push_back(i + 1);
  }
  uint64_t read = 0;
  for (auto _ : state) {
    read = 0;
    start = Clock::now();
    uint32_t first = 0;
    for (uint32_t end : ends) {
      VString paragraph;
      if (model.GetText(word::kStoryMain, first, end - first, &paragraph) != kOk) break;
      read += paragraph.GetLength();
      first = end;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  model.Close();
  state.counters["paragraphs"] = static_cast<double>(ends.size());
  state.counters["characters"] = static_cast<double>(read);
  state.counters["whole_story_s"] = whole_seconds;
}

BENCHMARK(BM_ParagraphText)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
