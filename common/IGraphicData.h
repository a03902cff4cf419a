// IGraphicData: a picture decoder that delivers its picture one row at a time as 32-bit
// pixels {flag, red, green, blue}; flag 255 marks a transparent pixel, 0 an opaque one.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

class IGraphicData {
 public:
  // Counts up and returns the object.
  virtual IGraphicData* AddRefGraphicData() = 0;
  // Counts down and returns the new count; destroys the decoder at 0.
  virtual uint32_t Release() = 0;
  // *row receives a new buffer of width x 4 bytes (new[]; the caller frees it with delete[]).
  // key, when given, is a colour {flag, red, green, blue} whose pixels are made transparent.
  virtual QRESULT ReadRow(uint8_t** row, const uint8_t* key) = 0;
  // Decodes and drops count rows.
  virtual QRESULT SkipRows(uint32_t count) = 0;
  // Each output is optional; the third value's meaning is the decoder's own.
  virtual QRESULT GetInfo(uint32_t* height, uint32_t* width, uint32_t* third) = 0;
  virtual ~IGraphicData() = default;
};
