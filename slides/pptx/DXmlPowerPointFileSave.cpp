// Saving a package: the document file is copied, the changed parts replace their entries in
// the copy, and the copy then takes the document's place in one rename, so that the document
// file is at every moment a whole package with either its old content or the new.
#include <minizip/zip.h>

#include <memory>
#include <string>

#include "common/IQrnStream.h"
#include "common/VFileErrors.h"
#include "common/ZipArchive.h"
#include "common/ZipReader.h"
#include "host/files/Files.h"
#include "slides/app/LanternsetErrors.h"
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

QRESULT DXmlPowerPointFile::FlushParts() {
  QRESULT rc = EndOpenChange();
  if (rc == kOk) rc = FlushPart(presentation_.get());
  if (rc == kOk) rc = FlushPart(presentation_relationships_.get());
  if (rc == kOk) rc = FlushPart(content_types_.get());
  for (DXmlPowerPointSlide* slide : slides_) {
    if (rc != kOk) break;
    rc = FlushSlidePart(slide->slide_part());
    if (rc == kOk && slide->notes() != nullptr) rc = FlushSlidePart(slide->notes()->part());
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

QRESULT DXmlPowerPointFile::Save() {
  if (store_ == nullptr || !generic_open_) return generalErrNotInitialized;
  QRESULT rc = FlushParts();
  if (rc != kOk) return rc;
  uint8_t pending = 0;
  rc = HasPendingChanges(&pending);
  if (rc != kOk || !pending) return rc;
  saved_state_.SetState(3);
  rc = store_->OpenArchiveReader();
  if (rc != kOk) return rc;
  // The copy beside the document, so that the last step is a rename inside one folder.
  std::basic_string<WCHAR> copy_path(document_.GetPath());
  copy_path += static_cast<WCHAR>('~');
  VFile copy;
  rc = copy.SetPath(copy_path.c_str());
  if (rc == kOk && !CopyFileW(document_.GetPath(), copy.GetPath(), FALSE))
    rc = vfileErrOutOfStorageSpace;
  if (rc == kOk) rc = WriteSavedCopy(&copy);
  if (rc != kOk) {
    copy.Delete();
    store_->EndSave(0);
    return rc;
  }
  // The document's reader and the parts read where they lie let go of the file; the copy
  // takes its place whole, and they read on from it.
  store_->Rebind(&document_, nullptr);
  if (zip_ != nullptr) {
    qrnzip::unzClose(zip_);
    zip_ = nullptr;
  }
  if (!CopyFileW(copy.GetPath(), document_.GetPath(), FALSE)) rc = vfileErrCantCreateFile;
  copy.Delete();
  const QRESULT reopened = OpenDocumentZip();
  QRESULT ended = store_->EndSave(rc == kOk ? 1 : 0);
  if (rc == kOk) rc = reopened;
  if (rc == kOk) rc = ended;
  if (rc != kOk) return rc;
  rc = BroadcastChange(203);
  if (rc == kOk) rc = generic_change_.Clear();
  uint32_t size = 0;
  if (rc == kOk && document_.Open(1) == kOk) {
    document_.GetSize(&size);
    document_.Close();
    checksum_ = size;
  }
  if (rc == kOk) saved_state_.SetState(1);
  return rc;
}

QRESULT DXmlPowerPointFile::SaveTo(VFile* target) {
  if (target == nullptr) return lndmErrNULLPointer;
  if (store_ == nullptr || !generic_open_) return generalErrNotInitialized;
  QRESULT rc = FlushParts();
  if (rc == kOk) rc = store_->OpenArchiveReader();
  if (rc != kOk) return rc;
  // Only the target is written: the document and the session keep their edits.
  if (!CopyFileW(document_.GetPath(), target->GetPath(), FALSE)) rc = vfileErrOutOfStorageSpace;
  if (rc == kOk) rc = WriteSavedCopy(target);
  store_->EndSave(0);
  return rc;
}

}  // namespace slides
