// Copy and paste through clipboard files: the selection written out in document order, one file
// per format, and a plain-text file inserted at the selection in pieces of 511 UTF-16 units.
#include <algorithm>
#include <memory>
#include <new>

#include "common/GeneralErrors.h"
#include "common/VFile.h"
#include "common/VFileErrors.h"
#include "common/VString.h"
#include "word/model/DStoryMap.h"
#include "word/model/DWordModelBase.h"
#include "word/model/ModelErrors.h"

namespace word {

namespace {

// Moves text between the selection and clipboard files. Copying picks a walking direction from the
// first and last pairs, then empties each output file and starts a new iteration for it, which the
// text writer draws from until modelErrIterationEnd. Pasting plain text runs between BeginChange
// and EndChange: each pair's content is replaced, but a single pair receives the text. The pairs
// in selection_ are updated after each replacement, because the next piece goes where they then
// point. They hold story positions, which are turned into document positions just before an edit.
constexpr QRESULT kCopyStorageFull = 0x07370335;
constexpr uint32_t kTextPiece = 512;
constexpr uint32_t kPasteBuffer = 1024;
// In bytes: 511 units, one fewer than the 512 the buffer holds, so the unit behind the data stays
// zero.
constexpr uint32_t kPastePiece = 1022;
constexpr uint32_t kBackward = 2;
constexpr uint32_t kForward = 1;

DSelectionPair Ordered(const DSelectionPair& pair) {
  return DSelectionPair{std::min(pair.anchor, pair.active), std::max(pair.anchor, pair.active)};
}

}  // namespace

// BeginIteration must have been called on selection_, since this only draws pairs with Next. Units
// go out at the file's current position with no terminator, and a caret writes nothing.
QRESULT DWordModelBase::WriteSelectionAsText(VFile* file) {
  const uint32_t story = selection_->GetStory();
  for (;;) {
    DSelectionPair pair{};
    QRESULT result = selection_->Next(&pair);
    if (result == modelErrIterationEnd) return kOk;
    if (result != kOk) return result;
    pair = Ordered(pair);
    for (uint32_t at = pair.anchor; at < pair.active;) {
      uint32_t run_start = 0, run_end = 0, visible = 0;
      result = GetVisibilityAt(story, at, &run_start, &run_end, &visible, nullptr);
      if (result != kOk) return result;
      // Forces at least one character of progress and stops at the pair's end. With at 40, a
      // reported end of 40 and active 60, the run ends at 41.
      run_end = std::min(std::max(run_end, at + 1), pair.active);
      // A hidden run never enters this loop and is skipped whole.
      for (uint32_t piece = at; visible && piece < run_end;) {
        const uint32_t count = std::min(kTextPiece, run_end - piece);
        VString text;
        result = GetText(story, piece, count, &text);
        if (result == kOk) result = CleanPlainText(&text, ToDocument(piece));
        if (result != kOk) return result;
        // GetText may deliver less than was asked, so the walk advances by what came; an empty
        // answer ends the run instead of repeating forever.
        const uint32_t got = std::min(text.GetLength(), count);
        if (got == 0) break;
        result = file->Write(2 * got, text.GetWide(), nullptr);
        if (result != kOk) return result;
        piece += got;
      }
      at = run_end;
    }
  }
}

QRESULT DWordModelBase::CopySelection(DCopyOutputs* outputs) {
  if (selection_ == nullptr || story_map_ == nullptr) return generalErrNotInitialized;
  if (outputs == nullptr || (outputs->files == nullptr && outputs->count != 0))
    return generalErrInvalidParameter;
  QRESULT result = SelectStory(selection_->GetStory());
  if (result != kOk) return result;
  const uint32_t count = selection_->GetCount();
  DSelectionPair first{}, last{};
  if (count == 0) return kOk;
  selection_->GetAt(0, &first, 1);
  selection_->GetAt(count - 1, &last, 1);
  // A single caret returns before any file is touched, so the outputs keep their former content.
  // Two or more pairs go on even if all are carets.
  if (count == 1 && first.anchor == first.active) return kOk;
  // Pairs stored from the highest down are walked the other way to come out in document order:
  // (50,60) followed by (10,20) gives kBackward.
  const uint32_t direction = count >= 2 && first.anchor > last.anchor ? kBackward : kForward;
  for (uint32_t i = 0; i < outputs->count && result == kOk; ++i) {
    const DClipboardFile& output = outputs->files[i];
    if (output.file == nullptr) {
      result = generalErrInvalidParameter;
      break;
    }
    // Each output needs its own iteration because the text writer runs the list to its end. A file
    // of any other format is just emptied and flushed.
    result = output.file->SetSize(0);
    if (result == kOk) result = output.file->SeekTo(0);
    if (result == kOk) result = selection_->BeginIteration(direction);
    if (result != kOk) break;
    if (output.format == kClipboardText) {
      result = WriteSelectionAsText(output.file);
    } else if (output.format == kClipboardRtf) {
      result = CopySelectionAsRtf(output.file);
    }
    if (result == kOk) result = output.file->FlushBuffer();
  }
  return result == vfileErrOutOfStorageSpace ? kCopyStorageFull : result;
}

QRESULT DWordModelBase::Paste(const DClipboardFile& clipboard) {
  if (selection_ == nullptr || story_map_ == nullptr) return generalErrNotInitialized;
  if (clipboard.file == nullptr) return generalErrInvalidParameter;
  QRESULT result = SelectStory(selection_->GetStory());
  uint32_t size = 0;
  if (result == kOk) result = clipboard.file->GetSize(&size);
  // An empty file leaves the selection as it is instead of replacing it with nothing.
  if (result != kOk || size == 0 || selection_->GetCount() == 0) return result;
  if (clipboard.format == kClipboardText) return PasteText(clipboard.file);
  if (clipboard.format == kClipboardRtf) return PasteRtf(clipboard.file);
  return kOk;
}

QRESULT DWordModelBase::PasteText(VFile* file) {
  QRESULT result = BeginChange(kEditText, 1);
  if (result != kOk) return result;
  const uint32_t count = selection_->GetCount();
  DSelectionPair first{}, last{};
  selection_->GetAt(0, &first, 1);
  selection_->GetAt(count - 1, &last, 1);
  // Highest position first, so that a replacement never moves a pair still to come.
  const bool forward = count >= 2 && first.anchor > last.anchor;
  std::unique_ptr<char16_t[]> buffer(new (std::nothrow) char16_t[kPasteBuffer / 2]);
  if (buffer == nullptr) return modelErrOutOfMemory;
  const uint32_t received = forward ? count - 1 : 0;  // the pair given the text: the last visited
  result = file->SeekTo(0);
  NoteSelectionRange(nullptr, false);
  while (result == kOk) {
    std::fill(buffer.get(), buffer.get() + kPasteBuffer / 2, u'\0');
    uint32_t got = 0;
    result = file->Read(kPastePiece, buffer.get(), &got);
    // Reaching the end is a normal finish: units delivered along with it are still inserted, and a
    // pass that delivers none ends the loop.
    if (result == vfileErrEOF) result = kOk;
    if (result != kOk || got == 0) break;
    VString piece;
    // Rounding up keeps a trailing odd byte: 5 bytes make 3 units, the last with a zero high byte
    // because the buffer was cleared before the read.
    result = piece.SetWide(buffer.get(), (got + 1) / 2, kVStringUtf16LE);
    if (result == kOk) result = CleanPlainText(&piece, kNone);
    for (uint32_t step = 0; step < count && result == kOk; ++step) {
      const uint32_t index = forward ? step : count - 1 - step;
      DSelectionPair pair{};
      result = selection_->GetAt(index, &pair, 1);
      if (result != kOk) break;
      // The other pairs get an empty string, which deletes their content during the first piece;
      // for later pieces they are already carets.
      const bool receives = step + 1 == count;
      VString empty;
      if (!receives) {
        result = GetSelectionJournal(0)->Record(kNotSet);
        if (result == kOk) result = empty.SetWide(u"", 0, kVStringUtf16LE);
      }
      const VString& text = receives ? piece : empty;
      DSelectionPair document{ToDocument(pair.anchor), ToDocument(pair.active)};
      DSelectionPair story = pair;
      if (result == kOk)
        result = ReplaceRange(&document, &story, &text, receives ? change_message_ : nullptr, 0);
      if (result != kOk) break;
      // Every pair from this one's start on becomes a caret moved by the change.
      const int64_t change = int64_t{text.GetLength()} - (int64_t{pair.active} - pair.anchor);
      for (uint32_t i = 0; i < count && result == kOk; ++i) {
        DSelectionPair other{};
        selection_->GetAt(i, &other, 1);
        if (other.anchor < pair.anchor) continue;
        // For the pair (10,14) and 511 units, change is 507 and the caret 14 + 507 = 521, right
        // behind the text, where the next piece goes. A higher caret at 20 moves to 527.
        const uint32_t caret = static_cast<uint32_t>(std::max<int64_t>(0, other.active + change));
        result = selection_->SetAt(i, DSelectionPair{caret, caret});
      }
    }
  }
  if (result != kOk) return result;  // the edit stays open; the next edit ends it
  result = EndChange();
  if (result != kOk) return result;
  // The carets left by the other pairs are dropped only once the edit is closed, leaving the one
  // behind the pasted text.
  if (count >= 2) {
    DSelectionPair kept{};
    result = selection_->GetAt(received, &kept, 0);
    if (result == kOk) result = SetSelection(1, &kept, 0);
    if (result != kOk) return result;
  }
  return PostDataChange();
}

// Only the first pair is replaced, and neither EndChange nor PostDataChange is called here. With
// anchor 10 and 3 units of text the caret ends at 13.
QRESULT DWordModelBase::InsertTextAtSelection(const VString& text) {
  if (selection_ == nullptr || selection_->GetCount() == 0) return generalErrNotInitialized;
  DSelectionPair pair{};
  QRESULT result = selection_->GetAt(0, &pair, 1);
  DSelectionPair document{ToDocument(pair.anchor), ToDocument(pair.active)};
  DSelectionPair story = pair;
  if (result == kOk) result = StartChangeRecord(kEditText);
  if (result == kOk) result = ReplaceRange(&document, &story, &text, change_message_, 0);
  if (result != kOk) return result;
  const uint32_t caret = pair.anchor + text.GetLength();
  const DSelectionPair after{caret, caret};
  return SetSelection(1, &after, 0);
}

}  // namespace word
