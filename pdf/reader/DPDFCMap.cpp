// DPDFCMap: parsing CMap text into its mappings, code lengths and code values.
#include "pdf/reader/DPDFCMap.h"

#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "common/IQrnStream.h"
#include "common/VFileStream.h"
#include "common/VString.h"
#include "pdf/reader/DPDFCMapTokenizer.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/DStream.h"

namespace pdf {

namespace {
// Turns CMap text into tables and then uses them to split byte strings into codes and map each
// code to a 16-bit value. Init or InitFromStream must come first, then Parse, which reads tokens
// and hands each section to ReadPairs, ReadRanges or ReadSystemInfo. These share token_, so each
// call overwrites the token before it. Decode finds a code's length in the code-space table and
// its value through ValueOf, while LookupCode goes to ValueOf directly.
constexpr uint32_t kTokenSize = DPDFCMapTokenizer::kCMapTokenLimit;

// Two-word values of bf chars that stand for the ligatures fi and fl.
uint32_t CharValue(uint32_t value) {
  // The two UTF-16 units of f and i do not fit the 16 bits a packed entry has for its value, so
  // the single ligature character replaces them.
  if (value == 0x00660069) return 0xFB01;
  if (value == 0x0066006C) return 0xFB02;
  // Other values keep their low 16 bits: 0x00410042 becomes 0x0042.
  return value & 0xFFFF;
}

// Bytes of a code-space bound: 4 above 0xFFFFFF, else by the highest byte in use.
uint32_t BoundWidth(uint32_t low, uint32_t high) {
  // Joining the bounds lets either one set the width: 0x00 and 0xFF give 1, 0x8140 and 0x9FFC give
  // 2.
  uint32_t both = low | high;
  if (low > 0xFFFFFF || high > 0xFFFFFF) return 4;
  if (both & 0xFF0000) return 3;
  if (both & 0xFF00) return 2;
  if (both & 0xFF) return 1;
  return 0;
}
}  // namespace

// The numbers are the words per item: low and high for a code space, low, high and first value for
// a range, and one packed word for a char, with the code in the low half and the value in the high
// half. The loops that walk the chunks use the same strides.
DPDFCMap::DPDFCMap()
    : codespace_(2),
      cid_ranges_(3),
      cid_chars_(1),
      bf_ranges_(3),
      bf_chars_(1),
      notdef_ranges_(3),
      notdef_chars_(1) {}

DPDFCMap::~DPDFCMap() {
  delete collection_;
  delete name_;
  delete[] token_;
  delete[] previous_;
  // The tokenizer holds a reference to the stream it reads, so it goes before the data file that
  // may supply that stream.
  if (tokenizer_ != nullptr) tokenizer_->Release();
  if (data_file_ != nullptr) data_file_->Release();
}

// Returns 0, not the new count; a new object starts with one reference, owned by its creator.
int32_t DPDFCMap::AddRef() {
  ++reference_count_;
  return 0;
}

int32_t DPDFCMap::Release() {
  if (--reference_count_ == 0) delete this;
  return 0;
}

// Allocates only what is not there yet, so a repeated call reuses the buffers. What was allocated
// before a failure stays with the object until the destructor. A null name leaves name_ unchanged.
QRESULT DPDFCMap::Init(IQrnStream* stream, uint32_t start, uint32_t length, const VString* name) {
  if (stream == nullptr) return generalErrInvalidParameter;
  if (tokenizer_ == nullptr) tokenizer_ = new (std::nothrow) DPDFCMapTokenizer();
  if (token_ == nullptr) token_ = new (std::nothrow) char[kTokenSize]();
  if (previous_ == nullptr) previous_ = new (std::nothrow) char[kTokenSize]();
  if (collection_ == nullptr) collection_ = new (std::nothrow) VString();
  if (name_ == nullptr) name_ = new (std::nothrow) VString();
  if (tokenizer_ == nullptr || token_ == nullptr || previous_ == nullptr ||
      collection_ == nullptr || name_ == nullptr) {
    return generalErrMemoryError;
  }
  // The token limit equals the size of token_ and previous_, which is what keeps NextToken inside
  // them.
  QRESULT result = tokenizer_->Init(stream, start, length, kTokenSize);
  if (result != kOk) return result;
  if (name != nullptr && (result = name_->Assign(*name)) != kOk) return result;
  for (DChunkedArray* array : {&codespace_, &cid_ranges_, &cid_chars_, &bf_ranges_, &bf_chars_,
                               &notdef_ranges_, &notdef_chars_}) {
    array->SetItemsPerChunk(kItemsPerChunk);
  }
  return kOk;
}

// Copies the decoded data into data_file_, which lives as long as this object because the
// tokenizer goes on reading from its window during Parse.
QRESULT DPDFCMap::InitFromStream(DStream* stream) {
  if (stream == nullptr) return generalErrNULLPointer;
  IQrnStream* decoded = nullptr;
  QRESULT result = stream->GetDecodedStream(&decoded);
  if (result != kOk) return result;
  if (decoded == nullptr) return generalErrNULLPointer;
  // The copy has to begin at the first byte, wherever the decoded stream was left.
  if ((result = decoded->Seek(0, 0)) != kOk) return result;
  if (data_file_ == nullptr) {
    data_file_ = new (std::nothrow) DPDFFileStream();
    if (data_file_ == nullptr) return generalErrMemoryError;
  }
  if ((result = data_file_->CreateFromStream(decoded)) != kOk) return result;
  VFileStream* window = nullptr;
  if ((result = data_file_->GetWindow(&window)) != kOk) return result;
  if (window == nullptr) return generalErrNULLPointer;
  return Init(window, 0, static_cast<uint32_t>(data_file_->GetDataSize()), nullptr);
}

// Reads up to count pairs. Code-space bounds are stored as two full words, while a code and its
// value are packed into one. On success the section's end keyword has been consumed, whether the
// count was reached or the section ended early.
QRESULT DPDFCMap::ReadPairs(uint32_t count, DChunkedArray* array, bool codespace) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t first = 0;
    uint32_t second = 0;
    QRESULT result = tokenizer_->NextToken(token_);
    if (result != kOk) return result;
    // A section shorter than its count ends at its end keyword.
    if (token_[0] == 'e' && std::strncmp(token_, "end", 3) == 0) return kOk;
    DPDFCMapTokenizer::ParseNumber(token_, &first);
    if ((result = tokenizer_->NextToken(token_)) != kOk) return result;
    DPDFCMapTokenizer::ParseNumber(token_, &second);
    uint32_t item[2] = {first, second};
    // Code 0x0041 with value 0x0061 is packed as 0x00610041, the layout ValueOf unpacks. The array
    // takes one word per item here, so item[1] is not stored.
    if (!codespace) item[0] = (first & 0xFFFF) | (CharValue(second) << 16);
    if ((result = array->Append(item)) != kOk) return result;
  }
  // The end keyword.
  return tokenizer_->NextToken(token_);
}

