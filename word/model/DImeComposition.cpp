/*
 * Puts composing text into the document and keeps it selected, so that the next insertion replaces
 * it. SyncWithSelection sets position_ and story_, the base from which GetTextBefore and
 * GetCaretContext count their offsets. EndComposition clears that base, so SyncWithSelection has
 * to run before the first update and again after each end. UpdateComposition and EndComposition
 * bracket their edits with SetComposing on the model.
 */
#include "word/model/DImeComposition.h"

#include <algorithm>

#include "common/GeneralErrors.h"
#include "word/model/DSelection.h"
#include "word/model/IModel.h"
#include "word/model/ModelErrors.h"

namespace word {

DImeComposition::DImeComposition() { Reset(); }

DImeComposition::~DImeComposition() = default;

// The model and controller pointers stay, so Init need not be repeated.
void DImeComposition::Reset() {
  position_ = kNotSet;
  story_ = kStoryNone;
  composing_ = 0;
  text_.SetWide(u"", 0, kVStringUtf16LE);
}

void DImeComposition::Init(IModel* model, IDocumentTextInput* controller) {
  model_ = model;
  controller_ = controller;
}

QRESULT DImeComposition::ReadSelection(uint32_t* story, uint32_t* count, const uint32_t** pairs) {
  if (model_ == nullptr) return generalErrInvalidParameter;
  *story = kStoryNone;
  *count = 0;
  *pairs = nullptr;
  QRESULT result = model_->GetSelectionStory(story);
  return result != kOk ? result : model_->GetSelection(*story, count, pairs);
}

// The flag is 0 only if the read succeeded and found no range. If the model's calls fail it is 1,
// so look at the result first; with no model it is not written.
QRESULT DImeComposition::HasSelection(uint32_t* flag) {
  uint32_t story = kStoryNone, count = 0;
  const uint32_t* pairs = nullptr;
  const QRESULT result = ReadSelection(&story, &count, &pairs);
  if (result == generalErrInvalidParameter && model_ == nullptr) return result;
  if (flag != nullptr) *flag = result == kOk && (count == 0 || pairs == nullptr) ? 0 : 1;
  return result;
}

// Uses only the first pair, whose ends may come in either order: 9 and 4 give start 4 and end 9.
// The outputs are written only on success.
QRESULT DImeComposition::GetSelectionRange(uint32_t* start, uint32_t* end, uint32_t* story) {
  uint32_t s = kStoryNone, count = 0;
  const uint32_t* pairs = nullptr;
  const QRESULT result = ReadSelection(&s, &count, &pairs);
  if (result != kOk) return result;
  if (count == 0 || pairs == nullptr) return generalErrInvalidParameter;
  if (start != nullptr) *start = std::min(pairs[0], pairs[1]);
  if (end != nullptr) *end = std::max(pairs[0], pairs[1]);
  if (story != nullptr) *story = s;
  return kOk;
}

// Widens the selection's start to the plain text around it, within its paragraph. Take a paragraph
// 100 to 150, position 120, a field ending at 110 and plain runs 110 to 130 and 130 to 150. The
// walk back stops at 110, the walk on reaches 150, and dropping the paragraph mark gives 110 to
// 149.
QRESULT DImeComposition::GetContextStart(uint32_t* start, uint32_t* end, uint32_t* story) {
  uint32_t s = kStoryNone;
  uint32_t p = 0;
  QRESULT result = GetSelectionRange(&p, nullptr, &s);
  if (result != kOk) return result;
  uint32_t paragraph_start = 0;
  uint32_t paragraph_end = 0;
  result = model_->GetDisplayParagraphAt(s, p, &paragraph_start, &paragraph_end);
  if (result != kOk) return result;

  // Back over plain runs to the paragraph's start; a field stops the walk.
  uint32_t first = p;
  if (p > 0 && p > paragraph_start) {
    // Starts from the character before the position, so at a run boundary the earlier run is
    // examined.
    uint32_t at = p - 1;
    for (;;) {
      uint32_t run_start = 0, run_end = 0, plain = 0;
      result = model_->GetFieldExtentAt(s, at, &run_start, &run_end, &plain);
      if (result != kOk) return result;
      if (!plain) break;
      if (run_start <= paragraph_start) {
        first = paragraph_start;
        break;
      }
      if (run_start >= first) break;  // no progress: a run that does not hold the position
      first = run_start;
      // Cannot wrap below 0, since run_start is greater than paragraph_start here.
      at = run_start - 1;
    }
  }
  // On to the paragraph's end; the paragraph mark is not part of the context.
  uint32_t last = p;
  for (uint32_t at = p;;) {
    uint32_t run_start = 0, run_end = 0, plain = 0;
    result = model_->GetFieldExtentAt(s, at, &run_start, &run_end, &plain);
    if (result != kOk) return result;
    if (!plain) break;
    if (run_end >= paragraph_end) {
      last = paragraph_end;
      break;
    }
    // A run that ends at or before the position would keep the loop going forever.
    if (run_end <= at) break;
    last = run_end;
    at = run_end;
  }
  // The second test keeps an empty context from ending before it starts.
  if (last == paragraph_end && last > first) --last;
  if (start != nullptr) *start = first;
  if (end != nullptr) *end = last;
  if (story != nullptr) *story = s;
  return kOk;
}

QRESULT DImeComposition::SyncWithSelection() {
  if (model_ == nullptr) return kOk;
  uint32_t start = 0, story = kStoryNone;
  QRESULT result = GetContextStart(&start, nullptr, &story);
  if (result != kOk) return result;
  // An unchanged base keeps the running composition. Otherwise only the record of it is dropped;
  // text already in the document stays there.
  if (start == position_ && story == story_) return kOk;
  composing_ = 0;
  text_.SetWide(u"", 0, kVStringUtf16LE);
  position_ = start;
  story_ = story;
  return kOk;
}

// The offset counts from position_, not from the caret. With no model or a count of 0 the result
// is kOk and the text is left untouched.
QRESULT DImeComposition::GetTextBefore(uint32_t offset, uint32_t count, VString* text) {
  if (model_ == nullptr) return kOk;
  if (text == nullptr) return generalErrNULLPointer;
  if (count == 0) return kOk;
  QRESULT result = model_->GetText(story_, position_ + offset, count, text);
  return result != kOk ? result : ReplaceControlChars(text);
}

// Replaces codes below 32, such as tab (9) and carriage return (13), with a space each. The length
// stays the same, so offsets into the text still match the document.
QRESULT DImeComposition::ReplaceControlChars(VString* text) {
  QRESULT result = text->ConvertTo(kVStringUtf16LE);
  const uint32_t length = text->GetLength();
  for (uint32_t i = 0; i < length && result == kOk; ++i) {
    if (text->GetCharAt(i) < 32) result = text->SetCharAt(i, 32);
  }
  return result;
}

// With position_ 110, a selection of 120 to 125 and a context ending at 149, the offsets are 10
// and 15. Ends before the base become 0, as the unsigned subtraction would wrap.
QRESULT DImeComposition::GetCaretContext(uint32_t* start_offset, uint32_t* end_offset) {
  uint32_t start = 0, end = 0, context_end = 0;
  if (model_ != nullptr) {
    QRESULT result = GetSelectionRange(&start, &end, nullptr);
    if (result == kOk) result = GetContextStart(nullptr, &context_end, nullptr);
    if (result != kOk) return result;
    end = std::min(end, context_end);
    start = start >= position_ ? start - position_ : 0;
    end = end >= position_ ? end - position_ : 0;
  }
  if (start_offset != nullptr) *start_offset = start;
  if (end_offset != nullptr) *end_offset = end;
  return kOk;
}

QRESULT DImeComposition::InsertComposition(const VString& text) {
  VString wide;
  QRESULT result = wide.Assign(text);
  if (result == kOk) result = wide.ConvertTo(kVStringUtf16LE);
  if (result != kOk) return result;
  // The same text again is already in the document and selected, so inserting it would be a
  // needless edit.
  if (composing_ && text_.GetLength() != 0 && text_.Equals(wide, 1)) return kOk;
  if (controller_ == nullptr) return generalErrNULLPointer;
  result = controller_->InsertText(wide);
  uint32_t end = 0;
  if (result == kOk) result = GetSelectionRange(nullptr, &end, nullptr);
  if (result != kOk) return result;
  const uint32_t length = wide.GetLength();
  // The start is found by counting back from the selection's end after the insertion: end 25 and
  // length 5 select 20 to 25. An end smaller than the length would wrap.
  if (end < length) return generalErrInvalidParameter;
  const DSelectionPair pair{end - length, end};
  ISelectionChanger* changer = model_->GetSelectionChanger();
  if (changer == nullptr) return generalErrNULLPointer;
  result = changer->ChangeSelection(story_, 1, &pair, 0, kNotSet, kNotSet);
  if (result != kOk) return result;
  // Recorded only after the insertion and the selection have both succeeded, so a failed update is
  // not mistaken for a repeat.
  composing_ = 1;
  return text_.Assign(wide);
}

// A null text also passes through the bracket, so the model's composing state is switched off
// again on the error path too.
QRESULT DImeComposition::UpdateComposition(const VString* text) {
  if (model_ == nullptr) return kOk;
  model_->SetComposing(1);
  const QRESULT result = text == nullptr ? generalErrNULLPointer : InsertComposition(*text);
  model_->SetComposing(0);
  return result;
}

QRESULT DImeComposition::EndComposition() {
  QRESULT result = kOk;
  if (model_ != nullptr && composing_) {
    model_->SetComposing(1);
    uint32_t start = 0, end = 0;
    result = GetSelectionRange(&start, &end, nullptr);
    // With nothing selected there is no composing text to replace, so nothing is inserted.
    if (result == kOk && start != end) {
      result = controller_ == nullptr ? generalErrNULLPointer : controller_->InsertPendingText();
    }
    model_->SetComposing(0);
  }
  // Runs after a failure as well, so no stale composition is carried into the next one.
  Reset();
  return result;
}

}  // namespace word
