// Checks of saved .doc files shared by the saving tests: shell commands and the oracle scripts
// beside the tests, writable copies of corpus documents, and python3-olefile's stream-by-stream
// comparison of a saved file with its original.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/OleTestSupport.h"

namespace word {
namespace doctest {

inline std::string Shell(const std::string& command) {
  std::string out;
  OleRunCommand(command, &out);
  return out;
}

inline std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

inline std::string Script(const char* name) {
  return "/usr/bin/python3 " +
         Quote(std::filesystem::path(QRN_SOURCE_DIR) / "word/doc/tests" / name);
}

// A writable copy of a corpus document in the folder.
inline std::filesystem::path CopyIn(const std::filesystem::path& source, const std::filesystem::path& folder,
                             const char* name = "doc.doc") {
  const auto target = folder / name;
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(target, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
  return target;
}

// path -> "same"/"changed"/... per stream or storage, as the olefile script prints them.
inline std::map<std::string, std::string> CompareStreams(const std::filesystem::path& original,
                                                  const std::filesystem::path& saved,
                                                  const char* password = nullptr,
                                                  std::string* decrypted = nullptr) {
  std::string command =
      Script("doc_save_check.py") + " " + Quote(original) + " " + Quote(saved);
  if (password != nullptr) command += std::string(" ") + password;
  std::istringstream lines(Shell(command + " 2>&1"));
  std::map<std::string, std::string> out;
  std::string line;
  while (std::getline(lines, line)) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    if (line.compare(0, 9, "decrypted") == 0) {
      if (decrypted != nullptr) *decrypted = line;
      continue;
    }
    out[line.substr(space + 1)] = line.substr(0, space);
  }
  return out;
}

inline void ExpectOnlyDocumentStreamsChanged(const std::map<std::string, std::string>& streams,
                                      const std::string& table, const std::string& name) {
  ASSERT_FALSE(streams.empty()) << name << ": the olefile comparison printed nothing";
  for (const auto& [path, verdict] : streams) {
    if (path == "WordDocument" || path == table) {
      EXPECT_EQ("changed", verdict) << name << " " << path;
    } else {
      EXPECT_EQ("same", verdict) << name << " " << path;
    }
  }
}

// Copies of the files as "saved<i>.doc" in the folder, converted there by LibreOffice into
// each format in one run per format (a profile of its own in the folder); each converted
// file is "saved<i>.<extension>".
inline void ConvertSavedFiles(const std::vector<std::filesystem::path>& saved,
                              const std::filesystem::path& folder,
                              const std::vector<std::string>& formats) {
  std::string files;
  for (size_t i = 0; i < saved.size(); ++i) {
    const auto named = folder / ("saved" + std::to_string(i) + ".doc");
    std::filesystem::copy_file(saved[i], named);
    files += " " + Quote(named);
  }
  const std::string office = "timeout 240 soffice -env:UserInstallation=file://" +
                             (folder / "lo-profile").string() + " --headless --norestore ";
  for (const std::string& format : formats) {
    Shell(office + "--convert-to " + format + " --outdir " + Quote(folder) + files +
          " >/dev/null 2>&1");
  }
}

}  // namespace doctest
}  // namespace word