// Needs no count, as it runs until end_keyword. Ranges with a first value go to array as three
// words, and ranges with a bracketed list go to chars, one packed entry for each code.
QRESULT DPDFCMap::ReadRanges(const char* end_keyword, DChunkedArray* array, DChunkedArray* chars) {
  for (;;) {
    uint32_t item[3] = {};
    bool listed = false;
    for (int i = 0; i < 3 && !listed; ++i) {
      QRESULT result = tokenizer_->NextToken(token_);
      if (result != kOk) return result;
      // The keyword is looked for at every position, so an item cut short by it is dropped.
      if (std::strcmp(token_, end_keyword) == 0) return kOk;
      // The tokenizer ends a token before "<", so "[<0041>" arrives as "[" and then "<0041>".
      if (i == 2 && token_[0] == '[') {
        // A range whose values are listed one by one: each code gets its own entry.
        uint32_t code = item[0];
        for (;;) {
          if ((result = tokenizer_->NextToken(token_)) != kOk) return result;
          if (token_[0] == ']') break;
          if (std::strcmp(token_, end_keyword) == 0) return kOk;
          uint32_t value = 0;
          DPDFCMapTokenizer::ParseNumber(token_, &value);
          uint32_t entry = (code & 0xFFFF) | (CharValue(value) << 16);
          // Values past the upper bound are read but not stored. With bounds 1 and 3, a list of
          // four values fills codes 1, 2 and 3 and drops the fourth.
          if (code <= item[1] && (result = chars->Append(&entry)) != kOk) return result;
          ++code;
        }
        listed = true;
        continue;
      }
      DPDFCMapTokenizer::ParseNumber(token_, &item[i]);
    }
    // The listed codes are already in chars; appending the item too would add a range with first
    // value 0, which ValueOf would find before them.
    if (listed) continue;
    QRESULT result = array->Append(item);
    if (result != kOk) return result;
  }
}

