// In-place editing of zip archives: the in-memory central directory, byte moves inside it and
// inside the archive file, rename and delete of entries, and the writing of new entries through
// minizip into a window of the archive file.
#include "common/ZipArchive.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/Utilities.h"

namespace qrnzip {

namespace {

// Signatures are written as the numbers ReadLE32 yields: 0x04034b50 stands in the file as the
// bytes 50 4B 03 04.
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
// Sizes of the fixed parts. The name follows directly, so it starts at byte 46 of a directory
// record and at byte 30 of a local header; the rename depends on both.
constexpr uint32_t kCentralHeader = 46;
constexpr uint32_t kLocalHeader = 30;
constexpr uint32_t kEndRecord = 22;
// The end record stores the comment length and the entry count in 16 bits, hence 65535 as the
// limit of both.
constexpr uint32_t kMaxComment = 0xFFFF;
constexpr uint32_t kMaxEntries = 0xFFFF;  // without zip64 end records

// The memory comes from malloc, so unique_ptr has to release it with free instead of delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

// Empty when malloc fails; both movers test for that before the first byte is moved.
Buffer MoveBuffer() { return Buffer(static_cast<uint8_t*>(std::malloc(kMoveBufferSize))); }

// --- the archive file through the table ---------------------------------------------------

int FileSeek(ZipHandle* h, voidpf stream, uint64_t position) {
  // Positions are kept in 32 bits, but callers add them up in 64, so a sum that is too large
  // arrives here whole and is refused instead of wrapping round.
  if (position > UINT32_MAX) return ZIP_PARAMERROR;
  return h->funcs.seek(h->funcs.context, stream, position, ZLIB_FILEFUNC_SEEK_SET) == 0
             ? ZIP_OK
             : ZIP_ERRNO;
}

int FileTell(ZipHandle* h, voidpf stream, uint32_t* position) {
  long at = h->funcs.tell(h->funcs.context, stream);
  if (at < 0 || at > static_cast<long>(UINT32_MAX)) return ZIP_ERRNO;
  *position = static_cast<uint32_t>(at);
  return ZIP_OK;
}

int FileSize(ZipHandle* h, voidpf stream, uint32_t* size) {
  // The position is left at the end of the file. The gap and range edits therefore take the old
  // position first and seek back; zipOpen2 relies on the end position when it appends behind
  // foreign bytes.
  if (h->funcs.seek(h->funcs.context, stream, 0, ZLIB_FILEFUNC_SEEK_END) != 0) return ZIP_ERRNO;
  return FileTell(h, stream, size);
}

int FileRead(ZipHandle* h, voidpf stream, void* buffer, uint32_t n) {
  // A short read is a failure, so the buffer is complete whenever ZIP_OK is returned.
  return h->funcs.read(h->funcs.context, stream, buffer, n) == n ? ZIP_OK : ZIP_ERRNO;
}

int FileWrite(ZipHandle* h, voidpf stream, const void* buffer, uint32_t n) {
  return h->funcs.write(h->funcs.context, stream, buffer, n) == n ? ZIP_OK : ZIP_ERRNO;
}

// Moves the archive's own stream and leaves it behind the bytes read. That position is also where
// the next entry goes, so callers working on an open archive must restore it.
int FileReadAt(ZipHandle* h, uint64_t position, void* buffer, uint32_t n) {
  int result = FileSeek(h, h->stream, position);
  return result == ZIP_OK ? FileRead(h, h->stream, buffer, n) : result;
}

int FileWriteAt(ZipHandle* h, uint64_t position, const void* buffer, uint32_t n) {
  int result = FileSeek(h, h->stream, position);
  return result == ZIP_OK ? FileWrite(h, h->stream, buffer, n) : result;
}

int FileTruncate(ZipHandle* h, voidpf stream, uint32_t size) {
  // The size may also be larger than the file: zipInsertFileGap lengthens the file through this
  // call.
  return h->funcs.truncate(h->funcs.context, stream, size) == 0 ? ZIP_OK : ZIP_ERRNO;
}

// --- directory blocks -------------------------------------------------------------------

void ForgetCache(ZipHandle* h) {
  // Has to run before blocks are added or freed, since the cached pointer could otherwise outlive
  // its block.
  h->cached_block = nullptr;
  h->cached_index = 0;
}

// The block that holds block number index, or none. Sequential access walks from the cache.
CdBlock* BlockAt(ZipHandle* h, uint32_t index) {
  CdBlock* block = h->first_block;
  uint32_t at = 0;
  // The chain is linked forwards only, so the cache helps just for its own block or later ones.
  // With block 5 cached, block 7 is two steps away, but block 4 is reached from the first block
  // again.
  if (h->cached_block != nullptr && h->cached_index <= index) {
    block = h->cached_block;
    at = h->cached_index;
  }
  while (block != nullptr && at < index) {
    block = block->next;
    ++at;
  }
  // A miss past the end leaves the cache as it was, so it does not point to nothing.
  if (block != nullptr) {
    h->cached_block = block;
    h->cached_index = at;
  }
  return block;
}

CdBlock* NewBlock() {
  auto* block = static_cast<CdBlock*>(std::malloc(sizeof(CdBlock)));
  if (block == nullptr) return nullptr;
  // used and free add up to kCdBlockData in each block; growing and shrinking change both
  // together. The data itself stays uninitialised until it is written.
  block->next = nullptr;
  block->free = kCdBlockData;
  block->used = 0;
  block->spare = 0;
  return block;
}

// Takes n bytes off the end of the chain; emptied blocks other than the first are freed.
void ShrinkBlocks(ZipHandle* h, uint32_t n) {
  ForgetCache(h);
  while (n > 0 && h->last_block != nullptr) {
    CdBlock* block = h->last_block;
    // A block whose bytes all go is dropped, a longer one is cut. Taking 130 bytes when the last
    // block uses 100 frees that block and takes 30 off the one before it.
    if (block->used <= n) {
      n -= block->used;
      block->free = kCdBlockData;
      block->used = 0;
      // The first block stays, emptied, because zipCdInsertSpace and zipCdDeleteSpace refuse a
      // handle without one. The break also ends the loop when n exceeds what the chain held.
      if (block == h->first_block) break;
      // With forward links alone, the block before the last must be searched from the front.
      CdBlock* before = h->first_block;
      while (before->next != block) before = before->next;
      before->next = nullptr;
      std::free(block);
      h->last_block = before;
      --h->block_count;
    } else {
      block->used -= n;
      block->free += n;
      n = 0;
    }
  }
}

// Makes room for n more bytes at the end of the chain: the last block's free bytes first, then
// new blocks, each filled before the next. On failure the chain is as it was.
int GrowBlocks(ZipHandle* h, uint32_t n) {
  // Changes the blocks' counts but not h->size, which the caller must raise itself. The new bytes
  // have no defined content until they are written.
  ForgetCache(h);
  uint32_t grown = 0;
  while (grown < n) {
    if (h->last_block == nullptr || h->last_block->free == 0) {
      CdBlock* block = NewBlock();
      if (block == nullptr) {
        // grown counts just the bytes added by this call, so taking them off again leaves the
        // earlier directory bytes in place.
        ShrinkBlocks(h, grown);
        return ZIP_INTERNALERROR;
      }
      if (h->last_block == nullptr)
        h->first_block = block;
      else
        h->last_block->next = block;
      h->last_block = block;
      ++h->block_count;
    }
    // Filling a block completely before starting the next is what lets reads and writes find an
    // offset by division. With 100 bytes wanted and 40 free, this pass takes 40 and the next one
    // starts a new block.
    uint32_t take = std::min(n - grown, h->last_block->free);
    h->last_block->used += take;
    h->last_block->free -= take;
    grown += take;
  }
  return ZIP_OK;
}

// Appends bytes to the end of the directory.
int CdAppend(ZipHandle* h, const uint8_t* data, uint32_t n) {
  // The directory stays within a signed 32-bit size, because zipCdShift takes its distance as
  // int32_t. n must be above 0, as zipCdWrite refuses an empty run.
  if (static_cast<uint64_t>(h->size) + n > INT32_MAX) return ZIP_INTERNALERROR;
  if (h->block_count == 0) zipCdMeasure(h);
  uint32_t at = h->size;
  int result = GrowBlocks(h, n);
  if (result != ZIP_OK) return result;
  h->size += n;
  // zipCdWrite overwrites existing bytes and does not extend the chain, so the room is made first
  // and the cursor is then set to the old end.
  h->cursor = at;
  return zipCdWrite(h, data, n);
}

void FreeBlocks(ZipHandle* h) {
  for (CdBlock* block = h->first_block; block != nullptr;) {
    // The link is read before the block that holds it is freed.
    CdBlock* next = block->next;
    std::free(block);
    block = next;
  }
  h->first_block = h->last_block = nullptr;
  h->block_count = 0;
  h->size = 0;
  h->cursor = 0;
  ForgetCache(h);
}

// Reads a central-directory record's fixed part at offset.
int CdHeaderAt(ZipHandle* h, uint32_t offset, uint8_t (&header)[kCentralHeader]) {
  // On success the cursor stands just behind the fixed part, at the first byte of the name;
  // zipCdFindEntry reads the name from there without another seek.
  int result = zipCdSeek(h, offset, 0);
  return result == ZIP_OK ? zipCdRead(h, header, kCentralHeader) : result;
}

uint32_t RecordLength(const uint8_t* header) {
  // Adds the lengths of name, extra field and comment to the fixed part: a 9-byte name with
  // neither of the others gives 46 + 9 = 55. Three 16-bit lengths cannot overflow the 32-bit sum.
  return kCentralHeader + ReadLE16(header + 28) + ReadLE16(header + 30) + ReadLE16(header + 32);
}

// --- the window minizip writes a new entry through ---------------------------------------

EntryWindow* Win(voidpf context) { return static_cast<EntryWindow*>(context); }

// The name and mode are ignored, because minizip is to work on the stream that the archive already
// has open.
voidpf ZCALLBACK WindowOpen(voidpf context, const char*, int) {
  return Win(context)->owner->stream;
}

uLong ZCALLBACK WindowRead(voidpf context, voidpf stream, void* buffer, uLong size) {
  EntryWindow* w = Win(context);
  ZipHandle* h = w->owner;
  if (w->detached || size > UINT32_MAX) return 0;
  // minizip counts from the start of the entry, the file from its own start: with base 1000,
  // window position 26 is file position 1026. The seek comes before each transfer, since
  // WindowSeek does not touch the file.
  if (FileSeek(h, stream, uint64_t{w->base} + w->position) != ZIP_OK) {
    w->failed = true;
    return 0;
  }
  uLong got = h->funcs.read(h->funcs.context, stream, buffer, size);
  w->position += static_cast<uint32_t>(got);
  return got;
}

// A failure is recorded and reported to minizip as a whole write: minizip then runs its paths to
// the end and frees what it holds, and the caller sees the failure through the flag. Once the
// window is detached, writes go nowhere.
uLong ZCALLBACK WindowWrite(voidpf context, voidpf stream, const void* buffer, uLong size) {
  EntryWindow* w = Win(context);
  ZipHandle* h = w->owner;
  if (w->detached || w->failed) return size;
  // The whole write must end within 32-bit file positions, so it is refused before part of it
  // lands.
  if (uint64_t{w->base} + w->position + size > UINT32_MAX ||
      FileSeek(h, stream, uint64_t{w->base} + w->position) != ZIP_OK) {
    w->failed = true;
    return size;
  }
  uLong written = h->funcs.write(h->funcs.context, stream, buffer, size);
  // Counted whether or not the write was whole: these bytes may now be in the file.
  w->position += static_cast<uint32_t>(written);
  // end is the furthest byte written, not the latest. After 500 bytes, minizip goes back to 14 to
  // fill in 12 bytes of the local header; position is then 26, while end remains 500.
  w->end = std::max(w->end, w->position);
  if (written != size) w->failed = true;
  return size;
}

// Because this starts at 0 for a new entry, minizip records the local header offset as 0;
// FinishEntry checks for that and then adds the base.
long ZCALLBACK WindowTell(voidpf context, voidpf) { return Win(context)->position; }

long ZCALLBACK WindowSeek(voidpf context, voidpf, uLong offset, int origin) {
  EntryWindow* w = Win(context);
  int64_t target;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: target = static_cast<int64_t>(offset); break;
    // A negative offset arrives as a huge unsigned number, and the cast to long brings its sign
    // back: -22 from an end of 500 gives 478.
    case ZLIB_FILEFUNC_SEEK_CUR: target = int64_t{w->position} + static_cast<long>(offset); break;
    case ZLIB_FILEFUNC_SEEK_END: target = int64_t{w->end} + static_cast<long>(offset); break;
    default: return -1;
  }
  // A refused target leaves the position unchanged.
  if (target < 0 || target > UINT32_MAX) return -1;
  w->position = static_cast<uint32_t>(target);
  return 0;
}

// minizip closes its stream together with its handle, but this stream belongs to the archive and
// has to survive the entry.
int ZCALLBACK WindowClose(voidpf, voidpf) { return 0; }

// Passes on the failure that WindowWrite hides behind a full byte count.
int ZCALLBACK WindowError(voidpf context, voidpf) { return Win(context)->failed ? -1 : 0; }

// Drops the entry being written: minizip's handle is closed with nothing more reaching the
// file, and the bytes written for the entry are removed. The removal's result.
int AbandonEntry(ZipHandle* h) {
  EntryWindow& w = h->window;
  // Set before minizip is closed, since its close would otherwise write a directory and an end
  // record into the file.
  w.detached = true;
  // The writer is already null when FinishEntry has closed minizip and failed afterwards; then
  // just the file is left to clean up.
  if (h->writer != nullptr) ::zipClose(h->writer, nullptr);
  h->writer = nullptr;
  // Everything from the entry's start on is the entry's own bytes or stale directory bytes
  // (the directory lives in memory until the archive is closed), so cutting the file there
  // removes the entry without moving a byte: it also works when the disk is full.
  int result = FileTruncate(h, h->stream, w.base);
  // The next entry or the directory is written at the current position, which must therefore
  // return to the start of the dropped entry.
  if (result == ZIP_OK) result = FileSeek(h, h->stream, w.base);
  return result;
}

// minizip has completed the entry; its own close writes a one-record directory and an end
// record behind the entry's data. The record joins the in-memory directory with the local
// header offset made absolute, and the file position returns to the end of the entry's data.
int FinishEntry(ZipHandle* h) {
  EntryWindow& w = h->window;
  int result = ::zipClose(h->writer, nullptr);
  // zipClose has released minizip's handle whatever it returned, so the pointer is cleared before
  // a failure can lead AbandonEntry to close it again.
  h->writer = nullptr;
  // WindowWrite reports failed writes as whole, so minizip's success means nothing until this flag
  // has been looked at.
  if (result == ZIP_OK && w.failed) result = ZIP_ERRNO;
  if (result != ZIP_OK) return result;
  w.detached = true;
  if (w.end < kEndRecord) return ZIP_INTERNALERROR;
  uint8_t end[kEndRecord];
  // minizip is closed without a comment, so its end record is exactly the last 22 bytes of the
  // window.
  result = FileReadAt(h, uint64_t{w.base} + w.end - kEndRecord, end, kEndRecord);
  if (result != ZIP_OK) return result;
  uint32_t cd_size = ReadLE32(end + 12);
  uint32_t cd_offset = ReadLE32(end + 16);
  // The data, one record and the end record must fill the window without a gap. With 100 bytes of
  // data and a 55-byte record, cd_offset is 100, cd_size is 55 and w.end is 100 + 55 + 22 = 177.
  if (ReadLE32(end) != kEndSignature || ReadLE16(end + 10) != 1 || cd_size < kCentralHeader ||
      uint64_t{cd_offset} + cd_size + kEndRecord != w.end)
    return ZIP_INTERNALERROR;
  std::vector<uint8_t> record(cd_size);
  result = FileReadAt(h, uint64_t{w.base} + cd_offset, record.data(), cd_size);
  if (result != ZIP_OK) return result;
  if (ReadLE32(record.data()) != kCentralSignature || RecordLength(record.data()) != cd_size ||
      ReadLE32(record.data() + 42) != 0)
    return ZIP_INTERNALERROR;
  // The offset was 0, relative to the window, so the absolute offset is simply the base.
  WriteLE32(w.base, record.data() + 42);
  // minizip's own directory and end record stay in the file as stale bytes from here on; the next
  // entry or zipClose overwrites them or cuts them off.
  result = FileSeek(h, h->stream, uint64_t{w.base} + cd_offset);
  if (result == ZIP_OK) result = CdAppend(h, record.data(), cd_size);
  if (result != ZIP_OK) return result;
  // Counted after the record is in place, because zipCdFindEntry walks as many records as
  // entry_count says.
  ++h->entry_count;
  return zipCdMeasure(h);
}

// --- opening an existing archive ----------------------------------------------------------

// Loads the central directory of the archive in the file into blocks; the file is left at the
// directory's start. Only archives whose directory lies just before its end record, with no
// zip64 records, are taken: their offsets can be edited as they stand.
int LoadDirectory(ZipHandle* h) {
  uint32_t file_size = 0;
  int result = FileSize(h, h->stream, &file_size);
  if (result != ZIP_OK) return result;
  if (file_size < kEndRecord) return ZIP_BADZIPFILE;
  // With a comment of at most 65535 bytes, the end record starts no more than 65557 bytes before
  // the end of the file, so reading that tail is enough.
  uint32_t tail_size = std::min<uint32_t>(file_size, kEndRecord + kMaxComment);
  uint32_t tail_start = file_size - tail_size;
  std::vector<uint8_t> tail(tail_size);
  result = FileReadAt(h, tail_start, tail.data(), tail_size);
  if (result != ZIP_OK) return result;

  int64_t found = -1;
  // Searching from the back takes the last end record that fits. Signature bytes whose comment
  // length would run past the end of the file are a chance match and are passed over.
  for (int64_t i = tail_size - kEndRecord; i >= 0; --i) {
    if (ReadLE32(&tail[i]) == kEndSignature &&
        i + kEndRecord + ReadLE16(&tail[i + 20]) <= tail_size) {
      found = i;
      break;
    }
  }
  if (found < 0) return ZIP_BADZIPFILE;
  const uint8_t* end = &tail[found];
  uint32_t end_position = tail_start + static_cast<uint32_t>(found);
  uint16_t disk = ReadLE16(end + 4), cd_disk = ReadLE16(end + 6);
  uint16_t on_disk = ReadLE16(end + 8), entries = ReadLE16(end + 10);
  uint32_t cd_size = ReadLE32(end + 12), cd_offset = ReadLE32(end + 16);
  uint16_t comment_length = ReadLE16(end + 20);
  // A zip64 locator is 20 bytes long and stands directly in front of the end record. The test on
  // found keeps the index from going below 0.
  bool zip64 = found >= 20 && ReadLE32(&tail[found - 20]) == kZip64LocatorSignature;
  // The archive must be on a single disk, and its directory must end exactly where the end record
  // begins. Bytes in front of the archive that the offsets do not count break this equation and
  // are refused.
  if (disk != 0 || cd_disk != 0 || on_disk != entries || zip64 ||
      uint64_t{cd_offset} + cd_size != end_position)
    return ZIP_BADZIPFILE;

  // The records, checked once here so that every later walk can trust their lengths.
  std::vector<uint8_t> cd(cd_size);
  // An archive without entries has cd_size 0 and skips the read. The surrounding checks then
  // accept it when cd_offset is 0, which puts the end record at position 0.
  if (cd_size > 0) {
    result = FileReadAt(h, cd_offset, cd.data(), cd_size);
    if (result != ZIP_OK) return result;
  }
  // zip64 markers (0xFFFFFFFF) are refused too: the real values would sit in extra fields that
  // the edits do not rewrite.
  uint32_t count = 0, first_local = UINT32_MAX;
  for (uint32_t at = 0; at < cd_size; ++count) {
    // The remaining length is tested first, so the signature and the length fields are read from
    // bytes that exist. An accepted record is at least 46 bytes long, so the walk moves on.
    if (cd_size - at < kCentralHeader || ReadLE32(&cd[at]) != kCentralSignature ||
        RecordLength(&cd[at]) > cd_size - at)
      return ZIP_BADZIPFILE;
    uint32_t compressed = ReadLE32(&cd[at + 20]), local = ReadLE32(&cd[at + 42]);
    // A local header has to lie in front of the directory.
    if (compressed == 0xFFFFFFFF || ReadLE32(&cd[at + 24]) == 0xFFFFFFFF || local >= cd_offset)
      return ZIP_BADZIPFILE;
    first_local = std::min(first_local, local);
    at += RecordLength(&cd[at]);
  }
  // The walk must find as many records as the end record claims, since entry_count later bounds
  // the search by name.
  if (count != entries) return ZIP_BADZIPFILE;
  // The offsets are used as file positions, and the edits move everything behind an entry:
  // bytes in front of the first entry (a self-extractor's stub) would be taken for an entry's
  // or be shifted with the entries, so such archives are not edited.
  if (cd_size > 0 ? first_local != 0 : cd_offset != 0) return ZIP_BADZIPFILE;

  if (cd_size > 0) {
    result = CdAppend(h, cd.data(), cd_size);
    if (result != ZIP_OK) return result;
  }
  h->entry_count = entries;
  if (comment_length > 0) {
    // The extra byte holds a terminator, so that zipClose can measure the comment with strlen.
    h->comment = static_cast<char*>(std::malloc(comment_length + 1));
    if (h->comment == nullptr) return ZIP_INTERNALERROR;
    std::memcpy(h->comment, end + kEndRecord, comment_length);
    h->comment[comment_length] = '\0';
  }
  zipCdMeasure(h);
  // New entries are written over the old directory, which now lives in the blocks; zipClose writes
  // it back behind them.
  return FileSeek(h, h->stream, cd_offset);
}

void FreeHandle(ZipHandle* h) {
  // Does not close the stream, so callers do that first. The comment pointer that zipOpen2 handed
  // out becomes invalid here.
  FreeBlocks(h);
  std::free(h->comment);
  std::free(h);
}

// Finds where an entry lies. 1 found, 0 absent, below 0 a record that cannot be edited safely.
int EntryExtent(ZipHandle* h, const char* name, uint32_t* local_offset, uint32_t* length,
                uint32_t* record_offset) {
  uint32_t c = 0;
  // A directory that cannot be walked counts as absent as well, since zipCdFindEntry returns 0 for
  // it.
  if (zipCdFindEntry(h, name, &c, nullptr) != 1) return 0;
  uint8_t header[kCentralHeader];
  if (CdHeaderAt(h, c, header) != ZIP_OK) return ZIP_INTERNALERROR;
  uint32_t local = ReadLE32(header + 42);
  uint32_t compressed = ReadLE32(header + 20);
  uint16_t name_length = ReadLE16(header + 28);
  // zip64 markers: the real values live in an extra field this layer does not rewrite.
  if (local == 0xFFFFFFFF || compressed == 0xFFFFFFFF) return ZIP_BADZIPFILE;
  // The local header is read through the same stream that marks where the next entry goes, so its
  // position is kept and put back.
  uint32_t position = 0;
  int result = FileTell(h, h->stream, &position);
  if (result != ZIP_OK) return result;
  uint8_t lh[kLocalHeader];
  result = FileReadAt(h, local, lh, kLocalHeader);
  // Restored before the read's result is looked at; otherwise a failed read would leave the append
  // position inside an entry.
  int restore = FileSeek(h, h->stream, position);
  if (result != ZIP_OK) return result;
  if (restore != ZIP_OK) return restore;
  // The edits rewrite the local name in place, so both headers must agree on it.
  if (ReadLE32(lh) != kLocalSignature || ReadLE16(lh + 26) != name_length) return ZIP_BADZIPFILE;
  // The extra field's length comes from the local header, because the directory's copy of that
  // field may have another length. A 9-byte name, no extra field and 100 bytes of data give 30 + 9
  // + 0 + 100 = 139.
  uint64_t total = uint64_t{kLocalHeader} + name_length + ReadLE16(lh + 28) + compressed;
  if (uint64_t{local} + total > UINT32_MAX) return ZIP_BADZIPFILE;
  *local_offset = local;
  *length = static_cast<uint32_t>(total);
  if (record_offset) *record_offset = c;
  return 1;
}

}  // namespace

