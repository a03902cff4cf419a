// The part store: entries, working copies, the session archives and the entry table of a
// suspended session.
#include "slides/pptx/DXmlPartStore.h"

#include <minizip/zip.h>

#include <cstring>
#include <new>

#include "common/VFileErrors.h"
#include "common/VFileStream.h"
#include "common/ZipArchive.h"
#include "common/ZipReader.h"
#include "host/files/Files.h"
#include "slides/app/IPlatformExtender.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/ppt/DPptSavedState.h"
#include "slides/ppt/SessionFiles.h"
#include "slides/pptx/DXmlHelpers.h"
#include "slides/pptx/DXmlStream.h"

namespace slides {

namespace {

constexpr uint32_t kChangeHeaderName = 4;    // the part name's place in a change file's header
constexpr uint32_t kChangeFilePrologue = 260;  // a change file up to its first step
constexpr uint32_t kChangeHeaderRead = 259;  // what a listing reads of a change file
// AddInsertedName refuses names of 256 characters or more, so a slot holds up to 255 characters
// and a terminator; the listing buffers below have one byte more for the terminator they set
// themselves.
constexpr size_t kNameSlot = 256;
constexpr char kCopyTail[] = ".new";  // a session archive's copy being edited

// Zip codes travel unchanged inside a QRESULT. ReopenFromArchive depends on ZIP_OK turning into
// kOk when it passes a zip code to EndArchiveEdit, and GetStreamForRead compares against a
// converted code.
QRESULT ZipResult(int result) { return static_cast<QRESULT>(result); }

// A session archive that is not there or holds nothing: no archive yet, not a damaged one.
bool MissingOrEmpty(VFile* file) {
  uint8_t exists = 0;
  uint32_t size = 0;
  file->Exists(&exists);
  if (exists && file->Open(1) == kOk) {
    file->GetSize(&size);
    file->Close();
  }
  return !exists || size == 0;
}

// A stream over an open file (the file stays open when the stream goes).
QRESULT OpenFileStream(VFile* file, VFileStream** stream) {
  *stream = new (std::nothrow) VFileStream();
  // On success the caller holds one reference and gives it back with Release; on failure *stream
  // is null and there is nothing to release.
  if (*stream == nullptr) return lndmErrMemoryError;
  QRESULT result = (*stream)->Open(file, 0);
  if (result != kOk) {
    (*stream)->Release();
    *stream = nullptr;
  }
  return result;
}

bool EndsWith(const std::string& text, const char* tail) {
  size_t n = std::strlen(tail);
  // The size test comes first because a text shorter than the tail would make the unsigned
  // subtraction wrap around.
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

}  // namespace

// A zip reader or writer over a session archive: a VFile of its own bound to the zip layer.
struct DXmlPartStore::SessionZip {
  // The zip layer's callbacks are bound to the addresses of these members, so a SessionZip must
  // stay where it is and outlive any reader or writer opened through it. Callers therefore close
  // the handle before the SessionZip goes.
  VFile file;
  qrnzip::ZipVFileContext context;
  qrnzip::ZipFileFuncs funcs{};
  explicit SessionZip(const VFile& path) {
    file.SetPathFrom(path);
    BindZipToFile(&file, &context, &funcs);
  }
};

DXmlPartStore::DXmlPartStore() = default;

DXmlPartStore::~DXmlPartStore() { Destroy(); }

// One number names a working copy and its change file: 7 gives "xmltmp7.qrn" and "xmltmp7.chg".
// The second name is also used inside the session archive, so ReopenFromArchive can work it out
// again from the entry's number alone.
std::string DXmlPartStore::TemporaryName(uint32_t number, const char* extension) {
  return "xmltmp" + std::to_string(number) + extension;
}

// --- opening and binding --------------------------------------------------------------------

QRESULT DXmlPartStore::BindSessionFile(VFile* file, const char* base) {
  // The prefix goes in front of the base name, so stores with different prefixes get different
  // session files.
  std::string name = prefix_ + base;
  return PlatformSetTempFilePath(platform_, file, name.c_str());
}

// Shared first half of InitFresh and InitResume. The document and its zip may be null here, since
// the methods that read the package test them; the platform and the saved state may not. The four
// pointers are borrowed: the store does not free them and they must outlive it.
QRESULT DXmlPartStore::Init(IPlatformExtender* platform, VFile* document,
                            qrnzip::UnzHandle* zip, DPptSavedState* saved_state,
                            const char* prefix) {
  if (platform == nullptr || saved_state == nullptr) return lndmErrNULLPointer;
  platform_ = platform;
  document_ = document;
  document_zip_ = zip;
  saved_state_ = saved_state;
  prefix_ = prefix != nullptr ? prefix : "";
  compaction_ = 1;
  // A single buffer serves CopyStream, ExtractEntry and WriteStreamToZip, so none of these may run
  // inside the loop of another.
  buffer_.reset(new (std::nothrow) uint8_t[kBufferSize]);
  if (!buffer_) return lndmErrMemoryError;
  QRESULT result = BindSessionFile(&archive_file_, kArchiveName);
  if (result == kOk) result = BindSessionFile(&insert_archive_file_, kInsertArchiveName);
  // This must come before anything creates or opens an archive: RecoverArchives judges a leftover
  // copy by whether the archive exists, and a freshly created archive would make a whole copy look
  // like an unfinished one.
  if (result == kOk) result = RecoverArchives(platform_, prefix_.c_str());
  return result;
}

// Starts with an empty entry table and an archive file that exists from the beginning; a missing
// cache of an earlier session plays no part here, unlike in InitResume.
QRESULT DXmlPartStore::InitFresh(IPlatformExtender* platform, VFile* document,
                                 qrnzip::UnzHandle* zip, DPptSavedState* saved_state,
                                 const char* prefix) {
  QRESULT result = Init(platform, document, zip, saved_state, prefix);
  if (result == kOk) result = archive_file_.Create();
  archive_bound_ = result == kOk ? 1 : 0;
  return result;
}

// Takes up a suspended session: the archive holds the parts' contents, and the cache file written
// by WriteTempFileCache holds the table that says what is in it. Without a cache file the store
// starts with an empty table, and that is a success.
QRESULT DXmlPartStore::InitResume(IPlatformExtender* platform, VFile* document,
                                  qrnzip::UnzHandle* zip, DPptSavedState* saved_state,
                                  const char* prefix) {
  QRESULT result = Init(platform, document, zip, saved_state, prefix);
  if (result != kOk) return result;
  uint8_t exists = 0;
  result = archive_file_.Exists(&exists);
  if (result != kOk) return result;
  archive_bound_ = exists;
  VFile cache;
  result = BindSessionFile(&cache, kTempFileCacheName);
  if (result == kOk) result = cache.Exists(&exists);
  if (result != kOk || !exists) return result;
  result = cache.Open(1);
  if (result == kOk) result = ReadTempFileCache(&cache);
  cache.Close();  // read-only: discarded through a read/write open
  // The cache is removed whether or not it could be read, so one cache serves one resume. An error
  // from reading it takes precedence over one from removing it.
  QRESULT removed = CloseTempFile(platform_, &cache, 1);
  return result != kOk ? result : removed;
}

// A record is state (2 bytes), flags (2), number (4), name length (2) and then the name without a
// terminator, so a name of 21 characters makes a record of 31 bytes. The field order must match
// WriteTempFileCache.
QRESULT DXmlPartStore::ReadTempFileCache(VFile* cache) {
  for (;;) {
    uint16_t state = 0, flags = 0, length = 0;
    uint32_t number = 0;
    QRESULT result = cache->ReadUInt16(&state);
    // Running out of data at the first field is the normal end of the table; at a later field it
    // means a record was cut short.
    if (result == vfileErrEOF) return kOk;
    if (result == kOk) result = cache->ReadUInt16(&flags);
    if (result == kOk) result = cache->ReadUInt32(&number);
    if (result == kOk) result = cache->ReadUInt16(&length);
    // A record cut short or a name longer than its slot: the cache is damaged.
    if (result == vfileErrEOF) return lndmErrInvalidChangeData;
    if (result != kOk) return result;
    // The length is checked before the name is allocated, as 16 bits could ask for up to 65535
    // bytes.
    if (length > kMaxPartName) return lndmErrBufferTooSmall;
    std::string name(length, '\0');
    uint32_t got = 0;
    if (length > 0) {
      result = cache->Read(length, name.data(), &got);
      if (result == vfileErrEOF || (result == kOk && got != length))
        return lndmErrInvalidChangeData;
      if (result != kOk) return result;
    }
    Entry entry;
    // Only archived parts outlive the process: an open part's working copy was moved to
    // "archive.qrn" (state 1) or, unmodified, is read again from the document.
    if (state == kArchived && !name.empty()) {
      entry.state = kArchived;
      entry.flags = flags;
      entry.number = number;
      entry.name = std::move(name);
    }
    // A record that is not taken over still adds a free entry, so the table keeps its length and
    // positions; NewEntry fills such slots again.
    entries_.push_back(std::move(entry));
  }
}

// Points the open streams at another document file and zip reader, for instance once the package
// has been written anew. Entries without a stream need nothing, because they are looked up through
// document_zip_ when they are next opened.
QRESULT DXmlPartStore::Rebind(VFile* document, qrnzip::UnzHandle* zip) {
  document_ = document;
  document_zip_ = zip;
  // One stream that fails to reopen does not keep the rest from being rebound; the first error is
  // what the caller gets.
  QRESULT first = kOk;
  for (Entry& entry : entries_) {
    if ((entry.state != kIdle && entry.state != kInUse) || entry.stream == nullptr) continue;
    QRESULT result = entry.stream->Reopen(platform_, zip, document, entry.name.c_str());
    if (first == kOk) first = result;
  }
  return first;
}

// --- entries --------------------------------------------------------------------------------

DXmlPartStore::Entry* DXmlPartStore::FindByName(const char* name) {
  // Archived entries are found as well, so a caller must look at the state before using the
  // stream, which may be null. The pointer leads into the table and should not be kept across
  // SetEntry, which can grow it or reuse a slot.
  for (Entry& entry : entries_)
    if (entry.state != kFree && entry.name == name) return &entry;
  return nullptr;
}

DXmlPartStore::Entry* DXmlPartStore::FindByStream(const IQrnStream* stream) {
  if (stream == nullptr) return nullptr;
  // The stream is cast to its IQrnStream base so that both sides of the comparison are pointers to
  // the same base object. Archived entries whose stream is still out match too, and ReleasePart
  // needs that.
  for (Entry& entry : entries_)
    if (entry.state != kFree && entry.stream != nullptr &&
        static_cast<const IQrnStream*>(entry.stream) == stream)
      return &entry;
  return nullptr;
}

// The table takes over the caller's reference to the stream and the ownership of the change file;
// CloseStream and CloseChangeFile give them up again. Callers come here after the steps that make
// those two have succeeded, so a half-opened part does not get an entry.
void DXmlPartStore::SetEntry(uint16_t state, uint16_t flags, uint32_t number,
                             const std::string& name, DXmlStream* stream, VFile* change_file) {
  Entry& entry = entries_[NewEntry()];
  entry.state = state;
  entry.flags = flags;
  entry.number = number;
  entry.name = name;
  entry.stream = stream;
  entry.change_file = change_file;
}

// For an edit stream that did not make it into the table. Close has to come before Release, which
// may destroy the object.
void DXmlPartStore::DiscardStream(DXmlStream* stream) {
  stream->Close(platform_, 1);
  stream->Release();
}

// Gives an index, not a pointer. The slot still counts as free until its state is set, so two
// calls without a SetEntry in between give the same slot.
size_t DXmlPartStore::NewEntry() {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].state == kFree) {
      entries_[i] = Entry();
      return i;
    }
  entries_.emplace_back();
  return entries_.size() - 1;
}

