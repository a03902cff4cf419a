// IQrnShiftStream: a stream that can open and close gaps at its position.
#pragma once

#include "common/IQrnStream.h"

class IQrnShiftStream : public IQrnStream {
 public:
  // Inserts the bytes at the position; everything after moves up and the stream grows.
  virtual QRESULT Insert(uint32_t count, const void* bytes) = 0;
  // Removes count bytes at the position; the stream shrinks.
  virtual QRESULT Delete(uint32_t count) = 0;
};
