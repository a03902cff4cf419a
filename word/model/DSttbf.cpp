/*
 * Reads and edits string tables kept in the table stream, with bookmark names and fonts as special
 * cases. A table is a header with the entry count and the size of extra data, then entries of a
 * character count, the text and the extra bytes; a leading 0xFFFF marks the wide form with 16-bit
 * characters. Load checks the entries once, and lookups then walk them from the front through the
 * cache. Edits build or read a complete entry, log it, and pass it to ReplayInsert or
 * ReplayRemove, which change the bytes and the stored count together.
 */
#include "word/model/DSttbf.h"

#include <cstring>
#include <new>
#include <vector>

#include "common/GeneralErrors.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/DStream.h"
#include "word/model/IFib.h"
#include "word/model/ModelErrors.h"

namespace word {

// ---- Loading and the header ----

QRESULT DSttbf::Load(const DDataObjectContext* context, uint32_t kind) {
  if (context == nullptr || context->fib == nullptr || context->table_stream == nullptr) {
    return generalErrInvalidParameter;
  }
  QRESULT result = DListObject::Load(context, kind);
  if (result != kOk) return result;
  fib_ = context->fib;
  table_stream_ = context->table_stream;
  // A wide header alone takes 6 bytes, so a table of kind 91 no longer than that holds no entries
  // and is treated as absent.
  if (kind == 91 && fib_->GetLcb(kind) <= 6) {
    fib_->SetFc(kind, 0);
    fib_->SetLcb(kind, 0);
  }
  uint32_t fc = fib_->GetFc(kind);
  uint32_t lcb = fib_->GetLcb(kind);
  uint32_t size = 0;
  result = table_stream_->GetSize(&size);
  if (result != kOk) return result;
  // The sum is taken in 64 bits, so a large offset can't wrap round and pass the test.
  if (lcb != 0 && uint64_t{fc} + lcb > size) return modelErrOffset;
  cache_.reset(new (std::nothrow) DByteCache());
  if (cache_ == nullptr) return modelErrOutOfMemory;
  result = cache_->Init(table_stream_, context->registry, kind, fc, lcb, 4096, 100);
  // The header comes first because the entry check needs the form, the count and the extra size
  // from it. A table of length 0 has neither and skips both.
  if (result == kOk && lcb != 0) result = ReadHeader();
  if (result == kOk && lcb != 0) result = CheckEntries();
  if (result == kOk) result = OpenExistingJournal(context->resume_edit_number, context->new_session);
  return result;
}

QRESULT DSttbf::ReadHeader() {
  uint16_t word = 0;
  QRESULT result = cache_->Seek(0, 0);
  if (result == kOk) result = cache_->ReadUInt16(&word);
  if (result != kOk) return result;
  // 0xFFFF is the marker of the wide form and the count follows it; any other value is itself the
  // count of a narrow table.
  if (word == 0xFFFF) {
    wide_ = 1;
    result = cache_->ReadUInt16(&count_);
  } else {
    wide_ = 0;
    count_ = word;
  }
  if (result == kOk) result = cache_->ReadUInt16(&extra_size_);
  return result;
}

// Every entry must lie inside the table, so that no later walk reads or writes past it.
QRESULT DSttbf::CheckEntries() {
  uint32_t length = GetTableLength();
  uint64_t at = HeaderSize();
  if (at > length) return modelErrBadData;
  QRESULT result = cache_->Seek(0, static_cast<int32_t>(at));
  for (uint32_t i = 0; i < count_ && result == kOk; ++i) {
    uint32_t n = 0;
    result = ReadCharCount(&n);
    if (result != kOk) return modelErrBadData;
    // A wide entry of 5 characters with 10 extra bytes takes 2 + 10 + 10 = 22 bytes; a narrow one
    // takes 1 + 5 + 10 = 16.
    uint64_t entry = (wide_ ? 2 + 2 * uint64_t{n} : 1 + uint64_t{n}) + extra_size_;
    if (at + entry > length) return modelErrBadData;
    at += entry;
    result = cache_->Seek(0, static_cast<int32_t>(at));
  }
  return result;
}

// Reads the prefix at the cursor, two bytes in a wide table and one in a narrow one, and leaves
// the cursor on the first character.
QRESULT DSttbf::ReadCharCount(uint32_t* count) {
  if (wide_) {
    uint16_t n = 0;
    QRESULT result = cache_->ReadUInt16(&n);
    *count = n;
    return result;
  }
  uint8_t n = 0;
  QRESULT result = cache_->ReadUInt8(&n);
  *count = n;
  return result;
}

// Entries vary in length, so the way to one leads over the prefixes of those before it, and the
// cost grows with the index. The cursor ends on the entry's prefix. An index at or past the count
// stops behind the last entry and leaves offset unset.
QRESULT DSttbf::SeekToString(uint32_t index, uint32_t* offset) {
  uint32_t at = HeaderSize();
  QRESULT result = cache_->Seek(0, static_cast<int32_t>(at));
  uint32_t limit = index < count_ ? index : count_;
  for (uint32_t i = 0; i < limit && result == kOk; ++i) {
    uint32_t n = 0;
    result = ReadCharCount(&n);
    if (result != kOk) return result;
    at += (wide_ ? 2 + 2 * n : 1 + n) + extra_size_;
    result = cache_->Seek(0, static_cast<int32_t>(at));
  }
  if (result == kOk && index < count_ && offset != nullptr) *offset = at;
  return result;
}

// ---- Reading ----

QRESULT DSttbf::ReadEntryText(uint32_t index, std::u16string* text) {
  if (index >= count_ || cache_ == nullptr) return modelErrNotInTable;
  QRESULT result = SeekToString(index, nullptr);
  uint32_t n = 0;
  if (result == kOk) result = ReadCharCount(&n);
  if (result != kOk) return result;
  // Sized from the entry, so long texts that GetString refuses can be read here.
  std::vector<uint8_t> bytes(wide_ ? 2 * n : n);
  if (!bytes.empty()) {
    uint32_t got = static_cast<uint32_t>(bytes.size());
    result = cache_->Read(bytes.data(), &got);
    if (result == kOk && got != bytes.size()) result = vfileErrEOF;
    if (result != kOk) return result;
  }
  text->clear();
  for (uint32_t i = 0; i < n; ++i) {
    text->push_back(wide_ ? static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8)
                          : static_cast<char16_t>(AnsiToUnicode(bytes[i], kVStringWindows1252)));
  }
  return kOk;
}

