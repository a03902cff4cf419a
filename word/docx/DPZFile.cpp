// The package store: segments of the stream as archive entries, two cache files, the index.
#include "word/docx/DPZFile.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/GeneralErrors.h"
#include "common/Utilities.h"
#include "common/StreamErrors.h"
#include "common/ZipArchive.h"
#include "common/ZipFileAccess.h"
#include "common/ZipReader.h"
#include "word/docx/XmlText.h"

namespace word {

namespace {

constexpr char kIndexEntry[] = "ZipParts";
constexpr QRESULT kArchiveFailed = 0x073700FF;
// zipDeleteEntry's parameter error.
constexpr int kZipParameterError = -102;

// "ID_" and the id in decimal.
void EntryName(uint32_t id, char (&name)[16]) { std::snprintf(name, sizeof name, "ID_%u", id); }

// The archive seen through the zip layer's VFile table, opened for one operation.
struct ArchiveTable {
  explicit ArchiveTable(VFile* file) {
    context.file = file;
    qrnzip::FillZipVFileFuncs(&funcs, &context);
  }
  qrnzip::ZipVFileContext context;
  qrnzip::ZipFileFuncs funcs;
};

struct ReadArchive {
  explicit ReadArchive(VFile* file) : table(file) { handle = qrnzip::unzOpen2("vfile:", &table.funcs); }
  ~ReadArchive() {
    if (handle != nullptr) qrnzip::unzClose(handle);
  }
  ArchiveTable table;
  qrnzip::UnzHandle* handle = nullptr;
};

struct WriteArchive {
  WriteArchive(VFile* file, bool add) : table(file) {
    handle = qrnzip::zipOpen2("vfile:", add ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE,
                              nullptr, &table.funcs);
  }
  // The archive is closed whatever happened; a failed close is the operation's failure.
  int Finish() {
    int result = qrnzip::zipClose(handle, nullptr);
    handle = nullptr;
    return result;
  }
  ~WriteArchive() {
    if (handle != nullptr) qrnzip::zipClose(handle, nullptr);
  }
  ArchiveTable table;
  qrnzip::ZipHandle* handle = nullptr;
};

// A zip-layer result as a result code: negative minizip codes are passed on as they are.
QRESULT ZipResult(int result) { return result == 0 ? kOk : static_cast<QRESULT>(result); }

int OpenEntry(qrnzip::ZipHandle* handle, const char* name) {
  return qrnzip::zipOpenNewFileInZip3(handle, name, nullptr, nullptr, 0, nullptr, 0, nullptr,
                                      Z_DEFLATED, 1, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                      Z_DEFAULT_STRATEGY, nullptr, 0);
}

struct FreeBlock {
  void operator()(uint8_t* block) const { std::free(block); }
};
using Block = std::unique_ptr<uint8_t, FreeBlock>;

Block NewBlock(bool zeroed) {
  return Block(static_cast<uint8_t*>(zeroed ? std::calloc(DPZFile::kCopyBlock, 1)
                                            : std::malloc(DPZFile::kCopyBlock)));
}

}  // namespace

DPZFile::DPZFile() = default;

DPZFile::~DPZFile() = default;

uint32_t DPZFile::AddRef() {
  ++references_;
  return 0;
}

uint32_t DPZFile::Release() {
  if (references_ == 0) return 0;
  if (--references_ == 0) delete this;
  return 0;
}

uint32_t DPZFile::SegmentId(uint32_t segment) const {
  return segment < index_.Count() ? static_cast<uint32_t>(index_.Data()[segment].first) : 0;
}

uint32_t DPZFile::SegmentLength(uint32_t segment) const {
  return segment < index_.Count() ? static_cast<uint32_t>(index_.Data()[segment].second) : 0;
}

uint64_t DPZFile::StreamSize() const {
  uint64_t size = 0;
  for (uint32_t i = 0; i < index_.Count(); ++i) size += index_.Data()[i].second;
  return size;
}

DPZFile::Cache* DPZFile::Holder(uint32_t segment) {
  if (cache_a_.segment == segment) return &cache_a_;
  if (cache_b_.segment == segment) return &cache_b_;
  return nullptr;
}

QRESULT DPZFile::ArchiveSize(uint32_t* size) const {
  *size = 0;
  uint8_t exists = 0;
  archive_.Exists(&exists);
  if (!exists) return kOk;
  VFile probe;
  QRESULT result = probe.SetPathFrom(archive_);
  if (result == kOk) result = probe.Open(1);
  if (result == kOk) result = probe.GetSize(size);
  probe.Close();
  return result;
}

QRESULT DPZFile::Init(const VFile& archive, uint32_t size, const VFile* cache_a,
                      const VFile* cache_b) {
  position_ = 0;
  segment_size_ = size / 2;
  // Segments of no bytes would split for ever.
  if (segment_size_ == 0) return generalErrInvalidParameter;
  QRESULT result = archive_.SetPathFrom(archive);
  uint32_t archive_size = 0;
  if (result == kOk) result = ArchiveSize(&archive_size);
  if (result == kOk && archive_size != 0) {
    result = ReadIndex();
    // A broken index gives no stream at all rather than part of one.
    if (result != kOk) index_.RemoveAll();
  }
  QRESULT first = result;
  if (index_.Count() == 0) {
    result = index_.Append(DPair{0, 0});
    if (first == kOk) first = result;
  } else {
    index_stored_ = 1;
  }
  Cache* caches[2] = {&cache_a_, &cache_b_};
  const VFile* paths[2] = {cache_a, cache_b};
  for (int i = 0; i < 2; ++i) {
    Cache* cache = caches[i];
    result = paths[i] != nullptr ? cache->file.SetPathFrom(*paths[i]) : cache->file.SetTempPath();
    if (result == kOk) result = cache->file.Create();
    if (result == kOk) result = cache->file.Open(2);
    if (first == kOk) first = result;
    cache->segment = kNoSegment;
    cache->changed = 0;
  }
  position_ = 0;
  return first;
}

QRESULT DPZFile::ReadIndex() {
  ReadArchive archive(&archive_);
  if (archive.handle == nullptr) return kOk;
  if (qrnzip::unzLocateFile(archive.handle, kIndexEntry, 1) != UNZ_OK) return kOk;
  int opened = ::unzOpenCurrentFile(archive.handle->file);
  if (opened != UNZ_OK) return ZipResult(opened);
  QRESULT result = kOk;
  uint64_t total = 0;
  for (;;) {
    uint8_t record[8];
    int read = ::unzReadCurrentFile(archive.handle->file, record, 8);
    if (read == 0) break;
    if (read != 8) {
      result = kArchiveFailed;
      break;
    }
    uint32_t id = ReadLE32(record);
    uint32_t length = ReadLE32(record + 4);
    total += length;
    // A segment with bytes but no entry, or more bytes than a stream can have: not an index
    // this store wrote.
    if ((id == 0 && length != 0) || total > UINT32_MAX || index_.Count() == UINT32_MAX / 8) {
      result = kArchiveFailed;
      break;
    }
    result = index_.Append(DPair{id, length});
    if (result != kOk) break;
  }
  // A damaged entry fails its check at the close.
  int closed = ::unzCloseCurrentFile(archive.handle->file);
  if (result == kOk && closed != UNZ_OK) result = kArchiveFailed;
  return result;
}

QRESULT DPZFile::WriteIndex() {
  uint32_t count = index_.Count();
  if (count == 0) return kOk;
  if (index_stored_) {
    QRESULT result = DeleteEntry(kIndexEntry);
    if (result != kOk) return result;
  }
  Block records(static_cast<uint8_t*>(std::malloc(size_t{count} * 8)));
  if (records == nullptr) return generalErrMemoryError;
  for (uint32_t i = 0; i < count; ++i) {
    WriteLE32(static_cast<uint32_t>(index_.Data()[i].first), records.get() + 8 * i);
    WriteLE32(static_cast<uint32_t>(index_.Data()[i].second), records.get() + 8 * i + 4);
  }
  uint32_t archive_size = 0;
  QRESULT result = ArchiveSize(&archive_size);
  if (result != kOk) return result;
  WriteArchive archive(&archive_, archive_size != 0);
  if (archive.handle == nullptr) return kArchiveFailed;
  int zip = OpenEntry(archive.handle, kIndexEntry);
  if (zip == ZIP_OK) zip = qrnzip::zipWriteInFileInZip(archive.handle, records.get(), count * 8);
  if (zip == ZIP_OK) zip = qrnzip::zipCloseFileInZip(archive.handle);
  int closed = archive.Finish();
  if (zip == ZIP_OK) zip = closed;
  if (zip == ZIP_OK) index_stored_ = 1;
  return ZipResult(zip);
}

QRESULT DPZFile::DeleteEntry(const char* name) {
  uint32_t archive_size = 0;
  QRESULT result = ArchiveSize(&archive_size);
  if (result != kOk || archive_size == 0) return result;
  WriteArchive archive(&archive_, true);
  if (archive.handle == nullptr) return kArchiveFailed;
  int zip = qrnzip::zipDeleteEntry(archive.handle, name);
  int closed = archive.Finish();
  if (zip == ZIP_OK) zip = closed;
  if (zip == kZipParameterError) return generalErrInvalidParameter;
  return ZipResult(zip);
}

uint32_t DPZFile::NextId() const {
  uint32_t largest = 0;
  for (uint32_t i = 0; i < index_.Count(); ++i) {
    uint32_t id = static_cast<uint32_t>(index_.Data()[i].first);
    if (id > largest) largest = id;
  }
  return largest + 1;
}

QRESULT DPZFile::LoadSegment(Cache* cache, uint32_t segment) {
  if (segment >= index_.Count() || SegmentId(segment) == 0) return generalErrInvalidParameter;
  Block block = NewBlock(false);
  if (block == nullptr) return generalErrMemoryError;
  // The cache holds nothing until the whole entry is in it.
  cache->segment = kNoSegment;
  cache->changed = 0;
  QRESULT result = cache->file.SetSize(0);
  if (result != kOk) return result;
  ReadArchive archive(&archive_);
  if (archive.handle == nullptr) return kArchiveFailed;
  char name[16];
  EntryName(SegmentId(segment), name);
  int zip = qrnzip::unzLocateFile(archive.handle, name, 1);
  if (zip == UNZ_OK) zip = ::unzOpenCurrentFile(archive.handle->file);
  if (zip != UNZ_OK) return ZipResult(zip);
  uint64_t copied = 0;
  for (;;) {
    int read = ::unzReadCurrentFile(archive.handle->file, block.get(), kCopyBlock);
    if (read <= 0) {
      if (read < 0) result = ZipResult(read);
      break;
    }
    copied += static_cast<uint32_t>(read);
    // An entry longer than its segment breaks the store's one invariant: refuse it.
    if (copied > SegmentLength(segment)) {
      result = kArchiveFailed;
      break;
    }
    result = cache->file.Write(static_cast<uint32_t>(read), block.get(), nullptr);
    if (result != kOk) break;
  }
  int closed = ::unzCloseCurrentFile(archive.handle->file);
  if (result == kOk && closed != UNZ_OK) result = kArchiveFailed;
  if (result == kOk && copied != SegmentLength(segment)) result = kArchiveFailed;
  if (result != kOk) {
    cache->file.SetSize(0);
    return result;
  }
  cache->segment = segment;
  return kOk;
}

QRESULT DPZFile::StoreSegment(Cache* cache) {
  uint32_t segment = cache->segment;
  if (segment >= index_.Count()) return generalErrInvalidParameter;
  uint32_t old_id = SegmentId(segment);
  // The new copy goes in under a fresh id before the old entry goes, so that a volume that
  // fills half-way leaves the stored copy (and the cache) as they were.
  uint32_t id = NextId();
  Block block = NewBlock(false);
  if (block == nullptr) return generalErrMemoryError;
  QRESULT result = cache->file.SeekTo(0);
  if (result != kOk) return result;
  uint32_t archive_size = 0;
  result = ArchiveSize(&archive_size);
  if (result != kOk) return result;
  WriteArchive archive(&archive_, archive_size != 0);
  if (archive.handle == nullptr) return kArchiveFailed;
  char name[16];
  EntryName(id, name);
  int zip = OpenEntry(archive.handle, name);
  uint32_t remaining = SegmentLength(segment);
  while (zip == ZIP_OK && remaining != 0) {
    uint32_t chunk = remaining < kCopyBlock ? remaining : kCopyBlock;
    uint32_t read = 0;
    result = cache->file.Read(chunk, block.get(), &read);
    if (result == kOk && read != chunk) result = vfileErrEOF;
    if (result != kOk) break;
    zip = qrnzip::zipWriteInFileInZip(archive.handle, block.get(), chunk);
    remaining -= chunk;
  }
  if (result == kOk && zip == ZIP_OK) zip = qrnzip::zipCloseFileInZip(archive.handle);
  int closed = archive.Finish();
  if (result != kOk) return result;
  if (zip == ZIP_OK) zip = closed;
  if (zip != ZIP_OK) return ZipResult(zip);
  index_.Data()[segment].first = id;
  cache->changed = 0;
  if (old_id != 0) {
    EntryName(old_id, name);
    // The new copy is in: a stale entry left by a failure here only costs space.
    DeleteEntry(name);
  }
  return kOk;
}

QRESULT DPZFile::SelectSegment(uint32_t segment, Cache** chosen) {
  Cache* cache;
  if (cache_a_.segment == kNoSegment) {
    cache = &cache_a_;
  } else if (cache_b_.segment == kNoSegment) {
    cache = &cache_b_;
  } else if (segment == cache_a_.segment + 1) {
    cache = &cache_b_;
  } else if (segment == cache_b_.segment + 1) {
    cache = &cache_a_;
  } else if (segment + 1 == cache_a_.segment) {
    cache = &cache_b_;
  } else {
    cache = &cache_a_;
  }
  if (cache->segment != kNoSegment && cache->changed) {
    // A failed store leaves the cache holding its changed segment.
    QRESULT result = StoreSegment(cache);
    if (result != kOk) return result;
  }
  if (SegmentLength(segment) != 0) {
    QRESULT result = LoadSegment(cache, segment);
    if (result != kOk) return result;
  } else {
    cache->segment = kNoSegment;
    QRESULT result = cache->file.SetSize(0);
    if (result != kOk) return result;
    cache->segment = segment;
    cache->changed = 0;
  }
  *chosen = cache;
  return kOk;
}

QRESULT DPZFile::Locate(uint32_t position, bool mark_changed, Cache** cache, uint32_t* segment,
                        uint32_t* start) {
  uint32_t count = index_.Count();
  if (count == 0) return streamErrEOF;
  uint64_t end = 0;
  uint32_t found = count;
  for (uint32_t i = 0; i < count; ++i) {
    end += index_.Data()[i].second;
    if (end > position) {
      found = i;
      break;
    }
  }
  if (found == count) {
    if (position != end) return streamErrEOF;
    found = count - 1;
  }
  Cache* holder = Holder(found);
  if (holder == nullptr) {
    QRESULT result = SelectSegment(found, &holder);
    if (result != kOk) return result;
  }
  if (mark_changed) holder->changed = 1;
  *cache = holder;
  *segment = found;
  *start = static_cast<uint32_t>(end - SegmentLength(found));
  return kOk;
}

QRESULT DPZFile::SplitSegment(uint32_t segment) {
  Cache* source = Holder(segment);
  if (source == nullptr) return generalErrInvalidParameter;
  Cache* other = Other(source);
  uint32_t length = SegmentLength(segment);
  uint32_t tail = length >= segment_size_ ? length - segment_size_ : 0;
  if (other->segment != kNoSegment && other->changed) {
    QRESULT result = StoreSegment(other);
    if (result != kOk) return result;
  }
  other->segment = kNoSegment;
  other->changed = 0;
  Block block = NewBlock(false);
  if (block == nullptr) return generalErrMemoryError;
  // The tail is copied first and cut from the source last, so that a failure leaves the
  // segment whole.
  QRESULT result = other->file.SetSize(0);
  if (result == kOk) result = source->file.SeekTo(length - tail);
  for (uint32_t moved = 0; result == kOk && moved < tail;) {
    uint32_t chunk = tail - moved < kCopyBlock ? tail - moved : kCopyBlock;
    uint32_t read = 0;
    result = source->file.Read(chunk, block.get(), &read);
    if (result == kOk && read != chunk) result = vfileErrEOF;
    if (result == kOk) result = other->file.Write(chunk, block.get(), nullptr);
    moved += chunk;
  }
  if (result == kOk) result = InsertPairAt(&index_, segment + 1, 0, tail);
  if (result != kOk) {
    other->file.SetSize(0);
    return result;
  }
  result = source->file.SetSize(length - tail);
  if (result != kOk) {
    index_.Data()[segment + 1].second = 0;
    other->file.SetSize(0);
    // The empty segment stays in the index, held by the other cache: harmless.
    other->segment = segment + 1;
    return result;
  }
  index_.Data()[segment].second = length - tail;
  other->segment = segment + 1;
  other->changed = 1;
  return kOk;
}

QRESULT DPZFile::Read(uint32_t count, void* buffer, uint32_t* read) {
  uint32_t done = 0;
  QRESULT result = kOk;
  if (count != 0 && buffer == nullptr) result = generalErrInvalidParameter;
  while (result == kOk && done < count) {
    Cache* cache;
    uint32_t segment, start;
    result = Locate(position_, false, &cache, &segment, &start);
    if (result != kOk) break;
    uint32_t available = start + SegmentLength(segment) - position_;
    uint32_t n = count - done < available ? count - done : available;
    if (n == 0) break;
    result = cache->file.SeekTo(position_ - start);
    uint32_t got = 0;
    if (result == kOk) result = cache->file.Read(n, static_cast<uint8_t*>(buffer) + done, &got);
    if (result == kOk && got != n) result = vfileErrEOF;
    if (result != kOk) break;
    position_ += n;
    done += n;
  }
  if (read != nullptr) *read = done;
  return result;
}

QRESULT DPZFile::Write(uint32_t count, const void* buffer, uint32_t* written) {
  if (written != nullptr) *written = 0;
  if (count == 0) return kOk;
  if (buffer == nullptr) return generalErrInvalidParameter;
  if (uint64_t{position_} + count > UINT32_MAX) return generalErrInvalidParameter;
  // The bytes this write covers are kept so that a write that fails part-way (a volume that
  // fills while a segment is stored or a cache grows) can be taken back whole.
  const uint32_t old_position = position_;
  const uint64_t old_size = StreamSize();
  const uint64_t covered = old_size > position_ ? std::min<uint64_t>(count, old_size - position_) : 0;
  Block saved(static_cast<uint8_t*>(std::malloc(covered != 0 ? covered : 1)));
  if (saved == nullptr) return generalErrMemoryError;
  QRESULT result = WriteBytes(count, static_cast<const uint8_t*>(buffer), written, saved.get());
  if (result == kOk) return kOk;
  uint64_t now = StreamSize();
  if (now > old_size) {
    position_ = static_cast<uint32_t>(old_size);
    Delete(static_cast<uint32_t>(now - old_size));
  }
  position_ = old_position;
  if (covered != 0) WriteBytes(static_cast<uint32_t>(covered), saved.get(), nullptr, nullptr);
  position_ = old_position;
  if (written != nullptr) *written = 0;
  return result;
}

QRESULT DPZFile::WriteBytes(uint32_t count, const uint8_t* bytes, uint32_t* written, uint8_t* saved) {
  uint32_t done = 0;
  QRESULT result = kOk;
  Cache* cache;
  uint32_t segment, start;
  // Overwrite what the stream holds after the position.
  for (;;) {
    result = Locate(position_, true, &cache, &segment, &start);
    if (result != kOk) break;
    uint32_t available = start + SegmentLength(segment) - position_;
    uint32_t n = count - done < available ? count - done : available;
    if (n != 0) {
      result = cache->file.SeekTo(position_ - start);
      uint32_t got = n;
      if (result == kOk && saved != nullptr) result = cache->file.Read(n, saved + done, &got);
      if (result == kOk && got != n) result = vfileErrEOF;
      if (result == kOk) result = cache->file.SeekTo(position_ - start);
      if (result == kOk) result = cache->file.Write(n, bytes + done, nullptr);
      if (result != kOk) break;
      position_ += n;
      done += n;
    }
    if (done == count || segment + 1 == index_.Count()) break;
  }
  // Extend the last segment, a new one each time the segment size is reached.
  while (result == kOk && done < count) {
    segment = index_.Count() - 1;
    if (SegmentLength(segment) >= segment_size_) {
      result = SplitSegment(segment);
      if (result == kOk) result = Locate(position_, true, &cache, &segment, &start);
      if (result != kOk) break;
    } else {
      result = Locate(position_, true, &cache, &segment, &start);
      if (result != kOk) break;
    }
    uint32_t room = segment_size_ + start - position_;
    uint32_t n = count - done < room ? count - done : room;
    result = cache->file.SeekTo(position_ - start);
    if (result == kOk) result = cache->file.Write(n, bytes + done, nullptr);
    if (result != kOk) {
      // Keep the segment's length equal to its cache's size whatever reached the file.
      uint32_t size = 0;
      if (cache->file.GetSize(&size) == kOk && size > position_ - start) {
        cache->file.SetSize(position_ - start);
      }
      break;
    }
    index_.Data()[segment].second += n;
    position_ += n;
    done += n;
  }
  if (written != nullptr) *written = done;
  return result;
}

QRESULT DPZFile::Seek(int32_t offset, uint32_t origin) {
  int64_t base;
  if (origin == 0) base = 0;
  else if (origin == 1) base = position_;
  else if (origin == 2) base = static_cast<int64_t>(StreamSize());
  else return generalErrInvalidParameter;
  int64_t target = base + offset;
  if (target < 0 || target > UINT32_MAX) return generalErrInvalidParameter;
  if (static_cast<uint64_t>(target) > StreamSize()) {
    QRESULT result = SetSize(static_cast<uint32_t>(target));
    if (result != kOk) return result;
  }
  position_ = static_cast<uint32_t>(target);
  return kOk;
}

QRESULT DPZFile::Tell(uint32_t* position) {
  if (position == nullptr) return generalErrInvalidParameter;
  *position = position_;
  return kOk;
}

QRESULT DPZFile::GetSize(uint32_t* size) {
  if (size == nullptr) return generalErrInvalidParameter;
  *size = static_cast<uint32_t>(StreamSize());
  return kOk;
}

QRESULT DPZFile::AppendZeros(uint32_t count) {
  Block zeros = NewBlock(true);
  if (zeros == nullptr) return vfileErrMemoryError;
  while (count != 0) {
    uint32_t chunk = count < kCopyBlock ? count : kCopyBlock;
    QRESULT result = Write(chunk, zeros.get(), nullptr);
    if (result != kOk) return result;
    count -= chunk;
  }
  return kOk;
}

QRESULT DPZFile::SetSize(uint32_t size) {
  uint32_t old_position = position_;
  uint32_t current = static_cast<uint32_t>(StreamSize());
  QRESULT result = kOk;
  if (size > current) {
    position_ = current;
    result = AppendZeros(size - current);
    // Each chunk takes itself back when it fails; the chunks before it go too.
    uint64_t now = StreamSize();
    if (result != kOk && now > current) {
      position_ = current;
      Delete(static_cast<uint32_t>(now - current));
    }
  } else if (size < current) {
    position_ = size;
    result = Delete(current - size);
  }
  uint32_t now = static_cast<uint32_t>(StreamSize());
  position_ = old_position < now ? old_position : now;
  return result;
}

QRESULT DPZFile::Insert(uint32_t count, const void* bytes) {
  if (bytes == nullptr || count == 0) return generalErrInvalidParameter;
  if (StreamSize() + count > UINT32_MAX) return generalErrInvalidParameter;
  Cache* cache;
  uint32_t segment, start;
  QRESULT result = Locate(position_, true, &cache, &segment, &start);
  if (result != kOk) return result;
  // The room is taken first, at the cache's end: a volume without it fails here, before a
  // byte of the segment has moved, and cutting the room off again leaves the segment whole.
  // Moving the tail and writing the bytes then only overwrite room the file already has.
  const uint32_t length = SegmentLength(segment);
  result = cache->file.SeekTo(length);
  if (result == kOk) result = cache->file.WriteFill(count, 0);
  if (result == kOk) result = cache->file.FlushBuffer();
  if (result != kOk) {
    cache->file.SetSize(length);
    return result;
  }
  result = cache->file.SeekTo(position_ - start);
  if (result == kOk) result = cache->file.ShiftBytes(static_cast<int32_t>(count), length - (position_ - start));
  if (result == kOk) result = cache->file.SeekTo(position_ - start);
  if (result == kOk) result = cache->file.Write(count, bytes, nullptr);
  if (result != kOk) {
    // Keep the segment's length equal to its cache's size.
    uint32_t size = 0;
    if (cache->file.GetSize(&size) == kOk) index_.Data()[segment].second = size;
    return result;
  }
  index_.Data()[segment].second += count;
  // The bytes are in: a split that finds no room (the other cache's segment cannot be stored)
  // leaves the segment whole and longer, to be split by a later insertion, rather than fail an
  // insertion that took place.
  while (uint64_t{SegmentLength(segment)} > uint64_t{segment_size_} * 2) {
    if (SplitSegment(segment) != kOk) break;
    ++segment;
  }
  return kOk;
}

QRESULT DPZFile::RemoveSegment(uint32_t segment) {
  // The array has no removal of its own: the other pairs go into a new one, which replaces
  // the index only once it is complete and the entry is gone.
  DGrowPairArray rest(1, 0);
  for (uint32_t i = 0; i < index_.Count(); ++i) {
    if (i == segment) continue;
    QRESULT result = rest.Append(index_.Data()[i]);
    if (result != kOk) return result;
  }
  uint32_t id = SegmentId(segment);
  if (id != 0) {
    char name[16];
    EntryName(id, name);
    QRESULT result = DeleteEntry(name);
    if (result != kOk) return result;
  }
  index_ = std::move(rest);
  for (Cache* cache : {&cache_a_, &cache_b_}) {
    if (cache->segment == segment) {
      cache->segment = kNoSegment;
      cache->changed = 0;
      cache->file.SetSize(0);
    } else if (cache->segment != kNoSegment && cache->segment > segment) {
      --cache->segment;
    }
  }
  return kOk;
}

QRESULT DPZFile::Delete(uint32_t count) {
  uint64_t size = StreamSize();
  if (position_ > size) return streamErrEOF;
  if (count > size - position_) count = static_cast<uint32_t>(size - position_);
  while (count != 0) {
    Cache* cache;
    uint32_t segment, start;
    QRESULT result = Locate(position_, true, &cache, &segment, &start);
    if (result != kOk) return result;
    uint32_t length = SegmentLength(segment);
    uint32_t available = start + length - position_;
    uint32_t n = count < available ? count : available;
    // The last segment stays, emptied, so that the stream always has one to locate.
    if (n == length && index_.Count() > 1) {
      result = RemoveSegment(segment);
    } else {
      result = cache->file.SeekTo(position_ - start);
      if (result == kOk) result = cache->file.DeleteBytes(n);
      if (result == kOk) index_.Data()[segment].second -= n;
    }
    if (result != kOk) return result;
    count -= n;
  }
  return kOk;
}

QRESULT DPZFile::Close() {
  QRESULT first = kOk;
  for (Cache* cache : {&cache_a_, &cache_b_}) {
    if (cache->segment != kNoSegment && cache->changed) {
      QRESULT result = StoreSegment(cache);
      if (first == kOk) first = result;
    }
  }
  // The index is stored only over segments that are all in the archive.
  if (first == kOk) first = WriteIndex();
  for (Cache* cache : {&cache_a_, &cache_b_}) {
    uint8_t open = 0;
    cache->file.IsOpen(&open);
    if (open) {
      cache->file.SetSize(0);
      cache->file.Close();
    }
    cache->segment = kNoSegment;
    cache->changed = 0;
  }
  position_ = 0;
  index_stored_ = 0;
  segment_size_ = 0;
  return first;
}

}  // namespace word
