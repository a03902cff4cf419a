// DDictionary: parsing dictionaries and looking their keys up.
#include "pdf/reader/DDictionary.h"

#include <algorithm>
#include <cstring>

#include "common/GeneralErrors.h"
#include "pdf/reader/DHexadecimalString.h"
#include "pdf/reader/DIndirectReference.h"
#include "pdf/reader/DLiteralString.h"
#include "pdf/reader/DName.h"
#include "pdf/reader/DNumber.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/DPDFParser.h"
#include "pdf/reader/DPDFXRefManager.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/PDFErrors.h"

namespace pdf {

namespace {

// Parses a dictionary on first use into entries sorted by key, and finds values by binary search.
// Each entry holds the file offset of its value and, in keep mode, the value object itself.
// Without keep mode a request reads the value from the file again; with it, a reference is
// resolved once and the result stays in the entry. The typed getters all go through Lookup, which
// goes through GetValueAt. Init must bind a file and parser before any of this works.
void CopyKey(const char* key, char* out) {
  std::strncpy(out, key, DictionaryEntry::kKeySize - 1);
  out[DictionaryEntry::kKeySize - 1] = 0;
}

// Insertion and search must use this same byte order, or the binary search misses keys.
bool KeyLess(const DictionaryEntry& a, const DictionaryEntry& b) {
  return std::strcmp(a.key, b.key) < 0;
}

}  // namespace

DDictionary::DDictionary()
    : IObject(kTypeDictionary),
      factory_(nullptr),
      file_(nullptr),
      xref_(nullptr),
      parser_(nullptr),
      start_offset_(kNotKnown),
      end_offset_(kNotKnown),
      scratch_(),
      keep_(0),
      object_number_(0),
      generation_(0),
      decrypt_(0) {}

DDictionary::~DDictionary() { DDictionary::Reset(); }

// Entries made without keep mode hold null, so this works whatever keep_ is now.
void DDictionary::ReleaseEntries() {
  for (DictionaryEntry& entry : entries_) {
    if (entry.value != nullptr) entry.value->Release();
  }
  entries_.clear();
}

void DDictionary::Reset() {
  ReleaseEntries();
  entries_.shrink_to_fit();
  if (file_ != nullptr) file_->Release();
  file_ = nullptr;
  factory_ = nullptr;
  xref_ = nullptr;
  parser_ = nullptr;
  start_offset_ = kNotKnown;
  end_offset_ = kNotKnown;
  keep_ = 0;
}

// An enclosing dictionary calls this to find where to go on, which parses the nested one in full.
// When parsing fails, *end is kNotKnown.
QRESULT DDictionary::GetEndOffset(int32_t* end) {
  if (end == nullptr) return generalErrInvalidParameter;
  QRESULT result = EnsureParsed();
  *end = end_offset_;
  return result;
}

QRESULT DDictionary::Init(IQrnClassFactory* factory, DPDFFileStream* file,
                          DPDFXRefManager* xref, DPDFParser* parser, int32_t position,
                          uint8_t keep, int32_t object_number, int32_t generation,
                          uint8_t decrypt) {
  if (file == nullptr || parser == nullptr) return generalErrInvalidParameter;
  file->AddRef();
  if (file_ != nullptr) file_->Release();
  file_ = file;
  factory_ = factory;
  xref_ = xref;
  parser_ = parser;
  start_offset_ = position;
  // Forces a new parse at the next use; Parse then releases entries left from an earlier binding.
  end_offset_ = kNotKnown;
  keep_ = keep;
  object_number_ = object_number;
  generation_ = generation;
  decrypt_ = decrypt;
  return kOk;
}

QRESULT DDictionary::EnsureParsed() {
  if (file_ == nullptr) return generalErrNotInitialized;
  // A failed parse leaves the end unknown, so the next use tries again from the start.
  return end_offset_ == kNotKnown ? Parse() : kOk;
}

QRESULT DDictionary::Parse() {
  if (file_ == nullptr) return generalErrNotInitialized;
  ReleaseEntries();
  // Scanning goes on from the second < of the opening. For <</A 1>> at 0, p is 1, the key is found
  // at 2 and its value at 5, then the > at 6 gives the end 7.
  int32_t p = start_offset_ + 1;
  for (;;) {
    uint8_t b = 0;
    int32_t at = 0;
    QRESULT result = file_->NextToken(p, &b, &at);
    if (result != kOk) return result;
    if (b == '>') {
      // End offsets name the last byte of an object, here the second >.
      end_offset_ = at + 1;
      return kOk;
    }
    ObjectRef key;
    result = parser_->ReadObject(at, file_, key.Out(), keep_, 1, &b, 1, object_number_,
                                 generation_, decrypt_);
    if (result != kOk) return result;
    if (!key) return pdfErrSyntax;
    if (key.Type() != kTypeName) return pdfErrSyntax;
    int32_t key_end = 0;
    if ((result = key->GetEndOffset(&key_end)) != kOk) return result;
    result = file_->NextToken(key_end, &b, &at);
    if (result != kOk) return result;
    ObjectRef value;
    result = parser_->ReadObject(at, file_, value.Out(), keep_, 1, &b, 1, object_number_,
                                 generation_, decrypt_);
    if (result != kOk) return result;
    if (!value) return pdfErrSyntax;
    // The next pass continues behind the value, however deeply it is nested.
    if ((result = value->GetEndOffset(&p)) != kOk) return result;
    CopyKey(static_cast<DName*>(key.Get())->GetText(), scratch_.key);
    scratch_.value_offset = at;
    // In keep mode the entry takes over the value's only local reference. Otherwise the object is
    // released at the end of this pass and just its offset remains.
    scratch_.value = keep_ ? value.Detach() : nullptr;
    // After every equal key, so that the first one written is the one found.
    auto place = std::upper_bound(entries_.begin(), entries_.end(), scratch_, KeyLess);
    entries_.insert(place, scratch_);
    // The stored entry now owns the reference; scratch_ is also used as a search key and must not
    // hold on to it.
    scratch_.value = nullptr;
  }
}

QRESULT DDictionary::Lookup(const char* key, IObject** value, uint8_t decrypt) {
  if (key == nullptr || value == nullptr) return generalErrInvalidParameter;
  *value = nullptr;
  QRESULT result = EnsureParsed();
  if (result != kOk) return result;
  // Cut to the same length as the stored keys, so an overlong key still matches. Keys that differ
  // only beyond kKeySize - 1 characters count as equal.
  CopyKey(key, scratch_.key);
  // Gives the first of equal keys: with /A at offsets 10 and 40, stored in that order, it finds
  // the one at 10.
  auto found = std::lower_bound(entries_.begin(), entries_.end(), scratch_, KeyLess);
  if (found == entries_.end() || std::strcmp(found->key, scratch_.key) != 0) return kOk;
  return GetValueAt(static_cast<int32_t>(found - entries_.begin()), value, decrypt);
}

QRESULT DDictionary::GetValueAt(int32_t index, IObject** value, uint8_t decrypt) {
  if (value == nullptr) return generalErrInvalidParameter;
  *value = nullptr;
  QRESULT result = EnsureParsed();
  if (result != kOk) return result;
  if (index < 0 || index >= static_cast<int32_t>(entries_.size())) return kOk;
  DictionaryEntry& entry = entries_[index];
  // Without kept values each call builds the object anew, using the caller's decrypt flag. The
  // kept path below uses the dictionary's own decrypt_ instead.
  if (!keep_) {
    return parser_->ReadObject(entry.value_offset, file_, value, 0, 0, nullptr, 0,
                               object_number_, generation_, decrypt);
  }
  IObject* kept = entry.value;
  if (kept == nullptr) return pdfErrSyntax;
  if (kept->GetType() == kTypeIndirectReference) {
    IObject* resolved = nullptr;
    result = xref_ != nullptr ? xref_->LookUpObject(static_cast<DIndirectReference*>(kept),
                                                    &resolved, decrypt_)
                              : generalErrNULLPointer;
    if (result != kOk) return result;
    // A reference to an object that no section lists.
    if (resolved == nullptr) return pdfErrSyntax;
    // The reference is dropped only after it was resolved, and the entry takes over the resolved
    // object, so later calls skip the lookup. If resolving failed, the entry still holds the
    // reference and the next call tries again.
    kept->Release();
    entry.value = kept = resolved;
  }
  // One reference for the caller, besides the one the entry keeps.
  kept->AddRef();
  *value = kept;
  return kOk;
}

// An absent key leaves *value untouched with result kOk, so a caller can preset a default. A value
// that is not a number is an error, not an absence.
QRESULT DDictionary::GetInt(const char* key, int32_t* value, uint8_t* found) {
  if (value == nullptr || found == nullptr) return generalErrInvalidParameter;
  *found = 0;
  ObjectRef object;
  QRESULT result = Lookup(key, object.Out(), decrypt_);
  if (result != kOk || !object) return result;
  if (object.Type() != kTypeNumber) return pdfErrSyntax;
  *found = 1;
  // *found is already 1 when the conversion fails, so the result must be checked as well.
  return static_cast<DNumber*>(object.Get())->GetInt(value);
}

QRESULT DDictionary::GetUInt(const char* key, uint32_t* value, uint8_t* found) {
  if (value == nullptr || found == nullptr) return generalErrInvalidParameter;
  *found = 0;
  ObjectRef object;
  QRESULT result = Lookup(key, object.Out(), decrypt_);
  if (result != kOk || !object) return result;
  if (object.Type() != kTypeNumber) return pdfErrSyntax;
  *found = 1;
  return static_cast<DNumber*>(object.Get())->GetUInt(value);
}

// Accepts both string forms and copies at most capacity bytes, with no terminating zero. *length
// is the number copied: a 40-byte string with capacity 32 reports 32.
QRESULT DDictionary::GetString(const char* key, uint8_t* buffer, uint32_t capacity,
                               uint32_t* length, uint8_t* found) {
  if (buffer == nullptr || found == nullptr) return generalErrInvalidParameter;
  *found = 0;
  ObjectRef object;
  QRESULT result = Lookup(key, object.Out(), decrypt_);
  if (result != kOk || !object) return result;
  const uint8_t* bytes = nullptr;
  uint32_t count = 0;
  if (object.Type() == kTypeLiteralString) {
    bytes = static_cast<DLiteralString*>(object.Get())->GetBytes();
    count = static_cast<DLiteralString*>(object.Get())->GetLength();
  } else if (object.Type() == kTypeHexadecimalString) {
    bytes = static_cast<DHexadecimalString*>(object.Get())->GetBytes();
    count = static_cast<DHexadecimalString*>(object.Get())->GetLength();
  } else {
    return pdfErrSyntax;
  }
  count = std::min(count, capacity);
  // The bytes belong to the object, which is released on return, hence the copy.
  std::memcpy(buffer, bytes, count);
  if (length != nullptr) *length = count;
  *found = 1;
  return kOk;
}

// After a failed parse *count covers the entries read before the fault.
QRESULT DDictionary::GetCount(int32_t* count) {
  if (count == nullptr) return generalErrInvalidParameter;
  QRESULT result = EnsureParsed();
  *count = static_cast<int32_t>(entries_.size());
  return result;
}

// Does not parse, so it returns null before the first use; GetCount parses first.
IObject* DDictionary::PeekValueAt(int32_t index) const {
  if (!keep_ || index < 0 || index >= static_cast<int32_t>(entries_.size())) return nullptr;
  return entries_[index].value;
}

// The text lies inside the entry itself, so the pointer ends with the next Parse or Reset.
const char* DDictionary::GetKeyAt(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(entries_.size())) return nullptr;
  return entries_[index].key;
}

}  // namespace pdf