// Numbers come from the saved state and not from a counter in the store. They name files on disk,
// so two live entries must not share one; a number taken for an operation that then fails is
// simply left unused.
QRESULT DXmlPartStore::TakeNumber(uint32_t* number) {
  if (saved_state_ == nullptr) return lndmErrNULLPointer;
  return saved_state_->TakeNextNumber(number);
}

// The new stream is empty and belongs to the caller, who either puts it into the table or passes
// it to DiscardStream.
QRESULT DXmlPartStore::NewEditStream(uint32_t number, DXmlStream** stream) {
  *stream = nullptr;
  auto* edit = new (std::nothrow) DXmlEditStream();
  if (edit == nullptr) return lndmErrMemoryError;
  std::string name = TemporaryName(number, ".qrn");
  QRESULT result = edit->Open(platform_, name.c_str(), prefix_.c_str());
  if (result != kOk) {
    edit->Release();
    return result;
  }
  *stream = edit;
  return kOk;
}

// Copies from the source's current position to its end, so a caller wanting the whole part must
// rewind first, and must rewind the target before handing it out.
QRESULT DXmlPartStore::CopyStream(IQrnStream* source, IQrnStream* target) {
  for (;;) {
    uint32_t got = 0;
    QRESULT result = source->Read(kBufferSize, buffer_.get(), &got);
    // The end of the stream may come as an error code together with a last short read: those bytes
    // are still written, and the loop ends on the next read that gives none.
    if (result == vfileErrEOF) result = kOk;
    if (result != kOk) return result;
    if (got == 0) return kOk;
    uint32_t written = 0;
    result = target->Write(got, buffer_.get(), &written);
    // A write that reports success but takes fewer bytes than offered is treated as a full disk;
    // going on would leave a hole in the copy.
    if (result == kOk && written != got) result = vfileErrOutOfStorageSpace;
    if (result != kOk) return result;
  }
}

// Copies the entry's uncompressed bytes into target (minizip inflates and checks the CRC).
QRESULT DXmlPartStore::ExtractEntry(qrnzip::UnzHandle* reader, const std::string& name,
                                    IQrnStream* target) {
  if (reader == nullptr) return lndmErrNULLPointer;
  int result = qrnzip::unzLocateFile(reader, name.c_str(), 0);
  // unzOpenCurrentFile works on the entry that unzLocateFile has just made current, so nothing may
  // move the reader between the two calls.
  if (result == UNZ_OK) result = ::unzOpenCurrentFile(reader->file);
  if (result != UNZ_OK) return ZipResult(result);
  QRESULT copied = kOk;
  for (;;) {
    int got = ::unzReadCurrentFile(reader->file, buffer_.get(), kBufferSize);
    // A negative count is a minizip error code, zero is the end of the entry, and a positive
    // number is the bytes now in the buffer.
    if (got < 0) {
      copied = ZipResult(got);
      break;
    }
    if (got == 0) break;
    uint32_t written = 0;
    copied = target->Write(static_cast<uint32_t>(got), buffer_.get(), &written);
    if (copied == kOk && written != static_cast<uint32_t>(got)) copied = vfileErrOutOfStorageSpace;
    if (copied != kOk) break;
  }
  // Closing is also where minizip reports a CRC mismatch, after the last bytes have been written
  // to the target. A target is therefore not to be used until this method has returned kOk, and
  // callers discard it otherwise.
  int closed = ::unzCloseCurrentFile(reader->file);
  if (copied == kOk && closed != UNZ_OK) copied = ZipResult(closed);
  return copied;
}

