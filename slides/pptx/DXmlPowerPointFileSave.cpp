// Saving a package: the document file is copied into the session's folder, the changed parts
// replace their entries in the copy, and the copy then takes the target's place whole, so that
// the target is at every moment a whole package with either its old content or the new (or,
// for a new name, absent). The package's digest is the session's check value.
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>

#include "common/IQrnStream.h"
#include "common/VFileErrors.h"
#include "common/ZipArchive.h"
#include "common/ZipReader.h"
#include "host/files/Files.h"
#include "slides/app/IPlatformExtender.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/ppt/SessionFiles.h"
#include "slides/pptx/DXmlContentTypesPart.h"
#include "slides/pptx/DXmlHelpers.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPowerPointSlide.h"

namespace slides {

namespace {

constexpr uint32_t kSaveChunk = 16384;

QRESULT FlushPart(DDataObject* part) { return part != nullptr ? part->Flush() : kOk; }

QRESULT FlushSlidePart(DXmlSlidePart* part) {
  if (part == nullptr) return kOk;
  QRESULT rc = part->Flush();
  if (rc == kOk) rc = FlushPart(part->relationships());
  return rc;
}

// A zip layer result as a result code: a write that ran out gives the file error it met.
QRESULT ZipError(int result, const qrnzip::ZipVFileContext& context) {
  if (result == ZIP_OK) return kOk;
  if (result == ZIP_PARAMERROR) return vfileErrEOF;
  if (result == ZIP_ERRNO && context.last_result != kOk) return context.last_result;
  return vfileErrCantCreateFile;
}

}  // namespace

QRESULT DXmlPowerPointFile::FlushSlideObject(DXmlPowerPointSlide* slide) {
  QRESULT rc = FlushSlidePart(slide->slide_part());
  if (rc == kOk && slide->notes() != nullptr) rc = FlushSlidePart(slide->notes()->part());
  return rc;
}

QRESULT DXmlPowerPointFile::FlushParts() {
  QRESULT rc = EndOpenChange();
  if (rc == kOk) rc = FlushPart(presentation_.get());
  if (rc == kOk) rc = FlushPart(presentation_relationships_.get());
  if (rc == kOk) rc = FlushPart(content_types_.get());
  for (DXmlPowerPointSlide* slide : slides_) {
    if (rc != kOk) break;
    rc = FlushSlideObject(slide);
  }
  for (DXmlPowerPointSlide* master : masters_) {
    if (rc != kOk) break;
    rc = FlushSlidePart(master->slide_part());
  }
  return rc;
}

QRESULT DXmlPowerPointFile::WriteSavedCopy(VFile* target) {
  qrnzip::ZipVFileContext context{};
  qrnzip::ZipFileFuncs funcs{};
  BindZipToFile(target, &context, &funcs);
  qrnzip::ZipHandle* writer = qrnzip::zipOpen2("vfile:", APPEND_STATUS_ADDINZIP, nullptr, &funcs);
  if (writer == nullptr) return vfileErrFileNotFound;
  std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kSaveChunk]);
  QRESULT rc = chunk ? kOk : lndmErrMemoryError;
  for (uint32_t cursor = 0; rc == kOk;) {
    uint32_t next = DXmlPartStore::kNoCursor;
    IQrnStream* stream = nullptr;
    const char* name = nullptr;
    rc = store_->NextChangedPart(cursor, &next, &stream, nullptr, &name, nullptr);
    if (rc != kOk || next == DXmlPartStore::kNoCursor) break;
    cursor = next;
    if (stream == nullptr) continue;
    // In the copy the entry is replaced under its own name: the copy is not the document.
    int zipped = qrnzip::zipDeleteEntry(writer, name);
    zip_fileinfo info{};
    if (zipped == ZIP_OK)
      zipped = qrnzip::zipOpenNewFileInZip3(writer, name, &info, nullptr, 0, nullptr, 0, nullptr,
                                            Z_DEFLATED, 1, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                                            nullptr, 0);
    if (zipped == ZIP_OK) rc = stream->Seek(0, 0);
    while (zipped == ZIP_OK && rc == kOk) {
      uint32_t got = 0;
      rc = stream->Read(kSaveChunk, chunk.get(), &got);
      if (rc == vfileErrEOF) rc = kOk;
      if (rc != kOk || got == 0) break;
      zipped = qrnzip::zipWriteInFileInZip(writer, chunk.get(), got);
    }
    if (zipped == ZIP_OK && rc == kOk) zipped = qrnzip::zipCloseFileInZip(writer);
    stream->Release();
    if (rc == kOk) rc = ZipError(zipped, context);
  }
  const int closed = qrnzip::zipClose(writer, nullptr);
  if (rc == kOk) rc = ZipError(closed, context);
  return rc;
}

// --- check value and free storage ---------------------------------------------------------

namespace {
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
}  // namespace