// Gives the entry as stored: prefix, text and extra data.
QRESULT DSttbf::ReadEntryBytes(uint32_t index, std::string* bytes) {
  uint32_t offset = 0;
  if (index >= count_ || cache_ == nullptr) return modelErrNotInTable;
  QRESULT result = SeekToString(index, &offset);
  uint32_t n = 0;
  if (result == kOk) result = ReadCharCount(&n);
  if (result != kOk) return result;
  uint32_t size = (wide_ ? 2 + 2 * n : 1 + n) + extra_size_;
  bytes->assign(size, '\0');
  // Reading the count moved the cursor past the prefix, which belongs to the result.
  result = cache_->Seek(0, static_cast<int32_t>(offset));
  uint32_t got = size;
  if (result == kOk) result = cache_->Read(bytes->data(), &got);
  if (result == kOk && got != size) result = vfileErrEOF;
  return result;
}

QRESULT DSttbf::GetString(uint32_t index, VString* text) {
  if (text == nullptr) return generalErrInvalidParameter;
  if (index >= count_ || cache_ == nullptr) return modelErrNotInTable;
  QRESULT result = SeekToString(index, nullptr);
  uint32_t n = 0;
  if (result == kOk) result = ReadCharCount(&n);
  if (result != kOk) return result;
  uint32_t byte_count = wide_ ? 2 * n : n;
  // Longer entries are refused, not cut. The test also bounds the fixed arrays below, as n
  // characters take 2 * n bytes in the wide one.
  if (byte_count > kStringBufferSize) return generalErrBufferTooSmall;
  uint8_t buffer[kStringBufferSize];
  uint32_t got = byte_count;
  if (byte_count != 0) {
    result = cache_->Read(buffer, &got);
    if (result == kOk && got != byte_count) result = vfileErrEOF;
    if (result != kOk) return result;
  }
  if (wide_) {
    char16_t wide[kStringBufferSize / 2];
    for (uint32_t i = 0; i < n; ++i) {
      wide[i] = static_cast<char16_t>(buffer[2 * i] | buffer[2 * i + 1] << 8);
    }
    return text->SetWide(wide, n, kVStringUtf16LE);
  }
  return text->SetNarrow(reinterpret_cast<const char*>(buffer), n, kVStringWindows1252);
}

