// What the Open XML storage tests share: the test binding with the platform library's
// inflating stream, a zip reader over a host file, and whole-stream reads.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/IQrnStream.h"
#include "common/ZipReader.h"
#include "common/tests/ZipVFileTable.h"
#include "platformlib/VZlibStream.h"
#include "slides/app/testbinding/TestPlatform.h"

namespace pptxtest {

// The test binding, with inflating streams as the program's binding makes them.
class InflatingPlatform : public slides::testbinding::TestPlatform {
 public:
  using TestPlatform::TestPlatform;
  QRESULT CreateZlibStream(IQrnInflateStream** stream) override {
    *stream = new platformlib::VZlibStream();
    return kOk;
  }
};

// A zip reader with its name index over a host file, as the package model opens one.
struct ArchiveReader {
  explicit ArchiveReader(const std::string& path) : table(path) {
    if (table.ok) reader = qrnzip::unzOpen2("vfile:", &table.funcs);
    if (reader != nullptr) qrnzip::unzBuildNameIndex(reader);
  }
  ~ArchiveReader() {
    if (reader != nullptr) qrnzip::unzClose(reader);
  }
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;
  ziptest::VFileTable table;
  qrnzip::UnzHandle* reader = nullptr;
};

// Everything from the stream's position to its end, read in pieces of the given size; the
// first error stops and is kept.
inline std::string ReadRest(IQrnStream* stream, uint32_t piece = 7001, QRESULT* error = nullptr) {
  std::string out;
  std::string buffer(piece, '\0');
  for (;;) {
    uint32_t got = 0;
    QRESULT result = stream->Read(piece, buffer.data(), &got);
    if (result != kOk) {
      if (error != nullptr) *error = result;
      break;
    }
    if (got == 0) break;
    out.append(buffer.data(), got);
  }
  return out;
}

inline uint32_t Crc(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()),
            static_cast<uInt>(bytes.size())));
}

}  // namespace pptxtest