QRESULT DXmlPartStore::ExtractEntryToFile(qrnzip::UnzHandle* reader, const std::string& name,
                                          VFile* file) {
  VFileStream* target = nullptr;
  QRESULT result = OpenFileStream(file, &target);
  if (result != kOk) return result;
  result = ExtractEntry(reader, name, target);
  target->Release();
  return result;
}

// Mode 0 gives a stream that reads straight from the package; another mode gives a working copy
// filled with the whole part. The number matters only to the second kind, whose temporary file is
// named after it.
QRESULT DXmlPartStore::OpenPartStream(const char* name, uint32_t mode, uint32_t number,
                                      DXmlStream** stream) {
  *stream = nullptr;
  if (document_zip_ == nullptr || document_ == nullptr) return lndmErrNULLPointer;
  if (mode == 0) {
    auto* read_only = new (std::nothrow) DXmlReadOnlyStream();
    if (read_only == nullptr) return lndmErrMemoryError;
    QRESULT result = read_only->Open(platform_, document_zip_, document_, name);
    if (result != kOk) {
      read_only->Release();
      return result;
    }
    *stream = read_only;
    return kOk;
  }
  DXmlStream* edit = nullptr;
  QRESULT result = NewEditStream(number, &edit);
  if (result != kOk) return result;
  result = ExtractEntry(document_zip_, name, edit);
  if (result == kOk) result = edit->Seek(0, 0);
  if (result != kOk) {
    DiscardStream(edit);
    return result;
  }
  // Filling the copy was itself a series of writes. The mark is cleared so that it tells of the
  // user's changes alone; otherwise Compact would archive, and a save would list, a part that
  // nobody has touched.
  edit->SetModified(0);
  *stream = edit;
  return kOk;
}

// Hands out a part's stream for exclusive use until ReleasePart. The reference stays with the
// table: unlike with GetStreamForRead, the caller does not Release the stream but gives it back
// through ReleasePart.
QRESULT DXmlPartStore::OpenPart(const char* name, uint32_t mode, DXmlStream** stream) {
  if (stream == nullptr || name == nullptr) return lndmErrNULLPointer;
  *stream = nullptr;
  if (std::strlen(name) > kMaxPartName) return lndmErrBufferTooSmall;
  Entry* entry = FindByName(name);
  // An archived part whose stream is still out (a suspension archived it in use) is in use.
  if (entry != nullptr && (entry->state == kInUse || entry->stream != nullptr) &&
      entry->state != kIdle)
    return lndmErrXmlPartInUse;
  if (entry != nullptr && entry->state == kIdle) {
    // The stream that the last user gave back is handed out again with its edits; it is not
    // rewound here.
    entry->state = kInUse;
    *stream = entry->stream;
    return kOk;
  }
  if (entry != nullptr) {  // archived
    // On failure the entry is still archived and its content is still in the archive, so a later
    // call can try again.
    QRESULT result = ReopenFromArchive(entry);
    if (result != kOk) return result;
    entry->state = kInUse;
    *stream = entry->stream;
    return kOk;
  }
  uint32_t number = 0;
  QRESULT result = TakeNumber(&number);
  DXmlStream* opened = nullptr;
  if (result == kOk) result = OpenPartStream(name, mode, number, &opened);
  VFile* change = nullptr;
  // While a change archive is attached, a part being opened for the first time gets its logged
  // changes back along with its stream.
  if (result == kOk && change_archive_ != nullptr)
    result = RestoreChangeFile(number, name, opened, &change);
  if (result != kOk) {
    if (opened != nullptr) DiscardStream(opened);
    return result;
  }
  SetEntry(kInUse, 0, number, name, opened, change);
  *stream = opened;
  return kOk;
}

// Nothing is closed here. The idle stream stays open for a quick OpenPart until Compact archives
// or drops it.
QRESULT DXmlPartStore::ReleasePart(IQrnStream* stream) {
  Entry* entry = FindByStream(stream);
  if (entry == nullptr) return lndmErrXmlPartNotFound;
  // Back from its user, a part archived in use is idle again; its working copy is current.
  if (entry->state == kInUse || entry->state == kArchived) entry->state = kIdle;
  return kOk;
}

// Gives read access without taking the part, so a part in use can be read too. The caller owns one
// reference whichever way the stream was found. For an open part it is the user's own stream, so
// moving its position moves it for the user as well.
QRESULT DXmlPartStore::GetStreamForRead(const char* name, IQrnStream** stream) {
  if (stream == nullptr || name == nullptr) return lndmErrNULLPointer;
  *stream = nullptr;
  Entry* entry = FindByName(name);
  if (entry != nullptr && (entry->state == kIdle || entry->state == kInUse)) {
    entry->stream->AddRef();
    *stream = entry->stream;
    return kOk;
  }
  // A part that is not in the table has not been opened or changed in this session, so the package
  // holds its current content.
  qrnzip::UnzHandle* reader = document_zip_;
  VFile* file = document_;
  if (entry != nullptr) {
    // Archived: only while the archive reader of a save or an export is open.
    if (archive_reader_ == nullptr) return lndmErrNULLPointer;
    reader = archive_reader_;
    file = &archive_zip_->file;
  }
  if (reader == nullptr || file == nullptr) return lndmErrXmlPartNotFound;
  auto* read_only = new (std::nothrow) DXmlReadOnlyStream();
  if (read_only == nullptr) return lndmErrMemoryError;
  QRESULT result = read_only->Open(platform_, reader, file, name);
  if (result != kOk) {
    read_only->Release();
    // The zip layer's code for a name not in the directory becomes the store's own not-found
    // error; other failures pass through as they are.
    return result == ZipResult(UNZ_END_OF_LIST_OF_FILE) ? lndmErrXmlPartNotFound : result;
  }
  *stream = read_only;
  return kOk;
}

// New parts exist in the table alone and untouched ones in the package alone, so both are asked.
// An archived part counts through its entry, which stays in the table.
QRESULT DXmlPartStore::Exists(const char* name, uint8_t* exists) {
  if (name == nullptr || exists == nullptr) return lndmErrNULLPointer;
  *exists = FindByName(name) != nullptr ||
            (document_zip_ != nullptr && qrnzip::unzLocateFile(document_zip_, name, 0) == UNZ_OK);
  return kOk;
}

// Looks at the package alone and so finds a part as it was stored, without the session's edits.
// The reader it gives is the store's own and must not be closed by the caller.
QRESULT DXmlPartStore::LocateInPackage(const char* name, qrnzip::UnzHandle** reader) {
  if (name == nullptr || reader == nullptr) return lndmErrNULLPointer;
  *reader = nullptr;
  if (document_zip_ == nullptr) return lndmErrNULLPointer;
  int result = qrnzip::unzLocateFile(document_zip_, name, 0);
  if (result != UNZ_OK) return ZipResult(result);
  *reader = document_zip_;
  return kOk;
}

