// The package document's file information block in its table stream.
#include "word/docx/DXmlFib.h"

#include <memory>
#include <new>

#include "common/GeneralErrors.h"
#include "common/Utilities.h"
#include "word/docx/DocxErrors.h"
#include "word/model/DByteCache.h"

namespace word {

namespace {

// The entries in the order their pairs stand in the record.
constexpr uint8_t kRecordOrder[DXmlFib::kEntryCount] = {
    96, 97, 108, 109, 111, 104, 105, 110, 98, 99, 100,
    101, 102, 103, 106, 107, 112, 113, 114, 115, 116, 117};

}  // namespace

// The sum is 32-bit and wraps if the stories together exceed that range.
uint32_t DXmlFib::GetTotalLength() {
  uint32_t total = 0;
  for (uint32_t length : stories_) total += length;
  return total;
}

uint32_t DXmlFib::GetFc(uint32_t entry) {
  return Known(entry) ? entries_[entry - kFirstEntry].offset : 0;
}

uint32_t DXmlFib::GetLcb(uint32_t entry) {
  return Known(entry) ? entries_[entry - kFirstEntry].length : 0;
}

void DXmlFib::SetFc(uint32_t entry, uint32_t offset) {
  if (Known(entry)) entries_[entry - kFirstEntry].offset = offset;
}

void DXmlFib::SetLcb(uint32_t entry, uint32_t length) {
  if (Known(entry)) entries_[entry - kFirstEntry].length = length;
}

// The stream pointer is kept for Save, so the stream must still exist whenever Save or Flush is
// called.
QRESULT DXmlFib::Init(IQrnStream* table_stream) {
  if (table_stream == nullptr) return generalErrNULLPointer;
  stream_ = table_stream;
  std::unique_ptr<uint8_t[]> record(new (std::nothrow) uint8_t[kRecordSize]());
  if (record == nullptr) return docxErrOutOfMemory;
  uint32_t size = 0;
  QRESULT result = stream_->GetSize(&size);
  // Both branches below, the read and the first write, start from this position.
  if (result == kOk) result = stream_->Seek(0, 0);
  if (result != kOk) return result;
  // A stream shorter than 204 bytes is treated as new, and its first bytes are overwritten.
  if (size >= kRecordSize) {
    uint32_t read = 0;
    result = stream_->Read(kRecordSize, record.get(), &read);
    if (result != kOk) return result;
    for (uint32_t i = 0; i < kEntryCount; ++i) {
      // The place in the record comes from kRecordOrder, not from the entry number: entry 108 is
      // third, so its offset is at byte 16 and its length at byte 20. The story lengths follow the
      // 22 pairs, from byte 176.
      Entry& entry = entries_[kRecordOrder[i] - kFirstEntry];
      entry.offset = ReadLE32(record.get() + 8 * i);
      entry.length = ReadLE32(record.get() + 8 * i + 4);
    }
    for (uint32_t i = 0; i < kStoryCount; ++i) {
      stories_[i] = ReadLE32(record.get() + kEntryCount * 8 + 4 * i);
    }
    return kOk;
  }
  // A new table stream: each empty table gets an offset of its own, in record order.
  for (Entry& entry : entries_) entry = {};
  for (uint32_t& length : stories_) length = 0;
  // The record written here is still all zeros; the offsets set below reach the stream only with
  // Save.
  result = stream_->Write(kRecordSize, record.get(), nullptr);
  if (result != kOk) return result;
  for (uint32_t i = 0; i < kEntryCount; ++i) {
    // Entry 96 gets 204, entry 97 gets 205 and entry 108 gets 206. Distinct offsets let Receive
    // tell which empty tables lie after the one that grows; with a shared offset, growth of either
    // would move the other.
    entries_[kRecordOrder[i] - kFirstEntry].offset = kRecordSize + i;
  }
  return stream_->SetSize(kNewStreamSize);
}

QRESULT DXmlFib::Save() {
  if (stream_ == nullptr) return generalErrNotInitialized;
  // The buffer needs no clearing, as the two loops fill its 204 bytes completely.
  std::unique_ptr<uint8_t[]> record(new (std::nothrow) uint8_t[kRecordSize]);
  if (record == nullptr) return docxErrOutOfMemory;
  for (uint32_t i = 0; i < kEntryCount; ++i) {
    const Entry& entry = entries_[kRecordOrder[i] - kFirstEntry];
    WriteLE32(entry.offset, record.get() + 8 * i);
    WriteLE32(entry.length, record.get() + 8 * i + 4);
  }
  for (uint32_t i = 0; i < kStoryCount; ++i) {
    WriteLE32(stories_[i], record.get() + kEntryCount * 8 + 4 * i);
  }
  QRESULT result = stream_->Seek(0, 0);
  if (result == kOk) result = stream_->Write(kRecordSize, record.get(), nullptr);
  return result;
}

// Changes only the values in memory; Save must follow to store them. Other message kinds and
// owners outside the known entries are ignored with kOk.
QRESULT DXmlFib::Receive(uint32_t, IMessage* message) {
  if (message == nullptr) return kOk;
  uint32_t kind = message->GetType();
  if (kind != kShiftMessageKind && kind != kSizeMessageKind) return kOk;
  auto* notice = static_cast<DStoreNotifyMessage*>(message);
  if (!Known(notice->owner_id)) return kOk;
  uint32_t owner = notice->owner_id - kFirstEntry;
  // A negative distance works through unsigned wraparound: adding -4 as 0xFFFFFFFC subtracts 4.
  uint32_t distance = static_cast<uint32_t>(notice->distance);
  if (kind == kSizeMessageKind) {
    entries_[owner].length += distance;
    return kOk;
  }
  uint32_t from = entries_[owner].offset;
  for (uint32_t i = 0; i < kEntryCount; ++i) {
    // The owner keeps its offset while tables at or after it move. If entry 97 at 205 shifts by
    // 10, entry 108 goes from 206 to 216 and entry 96 stays at 204. Lengths change only through
    // the size message.
    if (i != owner && entries_[i].offset >= from) entries_[i].offset += distance;
  }
  return kOk;
}

}  // namespace word
