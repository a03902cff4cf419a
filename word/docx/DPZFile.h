// DPZFile: the package store, a shift stream whose bytes live in a session zip archive, cut
// into segments of which each is one deflated entry ("ID_" and its id) and at most two are
// held in plain cache files where reading and editing happen.  The list of segments is kept
// in memory and stored as the entry "ZipParts" at close, so a later session reopens the
// stream from the archive alone.
#pragma once

#include <cstdint>

#include "common/DGrowPairArray.h"
#include "common/IQrnShiftStream.h"
#include "common/VFile.h"

namespace word {

class DPZFile : public IQrnShiftStream {
 public:
  // A cache that holds no segment.
  static constexpr uint32_t kNoSegment = 0x7FFE7FFE;
  // Copies between the archive and the caches go through blocks of this size.
  static constexpr uint32_t kCopyBlock = 16384;

  DPZFile();
  ~DPZFile() override;
  DPZFile(const DPZFile&) = delete;
  DPZFile& operator=(const DPZFile&) = delete;

  // Both return 0, not the count; the store destroys itself when Release brings it to 0.
  uint32_t AddRef() override;
  uint32_t Release() override;
  // A read at the end succeeds with fewer bytes; a position past the end gives 0x7371F02.
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override;
  QRESULT Write(uint32_t count, const void* buffer, uint32_t* written) override;
  // A target past the end extends the stream with zeros first; 0x7370004 for another origin.
  QRESULT Seek(int32_t offset, uint32_t origin) override;
  QRESULT Tell(uint32_t* position) override;
  QRESULT GetSize(uint32_t* size) override;
  QRESULT SetSize(uint32_t size) override;
  // Both leave the position where it is.
  QRESULT Insert(uint32_t count, const void* bytes) override;
  QRESULT Delete(uint32_t count) override;

  // Takes over the paths (a null cache path gives a temporary name), makes segments of
  // size / 2 bytes, reads the index of an existing archive and opens both caches.
  QRESULT Init(const VFile& archive, uint32_t size, const VFile* cache_a, const VFile* cache_b);
  // Stores the changed segments and the index, empties and closes both caches.
  QRESULT Close();

  // The index as it stands: segment count, and each segment's id and length.
  uint32_t SegmentCount() const { return index_.Count(); }
  uint32_t SegmentId(uint32_t segment) const;
  uint32_t SegmentLength(uint32_t segment) const;

 private:
  struct Cache {
    VFile file;
    uint32_t segment = kNoSegment;
    uint8_t changed = 0;
  };

  // The cache holding the segment of position, the segment and its start; loads the segment
  // when no cache holds it.
  QRESULT Locate(uint32_t position, bool mark_changed, Cache** cache, uint32_t* segment,
                 uint32_t* start);
  QRESULT SelectSegment(uint32_t segment, Cache** chosen);
  QRESULT LoadSegment(Cache* cache, uint32_t segment);
  // Stores the cache's segment and clears its changed flag.
  QRESULT StoreSegment(Cache* cache);
  QRESULT SplitSegment(uint32_t segment);
  QRESULT ReadIndex();
  QRESULT WriteIndex();
  QRESULT DeleteEntry(const char* name);
  uint32_t NextId() const;
  QRESULT AppendZeros(uint32_t count);
  // Write's work: saved (optional) receives the bytes the write covers before they change.
  QRESULT WriteBytes(uint32_t count, const uint8_t* bytes, uint32_t* written, uint8_t* saved);
  // Removes the segment from the index (and its entry from the archive).
  QRESULT RemoveSegment(uint32_t segment);
  QRESULT ArchiveSize(uint32_t* size) const;
  uint64_t StreamSize() const;
  Cache* Other(Cache* cache) { return cache == &cache_a_ ? &cache_b_ : &cache_a_; }
  Cache* Holder(uint32_t segment);

  uint32_t references_ = 1;
  VFile archive_;
  uint32_t position_ = 0;
  DGrowPairArray index_{1, 0};
  uint8_t index_stored_ = 0;
  Cache cache_a_;
  Cache cache_b_;
  uint32_t segment_size_ = 0;
};

}  // namespace word