// Compares in UTF-16 whatever form the table has, code unit by code unit, so case matters. The
// first match wins; without one index stays unset and the result is modelErrNoBookmark, for other
// kinds of table as well.
QRESULT DSttbf::FindString(const VString& text, uint32_t* index) {
  if (index == nullptr) return generalErrInvalidParameter;
  VString copy;
  QRESULT result = copy.Assign(text);
  if (result == kOk) result = copy.ConvertTo(kVStringUtf16LE);
  if (result != kOk) return result;
  const WCHAR* wanted = copy.GetWide();
  uint32_t length = copy.GetLength();
  std::u16string entry;
  for (uint32_t i = 0; i < count_; ++i) {
    result = ReadEntryText(i, &entry);
    if (result != kOk) return result;
    if (entry.size() == length &&
        (length == 0 || std::memcmp(entry.data(), wanted, 2 * length) == 0)) {
      *index = i;
      return kOk;
    }
  }
  return modelErrNoBookmark;
}

QRESULT DSttbf::GetEntryExtra(uint32_t index, DSttbfExtra* record) {
  if (record == nullptr) return generalErrInvalidParameter;
  if (index >= count_ || cache_ == nullptr) return modelErrNotInTable;
  // The three fields take 2 + 4 + 2 = 8 bytes, so smaller extra data can't hold them.
  if (!wide_ || extra_size_ < 8) return modelErrBadData;
  QRESULT result = SeekToString(index, nullptr);
  uint32_t n = 0;
  if (result == kOk) result = ReadCharCount(&n);
  // The cursor stands behind the count; skipping two bytes per character brings it to the extra
  // data.
  if (result == kOk && n != 0) result = cache_->Seek(1, static_cast<int32_t>(2 * n));
  DSttbfExtra extra{};
  if (result == kOk) result = cache_->ReadUInt16(&extra.first);
  if (result == kOk) result = cache_->ReadUInt32(&extra.value);
  if (result == kOk) result = cache_->ReadUInt16(&extra.last);
  // The caller's record is written only after all three reads have succeeded.
  if (result == kOk) *record = extra;
  return result;
}

// ---- Editing ----

QRESULT DSttbf::InsertString(uint32_t index, const VString& text, uint8_t log) {
  VString copy;
  QRESULT result = copy.Assign(text);
  // The text has to be in the table's own form before its length is measured, since the same text
  // has different byte lengths in the two forms.
  if (result == kOk) result = copy.ConvertTo(wide_ ? kVStringUtf16LE : kVStringWindows1252);
  if (result != kOk) return result;
  uint32_t byte_length = copy.GetByteLength();
  if (byte_length > kStringBufferSize) return generalErrBufferTooSmall;
  uint8_t buffer[kStringBufferSize];
  if (wide_) {
    const WCHAR* wide = copy.GetWide();
    for (uint32_t i = 0; i < byte_length / 2; ++i) {
      buffer[2 * i] = static_cast<uint8_t>(wide[i]);
      buffer[2 * i + 1] = static_cast<uint8_t>(wide[i] >> 8);
    }
  } else if (byte_length != 0) {
    std::memcpy(buffer, copy.GetNarrow(), byte_length);
  }
  return InsertEntry(index, byte_length, buffer, log);
}

