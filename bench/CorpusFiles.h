// The corpus files of one kind, largest first; empty, and the benchmark skipped, without the
// corpus.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"

namespace bench_corpus {

// Looks up one folder under the corpus root and returns the files in it whose extension matches,
// ordered by size from largest to smallest. When the folder does not exist it marks the benchmark
// as skipped and returns an empty list, so a caller should stop on an empty result.
inline std::vector<std::filesystem::path> FilesBySize(benchmark::State& state, const std::string& folder,
                                                      const std::string& extension) {
  std::vector<std::filesystem::path> files;
  std::filesystem::path corpus = testcorpus::CorpusRoot() / folder;
  if (!std::filesystem::exists(corpus)) {
    state.SkipWithError("the corpus is not here");
    return files;
  }
  // Does not descend into subfolders; the extension is compared exactly, with its leading dot and
  // its case.
  for (const auto& e : std::filesystem::directory_iterator(corpus))
    if (e.path().extension() == extension) files.push_back(e.path());
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return std::filesystem::file_size(a) > std::filesystem::file_size(b);
  });
  return files;
}

}  // namespace bench_corpus