// The package's digest: a CRC-32 over what its central directory says of every entry (name,
// CRC-32 of the content, sizes, method), so that any change to any part changes it.
QRESULT DXmlPowerPointFile::ComputePackageDigest(qrnzip::UnzHandle* zip, uint32_t* digest) {
  if (zip == nullptr || digest == nullptr) return lndmErrNULLPointer;
  uLong crc = crc32(0L, Z_NULL, 0);
  char name[qrnzip::kZipMaxName + 1];
  int at = ::unzGoToFirstFile(zip->file);
  for (; at == UNZ_OK; at = ::unzGoToNextFile(zip->file)) {
    unz_file_info info;
    if (::unzGetCurrentFileInfo(zip->file, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
        UNZ_OK)
      return lndmErrFileNotRecognized;
    const uInt length = uInt(std::min<uLong>(info.size_filename, qrnzip::kZipMaxName));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(name), length);
    uint8_t fields[20];
    PutLe32(fields, uint32_t(info.size_filename));
    PutLe32(fields + 4, uint32_t(info.crc));
    PutLe32(fields + 8, uint32_t(info.compressed_size));
    PutLe32(fields + 12, uint32_t(info.uncompressed_size));
    PutLe32(fields + 16, uint32_t(info.compression_method));
    crc = crc32(crc, fields, sizeof fields);
  }
  if (at != UNZ_END_OF_LIST_OF_FILE) return lndmErrFileNotRecognized;
  *digest = uint32_t(crc);
  return kOk;
}

QRESULT DXmlPowerPointFile::FileDigest(VFile* file, uint32_t* digest) {
  qrnzip::ZipVFileContext context{};
  qrnzip::ZipFileFuncs funcs{};
  BindZipToFile(file, &context, &funcs);
  qrnzip::UnzHandle* zip = qrnzip::unzOpen2("vfile:", &funcs);
  if (zip == nullptr) return lndmErrXmlZipNotOpened;
  QRESULT rc = ComputePackageDigest(zip, digest);
  qrnzip::unzClose(zip);
  return rc;
}

namespace {

QRESULT FileSize(VFile* file, uint32_t* size) {
  *size = 0;
  uint8_t open = 0;
  file->IsOpen(&open);
  if (open) return file->GetSize(size);
  QRESULT rc = file->Open(1);
  if (rc != kOk) return rc;
  rc = file->GetSize(size);
  file->Close();
  return rc;
}

// The folder part of a device path, with its last backslash.
std::basic_string<WCHAR> FolderOfPath(const WCHAR* path) {
  std::basic_string<WCHAR> text = path != nullptr ? path : u"";
  const size_t slash = text.rfind(static_cast<WCHAR>('\\'));
  return slash == std::basic_string<WCHAR>::npos ? std::basic_string<WCHAR>()
                                                 : text.substr(0, slash + 1);
}

bool IsReadOnly(const VFile& file) {
  const DWORD attributes = GetFileAttributesW(file.GetPath());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// What a failed copy of the host says, as a result code.
QRESULT CopyError() {
  const DWORD error = GetLastError();
  if (error == 112 || error == 39) return vfileErrOutOfStorageSpace;  // disk full
  if (error == 5) return vfileErrInvalidOpenMode;                     // access denied
  if (error == 32) return vfileErrFileAccesDenied;                    // held open
  return vfileErrCantCreateFile;
}

}  // namespace

// Room for a save into target: the session's copy of the document with the changed parts,
// and the whole new file the copy becomes beside the old target before it replaces it. Both
// may lie on one volume, so each folder must hold both.
QRESULT DXmlPowerPointFile::CheckFreeStorage(VFile* target, const VFile& copy) {
  uint32_t size = 0;
  QRESULT rc = FileSize(&document_, &size);
  if (rc != kOk) return rc;
  uint64_t changed = 0;
  for (uint32_t cursor = 0; rc == kOk;) {
    uint32_t next = DXmlPartStore::kNoCursor;
    IQrnStream* stream = nullptr;
    rc = store_->NextChangedPart(cursor, &next, &stream, nullptr, nullptr, nullptr);
    if (rc != kOk || next == DXmlPartStore::kNoCursor) break;
    cursor = next;
    uint32_t bytes = 0;
    if (stream != nullptr && stream->GetSize(&bytes) == kOk) changed += bytes;
    if (stream != nullptr) stream->Release();
  }
  if (rc != kOk) return rc;
  const uint64_t needed = 2 * (uint64_t{size} + changed) + 4096;
  uint32_t free_memory = 0;
  if (platform_->GetFreeProgramMemory(&free_memory) == kOk && free_memory < needed)
    return lndmErrLowStorageCannotSave;
  for (const WCHAR* path : {copy.GetPath(), target->GetPath()}) {
    const std::basic_string<WCHAR> folder = FolderOfPath(path);
    ULARGE_INTEGER available{};
    if (!folder.empty() && GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr) &&
        available.QuadPart < needed)
      return lndmErrLowStorageCannotSave;
  }
  return kOk;
}

// --- saving -------------------------------------------------------------------------------

