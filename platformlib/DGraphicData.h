// DGraphicData: the reference count that every raster decoder shares.
#pragma once

#include <cstdint>

#include "platformlib/IGraphicData.h"

namespace platformlib {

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