// --- opening and closing --------------------------------------------------------------------

ZipHandle* zipOpen2(const char* name, int append, const char** global_comment,
                    const ZipFileFuncs* table) {
  if (table == nullptr || table->open == nullptr || append < APPEND_STATUS_CREATE ||
      append > APPEND_STATUS_ADDINZIP)
    return nullptr;
  // The zeroed memory is the starting state: no blocks, writer or comment, and base, size and
  // cursor at 0. FreeHandle depends on the null pointers when opening fails.
  auto* h = static_cast<ZipHandle*>(std::calloc(1, sizeof(ZipHandle)));
  if (h == nullptr) return nullptr;
  h->funcs = *table;
  int mode = append == APPEND_STATUS_CREATE
                 ? ZLIB_FILEFUNC_MODE_WRITE | ZLIB_FILEFUNC_MODE_CREATE
                 : ZLIB_FILEFUNC_MODE_WRITE | ZLIB_FILEFUNC_MODE_EXISTING;
  h->stream = h->funcs.open(h->funcs.context, name, mode);
  if (h->stream == nullptr) {
    std::free(h);
    return nullptr;
  }
  int result = ZIP_OK;
  // FileSize leaves the stream at the end, where the first entry is to go, and base keeps the old
  // length so that zipClose does not cut below it.
  if (append == APPEND_STATUS_CREATEAFTER) {
    // The file's own bytes stay; the archive begins after them.
    result = FileSize(h, h->stream, &h->base);
  } else if (append == APPEND_STATUS_ADDINZIP) {
    result = LoadDirectory(h);
  }
  if (result != ZIP_OK) {
    // The stream is closed through the handle's table, so this has to come before the handle is
    // freed.
    h->funcs.close(h->funcs.context, h->stream);
    FreeHandle(h);
    return nullptr;
  }
  // The handle keeps ownership: the pointer is null when the archive has no comment and otherwise
  // stays valid until zipClose.
  if (global_comment) *global_comment = h->comment;
  return h;
}

