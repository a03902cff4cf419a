// DXmlFib: the file information block of a package document.  Its 22 table entries (numbers
// 96 to 117: the paragraph table, editable ranges, notes, comments, text boxes, bookmarks,
// fields and the paragraph offsets) and seven story lengths live in the first 204 bytes of the
// package model's table stream; it follows the tables' size and shift messages so that their
// lengths stay right and the tables after a growing one move.
#pragma once

#include <cstdint>

#include "common/IListener.h"
#include "common/IQrnStream.h"
#include "word/model/IFib.h"

namespace word {

class DXmlFib : public IFib, public IListener {
 public:
  static constexpr uint32_t kFirstEntry = 96;
  static constexpr uint32_t kLastEntry = 117;
  static constexpr uint32_t kEntryCount = kLastEntry - kFirstEntry + 1;
  static constexpr uint32_t kStoryCount = 7;
  // The stored record: 22 offset and length pairs, then the story lengths.
  static constexpr uint32_t kRecordSize = kEntryCount * 8 + kStoryCount * 4;
  // A new table stream: the record and one byte per empty table.
  static constexpr uint32_t kNewStreamSize = kRecordSize + kEntryCount;

  DXmlFib() = default;
  ~DXmlFib() override = default;

  // Binds the stream and reads its record, or writes a new one into an empty stream.
  QRESULT Init(IQrnStream* table_stream);
  // Writes the record at offset 0 of the table stream.
  QRESULT Save();

  QRESULT Receive(uint32_t channel, IMessage* message) override;
  QRESULT Flush() override { return Save(); }
  uint32_t GetMainTextLength() override { return stories_[0]; }
  uint32_t GetFootnoteLength() override { return stories_[1]; }
  uint32_t GetEndnoteLength() override { return stories_[2]; }
  uint32_t GetAnnotationLength() override { return stories_[3]; }
  uint32_t GetTextBoxLength() override { return stories_[4]; }
  uint32_t GetHeaderLength() override { return stories_[5]; }
  uint32_t GetHeaderTextBoxLength() override { return stories_[6]; }
  uint32_t GetTotalLength() override;
  void AddToMainTextLength(int32_t count) override { stories_[0] += count; }
  void AddToFootnoteLength(int32_t count) override { stories_[1] += count; }
  void AddToEndnoteLength(int32_t count) override { stories_[2] += count; }
  void AddToAnnotationLength(int32_t count) override { stories_[3] += count; }
  void AddToTextBoxLength(int32_t count) override { stories_[4] += count; }
  void AddToHeaderLength(int32_t count) override { stories_[5] += count; }
  void AddToHeaderTextBoxLength(int32_t count) override { stories_[6] += count; }
  // 0 for an entry outside 96 to 117; the setters ignore such entries.
  uint32_t GetFc(uint32_t entry) override;
  uint32_t GetLcb(uint32_t entry) override;
  void SetFc(uint32_t entry, uint32_t offset) override;
  void SetLcb(uint32_t entry, uint32_t length) override;
  bool HasSubStories() override { return GetMainTextLength() < GetTotalLength(); }

 private:
  struct Entry {
    uint32_t offset;
    uint32_t length;
  };

  static bool Known(uint32_t entry) { return entry >= kFirstEntry && entry <= kLastEntry; }

  Entry entries_[kEntryCount] = {};
  uint32_t stories_[kStoryCount] = {};
  IQrnStream* stream_ = nullptr;
};

}  // namespace word