// Builds the collection name as registry, hyphen, ordering. The registry is written straight to
// collection_ and the ordering is appended to it, so the result follows the order of the two keys.
QRESULT DPDFCMap::ReadSystemInfo() {
  for (;;) {
    QRESULT result = tokenizer_->NextToken(token_);
    if (result != kOk) return result;
    if (std::strcmp(token_, "end") == 0 || std::strcmp(token_, ">>") == 0) return kOk;
    bool registry = std::strcmp(token_, "/Registry") == 0;
    bool ordering = std::strcmp(token_, "/Ordering") == 0;
    // The value after /Supplement is read below but not kept.
    if (!registry && !ordering && std::strcmp(token_, "/Supplement") != 0) continue;
    if ((result = tokenizer_->NextToken(token_)) != kOk) return result;
    if (registry) {
      result = DPDFCMapTokenizer::ParseText(token_, collection_);
    } else if (ordering) {
      VString text;
      result = DPDFCMapTokenizer::ParseText(token_, &text);
      if (result == kOk) result = collection_->AppendNarrow("-", kVStringWindows1252);
      if (result == kOk) result = collection_->Append(text);
    }
    if (result != kOk) return result;
  }
}

// Tokens without a handler are passed over, and only endcmap ends the loop with success. Running
// out of data first returns the tokenizer's error, with the entries read so far still in the
// tables.
QRESULT DPDFCMap::Parse() {
  if (tokenizer_ == nullptr || token_ == nullptr) return generalErrNotInitialized;
  QRESULT result = tokenizer_->SkipTo("begincmap", token_);
  if (result != kOk) return result;
  for (;;) {
    // A count stands before its keyword, as in "2 beginbfchar", so the token before the current
    // one must be saved before NextToken overwrites it.
    std::memcpy(previous_, token_, kTokenSize);
    if ((result = tokenizer_->NextToken(token_)) != kOk) return result;
    if (std::strcmp(token_, "endcmap") == 0) return kOk;
    uint32_t count = 0;
    // A token that is not a number gives 0 here, which does no harm because only the ReadPairs
    // sections use the count.
    DPDFCMapTokenizer::ParseNumber(previous_, &count);
    if (std::strcmp(token_, "begincodespacerange") == 0) {
      result = ReadPairs(count, &codespace_, true);
    } else if (std::strcmp(token_, "begincidrange") == 0) {
      result = ReadRanges("endcidrange", &cid_ranges_, &cid_chars_);
    } else if (std::strcmp(token_, "beginbfrange") == 0) {
      result = ReadRanges("endbfrange", &bf_ranges_, &bf_chars_);
    } else if (std::strcmp(token_, "beginnotdefrange") == 0) {
      result = ReadRanges("endnotdefrange", &notdef_ranges_, &notdef_chars_);
    } else if (std::strcmp(token_, "begincidchar") == 0) {
      result = ReadPairs(count, &cid_chars_, false);
    } else if (std::strcmp(token_, "beginbfchar") == 0) {
      result = ReadPairs(count, &bf_chars_, false);
    } else if (std::strcmp(token_, "beginnotdefchar") == 0) {
      result = ReadPairs(count, &notdef_chars_, false);
    } else if (std::strcmp(token_, "/CIDSystemInfo") == 0) {
      result = ReadSystemInfo();
    }
    if (result != kOk) return result;
  }
}

