/*
 * Keeps picture files in a list keyed by picture index, width and height, and closes and deletes
 * each file when its entry goes. Find, Add and Remove all locate the key through IndexOf. Entry
 * numbers are list positions, so a removal makes earlier results of IndexOf stale.
 */
#include "slides/ppt/DPictureCache.h"

#include "common/GeneralErrors.h"
#include "common/VFile.h"

namespace slides {

DPictureCache::~DPictureCache() { Clear(); }

uint32_t DPictureCache::Release() {
  int32_t count = --ref_count_;
  if (count <= 0) {
    delete this;
    return 0;
  }
  return static_cast<uint32_t>(count);
}

int32_t DPictureCache::IndexOf(uint32_t picture_index, uint16_t width, uint16_t height) {
  uint32_t count = entries_.GetCount();
  // Ascending order lets Locate go on from its cursor instead of walking from the head each time.
  // A failed Locate also ends as "absent".
  for (uint32_t n = 0; n < count; ++n) {
    DKeyedList<DPictureCacheEntry>::Node* node = nullptr;
    if (entries_.Locate(n, &node) != kOk) return -1;
    const DPictureCacheEntry& entry = node->item;
    if (entry.picture_index == picture_index && entry.width == width && entry.height == height) {
      return static_cast<int32_t>(n);
    }
  }
  return -1;
}

QRESULT DPictureCache::Find(uint32_t picture_index, uint16_t width, uint16_t height,
                            VFile** file) {
  if (file == nullptr) return generalErrInvalidParameter;
  *file = nullptr;
  int32_t at = IndexOf(picture_index, width, height);
  if (at < 0) return generalErrItemNotFound;
  DPictureCacheEntry entry{};
  QRESULT result = entries_.GetAt(static_cast<uint32_t>(at), &entry);
  if (result != kOk) return result;
  *file = entry.file;
  return kOk;
}

// When this fails, the file still belongs to the caller.
QRESULT DPictureCache::Add(uint32_t picture_index, uint16_t width, uint16_t height,
                           VFile* file) {
  if (IndexOf(picture_index, width, height) >= 0) return generalErrItemAlreadyExists;
  return entries_.Append(DPictureCacheEntry{picture_index, width, height, file});
}

QRESULT DPictureCache::Remove(uint32_t picture_index, uint16_t width, uint16_t height) {
  int32_t at = IndexOf(picture_index, width, height);
  if (at < 0) return generalErrItemNotFound;
  return RemoveAt(static_cast<uint32_t>(at));
}

QRESULT DPictureCache::RemoveAt(uint32_t entry) {
  // The file pointer is copied out first, because removing the entry does not close or delete the
  // file.
  DPictureCacheEntry payload{};
  QRESULT result = entries_.GetAt(entry, &payload);
  if (result != kOk) return result;
  if (payload.file != nullptr) {
    payload.file->Close();
    delete payload.file;
  }
  return entries_.RemoveAt(entry);
}

void DPictureCache::Clear() {
  // Counts down from the initial size, so the loop ends even if a RemoveAt fails.
  for (uint32_t n = entries_.GetCount(); n > 0; --n) RemoveAt(0);
}

}  // namespace slides
