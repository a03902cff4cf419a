// Paths of the reader's committed fixtures and of the shared corpus.
#pragma once

#include <cstdlib>
#include <string>

namespace pdf::test {

inline std::string DataPath(const std::string& name) {
  return std::string(QRN_SOURCE_DIR) + "/pdf/reader/tests/data/" + name;
}

// Empty when the corpus is absent (a clone of the project alone has none).
inline std::string CorpusPath(const std::string& name) {
  // QRN_CORPUS_DIR names it where the project is not beside shared/ (a separate worktree).
  const char* corpus = std::getenv("QRN_CORPUS_DIR");
  const char* root = std::getenv("QRN_SOURCE_DIR");
  std::string base = corpus != nullptr ? std::string(corpus) + "/"
                                       : std::string(root != nullptr ? root : QRN_SOURCE_DIR) + "/../shared/corpus/";
  std::string path = base + name;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  std::fclose(f);
  return path;
}

}  // namespace pdf::test