// Takes the first code-space range, in the order read, that holds the leading bytes.
QRESULT DPDFCMap::CodeLength(const uint8_t* bytes, uint32_t count, uint32_t* length) {
  for (const DChunkedArray::Chunk* chunk = codespace_.Head(); chunk != nullptr;
       chunk = chunk->next) {
    for (uint32_t i = 0; i < chunk->count; ++i) {
      uint32_t low = chunk->items[2 * i];
      uint32_t high = chunk->items[2 * i + 1];
      uint32_t width = BoundWidth(low, high);
      // Both bounds 0: a one-byte range holding only the code 0.
      if (width == 0) width = 1;
      // Skipping ranges wider than the remaining input keeps the loop below from reading past
      // count.
      if (width > count) continue;
      bool inside = true;
      for (uint32_t k = 0; k < width && inside; ++k) {
        uint32_t shift = 8 * (width - 1 - k);
        uint32_t lo = (low >> shift) & 0xFF;
        uint32_t hi = (high >> shift) & 0xFF;
        // Each byte is checked against its own pair of bounds, not the code as a whole: 0x8140 to
        // 0x9FFC holds 82 40 but not 82 30, whose second byte is below 0x40.
        inside = bytes[k] >= lo && bytes[k] <= hi;
      }
      if (inside) {
        *length = width;
        return kOk;
      }
    }
  }
  return generalErrItemNotFound;
}

// The first match wins, in this order: cid ranges, bf ranges, cid chars, bf chars, notdef ranges,
// notdef chars. A range therefore hides a single char entry for the same code.
uint32_t DPDFCMap::ValueOf(uint32_t code) {
  for (const DChunkedArray* ranges : {&cid_ranges_, &bf_ranges_}) {
    for (const DChunkedArray::Chunk* c = ranges->Head(); c != nullptr; c = c->next) {
      for (uint32_t i = 0; i < c->count; ++i) {
        const uint32_t* r = c->items + 3 * i;
        // With the range 0x20 to 0x7E starting at value 1, code 0x41 gives 1 + 0x41 - 0x20 = 34.
        if (r[0] <= code && code <= r[1]) return (r[2] + code - r[0]) & 0xFFFF;
      }
    }
  }
  for (const DChunkedArray* chars : {&cid_chars_, &bf_chars_}) {
    for (const DChunkedArray::Chunk* c = chars->Head(); c != nullptr; c = c->next) {
      for (uint32_t i = 0; i < c->count; ++i) {
        if ((c->items[i] & 0xFFFF) == code) return c->items[i] >> 16;
      }
    }
  }
  for (const DChunkedArray::Chunk* c = notdef_ranges_.Head(); c != nullptr; c = c->next) {
    for (uint32_t i = 0; i < c->count; ++i) {
      const uint32_t* r = c->items + 3 * i;
      if (r[0] <= code && code <= r[1]) return (r[2] + code - r[0]) & 0xFFFF;
    }
  }
  for (const DChunkedArray::Chunk* c = notdef_chars_.Head(); c != nullptr; c = c->next) {
    for (uint32_t i = 0; i < c->count; ++i) {
      if ((c->items[i] & 0xFFFF) == code) return c->items[i] >> 16;
    }
  }
  // A mapping can also hold 0, so callers cannot tell the two cases apart.
  return 0;
}

QRESULT DPDFCMap::Decode(const uint8_t* bytes, uint32_t count, uint32_t* position,
                         uint32_t* value) {
  if (bytes == nullptr || position == nullptr || value == nullptr) {
    return generalErrInvalidParameter;
  }
  if (*position >= count) return generalErrIndexOutOfRange;
  uint32_t length = 0;
  QRESULT result = CodeLength(bytes + *position, count - *position, &length);
  // On failure neither the position nor the value has changed, so a caller that loops must move on
  // by itself.
  if (result != kOk) return result;
  uint32_t code = 0;
  // The first byte is the highest: 81 40 becomes 0x8140.
  for (uint32_t k = 0; k < length; ++k) code = (code << 8) | bytes[*position + k];
  *position += length;
  *value = ValueOf(code);
  return kOk;
}

QRESULT DPDFCMap::LookupCode(uint32_t code, uint32_t* value) {
  if (value == nullptr) return generalErrInvalidParameter;
  *value = ValueOf(code & 0xFFFF);
  return kOk;
}

QRESULT DPDFCMap::GetCollectionName(VString* name) const {
  if (name == nullptr) return generalErrInvalidParameter;
  // Before Init there is no text object, and the caller gets a cleared name with kOk.
  if (collection_ == nullptr) {
    name->Clear();
    return kOk;
  }
  return name->Assign(*collection_);
}

QRESULT DPDFCMap::GetName(VString* name) const {
  if (name == nullptr) return generalErrInvalidParameter;
  if (name_ == nullptr) {
    name->Clear();
    return kOk;
  }
  return name->Assign(*name_);
}

}  // namespace pdf
