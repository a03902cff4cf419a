// DWordModel: recovering a session that ended without saving.  The session copies only ever
// grow, and the journals refer to the bytes the lost session appended by their offsets: fresh
// copies are made from the document file, those bytes are appended again at the same offsets
// ("recovery.qrn" carries them across), and the journalled edits are replayed.
#include <algorithm>
#include <cstring>
#include <new>

#include "common/VFileErrors.h"
#include "host/files/Files.h"
#include "word/doc/DWordModel.h"
#include "word/doc/DocErrors.h"
#include "word/model/DChangeJournal.h"
#include "word/model/DWordState.h"
#include "word/model/IPlatformModelExtender.h"
#include "word/model/SessionFiles.h"

namespace word {

namespace {

constexpr uint32_t kKeptTextBuffer = 8192;
constexpr uint32_t kRecoveryMargin = 25000;
const char kKeptTextName[] = "recovery.qrn";
const char kKeptTextPartName[] = "recoveryPart.qrn";

// Copies count bytes from the source's position to the target's.
QRESULT CopyBytes(VFile* source, VFile* target, uint32_t count, uint8_t* buffer,
                  uint32_t buffer_size) {
  QRESULT result = kOk;
  while (result == kOk && count != 0) {
    const uint32_t want = count < buffer_size ? count : buffer_size;
    uint32_t read = 0;
    result = source->Read(want, buffer, &read);
    if (result == kOk && read != want) result = vfileErrEOF;
    uint32_t written = 0;
    if (result == kOk) result = target->Write(want, buffer, &written);
    if (result == kOk && written != want) result = vfileErrOutOfStorageSpace;
    count -= want;
  }
  return result;
}

}  // namespace

QRESULT DWordModel::WriteKeptText(VFile* session, uint32_t from, uint32_t count, VFile* kept) {
  uint8_t* buffer = new (std::nothrow) uint8_t[kKeptTextBuffer];
  QRESULT result = buffer != nullptr ? kOk : modelErrOutOfMemory;
  if (result == kOk) result = OpenSessionTempFile(platform_, kept, kKeptTextPartName, prefix_, 1);
  if (result == kOk) result = session->SeekTo(from);
  if (result == kOk) result = CopyBytes(session, kept, count, buffer, kKeptTextBuffer);
  if (result == kOk) result = kept->FlushBuffer();
  delete[] buffer;
  const QRESULT closed = kept->Close();
  if (result == kOk) result = closed;
  // The whole kept text takes its name in one step, over an empty one left by an earlier try.
  VFile target;
  if (result == kOk) result = OpenSessionTempFile(platform_, &target, kKeptTextName, prefix_, 0);
  uint8_t open = 0;
  if (result == kOk) target.IsOpen(&open);
  if (result == kOk && open) result = target.Close();
  if (result == kOk && open) result = target.Delete();
  if (result == kOk && !MoveFileW(kept->GetPath(), target.GetPath())) {
    result = vfileErrCantCreateFile;
  }
  return result;
}

QRESULT DWordModel::PrepareRecoveryCopies(OleStorage storage, uint8_t table_selector,
                                          uint8_t has_data, uint32_t* word_document_size,
                                          VFile* kept) {
  if (storage == nullptr || word_document_size == nullptr || kept == nullptr) {
    return kPlatformErrNullArgument;
  }
  uint32_t free_bytes = 0xFFFFFFFFu;
  QRESULT result = platform_ != nullptr ? platform_->GetFreeStorage(0, &free_bytes) : kOk;
  if (result != kOk) return result;
  const uint32_t s = StreamSizeNoCase(storage, "WordDocument");
  const uint32_t t_file = StreamSizeNoCase(storage, table_selector ? "1Table" : "0Table");
  *word_document_size = s;

  // The lost session's table copy is made again from the file.
  uint32_t t_session = 0;
  {
    VFile table;
    result = OpenSessionTempFile(platform_, &table, "Table.qrn", prefix_, 0);
    uint8_t open = 0;
    if (result == kOk) table.IsOpen(&open);
    if (result == kOk && open) result = table.GetSize(&t_session);
    if (open) CloseSessionTempFile(platform_, &table, 1);
    if (result != kOk) return result;
  }
  // A Data copy of the lost session is kept as it is.
  {
    result = NewStream(2);
    if (result != kOk) return result;
    VFile* data = streams_[2]->GetFile();
    result = OpenSessionTempFile(platform_, data, "Data.qrn", prefix_, 0);
    uint8_t open = 0;
    if (result == kOk) data->IsOpen(&open);
    if (result != kOk) return result;
    if (!open) {
      streams_[2]->Release();
      streams_[2] = nullptr;
    }
  }
  // Everything the lost session appended to its WordDocument copy goes into the kept text.  The
  // kept text takes its name only when whole, so a non-empty "recovery.qrn" is the appended
  // bytes: a recovery cut short after making it (the lost copy then replaced by a fresh one,
  // which the set-up may have grown) takes it as it stands and reads no WordDocument copy.
  uint8_t kept_whole = 0;
  uint32_t earlier = 0;
  result = SessionFileSize(kKeptTextName, &kept_whole, &earlier);
  if (result != kOk) return result;
  // An empty one may be what a platform that keeps session files leaves of a deleted one.
  const uint8_t kept_empty = kept_whole && earlier == 0;
  if (kept_empty) kept_whole = 0;
  uint32_t w = s + earlier;
  if (!kept_whole) {
    VFile session;
    result = OpenSessionTempFile(platform_, &session, "WdDoc.qrn", prefix_, 0);
    uint8_t open = 0;
    if (result == kOk) session.IsOpen(&open);
    if (result == kOk && open) result = session.GetSize(&w);
    // Only an empty kept text stands in for a lost copy that is gone: nothing was appended.
    if (result == kOk && !open && !kept_empty) result = vfileErrFileNotFound;
    if (result == kOk && open && w >= s) result = WriteKeptText(&session, s, w - s, kept);
    if (open) CloseSessionTempFile(platform_, &session, 0);
    if (result != kOk) return result;
  }
  const uint64_t needed = static_cast<uint64_t>(t_file > t_session ? t_file - t_session : 0) +
                          (w > s ? w - s : 0);
  if (needed + kRecoveryMargin > free_bytes) return docErrLowStorage;

  // Only now is the lost session's WordDocument copy replaced.
  {
    VFile session;
    result = OpenSessionTempFile(platform_, &session, "WdDoc.qrn", prefix_, 0);
    uint8_t open = 0;
    if (result == kOk) session.IsOpen(&open);
    if (result == kOk && open) result = CloseSessionTempFile(platform_, &session, 1);
    if (result != kOk) return result;
  }
  (void)has_data;
  return CopyStreamsToSession();
}

QRESULT DWordModel::AppendKeptText(DStream* copy, VFile* kept, uint32_t skip) {
  uint8_t* buffer = new (std::nothrow) uint8_t[kKeptTextBuffer];
  QRESULT result = buffer != nullptr ? kOk : modelErrOutOfMemory;
  uint8_t open = 0;
  if (result == kOk) result = OpenSessionTempFile(platform_, kept, kKeptTextName, prefix_, 0);
  if (result == kOk) kept->IsOpen(&open);
  if (result == kOk && !open) result = vfileErrFileNotFound;
  uint32_t size = 0;
  if (result == kOk) result = kept->GetSize(&size);
  VFile* target = copy != nullptr ? copy->GetFile() : nullptr;
  if (result == kOk && target == nullptr) result = kPlatformErrNullArgument;
  if (result == kOk) result = target->Seek(2, 0);
  if (result == kOk && skip < size) {
    result = kept->SeekTo(skip);
    if (result == kOk) result = CopyBytes(kept, target, size - skip, buffer, kKeptTextBuffer);
    if (result == kOk) result = target->FlushBuffer();
  }
  delete[] buffer;
  // The kept text goes once it is in the copy; an append that failed leaves it for the next
  // recovery, or for the recovered data of a discard.
  if (!open) OpenSessionTempFile(platform_, kept, kKeptTextName, prefix_, 0);
  kept->IsOpen(&open);
  if (open) CloseSessionTempFile(platform_, kept, result == kOk ? 1 : 0);
  return result;
}

QRESULT DWordModel::RecoverSession(OleStorage storage, uint8_t table_selector, uint8_t has_data,
                                   uint32_t* open_flags) {
  if (open_flags == nullptr) return kPlatformErrNullArgument;
  VFile kept;
  uint32_t s = 0;
  QRESULT result = PrepareRecoveryCopies(storage, table_selector, has_data, &s, &kept);
  kept.Close();
  if (result != kOk) return result;
  // The document is set up over the fresh copies as an open sets it up.
  result = SetUpRecoveredDocument();
  if (result != kOk) return result;
  uint32_t w = 0;
  result = streams_[0]->GetSize(&w);
  if (result == kOk) result = AppendKeptText(streams_[0], &kept, w > s ? w - s : 0);
  if (result == kOk) result = ReplayJournalledEdits();
  if (result == kOk && GetPlatform() != nullptr) result = EndRecoveredAction();
  // A failed replay leaves the journals whole, so the next open can offer recovery again.
  if (result == kOk) result = CutJournals();
  if (result == kOk) *open_flags |= kOpenRecovered;
  return result;
}

QRESULT DWordModel::SetUpRecoveredDocument() {
  // Without the model base's binding (the open hooks run one by one) only the FIB is read.
  if (GetPlatform() == nullptr) return ReadFileInfo();
  // The copies are fresh from the file: whatever the file's FIB names at the paragraph cache's
  // place is not a cache of this session.
  fresh_copies_ = true;
  const QRESULT result = InitDocument(0, 0);
  fresh_copies_ = false;
  return result;
}

QRESULT DWordModel::ReplayJournalledEdits() {
  DWordState* state = GetWordState();
  DChangeJournal* journal = GetChangeJournal();
  if (state == nullptr || journal == nullptr) return kOk;
  // The saved state counts the edits the lost session had applied; the fresh copies hold none
  // of them, so the count starts again from none and every one is redone.
  const uint32_t applied = std::max(recovered_edits_, state->GetCurrentEditCount());
  const uint32_t maximum = std::max(applied, state->GetMaximumEditCount());
  const uint32_t here = 0;
  state->SetCounts(here, maximum);
  for (uint32_t i = here; i < applied; ++i) {
    const QRESULT result = Redo();
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DWordModel::CutJournals() {
  return GetPlatform() != nullptr ? TruncateJournals() : kOk;
}

}  // namespace word
