// IQrnStreamStream: a stream that decodes the bytes of another stream, its source.
#pragma once

#include "common/IQrnStream.h"

class IQrnStreamStream : public IQrnStream {
 public:
  // Decoding streams have no gaps to open or close; they answer with their family's
  // not-implemented code.  Declared here so that SetSource keeps its place after them.
  virtual QRESULT Insert(uint32_t count, const void* bytes) = 0;
  virtual QRESULT Delete(uint32_t count) = 0;
  // Keeps the source with a reference of its own and seeks it to 0.
  virtual QRESULT SetSource(IQrnStream* source) = 0;
};