// Keeps the template's folder and extension and replaces the rest: with number 12,
// "ppt/slides/slide3.xml" gives "ppt/slides/new12.xml" in mode 0 and "ppt/slides/duplicate12.xml"
// in the others.
QRESULT DXmlPartStore::MakeNewPartName(const char* template_name, uint32_t mode,
                                       std::string* name) {
  if (template_name == nullptr || name == nullptr) return lndmErrNULLPointer;
  std::string source = template_name;
  size_t slash = source.rfind('/');
  std::string folder = slash == std::string::npos ? "" : source.substr(0, slash + 1);
  // A dot counts as the start of an extension only after the last slash: in "a.b/part" the dot is
  // at 1 and the slash at 3, so the new name gets no extension.
  size_t dot = source.rfind('.');
  std::string extension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash) ? source.substr(dot)
                                                                               : "";
  for (;;) {
    uint32_t number = 0;
    // Each round takes a fresh number, so a name that is already taken is not tried twice.
    QRESULT result = TakeNumber(&number);
    if (result != kOk) return result;
    std::string candidate =
        folder + (mode == 0 ? "new" : "duplicate") + std::to_string(number) + extension;
    if (candidate.size() > kMaxPartName) return lndmErrBufferTooSmall;
    uint8_t taken = 0;
    result = Exists(candidate.c_str(), &taken);
    if (result != kOk) return result;
    if (!taken) {
      *name = std::move(candidate);
      return kOk;
    }
  }
}

QRESULT DXmlPartStore::AddInsertedName(const std::string& name) {
  if (name.size() >= kNameSlot) return lndmErrBufferTooSmall;
  // WriteInsertedParts goes through this list to find the parts that the document itself does not
  // contain.
  inserted_.push_back(name);
  return kOk;
}

QRESULT DXmlPartStore::CreatePart(const char* template_name, DXmlStream** stream,
                                  std::string* name) {
  if (stream == nullptr || name == nullptr) return lndmErrNULLPointer;
  *stream = nullptr;
  // An empty name is both a request and the place for the answer: it is filled with one derived
  // from the template. A name that the caller supplies is used as it stands, and the template is
  // then not looked at.
  QRESULT result = name->empty() ? MakeNewPartName(template_name, 0, name) : kOk;
  if (result != kOk) return result;
  if (name->size() > kMaxPartName) return lndmErrBufferTooSmall;
  if (FindByName(name->c_str()) != nullptr) return lndmErrXmlPartInUse;
  uint32_t number = 0;
  result = TakeNumber(&number);
  DXmlStream* created = nullptr;
  if (result == kOk) result = NewEditStream(number, &created);
  if (result != kOk) return result;
  // Marked as modified while still empty: Compact drops unmodified idle parts because the document
  // can supply them again, and for a new part it could not.
  created->SetModified(1);
  SetEntry(kInUse, kFlagNew, number, *name, created, nullptr);
  *stream = created;
  return AddInsertedName(*name);
}

// The copy is made from the part's current content, wherever that is: the package, the session
// archive or the open working copy with its unsaved edits. The source's change file is not copied;
// the duplicate starts without one.
QRESULT DXmlPartStore::DuplicatePart(const char* source_name, DXmlStream** stream,
                                     std::string* name) {
  if (stream == nullptr || name == nullptr || source_name == nullptr) return lndmErrNULLPointer;
  *stream = nullptr;
  Entry* source = FindByName(source_name);
  if (source != nullptr && source->state != kArchived && source->state != kIdle &&
      source->state != kInUse)
    return lndmErrXmlPartInUse;
  QRESULT result = name->empty() ? MakeNewPartName(source_name, 1, name) : kOk;
  if (result != kOk) return result;
  if (name->size() > kMaxPartName) return lndmErrBufferTooSmall;
  if (FindByName(name->c_str()) != nullptr) return lndmErrXmlPartInUse;
  uint32_t number = 0;
  result = TakeNumber(&number);
  DXmlStream* copy = nullptr;
  if (result == kOk) result = NewEditStream(number, &copy);
  if (result != kOk) return result;
  source = FindByName(source_name);
  if (source == nullptr) {
    // Not in the table, so the package has the content.
    result = ExtractEntry(document_zip_, source_name, copy);
  } else if (source->state == kArchived) {
    // The archive gets a reader of its own here, because archive_reader_ is open only between
    // OpenArchiveReader and CloseArchiveReader.
    SessionZip zip(archive_file_);
    qrnzip::UnzHandle* reader = qrnzip::unzOpen2("vfile:", &zip.funcs);
    result = reader != nullptr ? ExtractEntry(reader, source->name, copy) : vfileErrFileNotFound;
    if (reader != nullptr) qrnzip::unzClose(reader);
  } else {
    // The source may be in use: its position is put back.
    uint32_t position = 0;
    result = source->stream->Tell(&position);
    if (result == kOk) result = source->stream->Seek(0, 0);
    if (result == kOk) result = CopyStream(source->stream, copy);
    // The position is put back even when the copying failed, since the source's user knows nothing
    // of this call. An error from the copying is the one reported.
    QRESULT back = source->stream->Seek(static_cast<int32_t>(position), 0);
    if (result == kOk) result = back;
  }
  if (result == kOk) result = copy->Seek(0, 0);
  if (result != kOk) {
    DiscardStream(copy);
    return result;
  }
  // As in CreatePart, the mark keeps Compact from dropping a part that the document does not have.
  copy->SetModified(1);
  SetEntry(kInUse, kFlagNew, number, *name, copy, nullptr);
  *stream = copy;
  return AddInsertedName(*name);
}

// --- change files ---------------------------------------------------------------------------

QRESULT DXmlPartStore::NewChangeFile(uint32_t number, VFile** file) {
  *file = nullptr;
  // Gives a file that is created and already open for writing. The caller owns the object until it
  // is stored in an entry.
  auto* change = new (std::nothrow) VFile();
  if (change == nullptr) return lndmErrMemoryError;
  QRESULT result = BindSessionFile(change, TemporaryName(number, ".chg").c_str());
  if (result == kOk) result = change->Create();
  if (result == kOk) result = change->Open(2);
  if (result != kOk) {
    delete change;
    return result;
  }
  *file = change;
  return kOk;
}

// With remove set the file goes from disk, otherwise it stays there for a later session. The VFile
// object is deleted either way and the pointer cleared, so a second call does nothing.
void DXmlPartStore::CloseChangeFile(Entry* entry, uint8_t remove) {
  if (entry->change_file == nullptr) return;
  CloseTempFile(platform_, entry->change_file, remove);
  delete entry->change_file;
  entry->change_file = nullptr;
}

// The stream is closed even if others still hold references to it; Release gives up the table's
// own one.
void DXmlPartStore::CloseStream(Entry* entry, uint8_t remove) {
  if (entry->stream == nullptr) return;
  entry->stream->Close(platform_, remove);
  entry->stream->Release();
  entry->stream = nullptr;
}

// The stream must be one from the table, and a part has at most one change file. The file handed
// out still belongs to the entry and must not be deleted by the caller.
QRESULT DXmlPartStore::CreateChangeFile(IQrnShiftStream* stream, VFile** file) {
  if (file == nullptr) return lndmErrNULLPointer;
  *file = nullptr;
  Entry* entry = FindByStream(stream);
  if (entry == nullptr) return lndmErrXmlPartNotFound;
  if (entry->change_file != nullptr) return lndmErrXmlChangeFileExists;
  QRESULT result = NewChangeFile(entry->number, &entry->change_file);
  // The number is entered in the saved state as well, as that table is what leads a recovery to
  // the change files.
  if (result == kOk) result = saved_state_->AddEntry(entry->number);
  if (result == kOk) *file = entry->change_file;
  return result;
}

