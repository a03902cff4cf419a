// Test support for the part objects: part streams over files of a temporary folder, a small
// stand-in for the part store's change files, and the bytes a file holds on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <minizip/unzip.h>

#include "common/IQrnShiftStream.h"
#include "common/VFile.h"
#include "common/VFileStream.h"
#include "common/tests/TestFiles.h"
#include "slides/pptx/IXmlChangeFiles.h"
#include "slides/pptx/XmlPartErrors.h"

namespace slides {
namespace parttest {

using Bytes = std::vector<uint8_t>;

inline Bytes FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A part stream: a read/write VFileStream over a file of the folder holding `bytes`.
class FilePart {
 public:
  FilePart(const std::filesystem::path& path, const Bytes& bytes) : path_(path) {
    WriteFileBytes(path, bytes);
    device_ = testfiles::DeviceName(path.string());
    file_.SetPath(device_.c_str());
    stream_ = new VFileStream();
    ok_ = stream_->Open(&file_, 0) == kOk;
  }
  ~FilePart() {
    stream_->Release();
    file_.Close();
  }
  FilePart(const FilePart&) = delete;
  FilePart& operator=(const FilePart&) = delete;

  bool ok() const { return ok_; }
  IQrnShiftStream* stream() { return stream_; }
  // Everything the stream holds, read through it (its position is kept).
  Bytes Contents() {
    uint32_t at = 0, size = 0;
    stream_->Tell(&at);
    stream_->GetSize(&size);
    Bytes bytes(size);
    uint32_t got = 0;
    stream_->Seek(0, 0);
    if (size != 0) stream_->Read(size, bytes.data(), &got);
    bytes.resize(got);
    stream_->Seek(int32_t(at), 0);
    return bytes;
  }

 private:
  std::filesystem::path path_;
  std::u16string device_;
  VFile file_;
  VFileStream* stream_ = nullptr;
  bool ok_ = false;
};

// The part store's change files, one per stream, as files "xmltmpN.chg" of a folder.  A
// stream can be bound to a change file left by an earlier process.
class ChangeFiles : public IXmlChangeFiles {
 public:
  explicit ChangeFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}

  QRESULT CreateChangeFile(IQrnShiftStream* stream, VFile** file) override {
    if (files_.count(stream) != 0) return 0x07372C29;
    ++created;
    const auto path = folder_ / ("xmltmp" + std::to_string(files_.size() + 1) + ".chg");
    { std::ofstream touch(path, std::ios::binary | std::ios::trunc); }
    return Bind(stream, path, file);
  }
  QRESULT GetChangeFile(IQrnShiftStream* stream, VFile** file) override {
    auto found = files_.find(stream);
    if (found == files_.end()) return lndmErrXmlNoChangeFile;
    *file = found->second.file.get();
    return kOk;
  }
  // Gives the stream the change file at path (which must exist).
  QRESULT Bind(IQrnShiftStream* stream, const std::filesystem::path& path, VFile** file) {
    Entry& entry = files_[stream];
    entry.path = path;
    entry.device = testfiles::DeviceName(path.string());
    entry.file = std::make_unique<VFile>();
    QRESULT rc = entry.file->SetPath(entry.device.c_str());
    if (rc == kOk) rc = entry.file->Open(2);
    if (file != nullptr) *file = entry.file.get();
    return rc;
  }
  std::filesystem::path PathOf(IQrnShiftStream* stream) const {
    auto found = files_.find(stream);
    return found == files_.end() ? std::filesystem::path() : found->second.path;
  }
  // What the change file holds on disk, its buffer written back first.
  Bytes Contents(IQrnShiftStream* stream) {
    auto found = files_.find(stream);
    if (found == files_.end()) return {};
    found->second.file->FlushBuffer();
    return FileBytes(found->second.path);
  }

  int created = 0;

 private:
  struct Entry {
    std::filesystem::path path;
    std::u16string device;
    std::unique_ptr<VFile> file;
  };
  std::filesystem::path folder_;
  std::map<IQrnShiftStream*, Entry> files_;
};

inline uint32_t Le32(const Bytes& bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

// The bytes of a package's entry, read with minizip; false when the package or entry is not
// readable.
inline bool ReadZipEntry(const std::filesystem::path& package, const std::string& name,
                         Bytes* bytes) {
  unzFile zip = unzOpen(package.string().c_str());
  if (zip == nullptr) return false;
  bool ok = unzLocateFile(zip, name.c_str(), 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK;
  bytes->clear();
  if (ok) {
    uint8_t block[16384];
    int got = 0;
    while ((got = unzReadCurrentFile(zip, block, sizeof block)) > 0) {
      bytes->insert(bytes->end(), block, block + got);
    }
    ok = got == 0 && unzCloseCurrentFile(zip) == UNZ_OK;
  }
  unzClose(zip);
  return ok;
}

}  // namespace parttest
}  // namespace slides
