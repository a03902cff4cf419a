// DQrnFontCache: the font manager's last five font objects by list index, least recently used
// first; each holds a reference to its font.
#pragma once

#include <cstdint>

class IQrnFont;

namespace platformlib {

class DQrnFontCache {
 public:
  static constexpr uint32_t kCapacity = 5;

  DQrnFontCache() = default;
  ~DQrnFontCache() { Flush(); }
  DQrnFontCache(const DQrnFontCache&) = delete;
  DQrnFontCache& operator=(const DQrnFontCache&) = delete;

  // The font of a list index, made the most recent, without a reference added; null on a miss.
  IQrnFont* Find(uint32_t index);
  // Adds a reference of the cache's own; the least recently used font is released first when
  // the cache is full.
  void Add(uint32_t index, IQrnFont* font);
  // Releases every font.
  void Flush();
  uint32_t Count() const { return count_; }

 private:
  struct Pair {
    uint32_t index;
    IQrnFont* font;
  };
  Pair pairs_[kCapacity] = {};
  uint32_t count_ = 0;
};

}  // namespace platformlib
