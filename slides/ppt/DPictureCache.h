// DPictureCache: the reference-counted store, shared by a document's views and renderers,
// that maps a picture at a given size to the file holding it.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "slides/ppt/DKeyedList.h"

class VFile;

namespace slides {

class DPictureCache {
 public:
  DPictureCache() = default;
  DPictureCache(const DPictureCache&) = delete;
  DPictureCache& operator=(const DPictureCache&) = delete;

  uint32_t AddRef() { return ++ref_count_; }
  // Destroys the cache when the count drops to 0 (or below).
  uint32_t Release();

  // The entry number of the key, -1 when absent.
  int32_t IndexOf(uint32_t picture_index, uint16_t width, uint16_t height);
  // The entry's file (still owned by the cache); *file is null first.
  QRESULT Find(uint32_t picture_index, uint16_t width, uint16_t height, VFile** file);
  // Takes ownership of file when the entry is added; the key must be new.
  QRESULT Add(uint32_t picture_index, uint16_t width, uint16_t height, VFile* file);
  QRESULT Remove(uint32_t picture_index, uint16_t width, uint16_t height);
  // Closes and deletes the entry's file (a temporary file disappears with it).
  QRESULT RemoveAt(uint32_t entry);
  void Clear();
  uint32_t GetCount() const { return entries_.GetCount(); }

 private:
  ~DPictureCache();

  int32_t ref_count_ = 1;
  DKeyedList<DPictureCacheEntry> entries_;
};

}  // namespace slides