QRESULT DXmlPartStore::GetChangeFile(IQrnShiftStream* stream, VFile** file) {
  if (file == nullptr) return lndmErrNULLPointer;
  *file = nullptr;
  Entry* entry = FindByStream(stream);
  if (entry == nullptr) return lndmErrXmlPartNotFound;
  if (entry->change_file == nullptr) return lndmErrXmlNoChangeFile;
  *file = entry->change_file;
  return kOk;
}

// --- the session archives -------------------------------------------------------------------

QRESULT DXmlPartStore::OpenWriter(SessionZip* zip, qrnzip::ZipHandle** writer) {
  *writer = qrnzip::zipOpen2("vfile:", APPEND_STATUS_ADDINZIP, nullptr, &zip->funcs);
  // Appending needs a zip directory to read, so it fails on an archive file that has been created
  // but not yet written to.
  if (*writer == nullptr) {
    // A missing or empty archive is begun afresh; a damaged one is never overwritten.
    if (MissingOrEmpty(&zip->file))
      *writer = qrnzip::zipOpen2("vfile:", APPEND_STATUS_CREATE, nullptr, &zip->funcs);
  }
  return *writer != nullptr ? kOk : lndmErrMemoryError;
}

// Adds the stream's bytes from its start as a deflated entry (level 1) in place of any entry
// of that name; the stream's position is put back.
QRESULT DXmlPartStore::WriteStreamToZip(qrnzip::ZipHandle* writer, const std::string& name,
                                        IQrnStream* stream) {
  // A zip may hold two entries of the same name, and a reader could then find the old one. The
  // call is made for names archived for the first time as well, so it has to give ZIP_OK when
  // there is nothing to delete.
  int zipped = qrnzip::zipDeleteEntry(writer, name.c_str());
  if (zipped != ZIP_OK) return ZipResult(zipped);
  uint32_t position = 0;
  QRESULT result = stream->Tell(&position);
  if (result == kOk) result = stream->Seek(0, 0);
  if (result != kOk) return result;
  zip_fileinfo info{};
  // The negative window bits make raw deflate data without a zlib header, which is the form zip
  // entries have.
  zipped = qrnzip::zipOpenNewFileInZip3(writer, name.c_str(), &info, nullptr, 0, nullptr, 0,
                                        nullptr, Z_DEFLATED, 1, 0, -MAX_WBITS, 8,
                                        Z_DEFAULT_STRATEGY, nullptr, 0);
  while (zipped == ZIP_OK && result == kOk) {
    uint32_t got = 0;
    result = stream->Read(kBufferSize, buffer_.get(), &got);
    if (result == vfileErrEOF) result = kOk;
    if (result != kOk || got == 0) break;
    zipped = qrnzip::zipWriteInFileInZip(writer, buffer_.get(), got);
  }
  // Closing the entry completes its CRC and sizes. After an error it is left out, because the
  // caller then ends the edit with that error and the copy is thrown away.
  if (zipped == ZIP_OK && result == kOk) zipped = qrnzip::zipCloseFileInZip(writer);
  // The part may be in use, so its position is put back after a failure too. Of several errors the
  // stream's comes first, then the zip layer's, then the one from this Seek.
  QRESULT back = stream->Seek(static_cast<int32_t>(position), 0);
  if (result != kOk) return result;
  if (zipped != ZIP_OK) return ZipResult(zipped);
  return back;
}

// --- editing a session archive --------------------------------------------------------------

// An edit of a session archive is made on a copy beside it ("archive.qrn.new"), which takes the
// archive's name only when whole: the zip layer edits in place and writes the new directory
// over the old one, so a process killed in the middle of an edit of the archive itself would
// leave neither. The archive exists through every edit, so that a copy found without it is one
// made whole and a copy found beside it is an edit that never finished.
struct DXmlPartStore::ArchiveEdit {
  VFile* archive = nullptr;
  VFile copy;
  // Bound to the copy, not to the archive. The writer works through it, so the writer is closed
  // first and this is reset after.
  std::unique_ptr<SessionZip> zip;
  qrnzip::ZipHandle* writer = nullptr;
};

QRESULT DXmlPartStore::BindArchiveCopy(VFile* copy, const char* base) {
  return BindSessionFile(copy, (std::string(base) + kCopyTail).c_str());
}

// On success the caller must finish with EndArchiveEdit. On failure the copy is already gone and
// the writer is null, so there is nothing left to end.
QRESULT DXmlPartStore::BeginArchiveEdit(VFile* archive, const char* base, ArchiveEdit* edit) {
  edit->archive = archive;
  QRESULT result = BindArchiveCopy(&edit->copy, base);
  if (result != kOk) return result;
  // A missing archive is created before its copy: if the process died during the edit with only
  // the copy on disk, RecoverArchives would take the unfinished copy for a whole one. Otherwise
  // the copy starts with the archive's bytes and overwrites a leftover of the same name.
  if (MissingOrEmpty(archive)) {
    result = archive->Create();
    if (result == kOk) result = edit->copy.Create();
  } else if (!CopyFileW(archive->GetPath(), edit->copy.GetPath(), FALSE)) {
    result = vfileErrCantCreateFile;
  }
  if (result == kOk) {
    edit->zip = std::make_unique<SessionZip>(edit->copy);
    result = OpenWriter(edit->zip.get(), &edit->writer);
  }
  if (result != kOk) {
    edit->zip.reset();
    edit->copy.Delete();
  }
  return result;
}

// Closes the edit's writer; with result kOk the copy replaces the archive, otherwise the copy
// goes and the archive stays as it was.
QRESULT DXmlPartStore::EndArchiveEdit(ArchiveEdit* edit, QRESULT result) {
  // The writer is closed even when the edit has failed, to free it. Closing also writes the zip
  // directory, so its failure makes the copy unusable and turns a good result into an error.
  if (edit->writer != nullptr) {
    int closed = qrnzip::zipClose(edit->writer, nullptr);
    if (result == kOk && closed != ZIP_OK) result = ZipResult(closed);
    edit->writer = nullptr;
  }
  edit->zip.reset();
  // MoveFileW does not replace an existing file, so the archive has to go first. Up to this line
  // the old archive is whole, and from here on the copy is.
  if (result == kOk) result = edit->archive->Delete();
  if (result != kOk) {
    edit->copy.Delete();
    return result;
  }
  // Killed here, the copy alone is left: RecoverArchives gives it the archive's name.
  if (!MoveFileW(edit->copy.GetPath(), edit->archive->GetPath())) return vfileErrCantCreateFile;
  if (edit->archive == &archive_file_) archive_bound_ = 1;
  return kOk;
}

// Settles what an interrupted edit left behind, for both archives. It works from its arguments
// alone and touches no member, so it does not need a store that has been set up. Without a copy on
// disk there is nothing to do.
QRESULT DXmlPartStore::RecoverArchives(IPlatformExtender* platform, const char* prefix) {
  if (platform == nullptr) return lndmErrNULLPointer;
  std::string head = prefix != nullptr ? prefix : "";
  for (const char* base : {kArchiveName, kInsertArchiveName}) {
    VFile archive, copy;
    QRESULT result = PlatformSetTempFilePath(platform, &archive, (head + base).c_str());
    if (result == kOk)
      result = PlatformSetTempFilePath(platform, &copy, (head + base + kCopyTail).c_str());
    uint8_t copy_exists = 0, exists = 0;
    if (result == kOk) result = copy.Exists(&copy_exists);
    if (result == kOk && copy_exists) result = archive.Exists(&exists);
    if (result == kOk && copy_exists) {
      if (exists)
        result = copy.Delete();
      else if (!MoveFileW(copy.GetPath(), archive.GetPath()))
        result = vfileErrCantCreateFile;
    }
    if (result != kOk) return result;
  }
  return kOk;
}