// The bytes are the text followed by the extra data, without the prefix, and byte_length covers
// both parts. An index at or past the count appends.
QRESULT DSttbf::InsertEntry(uint32_t index, uint32_t byte_length, const uint8_t* bytes,
                            uint8_t log) {
  // There must already be a header, because the insertion updates the count stored in it.
  if (cache_ == nullptr || GetTableLength() < HeaderSize()) return modelErrNotInTable;
  if (byte_length < extra_size_ || (byte_length != 0 && bytes == nullptr)) {
    return generalErrInvalidParameter;
  }
  uint32_t text = byte_length - extra_size_;
  // The prefix limits the text to 0xFFFF characters in a wide table and 255 bytes in a narrow one.
  // A count of 0xFFFF can't grow, and one more would wrap to 0.
  if ((wide_ && (text % 2 != 0 || text / 2 > 0xFFFF)) || (!wide_ && text > 0xFF) ||
      count_ == 0xFFFF) {
    return generalErrInvalidParameter;
  }
  uint32_t offset = GetTableLength();
  QRESULT result = index < count_ ? SeekToString(index, &offset) : kOk;
  if (result != kOk) return result;
  uint32_t prefix = wide_ ? 2 : 1;
  // Two spare bytes are enough for the prefix of either form.
  std::unique_ptr<uint8_t[]> entry(new (std::nothrow) uint8_t[byte_length + 2]);
  if (entry == nullptr) return modelErrOutOfMemory;
  if (wide_) {
    // The prefix counts characters, not bytes: 10 bytes of wide text without extra data store 5,
    // low byte first, and the entry is 12 bytes long.
    entry[0] = static_cast<uint8_t>(text / 2);
    entry[1] = static_cast<uint8_t>((text / 2) >> 8);
  } else {
    entry[0] = static_cast<uint8_t>(text);
  }
  if (byte_length != 0) std::memcpy(entry.get() + prefix, bytes, byte_length);
  uint32_t size = byte_length + prefix;
  if (log) {
    // Logged before the table changes, so a failed log leaves the table as it was. Record types
    // are 0 and 1 for inserting and removing in a narrow table, 2 and 3 in a wide one.
    result = LogRecord(wide_ ? 2 : 0, offset, size, entry.get());
    if (result != kOk) return result;
  }
  return ReplayInsert(offset, size, entry.get());
}

QRESULT DSttbf::RemoveString(uint32_t index, uint8_t log) {
  if (index >= count_ || cache_ == nullptr) return modelErrNotInTable;
  uint32_t offset = 0;
  QRESULT result = SeekToString(index, &offset);
  uint32_t n = 0;
  if (result == kOk) result = ReadCharCount(&n);
  if (result != kOk) return result;
  uint32_t size = (wide_ ? 2 + 2 * n : 1 + n) + extra_size_;
  // The whole entry is read before it is cut out, so that the log record holds the bytes needed to
  // put it back.
  std::unique_ptr<uint8_t[]> entry(new (std::nothrow) uint8_t[size]);
  if (entry == nullptr) return modelErrOutOfMemory;
  result = cache_->Seek(0, static_cast<int32_t>(offset));
  uint32_t got = size;
  if (result == kOk) result = cache_->Read(entry.get(), &got);
  if (result == kOk && got != size) result = vfileErrEOF;
  if (result == kOk && log) result = LogRecord(wide_ ? 3 : 1, offset, size, entry.get());
  if (result == kOk) result = ReplayRemove(offset, size);
  return result;
}

// Expects a complete entry with its prefix. The space is opened first and then filled, so the
// entries behind it move up and are not overwritten.
QRESULT DSttbf::ReplayInsert(uint32_t offset, uint32_t size, const uint8_t* bytes) {
  uint32_t length = GetTableLength();
  if (cache_ == nullptr || offset < HeaderSize() || offset > length || count_ == 0xFFFF) {
    return modelErrBadData;
  }
  QRESULT result = cache_->Seek(0, static_cast<int32_t>(offset));
  if (result == kOk) result = cache_->ResizeAtCursor(static_cast<int32_t>(size));
  if (result == kOk) result = cache_->WriteBytes(bytes, size);
  // The count is the first field of a narrow header but follows the two-byte marker in a wide one.
  if (result == kOk) result = cache_->Seek(0, wide_ ? 2 : 0);
  if (result == kOk) result = cache_->WriteUInt16(static_cast<uint16_t>(count_ + 1));
  // The member follows the stored count only once that write has succeeded.
  if (result == kOk) ++count_;
  return result;
}

QRESULT DSttbf::ReplayRemove(uint32_t offset, uint32_t size) {
  uint32_t length = GetTableLength();
  if (cache_ == nullptr || count_ == 0 || offset < HeaderSize() ||
      uint64_t{offset} + size > length) {
    return modelErrBadData;
  }
  // The cursor goes to the far end of the entry because the negative resize takes away the bytes
  // in front of it.
  QRESULT result = cache_->Seek(0, static_cast<int32_t>(offset + size));
  if (result == kOk) result = cache_->ResizeAtCursor(-static_cast<int32_t>(size));
  if (result == kOk) result = cache_->Seek(0, wide_ ? 2 : 0);
  if (result == kOk) result = cache_->WriteUInt16(static_cast<uint16_t>(count_ - 1));
  if (result == kOk) --count_;
  return result;
}

