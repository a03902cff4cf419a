// IQrnOleStreamStream: a stream over a byte window of an open compound-file stream.
#pragma once

#include <cstdint>

#include "common/IQrnStream.h"
#include "common/Ole.h"

class IQrnOleStreamStream : public IQrnStream {
 public:
  // The window [start, end) of the compound-file stream, which stays the caller's; an end of
  // -1 is the stream's end.  An empty or reversed window gives oleErrSeekBounds.
  virtual QRESULT SetSource(OleStream stream, int32_t start, int32_t end) = 0;
};
