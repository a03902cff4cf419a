// Helpers of the zip engine's tests: a fresh folder, shell commands run in it (Info-ZIP's
// zip and unzip, python's zipfile are the oracles), a callback that records what the engine
// asks and reports, and the archive's tree as text.
#pragma once

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/FileAssociations.h"
#include "frame/Settings.h"
#include "host/tests/ShellTesting.h"
#include "host/tests/TempFolder.h"
#include "zip/DZipArchive.h"

namespace ziptest {

inline std::string Utf8(const VString& text) {
  VString utf8;
  utf8.Assign(text);
  utf8.ConvertTo(kVStringUtf8);
  return std::string(utf8.GetNarrow(), utf8.GetByteLength());
}
inline std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Runs a shell command in `folder`; its exit status.
inline int Shell(const std::string& folder, const std::string& command) {
  std::string line = "cd '" + folder + "' && " + command;
  return std::system(line.c_str());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pixels of one colour (RRGGBB) in a snapshot's rectangle [x0, x1) x [y0, y1); -1 when unreadable.
inline long ColourIn(const std::string& png, int x0, int y0, int x1, int y1, uint32_t colour) {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  if (!ReadPng(png, &width, &height, &rgb)) return -1;
  long found = 0;
  for (int y = std::max(0, y0); y < std::min(height, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      if ((static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]) == colour) ++found;
    }
  }
  return found;
}

// The pixels of a snapshot's rectangle, row by row; empty when unreadable.
inline std::vector<uint8_t> Region(const std::string& png, int x0, int y0, int x1, int y1) {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> out;
  if (!ReadPng(png, &width, &height, &rgb) || x1 > width || y1 > height) return out;
  for (int y = y0; y < y1; ++y) {
    out.insert(out.end(), rgb.begin() + (static_cast<size_t>(y) * width + x0) * 3,
               rgb.begin() + (static_cast<size_t>(y) * width + x1) * 3);
  }
  return out;
}

// Bytes that deflate compresses a little but not to nothing.
// A registry in which the zip program is not the .zip handler by choice, so that its start
// asks nothing (the association check of a fresh device asks whether to take .zip).
inline void SeedRegistryWithoutAssociationCheck(const std::string& registry) {
  setenv("PENWICK_REGISTRY", registry.c_str(), 1);
  SetProgramFlag(kBundlesetKey, u"AppIsDefFileHandler", 0);
  unsetenv("PENWICK_REGISTRY");
}

inline std::string SampleBytes(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = (i % 7 == 0) ? static_cast<char>('a' + (x >> 24) % 26) : static_cast<char>(" etaoin"[i % 7]);
  }
  return out;
}

// Records the engine's requests; passwords are handed out from a queue (an empty string
// in the queue stands for "cancel").
class RecordingCallback : public zip::IZipEngineCallback {
 public:
  QRESULT AskPassword(zip::DZipEntry*, uint32_t retry, uint8_t* cancelled, char** password) override {
    retries.push_back(retry);
    if (passwords.empty() || passwords.front().empty()) {
      if (!passwords.empty()) passwords.pop_front();
      *cancelled = 1;
      return ask_result;
    }
    *cancelled = 0;
    *password = strdup(passwords.front().c_str());
    passwords.pop_front();
    return ask_result;
  }
  QRESULT OnEntryStart(const VString& name) override {
    started.push_back(Utf8(name));
    return start_result;
  }
  QRESULT OnProgress(uint32_t percent) override {
    progress.push_back(percent);
    return progress.size() == fail_at_report ? progress_result : 0;
  }

  std::deque<std::string> passwords;
  std::vector<uint32_t> retries;
  std::vector<std::string> started;
  std::vector<uint32_t> progress;
  QRESULT ask_result = 0;
  QRESULT start_result = 0;
  QRESULT progress_result = 0;
  size_t fail_at_report = 0;
};

// Every folder and file below the current folder: "a/" for folders, "a/x.txt 12" for files,
// folders before the files of each folder, as the program lists them.  The current folder
// is the same afterwards.
inline void ListTree(zip::DZipArchive* archive, const std::string& prefix, std::vector<std::string>* out) {
  uint32_t folders = 0, entries = 0;
  archive->GetFolderCount(&folders);
  archive->GetEntryCount(&entries);
  for (uint32_t i = 0; i < folders; ++i) {
    VString name;
    archive->GetFolderName(i, &name);
    std::string path = prefix + Utf8(name) + "/";
    out->push_back(path);
    archive->EnterFolder(i);
    ListTree(archive, path, out);
    archive->GoUp();
  }
  for (uint32_t i = 0; i < entries; ++i) {
    VString name;
    uint32_t size = 0;
    archive->GetEntryInfo(i, &name, nullptr, &size);
    out->push_back(prefix + Utf8(name) + " " + std::to_string(size));
  }
}

inline std::vector<std::string> ListTree(zip::DZipArchive* archive) {
  std::vector<std::string> out;
  ListTree(archive, "", &out);
  return out;
}

// Index of a named folder or entry of the current folder; UINT32_MAX when absent.
inline uint32_t FindFolder(zip::DZipArchive* archive, const std::string& name) {
  uint32_t count = 0;
  archive->GetFolderCount(&count);
  for (uint32_t i = 0; i < count; ++i) {
    VString n;
    archive->GetFolderName(i, &n);
    if (Utf8(n) == name) return i;
  }
  return UINT32_MAX;
}

inline uint32_t FindEntry(zip::DZipArchive* archive, const std::string& name) {
  uint32_t count = 0;
  archive->GetEntryCount(&count);
  for (uint32_t i = 0; i < count; ++i) {
    VString n;
    archive->GetEntryInfo(i, &n, nullptr, nullptr);
    if (Utf8(n) == name) return i;
  }
  return UINT32_MAX;
}

}  // namespace ziptest
