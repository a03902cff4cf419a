// Paths of the decoder fixtures and of the corpus's PDF files, as plain strings.
#pragma once

#include <filesystem>
#include <string>

#include "pdf/reader/tests/PDFTestSupport.h"

namespace pdf::test {

inline std::string DataPath(const std::string& name) { return pdftest::DataPath(name).string(); }

// A file of the corpus's pdf/ folder; empty when the corpus is absent.
inline std::string CorpusPath(const std::string& name) {
  std::filesystem::path path = pdftest::CorpusPath() / name;
  return std::filesystem::exists(path) ? path.string() : std::string();
}

}  // namespace pdf::test