// Adds a modified part (and its change file) to the archive being edited.
QRESULT DXmlPartStore::ArchiveEntry(qrnzip::ZipHandle* writer, Entry* entry) {
  // The part is stored under its part name and the change file under its temporary one, such as
  // "xmltmp7.chg", so the two lie side by side in one archive and ReopenFromArchive can find both.
  QRESULT result = WriteStreamToZip(writer, entry->name, entry->stream);
  if (result != kOk || entry->change_file == nullptr) return result;
  VFileStream* change = nullptr;
  result = OpenFileStream(entry->change_file, &change);
  if (result != kOk) return result;
  result = WriteStreamToZip(writer, TemporaryName(entry->number, ".chg"), change);
  change->Release();
  return result;
}

// Moves every modified part in state into "archive.qrn" in one edit of the archive: all of
// them or, on a failure, none.
QRESULT DXmlPartStore::ArchiveEntries(uint16_t state) {
  // States and streams are left as they are; the callers mark the entries as archived only after
  // this has succeeded. Until then the working copies remain the valid content.
  ArchiveEdit edit;
  bool editing = false;
  QRESULT result = kOk;
  for (Entry& entry : entries_) {
    if (entry.state != state || !entry.stream->IsModified()) continue;
    // The edit begins with the first modified part, so a call that finds none does not copy the
    // archive.
    if (!editing) {
      result = BeginArchiveEdit(&archive_file_, kArchiveName, &edit);
      if (result != kOk) return result;
      editing = true;
    }
    result = ArchiveEntry(edit.writer, &entry);
    if (result != kOk) break;
  }
  return editing ? EndArchiveEdit(&edit, result) : result;
}

// Works in two steps: the part and its change file are extracted first and removed from the
// archive after. A failure in either step discards the extracted files and leaves the entry
// unchanged. The state is left for the caller to set.
QRESULT DXmlPartStore::ReopenFromArchive(Entry* entry) {
  DXmlStream* stream = nullptr;
  QRESULT result = NewEditStream(entry->number, &stream);
  if (result != kOk) return result;
  std::string change_name = TemporaryName(entry->number, ".chg");
  VFile* change = nullptr;
  bool has_change = false;
  {
    // This scope closes the reader and its file before the edit below, which replaces the archive
    // on disk.
    SessionZip zip(archive_file_);
    qrnzip::UnzHandle* reader = qrnzip::unzOpen2("vfile:", &zip.funcs);
    result = reader != nullptr ? ExtractEntry(reader, entry->name, stream) : vfileErrFileNotFound;
    if (result == kOk) result = stream->Seek(0, 0);
    // The change file comes back with the part. A part archived without one (it was changed
    // without a change log) goes on without it: its content must stay reachable.
    if (result == kOk && qrnzip::unzLocateFile(reader, change_name.c_str(), 0) == UNZ_OK) {
      has_change = true;
      result = NewChangeFile(entry->number, &change);
      if (result == kOk) result = ExtractEntryToFile(reader, change_name, change);
    }
    if (reader != nullptr) qrnzip::unzClose(reader);
  }
  // Only now that both are out again do they leave the archive.
  if (result == kOk) {
    ArchiveEdit edit;
    result = BeginArchiveEdit(&archive_file_, kArchiveName, &edit);
    if (result == kOk) {
      // The change entry is deleted only if it was found above. A zip error goes to
      // EndArchiveEdit, which then drops the copy and leaves both entries in the old archive.
      int zipped = qrnzip::zipDeleteEntry(edit.writer, entry->name.c_str());
      if (zipped == ZIP_OK && has_change)
        zipped = qrnzip::zipDeleteEntry(edit.writer, change_name.c_str());
      result = EndArchiveEdit(&edit, ZipResult(zipped));
    }
  }
  if (result != kOk) {
    if (change != nullptr) {
      CloseTempFile(platform_, change, 1);
      delete change;
    }
    DiscardStream(stream);
    return result;
  }
  // The archive no longer holds this part, so it must count as modified: otherwise the next
  // Compact would drop it as unchanged, and with it the edits that led to its archiving.
  stream->SetModified(1);
  entry->stream = stream;
  entry->change_file = change;
  return kOk;
}

// Closes the idle parts to free their files. With compaction switched off it succeeds without
// doing anything, and idle parts pile up until ResumeCompaction.
QRESULT DXmlPartStore::Compact() {
  if (!compaction_) return kOk;
  QRESULT result = ArchiveEntries(kIdle);
  // A failure here returns before any stream is closed, so the working copies are still there and
  // the call can be repeated.
  if (result != kOk) return result;
  for (Entry& entry : entries_) {
    if (entry.state != kIdle) continue;
    if (entry.stream->IsModified()) {
      // The working files can be removed because the archive now has their content. The entry
      // keeps its name, number and flags, through which the part is found and reopened.
      CloseStream(&entry, 1);
      CloseChangeFile(&entry, 1);
      entry.state = kArchived;
    } else {
      // An unmodified part can be read from the document again, so its entry is freed altogether.
      CloseStream(&entry, 1);
      CloseChangeFile(&entry, 1);
      entry = Entry();
    }
  }
  return kOk;
}

QRESULT DXmlPartStore::ResumeCompaction() {
  compaction_ = 1;
  return Compact();
}

// Puts every modified part into the archive, those in use included. Compact takes the idle ones;
// the ones in use are archived here but stay open.
QRESULT DXmlPartStore::SwapOutAll() {
  // Compaction is switched on for this call alone and put back before the result is looked at, so
  // a failure does not change the setting.
  uint8_t held = compaction_;
  compaction_ = 1;
  QRESULT result = Compact();
  compaction_ = held;
  if (result == kOk) result = ArchiveEntries(kInUse);
  if (result != kOk) return result;
  // Their users keep the streams until the session ends; the contents are safe in the archive.
  for (Entry& entry : entries_)
    if (entry.state == kInUse && entry.stream->IsModified()) entry.state = kArchived;
  return kOk;
}

// Suspends the session. The contents must be in the archive before the table is written, as
// InitResume trusts an archived entry to have its content there.
QRESULT DXmlPartStore::WriteTempFileCache() {
  QRESULT result = SwapOutAll();
  if (result != kOk) return result;
  VFile cache;
  result = BindSessionFile(&cache, kTempFileCacheName);
  if (result == kOk) result = cache.Create();
  if (result == kOk) result = cache.Open(2);
  for (size_t i = 0; result == kOk && i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    // After SwapOutAll no entry is idle any more, so what is kept is in effect the archived parts.
    // Another entry becomes a record of 10 zero bytes, which is read back as a free slot.
    bool kept = entry.state == kArchived || entry.state == kIdle;
    result = cache.WriteUInt16(kept ? entry.state : 0);
    if (result == kOk) result = cache.WriteUInt16(kept ? entry.flags : 0);
    if (result == kOk) result = cache.WriteUInt32(kept ? entry.number : 0);
    uint16_t length = kept ? static_cast<uint16_t>(entry.name.size()) : 0;
    if (result == kOk) result = cache.WriteUInt16(length);
    uint32_t written = 0;
    if (result == kOk && length > 0) result = cache.Write(length, entry.name.data(), &written);
  }
  // The result of closing counts too, since it can be the last write that fails.
  QRESULT closed = cache.Close();
  return result != kOk ? result : closed;
}

