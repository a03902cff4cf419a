// Helpers of the binary model's tests: a session over the tests' binding in a fresh folder,
// documents copied in from the corpus or made by a test, and reads of what reached disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "common/tests/Corpus.h"
#include "common/tests/TestFiles.h"
#include "slides/app/testbinding/TestPlatform.h"
#include "slides/ppt/DPowerPointFile.h"

namespace slides {
namespace testsupport {

inline std::filesystem::path SlideshowCorpus() { return testcorpus::CorpusRoot() / "slideshow"; }

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::u16string Device(const std::filesystem::path& path) {
  return testfiles::DeviceName(path.string());
}

// A document file in a folder of its own and the session's binding beside it.
struct PptSession {
  explicit PptSession(const char* tag = "ppt")
      : owned(tag), root(owned.path()), platform(root / "data") {}
  // A session over a folder another session made (a child process's, or the one before it).
  PptSession(const char* tag, const std::filesystem::path& existing)
      : owned(tag), root(existing), platform(root / "data") {}
  ~PptSession() { Drop(); }
  PptSession(const PptSession&) = delete;
  PptSession& operator=(const PptSession&) = delete;

  std::filesystem::path Document() const { return root / "doc.ppt"; }
  void UseCopyOf(const std::filesystem::path& source) {
    std::filesystem::copy_file(source, Document(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  // A copy that a save may write into (the corpus is read-only).
  void UseWritableCopyOf(const std::filesystem::path& source) {
    UseCopyOf(source);
    std::filesystem::permissions(Document(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
  void UseBytes(const std::vector<uint8_t>& bytes) { WriteBytes(Document(), bytes); }
  VFile* DocumentFile() {
    std::u16string path = Device(Document());
    file.SetPath(path.c_str());
    return &file;
  }
  QRESULT Open() {
    Drop();
    model = new DPowerPointFile();
    return model->Open(DocumentFile(), &platform, 0);
  }
  QRESULT Resume(const int32_t ids[2], DViewPosition* position, uint8_t* handled) {
    Drop();
    model = new DPowerPointFile();
    return model->Resume(DocumentFile(), &platform, ids, position, handled);
  }
  void Drop() {
    if (model != nullptr) model->Release();
    model = nullptr;
  }
  std::vector<uint8_t> SessionBytes(const char* base) const {
    return ReadBytes(platform.SessionFile(std::string("1") + base));
  }

  testbinding::TempFolder owned;
  std::filesystem::path root;
  testbinding::TestPlatform platform;
  VFile file;
  DPowerPointFile* model = nullptr;
};

// The working stream as a later reader sees it: container lengths written, buffer flushed.
inline std::vector<uint8_t> WorkingBytes(DPowerPointFile* model) {
  VFile* stream = nullptr;
  model->GetWorkingStream(&stream);
  model->WriteTrackedLengths();
  stream->FlushBuffer();
  uint32_t size = 0, got = 0;
  stream->GetSize(&size);
  std::vector<uint8_t> bytes(size);
  stream->SeekTo(0);
  if (size > 0) stream->Read(size, bytes.data(), &got);
  bytes.resize(got);
  return bytes;
}

// What a program keeps in its registry after each operation of a killed child: the count of
// operations done and the session's ids.
inline void WriteProgress(const std::filesystem::path& root, int done, DPowerPointFile* model) {
  int32_t ids[2] = {};
  model->GetSessionIds(ids);
  std::filesystem::path temp = root / "progress.tmp";
  {
    std::ofstream out(temp);
    out << done << " " << ids[0] << " " << ids[1] << "\n";
  }
  std::filesystem::rename(temp, root / "progress");
}

inline bool ReadProgress(const std::filesystem::path& root, int* done, int32_t ids[2]) {
  std::ifstream in(root / "progress");
  return static_cast<bool>(in >> *done >> ids[0] >> ids[1]);
}

}  // namespace testsupport
}  // namespace slides