// Removes the header along with the entries, so a new header has to be written before anything can
// be inserted again.
QRESULT DSttbf::Reset() {
  uint32_t length = GetTableLength();
  if (cache_ == nullptr || length == 0) return kOk;
  QRESULT result = cache_->Seek(0, static_cast<int32_t>(length));
  if (result == kOk) result = cache_->ResizeAtCursor(-static_cast<int32_t>(length));
  if (result == kOk) result = cache_->Seek(0, 0);
  count_ = 0;
  return result;
}

// Types 2 and 3 are the wide records written by InsertEntry and RemoveString, so an empty table
// made here suits the record that is to be replayed.
QRESULT DSttbf::SetForm(int8_t record_type) {
  if (cache_ == nullptr) return kOk;
  return CreateEmptyTable(record_type == 2 || record_type == 3 ? 1 : 0);
}

QRESULT DSttbf::CreateEmptyTable(uint8_t wide) {
  // Other kinds are left as they are, with kOk as the result.
  if (kind_ != 21 && kind_ != 37 && kind_ != 91 && kind_ != 110 && kind_ != 111) return kOk;
  uint32_t header = wide ? 6 : 4;
  uint32_t offset = 0;
  QRESULT result = table_stream_->Allocate(header, 0, 0, &offset);
  // The cache must cover the newly allocated header before anything is written through it, and the
  // FIB must point to the same place.
  if (result == kOk) result = cache_->SetBase(offset);
  if (result == kOk) result = cache_->SetLimit(offset + header);
  if (result != kOk) return result;
  fib_->SetFc(kind_, offset);
  fib_->SetLcb(kind_, header);
  result = cache_->Seek(0, 0);
  if (result == kOk && wide) result = cache_->WriteUInt16(0xFFFF);
  if (result == kOk) result = cache_->WriteUInt16(0);
  // Entries of kind 37 carry 10 extra bytes each; the other kinds accepted here carry none.
  if (result == kOk) result = cache_->WriteUInt16(kind_ == 37 ? 10 : 0);
  // Reading the header back sets the form and the extra size from what was written.
  if (result == kOk) result = ReadHeader();
  count_ = 0;
  return result;
}

QRESULT DSttbf::Flush() {
  QRESULT result = cache_ != nullptr ? cache_->FlushWindow() : kOk;
  if (result == kOk && journal_ != nullptr && journal_open_) result = journal_->FlushBuffer();
  return result;
}

QRESULT DSttbf::OnShift(uint32_t position, int32_t distance, IQrnShiftStream* stream) {
  // Tables in other streams don't move, so the shift is passed on only for the stream this cache
  // reads.
  if (cache_ != nullptr && cache_->GetStream() == stream) cache_->OnShift(position, distance);
  return kOk;
}

// ---- Bookmark names ----

QRESULT DSttbfBkmk::Load(const DDataObjectContext* context, uint32_t kind) {
  if (context == nullptr) return generalErrInvalidParameter;
  // May be null; the replay methods test it before setting a flag.
  change_message_ = context->change_message;
  return DSttbf::Load(context, kind);
}

QRESULT DSttbfBkmk::ReplayInsert(uint32_t offset, uint32_t size, const uint8_t* bytes) {
  // The flag is set before the edit is tried, so it is raised even when the edit fails.
  if (change_message_ != nullptr) change_message_->flags |= kChangeBookmarks;
  return DSttbf::ReplayInsert(offset, size, bytes);
}

QRESULT DSttbfBkmk::ReplayRemove(uint32_t offset, uint32_t size) {
  if (change_message_ != nullptr) change_message_->flags |= kChangeBookmarks;
  return DSttbf::ReplayRemove(offset, size);
}

// ---- Font table ----

namespace {

// The part of a font record in front of its name, size byte included.
constexpr uint32_t kFfnFixedSize = 40;
constexpr uint32_t kNameBufferSize = 130;
// cbFfnM1 is one byte: 2 * length + 41 must stay below 256.
constexpr uint32_t kLongestFontName = 107;

// Stores each character low byte first and ends the name with a 16-bit zero.
void PutName(std::vector<uint8_t>* record, const char16_t* name, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    record->push_back(static_cast<uint8_t>(name[i]));
    record->push_back(static_cast<uint8_t>(name[i] >> 8));
  }
  record->push_back(0);
  record->push_back(0);
}

}  // namespace

