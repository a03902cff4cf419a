// DWordModel: saving the session copies back into the document's compound file.  The new file
// is built beside the target (a byte copy of it whose three document streams are replaced) and
// moves over the target in one step only when complete, so that a crash or a full volume at any
// point leaves the target as it was.  Encrypted documents are encrypted into a temporary file
// beside the target; the session copies are only ever read.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "common/OleErrors.h"
#include "common/VFileErrors.h"
#include "host/files/Files.h"
#include "word/doc/DFieldPlexes.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DPx.h"
#include "word/doc/DShapeMgr.h"
#include "word/doc/DTextObject.h"
#include "word/doc/DWordModel.h"
#include "word/doc/DocErrors.h"
#include "word/model/DLvc.h"
#include "word/model/DPlex.h"
#include "word/model/DStoryMap.h"
#include "word/model/IPlatformModelExtender.h"

namespace word {

namespace {

constexpr uint32_t kSaveMargin = 1024;
constexpr uint32_t kLargeSaveBuffer = 60000;
constexpr uint32_t kSmallSaveBuffer = 30000;
constexpr uint32_t kClearFibBytes = 68;
constexpr uint32_t kClearTableBytes = 52;

// The storage-full codes of the file layer and of the system.
QRESULT SaveError(QRESULT result) {
  return result == vfileErrOutOfStorageSpace || result == QRESULT{ERROR_DISK_FULL}
             ? docErrSaveStorageFull
             : result;
}

// A file named "qrn<hex>.tmp" in the folder of the path, created empty.
QRESULT MakeFileBeside(const WCHAR* path, WCHAR* out) {
  WCHAR folder[MAX_PATH + 1];
  size_t length = 0;
  while (path[length] != 0 && length < MAX_PATH) ++length;
  size_t cut = 0;
  for (size_t i = 0; i < length; ++i) {
    if (path[i] == u'\\' || path[i] == u'/') cut = i;
  }
  std::memcpy(folder, path, cut * sizeof(WCHAR));
  folder[cut] = 0;
  if (cut == 0) {
    folder[0] = u'\\';
    folder[1] = 0;
  }
  if (GetTempFileNameW(folder, u"qrn", 0, out) == 0) {
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? SaveError(QRESULT{error}) : QRESULT{ERROR_GEN_FAILURE};
  }
  return kOk;
}

QRESULT LastSystemError() {
  const DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? QRESULT{error} : QRESULT{ERROR_GEN_FAILURE};
}

// Every byte of the file from the start, in order, through the callback.
template <typename Visit>
QRESULT ForEachChunk(VFile* file, uint8_t* buffer, uint32_t buffer_size, Visit visit) {
  uint32_t size = 0;
  QRESULT result = file->GetSize(&size);
  if (result == kOk) result = file->SeekTo(0);
  for (uint32_t at = 0; result == kOk && at < size;) {
    const uint32_t want = size - at < buffer_size ? size - at : buffer_size;
    uint32_t read = 0;
    result = file->Read(want, buffer, &read);
    if (result == kOk && read != want) result = vfileErrEOF;
    if (result == kOk) result = visit(buffer, want);
    at += want;
  }
  return result;
}

}  // namespace

uint32_t HashStreamBytes(uint32_t hash, const uint8_t* bytes, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

void DWordModel::CryptPieces(uint8_t* bytes, uint32_t count, RC4Cursor* cursor) const {
  for (uint32_t at = 0; at < count; at += 16) {
    const uint32_t piece = count - at < 16 ? count - at : 16;
    RC4Crypt(bytes + at, static_cast<int32_t>(piece), &cursor->state);
    cursor->count = static_cast<uint16_t>(cursor->count + piece);
    if ((cursor->count & 0x1FF) == 0) MakeBlockKey(++cursor->block, &cursor->state);
  }
}

QRESULT DWordModel::ClearWriteReservation() {
  if ((GetProtection() & kProtectWriteReserved) == 0) return kOk;
  if (fib_ != nullptr) {
    FibRecord* record = fib_->GetRecord();
    record->flags = static_cast<uint16_t>(record->flags & ~kFibWriteReservation);
    QRESULT result = fib_->Write();
    if (result != kOk) return result;
  }
  SetProtection(GetProtection() & ~static_cast<uint32_t>(kProtectWriteReserved));
  // The save that follows writes nothing for a session without edits: the new file gets its
  // streams (and so the cleared flag) here, and the session the new file's checksum.
  DWordState* state = GetWordState();
  if (state != nullptr && state->GetCurrentEditCount() == 0 && GetFile() != nullptr) {
    uint32_t checksum = 0;
    QRESULT result = NotifyFlush();
    if (result == kOk) result = SaveToFile(GetFile(), 1, &checksum);
    if (result != kOk) {
      // The save under another name fails and the model stays with its reserved file.
      if (fib_ != nullptr) {
        FibRecord* record = fib_->GetRecord();
        record->flags = static_cast<uint16_t>(record->flags | kFibWriteReservation);
        fib_->Write();
      }
      SetProtection(GetProtection() | kProtectWriteReserved);
      return result;
    }
    SetChecksum(checksum);
  }
  return kOk;
}

QRESULT DWordModel::PrepareSave() {
  const QRESULT result = TrimTextAfterStories();
  return result == kOk ? CoverTextAfterParagraphRuns() : result;
}

// Text typed without a mark lies in the paragraph run of the next mark appended after it; what
// was typed after the last mark lies in no run yet.  A run ending two bytes past the stream takes
// it in: a run end inside a piece's text would end a paragraph for readers, and one at the end of
// the last piece would end it after the typed text.  The run has the properties of the paragraph
// that the last bytes typed belong to, for readers that take them from the run of the text.
QRESULT DWordModel::CoverTextAfterParagraphRuns() {
  if (pieces_ == nullptr || papx_ == nullptr || text_ == nullptr || lvc_ == nullptr ||
      streams_[0] == nullptr) {
    return kOk;
  }
  const uint32_t entries = papx_->GetEntryCount();
  if (entries == 0) return kOk;
  uint32_t runs_end = 0;
  QRESULT result = papx_->ReadBinEntry(entries - 1, nullptr, &runs_end, nullptr);
  uint32_t text_end = 0, last_cp = 0;
  for (uint32_t i = 0; result == kOk && i < pieces_->GetCount(); ++i) {
    uint32_t cp_end = 0, fc_end = 0;
    result = pieces_->ReadPiece(i, nullptr, &cp_end, nullptr, &fc_end, nullptr);
    if (result == kOk && fc_end > text_end) {
      text_end = fc_end;
      last_cp = cp_end - 1;
    }
  }
  if (result != kOk || text_end <= runs_end) return result;
  uint32_t paragraph_end = 0, mark_fc = 0;
  result = lvc_->GetAtPosition(last_cp, nullptr, &paragraph_end, nullptr);
  if (result == kOk && paragraph_end == 0) result = docErrBadPieceTable;
  if (result == kOk) result = pieces_->CpToFc(paragraph_end - 1, &mark_fc);
  // Two bytes of no piece, at an even offset past every append region, end the run.
  if (result == kOk) result = text_->CloseAppendRegion();
  DStream* document = streams_[0];
  uint32_t size = 0, pad = 0, at = 0;
  if (result == kOk) result = document->GetSize(&size);
  if (result == kOk && (size & 1) != 0) result = document->Allocate(1, 0, 1, &pad);
  if (result == kOk) result = document->Allocate(2, 0, 1, &at);
  if (result != kOk) return result;
  result = BeginChange(kEditText, 1);
  if (result == kOk) result = papx_->AppendRun(at + 2, mark_fc);
  const QRESULT ended = EndChange();
  return result != kOk ? result : ended;
}

QRESULT DWordModel::TrimTextAfterStories() {
  if (pieces_ == nullptr || fib_ == nullptr || GetStoryMap() == nullptr) return kOk;
  // The drawings' text box ranges end after all stories.
  DShapeMgr* shapes = GetShapeManager();
  QRESULT result = shapes != nullptr ? shapes->PrepareSave(fib_->GetTotalLength()) : kOk;
  if (result == kOk) result = RemoveOrphanStoryText();
  if (result != kOk) return result;
  // The text ends where the stories end: with the main text alone no further mark stays after
  // it; with other stories the final mark after them has the last main mark's properties.
  uint32_t total = 0;
  const uint32_t count = pieces_->GetCount();
  if (count != 0) result = pieces_->ReadPiece(count - 1, nullptr, &total, nullptr, nullptr, nullptr);
  if (result != kOk) return result;
  const uint32_t sum = fib_->GetTotalLength();
  const uint32_t main = fib_->GetMainTextLength();
  if (total <= sum) return kOk;
  if (fib_->HasSubStories()) return CopyFinalMarkProperties();
  result = BeginChange(kEditText, 1);
  if (result == kOk) result = pieces_->DeleteRange(main, total, false);
  DFld* fields = fields_[kStoryMain];
  if (result == kOk && fields != nullptr && fields->GetCount() != 0) {
    result = fields->SetAt(fields->GetCount(), &sum, nullptr);
  }
  ForgetCaches(0xF);
  const QRESULT ended = EndChange();
  return result != kOk ? result : ended;
}

// A note or comment story whose references are all gone loses its text.
QRESULT DWordModel::RemoveOrphanStoryText() {
  struct Orphan {
    uint32_t story;
    DPlex* references;
    uint32_t length;
  };
  const Orphan stories[] = {
      {kStoryAnnotations, comment_refs_, fib_->GetAnnotationLength()},
      {kStoryFootnotes, footnote_refs_, fib_->GetFootnoteLength()},
      {kStoryEndnotes, endnote_refs_, fib_->GetEndnoteLength()},
  };
  const uint32_t current = GetStoryMap()->GetStory();
  QRESULT result = kOk;
  bool changed = false;
  for (const Orphan& o : stories) {
    if (o.references == nullptr || o.references->GetCount() != 0 || o.length == 0) continue;
    result = SelectStory(o.story);
    if (result == kOk) result = BeginChange(kEditText, 1);
    if (result == kOk) result = DeleteTextRange(ToDocument(0), ToDocument(o.length), 0, o.length, nullptr, 0);
    const QRESULT ended = EndChange();
    if (result == kOk) result = ended;
    if (result != kOk) break;
    changed = true;
  }
  if (changed) {
    const QRESULT selected = SelectStory(current);
    if (result == kOk) result = selected;
  }
  return result;
}

// The final mark after all stories takes the paragraph and character properties of the main
// text's last mark.
QRESULT DWordModel::CopyFinalMarkProperties() {
  const uint32_t main = fib_->GetMainTextLength();
  const uint32_t sum = fib_->GetTotalLength();
  if (main == 0 || papx_ == nullptr || chpx_ == nullptr) return kOk;
  uint8_t source[kMaximumProperties], target[kMaximumProperties];
  uint32_t source_length = 0, target_length = 0, source_fc = 0, target_fc = 0;
  QRESULT result = ReadParagraphModifiers(main - 1, source, &source_length, &source_fc);
  if (result == kOk) result = ReadParagraphModifiers(sum, target, &target_length, &target_fc);
  uint8_t chars[kPendingPropertiesSize], old_chars[kPendingPropertiesSize];
  uint32_t chars_length = 0, old_length = 0;
  if (result == kOk) result = ReadCharModifiers(main - 1, chars, &chars_length);
  if (result == kOk) result = ReadCharModifiers(sum, old_chars, &old_length);
  if (result != kOk) return result;
  const bool same_paragraph = source_length == target_length && std::memcmp(source, target, source_length) == 0;
  const bool same_chars = chars_length == old_length && std::memcmp(chars, old_chars, chars_length) == 0;
  if (same_paragraph && same_chars) return kOk;
  result = BeginChange(kEditFormat, 1);
  if (result == kOk && !same_paragraph) {
    result = papx_->SetPropertiesWithHuge(target_fc, source, source_length, kNone, nullptr, nullptr, 0);
  }
  if (result == kOk && !same_chars) result = WriteCharModifiers(sum, sum + 1, chars, chars_length, nullptr, 0, true);
  ForgetCaches(0xF);
  const QRESULT ended = EndChange();
  return result != kOk ? result : ended;
}

QRESULT DWordModel::CheckSaveSpace(OleStorage storage, uint8_t table_selector, uint8_t has_data) {
  const char* names[3] = {"WordDocument", table_selector ? "1Table" : "0Table", "Data"};
  int64_t growth = 0;
  for (int i = 0; i < (has_data ? 3 : 2); ++i) {
    if (streams_[i] == nullptr) continue;
    uint32_t size = 0;
    QRESULT result = streams_[i]->GetSize(&size);
    if (result != kOk) return result;
    growth += static_cast<int64_t>(size) - StreamSizeNoCase(storage, names[i]);
  }
  if (growth < 1 || platform_ == nullptr) return kOk;
  uint32_t free_bytes = 0;
  QRESULT result = platform_->GetFreeStorage(0, &free_bytes);
  if (result != kOk) return result;
  return static_cast<uint64_t>(free_bytes) < static_cast<uint64_t>(growth) + kSaveMargin
             ? docErrSaveStorageFull
             : kOk;
}

QRESULT DWordModel::WriteStream(OleStorage storage, const char* name, DStream* copy,
                                uint32_t* hash) {
  VFile* source = copy->GetFile();
  uint32_t kept_position = 0;
  QRESULT result = source->FlushBuffer();
  if (result == kOk) result = source->GetPosition(&kept_position);
  if (result != kOk) return result;
  uint32_t size = kLargeSaveBuffer;
  uint8_t* buffer = new (std::nothrow) uint8_t[size];
  if (buffer == nullptr) {
    size = kSmallSaveBuffer;
    buffer = new (std::nothrow) uint8_t[size];
  }
  if (buffer == nullptr) return modelErrOutOfMemory;

  uint32_t digest = 2166136261u;
  if (!IsEncrypted()) {
    result = OleWriteStreamFromFile(storage, name, source);
    if (result == kOk && hash != nullptr) {
      result = ForEachChunk(source, buffer, size, [&](const uint8_t* bytes, uint32_t count) {
        digest = HashStreamBytes(digest, bytes, count);
        return kOk;
      });
    }
  } else {
    // The keystream runs from byte 0, the clear header included; the header is then stored
    // as it stands in the copy.
    // The stored names may be in any case.
    const uint32_t clear = strcasecmp(name, "WordDocument") == 0 ? kClearFibBytes
                           : strcasecmp(name, "Data") == 0       ? 0
                                                                 : kClearTableBytes;
    WCHAR temp_path[MAX_PATH + 1];
    WCHAR target_path[MAX_PATH + 1];
    result = save_target_ != nullptr ? save_target_->GetPathParts(target_path, nullptr)
                                     : QRESULT{generalErrInvalidParameter};
    if (result == kOk) result = MakeFileBeside(target_path, temp_path);
    if (result == kOk) result = NoteSaveTemporary(temp_path);
    VFile encrypted;
    if (result == kOk) {
      result = encrypted.SetPath(temp_path);
      if (result == kOk) result = encrypted.Open(2);
      RC4Cursor cursor{block0_, 0, 0};
      uint32_t done = 0;
      if (result == kOk) {
        result = ForEachChunk(source, buffer, size, [&](uint8_t* bytes, uint32_t count) {
          uint8_t plain[kClearFibBytes];
          const uint32_t keep = done < clear ? (clear - done < count ? clear - done : count) : 0;
          std::memcpy(plain, bytes, keep);
          CryptPieces(bytes, count, &cursor);
          std::memcpy(bytes, plain, keep);
          done += count;
          digest = HashStreamBytes(digest, bytes, count);
          uint32_t written = 0;
          QRESULT wrote = encrypted.Write(count, bytes, &written);
          return wrote == kOk && written != count ? QRESULT{vfileErrOutOfStorageSpace} : wrote;
        });
      }
      if (result == kOk) result = encrypted.FlushBuffer();
      if (result == kOk) result = OleWriteStreamFromFile(storage, name, &encrypted);
      encrypted.Close();
      DeleteFileW(temp_path);
    }
  }
  delete[] buffer;
  if (hash != nullptr) *hash = digest != 0 ? digest : 1;
  const QRESULT restored = source->SeekTo(kept_position);
  return SaveError(result != kOk ? result : restored);
}

QRESULT DWordModel::SaveToFile(VFile* target, uint32_t flag, uint32_t* checksum) {
  if (target == nullptr) return generalErrInvalidParameter;
  if (streams_[0] == nullptr || streams_[1] == nullptr) return docErrNotSupported;
  // The document's own storage is only read at open; the target is replaced as a whole.
  CloseDocumentFile();
  WCHAR target_path[MAX_PATH + 1];
  WCHAR new_path[MAX_PATH + 1];
  QRESULT result = target->GetPathParts(target_path, nullptr);
  if (result != kOk) return result;
  const uint8_t with_data = streams_[2] != nullptr ? 1 : 0;
  // Text typed from now on must lie past the stream's size as saved: recovery keeps only the
  // bytes past the file's WordDocument size, and the rest of the region below it would come
  // back from the file as the zeros saved there.
  if (text_ != nullptr) {
    result = text_->CloseAppendRegion();
    if (result != kOk) return result;
  }
  // The FIB goes into the WordDocument copy marked as ours and complex.
  if (fib_ != nullptr) {
    result = fib_->Save();
    if (result != kOk) return result;
  }
  // A piece table that would not read again keeps the old file: nothing is written.
  if (fib_ != nullptr && pieces_ != nullptr) {
    uint32_t text_size = 0;
    result = streams_[0]->GetSize(&text_size);
    if (result == kOk) {
      result = pieces_->CheckStored(streams_[1], fib_->GetFc(kClxKind), fib_->GetLcb(kClxKind),
                                    text_size);
    }
    if (result != kOk) return result;
  }

  // The space check against the file as it is.
  VFile probe;
  OleStorage storage = nullptr;
  result = probe.SetPath(target_path);
  if (result == kOk) result = OleOpenStorage(&probe, 0, &storage);
  if (result != kOk) return result;
  result = CheckSaveSpace(storage, table_selector_, with_data);
  OleCloseStorage(storage);
  storage = nullptr;
  if (result != kOk) return result;

  result = MakeFileBeside(target_path, new_path);
  if (result != kOk) return result;
  result = NoteSaveTemporary(new_path);
  if (result != kOk) {
    DeleteFileW(new_path);
    return result;
  }
  if (!CopyFileW(target_path, new_path, FALSE)) result = SaveError(LastSystemError());
  VFile rebuilt;
  if (result == kOk) result = rebuilt.SetPath(new_path);
  if (result == kOk) result = OleOpenStorage(&rebuilt, 1, &storage);
  // The streams keep the names the file stores them under, in whatever case.
  char names[3][32] = {"WordDocument", "0Table", "Data"};
  if (table_selector_) std::strcpy(names[1], "1Table");
  for (int i = 0; result == kOk && i < 3; ++i) StoredStreamName(storage, names[i], &names[i]);
  if (result == kOk && flag != 0) {
    for (int i = 0; result == kOk && i < 2 + with_data; ++i) {
      result = OleDeleteStream(storage, names[i]);
      if (result == oleErrNotFound && i == 2) result = kOk;
    }
  }
  uint32_t hash = 1;
  save_target_ = target;
  for (int i = 0; result == kOk && i < 2 + with_data; ++i) {
    result = WriteStream(storage, names[i], streams_[i], i == 0 ? &hash : nullptr);
  }
  save_target_ = nullptr;
  if (storage != nullptr) {
    const QRESULT closed = OleCloseStorage(storage);
    if (result == kOk) result = SaveError(closed);
  }
  // The complete file takes the target's place in one step.
  if (result == kOk && !CopyFileW(new_path, target_path, FALSE)) {
    result = SaveError(LastSystemError());
  }
  DeleteFileW(new_path);
  ForgetSaveTemporaries();
  if (result == kOk && checksum != nullptr) *checksum = hash;
  return result;
}

QRESULT DWordModel::FlushSessionCopies() {
  QRESULT result = kOk;
  for (int i = 0; result == kOk && i < 3; ++i) {
    if (streams_[i] != nullptr) result = streams_[i]->GetFile()->FlushBuffer();
  }
  return result;
}

QRESULT DWordModel::WriteSessionDocument(VFile* target) {
  if (target == nullptr) return generalErrInvalidParameter;
  if (streams_[0] == nullptr || streams_[1] == nullptr) return docErrNotSupported;
  WCHAR target_path[MAX_PATH + 1];
  WCHAR new_path[MAX_PATH + 1];
  QRESULT result = target->GetPathParts(target_path, nullptr);
  if (result == kOk) result = NotifyFlush();
  if (result == kOk && fib_ != nullptr) result = fib_->Save();
  if (result == kOk) result = MakeFileBeside(target_path, new_path);
  if (result != kOk) return result;
  result = NoteSaveTemporary(new_path);
  VFile built;
  OleStorage storage = nullptr;
  if (result == kOk) result = built.SetPath(new_path);
  if (result == kOk) result = built.Open(2);
  if (result == kOk) result = SaveError(OleCreateStorage(&built, &storage));
  const char* names[3] = {"WordDocument", table_selector_ ? "1Table" : "0Table", "Data"};
  save_target_ = target;
  for (int i = 0; result == kOk && i < 3; ++i) {
    if (streams_[i] != nullptr) result = WriteStream(storage, names[i], streams_[i], nullptr);
  }
  save_target_ = nullptr;
  if (storage != nullptr) {
    const QRESULT closed = OleCloseStorage(storage);
    if (result == kOk) result = SaveError(closed);
  }
  built.Close();
  if (result == kOk && !CopyFileW(new_path, target_path, FALSE)) result = SaveError(LastSystemError());
  DeleteFileW(new_path);
  ForgetSaveTemporaries();
  return result;
}

}  // namespace word
