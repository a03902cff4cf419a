/*
 * Holds the one link a field resolves to, and keeps the ordered callbacks that can veto caret
 * drawing. A link is a kind plus a text address or a position; setters replace the kind, and a
 * getter writes its output only when the kind matches. Callbacks sit in one list of pairs, where a
 * nonzero first half marks a plain function and otherwise the second half is an object.
 */
#include "word/model/DLinkTarget.h"

namespace word {

void DLinkTarget::Reset() {
  // Zero is kLinkAddress, so an empty target has to be marked with kLinkNone.
  kind_ = kLinkNone;
  field_start_ = field_end_ = result_start_ = end_mark_ = nested_ = 0;
  target_ = 0;
  address_.Clear();
}

QRESULT DLinkTarget::SetAddress(const VString& text) {
  QRESULT result = address_.Assign(text);
  // A failed copy leaves the former kind in force.
  if (result == kOk) kind_ = kLinkAddress;
  return result;
}

QRESULT DLinkTarget::GetAddress(VString* text) const {
  if (kind_ != kLinkAddress || text == nullptr) return kOk;
  return text->Assign(address_);
}

void DLinkTarget::SetHyperlinkBookmark(uint32_t position) {
  kind_ = kLinkHyperlinkBookmark;
  target_ = position;
}

void DLinkTarget::SetReferenceBookmark(uint32_t position) {
  kind_ = kLinkReferenceBookmark;
  target_ = position;
}

QRESULT DLinkTarget::GetHyperlinkBookmark(uint32_t* position) const {
  if (kind_ == kLinkHyperlinkBookmark && position != nullptr) *position = target_;
  return kOk;
}

QRESULT DLinkTarget::GetReferenceBookmark(uint32_t* position) const {
  if (kind_ == kLinkReferenceBookmark && position != nullptr) *position = target_;
  return kOk;
}

QRESULT DCallbackList::Add(DCaretCallback function) {
  if (function == nullptr) return kOk;
  return callbacks_.Append(DPair{reinterpret_cast<uintptr_t>(function), 0});
}

// The list stores a bare pointer and takes no ownership, so the object must outlive its entry.
QRESULT DCallbackList::AddObject(ICaretCallbackObject* object) {
  if (object == nullptr) return kOk;
  return callbacks_.Append(DPair{0, reinterpret_cast<uintptr_t>(object)});
}

uint32_t DCallbackList::CallAll() {
  for (uint32_t index = 0; index < callbacks_.Count(); ++index) {
    DPairList::Node* node = nullptr;
    if (callbacks_.GetNodeAt(index, &node) != kOk || node == nullptr) continue;
    uint32_t answer = 1;
    if (node->item.first != 0) {
      // Add stores 0 as the second half, so a function registered there gets a context of 0.
      answer = reinterpret_cast<DCaretCallback>(node->item.first)(node->item.second);
    } else if (node->item.second != 0) {
      answer = reinterpret_cast<ICaretCallbackObject*>(node->item.second)->Call();
    }
    if (answer == 0) return 0;
  }
  return 1;
}

}  // namespace word
