// IQrnFileStream: a shift stream bound to a VFile, the whole file or a read-only window of it.
#pragma once

#include "common/IQrnShiftStream.h"

class VFile;

class IQrnFileStream : public IQrnShiftStream {
 public:
  // An end of kFileEnd stands for the file's size.
  static constexpr uint32_t kFileEnd = 0xFFFFFFFF;

  // With the copy flag the stream works on a VFile of its own with the same path.
  virtual QRESULT Open(VFile* file, uint8_t copy) = 0;
  virtual QRESULT OpenRange(VFile* file, uint32_t start, uint32_t end, uint8_t copy) = 0;
  virtual QRESULT SetRange(uint32_t start, uint32_t end) = 0;
  // Gives the target the path of the stream's file.
  virtual QRESULT GetFile(VFile* target) = 0;
};