int zipClose(ZipHandle* h, const char* global_comment) {
  if (h == nullptr) return ZIP_PARAMERROR;
  int result = ZIP_OK;
  // A failure here is kept for the return value, but the directory is still written, so the
  // entries completed earlier remain readable.
  if (h->writer != nullptr) result = zipCloseFileInZip(h);

  // The stream stands behind the last entry's data, which is where the directory belongs.
  uint32_t start = 0;
  int write_result = FileTell(h, h->stream, &start);
  if (write_result == ZIP_OK) {
    zipCdMeasure(h);
    for (CdBlock* block = h->first_block; block != nullptr && write_result == ZIP_OK;
         block = block->next)
      if (block->used > 0) write_result = FileWrite(h, h->stream, block->data, block->used);
  }
  // With an empty directory no end record is written and the file is cut to base: a new archive
  // without entries ends as an empty file, an appended one as the bytes it began with.
  uint32_t cut = h->base;
  if (write_result == ZIP_OK && h->size != 0) {
    // Passing null keeps the comment loaded from the archive, while an empty text removes it.
    const char* comment = global_comment != nullptr ? global_comment : h->comment;
    uint32_t comment_length =
        comment ? static_cast<uint32_t>(std::min<size_t>(std::strlen(comment), kMaxComment)) : 0;
    uint8_t end[kEndRecord];
    WriteLE32(kEndSignature, end);
    WriteLE16(0, end + 4);
    WriteLE16(0, end + 6);
    WriteLE16(h->entry_count, end + 8);
    WriteLE16(h->entry_count, end + 10);
    WriteLE32(h->size, end + 12);
    // The directory's offset is an absolute file position, like the local header offsets in the
    // records.
    WriteLE32(start, end + 16);
    WriteLE16(comment_length, end + 20);
    write_result = FileWrite(h, h->stream, end, kEndRecord);
    if (write_result == ZIP_OK && comment_length > 0)
      write_result = FileWrite(h, h->stream, comment, comment_length);
    if (write_result == ZIP_OK) write_result = FileTell(h, h->stream, &cut);
  }
  // Edits can make the archive shorter than the file was; what remains of old data behind the new
  // end record goes here.
  if (write_result == ZIP_OK) write_result = FileTruncate(h, h->stream, cut);
  if (write_result != ZIP_OK) {
    // A directory half written would make the archive unreadable; leave none at all.
    int removal = FileTruncate(h, h->stream, start);
    write_result = removal == ZIP_OK ? ZIP_ERRNO : write_result;
  }
  // The earliest failure is the one reported, but the stream is closed and the handle freed in
  // either case.
  if (result == ZIP_OK) result = write_result;
  if (h->funcs.close(h->funcs.context, h->stream) != 0 && result == ZIP_OK) result = ZIP_ERRNO;
  FreeHandle(h);
  return result;
}