QRESULT DSttbfffn::WriteDefaultTable(VFile* file, IFib* fib, uint8_t* raw_fib) {
  static const char16_t* const kNames[] = {u"Times New Roman", u"Symbol", u"Arial", u"Courier"};
  // A narrow header: 4 entries and no extra data.
  std::vector<uint8_t> table = {4, 0, 0, 0};
  for (const char16_t* name : kNames) {
    uint32_t length = 0;
    while (name[length] != 0) ++length;
    std::vector<uint8_t> record(kFfnFixedSize, 0);
    // The size byte leaves itself out. "Arial" gives 2 * 5 + 41 = 51 for a record of 40 + 10 + 2 =
    // 52 bytes.
    record[0] = static_cast<uint8_t>(2 * length + 41);
    record[2] = 0xBE;
    record[3] = 0x00;
    PutName(&record, name, length);
    table.insert(table.end(), record.begin(), record.end());
  }
  uint32_t offset = 0;
  // The table is appended, so nothing in the file moves. With these four names it is 4 + 72 + 54 +
  // 52 + 56 = 238 bytes long.
  QRESULT result = file->Seek(2, 0);
  if (result == kOk) result = file->GetPosition(&offset);
  if (result == kOk) result = file->Write(static_cast<uint32_t>(table.size()), table.data(), nullptr);
  if (result != kOk) return result;
  uint32_t length = static_cast<uint32_t>(table.size());
  if (fib != nullptr) {
    fib->SetFc(15, offset);
    fib->SetLcb(15, length);
  }
  if (raw_fib != nullptr) {
    // The pair for entry 15 starts at 154 + 120 = 274, offset first and length four bytes later,
    // so the raw block must have at least 282 bytes.
    uint8_t* pair = raw_fib + 154 + 15 * 8;
    for (int i = 0; i < 4; ++i) {
      pair[i] = static_cast<uint8_t>(offset >> (8 * i));
      pair[4 + i] = static_cast<uint8_t>(length >> (8 * i));
    }
  }
  return kOk;
}

QRESULT DSttbfffn::Init(const DDataObjectContext* context) {
  if (context == nullptr || context->fib == nullptr || context->table_stream == nullptr) {
    return generalErrInvalidParameter;
  }
  QRESULT result = kOk;
  // The default fonts must be in place before Load, which takes the table's offset and length from
  // the FIB.
  if (context->fib->GetLcb(15) == 0) {
    result = WriteDefaultTable(context->table_stream->GetFile(), context->fib, nullptr);
  }
  if (result == kOk) result = Load(context, 15);
  if (result != kOk) return result;
  name_buffer_.reset(new (std::nothrow) uint8_t[kNameBufferSize]);
  return name_buffer_ != nullptr ? kOk : modelErrOutOfMemory;
}

QRESULT DSttbfffn::ReadFontName(uint32_t index, uint8_t* family, std::u16string* name) {
  if (index >= count_ || cache_ == nullptr) return modelErrNotInTable;
  QRESULT result = SeekToString(index, nullptr);
  uint8_t size = 0;
  uint8_t ffid = 0;
  if (result == kOk) result = cache_->ReadUInt8(&size);
  if (result != kOk) return result;
  // A record too short for its fixed part has no name; it reads as an empty one with family 0 and
  // is no error, so a search can go on past it.
  if (size < kFfnFixedSize - 1) {
    name->clear();
    if (family != nullptr) *family = 0;
    return kOk;
  }
  result = cache_->ReadUInt8(&ffid);
  // The size and family bytes have been read, so 38 more lead to the name at byte 40.
  if (result == kOk) result = cache_->Seek(1, 38);
  if (result != kOk) return result;
  // The name runs to its terminator or to the end of the record, whichever comes first.
  uint32_t available = size + 1u - kFfnFixedSize;
  // The record of "Arial" leaves 51 + 1 - 40 = 12 bytes, five characters and the terminator. The
  // largest size byte leaves 216, more than the name buffer holds, hence the limit on the copy
  // below.
  std::vector<uint8_t> bytes(available);
  uint32_t got = available;
  if (available != 0) result = cache_->Read(bytes.data(), &got);
  if (result != kOk) return result;
  if (name_buffer_ != nullptr) std::memcpy(name_buffer_.get(), bytes.data(), std::min(got, kNameBufferSize));
  name->clear();
  // Taking whole pairs drops an odd last byte.
  for (uint32_t i = 0; i + 1 < got; i += 2) {
    char16_t c = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
    if (c == 0) break;
    name->push_back(c);
  }
  // The family is in bits 4 to 6: 0x16 gives 1 and 0x35 gives 3.
  if (family != nullptr) *family = (ffid >> 4) & 7;
  return kOk;
}