QRESULT DXmlPartStore::WriteInsertedParts() {
  if (inserted_.empty()) return kOk;
  // Parts made in this session are in no document, so their content goes into an archive of its
  // own, from which RestoreInsertArchive can bring them back.
  ArchiveEdit edit;
  QRESULT result = BeginArchiveEdit(&insert_archive_file_, kInsertArchiveName, &edit);
  for (size_t i = 0; result == kOk && i < inserted_.size(); ++i) {
    Entry* entry = FindByName(inserted_[i].c_str());
    if (entry == nullptr || (entry->state != kIdle && entry->state != kInUse)) continue;
    result = WriteStreamToZip(edit.writer, entry->name, entry->stream);
  }
  // A null writer means that BeginArchiveEdit failed and has cleaned up already; its error is then
  // returned as it is.
  if (edit.writer != nullptr) result = EndArchiveEdit(&edit, result);
  inserted_.clear();
  return result;
}

// --- saving ---------------------------------------------------------------------------------

QRESULT DXmlPartStore::OpenArchiveReader() {
  // To be called after the last edit of the archive, because EndArchiveEdit replaces the file that
  // this reader has open. An earlier reader is closed first.
  CloseArchiveReader();
  archive_zip_ = std::make_unique<SessionZip>(archive_file_);
  archive_reader_ = qrnzip::unzOpen2("vfile:", &archive_zip_->funcs);
  if (archive_reader_ != nullptr) {
    qrnzip::unzBuildNameIndex(archive_reader_);
    return kOk;
  }
  // An archive with nothing in it is a success without a reader, so users test archive_reader_ for
  // null and not the result alone.
  bool empty = MissingOrEmpty(&archive_zip_->file);
  archive_zip_.reset();
  return empty ? kOk : vfileErrFileNotFound;
}

void DXmlPartStore::CloseArchiveReader() {
  // The reader goes first, as it still works through archive_zip_.
  if (archive_reader_ != nullptr) qrnzip::unzClose(archive_reader_);
  archive_reader_ = nullptr;
  archive_zip_.reset();
}

// Walks the changed parts. Start with cursor 0 and pass the *next of one call to the following
// one: if only entry 1 is changed, the first call gives it with *next 2, and the second finds
// nothing and leaves kNoCursor. The end is not an error, so it shows in *next alone. Output
// pointers may be null if the caller does not need them.
QRESULT DXmlPartStore::NextChangedPart(uint32_t cursor, uint32_t* next, IQrnStream** stream,
                                       std::string* temporary_name, const char** part_name,
                                       uint8_t* is_new) {
  if (next != nullptr) *next = kNoCursor;
  if (stream != nullptr) *stream = nullptr;
  for (size_t i = cursor; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    bool changed = entry.state == kArchived ||
                   ((entry.state == kIdle || entry.state == kInUse) && entry.stream->IsModified());
    if (!changed) continue;
    if (next != nullptr) *next = static_cast<uint32_t>(i + 1);
    // An open part gives its own stream with a reference added, and an archived one a new
    // read-only stream, so the caller releases either. If no archive reader is open, an archived
    // part is still listed, with a null stream.
    if (stream != nullptr && entry.state != kArchived) {
      entry.stream->AddRef();
      *stream = entry.stream;
    } else if (stream != nullptr && archive_reader_ != nullptr) {
      auto* read_only = new (std::nothrow) DXmlReadOnlyStream();
      if (read_only == nullptr) return lndmErrMemoryError;
      QRESULT result =
          read_only->Open(platform_, archive_reader_, &archive_zip_->file, entry.name.c_str());
      if (result != kOk) {
        read_only->Release();
        return result;
      }
      *stream = read_only;
    }
    if (temporary_name != nullptr) {
      *temporary_name = TemporaryName(entry.number, ".qrn");
      // The temporary name is padded so that it is not shorter than the part name: "xmltmp7.qrn"
      // has 11 characters and "ppt/slides/slide1.xml" has 21, so ten underscores are added.
      if (temporary_name->size() < entry.name.size())
        temporary_name->append(entry.name.size() - temporary_name->size(), '_');
    }
    // Points into the entry itself, so it is good only until the table changes.
    if (part_name != nullptr) *part_name = entry.name.c_str();
    if (is_new != nullptr) *is_new = (entry.flags & kFlagNew) ? 1 : 0;
    return kOk;
  }
  return kOk;
}

// After a successful save the new package holds the content, so archived parts are forgotten and
// open ones count as unmodified. After a failed one only the reader is closed: marks, archives and
// change files stay, and the save can be tried again.
QRESULT DXmlPartStore::EndSave(uint8_t succeeded) {
  CloseArchiveReader();
  if (!succeeded) return kOk;
  // An error does not stop the rest of the tidying; the first one is remembered and returned at
  // the end.
  QRESULT first = kOk;
  for (Entry& entry : entries_) {
    if (entry.state == kArchived && entry.stream != nullptr) entry.state = kInUse;  // still out
    // With its entry gone, the part is read from the document the next time it is opened.
    if (entry.state == kArchived) {
      CloseChangeFile(&entry, 1);
      entry = Entry();
    } else if (entry.state == kIdle || entry.state == kInUse) {
      entry.stream->SetModified(0);
      // The part is in the saved package now and is no longer reported as new.
      entry.flags = 0;
      if (entry.change_file != nullptr) {
        // The log starts again, its prologue kept: the part name in it is how a recovery
        // finds the part the file belongs to.
        uint32_t size = 0;
        QRESULT result = entry.change_file->GetSize(&size);
        // A log of 300 bytes is cut to 260, and one that holds nothing past its prologue is left
        // alone.
        if (result == kOk && size > kChangeFilePrologue)
          result = entry.change_file->SetSize(kChangeFilePrologue);
        if (first == kOk) first = result;
      }
    }
  }
  // No entry refers to the archive any more, so it starts again.
  QRESULT result = archive_file_.Create();
  if (first == kOk) first = result;
  uint8_t exists = 0;
  if (insert_archive_file_.Exists(&exists) == kOk && exists) {
    result = insert_archive_file_.Delete();
    if (first == kOk) first = result;
  }
  inserted_.clear();
  // Cleared after the files have been dealt with and filled again below from the entries that
  // still have a change file.
  result = saved_state_->ClearEntries();
  // The change files the open parts go on writing stay in the table, so that a recovery
  // gathers what they log after the save.
  for (const Entry& entry : entries_) {
    if (result != kOk) break;
    if (entry.state != kFree && entry.change_file != nullptr)
      result = saved_state_->AddEntry(entry.number);
  }
  return first != kOk ? first : result;
}

// Empties the table and closes what is open. With keep_files set the temporary files stay on disk;
// the two archives are removed only when both arguments are zero. Streams still held by users are
// closed as well, so this belongs at the end of a session.
QRESULT DXmlPartStore::FlushAll(uint8_t keep_archives, uint8_t keep_files) {
  for (Entry& entry : entries_) {
    CloseStream(&entry, keep_files ? 0 : 1);
    CloseChangeFile(&entry, keep_files ? 0 : 1);
  }
  QRESULT result = kOk;
  if (!keep_archives && !keep_files && platform_ != nullptr) {
    uint8_t exists = 0;
    for (VFile* archive : {&archive_file_, &insert_archive_file_}) {
      if (archive->Exists(&exists) == kOk && exists) {
        QRESULT removed = CloseTempFile(platform_, archive, 1);
        if (result == kOk) result = removed;
      }
    }
  }
  inserted_.clear();
  entries_.clear();
  return result;
}

