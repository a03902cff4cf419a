/*
 * Hands out list formats: gallery formats made afresh on request, or the distinct ones in use,
 * gathered step by step from the list values of the level cache. Gathered formats stay in
 * document_formats_, and each new candidate is compared with them so that equivalent values share
 * one entry. SetLevelCache has to come before the first document query, because the values are
 * collected once. A format returned by a public method carries a reference that the caller must
 * release.
 */
#include "word/model/DListManagerBase.h"

#include "common/GeneralErrors.h"
#include "word/model/DLvc.h"
#include "word/model/ModelErrors.h"

namespace word {

namespace {

// The pointer is borrowed: no reference is added here, and a failed lookup gives null.
IListFormat* FormatAt(DItemList* list, uint32_t index) {
  uintptr_t item = 0;
  return list->GetAt(index, &item) == kOk ? reinterpret_cast<IListFormat*>(item) : nullptr;
}

}  // namespace

DListManagerBase::~DListManagerBase() {
  // A kept format still holds its creation reference, which belongs to the list, so it is released
  // before the entries go.
  for (uint32_t i = 0; i < document_formats_.Count(); ++i) {
    if (IListFormat* format = FormatAt(&document_formats_, i)) format->Release();
  }
  document_formats_.RemoveAll();
  list_values_.RemoveAll();
}

QRESULT DListManagerBase::CreateGalleryFormat(uint32_t kind, uint32_t style,
                                              IListFormat** format) {
  IListFormat* made = CreateFormat();
  if (made == nullptr) return modelErrOutOfMemory;
  QRESULT result = kOk;
  switch (kind) {
    case kListGalleryBullet: result = InitBulletFormat(made, style); break;
    case kListGalleryNumbered: result = InitNumberedFormat(made, style); break;
    default: result = InitOutlineFormat(made, style); break;
  }
  if (result != kOk) {
    // On failure the creation reference is dropped here; on success it passes to the caller.
    made->Release();
    return result;
  }
  *format = made;
  return kOk;
}

QRESULT DListManagerBase::GetCount(uint32_t kind, uint32_t* count) {
  if (kind <= kListGalleryOutline) {
    if (count != nullptr) *count = kListGallerySize;
    return kOk;
  }
  if (kind != kListDocumentFormats) return kOk;
  // Asking for the index equal to the count requests one format more, until the remaining values
  // yield none. With values 3, 5 and 9, where 9 gives the same format as 3, the passes leave
  // counts of 1, 2 and 2, and the third ends the loop.
  for (;;) {
    IListFormat* format = nullptr;
    QRESULT result = EnsureDocumentFormats(document_formats_.Count(), &format);
    if (result != kOk) return result;
    if (format == nullptr) break;
  }
  if (count != nullptr) *count = document_formats_.Count();
  return kOk;
}

QRESULT DListManagerBase::GetItem(uint32_t kind, uint32_t index, IListFormat** format) {
  if (format == nullptr) return generalErrInvalidParameter;
  *format = nullptr;
  if (kind <= kListGalleryOutline) {
    // An index past the gallery is no error: the caller gets kOk and a null format.
    return index < kListGallerySize ? CreateGalleryFormat(kind, index, format) : kOk;
  }
  if (kind != kListDocumentFormats) return kOk;
  QRESULT result = EnsureDocumentFormats(index, nullptr);
  if (result != kOk) return result;
  if (IListFormat* found = index < document_formats_.Count() ? FormatAt(&document_formats_, index)
                                                              : nullptr) {
    // The list keeps its own reference, so the caller needs a second one.
    found->AddRef();
    *format = found;
  }
  return kOk;
}

QRESULT DListManagerBase::CreateItem(uint32_t numbered, IListFormat** format) {
  if (format == nullptr) return generalErrInvalidParameter;
  *format = nullptr;
  return CreateGalleryFormat(numbered != 0 ? kListGalleryNumbered : kListGalleryBullet, 0, format);
}

QRESULT DListManagerBase::CreateFormatForValue(uint16_t list_value, IListFormat** format) {
  if (format == nullptr) return generalErrInvalidParameter;
  *format = nullptr;
  IListFormat* made = CreateFormat();
  if (made == nullptr) return modelErrOutOfMemory;
  QRESULT result = InitDocumentFormat(made, list_value);
  if (result != kOk) {
    made->Release();
    return result;
  }
  *format = made;
  return kOk;
}

QRESULT DListManagerBase::FindEquivalentFormat(IListFormat* format, bool* found) {
  bool same = false;
  for (uint32_t i = 0; i < document_formats_.Count() && !same && format != nullptr; ++i) {
    IListFormat* other = FormatAt(&document_formats_, i);
    if (other != nullptr && format->IsSame(other)) same = true;
  }
  if (found != nullptr) *found = same;
  return kOk;
}

QRESULT DListManagerBase::EnsureDocumentFormats(uint32_t index, IListFormat** format) {
  if (format != nullptr) *format = nullptr;
  if (!values_collected_) {
    if (levels_ != nullptr) {
      QRESULT result = levels_->CollectListValues(&list_values_);
      if (result != kOk) return result;
    }
    // Set only after success, so a failed collection is tried again; CollectListValues skips the
    // values that are already in the list.
    values_collected_ = true;
  }
  IListFormat* appended = nullptr;
  QRESULT result = kOk;
  while (result == kOk && document_formats_.Count() <= index &&
         next_value_ < list_values_.Count()) {
    IListFormat* candidate = CreateFormat();
    if (candidate == nullptr) return modelErrOutOfMemory;
    bool kept = false;
    // One candidate is refilled for value after value until a distinct format turns up, so
    // InitDocumentFormat must overwrite whatever the previous value left in it.
    while (next_value_ < list_values_.Count()) {
      uint16_t value = 0;
      result = DLvc::GetListValueAt(&list_values_, next_value_, &value);
      if (result != kOk) break;
      // Advanced before the fill, so a value whose fill fails is passed over by the next call.
      ++next_value_;
      result = InitDocumentFormat(candidate, value);
      if (result != kOk) break;
      bool same = false;
      FindEquivalentFormat(candidate, &same);
      if (same) continue;
      result = document_formats_.Append(reinterpret_cast<uintptr_t>(candidate));
      if (result == kOk) {
        kept = true;
        appended = candidate;
      }
      break;
    }
    // The values ran out or a step failed, so the list did not take over the candidate's
    // reference.
    if (!kept) candidate->Release();
  }
  if (result != kOk) return result;
  if (format != nullptr && appended != nullptr && document_formats_.Count() > index) {
    *format = appended;
  }
  return kOk;
}

}  // namespace word
