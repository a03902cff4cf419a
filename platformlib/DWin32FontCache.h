// DWin32FontCache: the last three system fonts a font object made, oldest first, each with
// the size and style it serves and its pixel metrics.
#pragma once

#include <cstdint>

#include "host/base/Types.h"

typedef HANDLE HFONT;

namespace platformlib {

struct Win32FontRecord {
  uint16_t points;
  uint8_t bold;
  uint8_t italic;
  uint16_t ascent;
  uint16_t descent;
  uint16_t height;
  HFONT font;  // owned
};

class DWin32FontCache {
 public:
  static constexpr uint32_t kCapacity = 3;

  DWin32FontCache() = default;
  ~DWin32FontCache() { Clear(); }
  DWin32FontCache(const DWin32FontCache&) = delete;
  DWin32FontCache& operator=(const DWin32FontCache&) = delete;

  // The record for the size and style, made the most recent; null when there is none.
  const Win32FontRecord* Find(uint16_t points, uint8_t bold, uint8_t italic);
  // Takes the record's font; the oldest record's font is deleted first when the cache is full.
  const Win32FontRecord* Add(const Win32FontRecord& record);
  // Deletes every system font.
  void Clear();
  uint32_t Count() const { return count_; }

 private:
  Win32FontRecord records_[kCapacity] = {};
  uint32_t count_ = 0;
};

}  // namespace platformlib
