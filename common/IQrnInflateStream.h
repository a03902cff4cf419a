// IQrnInflateStream: an inflating stream (zlib data by default) that can be told that its
// source holds raw deflate data without the zlib header; and SetRawInflateSource, which does so.
#pragma once

#include "common/IQrnStreamStream.h"

class IQrnInflateStream : public IQrnStreamStream {
 public:
  // Must be called before the first read.
  virtual void ClearHeaderFlag() = 0;
  // The uncompressed size when the caller knows it: reading stops there.
  virtual void SetTotalSize(uint32_t size) = 0;
};

// Clears the inflating stream's header flag and binds it to the source.
QRESULT SetRawInflateSource(IQrnInflateStream* inflater, IQrnStream* source);
