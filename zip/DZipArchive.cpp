/*
 * Reads a zip archive's directory through minizip into a tree of folders and entries, and unpacks
 * single entries into files. Open drops any earlier archive, gets a library handle and lets
 * ReadDirectory build the tree, with AddToTree finding or making the folders of an entry's path.
 * Browsing then works on the tree alone: current_ is the folder that indexes refer to.
 * ExtractEntry returns to the library, where GoToEntry moves its cursor to the entry's recorded
 * position and WriteEntry checks the sizes and copies the data. library_index_ mirrors that
 * cursor, so code that moves the cursor must update it or mark it unknown.
 */
#include "zip/DZipArchive.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/GeneralErrors.h"
#include "common/VFileErrors.h"
#include "host/files/Files.h"
#include "zip/ZipEntryReader.h"
#include "zip/ZipErrors.h"
#include "zip/ZipPaths.h"

namespace zip {

namespace {

// The result when an entry's data ends before its declared size is reached.
constexpr QRESULT kZlibErrInflateError = 0x07371B03;
constexpr uint32_t kNameBufferSize = 1024;
constexpr uint32_t kExtractChunk = 1024;
// Deflate cannot expand a byte of input into more than about 1032 bytes of output.
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr uint64_t kRatioSlack = 1024;
// Free space that an extraction leaves on the target's volume.
constexpr uint64_t kFreeSpaceReserve = 1u << 20;

// Library codes travel in the same type as the program's own results, so a test for one needs the
// same cast, as in ExtractEntry's check for Z_DATA_ERROR.
QRESULT LibraryResult(int code) { return static_cast<QRESULT>(code); }

// Why the library would not open a file: one that cannot be read gives its system error; one
// that starts like an archive or holds an end record's signature where the library looks for
// one (its last 64 KB and 22 bytes) is a damaged archive, or an empty one when that record
// counts nothing; anything else is not an archive.
QRESULT ClassifyUnopenable(const std::string& native) {
  FILE* file = std::fopen(native.c_str(), "rb");
  if (file == nullptr) return static_cast<QRESULT>(ERROR_FILE_NOT_FOUND);
  unsigned char head[4] = {};
  size_t got = std::fread(head, 1, sizeof head, file);
  bool local_header = got == 4 && head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4;
  bool end_record = false;
  bool empty = false;
  // A file that starts with a local header is already known to be damaged, so its tail is not
  // searched.
  if (!local_header && std::fseek(file, 0, SEEK_END) == 0) {
    long size = std::ftell(file);
    // The end record is 22 bytes and the comment after it at most 0xFFFF, so it cannot start
    // earlier than this. A 100-byte file is searched whole.
    long tail = std::min<long>(size, 0xFFFF + 22);
    // ftell gives -1 on failure; the clamp turns that into an empty buffer, and the tail > 0 test
    // below skips the read.
    std::string bytes(static_cast<size_t>(std::max<long>(tail, 0)), '\0');
    if (tail > 0 && std::fseek(file, size - tail, SEEK_SET) == 0 &&
        std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size()) {
      // The last signature is taken, since the same four bytes may also occur in data before the
      // record.
      size_t at = bytes.rfind(std::string("PK\x05\x06", 4));
      end_record = at != std::string::npos;
      // An end record that counts no entries in a directory of no bytes: a valid empty archive
      // (which the library does not open).
      if (end_record && bytes.size() - at >= 22) {
        // Both helpers read little-endian fields. The bytes go through unsigned char so that
        // values of 0x80 and up are not sign-extended, and the 22-byte check keeps the last byte
        // read, at + 15, inside the buffer.
        auto u16 = [&](size_t i) { return static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8; };
        auto u32 = [&](size_t i) { return static_cast<uint32_t>(u16(i)) | static_cast<uint32_t>(u16(i + 2)) << 16; };
        // Offsets 8 and 10 hold the entry counts for this disk and for the whole archive, 12 the
        // directory's size in bytes.
        if (u16(at + 8) == 0 && u16(at + 10) == 0 && u32(at + 12) == 0) empty = true;
      }
    }
  }
  std::fclose(file);
  if (empty) return zipErrEmptyArchive;
  return local_header || end_record ? LibraryResult(UNZ_BADZIPFILE) : zipErrNotAnArchive;
}

}  // namespace

// The lists hold plain pointers, so the objects are deleted here. Deleting a child runs this
// destructor again, which is how deleting the root frees the whole tree; pointers into it, such as
// current_ and saved_, are then invalid.
DZipFolder::~DZipFolder() {
  for (uint32_t i = 0; i < folders.Count(); ++i) {
    DZipFolder* child = nullptr;
    if (folders.GetAt(i, &child) == kOk) delete child;
  }
  for (uint32_t i = 0; i < entries.Count(); ++i) {
    DZipEntry* entry = nullptr;
    if (entries.GetAt(i, &entry) == kOk) delete entry;
  }
}

bool FolderHasEncryptedEntries(DZipFolder* folder) {
  if (folder == nullptr) return false;
  // The folder's own entries come first, then the folders below by recursion; the first hit ends
  // the search.
  for (uint32_t i = 0; i < folder->entries.Count(); ++i) {
    DZipEntry* entry = nullptr;
    if (folder->entries.GetAt(i, &entry) == kOk && entry->encrypted != 0) return true;
  }
  for (uint32_t i = 0; i < folder->folders.Count(); ++i) {
    DZipFolder* child = nullptr;
    if (folder->folders.GetAt(i, &child) == kOk && FolderHasEncryptedEntries(child)) return true;
  }
  return false;
}

// True when `size` bytes can be written into the folder of `target_path` and leave the
// reserve free.  A volume that cannot be asked does not stop the extraction.
bool FitsFreeSpace(const WCHAR* target_path, uint64_t size) {
  if (target_path == nullptr) return true;
  uint32_t length = 0;
  uint32_t split = 0;
  // split ends up just behind the last separator: "C:\a\b.txt" gives 5 and the folder "C:\a\".
  while (target_path[length] != 0) {
    if (target_path[length] == u'\\' || target_path[length] == u'/') split = length + 1;
    ++length;
  }
  std::u16string folder(target_path, split == 0 ? 0 : split);
  // A bare file name has no folder part and is written to the current directory, so that volume is
  // asked.
  if (folder.empty()) folder = u".";
  ULARGE_INTEGER free_to_caller{};
  if (!GetDiskFreeSpaceExW(folder.c_str(), &free_to_caller, nullptr, nullptr)) return true;
  // A file of 5 MB needs 6 MB free. The sum is 64-bit, so a 32-bit entry size cannot make it wrap.
  return size + kFreeSpaceReserve <= free_to_caller.QuadPart;
}

// GetArchivePath hands out this buffer, so it must be a terminated string even before the first
// Open.
DZipArchive::DZipArchive() { std::memset(archive_path_, 0, sizeof(archive_path_)); }

DZipArchive::~DZipArchive() { CloseIfOpen(); }

QRESULT DZipArchive::Open(const WCHAR* path) {
  if (handle_ != nullptr || root_ != nullptr) {
    QRESULT result = Close();
    if (result != kOk) return result;
  }
  // Checked after the earlier archive is closed, so a null path still closes it.
  if (path == nullptr) return generalErrInvalidParameter;
  uint32_t length = 0;
  while (path[length] != 0) ++length;
  if (length > kMaxPathChars) return generalErrInvalidParameter;
  // The terminator is copied too, so length + 1 characters have to fit in archive_path_.
  std::memcpy(archive_path_, path, (length + 1) * sizeof(WCHAR));
  // The library takes the host's own path (UTF-8 with slashes).
  std::string native = host::NativePath(path);
  handle_ = native.empty() ? nullptr : unzOpen(native.c_str());
  if (handle_ == nullptr) {
    return native.empty() ? generalErrMemoryError : ClassifyUnopenable(native);
  }
  // ReadDirectory runs the cursor through the entries without tracking it. Left unknown here, the
  // index makes the first extraction start again from the first entry.
  library_index_ = UINT32_MAX;
  return ReadDirectory();
}

QRESULT DZipArchive::Close() {
  if (handle_ != nullptr) unzClose(handle_);
  handle_ = nullptr;
  std::memset(archive_path_, 0, sizeof(archive_path_));
  delete root_;
  // current_ and saved_ point into the tree just deleted, so they are cleared together with root_.
  // The callback stays set for the next archive.
  root_ = current_ = saved_ = nullptr;
  library_index_ = UINT32_MAX;
  return kOk;
}

QRESULT DZipArchive::CloseIfOpen() { return root_ != nullptr ? Close() : kOk; }

QRESULT DZipArchive::ReadDirectory() {
  unz_global_info global{};
  int code = unzGetGlobalInfo(handle_, &global);
  if (code != UNZ_OK) return LibraryResult(code);
  uint32_t total = static_cast<uint32_t>(global.number_entry);
  // Progress is reported about once per percent: 250 entries give a step of 2. The minimum of 1
  // keeps the modulo below from dividing by zero when there are fewer than 100.
  uint32_t step = std::max<uint32_t>(total / 100, 1);
  code = unzGoToFirstFile(handle_);
  root_ = new (std::nothrow) DZipFolder;
  if (root_ == nullptr) return generalErrMemoryError;
  if (root_->name.SetWide(u"/", 1, kVStringUtf16LE) != kOk) return generalErrMemoryError;
  current_ = root_;
  char name_bytes[kNameBufferSize];
  VString entry_path, folder_part, name;
  // done counts directory positions, including entries that add just a folder, so it matches the
  // steps GoToEntry takes later.
  for (uint32_t done = 0; code == UNZ_OK; ++done) {
    unz_file_info info{};
    code = unzGetCurrentFileInfo(handle_, &info, name_bytes, kNameBufferSize - 1, nullptr, 0,
                                 nullptr, 0);
    if (code != UNZ_OK) break;
    // Names of 1024 bytes or more are cut to 1023.
    uint32_t name_length = static_cast<uint32_t>(std::min<uLong>(info.size_filename, kNameBufferSize - 1));
    QRESULT result = DecodeEntryName(name_bytes, name_length, static_cast<uint16_t>(info.flag), &entry_path);
    if (result == kOk) result = SplitZipPath(entry_path, &folder_part, &name);
    if (result == kOk) result = AddToTree(folder_part);
    if (result != kOk) return result;
    // An entry whose path has no last component adds its folders and nothing else.
    if (name.GetLength() != 0) {
      DZipEntry* entry = new (std::nothrow) DZipEntry;
      if (entry == nullptr || entry->name.Assign(name) != kOk) {
        // entry may be null here, which delete accepts.
        delete entry;
        return generalErrMemoryError;
      }
      // The sizes are cut to 32 bits; CheckDeclaredSizes asks the library for the full values
      // before anything is extracted.
      entry->compressed_size = static_cast<uint32_t>(info.compressed_size);
      entry->uncompressed_size = static_cast<uint32_t>(info.uncompressed_size);
      entry->archive_index = done;
      entry->encrypted = info.flag & 1u;
      // From a successful Append on, the folder owns the entry; until then it must be deleted
      // here.
      if (current_->entries.Append(entry) != kOk) {
        delete entry;
        return generalErrMemoryError;
      }
    }
    code = unzGoToNextFile(handle_);
    // A directory holding more entries than its end record declares (none, even) reports no
    // progress beyond 100.
    if (callback_ != nullptr && (done + 1) % step == 0 && done < total) {
      // done < total also rules out a division by zero when the end record declares no entries.
      // The product is 64-bit because done + 1 times 100 would overflow 32 bits above 42,949,672.
      result = callback_->OnProgress(static_cast<uint32_t>((uint64_t{done + 1} * 100) / total));
      if (result != kOk) return result;
    }
  }
  // Running off the end of the list is the normal way out; another code is a real error.
  if (code != UNZ_END_OF_LIST_OF_FILE) return LibraryResult(code);
  // AddToTree left current_ in the last entry's folder, while browsing has to start at the root.
  current_ = root_;
  return kOk;
}

QRESULT DZipArchive::AddToTree(const VString& folder_part) {
  // Walks down from the root and leaves current_ in the folder that the path names, which is where
  // ReadDirectory appends the entry. Text behind the last slash is ignored. "a//b/" gives "a", an
  // empty component that is skipped, and "b" inside "a".
  current_ = root_;
  uint32_t length = folder_part.GetLength();
  VString component;
  uint32_t start = 0;
  for (uint32_t i = 0; i < length; ++i) {
    if (folder_part.GetCharAt(i) != u'/') continue;
    QRESULT result = component.SetSubstring(folder_part, start, i - start);
    if (result != kOk) return result;
    start = i + 1;
    // Empty and "." components (a leading "/", "//", "/./") name no folder of their own.
    uint32_t n = component.GetLength();
    if (n == 0 || (n == 1 && component.GetCharAt(0) == u'.')) continue;
    DZipFolder* found = nullptr;
    for (uint32_t f = 0; f < current_->folders.Count(); ++f) {
      DZipFolder* child = nullptr;
      // MatchFolderName decides what counts as the same name; a match keeps the spelling of the
      // folder that came first.
      if (current_->folders.GetAt(f, &child) == kOk && MatchFolderName(child->name, component)) {
        found = child;
        break;
      }
    }
    if (found == nullptr) {
      found = new (std::nothrow) DZipFolder;
      if (found == nullptr || found->name.Assign(component) != kOk) {
        delete found;
        return generalErrMemoryError;
      }
      // GoUp and GetFolderPath climb by this link, and a null parent marks the root.
      found->parent = current_;
      if (current_->folders.Append(found) != kOk) {
        delete found;
        return generalErrMemoryError;
      }
    }
    current_ = found;
  }
  return kOk;
}

// Counts the direct subfolders of the current folder, not those further down.
QRESULT DZipArchive::GetFolderCount(uint32_t* count) const {
  if (current_ == nullptr) return generalErrNotInitialized;
  if (count == nullptr) return generalErrInvalidParameter;
  *count = current_->folders.Count();
  return kOk;
}

QRESULT DZipArchive::GetEntryCount(uint32_t* count) const {
  if (current_ == nullptr) return generalErrNotInitialized;
  if (count == nullptr) return generalErrInvalidParameter;
  *count = current_->entries.Count();
  return kOk;
}

QRESULT DZipArchive::GetFolderName(uint32_t index, VString* name) const {
  if (name == nullptr) return generalErrInvalidParameter;
  if (current_ == nullptr) return generalErrNotInitialized;
  DZipFolder* folder = nullptr;
  if (index >= current_->folders.Count() || current_->folders.GetAt(index, &folder) != kOk) {
    return generalErrIndexOutOfRange;
  }
  return name->Assign(folder->name);
}

// Each output may be null when the caller does not need it; without a name the result is kOk once
// the index is valid.
QRESULT DZipArchive::GetEntryInfo(uint32_t index, VString* name, uint32_t* compressed_size,
                                  uint32_t* uncompressed_size) const {
  if (current_ == nullptr) return generalErrNotInitialized;
  DZipEntry* entry = nullptr;
  if (index >= current_->entries.Count() || current_->entries.GetAt(index, &entry) != kOk) {
    return generalErrIndexOutOfRange;
  }
  if (compressed_size != nullptr) *compressed_size = entry->compressed_size;
  if (uncompressed_size != nullptr) *uncompressed_size = entry->uncompressed_size;
  return name != nullptr ? name->Assign(entry->name) : kOk;
}

QRESULT DZipArchive::EnterFolder(uint32_t index) {
  if (current_ == nullptr) return generalErrNotInitialized;
  DZipFolder* folder = nullptr;
  if (index >= current_->folders.Count() || current_->folders.GetAt(index, &folder) != kOk) {
    return generalErrIndexOutOfRange;
  }
  // Indexes the caller got before this call belong to the old folder and must be fetched again.
  current_ = folder;
  return kOk;
}

QRESULT DZipArchive::GoUp() {
  // At the root this does nothing and still returns kOk; IsAtRoot tells the difference.
  if (current_ != nullptr && current_->parent != nullptr) current_ = current_->parent;
  return kOk;
}

QRESULT DZipArchive::SaveAndGoToRoot() {
  // One folder is remembered: a second call before RestoreFolder replaces it.
  saved_ = current_;
  current_ = root_;
  return kOk;
}

QRESULT DZipArchive::RestoreFolder() {
  // With nothing saved it moves up one level instead. The saved folder is used up below, so a
  // second call in a row also goes up.
  if (saved_ == nullptr) return GoUp();
  current_ = saved_;
  saved_ = nullptr;
  return kOk;
}

QRESULT DZipArchive::GetFolderPath(VString* path) const {
  if (path == nullptr) return generalErrInvalidParameter;
  QRESULT result = path->SetWide(u"/", 1, kVStringUtf16LE);
  if (result != kOk || current_ == nullptr) return result;
  // Collect the folders from here up to the root, then append them from the root down.
  DLinkedList<DZipFolder*> chain;
  // Each folder is put in front of the one below it, which turns the climb into top-down order.
  // The root is left out because path already starts with its "/"; folder b inside a gives
  // "/a/b/".
  for (DZipFolder* f = current_; f != nullptr && f->parent != nullptr; f = f->parent) {
    result = chain.InsertAt(0, f);
    if (result != kOk) return result;
  }
  for (uint32_t i = 0; i < chain.Count(); ++i) {
    DZipFolder* f = nullptr;
    chain.GetAt(i, &f);
    // The conversion works on a copy, so the name in the tree keeps its own kind.
    VString name;
    result = name.Assign(f->name);
    if (result == kOk && name.GetKind() != kVStringUtf16LE) result = name.ConvertTo(kVStringUtf16LE);
    if (result == kOk) result = path->Append(name);
    if (result == kOk) result = path->AppendWideChar(u'/', kVStringUtf16LE);
    if (result != kOk) return result;
  }
  return kOk;
}

uint32_t DZipArchive::HasEncryptedEntries() const {
  // Looks from the current folder downwards, so the answer depends on where the caller stands.
  return FolderHasEncryptedEntries(current_) ? 1 : 0;
}

QRESULT DZipArchive::GoToEntry(uint32_t archive_index) {
  // The library steps forward one entry at a time. Going from entry 2 to 5 takes three steps,
  // going back to 2 restarts at the first, and asking for the same entry again, as after a wrong
  // password, moves nothing.
  if (library_index_ == UINT32_MAX || archive_index < library_index_) {
    int code = unzGoToFirstFile(handle_);
    if (code != UNZ_OK) {
      library_index_ = UINT32_MAX;
      return code == UNZ_END_OF_LIST_OF_FILE ? generalErrIndexOutOfRange : LibraryResult(code);
    }
    library_index_ = 0;
  }
  while (library_index_ < archive_index) {
    int code = unzGoToNextFile(handle_);
    if (code != UNZ_OK) {
      // After a failed step the cursor's place is uncertain, so the next call has to start over.
      library_index_ = UINT32_MAX;
      return code == UNZ_END_OF_LIST_OF_FILE ? generalErrIndexOutOfRange : LibraryResult(code);
    }
    ++library_index_;
  }
  return kOk;
}

// Sizes that no honest entry has (a zip bomb's declared sizes) are refused as a damaged
// archive before anything is written; sizes beyond the target volume's free space as
// running out of storage.
QRESULT DZipArchive::CheckDeclaredSizes(const DZipEntry& entry, const VFile& target) const {
  unz_file_info info{};
  // Asks about the library's current entry, so GoToEntry must have succeeded for this same entry
  // first.
  int code = unzGetCurrentFileInfo(handle_, &info, nullptr, 0, nullptr, 0, nullptr, 0);
  if (code != UNZ_OK) return LibraryResult(code);
  uint64_t compressed = info.compressed_size;
  uint64_t uncompressed = entry.uncompressed_size;
  // Sizes beyond the classic format's 32 bits (zip64) are not supported: refused rather
  // than cut short.
  if (info.uncompressed_size > UINT32_MAX || compressed > UINT32_MAX) return generalErrNotImplemented;
  // Method 0 is stored data. Encryption adds a header to it, so the compressed size may be the
  // larger one, but not the smaller.
  if (info.compression_method == 0 && uncompressed > compressed) {
    return LibraryResult(UNZ_BADZIPFILE);
  }
  // Ten compressed bytes may declare up to 10 * 1032 + 1024 = 11344 bytes.
  if (info.compression_method == Z_DEFLATED && uncompressed > compressed * kMaxDeflateRatio + kRatioSlack) {
    return LibraryResult(UNZ_BADZIPFILE);
  }
  if (!FitsFreeSpace(target.GetPath(), uncompressed)) return vfileErrOutOfStorageSpace;
  return kOk;
}

// Writes the current entry into the target; any failure leaves no target file behind.
QRESULT DZipArchive::WriteEntry(const DZipEntry& entry, const char* password, VFile* target) {
  // The size checks and the reader's opening come before the target is touched, so a refusal there
  // leaves an existing file in place.
  QRESULT result = CheckDeclaredSizes(entry, *target);
  if (result != kOk) return result;
  ZipEntryReader reader;
  int code = reader.Open(handle_, entry.encrypted != 0 ? password : nullptr);
  if (code != UNZ_OK) return LibraryResult(code);
  result = target->Delete();
  if (result == kOk) result = target->Create();
  if (result == kOk) result = target->Open(2);
  if (result == kOk) result = target->SetBufferSize(1u << 16);
  uint8_t buffer[kExtractChunk];
  uint32_t size = entry.uncompressed_size;
  uint32_t total = 0;
  while (result == kOk && total < size) {
    // Asks for no more than the declared size: 2500 bytes are read as 1024, 1024 and 452. An entry
    // of size 0 skips the loop and gives an empty file.
    int n = reader.Read(buffer, std::min<uint32_t>(kExtractChunk, size - total));
    if (n == 0) {
      result = kZlibErrInflateError;
      break;
    }
    if (n < 0) {
      result = LibraryResult(n);
      break;
    }
    uint32_t written = 0;
    result = target->Write(static_cast<uint32_t>(n), buffer, &written);
    if (result != kOk) break;
    total += static_cast<uint32_t>(n);
    if (callback_ != nullptr && total % 2048 == 0) {
      result = callback_->OnProgress(static_cast<uint32_t>((uint64_t{total} * 100) / size));
    }
  }
  // Most sizes do not end on a multiple of 2048, so the final 100 is sent separately.
  if (result == kOk && callback_ != nullptr) result = callback_->OnProgress(100);
  // Reader and target are closed after failures too, and an error from closing counts if nothing
  // failed before it. The target is closed before it is deleted.
  code = reader.Close();
  if (result == kOk && code != UNZ_OK) result = LibraryResult(code);
  QRESULT closed = target->Close();
  if (result == kOk) result = closed;
  if (result != kOk) target->Delete();
  return result;
}

QRESULT DZipArchive::ExtractEntry(uint32_t index, VFile* target) {
  if (current_ == nullptr) return generalErrNotInitialized;
  DZipEntry* entry = nullptr;
  if (index >= current_->entries.Count() || current_->entries.GetAt(index, &entry) != kOk) {
    return generalErrIndexOutOfRange;
  }
  if (target == nullptr) return generalErrInvalidParameter;
  uint8_t cancelled = 0;
  char* password = nullptr;
  if (entry->encrypted != 0) {
    if (callback_ == nullptr) {
      // With nobody to ask, an encrypted entry is treated as cancelled.
      cancelled = 1;
    } else {
      QRESULT result = callback_->AskPassword(entry, 0, &cancelled, &password);
      if (result != kOk || (cancelled == 0 && password == nullptr)) {
        std::free(password);
        return result != kOk ? result : generalErrNULLPointer;
      }
    }
  }
  QRESULT result = kOk;
  for (;;) {
    if (cancelled != 0) {
      // Cancelling returns kOk although no file was written, so success alone does not tell the
      // caller that the target exists.
      result = kOk;
      break;
    }
    result = GoToEntry(entry->archive_index);
    if (result != kOk) break;
    result = WriteEntry(*entry, password, target);
    // A data error on an encrypted entry is taken as a wrong password. Other results, and a data
    // error on a plain entry, end the loop.
    if (result != LibraryResult(Z_DATA_ERROR) || entry->encrypted == 0) break;
    // A wrong password: ask again.
    if (callback_ == nullptr) {
      cancelled = 1;
      continue;
    }
    std::free(password);
    // Cleared so that a callback that sets nothing leaves null, not the freed pointer, for the
    // checks and the free below.
    password = nullptr;
    result = callback_->AskPassword(entry, 1, &cancelled, &password);
    if (result != kOk) break;
    if (cancelled == 0 && password == nullptr) {
      result = generalErrNULLPointer;
      break;
    }
  }
  std::free(password);
  return result;
}

}  // namespace zip
