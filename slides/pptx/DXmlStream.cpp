// Part streams: forwarding to the inner stream, the read-only stream over an archive entry and
// the edit stream over a working copy.
#include "slides/pptx/DXmlStream.h"

#include <zlib.h>

#include <new>
#include <string>

#include "common/IQrnInflateStream.h"
#include "common/VFile.h"
#include "common/VFileErrors.h"
#include "common/VFileStream.h"
#include "common/ZipReader.h"
#include "slides/app/IPlatformExtender.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/ppt/SessionFiles.h"

namespace slides {

// --- DXmlStream -----------------------------------------------------------------------------

DXmlStream::~DXmlStream() { ReleaseInner(); }

// Returns 0 rather than the count, as Release does, so the result says nothing about the
// references left.
uint32_t DXmlStream::AddRef() {
  ++reference_count_;
  return 0;
}

uint32_t DXmlStream::Release() {
  // The destructor gives up the inner stream as well; no member may be touched after this.
  if (--reference_count_ == 0) delete this;
  return 0;
}

// At most one of the two pointers is set, since both SetInner forms release what was there first.
// Null means the stream is closed or was never opened, and the forwarding calls then return
// lndmErrNULLPointer.
IQrnStream* DXmlStream::inner() const {
  if (file_inner_ != nullptr) return file_inner_;
  return inflate_inner_;
}

// Takes over the caller's reference without adding one; ReleaseInner gives it up later.
void DXmlStream::SetInner(IQrnFileStream* stream) {
  ReleaseInner();
  file_inner_ = stream;
}

void DXmlStream::SetInner(IQrnInflateStream* stream) {
  ReleaseInner();
  inflate_inner_ = stream;
}

void DXmlStream::ReleaseInner() {
  if (file_inner_ != nullptr) file_inner_->Release();
  if (inflate_inner_ != nullptr) inflate_inner_->Release();
  // Cleared so that a second call, such as the destructor's after Close, does not release the
  // stream twice.
  file_inner_ = nullptr;
  inflate_inner_ = nullptr;
}

QRESULT DXmlStream::Read(uint32_t count, void* buffer, uint32_t* read) {
  IQrnStream* stream = inner();
  return stream != nullptr ? stream->Read(count, buffer, read) : lndmErrNULLPointer;
}

QRESULT DXmlStream::Write(uint32_t count, const void* buffer, uint32_t* written) {
  IQrnStream* stream = inner();
  return stream != nullptr ? stream->Write(count, buffer, written) : lndmErrNULLPointer;
}

QRESULT DXmlStream::Seek(int32_t offset, uint32_t origin) {
  IQrnStream* stream = inner();
  return stream != nullptr ? stream->Seek(offset, origin) : lndmErrNULLPointer;
}

QRESULT DXmlStream::Tell(uint32_t* position) {
  IQrnStream* stream = inner();
  return stream != nullptr ? stream->Tell(position) : lndmErrNULLPointer;
}

QRESULT DXmlStream::GetSize(uint32_t* size) {
  IQrnStream* stream = inner();
  return stream != nullptr ? stream->GetSize(size) : lndmErrNULLPointer;
}

QRESULT DXmlStream::SetSize(uint32_t size) {
  IQrnStream* stream = inner();
  return stream != nullptr ? stream->SetSize(size) : lndmErrNULLPointer;
}

QRESULT DXmlStream::Insert(uint32_t count, const void* bytes) {
  if (file_inner_ != nullptr) return file_inner_->Insert(count, bytes);
  if (inflate_inner_ != nullptr) return inflate_inner_->Insert(count, bytes);
  return lndmErrNULLPointer;
}

QRESULT DXmlStream::Delete(uint32_t count) {
  if (file_inner_ != nullptr) return file_inner_->Delete(count);
  if (inflate_inner_ != nullptr) return inflate_inner_->Delete(count);
  return lndmErrNULLPointer;
}

// --- DXmlReadOnlyStream ---------------------------------------------------------------------

QRESULT DXmlReadOnlyStream::Read(uint32_t count, void* buffer, uint32_t* read) {
  uint32_t at = 0;
  // The position before the read tells where the bytes belong in the entry; if it cannot be had,
  // they are delivered unchecked.
  const bool placed = Tell(&at) == kOk;
  uint32_t got = 0;
  QRESULT result = DXmlStream::Read(count, buffer, &got);
  if (read != nullptr) *read = got;
  // Bytes that continue the checked run extend its CRC; a read that skips ahead is not
  // checked, one that goes back reads what is checked already.
  if (placed && got > 0 && buffer != nullptr && at <= checked_ && at + uint64_t{got} > checked_) {
    // With 100 bytes checked, a read at 80 that gets 50 skips 20, adds 30 to the CRC and moves
    // checked_ to 130.
    const uint32_t skip = checked_ - at;
    crc_ = uint32_t(crc32(crc_, static_cast<const Bytef*>(buffer) + skip, got - skip));
    checked_ = at + got;
    const bool delivered = result == kOk || result == vfileErrEOF;
    // The CRC is compared once the run reaches the entry's size; the buffer and the read count are
    // already filled when a mismatch is returned. An error of the inner stream other than end of
    // file is returned instead.
    if (checked_ >= entry_size_ && crc_ != expected_crc_ && delivered) {
      return static_cast<QRESULT>(UNZ_CRCERROR);
    }
  }
  return result;
}

QRESULT DXmlReadOnlyStream::Write(uint32_t count, const void* buffer, uint32_t* written) {
  uint32_t put = 0;
  QRESULT result = DXmlStream::Write(count, buffer, &put);
  if (written != nullptr) *written = put;
  return result;
}

// Ignores the request, so a caller cannot mark an archive entry as changed through this stream.
void DXmlReadOnlyStream::SetModified(uint8_t) {}

// Reads the entry in place through a window on the archive file: directly if it is stored, through
// an inflater otherwise. Only the second case needs factory. Failures of the unzip calls come back
// as their own codes cast to QRESULT.
QRESULT DXmlReadOnlyStream::Open(IPlatformExtender* factory, qrnzip::UnzHandle* archive,
                                 VFile* file, const char* name) {
  if (archive == nullptr || file == nullptr || name == nullptr) return lndmErrNULLPointer;
  int located = qrnzip::unzLocateFile(archive, name, 0);
  if (located != UNZ_OK) return static_cast<QRESULT>(located);
  uint32_t local = 0, header = 0;
  unz_file_info info;
  // Describes the entry that unzLocateFile has just made current, so the two calls must keep this
  // order.
  int checked = qrnzip::unzGetCurrentFileLocalInfo(archive, &local, &header, &info);
  if (checked != UNZ_OK) return static_cast<QRESULT>(checked);
  // The data follows the local header: an entry at 1000 with a 45-byte header and 300 compressed
  // bytes spans 1045 to 1345. The sum is made in 64 bits so that a range beyond 32 bits is
  // rejected instead of wrapping.
  uint64_t start = uint64_t{local} + header;
  uint64_t end = start + info.compressed_size;
  if (end > UINT32_MAX) return static_cast<QRESULT>(UNZ_BADZIPFILE);
  expected_crc_ = uint32_t(info.crc);
  entry_size_ = uint32_t(info.uncompressed_size);
  // Reset so that after Reopen the entry is checked from its first byte again.
  checked_ = 0;
  crc_ = uint32_t(crc32(0, Z_NULL, 0));

  // A file of its own with the archive's path: several part streams and the archive reader
  // read the same file at once, each at its own position.
  auto* window = new (std::nothrow) VFileStream();
  if (window == nullptr) return lndmErrMemoryError;
  QRESULT result = window->OpenRange(file, static_cast<uint32_t>(start),
                                     static_cast<uint32_t>(end), 1);
  if (result != kOk) {
    window->Release();
    return result;
  }
  if (info.compression_method == 0) {
    SetInner(window);
    return kOk;
  }
  // Every other method is read as deflate.
  IQrnInflateStream* inflater = nullptr;
  result = factory != nullptr ? factory->CreateZlibStream(&inflater) : lndmErrNULLPointer;
  if (result == kOk && inflater == nullptr) result = lndmErrMemoryError;
  if (result == kOk) result = qrnzip::BindEntryInflater(inflater, window, info.uncompressed_size);
  window->Release();  // the inflater keeps its own reference
  if (result != kOk) {
    if (inflater != nullptr) inflater->Release();
    return result;
  }
  SetInner(inflater);
  return kOk;
}

// Without an archive or file the stream stays closed and Close's result is returned; reads then
// fail until a later open succeeds.
QRESULT DXmlReadOnlyStream::Reopen(IPlatformExtender* factory, qrnzip::UnzHandle* archive,
                                   VFile* file, const char* name) {
  QRESULT result = Close(factory, 0);
  if (result != kOk || archive == nullptr || file == nullptr) return result;
  return Open(factory, archive, file, name);
}

QRESULT DXmlReadOnlyStream::Close(IPlatformExtender*, uint8_t) {
  ReleaseInner();
  return kOk;
}

// --- DXmlEditStream -------------------------------------------------------------------------

QRESULT DXmlEditStream::Write(uint32_t count, const void* buffer, uint32_t* written) {
  // Set before the call, here and in the other three changing methods, so a failed or partial
  // change counts as modified too.
  modified_ = 1;
  return DXmlStream::Write(count, buffer, written);
}

QRESULT DXmlEditStream::SetSize(uint32_t size) {
  modified_ = 1;
  return DXmlStream::SetSize(size);
}

QRESULT DXmlEditStream::Insert(uint32_t count, const void* bytes) {
  modified_ = 1;
  return DXmlStream::Insert(count, bytes);
}

QRESULT DXmlEditStream::Delete(uint32_t count) {
  modified_ = 1;
  return DXmlStream::Delete(count);
}

// Nothing to do: the working copy does not read from the archive and stays open on its own file.
QRESULT DXmlEditStream::Reopen(IPlatformExtender*, qrnzip::UnzHandle*, VFile*, const char*) {
  return kOk;
}

QRESULT DXmlEditStream::Open(IPlatformExtender* platform, const char* name, const char* prefix) {
  if (name == nullptr) return lndmErrNULLPointer;
  // Prefix and name are joined as they are, with no separator added.
  std::string path = prefix != nullptr ? prefix : "";
  path += name;
  return OpenPath(platform, path.c_str());
}

QRESULT DXmlEditStream::OpenPath(IPlatformExtender* platform, const char* name) {
  if (platform == nullptr || name == nullptr) return lndmErrNULLPointer;
  VFile copy;
  QRESULT result = platform->SetTempFilePath(&copy, name);
  if (result == kOk) result = copy.Create();
  if (result != kOk) return result;
  auto* stream = new (std::nothrow) VFileStream();
  if (stream == nullptr) return lndmErrMemoryError;
  // The stream opens and owns a file of its own with this path.
  result = stream->Open(&copy, 1);
  if (result != kOk) {
    stream->Release();
    return result;
  }
  SetInner(stream);
  return kOk;
}

QRESULT DXmlEditStream::Close(IPlatformExtender* platform, uint8_t delete_file) {
  IQrnFileStream* stream = file_stream();
  if (stream == nullptr) {
    ReleaseInner();
    return kOk;
  }
  // The path must be fetched while the stream still exists, because the file is deleted only after
  // ReleaseInner has let go of it.
  VFile copy;
  QRESULT result = stream->GetFile(&copy);
  ReleaseInner();  // closes the stream's own file
  if (result != kOk || !delete_file) return result;
  return CloseTempFile(platform, &copy, 1);
}

}  // namespace slides
