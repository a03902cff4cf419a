// Where the corpus of real documents lies: ../shared/corpus beside the project (QRN_SOURCE_DIR
// names the project at run time); a worktree of the project sits one folder further down.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace testcorpus {

inline std::filesystem::path CorpusRoot() {
  const char* source = std::getenv("QRN_SOURCE_DIR");
  std::filesystem::path base = source != nullptr ? source : QRN_SOURCE_DIR;
  std::filesystem::path corpus = base / ".." / "shared" / "corpus";
  if (!std::filesystem::exists(corpus)) {
    std::filesystem::path deeper = base / ".." / ".." / "shared" / "corpus";
    if (std::filesystem::exists(deeper)) return deeper;
  }
  return corpus;
}

}  // namespace testcorpus
