// IQrnStream: the reference-counted byte channel with a position that format code reads and
// writes through, whatever lies behind it (a file, a window of one, memory, a decoder).
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

class IQrnStream {
 public:
  virtual ~IQrnStream() = default;
  // Both return the new reference count; the stream destroys itself when Release reaches 0.
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual QRESULT Read(uint32_t count, void* buffer, uint32_t* read) = 0;
  virtual QRESULT Write(uint32_t count, const void* buffer, uint32_t* written) = 0;
  // origin 0 from the start, 1 from the current position, 2 from the end.
  virtual QRESULT Seek(int32_t offset, uint32_t origin) = 0;
  virtual QRESULT Tell(uint32_t* position) = 0;
  // streamErrSizeUnknown while the size is not determined yet.
  virtual QRESULT GetSize(uint32_t* size) = 0;
  virtual QRESULT SetSize(uint32_t size) = 0;
};
