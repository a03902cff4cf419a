// The package model's session: suspending it, resuming a suspended session, and recovering an
// interrupted one from its change logs: the change files of the parts are gathered into one
// archive, the parts come back from the document with them, and every committed change is
// redone.
#include <minizip/zip.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/VFileErrors.h"
#include "common/ZipArchive.h"
#include "common/ZipReader.h"
#include "host/files/Files.h"
#include "slides/app/IPlatformExtender.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/ppt/DViewPosition.h"
#include "slides/ppt/SessionFiles.h"
#include "slides/pptx/DXmlHelpers.h"
#include "slides/pptx/DXmlPowerPointFile.h"

namespace slides {

namespace {

constexpr uint32_t kCopyChunk = 60000;
constexpr char kBuildTail[] = ".new";  // the change archive while it is built

struct SavedStateHeader {
  uint32_t version = 0;
  uint16_t state = 0;
  uint32_t committed = 0;
  uint32_t next_number = 0;
};

QRESULT BindSession(IPlatformExtender* platform, VFile* file, const char* prefix,
                    const std::string& base) {
  return PlatformSetTempFilePath(platform, file, (std::string(prefix) + base).c_str());
}

uint32_t SizeOf(VFile* file) {
  uint8_t exists = 0;
  uint32_t size = 0;
  if (file->Exists(&exists) != kOk || !exists) return 0;
  if (file->Open(1) == kOk) {
    file->GetSize(&size);
    file->Close();
  }
  return size;
}

void RemoveIfThere(VFile* file) {
  uint8_t exists = 0;
  if (file->Exists(&exists) == kOk && exists) file->Delete();
}

QRESULT ReadSavedStateHeader(IPlatformExtender* platform, const char* prefix,
                             SavedStateHeader* header) {
  VFile file;
  QRESULT rc = BindSession(platform, &file, prefix, kSavedStateName);
  if (rc == kOk) rc = file.Open(1);
  if (rc != kOk) return rc;
  uint32_t count = 0, slide = 0;
  rc = file.ReadUInt32(&header->version);
  if (rc == kOk && header->version > 2) rc = lndmErrWorkingFileIsTooNew;
  if (rc == kOk) rc = file.ReadUInt16(&header->state);
  if (rc == kOk) rc = file.ReadUInt32(&header->committed);
  if (rc == kOk) rc = file.ReadUInt32(&count);
  if (rc == kOk) rc = file.ReadUInt32(&slide);
  // The temporary counter comes later and is written when first used.
  if (rc == kOk && file.ReadUInt32(&header->next_number) != kOk) header->next_number = 0;
  file.Close();
  if (rc == vfileErrEOF) rc = lndmErrInvalidChangeData;
  return rc;
}

// Adds the file's bytes as a deflated entry (level 1).
QRESULT AddFileToZip(qrnzip::ZipHandle* writer, VFile* file, const std::string& name,
                     uint8_t* buffer) {
  QRESULT rc = file->Open(1);
  if (rc != kOk) return rc;
  zip_fileinfo info{};
  int zipped = qrnzip::zipOpenNewFileInZip3(writer, name.c_str(), &info, nullptr, 0, nullptr, 0,
                                            nullptr, Z_DEFLATED, 1, 0, -MAX_WBITS, 8,
                                            Z_DEFAULT_STRATEGY, nullptr, 0);
  while (zipped == ZIP_OK && rc == kOk) {
    uint32_t got = 0;
    rc = file->Read(kCopyChunk, buffer, &got);
    if (rc == vfileErrEOF) rc = kOk;
    if (rc != kOk || got == 0) break;
    zipped = qrnzip::zipWriteInFileInZip(writer, buffer, got);
  }
  if (zipped == ZIP_OK && rc == kOk) zipped = qrnzip::zipCloseFileInZip(writer);
  file->Close();
  if (rc == kOk && zipped != ZIP_OK) rc = vfileErrCantCreateFile;
  return rc;
}

}  // namespace

// --- suspending -------------------------------------------------------------------------------

QRESULT DXmlPowerPointFile::Suspend(DViewPosition* position) {
  if (store_ == nullptr || !generic_open_) return generalErrNotInitialized;
  QRESULT rc = FlushParts();
  if (rc == kOk) rc = saved_state_.SetState(kStateSuspending);
  // Every modified part goes to "archive.qrn" and the table to "TempFileCache.qrn"; then the
  // parts let go of their streams and the working copies go.
  if (rc == kOk) rc = store_->WriteTempFileCache();
  if (rc == kOk) {
    ReleaseAll();
    rc = store_->FlushAll(1, 0);
  }
  if (rc == kOk && position != nullptr) rc = saved_state_.WriteViewPosition(*position);
  if (rc == kOk) rc = saved_state_.SetState(kStateSuspended);
  prefix_[0] = 0;
  checksum_ = 0;
  if (rc != kOk) return rc;
  store_->Destroy();
  store_.reset();
  if (zip_ != nullptr) qrnzip::unzClose(zip_);
  zip_ = nullptr;
  rc = generic_change_.Close(0);
  generic_open_ = false;
  const QRESULT closed = saved_state_.CloseFile(0);
  // The files stay for the next start: the model lets go of them without discarding them.
  saved_state_.ReleaseFile();
  return rc != kOk ? rc : closed;
}

// --- session files ----------------------------------------------------------------------------

QRESULT DXmlPowerPointFile::DeleteSessionFiles(uint32_t last_number) {
  VFile file;
  for (const char* base : {kTempFileCacheName, kSavedStateName, kGenericChangeName, kArchiveName,
                           kInsertArchiveName, kChangeArchiveName, kSaveCopyName}) {
    QRESULT rc = DeleteTempFile(platform_, base, prefix_);
    if (rc != kOk) return rc;
  }
  // A copy of a session archive left by a kill.
  for (const char* base : {kArchiveName, kInsertArchiveName, kChangeArchiveName}) {
    QRESULT rc = DeleteTempFile(platform_, (std::string(base) + kBuildTail).c_str(), prefix_);
    if (rc != kOk) return rc;
  }
  for (uint32_t i = 0; i <= last_number; ++i) {
    for (const char* extension : {".qrn", ".chg"}) {
      QRESULT rc =
          DeleteTempFile(platform_, DXmlPartStore::TemporaryName(i, extension).c_str(), prefix_);
      if (rc != kOk) return rc;
    }
  }
  return kOk;
}

QRESULT DXmlPowerPointFile::DeleteSessionFiles(IPlatformExtender* platform, const int32_t ids[2]) {
  if (platform == nullptr || ids == nullptr) return lndmErrNULLPointer;
  platform_ = platform;
  std::snprintf(prefix_, sizeof(prefix_), "%d", int(ids[0]));
  SavedStateHeader header;
  uint8_t present = 0;
  QRESULT rc = TempFileExists(platform, kSavedStateName, prefix_, 0, &present);
  if (rc == kOk && present && ReadSavedStateHeader(platform, prefix_, &header) != kOk)
    header.next_number = 0;
  if (rc == kOk) rc = DeleteSessionFiles(std::max<uint32_t>(header.next_number, 256));
  prefix_[0] = 0;
  return rc;
}

// --- resuming ---------------------------------------------------------------------------------

QRESULT DXmlPowerPointFile::Resume(VFile* file, IPlatformExtender* platform, const int32_t ids[2],
                                   DViewPosition* position, uint8_t* handled) {
  if (file == nullptr || platform == nullptr || ids == nullptr) return lndmErrNULLPointer;
  platform_ = platform;
  IResourceManager* resources = platform->GetResourceManager();
  std::snprintf(prefix_, sizeof(prefix_), "%d", int(ids[0]));
  checksum_ = uint32_t(ids[1]);
  if (handled != nullptr) *handled = 0;
  uint32_t kind = 0;
  QRESULT rc = ProbePackage(file, &kind);
  if (rc != kOk) return rc;
  if (kind != 1) return lndmErrFileNotRecognized;
  uint32_t digest = 0;
  rc = FileDigest(file, &digest);
  uint8_t state_present = 0, log_present = 0;
  if (rc == kOk) rc = TempFileExists(platform, kSavedStateName, prefix_, 0, &state_present);
  if (rc == kOk) rc = TempFileExists(platform, kGenericChangeName, prefix_, 1, &log_present);
  if (rc != kOk) return rc;
  const bool journal = state_present && log_present;
  SavedStateHeader header;
  header.next_number = 256;
  if (journal) {
    rc = ReadSavedStateHeader(platform, prefix_, &header);
    if (rc != kOk) return rc;
    header.next_number = std::max<uint32_t>(header.next_number, 256);
  }
  auto afresh = [&]() -> QRESULT {
    QRESULT removed = DeleteSessionFiles(header.next_number);
    return removed != kOk ? removed : Open(file, platform, 0);
  };
  uint32_t answer = 0;
  if (digest != checksum_) {
    // The document changed since the session: its edits belong to another file.
    if (resources == nullptr) {
      if (handled != nullptr) *handled = 1;
      return vfileErrFileNotFound;
    }
    rc = resources->ShowResourceMessage(kMessageFileChanged, &answer);
    if (rc == kOk && answer == 1) return afresh();
    if (handled != nullptr) *handled = 1;
    return rc;
  }
  if (journal && header.state == kStateSuspended) {
    rc = BindDocument(file);
    if (rc == kOk) rc = OpenSession(1);
    if (rc == kOk && position != nullptr) rc = saved_state_.ReadViewPosition(position);
    return rc;
  }
  if (!journal) {
    if (resources != nullptr) {
      rc = resources->ShowResourceMessage(kMessageSessionLost, &answer);
      if (rc != kOk) return rc;
    }
    return afresh();
  }
  if (header.committed != 0) {
    if (resources == nullptr) {
      if (handled != nullptr) *handled = 1;
      return lndmErrNULLPointer;
    }
    rc = resources->ShowResourceMessage(kMessageRecoverEdits, &answer);
    if (rc == kOk && answer == 1) {
      rc = BindDocument(file);
      if (rc == kOk) rc = OpenSession(2, header.state);
      if (rc != kOk) return rc;
      // The previous session's files: the recovered one numbers its own above them.
      RemoveIfThere(&change_archive_);
      for (uint32_t i = 0; i <= header.next_number; ++i) {
        for (const char* extension : {".qrn", ".chg"})
          DeleteTempFile(platform_, DXmlPartStore::TemporaryName(i, extension).c_str(), prefix_);
      }
      return kOk;
    }
    if (rc == kOk && answer == 2) return afresh();
    if (handled != nullptr) *handled = 1;
    return rc;
  }
  return afresh();
}

// --- recovering -------------------------------------------------------------------------------

// Before the change log is read again: its committed length is what the log file holds in
// whole records (a record still in the write buffer at the kill never reached it); the file is
// cut to it before the session is marked as recovering, so that a recovery interrupted later,
// which lowers the stored length as it redoes the changes, leaves the length in the file.
QRESULT DXmlPowerPointFile::PrepareRecovery(uint16_t previous_state) {
  VFile log;
  QRESULT rc = BindSession(platform_, &log, prefix_, kGenericChangeName);
  if (rc != kOk) return rc;
  const uint32_t whole = SizeOf(&log) / kGenericChangeRecordSize * kGenericChangeRecordSize;
  uint32_t committed = saved_state_.change_log_length();
  if (previous_state == kStateRecovering || committed > whole) committed = whole;
  rc = log.Open(2);
  if (rc == kOk) rc = log.SetSize(committed);
  const QRESULT closed = log.Close();
  if (rc == kOk) rc = closed;
  if (rc == kOk) rc = saved_state_.SetChangeLogLength(committed);
  if (rc == kOk) rc = saved_state_.SetState(kStateRecovering);
  if (rc == kOk) rc = BuildChangeArchive(previous_state);
  return rc;
}

// "changeArchive.qrn": what "archive.qrn" held (the parts moved out of memory and their change
// files) and every change file of the saved state's table that is not in it. It is built under
// a name of its own and takes its name only when whole; the files it gathered go only then. A
// recovery interrupted after that finds it whole and goes on from it.
QRESULT DXmlPowerPointFile::BuildChangeArchive(uint16_t previous_state) {
  QRESULT rc = DXmlPartStore::RecoverArchives(platform_, prefix_);
  VFile archive, build;
  if (rc == kOk) rc = BindSession(platform_, &archive, prefix_, kArchiveName);
  if (rc == kOk) rc = BindSession(platform_, &change_archive_, prefix_, kChangeArchiveName);
  if (rc == kOk)
    rc = BindSession(platform_, &build, prefix_, std::string(kChangeArchiveName) + kBuildTail);
  if (rc != kOk) return rc;
  uint32_t count = 0;
  rc = saved_state_.GetEntryCount(&count);
  std::vector<uint32_t> numbers;
  for (uint32_t i = 0; rc == kOk && i < count; ++i) {
    uint32_t number = 0;
    rc = saved_state_.GetEntry(i, &number);
    numbers.push_back(number);
  }
  if (rc != kOk) return rc;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopyChunk]);
  if (!buffer) return lndmErrMemoryError;
  uint8_t change_exists = 0;
  change_archive_.Exists(&change_exists);
  const bool kept = previous_state == kStateRecovering && change_exists;
  if (!kept) {
    RemoveIfThere(&change_archive_);
    RemoveIfThere(&build);
    // An archive without entries is an empty file.
    if (SizeOf(&archive) != 0) {
      if (!CopyFileW(archive.GetPath(), build.GetPath(), FALSE)) rc = vfileErrCantCreateFile;
    } else {
      rc = build.Create();
    }
    // The change files not archived with their parts.
    std::vector<uint32_t> loose;
    const bool empty = SizeOf(&build) == 0;
    if (rc == kOk && empty) loose = numbers;
    if (rc == kOk && !empty) {
      qrnzip::ZipVFileContext context{};
      qrnzip::ZipFileFuncs funcs{};
      BindZipToFile(&build, &context, &funcs);
      qrnzip::UnzHandle* reader = qrnzip::unzOpen2("vfile:", &funcs);
      if (reader == nullptr) rc = lndmErrInvalidChangeData;
      for (uint32_t number : numbers) {
        if (reader == nullptr) break;
        const std::string name = DXmlPartStore::TemporaryName(number, ".chg");
        if (qrnzip::unzLocateFile(reader, name.c_str(), 0) != UNZ_OK) loose.push_back(number);
      }
      if (reader != nullptr) qrnzip::unzClose(reader);
    }
    // Only the files that hold something.
    std::vector<uint32_t> gathered;
    for (uint32_t number : loose) {
      VFile change;
      if (rc == kOk) rc = BindSession(platform_, &change, prefix_, DXmlPartStore::TemporaryName(number, ".chg"));
      // A part whose log was emptied (saved, or dropped with its part) has none left.
      if (rc == kOk && SizeOf(&change) != 0) gathered.push_back(number);
    }
    if (rc == kOk && !gathered.empty()) {
      qrnzip::ZipVFileContext context{};
      qrnzip::ZipFileFuncs funcs{};
      BindZipToFile(&build, &context, &funcs);
      qrnzip::ZipHandle* writer = qrnzip::zipOpen2(
          "vfile:", empty ? APPEND_STATUS_CREATE : APPEND_STATUS_ADDINZIP, nullptr, &funcs);
      if (writer == nullptr) rc = lndmErrInvalidChangeData;
      for (size_t i = 0; rc == kOk && i < gathered.size(); ++i) {
        const std::string name = DXmlPartStore::TemporaryName(gathered[i], ".chg");
        VFile change;
        rc = BindSession(platform_, &change, prefix_, name);
        if (rc == kOk) rc = AddFileToZip(writer, &change, name, buffer.get());
      }
      if (writer != nullptr && qrnzip::zipClose(writer, nullptr) != ZIP_OK && rc == kOk)
        rc = vfileErrCantCreateFile;
    }
    if (rc == kOk && !MoveFileW(build.GetPath(), change_archive_.GetPath()))
      rc = vfileErrCantCreateFile;
    if (rc != kOk) {
      RemoveIfThere(&build);
      return rc;
    }
  }
  // The change archive is whole: what it gathered can go.
  RemoveIfThere(&archive);
  for (uint32_t number : numbers) {
    VFile change;
    if (BindSession(platform_, &change, prefix_, DXmlPartStore::TemporaryName(number, ".chg")) ==
        kOk)
      RemoveIfThere(&change);
  }
  return saved_state_.ClearEntries();
}

// Every committed change is redone through the change logs the parts got back; a change whose
// logged steps were cut short by the kill ends the replay there.
QRESULT DXmlPowerPointFile::ReplayRecovery() {
  QRESULT rc = kOk;
  while (rc == kOk && generic_change_.CanRedo()) {
    uint32_t before = 0;
    before = generic_change_.CurrentStep();
    rc = Redo();
    if (rc == lndmErrInvalidChangeData || rc == vfileErrEOF) {
      // The change that could not be read is dropped with what follows it.
      while (generic_change_.CurrentStep() > before && generic_change_.ReadForUndo() == kOk)
        generic_change_.EndReplay();
      rc = kOk;
      break;
    }
  }
  if (rc == kOk) rc = BroadcastChange(204);
  if (rc == kOk) rc = generic_change_.DropRedo();
  return rc;
}

}  // namespace slides
