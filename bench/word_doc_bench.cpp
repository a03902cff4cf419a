// The Word 97-2003 model: opening every corpus .doc (file check, protection, session copies,
// FIB) and reading all of its text through the piece table, beside antiword and catdoc over the
// same files, with the ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "word/doc/tests/DocTestSupport.h"

using namespace word;

namespace {

const std::vector<std::filesystem::path>& Documents() {
  static std::vector<std::filesystem::path> files = doctest::CorpusDocuments();
  return files;
}

uint64_t OpenAndReadAll() {
  uint64_t characters = 0;
  for (const auto& path : Documents()) {
    doctest::Session session;
    if (doctest::OpenDocument(&session, path, {u"tika"}) != kOk) continue;
    doctest::LoadedText loaded;
    doctest::Load(&session, &loaded);
    if (loaded.result != kOk) continue;
    std::u16string text;
    if (doctest::ReadRange(&loaded, 0, session.model->GetFib()->GetTotalLength(), &text) == kOk) {
      characters += text.size();
    }
    session.model->CloseSessionFiles(1);
  }
  return characters;
}

// Seconds for one tool over every document, its output thrown away.
double ToolSeconds(const char* tool) {
  auto start = std::chrono::steady_clock::now();
  for (const auto& path : Documents()) {
    std::string command = std::string(tool) + " '" + path.string() + "' > /dev/null 2>&1";
    if (std::system(command.c_str()) == -1) return 0;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_OpenAndReadEveryCorpusDocument(benchmark::State& state) {
  if (Documents().empty()) {
    state.SkipWithError("the corpus is not there");
    return;
  }
  double antiword = ToolSeconds("antiword");
  double catdoc = ToolSeconds("catdoc");
  double ours = 0;
  uint64_t characters = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    characters = OpenAndReadAll();
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  double per_run = ours / static_cast<double>(state.iterations());
  state.counters["documents"] = static_cast<double>(Documents().size());
  state.counters["characters"] = static_cast<double>(characters);
  state.counters["model_s"] = per_run;
  state.counters["antiword_s"] = antiword;
  state.counters["catdoc_s"] = catdoc;
  state.counters["antiword_over_model"] = antiword / per_run;
  state.counters["catdoc_over_model"] = catdoc / per_run;
}
BENCHMARK(BM_OpenAndReadEveryCorpusDocument)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