// --- adding entries -------------------------------------------------------------------------

int zipOpenNewFileInZip3(ZipHandle* h, const char* filename, const zip_fileinfo* zipfi,
                         const void* extrafield_local, uInt size_extrafield_local,
                         const void* extrafield_global, uInt size_extrafield_global,
                         const char* comment, int method, int level, int raw, int windowBits,
                         int memLevel, int strategy, const char* password,
                         uLong crcForCrypting) {
  if (h == nullptr) return ZIP_PARAMERROR;
  // An empty name would stand for no entry in the edits' lookups by name.
  if (filename != nullptr && filename[0] == '\0') return ZIP_PARAMERROR;
  if (filename != nullptr && std::strlen(filename) > kZipMaxName) return ZIP_PARAMERROR;
  // The handle has a single window, so an entry still open is completed before its window is used
  // again.
  if (h->writer != nullptr) {
    int result = zipCloseFileInZip(h);
    if (result != ZIP_OK) return result;
  }
  if (h->entry_count >= kMaxEntries) return ZIP_PARAMERROR;
  uint32_t base = 0;
  // The entry starts at the current position, which is the end of the previous entry's data.
  int result = FileTell(h, h->stream, &base);
  if (result != ZIP_OK) return result;
  // The window lives in the handle because minizip keeps its address as the callback context until
  // the writer is closed.
  h->window = EntryWindow{h, base, 0, 0, false, false};
  ZipFileFuncs window = {WindowOpen, WindowRead, WindowWrite, WindowTell, WindowSeek,
                         WindowClose, WindowError, nullptr, &h->window};
  zlib_filefunc_def def = ToMinizipFuncs(window);
  // For minizip each entry is a new archive of its own, starting at base. FinishEntry later takes
  // over the single directory record that results.
  h->writer = ::zipOpen2("vfile:", APPEND_STATUS_CREATE, nullptr, &def);
  if (h->writer == nullptr) return ZIP_INTERNALERROR;
  result = ::zipOpenNewFileInZip3(h->writer, filename, zipfi, extrafield_local,
                                  size_extrafield_local, extrafield_global,
                                  size_extrafield_global, comment, method, level, raw, windowBits,
                                  memLevel, strategy, password, crcForCrypting);
  // minizip is told that failed writes succeeded, so its ZIP_OK is checked against the window's
  // flag.
  if (result == ZIP_OK && h->window.failed) result = ZIP_ERRNO;
  if (result != ZIP_OK) {
    // If the entry's bytes cannot be removed, that failure is returned in place of the first one.
    int removal = AbandonEntry(h);
    return removal != ZIP_OK ? removal : result;
  }
  return ZIP_OK;
}

