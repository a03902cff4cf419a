// DArray: reading arrays and handing out their items.
#include "pdf/reader/DArray.h"

#include "common/GeneralErrors.h"
#include "pdf/reader/PDFErrors.h"
#include "pdf/reader/DIndirectReference.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/DPDFParser.h"
#include "pdf/reader/DPDFXRefManager.h"

namespace pdf {

// Reads a PDF array from a file stream and hands out its items in one of two ways, chosen by the
// keep argument of Init. With keep set, Parse holds each parsed object in items_. Otherwise it
// records only offsets in offsets_, and GetItem parses the item again on each call. Init must
// succeed before items are fetched, and the parser must outlive the array, because only the file
// is reference-counted here.
DArray::DArray()
    : IObject(kTypeArray),
      factory_(nullptr),
      file_(nullptr),
      xref_(nullptr),
      parser_(nullptr),
      start_offset_(kNotKnown),
      end_offset_(kNotKnown),
      keep_(0),
      object_number_(0),
      generation_(0),
      decrypt_(0) {}

DArray::~DArray() { Reset(); }

void DArray::ReleaseItems() {
  for (IObject* item : items_) {
    if (item != nullptr) item->Release();
  }
  items_.clear();
  offsets_.clear();
}

void DArray::Reset() {
  ReleaseItems();
  items_.shrink_to_fit();
  offsets_.shrink_to_fit();
  if (file_ != nullptr) file_->Release();
  file_ = nullptr;
  factory_ = nullptr;
  xref_ = nullptr;
  parser_ = nullptr;
  start_offset_ = kNotKnown;
  end_offset_ = kNotKnown;
  keep_ = 0;
}

QRESULT DArray::GetEndOffset(int32_t* end) {
  if (end == nullptr) return generalErrInvalidParameter;
  *end = end_offset_;
  return kOk;
}

QRESULT DArray::Init(IQrnClassFactory* factory, DPDFFileStream* file, DPDFXRefManager* xref,
                     DPDFParser* parser, int32_t position, uint8_t keep, int32_t object_number,
                     int32_t generation, uint8_t decrypt) {
  if (file == nullptr || parser == nullptr) return generalErrInvalidParameter;
  // The new file gains its reference before the old one loses its own, so passing the same file
  // again cannot destroy it in between.
  file->AddRef();
  if (file_ != nullptr) file_->Release();
  file_ = file;
  factory_ = factory;
  xref_ = xref;
  parser_ = parser;
  start_offset_ = position;
  keep_ = keep;
  object_number_ = object_number;
  generation_ = generation;
  decrypt_ = decrypt;
  return Parse();
}

// Reads items until a closing bracket, each search starting at the end offset of the item before.
// For 7 8 ] it stores two items and stops at the third token; a bracket met first gives an empty
// array and kOk. On an error, the items already read stay counted.
QRESULT DArray::Parse() {
  if (file_ == nullptr) return generalErrNotInitialized;
  ReleaseItems();
  int32_t p = start_offset_;
  for (;;) {
    uint8_t b = 0;
    int32_t at = 0;
    QRESULT result = file_->NextToken(p, &b, &at);
    if (result != kOk) return result;
    if (b == ']') {
      end_offset_ = at;
      return kOk;
    }
    IObject* item = nullptr;
    result = parser_->ReadObject(at, file_, &item, keep_, 1, &b, 1, object_number_, generation_,
                                 decrypt_);
    if (result != kOk) return result;
    if (item == nullptr) return pdfErrSyntax;
    // The end offset is taken before the release below, which may destroy the item; its result is
    // checked only after the item is stored or released, so a failure leaks nothing.
    result = item->GetEndOffset(&p);
    if (keep_) {
      items_.push_back(item);
    } else {
      offsets_.push_back(at);
      item->Release();
    }
    if (result != kOk) return result;
  }
}

int32_t DArray::GetCount() const {
  return static_cast<int32_t>(keep_ ? items_.size() : offsets_.size());
}

QRESULT DArray::GetItem(int32_t index, IObject** item) {
  if (item == nullptr) return generalErrInvalidParameter;
  *item = nullptr;
  if (index < 0 || index >= GetCount()) return generalErrIndexOutOfRange;
  if (!keep_) {
    return parser_->ReadObject(offsets_[index], file_, item, 0, 0, nullptr, 0, object_number_,
                               generation_, decrypt_);
  }
  IObject* kept = items_[index];
  if (kept == nullptr) return pdfErrSyntax;
  if (kept->GetType() == kTypeIndirectReference) {
    IObject* resolved = nullptr;
    QRESULT result = xref_ != nullptr
                         ? xref_->LookUpObject(static_cast<DIndirectReference*>(kept), &resolved,
                                               decrypt_)
                         : generalErrNULLPointer;
    if (result != kOk) return result;
    // A reference to an object that no section lists.
    if (resolved == nullptr) return pdfErrSyntax;
    // The resolved object takes over the slot along with its reference, so later calls skip the
    // lookup.
    kept->Release();
    items_[index] = kept = resolved;
  }
  kept->AddRef();
  *item = kept;
  return kOk;
}

QRESULT DArray::SetItem(int32_t index, IObject* item) {
  if (item == nullptr) return generalErrInvalidParameter;
  if (!keep_ || index < 0 || index >= GetCount()) return generalErrIndexOutOfRange;
  item->AddRef();
  if (items_[index] != nullptr) items_[index]->Release();
  items_[index] = item;
  return kOk;
}

}  // namespace pdf

namespace pdf {

// Gives a borrowed pointer without AddRef, and an indirect reference comes back unresolved.
// SetItem, Reset or a resolving GetItem may end its life.
IObject* DArray::PeekItem(int32_t index) const {
  if (!keep_ || index < 0 || index >= GetCount()) return nullptr;
  return items_[index];
}

}  // namespace pdf
