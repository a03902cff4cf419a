/*
 * Keeps a file of fixed-size change records that can be walked backwards and forwards. One record
 * is built in memory: a Begin method opens it, the Add methods and SetReplaced gather its counts,
 * and WriteRecord or EndGroup packs it, writes it at the file position and starts a blank one.
 * ReadPrevious and ReadNext load into the same record_, so a read replaces counts still being
 * gathered. Reading and writing share the file position, so a write after stepping back lands on
 * the record stepped over.
 */
#include "word/model/DChangeJournal.h"

#include <new>

#include "word/model/DStoryMap.h"
#include "word/model/ModelErrors.h"
#include "word/model/SessionFiles.h"

namespace word {

namespace {

// The lowest byte goes first whatever the host's order, which fixes the file layout: 0x1234 is
// stored as 34 12 00 00. GetWord is the inverse.
void PutWord(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetWord(const uint8_t* in) {
  return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

}  // namespace

DChangeJournal::DChangeJournal()
    : story_map_(nullptr), counter_(nullptr), platform_(nullptr), group_open_(0), record_open_(0) {}

QRESULT DChangeJournal::Open(DStoryMap* story_map, IPlatformModelExtender* platform,
                             const char* prefix, uint32_t record_count, uint8_t create) {
  story_map_ = story_map;
  platform_ = platform;
  file_.reset(new (std::nothrow) VFile());
  if (file_ == nullptr) return modelErrOutOfMemory;
  QRESULT result = OpenSessionTempFile(platform, file_.get(), "GChange.qrn", prefix, create);
  if (result != kOk) return result;
  uint8_t open = 0;
  file_->IsOpen(&open);
  if (!open) {
    // No journal of an earlier session: start one.
    result = OpenSessionTempFile(platform, file_.get(), "GChange.qrn", prefix, 1);
    if (result != kOk) return result;
  }
  result = file_->SetBufferSize(2048);
  uint32_t size = 0;
  if (result == kOk) result = file_->GetSize(&size);
  // The position ends up after record_count records, so the next write goes there even if the file
  // is longer. The product is taken in 64 bits so that a huge count fails the size test instead of
  // wrapping.
  uint64_t at = uint64_t{record_count} * kChangeRecordSize;
  if (result == kOk && at > size) return modelErrBadData;
  if (result == kOk) result = file_->SeekTo(static_cast<uint32_t>(at));
  return result;
}

QRESULT DChangeJournal::Close(uint8_t delete_file) {
  return CloseSessionTempFile(platform_, file_.get(), delete_file);
}

QRESULT DChangeJournal::Clear() { return file_ != nullptr ? file_->SetSize(0) : kOk; }

// Without a counter the edit number is 0 and HasRedoTail is false.
uint32_t DChangeJournal::GetCurrentEditNumber() const {
  return counter_ != nullptr ? counter_->GetCurrentEditCount() : 0;
}

bool DChangeJournal::HasRedoTail() const {
  return counter_ != nullptr && counter_->GetCurrentEditCount() < counter_->GetMaximumEditCount();
}

// Opens the group's first record too, so counts can be added without a BeginRecord.
void DChangeJournal::BeginGroup() {
  group_open_ = 1;
  record_open_ = 1;
  record_.story = story_map_ != nullptr ? story_map_->GetStory() : kNoStory;
  record_.flags |= kChangeGroupBegin;
}

void DChangeJournal::BeginRecord() {
  record_open_ = 1;
  record_.story = story_map_ != nullptr ? story_map_->GetStory() : kNoStory;
}

void DChangeJournal::AddInserted(uint32_t position, uint32_t count) {
  // Only the first addition to a blank record sets the start; later ones just raise the count.
  if (record_.start == kNoStart) record_.start = position;
  record_.inserted += count;
}

void DChangeJournal::AddDeleted(uint32_t first, uint32_t last) {
  if (record_.start == kNoStart) record_.start = last;
  // Deletions first cancel insertions of the same record: with 3 inserted, a range of 5 leaves 0
  // inserted and 2 deleted. The position last is not counted.
  for (uint32_t i = first; i < last; ++i) {
    if (record_.inserted != 0) {
      --record_.inserted;
    } else {
      ++record_.deleted;
    }
  }
}

// Replaces the gathered counts instead of adding to them, and ignores records whose kind is
// neither 1 nor 4.
void DChangeJournal::SetReplaced(uint32_t position, uint32_t count) {
  if (record_.kind != 1 && record_.kind != 4) return;
  record_.start = position;
  record_.deleted = count;
  record_.inserted = 0;
}

QRESULT DChangeJournal::WriteRecord() {
  uint8_t bytes[kChangeRecordSize];
  PutWord(bytes, record_.start);
  PutWord(bytes + 4, record_.deleted);
  PutWord(bytes + 8, record_.inserted);
  uint32_t story = record_.story > 6 ? kNoStory : record_.story;
  // The story takes the low three bits, the kind the next five and the flags bits 8 to 13: story 2
  // with kind 4 and no flags gives 2 | 4 << 3 = 34.
  uint16_t bits = static_cast<uint16_t>(story | (record_.kind & 0x1F) << 3 |
                                        (record_.flags & 0x3F00));
  bytes[12] = static_cast<uint8_t>(bits);
  bytes[13] = static_cast<uint8_t>(bits >> 8);
  QRESULT result = file_ != nullptr ? file_->Write(kChangeRecordSize, bytes, nullptr)
                                    : QRESULT{0x07370003};
  // Cleared even when the write failed, so the counts do not carry over into the next record.
  record_ = DChangeRecord();
  record_open_ = 0;
  return result;
}

QRESULT DChangeJournal::EndGroup() {
  record_.flags |= kChangeGroupEnd;
  QRESULT result = WriteRecord();
  // After a failed write the group still counts as open.
  if (result == kOk) group_open_ = 0;
  return result;
}

// Does nothing while a record is open, so one being built is not lost.
void DChangeJournal::ResetRecord() {
  if (!record_open_) record_ = DChangeRecord();
}

QRESULT DChangeJournal::ReadRecord() {
  uint8_t bytes[kChangeRecordSize];
  uint32_t got = 0;
  QRESULT result = file_->Read(kChangeRecordSize, bytes, &got);
  if (result == kOk && got != kChangeRecordSize) result = vfileErrEOF;
  if (result != kOk) return result;
  record_.start = GetWord(bytes);
  record_.deleted = GetWord(bytes + 4);
  record_.inserted = GetWord(bytes + 8);
  uint16_t bits = static_cast<uint16_t>(bytes[12] | bytes[13] << 8);
  record_.story = bits & 7;
  record_.kind = (bits >> 3) & 0x1F;
  record_.flags |= bits & 0x3F00;
  return kOk;
}

// Steps back one record, reads it and steps back again, so repeated calls walk towards the start.
// With no record before the position it returns kOk and leaves record_ as it was.
QRESULT DChangeJournal::ReadPrevious() {
  uint32_t position = 0;
  QRESULT result = file_->GetPosition(&position);
  if (result != kOk || position < kChangeRecordSize) return result;
  result = file_->SeekTo(position - kChangeRecordSize);
  if (result == kOk) result = ReadRecord();
  if (result == kOk) result = file_->SeekTo(position - kChangeRecordSize);
  return result;
}

// Leaves the position after the record it read. With less than a whole record left it returns kOk
// without reading, so the result alone does not show that a record was loaded.
QRESULT DChangeJournal::ReadNext() {
  uint32_t position = 0;
  uint32_t size = 0;
  QRESULT result = file_->GetPosition(&position);
  if (result == kOk) result = file_->GetSize(&size);
  if (result != kOk || uint64_t{position} + kChangeRecordSize > size) return result;
  return ReadRecord();
}

QRESULT DChangeJournal::FlushFile() { return file_ != nullptr ? file_->FlushBuffer() : kOk; }

}  // namespace word