int zipWriteInFileInZip(ZipHandle* h, const void* buffer, unsigned length) {
  if (h == nullptr || h->writer == nullptr) return ZIP_PARAMERROR;
  int result = ::zipWriteInFileInZip(h->writer, buffer, length);
  if (result == ZIP_OK && h->window.failed) result = ZIP_ERRNO;
  // A failed write drops the whole entry and clears the writer. Further writes then get
  // ZIP_PARAMERROR, while the archive stays open for other entries.
  if (result != ZIP_OK) {
    int removal = AbandonEntry(h);
    return removal != ZIP_OK ? removal : result;
  }
  return ZIP_OK;
}

int zipCloseFileInZipRaw(ZipHandle* h, uLong uncompressed_size, uLong crc32) {
  if (h == nullptr || h->writer == nullptr) return ZIP_PARAMERROR;
  int result = ::zipCloseFileInZipRaw(h->writer, uncompressed_size, crc32);
  if (result == ZIP_OK && h->window.failed) result = ZIP_ERRNO;
  if (result == ZIP_OK) result = FinishEntry(h);
  // An entry that was dropped and cut off is reported as ZIP_ERRNO; if the cut fails too, the
  // first failure is returned.
  if (result != ZIP_OK) return AbandonEntry(h) == ZIP_OK ? ZIP_ERRNO : result;
  return ZIP_OK;
}

// minizip uses the two values for entries opened raw and works out size and checksum itself for
// the others, so zeros do for those.
int zipCloseFileInZip(ZipHandle* h) { return zipCloseFileInZipRaw(h, 0, 0); }

// --- the in-memory directory --------------------------------------------------------------

