// The binary model's session: open into session copies, load, resume a suspended session,
// recover an interrupted one from its journal, suspend, close and save.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "common/DListenerRegistry.h"
#include "common/OleErrors.h"
#include "common/VFile.h"
#include "host/files/Files.h"
#include "slides/app/IPlatformExtender.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/DViewPosition.h"
#include "slides/ppt/PptRecords.h"
#include "slides/ppt/SessionFiles.h"

namespace slides {

namespace {

constexpr uint32_t kDocumentBuffer = 6000;
constexpr uint32_t kWorkingBuffer = 4000;
// Digest and stream copy both move data in pieces of this size through a heap buffer, so a stream
// of any length needs no more than this much transfer memory.
constexpr uint32_t kTransferBuffer = 61440;
constexpr char kDocumentStream[] = "PowerPoint Document";
constexpr char kUserStream[] = "Current User";
// Unlike the two streams above, which must be present for a file to open, this one is optional:
// OpenStorage treats its absence as a document without pictures.
constexpr char kPicturesStream[] = "Pictures";

}  // namespace

// Chains one CRC-32 over both streams in a fixed order, each preceded by its size. Resume compares
// the result with the value kept from the earlier session, so changing the order, the size bytes
// or the stream list would make every suspended session look as if its file had changed. On
// failure *digest is left untouched.
QRESULT DPowerPointFile::ComputeDocumentDigest(OleStorage storage, uint32_t* digest) {
  uint8_t* buffer = new (std::nothrow) uint8_t[kTransferBuffer];
  if (buffer == nullptr) return lndmErrMemoryError;
  uLong crc = crc32(0L, Z_NULL, 0);
  QRESULT rc = kOk;
  for (const char* name : {kDocumentStream, kUserStream}) {
    OleStream stream = nullptr;
    rc = OleOpenStream(storage, name, &stream);
    if (rc != kOk) break;
    uint32_t size = OleGetStreamSize(stream);
    // The size goes in too, so that a stream and a longer one of the same start differ.
    uint8_t size_bytes[4];
    PutLe32(size_bytes, size);
    crc = crc32(crc, size_bytes, 4);
    for (uint32_t at = 0; rc == kOk && at < size;) {
      // A stream of 100000 bytes is read as 61440 and then 38560. Since n never exceeds size - at,
      // the sum at + n cannot overflow.
      uint32_t n = size - at < kTransferBuffer ? size - at : kTransferBuffer;
      uint32_t got = 0;
      rc = OleReadStream(stream, n, buffer, &got);
      // A short read with a success code means the stream holds less than its declared size.
      // Without this check, stale buffer bytes would enter the digest.
      if (rc == kOk && got < n) rc = oleErrCorruptFile;
      if (rc == kOk) crc = crc32(crc, buffer, n);
      at += n;
    }
    OleCloseStream(stream);
    if (rc != kOk) break;
  }
  delete[] buffer;
  if (rc == kOk) *digest = uint32_t(crc);
  return rc;
}

// Only takes over the path and sets the buffer size; the file itself is opened later by
// OpenStorage. Any storage still open belongs to the previous path, so it is closed before the
// path changes.
QRESULT DPowerPointFile::OpenDocumentFile(VFile* file) {
  if (file == nullptr) return lndmErrNULLPointer;
  if (document_ == nullptr) document_ = new (std::nothrow) VFile();
  if (document_ == nullptr) return lndmErrMemoryError;
  CloseStorage();
  QRESULT rc = document_->SetPathFrom(*file);
  if (rc == kOk) rc = document_->SetBufferSize(kDocumentBuffer);
  return rc;
}

// More than 24999 bytes free passes silently. At or below that the low-memory message is shown and
// its result becomes the result of this call, so an error from it stops Open. A platform without a
// resource manager goes on without a message.
QRESULT DPowerPointFile::CheckMemory() {
  uint32_t free_memory = 0;
  QRESULT rc = platform_->GetFreeProgramMemory(&free_memory);
  if (rc != kOk || free_memory > 24999) return rc;
  IResourceManager* resources = platform_->GetResourceManager();
  if (resources == nullptr) return kOk;
  uint32_t answer = 0;
  return resources->ShowResourceMessage(kMessageLowMemory, &answer);
}

QRESULT DPowerPointFile::OpenStorage() {
  // The file is opened once just to test its format, then closed before the storage layer opens it
  // by itself. This gives a file of another kind its own error instead of a storage error.
  QRESULT rc = document_->Open(1);
  if (rc != kOk) return rc;
  bool compound = OleIsCompoundFile(document_);
  document_->Close();
  if (!compound) return lndmErrFileNotRecognized;
  rc = OleOpenStorage(document_, 0, &storage_);
  if (rc != kOk) {
    // Cleared so that a later CloseStorage does not try to close a handle that was never properly
    // opened.
    storage_ = nullptr;
    return rc;
  }
  if (storage_ == nullptr) return lndmErrMemoryError;
  if (OleOpenStream(storage_, kPicturesStream, &pictures_stream_) == kOk) {
    pictures_size_ = OleGetStreamSize(pictures_stream_);
  } else {
    pictures_stream_ = nullptr;
    pictures_size_ = 0;
  }
  return kOk;
}

// Can be called repeatedly and in a half-opened state, because each handle is tested and then
// nulled. The pictures stream goes before the storage that contains it.
void DPowerPointFile::CloseStorage() {
  if (pictures_stream_ != nullptr) OleCloseStream(pictures_stream_);
  pictures_stream_ = nullptr;
  if (storage_ != nullptr) OleCloseStorage(storage_);
  storage_ = nullptr;
  if (document_ != nullptr) document_->Close();
}

QRESULT DPowerPointFile::ReadCheckValue(uint32_t* value) {
  return ComputeDocumentDigest(storage_, value);
}

// The id is printed as unsigned, so a negative one yields digits without a sign: -1 becomes
// 4294967295. This text is what ties the temporary files to a session, and the same id must always
// give the same text for Resume to find them.
void DPowerPointFile::SetPrefix(int32_t id) {
  snprintf(prefix_, sizeof(prefix_), "%u", uint32_t(id));
}

// Zero is replaced by 1, so a generated id is never zero. A platform with a fixed session always
// gets id 1, which means its sessions share one set of file names.
void DPowerPointFile::MakeSessionId() {
  int32_t id = 1;
  if (!platform_->UsesFixedSession()) {
    srand(uint32_t(time(nullptr)) ^ uint32_t(clock()));
    id = rand();
    if (id == 0) id = 1;
  }
  SetPrefix(id);
}

// Fills the two working files from the open storage, replacing what they held. The model is read
// from and edited in these copies, so the document file stays unchanged until a save. It needs
// storage_ open and prefix_ set. On failure the files already opened stay open for
// CloseWorkingFiles to deal with.
QRESULT DPowerPointFile::CopyStreamsToWorkingFiles() {
  uint8_t* buffer = new (std::nothrow) uint8_t[kTransferBuffer];
  if (buffer == nullptr) return lndmErrMemoryError;
  QRESULT rc = kOk;
  VFile** files[] = {&ppt_stream_, &user_stream_};
  const char* bases[] = {kPptStreamName, kUserStreamName};
  const char* streams[] = {kDocumentStream, kUserStream};
  for (int i = 0; i < 2 && rc == kOk; i++) {
    if (*files[i] == nullptr) *files[i] = new (std::nothrow) VFile();
    if (*files[i] == nullptr) {
      rc = lndmErrMemoryError;
      break;
    }
    (*files[i])->Close();
    rc = OpenTempFile(platform_, *files[i], bases[i], prefix_, 1);
    if (rc == kOk) rc = (*files[i])->SetBufferSize(kWorkingBuffer);
    if (rc == kOk)
      rc = OleCopyStreamToFile(storage_, *files[i], streams[i], buffer, kTransferBuffer);
    // Flushed so that the copied bytes do not remain only in the file's small buffer.
    if (rc == kOk) rc = (*files[i])->FlushBuffer();
  }
  delete[] buffer;
  return rc;
}

// The counterpart of CopyStreamsToWorkingFiles for a suspended session: it reopens the existing
// files and copies nothing, because they hold edits that the document file does not have.
QRESULT DPowerPointFile::OpenWorkingFiles() {
  QRESULT rc = kOk;
  VFile** files[] = {&ppt_stream_, &user_stream_};
  const char* bases[] = {kPptStreamName, kUserStreamName};
  for (int i = 0; i < 2 && rc == kOk; i++) {
    if (*files[i] == nullptr) *files[i] = new (std::nothrow) VFile();
    if (*files[i] == nullptr) return lndmErrMemoryError;
    (*files[i])->Close();
    rc = OpenTempFile(platform_, *files[i], bases[i], prefix_, 0);
    uint8_t open = 0;
    if (rc == kOk) (*files[i])->IsOpen(&open);
    // Success from OpenTempFile is not taken as proof that the file is there, so the open flag is
    // asked as well and a closed file is reported as not found.
    if (rc == kOk && !open) rc = vfileErrFileNotFound;
    if (rc == kOk) rc = (*files[i])->SetBufferSize(kWorkingBuffer);
  }
  return rc;
}

// Suspend passes 0 to keep the files for a later resume, and Close passes 1 to discard them. The
// slide objects are dropped first, before the streams under them are closed.
void DPowerPointFile::CloseWorkingFiles(uint8_t discard) {
  DropSlideObjects();
  if (ppt_stream_ != nullptr) CloseTempFile(platform_, ppt_stream_, discard);
  if (user_stream_ != nullptr) CloseTempFile(platform_, user_stream_, discard);
}

// Must run before OpenSessionStore, which hands registry_ to the journal. A non-null registry_
// means this object is already on the channel, so starting another session on the same object does
// not add it twice; the messages are likewise created once and reused.
QRESULT DPowerPointFile::AttachRegistry() {
  DListenerRegistry* registry = platform_->GetListenerRegistry();
  if (registry == nullptr) return lndmErrMemoryError;
  if (registry_ == nullptr) {
    QRESULT rc = registry->Add(kModelChannel, this);
    if (rc != kOk) return rc;
    registry_ = registry;
  }
  if (shift_message_ == nullptr) shift_message_ = new (std::nothrow) DPowerPointDataShiftMessage();
  if (change_message_ == nullptr)
    change_message_ = new (std::nothrow) DPowerPointDataChangeMessage();
  if (redraw_message_ == nullptr)
    redraw_message_ = new (std::nothrow) DPowerPointDataRedrawMessage();
  if (shift_message_ == nullptr || change_message_ == nullptr || redraw_message_ == nullptr) {
    return lndmErrMemoryError;
  }
  return kOk;
}

// Returns the model to its state before loading. LoadModel begins with this, since it is also run
// on an object that already holds a model, as after a save, and old entries would otherwise mix
// with the new ones.
void DPowerPointFile::ClearTables() {
  DropSlideObjects();
  tags_.clear();
  persist_.clear();
  masters_.clear();
  slides_.clear();
  notes_.clear();
  text_refs_.clear();
  tracked_.clear();
  fonts_.clear();
  pictures_.clear();
  directories_read_.clear();
  has_masters_list_ = has_slides_list_ = has_notes_list_ = false;
  masters_list_ = slides_list_ = notes_list_ = 0;
  prog_tags_offset_ = prog_tags_length_ = 0;
  prog_tags_met_ = false;
  memset(master_style_, 0, sizeof(master_style_));
  loaded_style_type_ = -1;
  master_styles_asked_ = false;
  memset(master_style9_, 0, sizeof(master_style9_));
  memset(user_edit_, 0, sizeof(user_edit_));
  show_flags_ = 1;
  show_first_ = show_last_ = 32766;
}

// Rebuilds the tables from the working files. The order matters: the current user gives the offset
// of the latest edit, the edit chain gives the persist table, and only with that table can the
// document, masters, slides and notes be located. The tables may be partly filled when it fails.
QRESULT DPowerPointFile::LoadModel(bool resuming) {
  ClearTables();
  uint16_t type = 0;
  uint32_t length = 0, size = 0;
  ppt_stream_->GetSize(&size);
  QRESULT rc = kOk;
  if (size >= kRecordHeaderSize) {
    rc = ReadRecordHeader(ppt_stream_, 0, nullptr, &type, &length);
    if (rc != kOk) return rc;
    if (type == kRtDocument) {
      // The sum is made in 64 bits because a damaged length could wrap. With the 8-byte record
      // header, a length of 0xFFFFFFFF would become 7 in 32 bits and pass the test.
      if (uint64_t{length} + kRecordHeaderSize > size) return oleErrCorruptFile;
      rc = Walk(kRecordHeaderSize, kRecordHeaderSize + length, 1, true);
      if (rc != kOk) return rc;
    }
  }
  uint32_t edit = 0;
  rc = ReadCurrentUser(&edit);
  if (rc == kOk) rc = ReadUserEditChain(edit, resuming);
  // Suspend leaves save records appended to the working files, so a resumed session takes them off
  // again. A fresh copy from the document is relocated instead.
  if (rc == kOk) rc = resuming ? RemoveSaveRecords() : RelocateDocument();
  if (rc == kOk) rc = TrackDocument();
  bool has_master = false;
  uint32_t master = 0;
  if (rc == kOk) rc = FindMainMaster(&master, &has_master);
  if (rc == kOk && has_master) {
    uint32_t master_length = 0;
    rc = RecordLength(master, &master_length);
    if (rc == kOk) rc = Walk(master, master + kRecordHeaderSize + master_length, 0, false);
  }
  uint32_t document = 0, document_length = 0;
  // Offset 16 of the user edit record holds the persist id of the document record; the lookup
  // turns it into an offset in the working file.
  if (rc == kOk) rc = LookupPersist(Le32(user_edit_ + 16), &document, nullptr);
  if (rc == kOk) rc = RecordLength(document, &document_length);
  if (rc == kOk) rc = Walk(document, document + kRecordHeaderSize + document_length, 0, false);
  // A programmable-tags container outside the document's span is walked on its own.
  if (rc == kOk && prog_tags_offset_ != 0 &&
      (prog_tags_offset_ < document || prog_tags_offset_ >= document + document_length)) {
    rc = Walk(prog_tags_offset_, prog_tags_offset_ + kRecordHeaderSize + prog_tags_length_, 0,
              false);
  }
  // The loop ends at the first entry that is not new, so it relies on the new entries standing at
  // the front of persist_. Slides are handled in this pass and notes in a second one, after
  // EnsureNotesList has run.
  for (size_t i = 0; rc == kOk && i < persist_.size() && persist_[i].is_new; i++) {
    rc = ReadRecordHeader(ppt_stream_, persist_[i].offset, nullptr, &type, nullptr);
    if (rc == kOk && type == kRtSlide) rc = TrackSlideRecords(persist_[i].offset);
  }
  if (rc == kOk) rc = EnsureNotesList();
  for (size_t i = 0; rc == kOk && i < persist_.size() && persist_[i].is_new; i++) {
    rc = ReadRecordHeader(ppt_stream_, persist_[i].offset, nullptr, &type, nullptr);
    if (rc == kOk && type == kRtNotes) rc = TrackSlideRecords(persist_[i].offset);
  }
  if (rc == kOk) rc = TrackListsAndTags();
  // Running off the end of the stream while following its records means that the file is damaged,
  // so the caller gets that error instead of a plain end of file.
  if (rc == vfileErrEOF) rc = oleErrCorruptFile;
  return rc;
}

// The saved-state store (emptied for a fresh session, else kept) in its new state, then the
// journal: created empty, or kept (and, for a recovery, cut to its committed length).
QRESULT DPowerPointFile::OpenSessionStore(uint8_t fresh, uint16_t state) {
  if (saved_state_ == nullptr) saved_state_ = new (std::nothrow) DPptSavedState();
  if (saved_state_ == nullptr) return lndmErrMemoryError;
  QRESULT rc = saved_state_->Open(platform_, prefix_, fresh, 1);
  // The state is written before the journal is touched, so an interruption from here on finds the
  // session marked as unfinished rather than with its previous state.
  if (rc == kOk) rc = saved_state_->SetState(state);
  if (rc == kOk && journal_ == nullptr) journal_ = new (std::nothrow) DPowerPointChange();
  if (rc == kOk && journal_ == nullptr) rc = lndmErrMemoryError;
  if (rc == kOk) {
    journal_->SetApplier(this);
    rc = journal_->Open(this, registry_, platform_, saved_state_, this, prefix_, fresh);
  }
  return rc;
}

// Starts a session under a new id. The digest is taken before anything else is built, for a later
// Resume to compare. The stored state is kStateOpening while the model loads and becomes
// kStateOpen only after everything has succeeded.
QRESULT DPowerPointFile::Open(VFile* file, IPlatformExtender* platform, uint32_t) {
  if (file == nullptr || platform == nullptr) return lndmErrNULLPointer;
  platform_ = platform;
  QRESULT rc = OpenDocumentFile(file);
  if (rc == kOk) rc = CheckMemory();
  if (rc == kOk) rc = OpenStorage();
  if (rc == kOk) rc = ReadCheckValue(&check_value_);
  if (rc != kOk) return rc;
  MakeSessionId();
  rc = CopyStreamsToWorkingFiles();
  if (rc == kOk) rc = AttachRegistry();
  if (rc == kOk) rc = OpenSessionStore(1, kStateOpening);
  if (rc == kOk) rc = LoadModel(false);
  if (rc == kOk) rc = ppt_stream_->FlushBuffer();
  if (rc == kOk) rc = saved_state_->SetState(kStateOpen);
  return rc;
}

QRESULT DPowerPointFile::StartAfresh(VFile* file) {
  // The old files must go first: Open may choose a new id and overwrite prefix_, after which the
  // old names could no longer be formed.
  QRESULT rc = DeleteJournalFiles(platform_, prefix_);
  if (rc != kOk) return rc;
  return Open(file, platform_, 0);
}

// Continues from the kept working files, so the edits are already in them and no journal step is
// replayed. The store and journal are opened with fresh 0, which keeps their contents.
QRESULT DPowerPointFile::ResumeSuspended(VFile* file) {
  QRESULT rc = OpenDocumentFile(file);
  if (rc == kOk) rc = OpenStorage();
  if (rc == kOk) rc = OpenWorkingFiles();
  if (rc == kOk) rc = AttachRegistry();
  if (rc == kOk) rc = OpenSessionStore(0, kStateResuming);
  if (rc == kOk) rc = LoadModel(true);
  if (rc == kOk) rc = saved_state_->SetState(kStateOpen);
  return rc;
}

// Replays until the journal has nothing left to redo or a step fails; a failing step ends the
// recovery with its error.
QRESULT DPowerPointFile::RedoAll() {
  QRESULT rc = kOk;
  while (rc == kOk && journal_->CanRedo()) rc = Redo();
  return rc;
}

// The working files of an interrupted session are not relied on. They are copied anew from the
// document, the model is loaded, and the kept journal is replayed on top. This works only if the
// document is the one the journal began from, which Resume has checked by digest.
QRESULT DPowerPointFile::Recover(VFile* file) {
  QRESULT rc = OpenDocumentFile(file);
  if (rc == kOk) rc = OpenStorage();
  if (rc == kOk) rc = CopyStreamsToWorkingFiles();
  if (rc == kOk) rc = AttachRegistry();
  if (rc == kOk) rc = OpenSessionStore(0, kStateRecovering);
  if (rc == kOk) rc = LoadModel(false);
  if (rc == kOk) rc = RedoAll();
  if (rc == kOk) rc = ppt_stream_->FlushBuffer();
  if (rc == kOk) rc = saved_state_->SetState(kStateOpen);
  return rc;
}

// Takes the session id in ids[0] and the document digest in ids[1], then chooses between
// continuing, recovering and starting afresh. *handled becomes 1 when a question was not answered
// with a choice to go on, or could not be shown; no session is open then, even if the result is
// kOk.
QRESULT DPowerPointFile::Resume(VFile* file, IPlatformExtender* platform, const int32_t ids[2],
                                DViewPosition* position, uint8_t* handled) {
  if (file == nullptr || platform == nullptr || ids == nullptr) return lndmErrNULLPointer;
  platform_ = platform;
  IResourceManager* resources = platform->GetResourceManager();
  SetPrefix(ids[0]);
  check_value_ = uint32_t(ids[1]);
  if (handled != nullptr) *handled = 0;
  uint32_t digest = 0;
  QRESULT rc = OpenDocumentFile(file);
  if (rc == kOk) rc = OpenStorage();
  if (rc == kOk) rc = ReadCheckValue(&digest);
  // The storage was opened just for the digest. It is closed before the result is tested, so the
  // failure path releases it too.
  CloseStorage();
  if (rc != kOk) return rc;
  uint8_t streams = 0, journal = 0;
  uint32_t committed = 0;
  uint16_t state = 0;
  rc = JournalFilesExist(platform, prefix_, &streams, &journal);
  // Without a journal the state stays 0 and the committed length stays 0, and the tests below lead
  // to a fresh start.
  if (rc == kOk && journal) rc = PeekSavedState(platform, prefix_, &committed, &state);
  if (rc != kOk) return rc;
  uint32_t answer = 0;
  // With a changed document neither the working files nor the journal fit it any more. Answer 1
  // drops the old session and opens the file as it is now.
  if (digest != check_value_) {
    rc = resources != nullptr ? resources->ShowResourceMessage(kMessageFileChanged, &answer)
                              : lndmErrNULLPointer;
    if (rc != kOk || answer != 1) {
      if (handled != nullptr) *handled = 1;
      return rc;
    }
    return StartAfresh(file);
  }
  if (state == kStateSuspended && streams && journal) {
    rc = ResumeSuspended(file);
    if (rc == kOk && position != nullptr) {
      int32_t now[2] = {0, 0};
      GetSessionIds(now);
      if (now[0] == ids[0]) rc = saved_state_->ReadViewPosition(position);
    }
    return rc;
  }
  // Reached when the session was suspended but a needed file is gone, or when there is no journal
  // at all. The message only informs, so its result is ignored.
  if (state == kStateSuspended || !journal) {
    if (resources != nullptr) resources->ShowResourceMessage(kMessageSessionLost, &answer);
    return StartAfresh(file);
  }
  // The session was interrupted with committed edits. Answer 1 replays them and answer 2 discards
  // them. With a committed length of 0 there is nothing to recover, so the user is not asked.
  if (committed != 0) {
    rc = resources != nullptr ? resources->ShowResourceMessage(kMessageRecoverEdits, &answer)
                              : lndmErrNULLPointer;
    if (rc == kOk && answer == 1) return Recover(file);
    if (rc == kOk && answer == 2) return StartAfresh(file);
    if (handled != nullptr) *handled = 1;
    return rc;
  }
  return StartAfresh(file);
}

// The state moves to kStateSuspending before the working files change and to kStateSuspended only
// once they are closed and the view position is stored. An interruption in between is therefore
// not mistaken for a complete suspension, and Resume falls back on the journal.
QRESULT DPowerPointFile::Suspend(DViewPosition* position) {
  if (journal_ == nullptr || saved_state_ == nullptr) return lndmErrNULLPointer;
  QRESULT rc = journal_->BeginStep(0);
  if (rc == kOk) rc = saved_state_->SetState(kStateSuspending);
  if (rc == kOk) rc = AppendSaveRecords();
  if (rc == kOk) CloseWorkingFiles(0);
  if (rc == kOk && position != nullptr) rc = saved_state_->WriteViewPosition(*position);
  if (rc == kOk) rc = saved_state_->SetState(kStateSuspended);
  memset(prefix_, 0, sizeof(prefix_));
  CloseStorage();
  if (rc != kOk) return rc;
  rc = journal_->Close(0);
  // The store is closed even if closing the journal failed; the journal's error is reported first.
  QRESULT closed = saved_state_->CloseFile(0);
  return rc != kOk ? rc : closed;
}

// Ends the session and discards its files, ignoring errors along the way so that one failure does
// not keep the rest from being released. Edits not saved by now are lost.
QRESULT DPowerPointFile::Close() {
  if (saved_state_ != nullptr && saved_state_->file() != nullptr) {
    saved_state_->SetState(kStateClosed);
  }
  CloseWorkingFiles(1);
  CloseStorage();
  if (journal_ != nullptr) journal_->Close(1);
  if (saved_state_ != nullptr) saved_state_->CloseFile(1);
  // After Suspend or an earlier Close the prefix is empty and no file name can be formed from it,
  // so this step is skipped.
  if (platform_ != nullptr && prefix_[0] != 0) DeleteTempFile(platform_, kSaveCopyName, prefix_);
  memset(prefix_, 0, sizeof(prefix_));
  return kOk;
}

QRESULT DPowerPointFile::DeleteSessionFiles(IPlatformExtender* platform, const int32_t ids[2]) {
  if (platform == nullptr || ids == nullptr) return lndmErrNULLPointer;
  platform_ = platform;
  SetPrefix(ids[0]);
  QRESULT rc = DeleteJournalFiles(platform, prefix_);
  if (rc == kOk) memset(prefix_, 0, sizeof(prefix_));
  return rc;
}

QRESULT DPowerPointFile::CheckFreeSpace(OleStorage target, uint32_t extra) {
  uint32_t stored = 0;
  for (const char* name : {kDocumentStream, kUserStream}) {
    OleStream stream = nullptr;
    // A stream that the target does not have counts as zero bytes stored, so its whole new size
    // counts as growth.
    if (OleOpenStream(target, name, &stream) == kOk) {
      stored += OleGetStreamSize(stream);
      OleCloseStream(stream);
    }
  }
  uint32_t w1 = 0, w2 = 0;
  ppt_stream_->GetSize(&w1);
  user_stream_->GetSize(&w2);
  // Signed 64-bit arithmetic lets the result go below zero when the document shrank. With 60000
  // and 100 bytes in the working files and 50000 stored, growth is 10100; with extra 0 the need is
  // 10100 + 1024 = 11124.
  int64_t growth = int64_t{w1} + w2 - stored;
  uint64_t needed = uint64_t{extra} + (growth > 0 ? uint64_t(growth) : 0) + 1024;
  if (growth <= 0 && extra == 0) return kOk;
  uint32_t free_bytes = 0;
  QRESULT rc = platform_->GetFreeProgramMemory(&free_bytes);
  if (rc != kOk) return rc;
  return free_bytes < needed ? lndmErrLowStorageCannotSave : kOk;
}

// Each old stream is deleted before its replacement is written, and one that did not exist is no
// error. Other streams of the target, such as the pictures, are left as they are.
QRESULT DPowerPointFile::WriteStreamsToStorage(OleStorage target) {
  QRESULT rc = OleDeleteStream(target, kDocumentStream);
  if (rc == oleErrNotFound) rc = kOk;
  if (rc == kOk) rc = OleWriteStreamFromFile(target, kDocumentStream, ppt_stream_);
  if (rc == kOk) rc = OleDeleteStream(target, kUserStream);
  if (rc == oleErrNotFound) rc = kOk;
  if (rc == kOk) rc = OleWriteStreamFromFile(target, kUserStream, user_stream_);
  return rc;
}

QRESULT DPowerPointFile::CopyFile(const WCHAR* from, const WCHAR* to) {
  if (CopyFileW(from, to, FALSE)) {
    // Every copy made here is written into next (the save copy, a Save As or save-to target):
    // it does not keep the read-only attribute of a read-only document.
    const DWORD attributes = GetFileAttributesW(to);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        !SetFileAttributesW(to, attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
      const DWORD error = GetLastError();
      return error != 0 ? QRESULT(error) : vfileErrFileAccesDenied;
    }
    return kOk;
  }
  // Win32 error 112 means that the disk is full and gets the low-storage error. A zero error code
  // is replaced as well, so that a failed copy is still reported as a failure.
  DWORD error = GetLastError();
  if (error == 112) return lndmErrLowStorageCannotSave;
  return error != 0 ? QRESULT(error) : lndmErrLowStorageCannotSave;
}

QRESULT DPowerPointFile::Rebase() {
  // The saved file is the session's document now: the session goes on as a fresh open of it,
  // so that what the journal records next replays onto a fresh copy of that file.
  QRESULT rc = OpenStorage();
  // The saved file has a new digest. Keeping the old one would make a later Resume believe that
  // the document had been changed from outside.
  if (rc == kOk) rc = ReadCheckValue(&check_value_);
  if (rc == kOk) rc = CopyStreamsToWorkingFiles();
  if (rc == kOk) rc = LoadModel(false);
  if (rc == kOk) rc = ppt_stream_->FlushBuffer();
  return rc;
}

// Writes the working files into a target that must already exist, since the copy is made from it
// and brings along its other streams. With is_document true the target becomes the session's base,
// so the journal is emptied and the session rebased; otherwise both stay as they are.
QRESULT DPowerPointFile::SaveWorker(VFile* target, bool is_document) {
  QRESULT rc = journal_->BeginStep(0);
  if (rc != kOk) return rc;
  if (!journal_->CanUndo()) return kOk;  // nothing was edited: nothing is written
  // The new document is built whole in a session file beside the old one, which stays as it
  // was until the finished copy replaces it in one step.
  VFile copy;
  char name[kTempNameSize];
  rc = PlatformSetTempFilePath(platform_, &copy, MakeTempFileName(name, prefix_, kSaveCopyName));
  if (rc == kOk) rc = CopyFile(target->GetPath(), copy.GetPath());
  OleStorage storage = nullptr;
  if (rc == kOk) rc = OleOpenStorage(&copy, 1, &storage);
  uint32_t size = 0;
  if (rc == kOk) {
    VFile probe;
    probe.SetPathFrom(*target);
    // A target that cannot be opened here leaves the size at 0, and only the growth of the streams
    // is then checked.
    if (probe.Open(1) == kOk) {
      probe.GetSize(&size);
      probe.Close();
    }
    rc = CheckFreeSpace(storage, size);
  }
  if (rc == kOk) rc = saved_state_->SetState(kStateSaving);
  bool appended = false;
  if (rc == kOk) {
    rc = AppendSaveRecords();
    // Set even if appending failed, so that records written before the failure are removed as
    // well.
    appended = true;
  }
  if (rc == kOk) rc = WriteStreamsToStorage(storage);
  if (storage != nullptr) {
    // The storage must be closed before its file is copied onto the target, and an error on
    // closing stops that copy.
    QRESULT closed = OleCloseStorage(storage);
    if (rc == kOk) rc = closed;
  }
  if (rc == kOk) rc = CopyFile(copy.GetPath(), target->GetPath());
  // The edits are now part of the document, and replaying them onto it would apply them twice.
  // When saving to another file the journal is kept, because the session's own document still
  // lacks them.
  if (rc == kOk && is_document) rc = journal_->Empty();
  // The save records belong only in the written file, so they are taken out of the working files
  // whether or not the save succeeded.
  QRESULT removed = appended ? RemoveSaveRecords() : kOk;
  if (rc == kOk) rc = removed;
  DeleteTempFile(platform_, kSaveCopyName, prefix_);
  if (rc == kOk && is_document) rc = Rebase();
  if (rc == kOk) rc = saved_state_->SetState(kStateOpen);
  return rc;
}

QRESULT DPowerPointFile::Save() {
  if (document_ == nullptr || journal_ == nullptr) return lndmErrNULLPointer;
  // The document file is about to be overwritten, so the session's own handles on it are released
  // first.
  CloseStorage();
  QRESULT rc = SaveWorker(document_, true);
  // Rebase has already reopened the storage after a real save. It is still closed if nothing was
  // edited or the save failed early, and is reopened here so that the session can go on. The
  // save's own error takes precedence.
  if (storage_ == nullptr) {
    QRESULT reopened = OpenStorage();
    if (rc == kOk) rc = reopened;
  }
  return rc;
}

// Copies the old document to the new path first, because SaveWorker needs an existing target and
// writes nothing if there are no edits; in that case the plain copy is already the result.
QRESULT DPowerPointFile::SaveAs(VFile* file, uint8_t delete_old) {
  if (file == nullptr || document_ == nullptr || journal_ == nullptr) return lndmErrNULLPointer;
  CloseStorage();
  QRESULT rc = CopyFile(document_->GetPath(), file->GetPath());
  VFile old_path;
  if (rc == kOk) rc = old_path.SetPathFrom(*document_);
  if (rc == kOk) rc = document_->SetPathFrom(*file);
  if (rc == kOk) {
    // The new file is the session's document from here on: its save is a save into the
    // document file (the journal is emptied, the session rebased).
    rc = SaveWorker(document_, true);
    if (rc != kOk) {
      // On failure the session returns to its old document and the new file is deleted. The old
      // file is deleted only on request and only after the save has succeeded.
      document_->SetPathFrom(old_path);
      DeleteFileW(file->GetPath());
    } else if (delete_old) {
      DeleteFileW(old_path.GetPath());
    }
  }
  if (storage_ == nullptr) {
    QRESULT reopened = OpenStorage();
    if (rc == kOk) rc = reopened;
  }
  return rc;
}

// Writes a copy without moving the session to it: document_, the journal and the digest stay with
// the original file. SaveWorker does not rebase in this case, so the storage is always reopened
// here.
QRESULT DPowerPointFile::SaveTo(VFile* file) {
  if (file == nullptr || document_ == nullptr || journal_ == nullptr) return lndmErrNULLPointer;
  CloseStorage();
  QRESULT rc = CopyFile(document_->GetPath(), file->GetPath());
  if (rc == kOk) rc = SaveWorker(file, false);
  QRESULT reopened = OpenStorage();
  return rc != kOk ? rc : reopened;
}

QRESULT DPowerPointFile::LoadFromFile(VFile* file) {
  if (file == nullptr || document_ == nullptr) return lndmErrNULLPointer;
  CloseStorage();
  QRESULT rc = document_->SetPathFrom(*file);
  if (rc == kOk) rc = OpenStorage();
  if (rc == kOk) rc = LoadModel(false);
  return rc;
}

}  // namespace slides
