// String tables (STTBF): a count, an extra-data size and a run of length-prefixed strings, in
// the 16-bit form (UTF-16, marked by a leading 0xFFFF) or the 8-bit form, kept where they lie
// in the table-stream copy and edited in place through a byte cache, journaled as list objects.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include "common/VString.h"
#include "word/model/DByteCache.h"
#include "word/model/DListObject.h"

namespace word {

class IFib;
class DStream;
class DDataChangeMessage;

// Entries pass through a buffer of this many bytes: 41 UTF-16 or 82 single-byte characters.
constexpr uint32_t kStringBufferSize = 82;

struct DSttbfExtra {
  uint16_t first;
  uint32_t value;
  uint16_t last;
};

class DSttbf : public DListObject {
 public:
  DSttbf() = default;
  ~DSttbf() override = default;

  QRESULT Flush() override;
  QRESULT OnShift(uint32_t position, int32_t distance, IQrnShiftStream* stream) override;
  QRESULT Load(const DDataObjectContext* context, uint32_t kind) override;
  uint32_t GetCount() override { return count_; }
  QRESULT Reset() override;
  QRESULT SetForm(int8_t record_type) override;
  QRESULT ReplayInsert(uint32_t offset, uint32_t size, const uint8_t* bytes) override;
  QRESULT ReplayRemove(uint32_t offset, uint32_t size) override;

  // Entries of more than 82 bytes of text are refused with generalErrBufferTooSmall.
  QRESULT GetString(uint32_t index, VString* text);
  // Read failures are passed up; 0x7370333 when no entry is equal.
  QRESULT FindString(const VString& text, uint32_t* index);
  QRESULT InsertString(uint32_t index, const VString& text, uint8_t log);
  QRESULT InsertEntry(uint32_t index, uint32_t byte_length, const uint8_t* bytes, uint8_t log);
  QRESULT RemoveString(uint32_t index, uint8_t log);
  QRESULT CreateEmptyTable(uint8_t wide);
  QRESULT ReadHeader();
  // The cursor at entry index and its byte offset; past the count the cursor ends after the
  // last entry and nothing is reported.
  QRESULT SeekToString(uint32_t index, uint32_t* offset);
  QRESULT GetEntryExtra(uint32_t index, DSttbfExtra* record);
  // The entry's text whatever its length, as UTF-16 (8-bit entries converted from 1252).
  QRESULT ReadEntryText(uint32_t index, std::u16string* text);
  // The entry's stored bytes (length prefix, text, extra data).
  QRESULT ReadEntryBytes(uint32_t index, std::string* bytes);

  bool IsWide() const { return wide_ != 0; }
  uint16_t GetExtraSize() const { return extra_size_; }
  uint32_t GetTableLength() const { return cache_ != nullptr ? cache_->GetLimit() : 0; }
  DByteCache* GetCache() const { return cache_.get(); }

 protected:
  QRESULT ReadCharCount(uint32_t* count);
  QRESULT CheckEntries();
  uint32_t HeaderSize() const { return wide_ ? 6 : 4; }

  std::unique_ptr<DByteCache> cache_;
  IFib* fib_ = nullptr;
  DStream* table_stream_ = nullptr;
  uint16_t extra_size_ = 0;
  uint8_t wide_ = 0;
  uint16_t count_ = 0;
};

// Bookmark names: replays mark the change message's bookmarks-changed flag.
class DSttbfBkmk : public DSttbf {
 public:
  QRESULT Load(const DDataObjectContext* context, uint32_t kind) override;
  QRESULT ReplayInsert(uint32_t offset, uint32_t size, const uint8_t* bytes) override;
  QRESULT ReplayRemove(uint32_t offset, uint32_t size) override;

 private:
  DDataChangeMessage* change_message_ = nullptr;
};

class DSttbfAtnbkmk : public DSttbf {};

struct DFontFamily {
  uint8_t family = 0;
  VString name;
};

// The font table: FFN records in the 8-bit form, each length byte the FFN's own cbFfnM1.
class DSttbfffn : public DSttbf {
 public:
  QRESULT Init(const DDataObjectContext* context);
  static QRESULT WriteDefaultTable(VFile* file, IFib* fib, uint8_t* raw_fib);
  QRESULT GetFontFamily(uint32_t index, DFontFamily* font);
  // name: single-byte text of any length (names that an FFN cannot hold are refused).
  QRESULT FindOrAddFont(const char* name, uint32_t* index);

 private:
  QRESULT ReadFontName(uint32_t index, uint8_t* family, std::u16string* name);
  std::unique_ptr<uint8_t[]> name_buffer_;
};

}  // namespace word