int zipCdMeasure(ZipHandle* h) {
  if (h == nullptr) return ZIP_PARAMERROR;
  // The chain is the source of truth, and the count, size and last block are derived from it.
  // Other methods call this when they see a count or size of 0, which costs nothing on an empty
  // chain.
  uint32_t count = 0;
  uint64_t size = 0;
  CdBlock* last = nullptr;
  for (CdBlock* block = h->first_block; block != nullptr; block = block->next) {
    ++count;
    size += block->used;
    last = block;
  }
  h->block_count = count;
  h->size = static_cast<uint32_t>(size);
  h->last_block = last;
  return ZIP_OK;
}

int zipCdSeek(ZipHandle* h, int64_t offset, int origin) {
  if (h == nullptr) return ZIP_PARAMERROR;
  if (h->size == 0) zipCdMeasure(h);
  int64_t position;
  switch (origin) {
    case 0: position = offset; break;
    case 1: position = int64_t{h->cursor} + offset; break;
    case 2: position = int64_t{h->size} + offset; break;
    default: return ZIP_PARAMERROR;
  }
  // The end itself is a valid position, needed for empty runs and for inserting behind the last
  // record. A refused seek leaves the cursor alone.
  if (position < 0 || position > h->size) return ZIP_PARAMERROR;
  h->cursor = static_cast<uint32_t>(position);
  return ZIP_OK;
}

int zipCdRead(ZipHandle* h, void* buffer, uint32_t n) {
  if (h == nullptr || buffer == nullptr || n == 0) return ZIP_PARAMERROR;
  if (h->block_count == 0) zipCdMeasure(h);
  if (h->cursor > h->size) return ZIP_INTERNALERROR;
  // The whole range is checked before copying starts, and the cursor moves after success alone.
  if (uint64_t{h->cursor} + n > h->size) return ZIP_PARAMERROR;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t at = h->cursor;
  while (n > 0) {
    // The blocks before the last are full, so division finds the place: offset kCdBlockData + 5 is
    // byte 5 of block number 1.
    CdBlock* block = BlockAt(h, at / kCdBlockData);
    uint32_t in_block = at % kCdBlockData;
    if (block == nullptr || in_block >= block->used) return ZIP_INTERNALERROR;
    // A run that crosses a block boundary is split, and the loop goes on with the next block.
    uint32_t take = std::min(n, block->used - in_block);
    std::memcpy(out, block->data + in_block, take);
    out += take;
    at += take;
    n -= take;
  }
  h->cursor = at;
  return ZIP_OK;
}

int zipCdReadUInt32(ZipHandle* h, uint32_t* value) {
  if (value == nullptr) return ZIP_PARAMERROR;
  uint8_t bytes[4];
  // After a failed read the caller finds 0 in value, not leftover stack bytes.
  int result = zipCdRead(h, bytes, 4);
  *value = result == ZIP_OK ? ReadLE32(bytes) : 0;
  return result;
}

int zipCdReadUInt16(ZipHandle* h, uint16_t* value) {
  if (value == nullptr) return ZIP_PARAMERROR;
  uint8_t bytes[2];
  int result = zipCdRead(h, bytes, 2);
  *value = result == ZIP_OK ? ReadLE16(bytes) : 0;
  return result;
}

int zipCdWrite(ZipHandle* h, const void* data, uint32_t n) {
  if (h == nullptr || data == nullptr || n == 0) return ZIP_PARAMERROR;
  if (h->block_count == 0) zipCdMeasure(h);
  if (h->cursor > h->size) return ZIP_INTERNALERROR;
  auto* in = static_cast<const uint8_t*>(data);
  uint32_t at = h->cursor;
  while (n > 0) {
    CdBlock* block = BlockAt(h, at / kCdBlockData);
    uint32_t in_block = at % kCdBlockData;
    // There is no check of the whole range as in zipCdRead: a run past the end fails here, after
    // the bytes that did fit have been overwritten. Callers therefore make the room first.
    if (block == nullptr || in_block >= block->used) return ZIP_INTERNALERROR;
    uint32_t take = std::min(n, block->used - in_block);
    std::memcpy(block->data + in_block, in, take);
    in += take;
    at += take;
    n -= take;
  }
  h->cursor = at;
  return ZIP_OK;
}

int zipCdShift(ZipHandle* h, int32_t distance, uint32_t count) {
  // Moves count bytes that start at the cursor. Room at the target must already exist, and the
  // cursor ends behind the last piece written.
  if (h == nullptr) return ZIP_PARAMERROR;
  Buffer buffer = MoveBuffer();
  if (!buffer) return ZIP_INTERNALERROR;
  if (distance == 0 || count == 0) return ZIP_OK;
  int64_t start = h->cursor;
  uint32_t done = 0;
  while (done < count) {
    uint32_t piece = std::min(kMoveBufferSize, count - done);
    // Up: from the end of the run backwards; down: from its start, so nothing is overwritten
    // before it has been read.
    int64_t source = distance > 0 ? start + count - done - piece : start + done;
    // If a piece were 30 bytes, moving 50 bytes from 100 up by 20 would first copy 120-149 to
    // 140-169 and then 100-119 to 120-139.
    int64_t target = source + distance;
    if (source < 0 || source > UINT32_MAX || target < 0 || target > UINT32_MAX)
      return ZIP_PARAMERROR;
    int result = zipCdSeek(h, static_cast<uint32_t>(source), 0);
    if (result == ZIP_OK) result = zipCdRead(h, buffer.get(), piece);
    if (result == ZIP_OK) result = zipCdSeek(h, static_cast<uint32_t>(target), 0);
    if (result == ZIP_OK) result = zipCdWrite(h, buffer.get(), piece);
    if (result != ZIP_OK) return result;
    done += piece;
  }
  return ZIP_OK;
}

int zipCdInsertSpace(ZipHandle* h, uint32_t position, uint32_t n) {
  if (h == nullptr) return ZIP_PARAMERROR;
  if (h->first_block == nullptr) return ZIP_INTERNALERROR;
  // Also serves as the range check, since zipCdSeek refuses a position behind the end.
  int result = zipCdSeek(h, position, 0);
  if (result != ZIP_OK) return result;
  if (n == 0) return ZIP_OK;
  if (uint64_t{h->size} + n > INT32_MAX) return ZIP_PARAMERROR;
  uint32_t old_size = h->size;
  result = GrowBlocks(h, n);
  if (result != ZIP_OK) return result;
  // The size is raised before the shift, because zipCdSeek refuses targets behind it.
  h->size = old_size + n;
  h->cursor = position;
  // With size 200, position 60 and n 5, the 140 bytes from 60 on move to 65. The gap keeps its old
  // bytes until the caller writes over them.
  return zipCdShift(h, static_cast<int32_t>(n), old_size - position);
}

