// VFile: the buffered file over the system's file handles, with in-place byte moves and
// temporary files.
#include "common/VFile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/GeneralErrors.h"
#include "common/Utilities.h"
#include "common/VString.h"
#include "host/files/Files.h"
#include "host/system/System.h"

namespace {

// Positions, sizes and seek targets are signed 32-bit values.
constexpr uint64_t kMaxFileSize = 0x7fffffff;
// SetTempPath: GetTempFileNameW appends a backslash, three prefix characters, up to four hex
// digits and ".tmp" to the folder.
constexpr DWORD kTempNameSuffix = 13;

// The thread's last error after a failed system call; a failure that left no number is still
// a failure.
QRESULT LastError() {
  DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

size_t PathLength(const WCHAR* path) {
  size_t n = 0;
  while (path[n] != 0) ++n;
  return n;
}

// The loop stops at the first difference or at the end of a, and the result is true only when both
// strings end there: "ab" against "abc" stops at 0 against c and gives false. Case counts.
bool SamePath(const WCHAR* a, const WCHAR* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// Mode 1 lets other readers in. The other branch shares nothing, so it fails while another handle
// is reading or writing the file. OPEN_EXISTING means that neither branch creates a file.
HANDLE OpenSystemFile(const WCHAR* path, uint32_t mode) {
  if (mode == 1) {
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// A new object is closed, little-endian and unbuffered. While buffer_ is null, Read and Write go
// straight to the system; SetBufferSize switches them to the window.
VFile::VFile()
    : handle_(INVALID_HANDLE_VALUE),
      path_(nullptr),
      open_(0),
      big_endian_(0),
      temporary_(0),
      mode_(0),
      size_(0),
      position_(0),
      buffer_(nullptr),
      window_start_(0),
      window_length_(0),
      capacity_(0),
      dirty_(0) {}

VFile::~VFile() {
  // Close writes pending bytes back from buffer_ and Delete needs path_, so both must run before
  // the arrays are freed. Their errors are dropped here; a caller who needs them calls Close
  // first.
  Close();
  if (temporary_) Delete();
  delete[] path_;
  delete[] buffer_;
}

// ---- Path and existence ----

QRESULT VFile::SetPathInternal(const WCHAR* path) {
  WCHAR* copy = nullptr;
  QRESULT result = kOk;
  if (path == nullptr) {
    result = generalErrInvalidParameter;
  } else if (PathLength(path) > MAX_PATH) {
    // Callers hold paths in buffers of MAX_PATH characters and the terminator.
    result = ERROR_FILENAME_EXCED_RANGE;
  } else {
    size_t units = PathLength(path) + 1;
    copy = new (std::nothrow) WCHAR[units];
    if (copy == nullptr) {
      result = vfileErrMemoryError;
    } else {
      std::memcpy(copy, path, units * sizeof(WCHAR));
    }
  }
  // The old string is freed only after the copy is made, so path may point at path_ itself. After
  // a failure path_ is null and the object names no file.
  delete[] path_;
  path_ = copy;
  return result;
}

QRESULT VFile::SetPath(const WCHAR* path) {
  // The temporary file belongs to the object: it goes when the object names another file,
  // and the new file is never deleted on cleanup.
  if (temporary_) {
    Delete();
    temporary_ = 0;
  }
  return SetPathInternal(path);
}

QRESULT VFile::SetPathFrom(const VFile& other) {
  // Without this test SetPath would delete a temporary file just because the object was given its
  // own path.
  if (&other == this) return kOk;
  if (other.path_ == nullptr) return generalErrInvalidParameter;
  return SetPath(other.path_);
}

QRESULT VFile::SetTempPath() {
  WCHAR folder[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  // The returned length excludes the terminator. With MAX_PATH at 260, a folder of 247 characters
  // passes (247 + 13 = 260) and one of 248 is refused.
  if (length == 0 || length + kTempNameSuffix > MAX_PATH) return 1;
  WCHAR name[MAX_PATH + 1];
  // The number 0 makes the system choose an unused name and create an empty file under it, so a
  // later failure has to delete that file.
  if (GetTempFileNameW(folder, u"$QR", 0, name) == 0) return 1;
  // The earlier temporary file goes only once the new one exists. temporary_ stays 0 until the new
  // path is stored, so that cleanup deletes only a file this object made.
  if (temporary_) {
    Delete();
    temporary_ = 0;
  }
  QRESULT result = SetPathInternal(name);
  if (result != kOk) {
    DeleteFileW(name);
    return result;
  }
  temporary_ = 1;
  return kOk;
}

// A buffer that is passed must hold MAX_PATH + 1 characters, the longest path SetPathInternal
// accepts and its terminator. Either pointer may be null, and an unset path gives empty strings.
QRESULT VFile::GetPathParts(WCHAR* full_path, WCHAR* name) const {
  const WCHAR* path = path_ != nullptr ? path_ : u"";
  size_t length = PathLength(path);
  if (full_path != nullptr) std::memcpy(full_path, path, (length + 1) * sizeof(WCHAR));
  if (name != nullptr) {
    const WCHAR* start = path;
    for (const WCHAR* p = path; *p != 0; ++p) {
      if (*p == u'\\' || *p == u'/') start = p + 1;
    }
    // For C:\a\b.txt the length is 10 and the name starts at 5, so 10 - 5 + 1 = 6 characters are
    // copied, terminator included. A path ending in a separator gives an empty name.
    std::memcpy(name, start, (length - (start - path) + 1) * sizeof(WCHAR));
  }
  return kOk;
}

QRESULT VFile::GetFileName(VString* text) const {
  if (text == nullptr) return generalErrInvalidParameter;
  // The kind is read before SetWideZ replaces the text, so that the text can be converted to it
  // afterwards. For kinds 0 and 1 no conversion is made.
  int32_t kind = text->GetKind();
  WCHAR name[MAX_PATH + 1];
  GetPathParts(nullptr, name);
  QRESULT result = text->SetWideZ(name, 1);
  if (result == kOk && kind != 0 && kind != 1) result = text->ConvertTo(kind);
  return result;
}

QRESULT VFile::Exists(uint8_t* exists) const {
  uint8_t found = 0;
  if (path_ != nullptr) {
    DWORD attributes = GetFileAttributesW(path_);
    // A directory of that name does not count as the file.
    found = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
  if (exists != nullptr) *exists = found;
  return kOk;
}

QRESULT VFile::IsOpen(uint8_t* open) const {
  if (open != nullptr) *open = open_;
  return kOk;
}

// ---- Opening and closing ----

QRESULT VFile::ReadSystemSize(uint32_t* size) {
  // Moves the system pointer to the end and back, as the pointer is the unbuffered position.
  DWORD here = SetFilePointer(handle_, 0, nullptr, FILE_CURRENT);
  if (here == INVALID_SET_FILE_POINTER) return LastError();
  LONG high = 0;
  // 0xFFFFFFFF is both the failure value and a possible low half of a large size. Clearing the
  // last error beforehand lets the check below tell the two apart.
  SetLastError(ERROR_SUCCESS);
  DWORD end = SetFilePointer(handle_, 0, &high, FILE_END);
  QRESULT result = kOk;
  if (end == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
    result = GetLastError();
  } else if (high != 0 || end > kMaxFileSize) {
    result = ERROR_FILE_TOO_LARGE;
  }
  // The pointer is put back even after an error, because unbuffered transfers continue from it.
  // The first error is the one returned.
  if (SetFilePointer(handle_, static_cast<LONG>(here), nullptr, FILE_BEGIN) ==
          INVALID_SET_FILE_POINTER &&
      result == kOk) {
    result = LastError();
  }
  if (result == kOk) *size = end;
  return result;
}

QRESULT VFile::Open(uint32_t mode) {
  if (open_) return vfileErrFileAlreadyOpen;
  if (mode != 1 && mode != 2) return vfileErrInvalidOpenMode;
  if (path_ == nullptr) return vfileErrFileNotFound;
  HANDLE handle = OpenSystemFile(path_, mode);
  if (handle == INVALID_HANDLE_VALUE) {
    // Saved now, because the second attempt below can overwrite the last error.
    DWORD error = GetLastError();
    if (mode == 2) {
      // Readable but not writable: read-only attribute or medium, or another reader holds it.
      HANDLE reader = OpenSystemFile(path_, 1);
      if (reader != INVALID_HANDLE_VALUE) {
        CloseHandle(reader);
        return vfileErrInvalidOpenMode;
      }
    }
    return (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
               ? vfileErrFileAccesDenied
               : vfileErrFileNotFound;
  }
  handle_ = handle;
  uint32_t size = 0;
  if (ReadSystemSize(&size) != kOk) {
    // A file past the 2^31 - 1 limit cannot be addressed.
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return vfileErrFileNotFound;
  }
  open_ = 1;
  mode_ = mode;
  size_ = size;
  position_ = 0;
  // The window starts empty at position 0. A buffer set before the file was opened, or kept from
  // an earlier open, stays in use.
  ResetWindow(0);
  return kOk;
}

QRESULT VFile::Create() {
  if (open_) {
    // The content is discarded: nothing to write back.
    dirty_ = 0;
    Close();
  }
  // Delete also clears a read-only attribute, which would make CREATE_ALWAYS fail. Its result is
  // ignored, since the creation below decides the outcome.
  Delete();
  size_ = 0;
  position_ = 0;
  ResetWindow(0);
  if (path_ == nullptr) return vfileErrCantCreateFile;
  HANDLE handle = CreateFileW(path_, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return vfileErrCantCreateFile;
  // Create only leaves an empty file on the disk; the object stays closed until Open is called.
  CloseHandle(handle);
  return kOk;
}

QRESULT VFile::OpenTemp() {
  // SetTempPath marks the file as temporary before the other steps, so when Create or Open fails
  // the destructor still deletes what was made.
  QRESULT result = SetTempPath();
  if (result == kOk) result = Create();
  if (result == kOk) result = Open(2);
  return result;
}

QRESULT VFile::Close() {
  if (!open_) return kOk;
  // The handle is closed even when the write-back fails; the pending bytes are then dropped and
  // the first error is returned. size_ keeps its value, so GetSize still answers after the close.
  QRESULT result = WriteBack();
  ResetWindow(0);
  if (!CloseHandle(handle_) && result == kOk) result = LastError();
  handle_ = INVALID_HANDLE_VALUE;
  open_ = 0;
  mode_ = 0;
  position_ = 0;
  return result;
}

QRESULT VFile::Delete() {
  // The handles are opened without delete sharing, so the file must be closed before DeleteFileW
  // can remove it. The attributes are reset below because a read-only file cannot be deleted
  // either.
  QRESULT result = Close();
  if (path_ != nullptr) {
    if (!SetFileAttributesW(path_, FILE_ATTRIBUTE_NORMAL) && result == kOk) result = LastError();
    if (!DeleteFileW(path_) && result == kOk) result = LastError();
    // The aim is a file that is gone: a file that was never there counts as deleted.
    if (result != kOk && GetFileAttributesW(path_) == INVALID_FILE_ATTRIBUTES) result = kOk;
  }
  if (result == kOk) {
    size_ = 0;
    position_ = 0;
  }
  return result;
}

// ---- Buffer ----

void VFile::ResetWindow(uint32_t start) {
  // The window is the stretch of the file held in buffer_: window_length_ valid bytes from
  // window_start_, at most capacity_. Between calls position_ lies inside it or at its end.
  // Resetting discards the bytes unwritten, so callers run WriteBack first when the bytes matter.
  window_start_ = start;
  window_length_ = 0;
  dirty_ = 0;
}

QRESULT VFile::WriteBack() {
  if (!dirty_ || buffer_ == nullptr) return kOk;
  if (window_length_ != 0) {
    QRESULT result = SystemWrite(window_start_, window_length_, buffer_);
    if (result != kOk) return result;
  }
  // Cleared only after a complete write, so that after a failure the bytes stay pending and the
  // next call tries again.
  dirty_ = 0;
  return kOk;
}

QRESULT VFile::SetBufferSize(uint32_t capacity) {
  if (capacity == capacity_) return kOk;
  // A failed write-back keeps the old buffer and its bytes, so that nothing is lost.
  QRESULT result = WriteBack();
  if (result != kOk) return result;
  delete[] buffer_;
  buffer_ = nullptr;
  capacity_ = 0;
  ResetWindow(position_);
  if (capacity != 0) {
    buffer_ = new (std::nothrow) uint8_t[capacity];
    if (buffer_ == nullptr) {
      // The object goes on working unbuffered after this error, since capacity_ stays 0 and the
      // seek below still runs.
      result = vfileErrMemoryError;
    } else {
      capacity_ = capacity;
    }
  }
  // Unbuffered, the system pointer stands at the position.
  if (capacity_ == 0 && open_) {
    QRESULT seek = SystemSeek(position_);
    if (result == kOk) result = seek;
  }
  return result;
}

QRESULT VFile::FlushBuffer() { return WriteBack(); }

// ---- System transfers ----

QRESULT VFile::CheckOpen() const { return open_ ? kOk : static_cast<QRESULT>(ERROR_INVALID_HANDLE); }

QRESULT VFile::SystemSeek(uint32_t offset) {
  // Offsets stay within 2^31 - 1, so the cast never turns negative and no high half is needed.
  if (SetFilePointer(handle_, static_cast<LONG>(offset), nullptr, FILE_BEGIN) ==
      INVALID_SET_FILE_POINTER) {
    return LastError();
  }
  return kOk;
}

QRESULT VFile::SystemRead(uint32_t offset, uint32_t count, void* buffer, uint32_t* read) {
  *read = 0;
  // Seeking before each transfer means that buffered work does not depend on where the system
  // pointer was left.
  QRESULT result = SystemSeek(offset);
  if (result != kOk) return result;
  DWORD got = 0;
  if (!ReadFile(handle_, buffer, count, &got, nullptr)) return LastError();
  *read = got;
  return kOk;
}

QRESULT VFile::SystemWrite(uint32_t offset, uint32_t count, const void* buffer) {
  QRESULT result = SystemSeek(offset);
  if (result != kOk) return result;
  DWORD put = 0;
  if (!WriteFile(handle_, buffer, count, &put, nullptr)) return LastError();
  // A file write only stops short when the storage is full.
  return put == count ? kOk : static_cast<QRESULT>(ERROR_DISK_FULL);
}

void VFile::ResyncFromSystem() {
  // A failed transfer may still have moved some bytes. Unbuffered, the system pointer matches
  // position_ before the call, so its new place shows how far the transfer came, and the callers
  // report that distance as their count.
  DWORD here = SetFilePointer(handle_, 0, nullptr, FILE_CURRENT);
  if (here != INVALID_SET_FILE_POINTER) position_ = here;
  uint32_t size = 0;
  if (ReadSystemSize(&size) == kOk) size_ = size;
}

// ---- Reading and writing ----

QRESULT VFile::ReadUnbuffered(uint32_t count, uint8_t* buffer, uint32_t* read) {
  DWORD got = 0;
  if (!ReadFile(handle_, buffer, count, &got, nullptr)) {
    QRESULT error = LastError();
    uint32_t before = position_;
    ResyncFromSystem();
    *read = position_ > before ? position_ - before : 0;
    return error;
  }
  position_ += got;
  *read = got;
  // ReadFile succeeds with a short count at the end of the file: with 30 bytes left and 50 asked
  // for, the caller gets 30 and vfileErrEOF.
  return got < count ? vfileErrEOF : kOk;
}

QRESULT VFile::WriteUnbuffered(uint32_t count, const uint8_t* buffer, uint32_t* written) {
  DWORD put = 0;
  if (!WriteFile(handle_, buffer, count, &put, nullptr) || put != count) {
    QRESULT error = put != count && GetLastError() == ERROR_SUCCESS
                        ? static_cast<QRESULT>(ERROR_DISK_FULL)
                        : LastError();
    uint32_t before = position_;
    ResyncFromSystem();
    *written = position_ > before ? position_ - before : 0;
    return error;
  }
  position_ += put;
  // The size grows only when the write passes the end: at size 100, writing 20 bytes at 90 makes
  // it 110, while writing them at 10 leaves it at 100.
  size_ = std::max(size_, position_);
  *written = put;
  return kOk;
}

QRESULT VFile::ReadBuffered(uint32_t count, uint8_t* buffer, uint32_t* read) {
  uint32_t window_end = window_start_ + window_length_;
  if (uint64_t{position_} + count <= window_end) {
    std::memcpy(buffer, buffer_ + (position_ - window_start_), count);
    position_ += count;
    *read = count;
    return kOk;
  }
  QRESULT result = kOk;
  if (uint64_t{position_} + count > size_) {
    // At size 100 and position 90, a request for 20 is cut to 10. Those bytes are still delivered,
    // together with vfileErrEOF.
    count = size_ > position_ ? size_ - position_ : 0;
    result = vfileErrEOF;
  }
  uint32_t done = std::min(count, window_end - position_);
  std::memcpy(buffer, buffer_ + (position_ - window_start_), done);
  uint32_t rest = count - done;
  if (rest != 0) {
    uint32_t at = position_ + done;
    // Pending bytes must be written before the window is dropped or refilled, or they would be
    // lost.
    QRESULT error = WriteBack();
    uint32_t got = 0;
    // A rest that would fill the buffer goes straight to the caller's memory; a smaller one
    // refills the window. With capacity 4096, a full window at 0, position 4000 and count 200, 96
    // bytes come from the window and 104 from a new window at 4096.
    if (error == kOk && rest >= capacity_) {
      error = SystemRead(at, rest, buffer + done, &got);
      done += got;
      ResetWindow(at + got);
    } else if (error == kOk) {
      error = SystemRead(at, capacity_, buffer_, &got);
      if (error == kOk) {
        window_start_ = at;
        window_length_ = got;
        uint32_t take = std::min(rest, got);
        std::memcpy(buffer + done, buffer_, take);
        done += take;
      } else {
        // The failed read may have overwritten part of buffer_, so the old window cannot be kept.
        ResetWindow(at);
      }
    }
    if (error != kOk) {
      result = error;
    } else if (done < count) {
      result = vfileErrEOF;
    }
  }
  // Bytes delivered before an error count: the position and the reported number both include them.
  position_ += done;
  *read = done;
  return result;
}

QRESULT VFile::WriteBuffered(uint32_t count, const uint8_t* buffer, uint32_t* written) {
  uint32_t done = 0;
  QRESULT result = kOk;
  // The limit is the capacity, not the valid length, so a write may extend the window over unused
  // buffer space.
  if (uint64_t{position_} + count <= uint64_t{window_start_} + capacity_) {
    std::memcpy(buffer_ + (position_ - window_start_), buffer, count);
    window_length_ = std::max(window_length_, position_ + count - window_start_);
    dirty_ = 1;
    done = count;
  } else {
    if (dirty_) {
      // A dirty window has to be written anyway, so it is filled up first. With capacity 4096,
      // window start 0, position 4000 and count 200, 96 bytes complete the window and 104 go on to
      // the next one. A clean window is left alone and all bytes go on.
      done = window_start_ + capacity_ - position_;
      std::memcpy(buffer_ + (position_ - window_start_), buffer, done);
      window_length_ = capacity_;
    }
    result = WriteBack();
    if (result == kOk) {
      uint32_t at = position_ + done;
      uint32_t rest = count - done;
      if (rest >= capacity_) {
        result = SystemWrite(at, rest, buffer + done);
        if (result == kOk) {
          done += rest;
          ResetWindow(at + rest);
        } else {
          // The buffer is clean, so the disk holds the whole file: take its size.
          ResetWindow(at);
          uint32_t size = 0;
          if (ReadSystemSize(&size) == kOk) size_ = std::max(size_, size);
        }
      } else {
        uint32_t got = 0;
        // The new window is loaded from the file first, so that the bytes behind the new data are
        // the file's own. If the file has 10 bytes there and 104 are written, the valid length is
        // 104; if it has 4096, the length stays 4096.
        result = SystemRead(at, capacity_, buffer_, &got);
        if (result == kOk) {
          window_start_ = at;
          window_length_ = std::max(got, rest);
          std::memcpy(buffer_, buffer + done, rest);
          dirty_ = 1;
          done += rest;
        } else {
          ResetWindow(at);
        }
      }
    }
  }
  position_ += done;
  size_ = std::max(size_, position_);
  *written = done;
  return result;
}

QRESULT VFile::Read(uint32_t count, void* buffer, uint32_t* read) {
  uint32_t local = 0;
  uint32_t* out = read != nullptr ? read : &local;
  *out = 0;
  // A count of zero succeeds even on a closed file or with a null buffer. Write differs: it checks
  // the handle and the mode first.
  if (count == 0) return kOk;
  if (buffer == nullptr) return generalErrInvalidParameter;
  QRESULT result = CheckOpen();
  if (result != kOk) return result;
  auto* bytes = static_cast<uint8_t*>(buffer);
  return buffer_ != nullptr ? ReadBuffered(count, bytes, out) : ReadUnbuffered(count, bytes, out);
}

QRESULT VFile::Write(uint32_t count, const void* buffer, uint32_t* written) {
  uint32_t local = 0;
  uint32_t* out = written != nullptr ? written : &local;
  *out = 0;
  QRESULT result = CheckOpen();
  if (result != kOk) return result;
  if (mode_ == 1) return vfileErrReadOnly;
  if (count == 0) return kOk;
  if (buffer == nullptr) return generalErrInvalidParameter;
  // This keeps position_ and size_ within 2^31 - 1, which the casts to LONG rely on. At position
  // 2147483640, 7 bytes pass and 8 are refused. The sum is 64-bit so that it cannot wrap.
  if (uint64_t{position_} + count > kMaxFileSize) return ERROR_FILE_TOO_LARGE;
  auto* bytes = static_cast<const uint8_t*>(buffer);
  return buffer_ != nullptr ? WriteBuffered(count, bytes, out) : WriteUnbuffered(count, bytes, out);
}

QRESULT VFile::WriteFill(uint32_t count, uint8_t value) {
  QRESULT result = CheckOpen();
  if (result != kOk) return result;
  if (mode_ == 1) return vfileErrReadOnly;
  if (count == 0) return kOk;
  // One block of at most kChunkSize is written repeatedly, so a large fill needs little memory.
  uint32_t chunk = std::min(count, kChunkSize);
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[chunk]);
  if (block == nullptr) return vfileErrMemoryError;
  std::memset(block.get(), value, chunk);
  while (count != 0 && result == kOk) {
    uint32_t n = std::min(count, chunk);
    result = Write(n, block.get(), nullptr);
    count -= n;
  }
  return result;
}

QRESULT VFile::ReadByte(uint8_t* value) {
  if (value == nullptr) return generalErrInvalidParameter;
  return Read(1, value, nullptr);
}

QRESULT VFile::WriteByte(uint8_t value) { return Write(1, &value, nullptr); }

QRESULT VFile::ReadUInt16(uint16_t* value) {
  if (value == nullptr) return generalErrInvalidParameter;
  uint8_t bytes[2];
  QRESULT result = Read(2, bytes, nullptr);
  // On a short read *value stays untouched, but the position has moved past the bytes that were
  // there: with one byte left, it advances by one.
  if (result != kOk) return result;
  *value = big_endian_ ? static_cast<uint16_t>(ReadBE16(bytes)) : ReadLE16(bytes);
  return kOk;
}

QRESULT VFile::WriteInt16(int16_t value) { return WriteUInt16(static_cast<uint16_t>(value)); }

QRESULT VFile::WriteUInt16(uint16_t value) {
  uint8_t bytes[2];
  // big_endian_ sets the order on disk: 0x1234 is written as 12 34 when it is set and as 34 12
  // otherwise. ReadUInt16 follows the same flag.
  if (big_endian_) {
    WriteBE16(value, bytes);
  } else {
    WriteLE16(value, bytes);
  }
  return Write(2, bytes, nullptr);
}

QRESULT VFile::ReadUInt32(uint32_t* value) {
  if (value == nullptr) return generalErrInvalidParameter;
  uint8_t bytes[4];
  QRESULT result = Read(4, bytes, nullptr);
  if (result != kOk) return result;
  *value = big_endian_ ? ReadBE32(bytes) : ReadLE32(bytes);
  return kOk;
}

QRESULT VFile::WriteUInt32(uint32_t value) {
  uint8_t bytes[4];
  if (big_endian_) {
    WriteBE32(value, bytes);
  } else {
    WriteLE32(value, bytes);
  }
  return Write(4, bytes, nullptr);
}

// ---- Positioning and size ----

QRESULT VFile::MoveTo(uint32_t target) {
  if (buffer_ != nullptr) {
    // A move inside the window touches neither the file nor the pending bytes. Any other target,
    // including the window's end, writes the window back and starts an empty one there.
    if (target >= window_start_ && target < window_start_ + window_length_) {
      position_ = target;
      return kOk;
    }
    QRESULT result = WriteBack();
    // The position and the window are still unchanged here, so the caller can try again.
    if (result != kOk) return result;
    ResetWindow(target);
    position_ = target;
    return kOk;
  }
  QRESULT result = SystemSeek(target);
  if (result == kOk) position_ = target;
  return result;
}

QRESULT VFile::Seek(uint32_t origin, int32_t offset) {
  int64_t base = 0;
  switch (origin) {
    case 0:
      base = 0;
      break;
    case 1:
      base = position_;
      break;
    case 2:
      base = size_;
      break;
    default:
      return vfileErrInvalidSeekMode;
  }
  QRESULT result = CheckOpen();
  if (result != kOk) return result;
  // Computed in 64 bits so that a large offset cannot wrap before the range check. Origin 2 with
  // offset -30 in a file of 100 bytes gives 70.
  int64_t target = base + offset;
  if (target < 0 || target > static_cast<int64_t>(kMaxFileSize)) return vfileErrEOF;
  // Moving past the end lengthens a writable file, with SetSize filling the gap with zeros; a
  // read-only file refuses. A target equal to the size is accepted in both modes.
  if (target > size_) {
    if (mode_ == 1) return vfileErrEOF;
    result = SetSize(static_cast<uint32_t>(target));
    if (result != kOk) return result;
  }
  return MoveTo(static_cast<uint32_t>(target));
}

// An offset above 0x7fffffff turns negative in the cast, and Seek refuses it with vfileErrEOF.
QRESULT VFile::SeekTo(uint32_t offset) { return Seek(0, static_cast<int32_t>(offset)); }

QRESULT VFile::GetPosition(uint32_t* position) const {
  if (position == nullptr) return generalErrInvalidParameter;
  *position = position_;
  return kOk;
}

QRESULT VFile::GetSize(uint32_t* size) const {
  if (size == nullptr) return generalErrInvalidParameter;
  *size = size_;
  return kOk;
}

QRESULT VFile::SetSize(uint32_t size) {
  QRESULT result = CheckOpen();
  if (result != kOk) return result;
  // Refused before the window is touched, so that a read-only file keeps its window whole.
  if (mode_ == 1) return vfileErrReadOnly;
  if (size > kMaxFileSize) return ERROR_FILE_TOO_LARGE;
  uint32_t old_size = size_;
  uint32_t old_position = position_;
  if (buffer_ != nullptr) {
    uint32_t start = window_start_;
    uint32_t length = window_length_;
    uint8_t dirty = dirty_;
    // Bytes past the new end are dropped from the window, or the write-back would put them in the
    // file again. A window at 4096 with 1000 valid bytes keeps 4500 - 4096 = 404 of them when the
    // new size is 4500.
    if (window_start_ >= size) {
      ResetWindow(size);
    } else if (window_start_ + window_length_ > size) {
      window_length_ = size - window_start_;
    }
    result = WriteBack();
    if (result != kOk) {
      // A failed size change leaves the object as it was: the window keeps its bytes and the
      // position stays inside it.
      window_start_ = start;
      window_length_ = length;
      dirty_ = dirty;
      return result;
    }
  }
  result = TruncateTo(size);
  if (result != kOk) {
    // TruncateTo leaves an open file at position 0, so the old position is restored, or the end if
    // the file is now shorter.
    if (open_) MoveTo(std::min(old_position, size_));
    return result;
  }
  if (size > old_size) {
    // The system leaves the bytes past the old end undefined.
    result = MoveTo(old_size);
    // Growing from 100 to 130 writes 30 zeros from position 100.
    if (result == kOk) result = WriteFill(size - old_size, 0);
    if (result != kOk) return result;
  }
  size_ = size;
  return MoveTo(std::min(old_position, size));
}

// Changes the length and leaves the position at 0; SetSize puts the caller's position back and
// zeroes added bytes. 0xFFFFFFFF reports a failed pointer move, and 1 a missing path or a failed
// open or SetEndOfFile.
QRESULT VFile::TruncateTo(uint32_t size) {
  if (size > kMaxFileSize) return ERROR_FILE_TOO_LARGE;
  if (open_ && mode_ == 2) {
    // The object's own handle can write: the file stays held exclusively throughout.
    QRESULT result = WriteBack();
    if (result != kOk) return result;
    ResetWindow(0);
    if (SetFilePointer(handle_, static_cast<LONG>(size), nullptr, FILE_BEGIN) ==
        INVALID_SET_FILE_POINTER) {
      position_ = 0;
      SystemSeek(0);
      return 0xFFFFFFFF;
    }
    if (!SetEndOfFile(handle_)) {
      // Called for the size; the position it takes from the system is replaced by 0 on the next
      // line.
      ResyncFromSystem();
      position_ = 0;
      SystemSeek(0);
      return 1;
    }
    size_ = size;
    position_ = 0;
    return SystemSeek(0);
  }
  // A closed or read-only object has no handle that can write, so a separate one is used, and the
  // object's own must be closed first. The mode is saved because Close sets it to 0, and the last
  // line reopens the file with it.
  uint32_t mode = mode_;
  Close();
  if (path_ == nullptr) return 1;
  HANDLE handle = CreateFileW(path_, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 1;
  if (SetFilePointer(handle, static_cast<LONG>(size), nullptr, FILE_BEGIN) ==
      INVALID_SET_FILE_POINTER) {
    CloseHandle(handle);
    return 0xFFFFFFFF;
  }
  bool ok = SetEndOfFile(handle);
  ok = CloseHandle(handle) && ok;
  if (!ok) return 1;
  size_ = size;
  return mode != 0 ? Open(mode) : kOk;
}

// ---- Moving bytes inside the file ----

QRESULT VFile::ShiftBytes(int32_t distance, uint32_t count) {
  QRESULT result = CheckOpen();
  if (result != kOk) return result;
  // Resolved before the zero test, so that a shift at the end of the file becomes a count of 0 and
  // succeeds without work.
  if (count == kToEnd) count = size_ - position_;
  if (distance == 0 || count == 0) return kOk;
  if (mode_ == 1) return vfileErrReadOnly;
  uint32_t start = position_;
  if (int64_t{start} + distance < 0 || uint64_t{start} + count > size_) return vfileErrEOF;
  if (int64_t{start} + distance + count > static_cast<int64_t>(kMaxFileSize)) {
    return ERROR_FILE_TOO_LARGE;
  }
  uint32_t chunk = std::min(count, kChunkSize);
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[chunk]);
  if (block == nullptr) return vfileErrMemoryError;
  // Up: the last chunk first; down: the first chunk first, so that no byte is overwritten
  // before it has been read.
  uint32_t left = count;
  while (left != 0 && result == kOk) {
    uint32_t n = std::min(chunk, left);
    // With start 100, count 10 and chunks of 4, an upward shift reads 4 bytes at 106, 4 at 102 and
    // 2 at 100. A downward shift reads at 100, 104 and 108.
    uint32_t source = distance > 0 ? start + left - n : start + (count - left);
    result = SeekTo(source);
    if (result == kOk) result = Read(n, block.get(), nullptr);
    // An upward target may lie past the end; Seek then lengthens the file with zeros before the
    // chunk is written.
    if (result == kOk) result = SeekTo(static_cast<uint32_t>(int64_t{source} + distance));
    if (result == kOk) result = Write(n, block.get(), nullptr);
    left -= n;
  }
  // The position returns to the start even after an error, and the earlier error is the one
  // reported. InsertBytes relies on this to write at the right place.
  QRESULT back = SeekTo(start);
  return result != kOk ? result : back;
}

QRESULT VFile::InsertBytes(const void* buffer, uint32_t count) {
  QRESULT result = CheckOpen();
  if (result != kOk) return result;
  if (count == 0) return kOk;
  if (buffer == nullptr) return generalErrInvalidParameter;
  if (mode_ == 1) return vfileErrReadOnly;
  // Checked before anything moves, so a refusal leaves the file unchanged. It also ensures that
  // count fits the signed distance passed to ShiftBytes.
  if (uint64_t{size_} + count > kMaxFileSize) return ERROR_FILE_TOO_LARGE;
  // Inserting XY at 2 in abcdef first moves cdef up by 2, giving abcdcdef, then overwrites the gap
  // to give abXYcdef. The position ends behind the inserted bytes.
  result = ShiftBytes(static_cast<int32_t>(count), kToEnd);
  if (result == kOk) result = Write(count, buffer, nullptr);
  return result;
}

QRESULT VFile::DeleteBytes(uint32_t count) {
  QRESULT result = CheckOpen();
  if (result != kOk) return result;
  if (uint64_t{position_} + count > size_) return vfileErrEOF;
  if (count == 0) return kOk;
  if (mode_ == 1) return vfileErrReadOnly;
  uint32_t start = position_;
  // Deleting 3 bytes at 2 from abcdefgh starts at 5, moves fgh down to give abfghfgh, and then
  // cuts the size to 5, leaving abfgh. When the deletion reaches the end, nothing moves and only
  // the cut remains.
  result = SeekTo(start + count);
  if (result == kOk) result = ShiftBytes(-static_cast<int32_t>(count), kToEnd);
  if (result == kOk) result = SetSize(size_ - count);
  if (result == kOk) result = SeekTo(start);
  return result;
}

QRESULT VFile::CopyChunks(VFile* target, uint8_t* block, uint32_t chunk) {
  QRESULT result = kOk;
  // Reads from the current position, so the caller must first seek to 0. The length is size_,
  // which includes bytes still pending in the source's window; Read writes those back or serves
  // them from the window.
  uint32_t left = size_;
  while (left != 0 && result == kOk) {
    uint32_t n = std::min(chunk, left);
    result = Read(n, block, nullptr);
    if (result == kOk) result = target->Write(n, block, nullptr);
    left -= n;
  }
  return result;
}

QRESULT VFile::CopyTo(VFile* target) {
  if (target == nullptr || target == this) return generalErrInvalidParameter;
  // Emptying a target that names the source would destroy the source.
  if (path_ != nullptr && target->path_ != nullptr && SamePath(path_, target->path_)) {
    return generalErrInvalidParameter;
  }
  if (target->path_ == nullptr) return vfileErrCantCreateFile;
  bool was_open = open_;
  QRESULT result = kOk;
  if (!was_open) {
    // A closed source is opened for reading and closed again before returning. An open one keeps
    // its mode, but its position is moved.
    result = Open(1);
    if (result != kOk) return result;
  }
  uint32_t chunk = std::min(size_, kChunkSize);
  // An empty source gives chunk 0; CopyChunks then skips its loop and the copy stays empty.
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[std::max<uint32_t>(chunk, 1)]);
  if (block == nullptr) {
    // Nothing of the target has been touched yet.
    if (!was_open) Close();
    return vfileErrMemoryError;
  }
  // The copy is written whole into a new file beside the target, which then takes the target's
  // place in one step: a failed or killed copy leaves the target as it was, or no file where
  // there was none.
  VFile copy;
  result = copy.CreateBeside(target->path_);
  if (result == kOk) result = copy.Open(2);
  if (result == kOk) result = Seek(0, 0);
  if (result == kOk) result = CopyChunks(&copy, block.get(), chunk);
  // Written back now, so that a full storage is reported here and not at a later close.
  if (result == kOk) result = copy.FlushBuffer();
  if (copy.open_) {
    // Mode 2 shares the file with nobody, so the copy must be closed before CopyFileW can read it.
    const QRESULT closed = copy.Close();
    if (result == kOk) result = closed;
  }
  if (!was_open) {
    QRESULT closed = Close();
    if (result == kOk) result = closed;
  }
  // Saved before Close sets mode_ to 0, so that the target can be reopened in the same mode.
  const uint32_t target_mode = target->mode_;
  if (result == kOk) result = target->Close();
  if (result == kOk && !CopyFileW(copy.path_, target->path_, FALSE)) result = LastError();
  // path_ is null when CreateBeside made no file, and then there is nothing to delete.
  if (copy.path_ != nullptr) copy.Delete();
  if (result == kOk && target_mode != 0) {
    result = target->Open(target_mode);
    // A target that was open for writing is left at its end, so further writes append.
    if (result == kOk && target_mode == 2) result = target->Seek(2, 0);
  }
  return result;
}

QRESULT VFile::CreateBeside(const WCHAR* neighbour) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const WCHAR* end = neighbour + PathLength(neighbour);
  const WCHAR* slash = end;
  while (slash != neighbour && slash[-1] != u'\\' && slash[-1] != u'/') --slash;
  // The folder part keeps its separator: for C:\d\a.doc it is the 5 characters C:\d\. Without a
  // separator it is empty, and the new name is relative like the neighbour's.
  const size_t folder = static_cast<size_t>(slash - neighbour);
  // ".qrn-copy-" and six letters: the form the programs sweep after a save cut short.
  constexpr char kStem[] = ".qrn-copy-";
  constexpr size_t kStemLength = sizeof(kStem) - 1;
  // Room for the folder, the stem, six letters and the terminator.
  std::unique_ptr<WCHAR[]> path(new (std::nothrow) WCHAR[folder + kStemLength + 7]);
  if (path == nullptr) return vfileErrMemoryError;
  std::copy(neighbour, slash, path.get());
  for (size_t i = 0; i < kStemLength; ++i) path[folder + i] = static_cast<WCHAR>(kStem[i]);
  path[folder + kStemLength + 6] = 0;
  static uint32_t counter = 0;
  // The tick count, the object's address and a counter are mixed, so that copies started within
  // the same tick begin with different names.
  uint32_t seed = static_cast<uint32_t>(GetTickCount()) * 2654435761u ^
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)) ^ (++counter * 40503u);
  for (int attempt = 0; attempt < 64; ++attempt) {
    for (size_t i = 0; i < 6; ++i) {
      seed = seed * 1103515245u + 12345u;
      // The low bits of this kind of generator repeat after short cycles, so the letter is taken
      // from bit 16 upward.
      path[folder + kStemLength + i] = static_cast<WCHAR>(kLetters[(seed >> 16) % 62]);
    }
    // CREATE_NEW fails if the name exists, so testing for the name and claiming it are one step
    // and no existing file is overwritten.
    HANDLE handle = CreateFileW(path.get(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
      QRESULT result = SetPath(path.get());
      if (result != kOk) DeleteFileW(path.get());
      return result;
    }
    // Only a name already taken is worth another try; any other error, such as a folder that
    // refuses new files, would come back each time.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return vfileErrCantCreateFile;
}
