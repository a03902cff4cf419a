// IGraphicData: a raster picture decoder that delivers the picture one row at a time as 4-byte
// pixels {flag, red, green, blue}, flag 255 marking a transparent pixel.
#pragma once

#include <cstdint>

#include "common/ICanvas.h"
#include "common/ResultCode.h"

namespace platformlib {

// Pictures wider or taller than this are refused before anything is allocated for them: rows
// are allocated whole, and the drawing code walks every row.
constexpr int32_t kMaxPictureDimension = 65535;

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

}  // namespace platformlib