int zipCdDeleteSpace(ZipHandle* h, uint32_t position, uint32_t n) {
  if (h == nullptr) return ZIP_PARAMERROR;
  if (h->first_block == nullptr) return ZIP_INTERNALERROR;
  if (uint64_t{position} + n > h->size || n > INT32_MAX) return ZIP_PARAMERROR;
  if (n == 0) return ZIP_OK;
  int result = zipCdSeek(h, position + n, 0);
  // With size 200, position 60 and n 5, the 135 bytes from 65 on move down to 60, and the last 5
  // bytes are then surplus.
  if (result == ZIP_OK) result = zipCdShift(h, -static_cast<int32_t>(n), h->size - position - n);
  if (result != ZIP_OK) return result;
  ShrinkBlocks(h, n);
  h->size -= n;
  // When the last bytes are removed nothing is shifted, and the cursor still stands at the old
  // end.
  if (h->cursor > h->size) h->cursor = h->size;
  return ZIP_OK;
}

int zipCdFindEntry(ZipHandle* h, const char* name, uint32_t* offset, uint32_t* length) {
  if (h == nullptr || name == nullptr) return ZIP_PARAMERROR;
  if (h->block_count == 0) zipCdMeasure(h);
  size_t name_length = std::strlen(name);
  if (name_length > kZipMaxName) return 0;
  std::vector<char> stored;
  // Record after record, as many as the archive counts: an empty name ends nothing.
  uint32_t number = 0;
  for (uint32_t at = 0; at < h->size && number < h->entry_count; ++number) {
    uint8_t header[kCentralHeader];
    // A record that cannot be read, or one with a wrong signature, ends the search as not found.
    if (CdHeaderAt(h, at, header) != ZIP_OK) return 0;
    uint16_t stored_length = ReadLE16(header + 28);
    if (ReadLE32(header) != kCentralSignature) return 0;
    uint32_t record = RecordLength(header);
    // Lengths are compared before a name is read. The match is by exact bytes, case included, and
    // the first of several equal names wins.
    if (stored_length == name_length) {
      stored.resize(stored_length);
      if (stored_length > 0 && zipCdRead(h, stored.data(), stored_length) != ZIP_OK) return 0;
      // An empty name is settled by its length, so memcmp is not given the pointer of an empty
      // vector.
      if (name_length == 0 || std::memcmp(stored.data(), name, name_length) == 0) {
        if (offset) *offset = at;
        if (length) *length = record;
        return 1;
      }
    }
    at += record;
  }
  return 0;
}

int zipCdShiftLocalOffsets(ZipHandle* h, uint32_t position, int32_t distance) {
  if (h == nullptr) return ZIP_PARAMERROR;
  if (distance == 0) return ZIP_OK;
  if (h->block_count == 0) zipCdMeasure(h);
  for (uint32_t at = 0; at < h->size;) {
    uint8_t header[kCentralHeader];
    int result = CdHeaderAt(h, at, header);
    if (result != ZIP_OK) return result;
    if (ReadLE32(header) != kCentralSignature) return ZIP_INTERNALERROR;
    uint32_t local = ReadLE32(header + 42);
    // Strictly greater, so the entry at position keeps its offset: a renamed entry grows or
    // shrinks behind its own start.
    if (local > position) {
      uint8_t moved[4];
      // Unsigned addition wraps, so a negative distance subtracts: 500 with a distance of -139
      // becomes 361.
      WriteLE32(local + static_cast<uint32_t>(distance), moved);
      result = zipCdSeek(h, at + 42, 0);
      if (result == ZIP_OK) result = zipCdWrite(h, moved, 4);
      if (result != ZIP_OK) return result;
    }
    at += RecordLength(header);
  }
  return ZIP_OK;
}

// --- the archive file -----------------------------------------------------------------------

int zipMoveFileData(ZipHandle* h, voidpf stream, int32_t distance, uint32_t count) {
  if (h == nullptr || stream == nullptr || h->funcs.truncate == nullptr) return ZIP_PARAMERROR;
  Buffer buffer = MoveBuffer();
  if (!buffer) return ZIP_INTERNALERROR;
  uint32_t start = 0;
  // The run begins at the stream's current position, so callers seek there first. Afterwards the
  // stream stands behind the last piece written, and they put it back.
  int result = FileTell(h, stream, &start);
  if (result != ZIP_OK) return result;
  uint32_t done = 0;
  while (done < count) {
    uint32_t piece = std::min(kMoveBufferSize, count - done);
    // The same order as in zipCdShift: moving up starts with the last piece, moving down with the
    // first, so overlapping bytes are read before they are replaced.
    int64_t source = distance > 0 ? int64_t{start} + count - done - piece : int64_t{start} + done;
    int64_t target = source + distance;
    if (target < 0) return ZIP_PARAMERROR;
    result = FileSeek(h, stream, static_cast<uint64_t>(source));
    if (result != ZIP_OK) return result;
    if (FileRead(h, stream, buffer.get(), piece) != ZIP_OK) return ZIP_ERRNO;
    result = FileSeek(h, stream, static_cast<uint64_t>(target));
    if (result != ZIP_OK) return result;
    if (FileWrite(h, stream, buffer.get(), piece) != ZIP_OK) return ZIP_ERRNO;
    done += piece;
  }
  return ZIP_OK;
}

int zipInsertFileGap(ZipHandle* h, voidpf stream, uint32_t position, uint32_t n) {
  if (h == nullptr || stream == nullptr || h->funcs.truncate == nullptr) return ZIP_PARAMERROR;
  uint32_t p = 0, s = 0;
  int result = FileTell(h, stream, &p);
  if (result != ZIP_OK) return result;
  if (FileSize(h, stream, &s) != ZIP_OK) return ZIP_ERRNO;
  // FileSize has moved the stream to the end, so even a refusal puts the position back.
  if (position > s) {
    FileSeek(h, stream, p);
    return ZIP_PARAMERROR;
  }
  if (uint64_t{s} + n > UINT32_MAX || n > INT32_MAX) {
    FileSeek(h, stream, p);
    return ZIP_PARAMERROR;
  }
  if (n > 0) {
    result = FileSeek(h, stream, position);
    // Lengthens the file first, so the move upwards writes inside it.
    if (result == ZIP_OK) result = FileTruncate(h, stream, s + n);
    // The move starts from the current position, which is set again here so that nothing depends
    // on where truncate leaves it.
    if (result == ZIP_OK) result = FileSeek(h, stream, position);
    if (result == ZIP_OK) result = zipMoveFileData(h, stream, static_cast<int32_t>(n), s - position);
  }
  // The position follows its byte: with 4 bytes inserted at 30, a position of 900 becomes 904,
  // while one of 20 stays.
  uint64_t back = p >= position ? uint64_t{p} + n : p;
  int seek = FileSeek(h, stream, back) == ZIP_OK ? ZIP_OK : ZIP_ERRNO;
  return result != ZIP_OK ? result : seek;
}

