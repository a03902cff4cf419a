// IGraphicData: a raster picture decoder that delivers its picture one row at a time as 4-byte
// pixels {flag, red, green, blue}, flag 255 marking a transparent pixel.  The platform library's
// decoders and the PDF reader's JPEG decoder implement it.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/Utilities.h"

class IGraphicData {
 public:
  virtual IGraphicData* AddRefGraphicData() = 0;
  // Returns the new count; the decoder destroys itself at 0.
  virtual uint32_t Release() = 0;
  // The next row, width pixels allocated with new[]; the caller frees it with delete[].
  // Pixels near the transparent colour (when given) get flag 255.
  virtual QRESULT ReadRow(QColor** row, const QColor* transparent) = 0;
  virtual QRESULT SkipRows(uint32_t count) = 0;
  // Each pointer is optional; the third value depends on the decoder.
  virtual QRESULT GetInfo(int32_t* height, int32_t* width, int32_t* third) = 0;
  virtual ~IGraphicData() = default;
};
