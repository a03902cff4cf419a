#include "word/docx/tests/CorpusPackages.h"

#include <algorithm>
#include <cstdio>

namespace word {
namespace testsupport {

namespace fs = std::filesystem;

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

bool RunCommand(const std::string& command, std::string* out) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char block[65536];
  size_t n;
  while ((n = fread(block, 1, sizeof block, pipe)) > 0) {
    if (out != nullptr) out->append(block, n);
  }
  return pclose(pipe) == 0;
}

fs::path CorpusFolder() {
  fs::path corpus = fs::path(QRN_SOURCE_DIR) / "../shared/corpus";
  return fs::exists(corpus) ? corpus : fs::path();
}

std::vector<fs::path> CorpusPackages() {
  std::vector<fs::path> packages;
  fs::path corpus = CorpusFolder();
  if (corpus.empty()) return packages;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    std::string extension = entry.path().extension().string();
    if (extension == ".docx" || extension == ".docm") packages.push_back(entry.path());
  }
  std::sort(packages.begin(), packages.end());
  return packages;
}

bool ExtractPart(const fs::path& package, const std::string& name, std::string* bytes) {
  bytes->clear();
  // unzip takes the name as a pattern: brackets are escaped.
  std::string pattern;
  for (char c : name) {
    if (c == '[' || c == ']' || c == '*' || c == '?') pattern += '\\';
    pattern += c;
  }
  return RunCommand("unzip -p " + Quote(package.string()) + " " + Quote(pattern) + " 2>/dev/null",
                    bytes) &&
         !bytes->empty();
}

}  // namespace testsupport
}  // namespace word
