// The zip layer's reading side: minizip's unzip handle with a sorted index of name hashes for
// fast entry lookup, and the position and size of an entry's local header.
#pragma once

#include <minizip/unzip.h>

#include <cstdint>

#include "common/ZipFileAccess.h"

class IQrnInflateStream;
class IQrnStream;

namespace qrnzip {

// One entry of the name index: the name's hash and minizip's file position of the entry.
struct NameIndexRecord {
  uint32_t hash;
  uint32_t position;  // the entry's record in the central directory
  uint32_t number;    // the entry's number
};
static_assert(sizeof(NameIndexRecord) == 12);

// minizip's unzip handle followed by the name index (sorted by hash, ascending, unsigned;
// absent when the count is 0).
struct UnzHandle {
  unzFile file;
  uint32_t index_count;
  NameIndexRecord* name_index;
};

// djb2 over the name's bytes as stored: h = h * 33 + c from 5381, modulo 2^32.
uint32_t ZipNameHash(const char* name);

// minizip's open over the table, with an empty name index; none when minizip refuses.
UnzHandle* unzOpen2(const char* name, const ZipFileFuncs* table);
// minizip's close; also frees the name index.
int unzClose(UnzHandle* handle);

// Makes the entry of that name current: first by hash when there is an index, then by
// minizip's linear search (case sensitivity 1 exact, any other value ignores ASCII case).
// On failure the previous current entry is restored.
int unzLocateFile(UnzHandle* handle, const char* name, int case_sensitivity);
// Binary search of the index. out index is where a record of this hash belongs.
int unzLocateFileByHash(UnzHandle* handle, const char* name, uint32_t* out_hash,
                        uint32_t* out_index);
// Fills the name index with every entry of the archive (replacing any index); the current
// entry is kept.
int unzBuildNameIndex(UnzHandle* handle);

// Drops the name index (lookups scan again); 0, or -102 without a handle.
int unzFreeNameIndex(UnzHandle* handle);

// For the current entry, after minizip's check of its local header: the local header's file
// offset, its size (the distance to the entry's data) and minizip's file information. Each
// output may be null.
int unzGetCurrentFileLocalInfo(UnzHandle* handle, uint32_t* local_offset,
                               uint32_t* local_header_size, unz_file_info* file_info);

// Prepares an inflating stream for a deflated entry read straight out of the archive: raw
// deflate data (entries carry no zlib header), source the stream over the entry's compressed
// bytes, and, once bound, the entry's uncompressed size as the stream's total. The binding's
// result.
QRESULT BindEntryInflater(IQrnInflateStream* inflater, IQrnStream* source,
                          uint32_t uncompressed_size);

}  // namespace qrnzip
