// CMapFolderFactory: a CMap factory of this host for tests and benchmarks: its resource 0
// presents a folder tree of Adobe CMap files (as Debian's poppler-data installs them) as one
// resource stream, an index followed by the files, read on demand.  Without the folder it
// has no resources, like the viewer's factory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/IQrnStream.h"
#include "pdf/reader/DPDFCMapFactory.h"

namespace pdftest {

// Where Debian's poppler-data keeps the CMaps.
std::filesystem::path SystemCMapFolder();

class CMapFolderStream : public IQrnStream {
 public:
  explicit CMapFolderStream(const std::filesystem::path& folder);
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override;
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override;
  QRESULT Write(uint32_t, const void*, uint32_t*) override;
  QRESULT Seek(int32_t offset, uint32_t origin) override;
  QRESULT Tell(uint32_t* position) override;
  QRESULT GetSize(uint32_t* size) override;
  QRESULT SetSize(uint32_t) override;
  size_t FileCount() const { return files_.size(); }

 private:
  struct File {
    std::filesystem::path path;
    uint32_t offset;
    uint32_t size;
  };
  uint32_t references_ = 1;
  std::string index_;
  std::vector<File> files_;
  uint32_t size_ = 0;
  uint32_t position_ = 0;
  int64_t loaded_ = -1;
  std::string loaded_bytes_;
};

class CMapFolderFactory : public pdf::DPDFCMapFactory {
 public:
  explicit CMapFolderFactory(const std::filesystem::path& folder) : folder_(folder) {}
  QRESULT OpenResource(uint32_t index, IQrnStream** stream, int32_t number) override;

 private:
  std::filesystem::path folder_;
};

}  // namespace pdftest