QRESULT DSttbfffn::GetFontFamily(uint32_t index, DFontFamily* font) {
  if (font == nullptr) return generalErrInvalidParameter;
  std::u16string name;
  uint8_t family = 0;
  QRESULT result = ReadFontName(index, &family, &name);
  if (result != kOk) return result;
  font->family = family;
  return font->name.SetWide(name.data(), static_cast<uint32_t>(name.size()), kVStringUtf16LE);
}

// Returns the font with exactly this name if the table has it. Otherwise Symbol and Wingdings get
// records of their own, while any other name is answered with Courier, which is added if needed,
// so the font at the index may have a different name from the one asked for.
QRESULT DSttbfffn::FindOrAddFont(const char* name, uint32_t* index) {
  if (name == nullptr || index == nullptr) return generalErrInvalidParameter;
  uint32_t courier = kNotSet;
  std::u16string stored;
  size_t wanted_length = std::strlen(name);
  for (uint32_t i = 0; i < count_; ++i) {
    QRESULT result = ReadFontName(i, nullptr, &stored);
    if (result != kOk) return result;
    std::string narrow;
    for (char16_t c : stored) narrow.push_back(static_cast<char>(UnicodeToAnsi(c, kVStringWindows1252)));
    // Remembered during the search as the substitute, which saves a second pass.
    if (narrow == "Courier") courier = i;
    if (narrow.size() == wanted_length && std::memcmp(narrow.data(), name, wanted_length) == 0) {
      *index = i;
      return kOk;
    }
  }
  std::vector<uint8_t> record(kFfnFixedSize, 0);
  record[2] = 0x90;
  record[3] = 0x01;
  const char* added = name;
  if (std::strcmp(name, "Symbol") == 0) {
    static const uint8_t kPanose[10] = {5, 5, 1, 2, 1, 7, 6, 2, 5, 7};
    record[1] = 0x16;
    record[4] = 2;
    std::memcpy(record.data() + 6, kPanose, 10);
    record[16 + 7] = 0x10;
    record[16 + 19] = 0x80;
  } else if (std::strcmp(name, "Wingdings") == 0) {
    record[1] = 0x06;
    record[4] = 2;
    record[6] = 5;
    record[16 + 7] = 0x10;
    record[16 + 19] = 0x80;
  } else if (courier == kNotSet) {
    static const uint8_t kPanose[10] = {2, 7, 3, 9, 2, 2, 5, 2, 4, 4};
    record[1] = 0x35;
    std::memcpy(record.data() + 6, kPanose, 10);
    record[16 + 0] = 0x87;
    record[16 + 1] = 0x7A;
    record[16 + 3] = 0x20;
    record[16 + 7] = 0x80;
    record[16 + 8] = 0x08;
    record[16 + 16] = 0xFF;
    record[16 + 17] = 0x01;
    added = "Courier";
  } else {
    *index = courier;
    return kOk;
  }
  size_t length = std::strlen(added);
  if (length > kLongestFontName) return generalErrInvalidParameter;
  std::u16string wide;
  for (size_t i = 0; i < length; ++i) {
    wide.push_back(static_cast<char16_t>(AnsiToUnicode(static_cast<uint8_t>(added[i]), kVStringWindows1252)));
  }
  PutName(&record, wide.data(), static_cast<uint32_t>(length));
  record[0] = static_cast<uint8_t>(2 * length + 41);
  // InsertEntry writes the prefix itself, so the record goes in without its size byte. For
  // "Courier" the remaining 55 bytes give a prefix of 55, the same as 2 * 7 + 41.
  QRESULT result = InsertEntry(count_, static_cast<uint32_t>(record.size() - 1), record.data() + 1, 1);
  // The insertion has already raised the count, so the appended font is the last entry.
  if (result == kOk) *index = count_ - 1u;
  return result;
}

}  // namespace word
