// The system fonts of one font object.
#include "platformlib/DWin32FontCache.h"

#include "host/graphics/Gdi.h"

namespace platformlib {

// Searches from the newest end. The returned pointer is into the array, so the next Find or Add
// may change the record behind it.
const Win32FontRecord* DWin32FontCache::Find(uint16_t points, uint8_t bold, uint8_t italic) {
  for (uint32_t i = count_; i-- > 0;) {
    const Win32FontRecord& r = records_[i];
    if (r.points == points && r.bold == bold && r.italic == italic) {
      // Copied first because the shift overwrites the slot: a hit on B in A, B, C leaves A, C, B.
      Win32FontRecord hit = r;
      for (uint32_t j = i; j + 1 < count_; ++j) records_[j] = records_[j + 1];
      records_[count_ - 1] = hit;
      return &records_[count_ - 1];
    }
  }
  return nullptr;
}

// Does not look for an equal record, so callers try Find first.
const Win32FontRecord* DWin32FontCache::Add(const Win32FontRecord& record) {
  if (count_ == kCapacity) {
    DeleteObject(records_[0].font);
    for (uint32_t j = 0; j + 1 < count_; ++j) records_[j] = records_[j + 1];
    --count_;
  }
  records_[count_] = record;
  return &records_[count_++];
}

void DWin32FontCache::Clear() {
  for (uint32_t i = 0; i < count_; ++i) DeleteObject(records_[i].font);
  count_ = 0;
}

}  // namespace platformlib
