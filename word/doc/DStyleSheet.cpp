/*
 * Reads a document's stylesheet in place from the table stream, first appending a built-in one
 * when the FIB gives it a length of zero. Load has to succeed before the queries return anything:
 * it checks the block, opens one cache on the header and another on the entries behind it, and
 * records where each entry starts. Queries by style index go through ReadEntryHead, and name and
 * property reads carry on from there in the same cache, so they share and move one read position.
 * Resolved paragraph and character formats live apart from this, in memory slots that callers fill
 * and read back.
 */
#include "word/doc/DStyleSheet.h"

#include <new>

#include "common/VFile.h"
#include "common/VFileErrors.h"
#include "word/doc/DFib.h"
#include "word/doc/DTextObject.h"
#include "word/model/DStream.h"
#include "word/model/IFib.h"
#include "word/model/ModelErrors.h"

namespace word {
namespace {

constexpr uint32_t kOwnerId = 1;

// WriteDefault writes this out byte for byte. The bound comes from the header: surplus bytes fail
// to compile, but missing ones would be filled with zeros and still be written.
const uint8_t kDefault[kDefaultStylesheetSize] = {
    0x12, 0x00,
    0x0F, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x5B, 0x00, 0x0F, 0x00, 0x02, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // style 0: "Normal"
    0x24, 0x00,
    0x00, 0x60, 0xF1, 0xFF, 0x02, 0x00, 0x24, 0x00, 0x00, 0x00,
    0x06, 0x00, 'N', 0, 'o', 0, 'r', 0, 'm', 0, 'a', 0, 'l', 0, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x6D, 0x48, 0x09, 0x04,
    // styles 1-9 empty
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // style 10: "Default Paragraph Font"
    0x3C, 0x00,
    0x41, 0x40, 0xF2, 0xFF, 0xA1, 0x00, 0x3C, 0x00, 0x00, 0x00,
    0x16, 0x00, 'D', 0, 'e', 0, 'f', 0, 'a', 0, 'u', 0, 'l', 0, 't', 0, ' ', 0, 'P', 0, 'a', 0,
    'r', 0, 'a', 0, 'g', 0, 'r', 0, 'a', 0, 'p', 0, 'h', 0, ' ', 0, 'F', 0, 'o', 0, 'n', 0,
    't', 0, 0x00, 0x00,
    0x00, 0x00,
    // styles 11-14 empty
    0, 0, 0, 0, 0, 0, 0, 0,
};

// The cache reports through the count how much it delivered; a short read that is otherwise
// successful becomes modelErrBadData, so callers need to test only the result.
QRESULT ReadExact(DByteCache* cache, void* buffer, uint32_t count) {
  uint32_t read = count;
  QRESULT result = cache->Read(buffer, &read);
  if (result != kOk) return result;
  return read == count ? kOk : modelErrBadData;
}

// Offsets count from the start of the cache's own range, not of the table stream: offset 2 in the
// header cache is the word after cbStshi.
QRESULT SkipTo(DByteCache* cache, uint32_t offset) {
  return cache->Seek(0, static_cast<int32_t>(offset));
}

}  // namespace

// kNone in cstd_ means nothing is loaded yet; the queries treat it as a count of zero.
DStsh::DStsh() : cstd_(kNone), base_size_(0), fonts_{0, 0, 0}, format_count_(0) {}
DStsh::~DStsh() = default;

// The pointer refers to static storage of kDefaultStylesheetSize bytes; the caller must not free
// it.
const uint8_t* DStsh::GetDefaultStylesheet() { return kDefault; }

QRESULT DStsh::Flush() {
  QRESULT result = header_ != nullptr ? header_->FlushWindow() : kOk;
  if (result == kOk && entries_ != nullptr) result = entries_->FlushWindow();
  return result;
}

// Only a cache that sits on the shifted stream is told. The values in offsets_ are relative to the
// entries cache, so they stay valid when the whole block moves.
QRESULT DStsh::OnShift(uint32_t position, int32_t distance, IQrnShiftStream* stream) {
  if (header_ != nullptr && header_->GetStream() == stream) header_->OnShift(position, distance);
  if (entries_ != nullptr && entries_->GetStream() == stream) entries_->OnShift(position, distance);
  return kOk;
}

// The FIB is changed only after all the bytes are written, so a failed write leaves the old pairs
// in place. With the stream's end at 1000, both pairs get fc 1000 and lcb 146.
QRESULT DStsh::WriteDefault(DStream* table_stream, IFib* fib, FibRecord* fib_record) {
  if (table_stream == nullptr) return 0x07370004;
  QRESULT result = table_stream->Seek(0, 2);
  uint32_t position = 0;
  if (result == kOk) result = table_stream->Tell(&position);
  uint32_t written = 0;
  if (result == kOk) result = table_stream->Write(kDefaultStylesheetSize, kDefault, &written);
  if (result == kOk && written != kDefaultStylesheetSize) result = vfileErrEOF;
  if (result != kOk) return result;
  for (uint32_t pair : {kFibStshfOrig, kFibStshf}) {
    if (fib != nullptr) {
      fib->SetFc(pair, position);
      fib->SetLcb(pair, kDefaultStylesheetSize);
    }
    if (fib_record != nullptr && fib_record->pairs != nullptr) {
      fib_record->pairs[pair].fc = position;
      fib_record->pairs[pair].lcb = kDefaultStylesheetSize;
    }
  }
  return kOk;
}

QRESULT DStsh::Load(const DDataObjectContext& context) {
  if (context.fib == nullptr || context.table_stream == nullptr) return 0x07370004;
  IFib* fib = context.fib;
  DStream* stream = context.table_stream;
  uint32_t fc = fib->GetFc(kFibStshf);
  uint32_t lcb = fib->GetLcb(kFibStshf);
  QRESULT result = kOk;
  if (lcb == 0) {
    result = WriteDefault(stream, fib, nullptr);
    if (result != kOk) return result;
    // WriteDefault has just set the pair, so both values are read again; the stream size is taken
    // after this so that it includes the appended bytes.
    fc = fib->GetFc(kFibStshf);
    lcb = fib->GetLcb(kFibStshf);
  }
  uint32_t size = 0;
  result = stream->GetSize(&size);
  if (result != kOk) return result;
  // The header must hold cstd and cbSTDBaseInFile, and the whole block lie in the stream.
  if (uint64_t{fc} + lcb > size || lcb < 6) return modelErrBadData;
  header_.reset(new (std::nothrow) DByteCache());
  entries_.reset(new (std::nothrow) DByteCache());
  if (header_ == nullptr || entries_ == nullptr) return modelErrOutOfMemory;
  // The header's length is known only from its first word, so the cache starts with two bytes and
  // is widened once cbStshi has been checked.
  result = header_->Init(stream, context.registry, kOwnerId, fc, 2, 2, 100);
  uint16_t cb_stshi = 0;
  if (result == kOk) result = header_->ReadUInt16(&cb_stshi);
  if (result != kOk) return result;
  // cbStshi does not count its own two bytes. At least 4 are needed for cstd and the base size,
  // and the upper bound keeps the subtraction for the entry area from wrapping: lcb 500 with
  // cbStshi 18 leaves 480.
  if (cb_stshi < 4 || uint32_t{cb_stshi} + 2 > lcb) return modelErrBadData;
  result = header_->SetLimit(fc + cb_stshi + 2);
  if (result == kOk) result = header_->SetBufferSize(uint32_t{cb_stshi} + 2);
  uint16_t cstd = 0;
  if (result == kOk) result = SkipTo(header_.get(), 2);
  if (result == kOk) result = header_->ReadUInt16(&cstd);
  if (result == kOk) result = header_->ReadUInt16(&base_size_);
  // The font words sit at 14, 16 and 18 from the header's start. With cbStshi 14 the header covers
  // 16 bytes, so the first is read and the other two stay 0.
  for (uint32_t i = 0; result == kOk && i < 3; ++i) {
    fonts_[i] = 0;
    if (14 + 2 * i + 2 > uint32_t{cb_stshi} + 2) continue;  // an older, shorter header
    result = SkipTo(header_.get(), 14 + 2 * i);
    if (result == kOk) result = header_->ReadUInt16(&fonts_[i]);
  }
  if (result != kOk) return result;
  // The fixed part of an entry holds at least words 0-2.
  if (base_size_ < 6) return modelErrBadData;
  uint32_t area = lcb - cb_stshi - 2;
  result = entries_->Init(stream, context.registry, kOwnerId, fc + cb_stshi + 2, area, area, 90);
  if (result != kOk) return result;
  // The two steps below size their arrays by cstd_, so it is set first; if either fails it goes
  // back to 0 and the queries see no styles instead of a half-built table.
  cstd_ = cstd;
  result = BuildOffsets();
  if (result == kOk) result = AllocateFormatCache();
  if (result != kOk) cstd_ = 0;
  return result;
}

// Entries have no index of their own, so one walk over their length words finds them all. Each
// offset points at the length word: an entry of 40 bytes at 0 puts the next at 42, and an empty
// one there, just its length word, puts the following at 44. The last slot of the array is not
// filled, so readers must check istd against cstd_.
QRESULT DStsh::BuildOffsets() {
  offsets_.reset(new (std::nothrow) uint32_t[cstd_ + 1]);
  if (offsets_ == nullptr) return modelErrOutOfMemory;
  uint32_t limit = entries_->GetLimit();
  uint32_t at = 0;
  QRESULT result = SkipTo(entries_.get(), 0);
  for (uint32_t i = 0; result == kOk && i < cstd_; ++i) {
    offsets_[i] = at;
    uint16_t cb = 0;
    // An entry count past the stylesheet's end: the entries do not hold together.
    if (uint64_t{at} + 2 > limit) return modelErrBadData;
    result = SkipTo(entries_.get(), at);
    if (result == kOk) result = entries_->ReadUInt16(&cb);
    if (result != kOk) return result;
    if (uint64_t{at} + 2 + cb > limit) return modelErrBadData;
    // base_size_ is at least 6, so this guarantees that the three words ReadEntryHead reads lie
    // inside any entry that is not empty.
    if (cb != 0 && cb < base_size_) return modelErrBadData;
    at += 2 + cb;
  }
  return result;
}

// A new array drops formats stored before. format_count_ is the bound that the format setters and
// getters test.
QRESULT DStsh::AllocateFormatCache() {
  formats_.reset(new (std::nothrow) FormatSlot[cstd_ + 1]);
  if (formats_ == nullptr) return modelErrOutOfMemory;
  format_count_ = cstd_;
  return kOk;
}

QRESULT DStsh::GetStyleCount(uint32_t* count) {
  if (count == nullptr) return 0x07370004;
  *count = cstd_ == kNone ? 0 : cstd_;
  return kOk;
}

// An empty style, one past the count and an unloaded stylesheet all give kOk with a length of 0,
// so callers must test the length as well as the result. On success with a nonzero length the
// cache stands behind the third word.
QRESULT DStsh::ReadEntryHead(uint32_t istd, uint16_t* cb, uint16_t* word1, uint16_t* word2) {
  *cb = 0;
  *word1 = 0;
  *word2 = 0;
  if (cstd_ == kNone || istd >= cstd_ || entries_ == nullptr) return kOk;
  QRESULT result = SkipTo(entries_.get(), offsets_[istd]);
  if (result == kOk) result = entries_->ReadUInt16(cb);
  if (result != kOk || *cb == 0) return result;
  uint16_t word0 = 0;
  result = entries_->ReadUInt16(&word0);
  if (result == kOk) result = entries_->ReadUInt16(word1);
  if (result == kOk) result = entries_->ReadUInt16(word2);
  return result;
}

// The base is the upper 12 bits of word 1 and the kind its lower 4: 0x0053 is base 5, kind 3.
// Without an entry the answer is kNoStyle, which ends a base chain.
QRESULT DStsh::GetBaseStyle(uint32_t istd, uint32_t* base) {
  if (base == nullptr) return 0x07370004;
  uint16_t cb = 0, word1 = 0, word2 = 0;
  QRESULT result = ReadEntryHead(istd, &cb, &word1, &word2);
  *base = result == kOk && cb != 0 ? uint32_t{word1} >> 4 : kNoStyle;
  return result;
}

// The upper 12 bits of word 2; ReadStyle takes its lower 4 as the block count, so 0x0072 means
// next style 7 and two blocks. Without an entry a style is its own successor.
QRESULT DStsh::GetNextStyle(uint32_t istd, uint32_t* next) {
  if (next == nullptr) return 0x07370004;
  uint16_t cb = 0, word1 = 0, word2 = 0;
  QRESULT result = ReadEntryHead(istd, &cb, &word1, &word2);
  *next = result == kOk && cb != 0 ? uint32_t{word2} >> 4 : istd;
  return result;
}

QRESULT DStsh::GetStyleKind(uint32_t istd, uint32_t* stk) {
  if (stk == nullptr) return 0x07370004;
  uint16_t cb = 0, word1 = 0, word2 = 0;
  QRESULT result = ReadEntryHead(istd, &cb, &word1, &word2);
  *stk = result == kOk && cb != 0 ? word1 & 0x000F : 0;
  return result;
}

// The chain buffer needs room for kMaximumStyleBases + 1 entries, 12 in all. An istd past the
// count gives an empty chain and kOk; after an error, length still counts the styles gathered so
// far.
QRESULT DStsh::GetBaseChain(uint32_t istd, uint16_t* chain, uint32_t* length) {
  if (chain == nullptr || length == nullptr) return 0x07370004;
  *length = 0;
  uint32_t count = cstd_ == kNone ? 0 : cstd_;
  uint32_t current = istd;
  while (current < count && current != kNoStyle) {
    for (uint32_t i = 0; i < *length; ++i) {
      if (chain[i] == current) return modelErrBadData;  // a style based on itself
    }
    // Tested before the store, so a thirteenth style is refused rather than written past the
    // caller's buffer.
    if (*length == kMaximumStyleBases + 1) return modelErrBadData;
    chain[(*length)++] = static_cast<uint16_t>(current);
    uint32_t base = kNoStyle;
    QRESULT result = GetBaseStyle(current, &base);
    if (result != kOk) return result;
    current = base;
  }
  return kOk;
}


// The name follows the fixed part of the entry in one of two forms, and the first word tells
// which. After a failure the string may hold part of the name.
QRESULT DStsh::GetStyleName(uint32_t istd, std::u16string* name) {
  if (name == nullptr) return 0x07370004;
  name->clear();
  uint16_t cb = 0, word1 = 0, word2 = 0;
  QRESULT result = ReadEntryHead(istd, &cb, &word1, &word2);
  if (result != kOk || cb == 0) return result;
  uint32_t start = offsets_[istd] + 2;
  uint32_t end = start + cb;
  if (uint32_t{base_size_} + 2 > cb) return modelErrBadData;
  result = SkipTo(entries_.get(), start + base_size_);
  uint16_t count = 0;
  if (result == kOk) result = entries_->ReadUInt16(&count);
  if (result != kOk) return result;
  // A character count that could fit the entry means the 16-bit form. In the byte form the same
  // word is the length byte plus the first character: length 2 and 'A' read as 0x4102, or 16642,
  // too large for a normal entry.
  if (count <= cb - base_size_) {
    if (uint64_t{start} + base_size_ + 2 + 2ull * count > end) return modelErrBadData;
    for (uint32_t i = 0; i < count && result == kOk; ++i) {
      uint16_t c = 0;
      result = entries_->ReadUInt16(&c);
      name->push_back(static_cast<char16_t>(c));
    }
    return result;
  }
  uint8_t bytes = static_cast<uint8_t>(count & 0xFF);
  if (uint64_t{start} + base_size_ + 1 + bytes > end) return modelErrBadData;
  // The word read above already consumed the first character, so the cache goes back to just
  // behind the length byte.
  result = SkipTo(entries_.get(), start + base_size_ + 1);
  for (uint32_t i = 0; i < bytes && result == kOk; ++i) {
    uint8_t c = 0;
    result = entries_->ReadUInt8(&c);
    name->push_back(Cp1252ToUtf16(c));
  }
  return result;
}

// Works from the current cache position and leaves it at the next block, so successive calls walk
// an entry's blocks. A block whose length word is at 20 with 5 bytes has its data at 22 and the
// next block at 28.
QRESULT DStsh::ReadUpx(uint32_t entry_end, uint32_t* length, uint8_t* buffer) {
  uint16_t cb = 0;
  QRESULT result = entries_->ReadUInt16(&cb);
  if (result != kOk) return result;
  uint32_t at = entries_->GetPosition();
  if (uint64_t{at} + cb > entry_end) return modelErrBadData;
  if (length != nullptr) *length = cb;
  if (buffer != nullptr && cb != 0) {
    result = ReadExact(entries_.get(), buffer, cb);
    if (result != kOk) return result;
  }
  // Each block is followed by a pad byte when its length is odd.
  return SkipTo(entries_.get(), at + cb + (cb & 1));
}

QRESULT DStsh::ReadStyle(uint32_t istd, uint32_t* papx_length, uint8_t* papx,
                         uint32_t* chpx_length, uint8_t* chpx, uint32_t* tapx_length,
                         uint8_t* tapx) {
  // Cleared first, so that a block the style does not have is reported with length 0.
  if (papx_length != nullptr) *papx_length = 0;
  if (chpx_length != nullptr) *chpx_length = 0;
  if (tapx_length != nullptr) *tapx_length = 0;
  uint16_t cb = 0, word1 = 0, word2 = 0;
  QRESULT result = ReadEntryHead(istd, &cb, &word1, &word2);
  if (result != kOk || cb == 0) return result;
  uint32_t stk = word1 & 0x000F;
  uint32_t cupx = word2 & 0x000F;
  uint32_t start = offsets_[istd] + 2;
  uint32_t end = start + cb;
  if (uint32_t{base_size_} + 2 > cb) return modelErrBadData;
  result = SkipTo(entries_.get(), start + base_size_);
  uint16_t count = 0;
  if (result == kOk) result = entries_->ReadUInt16(&count);
  if (result != kOk) return result;
  uint32_t at = 0;
  // This test must stay the same as the one in GetStyleName, or the blocks would be looked for in
  // the wrong place. With a fixed part of 10, five byte characters end at 10 + 1 + 5 + 1 = 17,
  // rounded up to 18; six wide ones end at 10 + 2 + 14 = 26.
  if (count > cb - base_size_) {
    at = start + base_size_ + 1 + (count & 0xFF) + 1;  // length byte, bytes, terminator
  } else {
    at = start + base_size_ + 2 + (uint32_t{count} + 1) * 2;
  }
  // UPXes start at an even offset from the entry's start.
  at = start + ((at - start + 1) & ~1u);
  if (at > end) return modelErrBadData;
  result = SkipTo(entries_.get(), at);
  if (result != kOk) return result;
  // A single block is otherwise taken as character properties; for kind 4 it holds paragraph
  // properties.
  if (stk == 4 && cupx == 1) return ReadUpx(end, papx_length, papx);
  uint32_t remaining = cupx;
  // Blocks are told apart by their distance from the end: the last is character, the one before it
  // paragraph, and the third from the end table properties, for kind 3 only. Blocks that are not
  // wanted still go through ReadUpx, which checks their length and steps over them.
  while (remaining > 2 && result == kOk) {
    bool table = stk == 3 && remaining == 3;
    result = ReadUpx(end, table ? tapx_length : nullptr, table ? tapx : nullptr);
    --remaining;
  }
  if (result == kOk && remaining == 2) {
    result = ReadUpx(end, papx_length, papx);
    --remaining;
  }
  if (result == kOk && remaining == 1) result = ReadUpx(end, chpx_length, chpx);
  return result;
}

// Stores a copy, replacing any earlier one; if the allocation fails the earlier one stays. An
// index outside the cache is ignored with kOk, so success does not prove that anything was stored.
QRESULT DStsh::SetParagraphFormat(uint32_t istd, const PapRecord& record) {
  if (formats_ == nullptr || istd >= format_count_) return kOk;
  std::unique_ptr<PapRecord> copy(new (std::nothrow) PapRecord(record));
  if (copy == nullptr) return modelErrOutOfMemory;
  formats_[istd].pap = std::move(copy);
  return kOk;
}

QRESULT DStsh::SetCharacterFormat(uint32_t istd, const ChpRecord& record) {
  if (formats_ == nullptr || istd >= format_count_) return kOk;
  std::unique_ptr<ChpRecord> copy(new (std::nothrow) ChpRecord(record));
  if (copy == nullptr) return modelErrOutOfMemory;
  formats_[istd].chp = std::move(copy);
  return kOk;
}

// False means that no format was stored for the style, and out is then left untouched. A null out
// just asks whether there is one.
bool DStsh::GetParagraphFormat(uint32_t istd, PapRecord* out) const {
  if (formats_ == nullptr || istd >= format_count_ || formats_[istd].pap == nullptr) return false;
  if (out != nullptr) *out = *formats_[istd].pap;
  return true;
}

bool DStsh::GetCharacterFormat(uint32_t istd, ChpRecord* out) const {
  if (formats_ == nullptr || istd >= format_count_ || formats_[istd].chp == nullptr) return false;
  if (out != nullptr) *out = *formats_[istd].chp;
  return true;
}

}  // namespace word
