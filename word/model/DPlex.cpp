/*
 * Keeps a table of count + 1 positions followed by count elements in the table stream, and a
 * journal file from which its edits are undone and redone. Load checks the table and opens the
 * byte cache that reads and writes go through. During an edit the first logged record opens a
 * group, and OnChangeEnd applies the waiting shift and closes the group under the edit's number.
 * Undo and Redo replay the group that matches the change journal's current edit, around the shift
 * of the text. They rely on the journal's offset resting between groups, where a completed replay
 * leaves it.
 */
#include "word/model/DPlex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "word/model/DChangeJournal.h"
#include "word/model/DStoryMap.h"
#include "word/model/DStream.h"
#include "word/model/IFib.h"
#include "word/model/ModelErrors.h"
#include "word/model/SessionFiles.h"

namespace word {

namespace {

constexpr uint32_t kLvcKind = 95;

// Low byte first on every host: 0x01020304 is written as 04 03 02 01, the order GetWord reads.
void PutWord(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetWord(const uint8_t* in) {
  return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

enum Layout { kCopy, kAnnotation, kSection, kShape, kTextBox, kLevelCache };

// Tells how an element's stored bytes are spread out in memory; a kind not listed has the same
// bytes in both forms. The offsets used for a layout must agree with the two sizes GetPlexKindInfo
// gives for its kinds.
Layout LayoutOf(int32_t kind) {
  switch (kind) {
    case 4:
    case 102: return kAnnotation;
    case 6: return kSection;
    case 40:
    case 41: return kShape;
    case 56:
    case 58:
    case 107: return kTextBox;
    case 95:
    case 96: return kLevelCache;
    default: return kCopy;
  }
}

}  // namespace

// Gives a kind's file name base, element size in the stream, element size in memory and story. The
// sizes differ where the memory form is padded, as 12 and 16 for kind 6; size 0 means positions
// alone, and story -1 means bound to none.
DPlexKindInfo GetPlexKindInfo(int32_t kind) {
  switch (kind) {
    case 2: return {"fndRef", 2, 2, -1};
    case 3: return {"fndTxt", 0, 0, 1};
    case 4: return {"andRef", 30, 32, -1};
    case 5: return {"andTxt", 0, 0, 3};
    case 6: return {"sed", 12, 16, -1};
    case 11: return {"hdd", 0, 0, 2};
    case 16: return {"fldMom", 2, 2, -1};
    case 17: return {"fldHdr", 2, 2, 2};
    case 18: return {"fldFtn", 2, 2, 1};
    case 19: return {"fldAtn", 2, 2, 3};
    case 22: return {"bkf", 4, 4, -1};
    case 23: return {"bkl", 0, 0, -1};
    case 40: return {"spaMom", 26, 28, -1};
    case 41: return {"spaHdr", 26, 28, 2};
    case 42: return {"atnbkf", 4, 4, -1};
    case 43: return {"atnbkl", 0, 0, -1};
    case 46: return {"endRef", 2, 2, -1};
    case 47: return {"endTxt", 0, 0, 4};
    case 48: return {"fldEdn", 2, 2, 4};
    case 55: return {"spl", 2, 2, -1};
    case 56: return {"txbxTxt", 22, 24, 5};
    case 57: return {"fldTxbx", 2, 2, 5};
    case 58: return {"hdrtxbxTxt", 22, 24, 6};
    case 59: return {"fldHdrTxbx", 2, 2, 6};
    case 75: return {"txbxBkd", 6, 6, 5};
    case 76: return {"txbxHdrBkd", 6, 6, 6};
    case 89: return {"asumy", 4, 4, -1};
    case 90: return {"gram", 2, 2, -1};
    case 95: return {"lvc", 8, 8, -1};
    case 96: return {"xmlLvc", 8, 8, -1};
    case 97: return {"xmlEditable", 2, 2, -1};
    case 98: return {"xmlFootnoteRef", 0, 0, -1};
    case 99: return {"xmlFootnoteTxt", 0, 0, 1};
    case 100: return {"xmlEndnoteRef", 0, 0, -1};
    case 101: return {"xmlEndnoteTxt", 0, 0, 4};
    case 102: return {"xmlCommentRef", 30, 32, -1};
    case 103: return {"xmlCommentTxt", 0, 0, 3};
    case 104: return {"xmlCommentStart", 4, 4, -1};
    case 105: return {"xmlCommentEnd", 0, 0, -1};
    case 106: return {"xmlTextboxRef", 0, 0, -1};
    case 107: return {"xmlTextboxTxt", 22, 24, 5};
    case 108: return {"xmlBookmarkF", 4, 4, -1};
    case 109: return {"xmlBookmarkL", 0, 0, -1};
    case 112: return {"xmlMainDocField", 2, 2, 0};
    case 113: return {"xmlTextboxField", 2, 2, 5};
    case 114: return {"xmlFootnoteField", 2, 2, 1};
    case 115: return {"xmlEndnoteField", 2, 2, 4};
    case 116: return {"xmlCommentField", 2, 2, 3};
    default: return {nullptr, 0, 0, -1};
  }
}

// A pending index of kNone means that no shift is waiting, and journal_open_ at 0 lets OpenGroup
// make the journal file when the first record is logged.
DPlex::DPlex()
    : registry_(nullptr),
      story_map_(nullptr),
      change_journal_(nullptr),
      fib_(nullptr),
      change_message_(nullptr),
      platform_(nullptr),
      table_stream_(nullptr),
      prefix_(""),
      kind_(0),
      count_(0),
      story_bound_(0),
      stored_size_(0),
      memory_size_(0),
      journal_open_(0),
      indexed_(0),
      group_start_(0),
      group_records_(0),
      correction_(0),
      pending_index_(kNone),
      pending_distance_(0) {}

DPlex::~DPlex() = default;

// ---- Kinds and element forms ----

void DPlex::GetTableLocation(uint32_t* fc, uint32_t* lcb) const {
  *fc = fib_->GetFc(static_cast<uint32_t>(kind_));
  *lcb = fib_->GetLcb(static_cast<uint32_t>(kind_));
}

// Turns a packed stored element into its padded memory form; s needs stored_size_ bytes and m
// memory_size_. For a kind without elements m is left untouched.
void DPlex::ConvertFromStored(const uint8_t* s, uint8_t* m) const {
  if (stored_size_ == 0 || kind_ < 2 || kind_ > 116) return;
  // The copies below skip the padding, which would otherwise keep whatever m held before.
  std::memset(m, 0, memory_size_);
  switch (LayoutOf(kind_)) {
    case kCopy: std::memcpy(m, s, stored_size_); break;
    case kAnnotation:
      std::memcpy(m, s, 26);
      std::memcpy(m + 28, s + 26, 4);
      break;
    // Fields of 2, 4, 2 and 4 bytes at stored offsets 0, 2, 6 and 8 go to 0, 4, 8 and 12, which
    // puts both 4-byte fields on multiples of 4.
    case kSection:
      std::memcpy(m, s, 2);
      std::memcpy(m + 4, s + 2, 4);
      std::memcpy(m + 8, s + 6, 2);
      std::memcpy(m + 12, s + 8, 4);
      break;
    case kShape:
      std::memcpy(m, s, 22);
      std::memcpy(m + 24, s + 22, 4);
      break;
    case kTextBox:
      std::memcpy(m, s, 10);
      std::memcpy(m + 12, s + 10, 12);
      break;
    // The last two fields trade places: the 4 bytes at stored offset 2 go to 4 and the 2 bytes at
    // 6 go to 2, matching list_id and list_value in DLvcElement.
    case kLevelCache:
      m[0] = s[0];
      m[1] = s[1];
      std::memcpy(m + 2, s + 6, 2);
      std::memcpy(m + 4, s + 2, 4);
      break;
  }
}

// The inverse of ConvertFromStored, leaving out the padding. A layout changed in one must be
// changed in the other.
void DPlex::ConvertToStored(const uint8_t* m, uint8_t* s) const {
  if (stored_size_ == 0 || kind_ < 2 || kind_ > 116) return;
  switch (LayoutOf(kind_)) {
    case kCopy: std::memcpy(s, m, stored_size_); break;
    case kAnnotation:
      std::memcpy(s, m, 26);
      std::memcpy(s + 26, m + 28, 4);
      break;
    case kSection:
      std::memcpy(s, m, 2);
      std::memcpy(s + 2, m + 4, 4);
      std::memcpy(s + 6, m + 8, 2);
      std::memcpy(s + 8, m + 12, 4);
      break;
    case kShape:
      std::memcpy(s, m, 22);
      std::memcpy(s + 22, m + 24, 4);
      break;
    case kTextBox:
      std::memcpy(s, m, 10);
      std::memcpy(s + 10, m + 12, 12);
      break;
    case kLevelCache:
      s[0] = m[0];
      s[1] = m[1];
      std::memcpy(s + 2, m + 4, 4);
      std::memcpy(s + 6, m + 2, 2);
      break;
  }
}

// Kind 2 gives fndRef.qrn and an unknown kind unkChange.qrn.
void DPlex::GetTempFileName(char* name, size_t size) const {
  const char* base = GetPlexKindInfo(kind_).name;
  std::snprintf(name, size, "%s.qrn", base != nullptr ? base : "unkChange");
}

// A kind bound to no story takes part in every edit, a bound one only while the story map's
// current story is its own.
bool DPlex::IsStoryPlex() const {
  int32_t story = GetPlexKindInfo(kind_).story;
  if (story < 0) return true;
  uint32_t current = story_map_ != nullptr ? story_map_->GetStory() : kNoStory;
  return current <= 6 && current == static_cast<uint32_t>(story);
}

uint32_t DPlex::GetTableLength() const { return cache_ != nullptr ? cache_->GetLimit() : 0; }

// ---- Loading ----

QRESULT DPlex::Load(const DDataObjectContext* context, int32_t kind) {
  // The fib and the table stream are required here. A context may lack a change journal, but Undo
  // and Redo need one.
  if (context == nullptr || context->fib == nullptr || context->table_stream == nullptr) {
    return 0x07370004;
  }
  registry_ = context->registry;
  story_map_ = context->story_map;
  change_journal_ = context->change_journal;
  fib_ = context->fib;
  change_message_ = context->change_message;
  platform_ = context->platform;
  table_stream_ = context->table_stream;
  prefix_ = context->session_prefix != nullptr ? context->session_prefix : "";
  kind_ = kind;
  uint32_t fc = 0;
  uint32_t lcb = 0;
  GetTableLocation(&fc, &lcb);
  DPlexKindInfo info = GetPlexKindInfo(kind);
  stored_size_ = info.stored_size;
  memory_size_ = info.memory_size;
  story_bound_ = info.story >= 0 ? 1 : 0;
  uint32_t stream_size = 0;
  QRESULT result = table_stream_->GetSize(&stream_size);
  if (result != kOk) return result;
  // A table must lie inside the stream and hold whole entries.
  if (lcb != 0 && uint64_t{fc} + lcb > stream_size) return modelErrOffset;
  // Section entries take 4 + 12 bytes, so a length of 36 passes with 2 entries, while 34 leaves a
  // remainder of 14 and is refused.
  if (lcb != 0 && (lcb < 4 || (lcb - 4) % (stored_size_ + 4) != 0)) return modelErrBadData;
  cache_.reset(new (std::nothrow) DByteCache());
  if (cache_ == nullptr) return modelErrOutOfMemory;
  // Half as much again as the table, so 36 bytes get a buffer of 54; the level cache takes kOpen
  // instead.
  uint32_t buffer = kind == static_cast<int32_t>(kLvcKind) ? DByteCache::kOpen : lcb + lcb / 2;
  result = cache_->Init(table_stream_, registry_, static_cast<uint32_t>(kind), fc, lcb, buffer, 75);
  if (result != kOk) return result;
  // The closing position belongs to no entry, hence the 4 bytes taken off. A length of 0 is an
  // absent table, without even that position.
  count_ = lcb != 0 ? (lcb - 4) / (stored_size_ + 4) : 0;
  ++changes_;
  // At least one byte, so a kind without elements still gets buffers and a null pointer below
  // means only a failed allocation.
  stored_buffer_.reset(new (std::nothrow) uint8_t[std::max<uint32_t>(stored_size_, 1)]());
  memory_buffer_.reset(new (std::nothrow) uint8_t[std::max<uint32_t>(memory_size_, 1)]());
  if (stored_buffer_ == nullptr || memory_buffer_ == nullptr) return modelErrOutOfMemory;
  journal_.reset(new (std::nothrow) VFile());
  if (journal_ == nullptr) return modelErrOutOfMemory;
  char name[40];
  GetTempFileName(name, sizeof(name));
  result = OpenSessionJournal(platform_, journal_.get(), name, prefix_, context->new_session);
  if (result != kOk) return result;
  uint8_t open = 0;
  journal_->IsOpen(&open);
  // A journal that is not open is no error here: OpenGroup creates the file with the first record.
  if (open) {
    journal_open_ = 1;
    result = journal_->SetBufferSize(512);
    if (result == kOk) result = SeekToEditNumber(context->resume_edit_number);
  }
  return result;
}

// ---- Journal ----

uint32_t DPlex::RecordSize(uint8_t type) const {
  // Counts the whole record with its two type bytes and must match what the Log methods write,
  // since the journal is walked by these sizes. With 2-byte elements and no index an insert takes
  // 4 + 2 + 2 = 8 bytes and a change 4 + 4 + 2 = 10.
  switch (type) {
    case kPlexInserted:
    case kPlexRemoved: return (indexed_ ? 4 : 0) + 4 + stored_size_ + 2;
    case kPlexChangedBefore:
    case kPlexChangedAfter: return 4 + 2 * stored_size_ + 2;
    case kPlexPositionChanged: return 14;
    case kPlexEditable: return 10;
    default: return 2;
  }
}

// Leaves the journal's offset 4 bytes past the word, so a caller that must keep its place seeks
// back afterwards.
QRESULT DPlex::ReadJournalWord(uint32_t offset, uint32_t* value) {
  QRESULT result = journal_->SeekTo(offset);
  if (result == kOk) result = journal_->ReadUInt32(value);
  return result;
}

// Puts the offset at the first group whose number is not below edit_number, checking the groups it
// passes. With groups 3, 5 and 8, asking for 6 stops at the header of 8 and asking for 9 stops at
// the end; 0 stays at the start.
QRESULT DPlex::SeekToEditNumber(uint32_t edit_number) {
  QRESULT result = journal_->SeekTo(0);
  if (result != kOk || edit_number == 0) return result;
  uint32_t size = 0;
  journal_->GetSize(&size);
  uint32_t at = 0;
  for (;;) {
    if (uint64_t{at} + 4 > size) return journal_->SeekTo(at);
    uint32_t number = 0;
    uint32_t records = 0;
    result = ReadJournalWord(at, &number);
    if (result != kOk) return result;
    if (number >= edit_number) return journal_->SeekTo(at);
    if (uint64_t{at} + 8 > size) return modelErrBadData;
    result = ReadJournalWord(at + 4, &records);
    if (result != kOk) return result;
    uint64_t p = uint64_t{at} + 8;
    for (uint32_t i = 0; i < records; ++i) {
      uint8_t type = 0;
      if (p + 2 > size) return modelErrBadData;
      result = journal_->SeekTo(static_cast<uint32_t>(p));
      if (result == kOk) result = journal_->ReadByte(&type);
      if (result != kOk) return result;
      p += RecordSize(type);
      uint8_t last = 0;
      if (p > size) return modelErrBadData;
      // The type stands at both ends of a record, so a mismatch shows a damaged record or a wrong
      // size before the walk goes on.
      result = journal_->SeekTo(static_cast<uint32_t>(p - 1));
      if (result == kOk) result = journal_->ReadByte(&last);
      if (result != kOk) return result;
      if (last != type) return modelErrBadData;
    }
    // The trailer repeats the header in reverse order, the record count first and then the number.
    uint32_t trailer_records = 0;
    uint32_t trailer_number = 0;
    if (p + 8 > size) return modelErrBadData;
    result = ReadJournalWord(static_cast<uint32_t>(p), &trailer_records);
    if (result == kOk) result = ReadJournalWord(static_cast<uint32_t>(p + 4), &trailer_number);
    if (result != kOk) return result;
    if (trailer_records != records || trailer_number != number) return modelErrBadData;
    at = static_cast<uint32_t>(p + 8);
  }
}

// Starts a group at the journal's current offset, creating the file if none is open. group_start_
// keeps the header's place for CloseRecordGroup, which fills it in, and CutJournalTo, which can
// remove it.
QRESULT DPlex::OpenGroup() {
  QRESULT result = kOk;
  if (!journal_open_) {
    if (journal_ == nullptr) {
      journal_.reset(new (std::nothrow) VFile());
      if (journal_ == nullptr) return modelErrOutOfMemory;
    }
    char name[40];
    GetTempFileName(name, sizeof(name));
    result = OpenSessionTempFile(platform_, journal_.get(), name, prefix_, 1);
    if (result == kOk) result = journal_->SetBufferSize(512);
    if (result != kOk) return result;
    journal_open_ = 1;
  }
  result = journal_->GetPosition(&group_start_);
  // Reserves the header's 8 bytes; the edit number and record count are written over them when the
  // group closes.
  if (result == kOk) result = journal_->WriteUInt32(kNone);
  if (result == kOk) result = journal_->WriteUInt32(kNone);
  return result;
}

// The header is written while no record has been counted yet, so an edit that logs nothing leaves
// no group in the journal.
QRESULT DPlex::WriteRecordType(uint8_t type) {
  QRESULT result = group_records_ == 0 ? OpenGroup() : kOk;
  if (result == kOk) result = journal_->WriteByte(type);
  return result;
}

// The closing copy of the type lets undo read the journal backwards. The record is counted only
// once that byte is written.
QRESULT DPlex::EndRecord(uint8_t type) {
  QRESULT result = journal_->WriteByte(type);
  if (result == kOk) ++group_records_;
  return result;
}

// Writes the index only where indexed_ is set, then the position and the stored form of the
// element, in the order ReadEntryRecord expects. A null element is logged as zeros.
QRESULT DPlex::LogInsert(uint32_t index, uint32_t position, const uint8_t* element) {
  QRESULT result = WriteRecordType(kPlexInserted);
  if (result == kOk && indexed_) result = journal_->WriteUInt32(index);
  if (result == kOk) result = journal_->WriteUInt32(position);
  if (result == kOk && stored_size_ != 0) {
    std::vector<uint8_t> stored(stored_size_, 0);
    if (element != nullptr) ConvertToStored(element, stored.data());
    result = journal_->Write(stored_size_, stored.data(), nullptr);
  }
  if (result == kOk) result = EndRecord(kPlexInserted);
  return result;
}

// Carries the same payload as LogInsert, because undoing a removal must put back a position and
// element that are no longer in the table.
QRESULT DPlex::LogDelete(uint32_t index, uint32_t position, const uint8_t* element) {
  QRESULT result = WriteRecordType(kPlexRemoved);
  if (result == kOk && indexed_) result = journal_->WriteUInt32(index);
  if (result == kOk) result = journal_->WriteUInt32(position);
  if (result == kOk && stored_size_ != 0) {
    std::vector<uint8_t> stored(stored_size_, 0);
    if (element != nullptr) ConvertToStored(element, stored.data());
    result = journal_->Write(stored_size_, stored.data(), nullptr);
  }
  if (result == kOk) result = EndRecord(kPlexRemoved);
  return result;
}

// Logs the old element and then the new one, so undo can write the first and redo the second.
// after_shift picks the type that tells ReplayGroup on which side of the text shift to replay it.
// The index is present even when indexed_ is 0.
QRESULT DPlex::LogChange(uint32_t index, const uint8_t* old_element, const uint8_t* new_element,
                         uint8_t after_shift) {
  uint8_t type = after_shift ? kPlexChangedAfter : kPlexChangedBefore;
  QRESULT result = WriteRecordType(type);
  if (result == kOk) result = journal_->WriteUInt32(index);
  std::vector<uint8_t> stored(std::max<uint32_t>(stored_size_, 1), 0);
  if (result == kOk && stored_size_ != 0) {
    ConvertToStored(old_element, stored.data());
    result = journal_->Write(stored_size_, stored.data(), nullptr);
  }
  if (result == kOk && stored_size_ != 0) {
    ConvertToStored(new_element, stored.data());
    result = journal_->Write(stored_size_, stored.data(), nullptr);
  }
  if (result == kOk) result = EndRecord(type);
  return result;
}

// Three words and two type bytes make 14, the size RecordSize gives kPlexPositionChanged; a type
// of another size would break the walk. For that type the words are the index, the old position
// and the new one.
QRESULT DPlex::LogPositions(uint8_t type, uint32_t a, uint32_t b, uint32_t c) {
  QRESULT result = WriteRecordType(type);
  if (result == kOk) result = journal_->WriteUInt32(a);
  if (result == kOk) result = journal_->WriteUInt32(b);
  if (result == kOk) result = journal_->WriteUInt32(c);
  if (result == kOk) result = EndRecord(type);
  return result;
}

// Completes the header and appends the trailer from which undo finds the group. A group at offset
// 0 with one 8-byte record has its record at 8 and its trailer at 16, and leaves the offset at 24.
// Without a change journal the number is 0.
QRESULT DPlex::CloseRecordGroup() {
  uint32_t end = 0;
  uint32_t number = change_journal_ != nullptr ? change_journal_->GetCurrentEditNumber() : 0;
  QRESULT result = journal_->GetPosition(&end);
  if (result == kOk) result = journal_->SeekTo(group_start_);
  if (result == kOk) result = journal_->WriteUInt32(number);
  if (result == kOk) result = journal_->WriteUInt32(group_records_);
  // The header's words end where the first record begins, so without this seek the trailer would
  // overwrite it.
  if (result == kOk) result = journal_->SeekTo(end);
  if (result == kOk) result = journal_->WriteUInt32(group_records_);
  if (result == kOk) result = journal_->WriteUInt32(number);
  group_records_ = 0;
  return result;
}

// Drops what was written from offset on; records is the number that stay in the open group. With
// none left the header goes too, since the next WriteRecordType sees a count of 0 and opens a new
// group.
QRESULT DPlex::CutJournalTo(uint32_t offset, uint32_t records) {
  QRESULT result = journal_->SeekTo(offset);
  if (result == kOk) result = TruncateFileAtPosition(journal_.get());
  group_records_ = records;
  if (result == kOk && records == 0) {
    result = journal_->SeekTo(group_start_);
    if (result == kOk) result = TruncateFileAtPosition(journal_.get());
  }
  return result;
}

// ---- Data-object operations ----

QRESULT DPlex::CloseStorage(uint8_t delete_files) {
  // With journal_open_ back at 0 after closing, a later record makes OpenGroup open a file again.
  if (!journal_open_) return kOk;
  QRESULT result = CloseSessionTempFile(platform_, journal_.get(), delete_files);
  journal_open_ = 0;
  return result;
}

QRESULT DPlex::Flush() {
  // The table's cached bytes go out first, and the journal's buffer is flushed only if that
  // succeeds.
  QRESULT result = cache_ != nullptr ? cache_->FlushWindow() : kOk;
  if (result == kOk && journal_open_) result = journal_->FlushBuffer();
  return result;
}

QRESULT DPlex::OnChangeStart() {
  // After an undo the journal's offset stands before the groups that could be redone. A new edit
  // replaces that future, so they are cut off from there.
  if (journal_open_ && change_journal_ != nullptr && change_journal_->HasRedoTail()) {
    return TruncateFileAtPosition(journal_.get());
  }
  return kOk;
}

QRESULT DPlex::OnChangeEnd() {
  // The waiting shift goes first, so the stored positions are up to date when the edit ends.
  QRESULT result = pending_index_ != kNone ? ApplyPendingShift() : kOk;
  if (result == kOk && group_records_ != 0) result = CloseRecordGroup();
  return result;
}

QRESULT DPlex::FlushFile() { return journal_open_ ? journal_->FlushBuffer() : kOk; }
QRESULT DPlex::ClearJournal() { return journal_open_ ? journal_->SetSize(0) : kOk; }
QRESULT DPlex::TruncateJournal() {
  return journal_open_ ? TruncateFileAtPosition(journal_.get()) : kOk;
}

// Concerns bytes that moved in the stream under the cache, not the positions held in the table. A
// shift in a different stream is ignored.
QRESULT DPlex::OnShift(uint32_t position, int32_t distance, IQrnShiftStream* stream) {
  if (cache_ != nullptr && cache_->GetStream() == stream) cache_->OnShift(position, distance);
  return kOk;
}

// ---- Table bytes ----

QRESULT DPlex::ReadStoredPosition(uint32_t index, uint32_t* position) {
  // Gives the position as the table holds it, without adding a pending shift. index may equal
  // count_, which reads the closing position.
  QRESULT result = cache_->Seek(0, static_cast<int32_t>(index * 4));
  if (result == kOk) result = cache_->ReadUInt32(position);
  return result;
}

QRESULT DPlex::WriteStoredPosition(uint32_t index, uint32_t position) {
  // Marks results remembered from the table as out of date; DLvc keeps such a count with its found
  // runs.
  ++changes_;
  QRESULT result = cache_->Seek(0, static_cast<int32_t>(index * 4));
  if (result == kOk) result = cache_->WriteUInt32(position);
  return result;
}

QRESULT DPlex::ReadStoredElement(uint32_t index, uint8_t* stored) {
  if (stored_size_ == 0) return kOk;
  QRESULT result = cache_->Seek(0, static_cast<int32_t>(ElementOffset(index)));
  uint32_t count = stored_size_;
  if (result == kOk) result = cache_->Read(stored, &count);
  // A short read means the table ends inside the element, which is reported as an error.
  if (result == kOk && count != stored_size_) result = vfileErrEOF;
  return result;
}

QRESULT DPlex::WriteStoredElement(uint32_t index, const uint8_t* stored) {
  if (stored_size_ == 0) return kOk;
  ++changes_;
  QRESULT result = cache_->Seek(0, static_cast<int32_t>(ElementOffset(index)));
  if (result == kOk) result = cache_->WriteBytes(stored, stored_size_);
  return result;
}

// Adds pending_distance_ to the stored positions from pending_index_ up to and including the
// closing one. With count_ 5 and pending index 4, positions 4 and 5 change.
QRESULT DPlex::ApplyPendingShift() {
  if (pending_index_ == kNone) return kOk;
  if (pending_index_ > count_) {
    ClearPendingShift();
    return kOk;
  }
  constexpr uint32_t kBatch = 1024;
  uint8_t words[kBatch * 4];
  uint32_t index = pending_index_;
  QRESULT result = kOk;
  while (index <= count_ && result == kOk) {
    // The added 1 counts the closing position: with count_ 2999 and index 0 the batches are 1024,
    // 1024 and 952.
    uint32_t n = std::min(kBatch, count_ + 1 - index);
    uint32_t got = n * 4;
    result = cache_->Seek(0, static_cast<int32_t>(index * 4));
    if (result == kOk) result = cache_->Read(words, &got);
    if (result == kOk && got != n * 4) result = vfileErrEOF;
    if (result != kOk) break;
    for (uint32_t i = 0; i < n; ++i) {
      // The distance is signed, so the sum is taken in 64 bits: 100 with -3 gives 97.
      PutWord(words + 4 * i,
              static_cast<uint32_t>(int64_t{GetWord(words + 4 * i)} + pending_distance_));
    }
    result = cache_->Seek(0, static_cast<int32_t>(index * 4));
    if (result == kOk) result = cache_->WriteBytes(words, n * 4);
    index += n;
  }
  if (result == kOk) ClearPendingShift();
  return result;
}

// Empties the table down to no bytes, closing position included, so the next AppendEntries gives
// it a new place. A pending shift is dropped with the entries it applied to.
QRESULT DPlex::ResetPositions() {
  if (cache_ == nullptr) return kOk;
  uint32_t length = GetTableLength();
  QRESULT result = kOk;
  if (length != 0) {
    result = cache_->Seek(0, static_cast<int32_t>(length));
    if (result == kOk) result = cache_->ResizeAtCursor(-static_cast<int32_t>(length));
  }
  count_ = 0;
  ++changes_;
  ClearPendingShift();
  return result;
}

// positions holds n + 1 values, and elements n memory-form elements or null for zeros.
// positions[0] replaces the old closing position and positions[n] becomes the new one. count_
// grows only after both parts are written.
QRESULT DPlex::AppendEntries(uint32_t n, const uint32_t* positions, const uint8_t* elements) {
  if (n == 0 || positions == nullptr) return kOk;
  // With 3 entries of 2-byte elements and 2 more, the table grows from 22 bytes to 5 * 6 + 4 = 34,
  // and a buffer of 51 is asked for, up to the cache's maximum.
  uint64_t grown = (uint64_t{count_} + n) * (stored_size_ + 4) + 4;
  QRESULT result = cache_->SetBufferSize(static_cast<uint32_t>(
      std::min<uint64_t>(grown + grown / 2, DByteCache::kMaximumBufferSize)));
  std::vector<uint8_t> bytes(4 * (n + 1));
  for (uint32_t i = 0; i <= n; ++i) PutWord(bytes.data() + 4 * i, positions[i]);
  if (result == kOk && GetTableLength() == 0) {
    // An absent table gets a place of its own at the end of the stream: its offset may be
    // shared with other tables.
    uint32_t offset = 0;
    result = table_stream_->Allocate(4 * (n + 1), 0, 1, &offset);
    if (result == kOk) result = MoveTableTo(offset, 4 * (n + 1));
    if (result == kOk) result = cache_->Seek(0, 0);
    if (result == kOk) result = cache_->WriteBytes(bytes.data(), 4 * (n + 1));
  } else if (result == kOk) {
    // With 3 entries and 2 more, the first position overwrites offset 12 and the other two are
    // inserted at 16, which pushes the elements back by 8 bytes.
    result = cache_->Seek(0, static_cast<int32_t>(count_ * 4));
    if (result == kOk) result = cache_->WriteBytes(bytes.data(), 4);
    if (result == kOk) result = cache_->InsertBytes(4 * n, bytes.data() + 4);
  }
  if (result == kOk && stored_size_ != 0) {
    std::vector<uint8_t> stored(uint64_t{n} * stored_size_, 0);
    if (elements != nullptr) {
      for (uint32_t i = 0; i < n; ++i) {
        ConvertToStored(elements + uint64_t{i} * memory_size_, stored.data() + uint64_t{i} * stored_size_);
      }
    }
    // Needs the new positions in place, as the elements start behind them: with 3 entries of 2
    // bytes and 2 more, the offset is 6 * 4 + 3 * 2 = 30.
    result = cache_->Seek(0, static_cast<int32_t>((count_ + n + 1) * 4 + count_ * stored_size_));
    if (result == kOk) result = cache_->InsertBytes(n * stored_size_, stored.data());
  }
  if (result == kOk) count_ += n;
  ++changes_;
  return result;
}

// Points the cache and the fib at the same range. The fib changes only after the cache calls
// succeed, so a failure leaves the recorded place as it was.
QRESULT DPlex::MoveTableTo(uint32_t offset, uint32_t length) {
  QRESULT result = cache_->SetBase(offset);
  if (result == kOk) result = cache_->SetLimit(offset + length);
  if (result != kOk) return result;
  fib_->SetFc(static_cast<uint32_t>(kind_), offset);
  fib_->SetLcb(static_cast<uint32_t>(kind_), length);
  return kOk;
}

// Allocates a table of positions without elements, its end taken from the story lengths in the
// fib. During a replay those lengths are not yet updated, so correction_ adds the difference: with
// a total of 50 and a correction of 3, kind 2 gets 54. A kind not listed is left as it is.
QRESULT DPlex::CreateEmptyTable() {
  int64_t c = correction_;
  int64_t total = fib_->GetTotalLength();
  int64_t main = fib_->GetMainTextLength();
  uint32_t positions[2] = {0, 0};
  uint32_t n = 1;
  // Writes 0 and an end: with no correction a length of 10 ends at 11, and a length below 3 ends
  // at 3.
  auto story_text = [&](int64_t length) {
    n = 2;
    positions[0] = 0;
    positions[1] = static_cast<uint32_t>(length >= 3 ? length + 1 + c : 3 + c);
  };
  switch (kind_) {
    case 2: case 4: case 46: case 98: case 100: case 102: case 106:
      positions[0] = static_cast<uint32_t>(total + c + 1);
      break;
    case 22: case 23: case 104: case 105: case 108: case 109:
      positions[0] = static_cast<uint32_t>(total + c + 2);
      break;
    case 42: case 43:
      positions[0] = static_cast<uint32_t>(main + c + 2);
      break;
    case 16: case 112:
      // With sub-stories and a total of 50 the position is 51; without them it is the main length
      // itself, before the correction.
      positions[0] = static_cast<uint32_t>(fib_->HasSubStories() ? total + c + 1 : main + c);
      break;
    case 40:
      positions[0] = static_cast<uint32_t>(total + c + (total != main ? 1 : 0));
      break;
    case 17: case 41:
      positions[0] = static_cast<uint32_t>(fib_->GetHeaderLength() + c + 2);
      break;
    case 18: case 114:
      positions[0] = static_cast<uint32_t>(fib_->GetFootnoteLength() + c + 2);
      break;
    case 19: case 116:
      positions[0] = static_cast<uint32_t>(fib_->GetAnnotationLength() + c + 2);
      break;
    case 48: case 115:
      positions[0] = static_cast<uint32_t>(fib_->GetEndnoteLength() + c + 2);
      break;
    case 57: case 113:
      positions[0] = static_cast<uint32_t>(fib_->GetTextBoxLength() + c + 2);
      break;
    case 59:
      positions[0] = static_cast<uint32_t>(fib_->GetHeaderTextBoxLength() + c + 2);
      break;
    case 3: case 99: story_text(fib_->GetFootnoteLength()); break;
    case 47: case 101: story_text(fib_->GetEndnoteLength()); break;
    case 5: case 103: story_text(fib_->GetAnnotationLength()); break;
    case 97:
      n = 2;
      positions[1] = static_cast<uint32_t>(total + c);
      break;
    default:
      return kOk;
  }
  uint32_t offset = 0;
  QRESULT result = table_stream_->Allocate(4 * n, 0, 0, &offset);
  if (result == kOk) result = MoveTableTo(offset, 4 * n);
  for (uint32_t i = 0; i < n && result == kOk; ++i) result = WriteStoredPosition(i, positions[i]);
  return result;
}

QRESULT DPlex::CreateTerminatorTable() {
  // One closing position, whatever the kind.
  uint32_t offset = 0;
  QRESULT result = table_stream_->Allocate(4, 0, 0, &offset);
  if (result == kOk) result = MoveTableTo(offset, 4);
  if (result == kOk) {
    result = WriteStoredPosition(0, static_cast<uint32_t>(int64_t{fib_->GetTotalLength()} +
                                                          correction_ + 1));
  }
  return result;
}

// CreateEmptyTable writes through the cache, so nothing can be made before Load.
QRESULT DPlex::CreateEmptyTableIfLoaded() { return cache_ != nullptr ? CreateEmptyTable() : kOk; }

// ---- Undo and redo ----

QRESULT DPlex::ReadEntryRecord(uint32_t* index, uint32_t* position, uint8_t* element) {
  // Without indexed_ the record holds no index and *index keeps the caller's value, so the entry
  // has to be found by its position.
  QRESULT result = indexed_ ? journal_->ReadUInt32(index) : kOk;
  if (result == kOk) result = journal_->ReadUInt32(position);
  if (result == kOk && stored_size_ != 0) {
    result = journal_->Read(stored_size_, stored_buffer_.get(), nullptr);
    if (result == kOk) ConvertFromStored(stored_buffer_.get(), element);
  }
  return result;
}

QRESULT DPlex::ReadChangeRecord(uint32_t* index, uint8_t* old_element, uint8_t* new_element) {
  // Both elements pass through the one scratch buffer, so the old one must be converted before the
  // new one is read.
  QRESULT result = journal_->ReadUInt32(index);
  if (result == kOk && stored_size_ != 0) {
    result = journal_->Read(stored_size_, stored_buffer_.get(), nullptr);
    if (result == kOk) ConvertFromStored(stored_buffer_.get(), old_element);
    if (result == kOk) result = journal_->Read(stored_size_, stored_buffer_.get(), nullptr);
    if (result == kOk) ConvertFromStored(stored_buffer_.get(), new_element);
  }
  return result;
}

QRESULT DPlex::ReadTriple(uint32_t* a, uint32_t* b, uint32_t* c) {
  QRESULT result = journal_->ReadUInt32(a);
  if (result == kOk) result = journal_->ReadUInt32(b);
  if (result == kOk) result = journal_->ReadUInt32(c);
  return result;
}

// Both read the record's payload from just after its leading type byte.
QRESULT DPlex::UndoRecord(uint8_t type) {
  uint32_t index = 0;
  uint32_t a = 0;
  uint32_t b = 0;
  std::vector<uint8_t> first(std::max<uint32_t>(memory_size_, 1), 0);
  std::vector<uint8_t> second(first.size(), 0);
  QRESULT result = kOk;
  // Applies the opposite of the record: an inserted entry is removed, a removed one put back, and
  // a changed element or position gets its old value. Other types change nothing.
  switch (type) {
    case kPlexInserted:
      result = ReadEntryRecord(&index, &a, first.data());
      return result != kOk ? result : ReplayRemove(index, a);
    case kPlexRemoved:
      result = ReadEntryRecord(&index, &a, first.data());
      return result != kOk ? result : ReplayInsert(index, a, first.data());
    case kPlexChangedBefore:
    case kPlexChangedAfter:
      result = ReadChangeRecord(&index, first.data(), second.data());
      return result != kOk ? result : SetDataAt(index, first.data());
    case kPlexPositionChanged:
      result = ReadTriple(&index, &a, &b);
      return result != kOk ? result : SetPositionAt(index, a);
    default:
      return kOk;
  }
}

QRESULT DPlex::RedoRecord(uint8_t type) {
  uint32_t index = 0;
  uint32_t a = 0;
  uint32_t b = 0;
  std::vector<uint8_t> first(std::max<uint32_t>(memory_size_, 1), 0);
  std::vector<uint8_t> second(first.size(), 0);
  QRESULT result = kOk;
  // Repeats the logged step, taking the second element and the second position, which are the new
  // values.
  switch (type) {
    case kPlexInserted:
      result = ReadEntryRecord(&index, &a, first.data());
      return result != kOk ? result : ReplayInsert(index, a, first.data());
    case kPlexRemoved:
      result = ReadEntryRecord(&index, &a, first.data());
      return result != kOk ? result : ReplayRemove(index, a);
    case kPlexChangedBefore:
    case kPlexChangedAfter:
      result = ReadChangeRecord(&index, first.data(), second.data());
      return result != kOk ? result : SetDataAt(index, second.data());
    case kPlexPositionChanged:
      result = ReadTriple(&index, &a, &b);
      return result != kOk ? result : SetPositionAt(index, b);
    default:
      return kOk;
  }
}

QRESULT DPlex::ReplayOne(bool undo, uint32_t record_start, uint8_t type) {
  // Steps over the leading type byte, since the payload readers start right after it.
  QRESULT result = journal_->SeekTo(record_start + 1);
  if (result != kOk) return result;
  return undo ? UndoRecord(type) : RedoRecord(type);
}

// Moves the table's positions by the net length of the text change. With start 100, 5 inserted and
// 2 deleted, redo shifts from 100 by 3 and undo from 103 by -3. Kinds 1 and 4 shift nothing.
QRESULT DPlex::ApplyTextShift(bool undo) {
  const DChangeRecord& record = change_journal_->GetRecord();
  if (record.start == kNoStart) return kOk;
  bool moves_text = record.kind != 1 && record.kind != 4;
  int64_t after = moves_text ? int64_t{record.start} + record.inserted - record.deleted : record.start;
  int64_t from = undo ? after : record.start;
  int64_t correction = undo ? int64_t{record.start} - after : after - int64_t{record.start};
  if (from < 0) return modelErrBadData;
  uint32_t position = static_cast<uint32_t>(from);
  // A story-bound table holds positions within its story, so the starting point is converted
  // first.
  if (story_bound_ && story_map_ != nullptr) story_map_->ToStoryPosition(position, &position, 0);
  correction_ = static_cast<int32_t>(correction);
  if (correction == 0) return kOk;
  return ShiftAtAndApply(position, static_cast<int32_t>(correction));
}

// Replays at most one group, in two parts around the text shift. Inserted and kPlexChangedAfter
// records belong after the shift, so undo takes them first, then moves the positions back, then
// takes the rest; redo runs the other way round. An edit without a group here still gets its
// shift.
QRESULT DPlex::ReplayGroup(bool undo) {
  uint32_t current = change_journal_->GetCurrentEditNumber();
  {
    // The story-length change the model applies after the replay, for tables made meanwhile.
    const DChangeRecord& record = change_journal_->GetRecord();
    int64_t change = record.kind == 1 || record.kind == 4 || record.start == kNoStart
                         ? 0
                         : int64_t{record.inserted} - record.deleted;
    correction_ = static_cast<int32_t>(undo ? -change : change);
  }
  uint32_t position = 0;
  uint32_t size = 0;
  QRESULT result = kOk;
  bool group = false;
  if (journal_open_) {
    result = journal_->GetPosition(&position);
    if (result == kOk) result = journal_->GetSize(&size);
    if (result != kOk) return result;
    uint32_t number = 0;
    // Undo looks at the trailer number just before the offset, which must be one below the
    // current: with 7 current, edit 6 is undone. Redo looks at the header number at the offset,
    // which must equal the current one. Another number means this table logged nothing for the
    // edit.
    if (undo && current != 0 && position >= 4) {
      result = ReadJournalWord(position - 4, &number);
      group = result == kOk && number == current - 1;
    } else if (!undo && uint64_t{position} + 4 <= size) {
      result = ReadJournalWord(position, &number);
      group = result == kOk && number == current;
    }
    // Looking at the header leaves the offset where it was.
    if (result == kOk) result = journal_->SeekTo(position);
    if (result != kOk) return result;
  }
  uint32_t records = 0;
  uint32_t number = 0;
  uint64_t at = position;  // undo: the end of the next record to take; redo: its start
  uint64_t group_begin = 0;
  if (group) {
    if (undo) {
      // A header and a trailer alone take 16 bytes, so no group can end sooner.
      if (position < 16) return modelErrBadData;
      result = ReadJournalWord(position - 8, &records);
      if (result == kOk) result = ReadJournalWord(position - 4, &number);
      // For a group from 0 to 24 with one 8-byte record, at starts at 16 and the record is found
      // at 8.
      at = position - 8;
    } else {
      if (uint64_t{position} + 16 > size) return modelErrBadData;
      result = ReadJournalWord(position + 4, &records);
      number = current;
      at = uint64_t{position} + 8;
      group_begin = position;
    }
    if (result != kOk) return result;
  }
  (void)group_begin;
  // Replays records until none are left or, when asked, until one belongs on the other side of the
  // shift. at and records outlive the call, so the second call goes on where the first stopped.
  auto step = [&](bool stop_at_shift_class, bool* stopped) -> QRESULT {
    *stopped = false;
    while (records != 0) {
      uint8_t type = 0;
      uint64_t start = 0;
      if (undo) {
        // A record needs at least its two type bytes and must lie behind the group's 8-byte
        // header.
        if (at < 8 + 2) return modelErrBadData;
        QRESULT r = journal_->SeekTo(static_cast<uint32_t>(at - 1));
        if (r == kOk) r = journal_->ReadByte(&type);
        if (r != kOk) return r;
        if (at < 8 + uint64_t{RecordSize(type)}) return modelErrBadData;
        start = at - RecordSize(type);
      } else {
        if (at + 2 > size) return modelErrBadData;
        QRESULT r = journal_->SeekTo(static_cast<uint32_t>(at));
        if (r == kOk) r = journal_->ReadByte(&type);
        if (r != kOk) return r;
        start = at;
        if (start + RecordSize(type) > size) return modelErrBadData;
      }
      uint8_t other = 0;
      // Undo found the type at the record's end and checks its start; redo does the reverse. A
      // mismatch is refused before this record is applied.
      QRESULT r = journal_->SeekTo(static_cast<uint32_t>(undo ? start : start + RecordSize(type) - 1));
      if (r == kOk) r = journal_->ReadByte(&other);
      if (r != kOk) return r;
      if (other != type) return modelErrBadData;
      bool after_class = type == kPlexInserted || type == kPlexChangedAfter;
      // Undo takes the after-shift records first, redo the before-shift records.
      if (stop_at_shift_class && (undo ? !after_class : after_class)) {
        *stopped = true;
        return kOk;
      }
      r = ReplayOne(undo, static_cast<uint32_t>(start), type);
      if (r != kOk) return r;
      at = undo ? start : start + RecordSize(type);
      --records;
    }
    return kOk;
  };
  bool stopped = false;
  if (group) result = step(true, &stopped);
  // Runs between the two parts, because the records on either side hold positions from before or
  // after the text moved.
  if (result == kOk) result = ApplyTextShift(undo);
  if (result == kOk && group) result = step(false, &stopped);
  if (result == kOk && group) {
    if (undo) {
      // With its records done, at stands just behind the header, whose number must match the
      // trailer's. The offset is left at the header's start, where the preceding group ends, ready
      // for the next undo.
      uint32_t header = 0;
      if (at < 8) return modelErrBadData;
      result = ReadJournalWord(static_cast<uint32_t>(at - 8), &header);
      if (result == kOk && header != number) result = modelErrBadData;
      if (result == kOk) result = journal_->SeekTo(static_cast<uint32_t>(at - 8));
    } else {
      uint32_t trailer_number = 0;
      if (at + 8 > size) return modelErrBadData;
      // The number is the trailer's second word, hence the 4. The offset then moves past the
      // trailer to where the next group starts.
      result = ReadJournalWord(static_cast<uint32_t>(at + 4), &trailer_number);
      if (result == kOk && trailer_number != number) result = modelErrBadData;
      if (result == kOk) result = journal_->SeekTo(static_cast<uint32_t>(at + 8));
    }
  }
  // Holds for this replay only; kept longer, it would be added to story lengths that already
  // include the change.
  correction_ = 0;
  return result;
}

QRESULT DPlex::Undo() {
  // An edit in another story leaves this table and its journal offset alone.
  if (!IsStoryPlex()) return kOk;
  return ReplayGroup(true);
}

QRESULT DPlex::Redo() {
  if (!IsStoryPlex()) return kOk;
  return ReplayGroup(false);
}

}  // namespace word
