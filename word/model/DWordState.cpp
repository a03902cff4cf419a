/*
 * Keeps a session's recovery record in memory and on disk. Load reads the record back or starts a
 * new one, Flush rewrites it whole, and SetState usually patches just the state word. Selection
 * pairs are stored as document positions, so reading and writing both switch the story map to the
 * selection's story while converting, then put the old story back. The view position table follows
 * the pairs, and Flush leaves an empty one there, so real view positions have to be written after
 * the last Flush. The free functions reach the same record by file name and pack session files
 * into a recovered-data file.
 */
#include "word/model/DWordState.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "word/model/DSelection.h"
#include "word/model/DStoryMap.h"
#include "word/model/DViewPositionTable.h"
#include "word/model/IPlatformModelExtender.h"
#include "word/model/ModelErrors.h"
#include "word/model/SessionFiles.h"

namespace word {

namespace {

// The record holds the version at 0, the state word at 4, the current count at 6, the maximum at
// 10, the number of pairs at 14 and 8 bytes a pair from 18. Load, Flush and the free functions all
// depend on this order.
constexpr uint32_t kSelectionCountOffset = 14;

// Sets the story current and gives back the one that was.
uint32_t SwapStory(DStoryMap* stories, uint32_t story) {
  const uint32_t previous = stories->GetStory();
  uint8_t changed = 0;
  stories->SetStory(story, &changed);
  return previous;
}

}  // namespace

// The selection, story map and platform are kept as plain pointers, so they must stay alive as
// long as this object uses them. Without a selection or a story map the stored pairs are left
// unread.
QRESULT DWordState::Load(const DDataObjectContext* context, DSelectionList* selection) {
  if (context == nullptr) return modelErrBadData;
  selection_ = selection;
  stories_ = context->story_map;
  platform_ = context->platform;
  file_.reset(new (std::nothrow) VFile());
  if (file_ == nullptr) return modelErrOutOfMemory;
  QRESULT result = OpenSessionTempFile(platform_, file_.get(), kSavedStateName,
                                       context->session_prefix, context->fresh);
  if (result != kOk) return result;
  uint8_t open = 0;
  file_->IsOpen(&open);
  if (!open) {
    // No state file left by the session: a new one.
    result = OpenSessionTempFile(platform_, file_.get(), kSavedStateName, context->session_prefix, 1);
    if (result != kOk) return result;
  }
  uint32_t size = 0;
  result = file_->GetSize(&size);
  if (result != kOk) return result;
  // A new state file is written whole at once, so that no reader finds a head without counts.
  if (size == 0) return Flush();
  uint16_t state = 0;
  result = file_->SeekTo(4);
  if (result == kOk) result = file_->ReadUInt16(&state);
  if (result == kOk) result = file_->ReadUInt32(&current_);
  if (result == kOk) result = file_->ReadUInt32(&maximum_);
  if (result != kOk) return result;
  state_ = state;
  // A recovery ignores the stored pairs and starts from a single one at 0, 0.
  if (state == kStateRecovering) {
    if (selection_ != nullptr) {
      selection_->Clear();
      result = selection_->Add(0, 0);
    }
    // Flush runs before the counts change, so the file keeps the ones just read. In memory,
    // current 5 and maximum 7 become 0 and 5: Redo can climb back to the fifth edit but not past
    // it.
    if (result == kOk) result = Flush();
    maximum_ = current_;
    current_ = 0;
    return result;
  }
  uint32_t count = 0;
  result = file_->ReadUInt32(&count);
  if (result != kOk || count == 0 || selection_ == nullptr || stories_ == nullptr) return result;
  // After the count the position is 18, so a 50-byte file has room for (50 - 18) / 8 = 4 pairs. A
  // count of 5 is refused while the selection is still untouched.
  uint32_t position = 0;
  // A count the file cannot hold, or past the list's limit, is damaged data.
  if (file_->GetPosition(&position) != kOk || count > (size - position) / 8 ||
      count > DSelectionList::kMaximumPairs) {
    return modelErrBadData;
  }
  selection_->Clear();
  uint32_t previous = stories_->GetStory();
  for (uint32_t i = 0; i < count && result == kOk; ++i) {
    uint32_t anchor = 0, active = 0;
    result = file_->ReadUInt32(&anchor);
    if (result == kOk) result = file_->ReadUInt32(&active);
    if (result != kOk) break;
    // The lower end of the first pair picks the story for all the pairs, and the map must be on
    // that story before the first conversion.
    if (i == 0) {
      const uint32_t story = stories_->StoryAt(std::min(anchor, active));
      selection_->SetStory(story);
      previous = SwapStory(stories_, story);
    }
    stories_->ToStoryPosition(anchor, &anchor, 1);
    stories_->ToStoryPosition(active, &active, 1);
    result = selection_->Add(anchor, active);
  }
  // A failed read also ends up here, so the caller's story is restored either way.
  SwapStory(stories_, previous);
  return result;
}

// Flush writes the copied counts while saving_ is set. If the counts are 4 and 4 here and the save
// journals two edits, memory holds 6 and 6 but a Flush still writes 4 and 4.
QRESULT DWordState::BeginSaving() {
  saving_ = true;
  saving_current_ = current_;
  saving_maximum_ = maximum_;
  state_ = kStateSaving;
  return Flush();
}

QRESULT DWordState::EndSaving() {
  if (!saving_) return kOk;
  saving_ = false;
  return Flush();
}

QRESULT DWordState::SetState(uint16_t state) {
  state_ = state;
  // The counts of the save's start leave the file with the save.
  if (saving_ && state != kStateSaving) return EndSaving();
  // Before Load there is no file, and the state is just remembered.
  if (file_ == nullptr) return kOk;
  QRESULT result = file_->SeekTo(4);
  if (result == kOk) result = file_->WriteUInt16(state);
  if (result == kOk) result = file_->FlushBuffer();
  return result;
}

QRESULT DWordState::Flush() {
  if (file_ == nullptr) return kOk;
  // Gathers the many small writes in a buffer; the size goes back to 0 at the end, after an error
  // too.
  QRESULT result = file_->SetBufferSize(1024);
  if (result == kOk) result = file_->SeekTo(0);
  if (result == kOk) result = file_->WriteUInt32(kSavedStateVersion);
  if (result == kOk) result = file_->WriteUInt16(static_cast<uint16_t>(state_));
  if (result == kOk) result = file_->WriteUInt32(saving_ ? saving_current_ : current_);
  if (result == kOk) result = file_->WriteUInt32(saving_ ? saving_maximum_ : maximum_);
  const uint32_t count = selection_ != nullptr ? selection_->GetCount() : 0;
  if (result == kOk) result = file_->WriteUInt32(count);
  if (result == kOk && count != 0) {
    // Without a story map the positions are written as they stand.
    const uint32_t previous = stories_ != nullptr ? SwapStory(stories_, selection_->GetStory()) : 0;
    for (uint32_t i = 0; i < count && result == kOk; ++i) {
      // The conversion works on this local pair, so the live selection keeps its story positions.
      DSelectionPair pair{};
      result = selection_->GetAt(i, &pair, 0);
      if (result != kOk) break;
      if (stories_ != nullptr) {
        stories_->ToDocumentPosition(pair.anchor, &pair.anchor);
        stories_->ToDocumentPosition(pair.active, &pair.active);
      }
      result = file_->WriteUInt32(pair.anchor);
      if (result == kOk) result = file_->WriteUInt32(pair.active);
    }
    if (stories_ != nullptr) SwapStory(stories_, previous);
  }
  if (result == kOk) {
    uint32_t position = 0;
    result = file_->GetPosition(&position);
    // The end of the pairs moves with their number, so an earlier table may no longer stand where
    // SeekPastSelection looks. The empty one keeps that place readable until
    // WriteViewPositionTable replaces it.
    DViewPositionTable empty;
    if (result == kOk) result = empty.Write(file_.get(), position);
  }
  // The first error is the one reported; this result counts when all before it went well.
  const QRESULT written = file_->SetBufferSize(0);
  return result != kOk ? result : written;
}

QRESULT DWordState::CloseStorage(uint8_t delete_files) {
  if (file_ == nullptr) return kOk;
  return CloseSessionTempFile(platform_, file_.get(), delete_files);
}

// A new edit drops whatever could still be redone: with current 3 and maximum 5, the maximum falls
// to 3 and both counts end at 4.
QRESULT DWordState::OnChangeEnd() {
  if (current_ != maximum_) maximum_ = current_;
  ++current_;
  ++maximum_;
  return kOk;
}

QRESULT DWordState::Undo() {
  if (current_ != 0) --current_;
  return kOk;
}

// Moves the count forward but never past maximum_, as Undo stops at 0.
QRESULT DWordState::Redo() {
  if (current_ < maximum_) ++current_;
  return kOk;
}

// Goes by the number of pairs in the file, not the live selection, which may have changed since
// the last Flush.
QRESULT DWordState::SeekPastSelection() {
  if (file_ == nullptr) return modelErrBadData;
  uint32_t count = 0, size = 0;
  QRESULT result = file_->SeekTo(kSelectionCountOffset);
  if (result == kOk) result = file_->ReadUInt32(&count);
  if (result == kOk) result = file_->GetSize(&size);
  if (result != kOk) return result;
  // Dividing the space left, rather than multiplying the count, keeps a huge count from wrapping
  // around. Two pairs lead to 14 + 4 + 16 = 34.
  if (count > (size - kSelectionCountOffset - 4) / 8) return modelErrBadData;
  return file_->SeekTo(kSelectionCountOffset + 4 + 8 * count);
}

// With no file SeekPastSelection fails, and that result keeps the later steps from touching file_.
QRESULT DWordState::WriteViewPositionTable(const DViewPositionTable& table) {
  QRESULT result = SeekPastSelection();
  uint32_t position = 0;
  if (result == kOk) result = file_->GetPosition(&position);
  if (result == kOk) result = table.Write(file_.get(), position);
  if (result == kOk) result = file_->FlushBuffer();
  return result;
}

QRESULT DWordState::ReadViewPositionTable(DViewPositionTable* table) {
  if (table == nullptr) return kOk;
  QRESULT result = SeekPastSelection();
  uint32_t position = 0;
  if (result == kOk) result = file_->GetPosition(&position);
  if (result == kOk) result = table->Read(file_.get(), position);
  return result;
}

namespace {

// On success the file is left at offset 4, just past the version, where the state word begins.
// ReadSavedState relies on this.
QRESULT OpenStateFile(const char* prefix, IPlatformModelExtender* platform, VFile* file,
                      uint32_t mode) {
  if (platform == nullptr) return kPlatformErrNullArgument;
  std::string name = std::string(prefix != nullptr ? prefix : "") + kSavedStateName;
  QRESULT result = platform->MakeTempFilePath(file, name.c_str());
  if (result == kOk) result = file->Open(mode);
  uint32_t version = 0;
  if (result == kOk) result = file->SeekTo(0);
  if (result == kOk) result = file->ReadUInt32(&version);
  if (result == kOk && version >= 2) result = modelErrStateVersion;
  return result;
}

}  // namespace

QRESULT ReadSavedState(const char* prefix, IPlatformModelExtender* platform, uint16_t* state,
                       uint32_t* current) {
  VFile file;
  QRESULT result = OpenStateFile(prefix, platform, &file, 1);
  uint16_t word = 0;
  if (result == kOk) result = file.ReadUInt16(&word);
  // The state is handed out before the count is read, so it may be set even when the call then
  // fails.
  if (result == kOk && state != nullptr) *state = word;
  if (result == kOk && current != nullptr) result = file.ReadUInt32(current);
  file.Close();
  return result;
}

// Changes the two bytes of the state word and nothing else in the file. A DWordState in memory
// does not learn of it.
QRESULT WriteSavedState(const char* prefix, IPlatformModelExtender* platform, uint16_t state) {
  VFile file;
  QRESULT result = OpenStateFile(prefix, platform, &file, 2);
  if (result == kOk) result = file.SeekTo(4);
  if (result == kOk) result = file.WriteUInt16(state);
  const QRESULT closed = file.Close();
  return result != kOk ? result : closed;
}

QRESULT CreateRecoveredDataFile(IPlatformModelExtender* platform, VFile* file) {
  if (platform == nullptr || file == nullptr) return kPlatformErrNullArgument;
  // Ends when n wraps round to 0, after all the other 32-bit numbers have been tried.
  for (uint32_t n = 1; n != 0; ++n) {
    char name[40];
    std::snprintf(name, sizeof(name), "RecoveredData_%u.qrn", n);
    QRESULT result = platform->MakeTempFilePath(file, name);
    if (result != kOk) return result;
    uint8_t exists = 0;
    result = file->Exists(&exists);
    if (result != kOk) return result;
    if (exists) continue;
    result = file->Create();
    if (result == kOk) result = file->Open(2);
    return result;
  }
  return modelErrBadData;
}

// Writes at the recovered file's current position without seeking, so the caller must have it at
// the end. An empty session file adds no entry.
QRESULT AppendRecoveredData(IPlatformModelExtender* platform, VFile* recovered, VFile* session,
                            const char* name) {
  if (recovered == nullptr || session == nullptr || name == nullptr) {
    return kPlatformErrNullArgument;
  }
  // Shorter names are padded with zeros; one of 32 bytes or more fills the field and has no
  // terminator.
  uint8_t field[kRecoveredNameField] = {};
  std::memcpy(field, name, std::min<size_t>(std::strlen(name), kRecoveredNameField));
  uint8_t was_open = 0;
  session->IsOpen(&was_open);
  QRESULT result = was_open ? kOk : session->Open(2);
  uint32_t length = 0;
  if (result == kOk) result = session->GetSize(&length);
  if (result == kOk && length != 0) {
    // When the free storage can't be learned, it counts as plentiful and the session file stays
    // whole.
    uint32_t free_bytes = 0xFFFFFFFF;
    if (platform != nullptr && platform->GetFreeStorage(0, &free_bytes) != kOk) {
      free_bytes = 0xFFFFFFFF;
    }
    // The sum is taken in 64 bits so that a length near the 32-bit limit doesn't wrap. A length of
    // 50000 with 55000 bytes free is cut, since 55000 is below 60000.
    const bool cutting = static_cast<uint64_t>(free_bytes) < uint64_t{length} + 10000;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kRecoveredPiece]);
    if (buffer == nullptr) result = modelErrOutOfMemory;
    uint32_t written = 0;
    if (result == kOk) result = recovered->Write(kRecoveredNameField, field, &written);
    if (result == kOk) result = recovered->WriteUInt32(length);
    if (result == kOk) result = session->SeekTo(0);
    uint32_t remaining = length;
    while (result == kOk && remaining != 0) {
      const uint32_t piece = std::min(remaining, kRecoveredPiece);
      uint32_t read = 0;
      result = session->Read(piece, buffer.get(), &read);
      if (result == kOk && read != piece) result = modelErrBadData;
      // The piece reaches the recovered file before it leaves the session file.
      if (result == kOk) result = recovered->Write(piece, buffer.get(), &written);
      if (result == kOk) result = recovered->FlushBuffer();
      // Deleting the copied piece brings the next one to offset 0, hence the seek back. Without
      // cutting, the reads simply run on.
      if (result == kOk && cutting) {
        result = session->SeekTo(0);
        if (result == kOk) result = session->DeleteBytes(piece);
        if (result == kOk) result = session->SeekTo(0);
      }
      remaining -= result == kOk ? piece : 0;
    }
  }
  // A file that was already open stays open for its owner.
  if (!was_open) {
    const QRESULT closed = session->Close();
    if (result == kOk) result = closed;
  }
  return result;
}

}  // namespace word
