// The font manager's cache of font objects.
#include "platformlib/DQrnFontCache.h"

#include "common/IQrnFont.h"

namespace platformlib {

IQrnFont* DQrnFontCache::Find(uint32_t index) {
  for (uint32_t i = count_; i-- > 0;) {
    if (pairs_[i].index == index) {
      Pair hit = pairs_[i];
      for (uint32_t j = i; j + 1 < count_; ++j) pairs_[j] = pairs_[j + 1];
      pairs_[count_ - 1] = hit;
      return hit.font;
    }
  }
  return nullptr;
}

void DQrnFontCache::Add(uint32_t index, IQrnFont* font) {
  if (count_ == kCapacity) {
    pairs_[0].font->Release();
    for (uint32_t j = 0; j + 1 < count_; ++j) pairs_[j] = pairs_[j + 1];
    --count_;
  }
  font->AddRef();
  pairs_[count_++] = Pair{index, font};
}

void DQrnFontCache::Flush() {
  // Emptied before the releases, should a font's destruction come back here.
  uint32_t count = count_;
  count_ = 0;
  for (uint32_t i = 0; i < count; ++i) pairs_[i].font->Release();
}

}  // namespace platformlib
