// DGraphicData: the reference count that every raster decoder shares.
#pragma once

#include <cstdint>

#include "common/IGraphicData.h"

namespace platformlib {

// Pictures wider or taller than this are refused before anything is allocated for them: rows
// are allocated whole, and the drawing code walks every row.
constexpr int32_t kMaxPictureDimension = 65535;

class DGraphicData : public IGraphicData {
 public:
  IGraphicData* AddRefGraphicData() override {
    reference_count_++;
    return this;
  }
  uint32_t Release() override {
    uint32_t count = --reference_count_;
    if (count == 0) delete this;
    return count;
  }
  // Whether every row still to come is one colour throughout (the pixel, keyed against the
  // transparent colour as ReadRow keys it), so that callers need not make the rows.
  virtual bool RemainingRowsAreUniform(QColor* /*pixel*/, const QColor* /*transparent*/) {
    return false;
  }

 protected:
  DGraphicData() = default;
  DGraphicData(const DGraphicData&) = delete;
  DGraphicData& operator=(const DGraphicData&) = delete;

 private:
  uint32_t reference_count_ = 1;
};

// Flag 255 for a pixel whose red, green and blue equal the transparent colour.
inline void KeyTransparentPixel(QColor* pixel, const QColor* transparent) {
  if (transparent != nullptr && pixel->red == transparent->red &&
      pixel->green == transparent->green && pixel->blue == transparent->blue) {
    pixel->flag = 255;
  }
}

}  // namespace platformlib
