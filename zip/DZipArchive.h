// The zip program's archive engine: an archive's central directory as a folder tree that
// is walked folder by folder, and extraction of single entries (asking for passwords of
// encrypted ones through the callback).
#pragma once

#include <minizip/unzip.h>

#include <cstdint>

#include "common/DLinkedList.h"
#include "common/ResultCode.h"
#include "common/VFile.h"
#include "common/VString.h"
#include "host/base/Types.h"

namespace zip {

struct DZipEntry {
  VString name;  // last component of the entry's path
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t archive_index = 0;  // position in the central directory, from 0
  uint32_t encrypted = 0;      // bit 0 of the general-purpose flag
};

struct DZipFolder {
  DZipFolder() = default;
  ~DZipFolder();
  DZipFolder(const DZipFolder&) = delete;
  DZipFolder& operator=(const DZipFolder&) = delete;

  VString name;  // one path component; "/" for the root
  DZipFolder* parent = nullptr;
  DLinkedList<DZipFolder*> folders;  // owned, in order of first appearance
  DLinkedList<DZipEntry*> entries;   // owned, in central-directory order
};

class IZipEngineCallback {
 public:
  // retry: 0 first request, 1 after a wrong password.  password: malloc'd zero-terminated
  // Windows-1252 text owned by the engine afterwards (or left null).  Non-zero ends the
  // extraction.
  virtual QRESULT AskPassword(DZipEntry* entry, uint32_t retry, uint8_t* cancelled,
                              char** password) = 0;
  // Non-zero leaves that file's entry empty and ends the packing with that code.
  virtual QRESULT OnEntryStart(const VString& name) = 0;
  // percent 0 to 100; non-zero ends the running operation with that code.
  virtual QRESULT OnProgress(uint32_t percent) = 0;

 protected:
  ~IZipEngineCallback() = default;
};

class DZipArchive {
 public:
  DZipArchive();
  ~DZipArchive();
  DZipArchive(const DZipArchive&) = delete;
  DZipArchive& operator=(const DZipArchive&) = delete;

  void SetCallback(IZipEngineCallback* callback) { callback_ = callback; }
  IZipEngineCallback* GetCallback() const { return callback_; }

  // A file the library does not open gives what it is: its system error when it cannot be
  // read, zipErrEmptyArchive, UNZ_BADZIPFILE (damaged) or zipErrNotAnArchive (zip/ZipErrors.h).
  QRESULT Open(const WCHAR* path);
  QRESULT Close();
  QRESULT CloseIfOpen();
  bool IsOpen() const { return root_ != nullptr; }
  const WCHAR* GetArchivePath() const { return archive_path_; }

  QRESULT GetFolderCount(uint32_t* count) const;
  QRESULT GetEntryCount(uint32_t* count) const;
  QRESULT GetFolderName(uint32_t index, VString* name) const;
  QRESULT GetEntryInfo(uint32_t index, VString* name, uint32_t* compressed_size,
                       uint32_t* uncompressed_size) const;
  QRESULT EnterFolder(uint32_t index);
  QRESULT GoUp();
  QRESULT SaveAndGoToRoot();
  QRESULT RestoreFolder();
  QRESULT GetFolderPath(VString* path) const;
  uint32_t HasEncryptedEntries() const;
  bool IsAtRoot() const { return current_ == root_; }

  QRESULT ExtractEntry(uint32_t index, VFile* target);

 private:
  QRESULT ReadDirectory();
  QRESULT AddToTree(const VString& folder_part);
  QRESULT GoToEntry(uint32_t archive_index);
  QRESULT CheckDeclaredSizes(const DZipEntry& entry, const VFile& target) const;
  QRESULT WriteEntry(const DZipEntry& entry, const char* password, VFile* target);

  WCHAR archive_path_[260];
  unzFile handle_ = nullptr;
  DZipFolder* root_ = nullptr;
  DZipFolder* current_ = nullptr;
  DZipFolder* saved_ = nullptr;
  IZipEngineCallback* callback_ = nullptr;
  // Central-directory position of the library's current entry; UINT32_MAX when unknown.
  uint32_t library_index_ = UINT32_MAX;
};

// Whether an entry of `folder` or of any folder below it is encrypted.
bool FolderHasEncryptedEntries(DZipFolder* folder);
// Whether `size` bytes fit on the volume of a target path with a reserve left free.
bool FitsFreeSpace(const WCHAR* target_path, uint64_t size);

}  // namespace zip
