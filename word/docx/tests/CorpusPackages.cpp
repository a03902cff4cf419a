/*
 * Finds the corpus packages on disk, pulls single parts out of them through the shell's unzip, and
 * brings story text and oracle output into a form that can be compared. Package paths come from
 * CorpusPackages, go through Quote into a command line, and come back as bytes from RunCommand.
 * Comparable and OutsideThePlaneAsUnderscore smooth out differences in notation, and
 * DisagreeingParagraphs then compares word by word. A missing corpus shows as an empty path and so
 * as empty lists, which lets callers skip instead of fail.
 */
#include "word/docx/tests/CorpusPackages.h"

#include "common/tests/Corpus.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace word {
namespace testsupport {

namespace fs = std::filesystem;

// Inside single quotes the shell treats every character but the quote literally. A quote therefore
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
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

// Appends the command's standard output to out, which may be null. The pipe is read to its end
// even then, so the command can finish writing; only an exit status of 0 counts as success.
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
  // Beside the project, or beside the folder of worktrees that holds it.
  fs::path corpus = testcorpus::CorpusRoot();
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
  // Directory iteration has no fixed order; sorting makes runs repeatable.
  std::sort(packages.begin(), packages.end());
  return packages;
}

// An empty part is reported as a failure, just like a missing one. bytes is cleared first because
// RunCommand appends.
bool ExtractPart(const fs::path& package, const std::string& name, std::string* bytes) {
  bytes->clear();
  // unzip takes the name as a pattern: brackets are escaped.
  std::string pattern;
  for (char c : name) {
    // "[Content_Types].xml" becomes "\[Content_Types\].xml"; the single quotes added later carry
    // the backslashes through the shell to unzip.
    if (c == '[' || c == ']' || c == '*' || c == '?') pattern += '\\';
    pattern += c;
  }
  return RunCommand("unzip -p " + Quote(package.string()) + " " + Quote(pattern) + " 2>/dev/null",
                    bytes) &&
         !bytes->empty();
}

// Keys have the form "document/name", with a forward slash. Both folders must exist once the
// corpus does, since directory_iterator throws on a missing one.
std::map<std::string, fs::path> OutcomeFolderFiles() {
  std::map<std::string, fs::path> files;
  const fs::path corpus = CorpusFolder();
  if (corpus.empty()) return files;
  for (const char* folder : {"document", "openxml4j"}) {
    for (const auto& entry : fs::directory_iterator(corpus / folder)) {
      files[std::string(folder) + "/" + entry.path().filename().string()] = entry.path();
    }
  }
  return files;
}

std::map<std::string, std::string> ReadOutcomeTable(const std::string& name) {
  std::map<std::string, std::string> table;
  std::ifstream in(fs::path(QRN_SOURCE_DIR) / "word/docx/tests/data" / name);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    // Splits at the last space, so file names may contain spaces while the outcome may not:
    // "document/a b.docx ok" gives the key "document/a b.docx" and the value "ok".
    const size_t space = line.rfind(' ');
    table[line.substr(0, space)] = line.substr(space + 1);
  }
  return table;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

static void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Story characters as the oracles give text: field codes and marks dropped, tabs and breaks
// as whitespace.  fields carries the open fields (1 while a code is read) across calls.
std::string Comparable(const std::u16string& all, uint32_t start, uint32_t end, std::vector<int>* fields) {
  std::string text;
  for (uint32_t p = start; p < end && p < all.size(); ++p) {
    const char16_t c = all[p];
    // 19 opens a field, 20 ends its code and starts its result, and 21 closes it. The sequence 19,
    // " PAGE ", 20, "7", 21 therefore leaves "7". The stack lives with the caller, so a field may
    // run on from one paragraph into the next.
    if (c == 19) {
      fields->push_back(1);
    } else if (c == 20) {
      if (!fields->empty()) fields->back() = 0;
    } else if (c == 21) {
      if (!fields->empty()) fields->pop_back();
    } else if (!fields->empty() && fields->back() == 1) {
      continue;
    } else if (c == 9 || c == 11 || c == 12 || c == 13) {
      text += ' ';
    } else if (c >= 32) {
      AppendUtf8(c, &text);
    }
  }
  return text;
}

// A character beyond the Basic Multilingual Plane is one "_" in the story.
std::string OutsideThePlaneAsUnderscore(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A lead byte of the form 11110xxx starts a 4-byte character. Three bytes are skipped here and
    // the loop steps over the fourth, so F0 9F 98 80 becomes one '_'.
    if ((c & 0xF8) == 0xF0 && i + 3 < text.size()) {
      out += '_';
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string> DisagreeingParagraphs(const std::vector<std::string>& ours,
                                               const std::vector<std::vector<std::string>>& lines, uint32_t* counted,
                                               uint32_t* compared) {
  std::vector<std::string> disagreements;
  // lines[0] is a header, so paragraph i - 1 of ours belongs to lines[i]. When the counts differ
  // no pairing is possible, and the counters stay as they were.
  if (ours.size() + 1 != lines.size()) {
    disagreements.push_back(std::to_string(ours.size()) + " paragraphs, python-docx " +
                            std::to_string(lines.empty() ? 0 : lines.size() - 1));
    return disagreements;
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    ++*counted;
    // Every paragraph is counted, but only those flagged "1" with a text field are compared.
    // Comparing words makes differences in the amount of whitespace irrelevant.
    if (lines[i].size() < 4 || lines[i][2] != "1") continue;
    ++*compared;
    if (Words(ours[i - 1]) != Words(OutsideThePlaneAsUnderscore(lines[i][3]))) {
      disagreements.push_back("paragraph " + std::to_string(i - 1) + ": \"" + ours[i - 1] + "\" against \"" +
                              lines[i][3] + "\"");
    }
  }
  return disagreements;
}

void StyleAndFontParts(const std::vector<std::vector<std::string>>& rel_lines, std::string* styles,
                       std::string* fonts) {
  const std::string& main = rel_lines[0][1];
  // "word/document.xml" gives "word/". Without a slash rfind returns npos, and npos + 1 wraps to
  // 0, which gives an empty folder.
  const std::string folder = main.substr(0, main.rfind('/') + 1);
  for (size_t i = 1; i < rel_lines.size(); ++i) {
    if (rel_lines[i].size() < 4) continue;
    const std::string& target = rel_lines[i][2];
    // A target with a leading slash counts from the package root and any other from the main
    // part's folder, so "/word/styles.xml" and "styles.xml" both give "word/styles.xml". An output
    // with no matching relationship keeps its old value.
    std::string name = !target.empty() && target[0] == '/' ? target.substr(1) : folder + target;
    if (rel_lines[i][3] == "fontTable") *fonts = name;
    if (rel_lines[i][3] == "styles") *styles = name;
  }
}

int HighlightIndex(const std::string& name) {
  static const std::map<std::string, int> kHighlights = {
      {"black", 1}, {"blue", 2}, {"cyan", 3}, {"green", 4}, {"magenta", 5}, {"red", 6}, {"yellow", 7}, {"white", 8},
      {"darkBlue", 9}, {"darkCyan", 10}, {"darkGreen", 11}, {"darkMagenta", 12}, {"darkRed", 13}, {"darkYellow", 14},
      {"darkGray", 15}, {"lightGray", 16}};
  const auto found = kHighlights.find(name);
  // 0 stands for any name outside the table, which itself starts at 1.
  return found != kHighlights.end() ? found->second : 0;
}

}  // namespace testsupport
}  // namespace word