// Closes the store but leaves its files and archives on disk, so that the session can be resumed.
// Calling it again is harmless, as there is nothing left to close. The copy buffer goes too, so
// the store needs another Init before further use.
void DXmlPartStore::Destroy() {
  CloseArchiveReader();
  if (!entries_.empty()) FlushAll(1, 1);
  DropChangeListing();
  buffer_.reset();
}

// --- recovery -------------------------------------------------------------------------------

QRESULT DXmlPartStore::AttachChangeArchive(VFile* change_archive) {
  // The file is borrowed and must stay valid until DropChangeListing, because RestoreChangeFile
  // opens it again for each part that has a listing.
  if (change_archive == nullptr) return lndmErrNULLPointer;
  change_archive_ = change_archive;
  change_listing_.clear();
  // The listing has to be there before the inserted parts are restored, since RestoreInsertedPart
  // looks in it for their change files.
  QRESULT result = ListChangeEntries();
  RestoreInsertArchive();  // what cannot be restored stays in the document as it was
  return result;
}

// From here on OpenPart no longer looks for logged changes. Change files that have been restored
// already belong to their entries and stay.
void DXmlPartStore::DropChangeListing() {
  change_listing_.clear();
  change_archive_ = nullptr;
}

QRESULT DXmlPartStore::ListChangeEntries() {
  SessionZip zip(*change_archive_);
  qrnzip::UnzHandle* reader = qrnzip::unzOpen2("vfile:", &zip.funcs);
  // An archive without entries is an empty file (or none).
  if (reader == nullptr) return MissingOrEmpty(&zip.file) ? kOk : vfileErrFileNotFound;
  QRESULT result = kOk;
  char name[kNameSlot + 1];
  for (int at = ::unzGoToFirstFile(reader->file); at == UNZ_OK && result == kOk;
       at = ::unzGoToNextFile(reader->file)) {
    unz_file_info info;
    if (::unzGetCurrentFileInfo(reader->file, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
        UNZ_OK)
      break;
    // Names that do not fit a slot are no change files of this store.
    if (info.size_filename > kMaxPartName) continue;
    // minizip ends the name with a zero only when it is shorter than the buffer, so the terminator
    // is set here in either case.
    name[info.size_filename] = '\0';
    std::string entry = name;
    // A bare ".chg" of four characters is passed over; there must be something in front of the
    // extension.
    if (entry.size() <= 4 || !EndsWith(entry, ".chg")) continue;
    // The buffer is zeroed and one byte longer than what is read, so the name, which starts at 4
    // and may run to the last byte read at 258, always has a terminator.
    char header[kChangeHeaderRead + 1] = {};
    int got = ::unzOpenCurrentFile(reader->file);
    if (got == UNZ_OK) got = ::unzReadCurrentFile(reader->file, header, kChangeHeaderRead);
    ::unzCloseCurrentFile(reader->file);
    // The comparison is signed, so it catches minizip's negative error codes as well as an entry
    // that is too short.
    if (got < static_cast<int>(kChangeHeaderRead)) {
      result = lndmErrXmlNoChangeFile;
      break;
    }
    // Pairs the entry's name in the archive with the part it belongs to. The number in the entry's
    // name is that of the earlier session and says nothing about the part.
    change_listing_.push_back({entry, std::string(header + kChangeHeaderName)});
  }
  qrnzip::unzClose(reader);
  return result;
}

// A part without a listing is a success with a null file. If several records name the part, the
// last one is taken, as the search does not stop at the first match.
QRESULT DXmlPartStore::RestoreChangeFile(uint32_t number, const std::string& part,
                                         DXmlStream* stream, VFile** file) {
  *file = nullptr;
  const ChangeListing* listing = nullptr;
  for (const ChangeListing& record : change_listing_)
    if (record.part == part) listing = &record;
  if (listing == nullptr || change_archive_ == nullptr) return kOk;
  SessionZip zip(*change_archive_);
  qrnzip::UnzHandle* reader = qrnzip::unzOpen2("vfile:", &zip.funcs);
  if (reader == nullptr) return vfileErrFileNotFound;
  VFile* change = nullptr;
  // The file gets the number of the part's present entry: a log stored as "xmltmp3.chg" is
  // extracted to "xmltmp9.chg" when the part has been opened as number 9.
  QRESULT result = NewChangeFile(number, &change);
  if (result == kOk) result = ExtractEntryToFile(reader, listing->entry, change);
  qrnzip::unzClose(reader);
  if (result == kOk) result = saved_state_->AddEntry(number);
  if (result != kOk) {
    if (change != nullptr) {
      CloseTempFile(platform_, change, 1);
      delete change;
    }
    return result;
  }
  // A part with logged changes must count as modified even if nothing has been written to it yet;
  // otherwise Compact would drop it and remove its change file.
  stream->SetModified(1);
  *file = change;
  return kOk;
}

QRESULT DXmlPartStore::RestoreInsertedPart(qrnzip::UnzHandle* reader, const std::string& name) {
  if (FindByName(name.c_str()) != nullptr) return lndmErrXmlPartInUse;
  uint32_t number = 0;
  QRESULT result = TakeNumber(&number);
  DXmlStream* stream = nullptr;
  if (result == kOk) result = NewEditStream(number, &stream);
  if (result != kOk) return result;
  result = ExtractEntry(reader, name, stream);
  if (result == kOk) result = stream->Seek(0, 0);
  VFile* change = nullptr;
  if (result == kOk) result = RestoreChangeFile(number, name, stream, &change);
  if (result != kOk) {
    // No change file needs removing here: RestoreChangeFile is the last step that can fail, and it
    // cleans up after itself.
    DiscardStream(stream);
    return result;
  }
  // RestoreChangeFile sets this only when it finds a log, but an inserted part needs it in any
  // case, since the document has no copy to fall back on.
  stream->SetModified(1);
  // Idle, because nobody has asked for the part yet: OpenPart hands it out later, and Compact may
  // archive it until then.
  SetEntry(kIdle, kFlagNew, number, name, stream, change);
  return kOk;
}

QRESULT DXmlPartStore::RestoreInsertArchive() {
  SessionZip zip(insert_archive_file_);
  qrnzip::UnzHandle* reader = qrnzip::unzOpen2("vfile:", &zip.funcs);
  if (reader == nullptr) return kOk;
  // The names are collected before anything is extracted: ExtractEntry moves the reader's current
  // entry, and unzGoToNextFile would then go on from the wrong place.
  std::vector<std::string> names;
  char name[kNameSlot + 1];
  for (int at = ::unzGoToFirstFile(reader->file); at == UNZ_OK;
       at = ::unzGoToNextFile(reader->file)) {
    unz_file_info info;
    if (::unzGetCurrentFileInfo(reader->file, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
        UNZ_OK)
      break;
    if (info.size_filename == 0 || info.size_filename > kMaxPartName) continue;
    name[info.size_filename] = '\0';
    names.push_back(name);
  }
  QRESULT result = kOk;
  for (size_t i = 0; result == kOk && i < names.size(); ++i) {
    result = RestoreInsertedPart(reader, names[i]);
    // Keeps the number of open working copies low: with 12 parts the store is compacted after the
    // 5th and the 10th, and once more at the end. Compact edits the other session archive, so the
    // reader open here is not disturbed.
    if (result == kOk && (i + 1) % 5 == 0) result = Compact();
  }
  qrnzip::unzClose(reader);
  if (result == kOk) result = Compact();
  return result;
}

}  // namespace slides