// The document with the changed parts written into it, built whole in the session's copy.
// The archive reader of the part store is open.
QRESULT DXmlPowerPointFile::BuildSavedCopy(VFile* target, VFile* copy) {
  char name[kTempNameSize];
  QRESULT rc = PlatformSetTempFilePath(platform_, copy, MakeTempFileName(name, prefix_, kSaveCopyName));
  if (rc != kOk) return rc;
  uint8_t exists = 0;
  if (copy->Exists(&exists) == kOk && exists) copy->Delete();
  rc = CheckFreeStorage(target, *copy);
  if (rc != kOk) return rc;
  if (!CopyFileW(document_.GetPath(), copy->GetPath(), FALSE)) return CopyError();
  // A read-only document gives a read-only copy: the copy is the session's to write.
  SetFileAttributesW(copy->GetPath(), FILE_ATTRIBUTE_NORMAL);
  rc = WriteSavedCopy(copy);
  if (rc != kOk) copy->Delete();
  return rc;
}

// The package the session saved is the document now: the parts are unchanged against it and
// the change logs start again.
QRESULT DXmlPowerPointFile::EndSuccessfulSave() {
  QRESULT rc = store_->EndSave(1);
  if (rc == kOk) rc = BroadcastChange(203);
  if (rc == kOk) rc = generic_change_.Clear();
  if (rc == kOk && zip_ != nullptr) rc = ComputePackageDigest(zip_, &checksum_);
  if (rc == kOk) rc = saved_state_.SetState(kStateOpen);
  return rc;
}

QRESULT DXmlPowerPointFile::Save() {
  if (store_ == nullptr || !generic_open_) return generalErrNotInitialized;
  QRESULT rc = FlushParts();
  if (rc != kOk) return rc;
  uint8_t pending = 0;
  rc = HasPendingChanges(&pending);
  if (rc != kOk || !pending) return rc;
  // Nothing is written for a document that cannot be: its edits stay in the session.
  if (IsReadOnly(document_)) return vfileErrInvalidOpenMode;
  rc = store_->OpenArchiveReader();
  if (rc != kOk) return rc;
  saved_state_.SetState(kStateSaving);
  VFile copy;
  rc = BuildSavedCopy(&document_, &copy);
  if (rc == kOk) {
    // The document's reader and the parts read where they lie let go of the file; the copy
    // takes its place whole (the host's copy renames a complete file over it), and they read
    // on from it.
    store_->Rebind(&document_, nullptr);
    if (zip_ != nullptr) qrnzip::unzClose(zip_);
    zip_ = nullptr;
    if (!CopyFileW(copy.GetPath(), document_.GetPath(), FALSE)) rc = CopyError();
    copy.Delete();
    const QRESULT reopened = OpenDocumentZip();
    if (rc == kOk) rc = reopened;
  }
  if (rc != kOk) {
    store_->EndSave(0);
    saved_state_.SetState(kStateOpen);
    return rc;
  }
  return EndSuccessfulSave();
}

QRESULT DXmlPowerPointFile::SaveAs(VFile* target, uint8_t delete_old) {
  if (target == nullptr || target->GetPath() == nullptr) return lndmErrNULLPointer;
  if (store_ == nullptr || !generic_open_) return generalErrNotInitialized;
  if (std::basic_string<WCHAR>(target->GetPath()) == document_.GetPath()) return Save();
  QRESULT rc = FlushParts();
  if (rc == kOk) rc = store_->OpenArchiveReader();
  if (rc != kOk) return rc;
  saved_state_.SetState(kStateSaving);
  VFile copy;
  rc = BuildSavedCopy(target, &copy);
  // The new name appears only whole: the host's copy renames a complete file to it.
  if (rc == kOk && !CopyFileW(copy.GetPath(), target->GetPath(), FALSE)) rc = CopyError();
  copy.Delete();
  if (rc == vfileErrOutOfStorageSpace) rc = lndmErrLowStorageCannotSave;
  if (rc != kOk) {
    store_->EndSave(0);
    saved_state_.SetState(kStateOpen);
    return rc;
  }
  // The new file is the session's document from here on.
  VFile previous;
  rc = previous.SetPathFrom(document_);
  store_->Rebind(&document_, nullptr);
  if (zip_ != nullptr) qrnzip::unzClose(zip_);
  zip_ = nullptr;
  if (rc == kOk) rc = document_.SetPathFrom(*target);
  const QRESULT reopened = rc == kOk ? OpenDocumentZip() : rc;
  if (reopened != kOk) {
    store_->EndSave(0);
    return reopened;
  }
  rc = EndSuccessfulSave();
  if (rc == kOk && delete_old) rc = previous.Delete();
  return rc;
}

QRESULT DXmlPowerPointFile::SaveTo(VFile* target) {
  if (target == nullptr || target->GetPath() == nullptr) return lndmErrNULLPointer;
  if (store_ == nullptr || !generic_open_) return generalErrNotInitialized;
  QRESULT rc = FlushParts();
  if (rc == kOk) rc = store_->OpenArchiveReader();
  if (rc != kOk) return rc;
  // Only the target is written: the document and the session keep their edits.
  VFile copy;
  rc = BuildSavedCopy(target, &copy);
  if (rc == kOk && !CopyFileW(copy.GetPath(), target->GetPath(), FALSE)) rc = CopyError();
  copy.Delete();
  store_->EndSave(0);
  return rc;
}

}  // namespace slides
