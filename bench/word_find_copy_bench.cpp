// Find and copy through IModel on the binary model: every match of a word in parentinvguid.doc
// (the corpus's longest text) found from the start to the wrap, beside antiword's extraction
// of the same file piped to grep; and its main story copied as RTF and as plain text, beside
// `soffice --headless --convert-to rtf` and antiword on it: times and ratios in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/VString.h"
#include "word/doc/tests/ClipboardFiles.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/doc/tests/ModelLoadSupport.h"
#include "word/model/tests/StoreTestSupport.h"

using namespace word;

namespace {

constexpr const char* kDocument = "parentinvguid.doc";

double CommandSeconds(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) == -1) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// The document loaded through IModel::Load, or none with the benchmark skipped and why.
std::unique_ptr<doctest::LoadedModel> Open(benchmark::State& state, const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("the corpus is not there");
    return nullptr;
  }
  auto loaded = std::make_unique<doctest::LoadedModel>(path, u"tika");
  if (loaded->result != kOk) {
    state.SkipWithError("the document does not load");
    return nullptr;
  }
  return loaded;
}

// Measured on the build machine (RelWithDebInfo): 147 ms for the 529 matches, 9.8 times
// antiword | grep, while each search read a whole chunk of 10,240 characters from its start
// again; 10.9 ms (antiword | grep 2.1 times the model) once a search reads a chunk that starts
// small and doubles.
void BM_FindEveryMatch(benchmark::State& state) {
  const std::filesystem::path path = doctest::CorpusDocument(kDocument);
  std::unique_ptr<doctest::LoadedModel> opened = Open(state, path);
  if (opened == nullptr) return;
  doctest::LoadedModel& loaded = *opened;
  IModel* model = loaded.model.get();
  VString word;
  word.SetWide(u"school", 6, kVStringUtf16LE);
  double ours = 0;
  uint32_t matches = 0;
  for (auto _ : state) {
    edittest::Select(model, kStoryMain, {{0, 0}});
    auto start = std::chrono::steady_clock::now();
    matches = 0;
    for (uint32_t status = kFindFound; status == kFindFound;) {
      if (model->Find(word, 0, nullptr, &status) != kOk) break;
      matches += status == kFindFound;
    }
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double per_run = ours / static_cast<double>(state.iterations());
  const double antiword =
      CommandSeconds("antiword " + Quoted(path) + " 2>/dev/null | grep -o -i school > /dev/null");
  state.counters["matches"] = matches;
  state.counters["model_s"] = per_run;
  state.counters["antiword_grep_s"] = antiword;
  state.counters["antiword_grep_over_model"] = antiword / per_run;
}
BENCHMARK(BM_FindEveryMatch)->Unit(benchmark::kMillisecond);

void BM_CopyMainStory(benchmark::State& state, uint32_t format) {
  const std::filesystem::path path = doctest::CorpusDocument(kDocument);
  std::unique_ptr<doctest::LoadedModel> opened = Open(state, path);
  if (opened == nullptr) return;
  doctest::LoadedModel& loaded = *opened;
  IModel* model = loaded.model.get();
  const uint32_t end = edittest::StoryLength(model, kStoryMain);
  edittest::Select(model, kStoryMain, {{0, end - 1}});
  double ours = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    bytes = doctest::CopyToBytes(&loaded, format).size();
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double per_run = ours / static_cast<double>(state.iterations());
  testsupport::TempFolder out("soffice");
  const double soffice = CommandSeconds(
      "soffice --headless --norestore -env:UserInstallation=file://" + out.path().string() +
      "/profile --convert-to rtf --outdir '" + out.path().string() + "' " + Quoted(path) +
      " > /dev/null 2>&1");
  const double antiword = CommandSeconds("antiword " + Quoted(path) + " > /dev/null 2>&1");
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["model_s"] = per_run;
  state.counters["soffice_rtf_s"] = soffice;
  state.counters["antiword_s"] = antiword;
  state.counters["soffice_over_model"] = soffice / per_run;
  state.counters["antiword_over_model"] = antiword / per_run;
}
BENCHMARK_CAPTURE(BM_CopyMainStory, rtf, kClipboardRtf)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CopyMainStory, text, kClipboardText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
