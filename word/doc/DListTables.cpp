/*
 * Reads, repairs and extends three neighbouring areas of a document's table stream: the list
 * entries, the levels of those lists, and the overrides that point at a list. A lookup starts from
 * a one-based override number: DLfo gives the lsid, DLvl finds that list's nine levels through a
 * sorted index and lays the override's own values over them, and DLst supplies the level style.
 * The level area is measured from the end of the list table to the start of the override table, so
 * DLst must be loaded before DLvl. Levels belong to list entries by position alone. Additions are
 * logged first and then applied through ReplayInsert.
 */
#include "word/doc/DListTables.h"
#include "word/doc/DListFormat.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "common/VFileErrors.h"
#include "word/model/DStream.h"
#include "word/model/DParaFormat.h"
#include "word/model/IFib.h"
#include "word/model/ListNumbers.h"
#include "word/model/ModelErrors.h"

namespace word {
namespace {

// The tables are little-endian whatever the host: bytes 34 12 give 0x1234.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened to unsigned before the shift, since a top byte of 0x80 or more shifted by
// 24 would not fit a signed int.
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A short read comes back from the cache as success with a smaller count; it is turned into
// vfileErrEOF here so that callers need to test one result.
QRESULT ReadExact(DByteCache* cache, void* buffer, uint32_t count) {
  uint32_t read = count;
  QRESULT result = cache->Read(buffer, &read);
  if (result != kOk) return result;
  return read == count ? kOk : vfileErrEOF;
}

// Origin 0 counts from the start of the cache's region, not of the stream. The offset passes
// through a signed 32-bit value, so it must stay at or below 0x7FFFFFFF.
QRESULT SeekTo(DByteCache* cache, uint32_t offset) {
  return cache->Seek(0, static_cast<int32_t>(offset));
}

// A region of the table stream of a FIB pair, refused when it passes the stream.
QRESULT OpenRegion(const DDataObjectContext* context, uint32_t owner, uint32_t fc, uint32_t lcb,
                   std::unique_ptr<DByteCache>* cache) {
  uint32_t size = 0;
  QRESULT result = context->table_stream->GetSize(&size);
  if (result != kOk) return result;
  // The sum is taken in 64 bits because fc and lcb come from the file and could wrap around 32
  // bits and pass the test.
  if (uint64_t{fc} + lcb > size) return modelErrBadData;
  cache->reset(new (std::nothrow) DByteCache());
  if (*cache == nullptr) return modelErrOutOfMemory;
  return (*cache)->Init(context->table_stream, context->registry, owner, fc, lcb, 4096, 90);
}

// Appends count zero bytes to the table stream as the new table of a FIB pair.
QRESULT AppendTable(DStream* stream, DListenerRegistry* registry, IFib* fib, uint32_t pair,
                    uint32_t count, std::unique_ptr<DByteCache>* cache) {
  // Origin 2 is the end of the stream, so the position told next is where the new table begins.
  // The count may be at most 4, the size of the zero array; the callers pass 2 and 4, the sizes of
  // their count fields.
  QRESULT result = stream->Seek(0, 2);
  uint32_t at = 0;
  if (result == kOk) result = stream->Tell(&at);
  const uint8_t zeros[4] = {0, 0, 0, 0};
  uint32_t written = 0;
  if (result == kOk) result = stream->Write(count, zeros, &written);
  if (result == kOk && written != count) result = vfileErrEOF;
  if (result != kOk) return result;
  // The pair is changed after the bytes are written, so a failed write leaves the FIB pointing at
  // the old table.
  fib->SetFc(pair, at);
  fib->SetLcb(pair, count);
  cache->reset(new (std::nothrow) DByteCache());
  if (*cache == nullptr) return modelErrOutOfMemory;
  return (*cache)->Init(stream, registry, pair, at, count, 4096, 90);
}

// Empties the region through the cache. A table that was never opened counts as already empty.
QRESULT ResetRegion(DByteCache* cache) {
  if (cache == nullptr) return kOk;
  QRESULT result = SeekTo(cache, 0);
  if (result == kOk) result = cache->DeleteBytes(cache->GetLimit());
  return result;
}

}  // namespace

// ---- The level routines ----

QRESULT DLvl::ReadLevelRecord(DByteCache* cache, uint8_t* record, char16_t** text,
                              uint32_t* text_length) {
  // Reads the fixed part of a level and, when text_length is given, its text. The cursor must
  // stand at the start of a level. On success a non-null text receives a zero-terminated array
  // that the caller frees with delete[]; the length leaves out the terminator.
  if (cache == nullptr || record == nullptr) return generalErrInvalidParameter;
  std::memset(record, 0, kLvlfSize);
  QRESULT result = ReadExact(cache, record, kLvlfSize);
  if (result != kOk || text_length == nullptr) return result;
  // Origin 1 moves on from the current position, here over both modifier lists, whose sizes are
  // single bytes of the fixed part.
  result = cache->Seek(1, record[25] + record[24]);  // cbGrpprlPapx, cbGrpprlChpx
  uint16_t count = 0;
  if (result == kOk) result = cache->ReadUInt16(&count);
  if (result != kOk) return result;
  *text_length = count;
  // With no text wanted the caller still gets the length, but the cursor stays in front of the
  // characters.
  if (text == nullptr) return kOk;
  *text = new (std::nothrow) char16_t[uint32_t{count} + 1];
  if (*text == nullptr) return modelErrOutOfMemory;
  for (uint32_t i = 0; i < count && result == kOk; ++i) {
    uint16_t c = 0;
    result = cache->ReadUInt16(&c);
    (*text)[i] = static_cast<char16_t>(c);
  }
  (*text)[count] = 0;
  // A text cut short is released here, so the caller has nothing to free after a read error.
  if (result != kOk) {
    delete[] *text;
    *text = nullptr;
  }
  return result;
}

// Builds count levels back to back, beginning with level number first, in the same layout that
// SkipLevel and ReadWholeLevel expect. Normalize asks for levels 1 to 8 to complete a one-level
// list, RebuildArea for 0 to 8. The buffer belongs to the caller, and size gets the bytes used,
// which can be less than the bytes allocated.
QRESULT DLvl::BuildDefaultLevels(uint32_t first, uint32_t count,
                                 std::unique_ptr<uint8_t[]>* buffer, uint32_t* size) {
  if (buffer == nullptr || size == nullptr) return generalErrInvalidParameter;
  *size = 0;
  uint32_t room = std::max(kDefaultLevelBuffer, count * kDefaultLevelSize);
  buffer->reset(new (std::nothrow) uint8_t[room]());
  if (*buffer == nullptr) return modelErrOutOfMemory;
  uint8_t* p = buffer->get();
  for (uint32_t n = 0; n < count; ++n) {
    uint32_t level = first + n;
    uint32_t pattern = std::min<uint32_t>(level, 8);  // past 8: the previous level's pattern
    uint8_t* at = p + *size;
    std::memset(at, 0, kDefaultLevelSize);
    // The numbered gallery's first style, as the model base gives it.
    int32_t nfc = kNumberDecimal;
    uint8_t jc = kLevelAlignLeft;
    char16_t text[kDefaultLevelTextSize] = {};
    uint32_t text_length = 0;
    DParaFormat indents;
    QRESULT result = DefaultNumberLevelText(0, pattern, &nfc, &jc, text, &text_length);
    if (result == kOk) result = DefaultNumberLevelIndent(0, pattern, &indents);
    if (result != kOk) return result;
    // Numbering starts at 1.
    Put32(at, 1);
    at[4] = static_cast<uint8_t>(nfc);
    at[5] = jc;
    at[6] = 1;  // rgbxchNums: the placeholder is the text's first character
    // Four modifiers of 4 bytes each, a 2-byte code and a 2-byte value, make the 16. The size byte
    // for character modifiers at 24 stays 0, so the text follows the paragraph modifiers directly.
    at[25] = 16;  // cbGrpprlPapx
    const int16_t left = static_cast<int16_t>(indents.left_indent_);
    const int16_t first_line = static_cast<int16_t>(static_cast<int32_t>(indents.first_line_));
    uint8_t* g = at + kLvlfSize;
    const uint16_t sprms[4] = {0x840F, 0x8411, 0x845E, 0x8460};
    // The left and first line indents are each stored twice, under two different codes; the order
    // here must match the order of the codes above.
    const int16_t values[4] = {left, first_line, left, first_line};
    for (int i = 0; i < 4; ++i) {
      Put16(g + 4 * i, sprms[i]);
      Put16(g + 4 * i + 2, static_cast<uint16_t>(values[i]));
    }
    // The level text: its count, the placeholder and the character after it.
    uint8_t* t = g + 16;
    // The count is in characters, not bytes: 2 characters take 4 bytes after the 2-byte count.
    Put16(t, 2);
    Put16(t + 2, text[0]);
    Put16(t + 4, text[1]);
    *size += kDefaultLevelSize;
  }
  return kOk;
}

// Works out a restart level from the summary's flags and limit. Without flag 0x08 it is the level
// itself. With the flag the low four bits of the limit decide: at level 3 a limit of 2 gives 2,
// while a limit of 5 lies above the level and gives 0. Level 0 gives 0 in each case.
uint32_t DLvl::GetRestartLevel(uint32_t level, const DLevelSummary& summary) {
  if (level == 0) return 0;
  if ((summary.flags & 0x08) == 0) return level;
  uint32_t limit = summary.restart_limit & 0x0F;
  return limit > level ? 0 : limit;
}

// A qsort-style comparison of records by the unsigned 32-bit value at byte 4, so each record needs
// at least 8 bytes. It compares instead of subtracting, because a difference of two such values
// need not fit an int.
int CompareSecondWords(const void* a, const void* b) {
  uint32_t x = Get32(static_cast<const uint8_t*>(a) + 4);
  uint32_t y = Get32(static_cast<const uint8_t*>(b) + 4);
  return x > y ? 1 : (x < y ? -1 : 0);
}

// Moves the cursor from the start of one level to the start of the next, checking each variable
// part against limit before relying on it. A level that ends exactly at limit is accepted. After
// an error the cursor may be left inside the level.
QRESULT DLvl::SkipLevel(DByteCache* cache, uint32_t limit) {
  uint32_t start = cache->GetPosition();
  // The smallest level is the fixed part plus the 2-byte text count.
  if (uint64_t{start} + kLvlfSize + 2 > limit) return docErrLevelPastArea;
  uint8_t lvlf[kLvlfSize];
  QRESULT result = ReadExact(cache, lvlf, kLvlfSize);
  if (result != kOk) return result;
  // With 16 bytes of paragraph and 0 of character modifiers the text count lies at start +
  // kLvlfSize + 16; a count of 2 then puts the end 2 + 4 bytes further on.
  uint32_t text_at = start + kLvlfSize + lvlf[24] + lvlf[25];
  if (uint64_t{text_at} + 2 > limit) return docErrLevelPastArea;
  result = SeekTo(cache, text_at);
  uint16_t count = 0;
  if (result == kOk) result = cache->ReadUInt16(&count);
  if (result != kOk) return result;
  uint64_t end = uint64_t{text_at} + 2 + 2ull * count;
  if (end > limit) return docErrLevelPastArea;
  return SeekTo(cache, static_cast<uint32_t>(end));
}

// Decodes one level and leaves the cursor behind it. The style is not part of the stored level, so
// level->style is left as the caller had it. After a failed read the record may be partly filled.
QRESULT DLvl::ReadWholeLevel(DByteCache* cache, uint32_t limit, DLevelRecord* level) {
  uint32_t start = cache->GetPosition();
  // The whole extent is tested before anything is decoded, so a damaged size or count ends in
  // docErrLevelPastArea and the record stays untouched.
  QRESULT result = SkipLevel(cache, limit);  // bounds first
  if (result == kOk) result = SeekTo(cache, start);
  uint8_t lvlf[kLvlfSize];
  if (result == kOk) result = ReadExact(cache, lvlf, kLvlfSize);
  if (result != kOk) return result;
  level->start_at = Get32(lvlf);
  level->nfc = lvlf[4];
  // This byte is shared: the two low bits hold the alignment and 0x08 the no-restart flag.
  level->jc = lvlf[5] & 0x03;
  level->no_restart = (lvlf[5] & 0x08) != 0 ? 1 : 0;
  level->follow = lvlf[15];
  level->restart_limit = lvlf[26];
  level->papx.assign(lvlf[25], 0);
  level->chpx.assign(lvlf[24], 0);
  // The paragraph modifiers come first in the stream, although their size byte (25) stands behind
  // that of the character modifiers (24).
  if (!level->papx.empty()) result = ReadExact(cache, level->papx.data(), lvlf[25]);
  if (result == kOk && !level->chpx.empty()) result = ReadExact(cache, level->chpx.data(), lvlf[24]);
  uint16_t count = 0;
  if (result == kOk) result = cache->ReadUInt16(&count);
  level->text.clear();
  for (uint32_t i = 0; i < count && result == kOk; ++i) {
    uint16_t c = 0;
    result = cache->ReadUInt16(&c);
    level->text.push_back(static_cast<char16_t>(c));
  }
  return result;
}

// ---- The tables ----

QRESULT DListTable::OnShift(uint32_t position, int32_t distance, IQrnShiftStream* stream) {
  // Shifts of other streams are ignored, since their positions mean nothing to this cache.
  if (cache_ != nullptr && cache_->GetStream() == stream) cache_->OnShift(position, distance);
  return kOk;
}

// Shared start of DLst::Load and DLfo::Load: takes over the context's pointers, reads the FIB pair
// and opens a cache on its region. The caller reads the count afterwards.
QRESULT DListTable::OpenTable(const DDataObjectContext* context, uint32_t kind, uint32_t minimum,
                              uint32_t* fc, uint32_t* lcb) {
  if (context == nullptr || context->fib == nullptr || context->table_stream == nullptr) {
    return generalErrInvalidParameter;
  }
  QRESULT result = DListObject::Load(context, kind);
  if (result != kOk) return result;
  fib_ = context->fib;
  table_stream_ = context->table_stream;
  registry_ = context->registry;
  count_ = 0;
  *fc = fib_->GetFc(kind);
  *lcb = fib_->GetLcb(kind);
  // A table too short to hold anything beyond its count is treated as absent. Its pair is cleared,
  // which lets AddList and AddOverride see a length of 0 and create a new table.
  if (*lcb < minimum) {
    fib_->SetFc(kind, 0);
    fib_->SetLcb(kind, 0);
    *fc = *lcb = 0;
  }
  return OpenRegion(context, kind, *fc, *lcb, &cache_);
}

// ---- DLst ----

QRESULT DLst::Load(const DDataObjectContext* context, uint32_t kind) {
  // The minimum of 3 is one byte more than the 2-byte count, so a table with nothing but a count
  // is taken as none.
  uint32_t fc = 0, lcb = 0;
  QRESULT result = OpenTable(context, kind, 3, &fc, &lcb);
  if (result == kOk && lcb != 0) {
    uint16_t count = 0;
    result = cache_->ReadUInt16(&count);
    // The count comes from the file; the entries it promises must fit the table, or later reads
    // would run into other data.
    if (result == kOk && 2 + uint64_t{kLstfSize} * count > lcb) result = modelErrBadData;
    if (result == kOk) count_ = count;
    uint32_t used = 2 + kLstfSize * count_;
    // Here the table's length also takes in the levels, up to the override table. With 28-byte
    // entries, a table at 1000 with length 500, two lists and the overrides at 1500, the length is
    // cut to 2 + 56 = 58, and DLvl::Load then finds its area from 1058 to 1500.
    if (result == kOk && fc + lcb == fib_->GetFc(kFibPlfLfo) && used < lcb) {
      fib_->SetLcb(kind, used);  // the levels behind the LSTFs are the level table's
      result = cache_->SetLimit(fc + used);
    }
  }
  if (result == kOk) result = OpenExistingJournal(context->resume_edit_number, context->new_session);
  if (result != kOk) {
    count_ = 0;
    cache_.reset();
  }
  return result;
}

QRESULT DLst::CreateEmptyTable() {
  count_ = 0;
  // Two zero bytes are a valid table: a count of 0 and no entries.
  return AppendTable(table_stream_, registry_, fib_, kind_, 2, &cache_);
}

QRESULT DLst::Recreate() { return CreateEmptyTable(); }

QRESULT DLst::Reset() {
  count_ = 0;
  return ResetRegion(cache_.get());
}

// Must follow each change of count_, so that the count in the stream agrees with the entries
// behind it.
QRESULT DLst::WriteCount() {
  QRESULT result = SeekTo(cache_.get(), 0);
  if (result == kOk) result = cache_->WriteUInt16(static_cast<uint16_t>(count_));
  return result;
}

// Applies one logged insertion. The bytes must be exactly one list entry, because the count goes
// up by one whatever the length.
QRESULT DLst::ReplayInsert(uint32_t offset, uint32_t length, const uint8_t* bytes) {
  if (cache_ == nullptr || offset > cache_->GetLimit()) return modelErrBadData;
  QRESULT result = SeekTo(cache_.get(), offset);
  if (result == kOk) result = cache_->InsertBytes(length, bytes);
  if (result != kOk) return result;
  ++count_;
  return WriteCount();
}

// The reverse of ReplayInsert: takes one entry out and lowers the count by one. An empty table or
// a range past its end is refused before anything changes.
QRESULT DLst::ReplayRemove(uint32_t offset, uint32_t length) {
  if (cache_ == nullptr || uint64_t{offset} + length > cache_->GetLimit() || count_ == 0) {
    return modelErrBadData;
  }
  QRESULT result = SeekTo(cache_.get(), offset);
  if (result == kOk) result = cache_->DeleteBytes(length);
  if (result != kOk) return result;
  --count_;
  return WriteCount();
}

// The index is zero-based and entries start behind the 2-byte count. The entry is filled after a
// complete read, so on failure it keeps its former contents.
QRESULT DLst::ReadListEntry(uint32_t index, DLstEntry* entry) {
  if (entry == nullptr) return generalErrInvalidParameter;
  if (cache_ == nullptr || index >= count_) return docErrNoListEntry;
  uint8_t b[kLstfSize];
  QRESULT result = SeekTo(cache_.get(), 2 + kLstfSize * index);
  if (result == kOk) result = ReadExact(cache_.get(), b, kLstfSize);
  if (result != kOk) return result;
  entry->lsid = Get32(b);
  entry->tplc = Get32(b + 4);
  for (int i = 0; i < 9; ++i) entry->styles[i] = Get16(b + 8 + 2 * i);
  entry->flags = b[26];
  entry->grfhic = b[27];
  return kOk;
}

// Overwrites an entry in place, so the table keeps its size and the entries after it their
// positions. The change is not logged here.
QRESULT DLst::WriteListEntry(uint32_t index, const DLstEntry& entry) {
  if (cache_ == nullptr || index >= count_) return docErrNoListEntry;
  uint8_t b[kLstfSize];
  Put32(b, entry.lsid);
  Put32(b + 4, entry.tplc);
  for (int i = 0; i < 9; ++i) Put16(b + 8 + 2 * i, entry.styles[i]);
  b[26] = entry.flags;
  b[27] = entry.grfhic;
  QRESULT result = SeekTo(cache_.get(), 2 + kLstfSize * index);
  if (result == kOk) result = cache_->WriteBytes(b, kLstfSize);
  return result;
}

// Searches from the front, so the first of several entries with the same lsid wins. On success the
// cursor stands at the start of the entry; index may be null when just the presence matters, as in
// AddList.
QRESULT DLst::SeekToList(uint32_t lsid, uint32_t* index) {
  for (uint32_t i = 0; i < count_; ++i) {
    uint32_t value = 0;
    QRESULT result = SeekTo(cache_.get(), 2 + kLstfSize * i);
    if (result == kOk) result = cache_->ReadUInt32(&value);
    if (result != kOk) return result;
    if (value == lsid) {
      if (index != nullptr) *index = i;
      return SeekTo(cache_.get(), 2 + kLstfSize * i);
    }
  }
  return docErrNoListEntry;
}

QRESULT DLst::GetLevelStyle(uint32_t lsid, uint32_t level, uint16_t* style) {
  if (style == nullptr) return generalErrInvalidParameter;
  *style = 0x0FFF;
  // The default is stored before this test, so a caller that ignores the result, as
  // DLvl::ReadLevel does, still gets a defined value.
  if (level > 8) return docErrNoListEntry;
  uint32_t index = 0;
  QRESULT result = SeekToList(lsid, &index);
  DLstEntry entry{};
  if (result == kOk) result = ReadListEntry(index, &entry);
  if (result == kOk) *style = entry.styles[level];
  return result;
}

// Appends a list entry with a fresh lsid, creating the table when there is none. Flags stay 0, and
// with bit 0x01 clear DLvl::Normalize expects nine levels for this list, which is the number
// AddListLevels writes.
QRESULT DLst::AddList(const uint16_t styles[9], uint32_t* lsid) {
  if (styles == nullptr || lsid == nullptr) return generalErrInvalidParameter;
  // The count is stored in 16 bits, so 0xFFFF entries are the most the table can record.
  if (count_ >= 0xFFFF) return docErrNoListEntry;
  QRESULT result = kOk;
  if (cache_ == nullptr || fib_->GetLcb(kind_) == 0) result = CreateEmptyTable();
  if (result != kOk) return result;
  uint32_t candidate = 1;
  if (count_ != 0) {
    DLstEntry last{};
    result = ReadListEntry(count_ - 1, &last);
    if (result != kOk) return result;
    candidate = last.lsid + 1;
  }
  // One past the last list's, stepped on while another list has it (or it would be 0).
  for (uint32_t tries = 0; tries <= count_; ++tries) {
    if (candidate == 0) candidate = 1;
    QRESULT found = SeekToList(candidate, nullptr);
    if (found == docErrNoListEntry) break;
    if (found != kOk) return found;
    ++candidate;
  }
  uint8_t b[kLstfSize] = {};
  Put32(b, candidate);
  for (int i = 0; i < 9; ++i) Put16(b + 8 + 2 * i, styles[i]);
  uint32_t offset = 2 + kLstfSize * count_;
  // The record is logged before the table changes, and the table is left alone when logging fails.
  result = LogRecord(0, offset, kLstfSize, b);
  if (result == kOk) result = ReplayInsert(offset, kLstfSize, b);
  if (result == kOk) *lsid = candidate;
  return result;
}

// ---- DLvl ----

QRESULT DLvl::Load(const DDataObjectContext* context, uint32_t kind) {
  if (context == nullptr || context->fib == nullptr || context->table_stream == nullptr ||
      lists_ == nullptr) {
    return generalErrInvalidParameter;
  }
  QRESULT result = DListObject::Load(context, kind);
  if (result != kOk) return result;
  fib_ = context->fib;
  table_stream_ = context->table_stream;
  registry_ = context->registry;
  placeholder_ = false;
  // The level area starts where the list entries end, which is why DLst::Load must have trimmed
  // its length first.
  uint32_t start = fib_->GetFc(kFibPlfLst) + fib_->GetLcb(kFibPlfLst);
  uint32_t end = fib_->GetFc(kFibPlfLfo);
  // Without a list table its end means nothing, so the area becomes empty and sits at the override
  // table's start.
  if (fib_->GetLcb(kFibPlfLst) == 0) start = end;
  // An override table that starts before the end of the list table gives an empty area instead of
  // a negative length.
  uint32_t length = end > start ? end - start : 0;
  result = OpenRegion(context, kind, start, length, &cache_);
  count_ = lists_->GetCount();
  if (result == kOk && count_ != 0) result = Normalize();
  if (result == kOk) result = cache_->FlushWindow();
  if (result == kOk) result = OpenExistingJournal(context->resume_edit_number, context->new_session);
  if (result != kOk) {
    index_.clear();
    cache_.reset();
  }
  return result;
}

// Turns the entry of a one-level list into that of a nine-level list: the flag goes and the levels
// 1 to 8 take the style of level 0. The caller has to see that the level area gets the eight
// further levels.
QRESULT DLvl::ConvertSimpleList(uint32_t index, DLstEntry* entry) {
  entry->flags = static_cast<uint8_t>(entry->flags & ~0x01);
  for (int i = 1; i < 9; ++i) entry->styles[i] = entry->styles[0];
  return lists_->WriteListEntry(index, *entry);
}

// Walks the lists and the level area side by side and rebuilds index_ with the start of each
// list's levels. One-level lists are widened to nine levels on the way, so later code can rely on
// nine levels per list. It has to run after each change to the area, because the stored positions
// go stale.
QRESULT DLvl::Normalize() {
  index_.clear();
  QRESULT result = SeekTo(cache_.get(), 0);
  for (uint32_t i = 0; result == kOk && i < lists_->GetCount(); ++i) {
    DLstEntry entry{};
    result = lists_->ReadListEntry(i, &entry);
    if (result != kOk) break;
    uint32_t first = cache_->GetPosition();
    if ((entry.flags & 0x01) != 0) {
      // A one-level list has a single level in the stream; skipping it puts the cursor where the
      // eight default levels belong. The walk relies on the cursor standing behind them after the
      // insertion, as the next list starts there.
      result = SkipLevel(cache_.get(), cache_->GetLimit());
      if (result == kOk) result = ConvertSimpleList(i, &entry);
      std::unique_ptr<uint8_t[]> levels;
      uint32_t size = 0;
      if (result == kOk) result = BuildDefaultLevels(1, 8, &levels, &size);
      if (result == kOk) result = cache_->InsertBytes(size, levels.get());
    } else {
      for (int l = 0; l < 9 && result == kOk; ++l) result = SkipLevel(cache_.get(), cache_->GetLimit());
    }
    if (result == kOk) index_.emplace_back(entry.lsid, first);
  }
  // A level that runs past the area makes the position of each later list unknown, so the area is
  // rebuilt instead of being kept in part.
  if (result == docErrLevelPastArea) return RebuildArea();
  if (result != kOk) return result;
  // Sorted by lsid for the binary search in SeekToLevel. The stable sort keeps equal lsids in
  // table order, so the first one is found, as in DLst::SeekToList.
  std::stable_sort(index_.begin(), index_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return kOk;
}

// The level area cut short: nine default levels for every list, written from its start.
QRESULT DLvl::RebuildArea() {
  index_.clear();
  uint32_t lists = lists_->GetCount();
  QRESULT result = kOk;
  // One-level flags must be cleared before the defaults are written; otherwise the closing
  // Normalize would read one level for such a list and take the next eight for other lists.
  for (uint32_t i = 0; i < lists && result == kOk; ++i) {
    DLstEntry entry{};
    result = lists_->ReadListEntry(i, &entry);
    if (result == kOk && (entry.flags & 0x01) != 0) result = ConvertSimpleList(i, &entry);
  }
  std::unique_ptr<uint8_t[]> levels;
  uint32_t size = 0;
  // All lists get the same nine levels, so they are built once. Lists whose own levels were still
  // readable are overwritten too.
  if (result == kOk) result = BuildDefaultLevels(0, 9, &levels, &size);
  if (result != kOk) return result;
  uint64_t needed = uint64_t{size} * lists;
  // Keeps the offsets below within the signed range that SeekTo can pass on.
  if (needed > 0x7FFFFFFF) return modelErrBadData;
  uint32_t have = cache_->GetLimit();
  // The area is grown to the full size before writing. When it is already larger, the bytes behind
  // the defaults stay but no index entry refers to them.
  if (needed > have) {
    std::unique_ptr<uint8_t[]> zeros(new (std::nothrow) uint8_t[needed - have]());
    if (zeros == nullptr) return modelErrOutOfMemory;
    result = SeekTo(cache_.get(), have);
    if (result == kOk) result = cache_->InsertBytes(static_cast<uint32_t>(needed - have), zeros.get());
  }
  for (uint32_t i = 0; i < lists && result == kOk; ++i) {
    result = SeekTo(cache_.get(), i * size);
    if (result == kOk) result = cache_->WriteBytes(levels.get(), size);
  }
  if (result != kOk) return result;
  // Normalize again: every level now fits, so this does not come back here.
  return Normalize();
}

QRESULT DLvl::Reset() {
  index_.clear();
  count_ = 0;
  return ResetRegion(cache_.get());
}

// Applies one logged insertion of a list's levels, first making an area if the document has none.
// The index is rebuilt at the end, as positions may have moved.
QRESULT DLvl::ReplayInsert(uint32_t offset, uint32_t length, const uint8_t* bytes) {
  if (NeedsArea()) {
    QRESULT prepared = PrepareEmptyArea();
    if (prepared != kOk) return prepared;
  }
  if (offset > cache_->GetLimit()) return modelErrBadData;
  QRESULT result = SeekTo(cache_.get(), offset);
  if (placeholder_) {
    // The area's first four bytes are the ones set aside for it.
    const uint32_t first = length < 4 ? length : 4;
    // For 450 bytes this overwrites the four reserved ones and inserts the other 446 behind them;
    // for 3 bytes it writes 3 and deletes the one left over. Either way the area ends up exactly
    // as long as the levels.
    if (result == kOk) result = cache_->WriteBytes(bytes, first);
    if (result == kOk && first < 4) result = cache_->DeleteBytes(4 - first);
    if (result == kOk && length > first) result = cache_->InsertBytes(length - first, bytes + first);
    if (result == kOk) placeholder_ = false;
  } else if (result == kOk) {
    result = cache_->InsertBytes(length, bytes);
  }
  if (result != kOk) return result;
  ++count_;
  return Normalize();
}

// A document without lists (or without overrides) has no level area to grow: the area moves
// to four new bytes at the end of the table stream, behind a list table made first when there
// is none, so that the list table, the levels and the override table made next lie in order.
QRESULT DLvl::PrepareEmptyArea() {
  // Load measures the area from its neighbours in the stream, hence the fixed order of the three.
  if (table_stream_ == nullptr || fib_ == nullptr || lists_ == nullptr) return modelErrBadData;
  QRESULT result = kOk;
  if (fib_->GetLcb(kFibPlfLst) == 0) result = lists_->Recreate();
  if (result == kOk) result = table_stream_->Seek(0, 2);
  uint32_t at = 0;
  if (result == kOk) result = table_stream_->Tell(&at);
  const uint8_t zeros[4] = {0, 0, 0, 0};
  uint32_t written = 0;
  if (result == kOk) result = table_stream_->Write(4, zeros, &written);
  if (result == kOk && written != 4) result = vfileErrEOF;
  if (result != kOk) return result;
  // The new cache is built apart and takes the place of cache_ once it is ready, so a failure
  // leaves the old one in use.
  std::unique_ptr<DByteCache> cache(new (std::nothrow) DByteCache());
  if (cache == nullptr) return modelErrOutOfMemory;
  result = cache->Init(table_stream_, registry_, kind_, at, 4, 4096, 90);
  if (result != kOk) return result;
  cache_ = std::move(cache);
  placeholder_ = true;
  return kOk;
}

// True when there is nowhere to put levels: no cache, or an empty area with no override table
// behind it. Once four bytes are reserved it turns false, so they are not reserved twice.
bool DLvl::NeedsArea() const {
  return cache_ == nullptr ||
         (!placeholder_ && cache_->GetLimit() == 0 && fib_ != nullptr && fib_->GetLcb(kFibPlfLfo) == 0);
}

// Appends the nine levels of a new list at the end of the area. Since levels belong to lists by
// position, the matching list entry must be appended to DLst in the same order; it may come after
// this call, as SeekToLevel catches up.
QRESULT DLvl::AddListLevels(const DListFormatWord& format) {
  if (format.GetLevelCount() != 9) return generalErrInvalidParameter;
  if (NeedsArea()) {
    QRESULT prepared = PrepareEmptyArea();
    if (prepared != kOk) return prepared;
  }
  std::vector<uint8_t> bytes;
  QRESULT result = format.EncodeLevels(&bytes);
  // Reserved bytes are replaced from offset 0 and not appended to, or the four zeros would be read
  // as the start of a level.
  const uint32_t offset = placeholder_ ? 0 : cache_->GetLimit();
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  if (result == kOk) result = LogRecord(0, offset, length, bytes.data());
  if (result == kOk) result = ReplayInsert(offset, length, bytes.data());
  return result;
}

QRESULT DLvl::ReplayRemove(uint32_t offset, uint32_t length) {
  if (cache_ == nullptr || uint64_t{offset} + length > cache_->GetLimit()) return modelErrBadData;
  QRESULT result = SeekTo(cache_.get(), offset);
  if (result == kOk) result = cache_->DeleteBytes(length);
  if (result != kOk) return result;
  // The guard keeps the unsigned count from wrapping below 0.
  if (count_ != 0) --count_;
  return Normalize();
}

// Goes from an override number to an lsid, from there to the start of the list's levels, and then
// skips ilvl levels, since levels vary in length and have no index of their own. Level 2 means two
// skips.
QRESULT DLvl::SeekToLevel(uint32_t ilfo, uint32_t ilvl) {
  if (overrides_ == nullptr || cache_ == nullptr || ilvl > 8) return docErrNoListEntry;
  uint32_t lsid = 0;
  QRESULT result = overrides_->GetLsid(ilfo, &lsid);
  if (result != kOk) return result;
  auto find = [&]() {
    return std::lower_bound(index_.begin(), index_.end(), lsid,
                            [](const auto& entry, uint32_t value) { return entry.first < value; });
  };
  auto it = find();
  // Levels added before their list entry (the order a new list is made in) are indexed once
  // the list table has grown.
  if ((it == index_.end() || it->first != lsid) && lists_ != nullptr &&
      index_.size() != lists_->GetCount()) {
    result = Normalize();
    if (result != kOk) return result;
    // Normalize clears and refills index_, which invalidates the earlier iterator.
    it = find();
  }
  // An override naming no list (a damaged file): no level.
  if (it == index_.end() || it->first != lsid) return docErrNoListEntry;
  result = SeekTo(cache_.get(), it->second);
  for (uint32_t l = 0; l < ilvl && result == kOk; ++l) result = SkipLevel(cache_.get(), cache_->GetLimit());
  return result;
}

// Gives the level as it applies under an override: the list's own level and style first, then the
// override's values over them. On failure the contents of level are not to be used.
QRESULT DLvl::ReadLevel(uint32_t ilfo, uint32_t ilvl, DLevelRecord* level,
                        uint8_t* start_overridden) {
  if (level == nullptr) return generalErrInvalidParameter;
  if (start_overridden != nullptr) *start_overridden = 0;
  QRESULT result = SeekToLevel(ilfo, ilvl);
  if (result == kOk) result = ReadWholeLevel(cache_.get(), cache_->GetLimit(), level);
  if (result != kOk) return result;
  uint32_t lsid = 0;
  overrides_->GetLsid(ilfo, &lsid);
  lists_->GetLevelStyle(lsid, ilvl, &level->style);
  // Most fields come from the list; this step matters when the override has a record for this very
  // level.
  if (overrides_->HasLevelOverride(ilfo, ilvl)) {
    result = overrides_->ReadLevelOverride(ilfo, ilvl, level, start_overridden);
  }
  return result;
}

QRESULT DLvl::ReadLevelSummary(uint32_t ilfo, uint32_t ilvl, DLevelSummary* summary) {
  if (summary == nullptr) return generalErrInvalidParameter;
  DLevelRecord level;
  uint8_t overridden = 0;
  QRESULT result = ReadLevel(ilfo, ilvl, &level, &overridden);
  if (result != kOk) return result;
  summary->start_at = level.start_at;
  summary->nfc = level.nfc;
  // Packs alignment and the no-restart flag back into the bit positions of the stored byte, which
  // is where GetRestartLevel looks for 0x08.
  summary->flags = static_cast<uint8_t>(level.jc | (level.no_restart ? 0x08 : 0));
  summary->restart_limit = level.restart_limit;
  summary->start_overridden = overridden;
  return kOk;
}

// The output is replaced in either case, so after an error it is empty and does not keep modifiers
// from an earlier call.
QRESULT DLvl::GetLevelParagraphGrpprl(uint32_t ilfo, uint32_t ilvl, std::vector<uint8_t>* grpprl) {
  if (grpprl == nullptr) return generalErrInvalidParameter;
  DLevelRecord level;
  QRESULT result = ReadLevel(ilfo, ilvl, &level, nullptr);
  *grpprl = result == kOk ? std::move(level.papx) : std::vector<uint8_t>();
  return result;
}

QRESULT DLvl::GetLevelCharacterGrpprl(uint32_t ilfo, uint32_t ilvl, std::vector<uint8_t>* grpprl) {
  if (grpprl == nullptr) return generalErrInvalidParameter;
  DLevelRecord level;
  QRESULT result = ReadLevel(ilfo, ilvl, &level, nullptr);
  *grpprl = result == kOk ? std::move(level.chpx) : std::vector<uint8_t>();
  return result;
}

// ---- DLfo ----

QRESULT DLfo::Load(const DDataObjectContext* context, uint32_t kind) {
  uint32_t fc = 0, lcb = 0;
  // The minimum of 5 is one byte more than the 4-byte count word.
  QRESULT result = OpenTable(context, kind, 5, &fc, &lcb);
  if (result == kOk && lcb != 0) {
    uint32_t count = 0;
    result = cache_->ReadUInt32(&count);
    // Just the low 16 bits are taken as the count; WriteCount keeps the high half as it was.
    count &= 0xFFFF;
    if (result == kOk && 4 + uint64_t{kLfoSize} * count > lcb) result = modelErrBadData;
    if (result == kOk) count_ = count;
    if (result == kOk && count_ != 0) result = BuildIndexes();
  }
  if (result == kOk) result = OpenExistingJournal(context->resume_edit_number, context->new_session);
  if (result != kOk) {
    count_ = 0;
    counts_.clear();
    overrides_.clear();
    cache_.reset();
  }
  return result;
}

// Fills counts_ with the number of level records of each override, and overrides_ with the
// position, zero-based owner and flags of each record, in table order. That order lets
// SeekToLevelOverride find an owner's first record by adding up the counts before it.
QRESULT DLfo::BuildIndexes() {
  counts_.clear();
  overrides_.clear();
  QRESULT result = kOk;
  for (uint32_t i = 0; i < count_ && result == kOk; ++i) {
    uint8_t count = 0;
    // Byte 12 of an override entry holds the number of its level records.
    result = SeekTo(cache_.get(), 4 + kLfoSize * i + 12);
    if (result == kOk) result = cache_->ReadUInt8(&count);
    counts_.push_back(count);
  }
  // The level records of all overrides follow the last entry, in the order of the entries.
  if (result == kOk) result = SeekTo(cache_.get(), 4 + kLfoSize * count_);
  uint32_t limit = cache_->GetLimit();
  for (uint32_t i = 0; i < count_ && result == kOk; ++i) {
    // LFOData: a cp, then the LFOLVLs; a table that ends first holds no more of them.
    if (uint64_t{cache_->GetPosition()} + 4 > limit) break;
    result = cache_->Seek(1, 4);
    for (uint32_t k = 0; k < counts_[i] && result == kOk; ++k) {
      uint32_t at = cache_->GetPosition();
      // A record that is begun but does not fit is an error, unlike a table that ends between two
      // overrides.
      if (uint64_t{at} + 8 > limit) return modelErrBadData;
      uint8_t lfolvl[8];
      result = ReadExact(cache_.get(), lfolvl, 8);
      if (result != kOk) break;
      overrides_.push_back({at, i, lfolvl[4]});
      // Flag 0x20 means a whole level follows the 8-byte record; it has to be skipped to reach the
      // next record.
      if ((lfolvl[4] & 0x20) != 0) {
        result = DLvl::SkipLevel(cache_.get(), limit);
        // The error code is changed because docErrLevelPastArea tells DLvl to rebuild its level
        // area, which would not mend this table.
        if (result == docErrLevelPastArea) result = modelErrBadData;
      }
    }
  }
  return result;
}

QRESULT DLfo::CreateEmptyTable() {
  count_ = 0;
  counts_.clear();
  overrides_.clear();
  // Four zero bytes are the count word of an empty table.
  return AppendTable(table_stream_, registry_, fib_, kind_, 4, &cache_);
}

QRESULT DLfo::Recreate() { return CreateEmptyTable(); }

QRESULT DLfo::Reset() {
  count_ = 0;
  counts_.clear();
  overrides_.clear();
  return ResetRegion(cache_.get());
}

QRESULT DLfo::WriteCount() {
  QRESULT result = SeekTo(cache_.get(), 0);
  uint32_t word = 0;
  if (result == kOk) result = cache_->ReadUInt32(&word);
  if (result == kOk) result = SeekTo(cache_.get(), 0);
  // With a word of 0xABCD0002 and a new count of 3, 0xABCD0003 is written.
  if (result == kOk) result = cache_->WriteUInt32((word & 0xFFFF0000u) | count_);
  return result;
}

// Adds one override entry at offset and its 4-byte data at the end of the table. The entry must be
// the last one and hold 0 level records in byte 12, as AddOverride makes it; otherwise entries and
// data would no longer pair up.
QRESULT DLfo::ReplayInsert(uint32_t offset, uint32_t length, const uint8_t* bytes) {
  if (cache_ == nullptr || offset > cache_->GetLimit()) return modelErrBadData;
  QRESULT result = SeekTo(cache_.get(), offset);
  if (result == kOk) result = cache_->InsertBytes(length, bytes);
  const uint8_t cp[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  if (result == kOk) result = SeekTo(cache_.get(), cache_->GetLimit());
  if (result == kOk) result = cache_->InsertBytes(4, cp);
  if (result != kOk) return result;
  ++count_;
  result = WriteCount();
  if (result == kOk) result = BuildIndexes();
  return result;
}

QRESULT DLfo::ReplayRemove(uint32_t offset, uint32_t length) {
  // The extra 4 stands for the override's data at the end of the table, which is removed along
  // with the entry.
  if (cache_ == nullptr || count_ == 0 || uint64_t{offset} + length + 4 > cache_->GetLimit()) {
    return modelErrBadData;
  }
  QRESULT result = SeekTo(cache_.get(), offset);
  if (result == kOk) result = cache_->DeleteBytes(length);
  // The limit is asked for again because the first deletion has shortened the table. This assumes
  // that the removed override was the last and had no level records, so its data is exactly the
  // final 4 bytes.
  if (result == kOk) result = SeekTo(cache_.get(), cache_->GetLimit() - 4);
  if (result == kOk) result = cache_->DeleteBytes(4);
  if (result != kOk) return result;
  --count_;
  result = WriteCount();
  // With nothing left there is nothing to walk, and the lists are cleared below instead.
  if (result == kOk && count_ != 0) result = BuildIndexes();
  if (count_ == 0) {
    counts_.clear();
    overrides_.clear();
  }
  return result;
}

QRESULT DLfo::GetLsid(uint32_t ilfo, uint32_t* lsid) {
  if (lsid == nullptr) return generalErrInvalidParameter;
  // Override numbers are one-based; 0 names no override and is refused before the subtraction
  // below could wrap.
  if (cache_ == nullptr || ilfo == 0 || ilfo > count_) return docErrNoListEntry;
  QRESULT result = SeekTo(cache_.get(), 4 + kLfoSize * (ilfo - 1));
  if (result == kOk) result = cache_->ReadUInt32(lsid);
  return result;
}

bool DLfo::HasLevelOverride(uint32_t ilfo, uint32_t ilvl) const {
  if (ilfo == 0) return false;
  for (const Override& o : overrides_) {
    // The stored owner is zero-based, hence ilfo - 1. The low four bits of the flags hold the
    // level number.
    if (o.lfo == ilfo - 1 && (o.flags & 0x0F) == ilvl) return true;
  }
  return false;
}

QRESULT DLfo::SeekToLevelOverride(uint32_t lfo_index, uint32_t ilvl) {
  if (lfo_index >= counts_.size()) return docErrNoListEntry;
  uint32_t first = 0;
  for (uint32_t i = 0; i < lfo_index; ++i) first += counts_[i];
  for (uint32_t k = first; k < first + counts_[lfo_index]; ++k) {
    // The counts can promise more records than were read when the table ended early, so the index
    // is checked here.
    if (k >= overrides_.size()) return docErrNoListEntry;
    if ((overrides_[k].flags & 0x0F) == ilvl) return SeekTo(cache_.get(), overrides_[k].position);
  }
  return docErrNoListEntry;
}

// Lays an override's record over a level that already holds the list's values. The caller should
// have checked HasLevelOverride, as a missing record ends in docErrNoListEntry.
QRESULT DLfo::ReadLevelOverride(uint32_t ilfo, uint32_t ilvl, DLevelRecord* level,
                                uint8_t* start_overridden) {
  if (level == nullptr || ilfo == 0) return generalErrInvalidParameter;
  QRESULT result = SeekToLevelOverride(ilfo - 1, ilvl);
  uint8_t lfolvl[8];
  if (result == kOk) result = ReadExact(cache_.get(), lfolvl, 8);
  if (result != kOk) return result;
  uint32_t start_at = Get32(lfolvl);
  uint8_t flags = lfolvl[4];
  // With a list start of 1 and a record start of 5, flags 0x10 give 5 and leave the rest of the
  // level alone. Flags 0x20 replace the level but keep the start of 1. Flags 0x30 take the start
  // from the level that follows the record, not the 5.
  if ((flags & 0x20) != 0) {
    uint32_t list_start = level->start_at;
    uint16_t style = level->style;
    result = DLvl::ReadWholeLevel(cache_.get(), cache_->GetLimit(), level);
    if (result == docErrLevelPastArea) result = modelErrBadData;
    if (result != kOk) return result;
    // The style belongs to the list entry, so it survives the replacement of the level.
    level->style = style;
    if ((flags & 0x10) == 0) level->start_at = list_start;
  } else if ((flags & 0x10) != 0) {
    level->start_at = start_at;
  }
  if (start_overridden != nullptr) *start_overridden = (flags & 0x10) != 0 ? 1 : 0;
  return kOk;
}

// Adds an override of the given list without level changes of its own. Whether the list exists is
// not checked here; an unknown lsid shows up later, when SeekToLevel finds no levels.
QRESULT DLfo::AddOverride(uint32_t lsid, uint32_t* ilfo) {
  if (ilfo == nullptr) return generalErrInvalidParameter;
  if (count_ >= 0xFFFF) return docErrNoListEntry;
  QRESULT result = kOk;
  if (cache_ == nullptr || fib_->GetLcb(kind_) == 0) result = CreateEmptyTable();
  if (result != kOk) return result;
  uint8_t b[kLfoSize] = {};
  Put32(b, lsid);
  uint32_t offset = 4 + kLfoSize * count_;
  result = LogRecord(0, offset, kLfoSize, b);
  if (result == kOk) result = ReplayInsert(offset, kLfoSize, b);
  // ReplayInsert has raised the count, so it now equals the new entry's one-based number: the
  // first override lies at offset 4 and gets number 1.
  if (result == kOk) *ilfo = count_;
  return result;
}

}  // namespace word
