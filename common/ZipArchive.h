// The zip layer's writing side: an archive open for adding keeps its central directory in memory
// as a chain of blocks, so that entries can be renamed and deleted in place by moving bytes
// inside the file and the directory.  New entries are written by minizip, one at a time.
#pragma once

#include <minizip/zip.h>

#include <cstdint>

#include "common/ZipFileAccess.h"

namespace qrnzip {

constexpr uint32_t kCdBlockData = 4080;
constexpr uint32_t kMoveBufferSize = 16384;

// One block of the in-memory central directory. Every block but the last is full.
struct CdBlock {
  CdBlock* next;
  uint32_t free;
  uint32_t used;
  uint32_t spare;
  uint8_t data[kCdBlockData];
};

struct ZipHandle;

// The file region minizip writes one new entry into: minizip sees an empty file that starts at
// base; the entry's bytes land in the archive there.
struct EntryWindow {
  ZipHandle* owner;
  uint32_t base;
  uint32_t position;  // relative to base
  uint32_t end;       // bytes written for the entry so far, local header included
  bool detached;      // after a failure nothing more reaches the file
  bool failed;
};

struct ZipHandle {
  ZipFileFuncs funcs;
  voidpf stream;
  CdBlock* first_block;
  CdBlock* last_block;
  uint32_t entry_count;
  char* comment;  // the global comment loaded from the archive, or none
  zipFile writer;  // minizip writing the open entry, or none
  EntryWindow window;
  uint32_t cursor;       // next directory read or write
  uint32_t size;         // used bytes of the directory
  uint32_t block_count;  // 0 = not measured yet
  CdBlock* cached_block;  // last block found by offset, and its number
  uint32_t cached_index;
  uint32_t base;  // where the archive begins: the old end of a file added to (create-after)
};

// minizip's open modes: APPEND_STATUS_CREATE, APPEND_STATUS_CREATEAFTER, APPEND_STATUS_ADDINZIP.
// In add mode the directory is loaded and measured and the file is left at its start. None when
// the file cannot be opened or is not an archive this layer can edit.
ZipHandle* zipOpen2(const char* name, int append, const char** global_comment,
                    const ZipFileFuncs* table);
// Writes the directory and, when it is not empty, the end record at the current position and
// cuts the file after them; an empty directory leaves an empty file, or a file added to after
// its end (create-after) as it was.
int zipClose(ZipHandle* handle, const char* global_comment);

// Adding entries: minizip's functions. A failure removes the entry's bytes from the file. An
// empty name is refused (-102).
int zipOpenNewFileInZip3(ZipHandle* handle, const char* filename, const zip_fileinfo* zipfi,
                         const void* extrafield_local, uInt size_extrafield_local,
                         const void* extrafield_global, uInt size_extrafield_global,
                         const char* comment, int method, int level, int raw, int windowBits,
                         int memLevel, int strategy, const char* password,
                         uLong crcForCrypting);
int zipWriteInFileInZip(ZipHandle* handle, const void* buffer, unsigned length);
int zipCloseFileInZipRaw(ZipHandle* handle, uLong uncompressed_size, uLong crc32);
int zipCloseFileInZip(ZipHandle* handle);

// The in-memory directory.
int zipCdMeasure(ZipHandle* handle);
// origin 0 from the start, 1 from the cursor, 2 from the end; the end itself is a position.
int zipCdSeek(ZipHandle* handle, int64_t offset, int origin);
int zipCdRead(ZipHandle* handle, void* buffer, uint32_t n);
int zipCdReadUInt32(ZipHandle* handle, uint32_t* value);
int zipCdReadUInt16(ZipHandle* handle, uint16_t* value);
int zipCdWrite(ZipHandle* handle, const void* data, uint32_t n);
int zipCdShift(ZipHandle* handle, int32_t distance, uint32_t count);
int zipCdInsertSpace(ZipHandle* handle, uint32_t position, uint32_t n);
int zipCdDeleteSpace(ZipHandle* handle, uint32_t position, uint32_t n);
// 1 when a record's name equals name byte for byte, 0 when none does, -102 without a handle or
// name; either output may be null.
int zipCdFindEntry(ZipHandle* handle, const char* name, uint32_t* offset, uint32_t* length);
int zipCdShiftLocalOffsets(ZipHandle* handle, uint32_t position, int32_t distance);

// The archive file.
int zipMoveFileData(ZipHandle* handle, voidpf stream, int32_t distance, uint32_t count);
int zipInsertFileGap(ZipHandle* handle, voidpf stream, uint32_t position, uint32_t n);
int zipRemoveFileRange(ZipHandle* handle, voidpf stream, uint32_t position, uint32_t n);
// 1 with the local header's offset and the bytes its header and data take; 0 otherwise.
int zipFindEntryExtent(ZipHandle* handle, const char* name, uint32_t* local_offset,
                       uint32_t* length);

// Editing entries in place.
int zipRenameEntry(ZipHandle* handle, const char* old_name, const char* new_name);
int zipDeleteEntry(ZipHandle* handle, const char* name);

}  // namespace qrnzip