int zipRemoveFileRange(ZipHandle* h, voidpf stream, uint32_t position, uint32_t n) {
  if (h == nullptr || stream == nullptr || h->funcs.truncate == nullptr) return ZIP_PARAMERROR;
  uint32_t p = 0, s = 0;
  int result = FileTell(h, stream, &p);
  if (result != ZIP_OK) return result;
  if (FileSize(h, stream, &s) != ZIP_OK) return ZIP_ERRNO;
  // A start behind the end of the file, or a length of 0, changes nothing and succeeds.
  if (position <= s && n > 0) {
    // A gap running past the end: refused before any byte moves (a seek there would grow
    // the file).
    if (uint64_t{position} + n > s || n > INT32_MAX) {
      result = ZIP_PARAMERROR;
    } else {
      result = FileSeek(h, stream, uint64_t{position} + n);
      if (result == ZIP_OK)
        result = zipMoveFileData(h, stream, -static_cast<int32_t>(n), s - position - n);
      // After the move the last n bytes are leftovers of data that now lies further down.
      if (result == ZIP_OK) result = FileTruncate(h, stream, s - n);
      // With 50 bytes removed at 100, a position of 400 becomes 350, one of 120 falls back to 100
      // and one of 40 stays.
      if (result == ZIP_OK) p = p > position + n ? p - n : std::min(p, position);
    }
  }
  int seek = FileSeek(h, stream, p) == ZIP_OK ? ZIP_OK : ZIP_ERRNO;
  return result != ZIP_OK ? result : seek;
}

int zipFindEntryExtent(ZipHandle* h, const char* name, uint32_t* local_offset, uint32_t* length) {
  if (h == nullptr || name == nullptr || local_offset == nullptr || length == nullptr) return 0;
  // Absent entries and unreadable ones both give 0, and the out values are then left unset.
  return EntryExtent(h, name, local_offset, length, nullptr) == 1 ? 1 : 0;
}

// --- editing entries ------------------------------------------------------------------------

int zipRenameEntry(ZipHandle* h, const char* old_name, const char* new_name) {
  if (h == nullptr || old_name == nullptr || new_name == nullptr) return ZIP_PARAMERROR;
  size_t old_length = std::strlen(old_name), new_length = std::strlen(new_name);
  // An empty name would end every walk of the directory at this record.
  if (new_length == 0 || new_length > kZipMaxName) return ZIP_PARAMERROR;
  if (h->writer != nullptr) {
    int result = zipCloseFileInZip(h);
    if (result != ZIP_OK) return result;
  }
  // The difference decides both edits: a name going from 9 to 5 bytes gives -4, so 4 bytes leave
  // the file and 4 leave the directory.
  int32_t d = static_cast<int32_t>(new_length) - static_cast<int32_t>(old_length);
  uint32_t local = 0, extent = 0, record = 0;
  int found = EntryExtent(h, old_name, &local, &extent, &record);
  if (found == 0) return ZIP_PARAMERROR;
  if (found < 0) return found;
  uint32_t p = 0;
  // This is the append position behind the last entry, which has to move with the entries by d.
  int result = FileTell(h, h->stream, &p);
  if (result != ZIP_OK) return result;
  // The cut or gap is made at the start of the name. Which of its bytes go does not matter, as the
  // whole name is written again below.
  if (d < 0 && (result = zipRemoveFileRange(h, h->stream, local + kLocalHeader, -d)) != ZIP_OK)
    return result;
  if (d > 0 && (result = zipInsertFileGap(h, h->stream, local + kLocalHeader, d)) != ZIP_OK)
    return result;
  uint8_t length_field[2];
  WriteLE16(static_cast<uint32_t>(new_length), length_field);
  result = FileWriteAt(h, uint64_t{local} + 26, length_field, 2);
  if (result == ZIP_OK) result = FileWriteAt(h, uint64_t{local} + kLocalHeader, new_name,
                                              static_cast<uint32_t>(new_length));

  // The directory follows once the file has been changed, with the same cut or gap at the start of
  // the record's name.
  if (result == ZIP_OK && d < 0) result = zipCdDeleteSpace(h, record + kCentralHeader, -d);
  if (result == ZIP_OK && d > 0) result = zipCdInsertSpace(h, record + kCentralHeader, d);
  if (result == ZIP_OK) result = zipCdSeek(h, record + 28, 0);
  if (result == ZIP_OK) result = zipCdWrite(h, length_field, 2);
  if (result == ZIP_OK) result = zipCdSeek(h, record + kCentralHeader, 0);
  if (result == ZIP_OK) result = zipCdWrite(h, new_name, static_cast<uint32_t>(new_length));
  // Entries behind the renamed one have moved by d in the file, so their stored offsets follow.
  if (result == ZIP_OK) result = zipCdShiftLocalOffsets(h, local, d);

  uint32_t moved = static_cast<uint32_t>(int64_t{p} + d);
  if (result == ZIP_OK) {
    // Keep no more stale bytes behind the entries than the directory will cover.
    uint32_t s = 0;
    result = FileSize(h, h->stream, &s);
    if (result == ZIP_OK) result = FileSeek(h, h->stream, moved);
    // With moved at 1000, a file of 1200 bytes and a directory of 150, the 50 bytes from 1000 on
    // are removed and the file ends at 1150.
    if (result == ZIP_OK && s > moved && s - moved > h->size)
      result = zipRemoveFileRange(h, h->stream, moved, s - moved - h->size);
  }
  int seek = FileSeek(h, h->stream, moved);
  return result != ZIP_OK ? result : seek;
}

int zipDeleteEntry(ZipHandle* h, const char* name) {
  if (h == nullptr || name == nullptr) return ZIP_PARAMERROR;
  if (h->writer != nullptr) {
    int result = zipCloseFileInZip(h);
    if (result != ZIP_OK) return result;
  }
  uint32_t local = 0, extent = 0, record = 0;
  int found = EntryExtent(h, name, &local, &extent, &record);
  // Deleting a name that is absent counts as success, unlike renaming one.
  if (found == 0) return ZIP_OK;
  if (found < 0) return found;
  // Also draws the append position back by the entry's length, since it lies behind the removed
  // range.
  int result = zipRemoveFileRange(h, h->stream, local, extent);
  if (result != ZIP_OK) return result;
  uint8_t header[kCentralHeader];
  // The header is read again because its lengths tell how many directory bytes to remove.
  result = CdHeaderAt(h, record, header);
  if (result == ZIP_OK) result = zipCdDeleteSpace(h, record, RecordLength(header));
  // Runs after the record is gone. With an entry at 100 that was 139 bytes long, the next one
  // moves from 239 to 100.
  if (result == ZIP_OK) result = zipCdShiftLocalOffsets(h, local, -static_cast<int32_t>(extent));
  if (result == ZIP_OK) --h->entry_count;
  return result;
}

}  // namespace qrnzip
