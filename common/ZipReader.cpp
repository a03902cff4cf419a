// Name-hash lookup and local-header information over minizip's unzip code.
#include "common/ZipReader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/IQrnInflateStream.h"

namespace qrnzip {

namespace {

// Puts a name index beside minizip's unzip handle, so that an entry can be made current without
// scanning the central directory. unzBuildNameIndex walks the archive once and sorts its records
// by hash; unzLocateFile asks unzLocateFileByHash first and falls back to minizip's linear search.
// minizip's current entry is state shared by these functions: lookups move it, and a failed
// unzLocateFile or a finished index build puts it back. Several wrappers bear the names of minizip
// functions, so the leading :: is needed to reach minizip's own.
constexpr size_t kMaxName = kZipMaxName + 1;  // minizip's buffer for names it looks up
constexpr int kCaseSensitive = 1;
constexpr int kCaseInsensitive = 2;

// Reads the current entry's name (at most kMaxName - 1 bytes) into buffer.
int CurrentName(unzFile file, char (&buffer)[kMaxName + 1], unz_file_info* info) {
  // minizip adds the terminator only when the name is shorter than the size given. A name of 256
  // bytes or more fills all 256, so the array has one byte more for the terminator set below.
  int result = ::unzGetCurrentFileInfo(file, info, buffer, kMaxName, nullptr, 0, nullptr, 0);
  buffer[std::min<size_t>(info->size_filename, kMaxName)] = '\0';
  return result;
}

// How a scan over equal hashes ended: after kNone the caller may try the other direction, after
// kError it gives up.
enum class Run { kFound, kNone, kError };

// Tries the records at place, place + step, ... while they carry hash.
Run TryRun(UnzHandle* handle, const char* name, uint32_t hash, int64_t place, int step,
           uint32_t* found) {
  // place is signed and 64 bits wide, so a downward scan can step to -1 and stop there.
  for (; place >= 0 && place < handle->index_count; place += step) {
    const NameIndexRecord& record = handle->name_index[place];
    if (record.hash != hash) return Run::kNone;
    unz_file_pos pos = {record.position, record.number};
    // Reading a stored name means making its entry current, so after a match the entry found is
    // already the current one.
    if (::unzGoToFilePos(handle->file, &pos) != UNZ_OK) return Run::kError;
    char stored[kMaxName + 1];
    unz_file_info info;
    if (CurrentName(handle->file, stored, &info) != UNZ_OK) return Run::kError;
    // Equal hashes do not prove equal names ("Az" and "BY" hash alike), so the names are compared.
    // A stored name of 256 bytes or more was cut on reading and cannot match.
    if (info.size_filename < kMaxName &&
        ::unzStringFileNameCompare(stored, name, kCaseInsensitive) == 0) {
      *found = static_cast<uint32_t>(place);
      return Run::kFound;
    }
  }
  return Run::kNone;
}

}  // namespace

uint32_t ZipNameHash(const char* name) {
  uint32_t h = 5381;
  // Bytes are taken as unsigned, or names with bytes above 127 would hash differently where char
  // is signed. "ab" gives 5381 * 33 + 97 = 177670, then 177670 * 33 + 98 = 5863208.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    h = h * 33 + *p;
  return h;
}

UnzHandle* unzOpen2(const char* name, const ZipFileFuncs* table) {
  if (table == nullptr) return nullptr;
  zlib_filefunc_def def = ToMinizipFuncs(*table);
  unzFile file = ::unzOpen2(name, &def);
  if (file == nullptr) return nullptr;
  // Zeroed memory is already a valid empty index: count 0 and no records. The caller owns the
  // handle and ends it with unzClose.
  auto* handle = static_cast<UnzHandle*>(std::calloc(1, sizeof(UnzHandle)));
  if (handle == nullptr) {
    ::unzClose(file);
    return nullptr;
  }
  handle->file = file;
  return handle;
}

int unzClose(UnzHandle* handle) {
  if (handle == nullptr) return UNZ_PARAMERROR;
  int result = ::unzClose(handle->file);
  // The handle and its index are freed even when minizip's close reports an error, so the handle
  // is gone either way.
  std::free(handle->name_index);
  std::free(handle);
  return result;
}

int unzLocateFileByHash(UnzHandle* handle, const char* name, uint32_t* out_hash,
                        uint32_t* out_index) {
  if (handle == nullptr || name == nullptr) return UNZ_PARAMERROR;
  uint32_t h = ZipNameHash(name);
  if (out_hash) *out_hash = h;
  if (out_index) *out_index = 0;
  if (handle->index_count == 0) return UNZ_END_OF_LIST_OF_FILE;

  int64_t low = 0, high = static_cast<int64_t>(handle->index_count) - 1, mid = 0;
  // greater tells on which side of the last probe the hash belongs. With hashes 10, 20, 30 and h =
  // 25, the probes are 20 (greater) and 30 (not greater), so the place is 2; h = 35 ends above 30
  // and gives 3.
  bool greater = false, found = false;
  while (low <= high) {
    mid = (low + high) / 2;
    uint32_t here = handle->name_index[mid].hash;
    if (h > here) {
      low = mid + 1;
      greater = true;
    } else if (h < here) {
      high = mid - 1;
      greater = false;
    } else {
      found = true;
      break;
    }
  }
  if (!found) {
    if (out_index) *out_index = static_cast<uint32_t>(greater ? mid + 1 : mid);
    return UNZ_END_OF_LIST_OF_FILE;
  }
  // Upwards from the hit, then downwards; an error of minizip ends the search.
  uint32_t place = 0;
  // The hit can lie anywhere in a run of equal hashes, so the first scan includes mid and the
  // second starts just below it.
  Run run = TryRun(handle, name, h, mid, 1, &place);
  if (run == Run::kNone) run = TryRun(handle, name, h, mid - 1, -1, &place);
  if (run == Run::kFound) {
    if (out_index) *out_index = place;
    return UNZ_OK;
  }
  // The hash is present but no name matched, or minizip failed. mid lies within the run, so a
  // record put there keeps the order. The current entry may have moved by now.
  if (out_index) *out_index = static_cast<uint32_t>(mid);
  return UNZ_END_OF_LIST_OF_FILE;
}

int unzLocateFile(UnzHandle* handle, const char* name, int case_sensitivity) {
  if (handle == nullptr || name == nullptr || std::strlen(name) >= kMaxName)
    return UNZ_PARAMERROR;
  // minizip reports no current entry as directory offset 0: a record never starts there
  // in an archive that has entries.
  unz_file_pos previous;
  if (::unzGetOffset64(handle->file) == 0 || ::unzGetFilePos(handle->file, &previous) != UNZ_OK)
    return UNZ_END_OF_LIST_OF_FILE;
  // The hash depends on case, so "README" looked up as "readme" normally misses here and is left
  // to minizip. For a name stored twice, the index gives the last entry, while the linear search
  // stops at the first.
  if (handle->index_count != 0 &&
      unzLocateFileByHash(handle, name, nullptr, nullptr) == UNZ_OK)
    return UNZ_OK;
  // Values other than 1 become 2, because minizip takes 0 as the platform's default, which is not
  // the same everywhere.
  int result = ::unzLocateFile(handle->file, name,
                               case_sensitivity == 1 ? kCaseSensitive : kCaseInsensitive);
  // The failed index lookup may have moved the current entry before minizip's search began, so it
  // is put back from the position saved above.
  if (result != UNZ_OK) ::unzGoToFilePos(handle->file, &previous);
  return result;
}

int unzBuildNameIndex(UnzHandle* handle) {
  if (handle == nullptr) return UNZ_PARAMERROR;
  unz_file_pos previous;
  bool had_current =
      ::unzGetOffset64(handle->file) != 0 && ::unzGetFilePos(handle->file, &previous) == UNZ_OK;
  std::vector<NameIndexRecord> records;
  std::vector<char> name(kMaxName + 1);
  std::unordered_map<std::string, size_t> places;
  int result = ::unzGoToFirstFile(handle->file);
  while (result == UNZ_OK) {
    unz_file_info info;
    // minizip's 32-bit call writes the information record even when only the name is asked.
    result = ::unzGetCurrentFileInfo(handle->file, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (result != UNZ_OK) break;
    // Names are not limited to 255 bytes here: the first call gave the length, and the buffer
    // grows to hold it with its terminator.
    if (name.size() < info.size_filename + 1) name.resize(info.size_filename + 1);
    result = ::unzGetCurrentFileInfo(handle->file, &info, name.data(), name.size(), nullptr, 0,
                                     nullptr, 0);
    if (result != UNZ_OK) break;
    name[info.size_filename] = '\0';
    unz_file_pos pos;
    result = ::unzGetFilePos(handle->file, &pos);
    if (result != UNZ_OK) break;
    // One record per distinct name: a name stored again replaces its earlier record, so the
    // index gives the last entry of that name.
    NameIndexRecord record = {ZipNameHash(name.data()),
                              static_cast<uint32_t>(pos.pos_in_zip_directory),
                              static_cast<uint32_t>(pos.num_of_file)};
    auto [seen, added] = places.try_emplace(std::string(name.data(), info.size_filename),
                                            records.size());
    if (added)
      records.push_back(record);
    else
      records[seen->second] = record;
    result = ::unzGoToNextFile(handle->file);
  }
  if (result == UNZ_END_OF_LIST_OF_FILE) result = UNZ_OK;
  // Done before the error check, so that the current entry is put back on failure too.
  if (had_current) ::unzGoToFilePos(handle->file, &previous);
  if (result != UNZ_OK) return result;

  // The binary search needs ascending hashes.
  std::stable_sort(records.begin(), records.end(),
                   [](const NameIndexRecord& a, const NameIndexRecord& b) { return a.hash < b.hash; });
  NameIndexRecord* index = nullptr;
  if (!records.empty()) {
    index = static_cast<NameIndexRecord*>(std::malloc(records.size() * sizeof(NameIndexRecord)));
    if (index == nullptr) return UNZ_INTERNALERROR;
    std::memcpy(index, records.data(), records.size() * sizeof(NameIndexRecord));
  }
  // The old index is dropped only now, so an error or failed allocation above leaves it in use.
  // The new one comes from malloc because it is released with free.
  std::free(handle->name_index);
  handle->name_index = index;
  handle->index_count = static_cast<uint32_t>(records.size());
  return UNZ_OK;
}

int unzFreeNameIndex(UnzHandle* handle) {
  if (handle == nullptr) return UNZ_PARAMERROR;
  std::free(handle->name_index);
  handle->name_index = nullptr;
  handle->index_count = 0;
  return UNZ_OK;
}

int unzGetCurrentFileLocalInfo(UnzHandle* handle, uint32_t* local_offset,
                               uint32_t* local_header_size, unz_file_info* file_info) {
  if (handle == nullptr) return UNZ_PARAMERROR;
  unz_file_info info;
  int result = ::unzGetCurrentFileInfo(handle->file, &info, nullptr, 0, nullptr, 0, nullptr, 0);
  if (result != UNZ_OK) return result;
  // A raw open runs minizip's check of the local header against the central directory and
  // positions at the entry's data, which lies just past the local header.
  int method = 0, level = 0;
  // minizip closes an entry that is being read before it opens another, so calling this in the
  // middle of reading an entry ends that reading.
  result = ::unzOpenCurrentFile2(handle->file, &method, &level, 1);
  if (result != UNZ_OK) return result;
  // The length is asked from the local header, since its extra field can differ from the one in
  // the central directory.
  int extra = ::unzGetLocalExtrafield(handle->file, nullptr, 0);
  ZPOS64_T data = ::unzGetCurrentFileZStreamPos64(handle->file);
  ::unzCloseCurrentFile(handle->file);
  if (extra < 0) return extra;
  // 30 bytes are the fixed part of a local header. With an 8-byte name, 28 extra bytes and data at
  // 166, the header takes 66 bytes and starts at 100. minizip's check has made sure that the local
  // name length equals the central one used here.
  uint64_t header = 30 + uint64_t{info.size_filename} + static_cast<uint64_t>(extra);
  if (data < header || data - header > UINT32_MAX) return UNZ_BADZIPFILE;
  // The outputs are written only once everything has succeeded; on an error they keep their old
  // values.
  if (local_offset) *local_offset = static_cast<uint32_t>(data - header);
  if (local_header_size) *local_header_size = static_cast<uint32_t>(header);
  if (file_info) *file_info = info;
  return UNZ_OK;
}

QRESULT BindEntryInflater(IQrnInflateStream* inflater, IQrnStream* source,
                          uint32_t uncompressed_size) {
  QRESULT result = SetRawInflateSource(inflater, source);
  // The total is set only after a successful binding.
  if (result == 0) inflater->SetTotalSize(uncompressed_size);
  return result;
}

}  // namespace qrnzip
