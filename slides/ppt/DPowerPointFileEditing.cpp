// Typing, deleting and replacing text in the binary model: the slide object changes its block's
// records inside the open journal step; a run of typed characters stays one step, which the
// next selection from a view, another command or a save ends. Whether the selection may be
// edited at all is asked first.
#include <algorithm>
#include <memory>

#include "common/DListenerRegistry.h"
#include "common/VFile.h"
#include "common/VString.h"
#include "common/WordSeparator.h"
#include "slides/app/IFindEngine.h"
#include "slides/app/IPlatformExtender.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/ModelMessages.h"
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/DPowerPointSlide.h"
#include "slides/ppt/PptTextRecords.h"

namespace slides {

// Tells through *editable whether typing may go into the selection; the return value reports only
// failures. An unset selection or a block that can't be edited gives kOk with *editable 0, so
// callers must read the flag and not the result. Nothing is changed here: InsertText makes its own
// test of the block flags and does not call this method.
QRESULT DPowerPointFile::CanEditSelection(uint8_t* editable, uint8_t tell_user) {
  if (editable == nullptr) return lndmErrNULLPointer;
  *editable = 0;
  const DPresSelection selection = selection_;
  if (selection.anchor_slide == kUnsetSelectionIndex ||
      selection.anchor_block == kUnsetSelectionIndex) {
    return kOk;
  }
  // The cast through uint16_t keeps a negative 16-bit block number from being sign-extended: -1
  // becomes 0xFFFF, not 0xFFFFFFFF, so the comparisons with block constants work on 16-bit values.
  const uint32_t block = uint32_t(uint16_t(selection.anchor_block));
  uint32_t message = 0;
  if (block == 0x4000) {
    message = kMessageNotEditable;  // the slide itself, not a text
  } else {
    if (selection.anchor_slide < 0 || size_t(selection.anchor_slide) >= slides_.size()) {
      return lndmErrSelectionOutOfRange;
    }
    ISlide* slide = nullptr;
    QRESULT rc = GetSlide(slides_[size_t(selection.anchor_slide)].persist.slide_id, &slide);
    if (rc != kOk) return rc;
    if (block == kNotesBlock) {
      // A slide without a notes page is editable: the first edit makes the page. A page
      // whose drawing has no text box has nowhere to put the text.
      const auto* own = static_cast<DPowerPointSlide*>(slide);
      if (own->has_notes_page() && own->notes_block().header == 0) {
        message = kMessageNotesNotEditable;
      }
    } else {
      // Bit 0 of the block flags means that the text can't be edited; InsertText and EditedBlock
      // test the same bit.
      int32_t block_flags = 0;
      rc = slide->GetTextBlockFlags(block, &block_flags);
      if (rc == kOk && (block_flags & 1)) message = kMessageNotEditable;
    }
    // The reference from GetSlide is given back before rc is looked at, so a failed flag query
    // does not keep the slide object alive.
    slide->Release();
    if (rc != kOk) return rc;
  }
  if (message == 0) {
    *editable = 1;
    return kOk;
  }
  IResourceManager* resources = platform_ != nullptr ? platform_->GetResourceManager() : nullptr;
  // A refusal is still kOk when the caller wants no message or there is no resource manager to
  // show one.
  if (!tell_user || resources == nullptr) return kOk;
  uint32_t answer = 0;
  return resources->ShowResourceMessage(message, &answer);
}

// Finds the word around offset by scanning the block's text both ways. Both results start out as
// offset, so a whole-slide block or an empty text gives an empty range there, and either pointer
// may be null. In "one two", offset 5 gives 4 to 7; offset 3, on the space, gives 0 to 4, because
// the scan back passes over spaces to the word before them.
QRESULT DPowerPointFile::GetWordRange(uint16_t slide_index, uint16_t block, uint32_t offset,
                                      uint8_t trailing_spaces, uint32_t* start, uint32_t* end) {
  if (start != nullptr) *start = offset;
  if (end != nullptr) *end = offset;
  if (block == kWholeSlideBlock) return kOk;  // the slide itself: no text
  if (slide_index >= slides_.size()) return lndmErrSelectionOutOfRange;
  ISlide* slide = nullptr;
  QRESULT rc = GetSlide(slides_[slide_index].persist.slide_id, &slide);
  if (rc != kOk) return rc;
  char16_t* chars = nullptr;
  uint32_t length = 0;
  // A notes page without a text box, or a slide without notes, gives no text.
  rc = block == kNotesBlock ? slide->GetNotesText(&chars, &length)
                            : slide->GetText(block, &chars, &length);
  slide->Release();
  // The text arrives as an array this method must free; taking it over before rc is tested frees
  // it on every return below.
  const std::unique_ptr<char16_t[]> text(chars);
  if (rc != kOk) return rc;
  if (length == 0 || text == nullptr) return kOk;
  if (start != nullptr) {
    // Back from the offset (from the last character when it is at or past the end) to the
    // separator before the first word character met; a separator right at the offset leaves
    // the start there.
    uint32_t position = offset >= length ? length - 1 : offset;
    bool seen = false;
    uint32_t s = 0;
    for (;; --position) {
      const char16_t c = text[position];
      if (c != u' ') seen = true;
      if (seen && IsWordSeparator(c)) {
        // The separator itself stays outside the word, hence position + 1. The minimum matters
        // when a separator other than a space stands right at the offset: position + 1 would put
        // the start behind the offset.
        s = std::min(position + 1, offset);
        break;
      }
      // Leaves before the loop's decrement, which would wrap the unsigned position round at 0; s
      // is still 0, the start of the text.
      if (position == 0) break;
    }
    *start = s;
  }
  if (end != nullptr) {
    uint32_t e = offset;
    while (e < length && !IsWordSeparator(text[e])) ++e;
    if (e == offset && e < length) ++e;  // on a separator: that one character
    if (trailing_spaces) {
      while (e < length && text[e] == u' ') ++e;
    }
    *end = e;
  }
  return kOk;
}

// Replaces the selected range with text, or deletes it when text is null; at a caret a null text
// deletes one neighbouring character. The slide object changes the records, then the caret is
// moved and the change is broadcast. Errors run down the rc chain to the single Release, and
// selection_ moves only after a successful edit.
QRESULT DPowerPointFile::InsertText(const char16_t* text, uint32_t count, uint32_t flags) {
  const DPresSelection selection = selection_;
  QRESULT rc = CheckCaretSelection(selection);
  if (rc != kOk) return rc;
  if (selection.anchor_slide < 0 || size_t(selection.anchor_slide) >= slides_.size()) {
    return lndmErrSelectionOutOfRange;
  }
  // With no step open this is the first edit of a new one, so the editable test below applies.
  // Later characters of the same run skip that test unless the caller passes the flag.
  if (journal_ != nullptr && !journal_->StepOpen()) flags |= kInsertFirstEdit;
  ISlide* slide = nullptr;
  rc = GetSlide(slides_[size_t(selection.anchor_slide)].persist.slide_id, &slide);
  if (rc != kOk) return rc;
  auto* own = static_cast<DPowerPointSlide*>(slide);
  const uint32_t block = uint32_t(uint16_t(selection.anchor_block));
  int32_t block_flags = 0;
  rc = slide->GetTextBlockFlags(block, &block_flags);
  if (rc == kOk && (flags & kInsertFirstEdit) && (block_flags & 1)) {
    slide->Release();
    return kOk;  // not editable: nothing changes
  }
  // The anchor lies behind the active end when the selection was made backwards, so the two are
  // put in order here.
  const uint32_t start = uint32_t(std::min(selection.anchor_offset, selection.active_offset));
  const uint32_t end = uint32_t(std::max(selection.anchor_offset, selection.active_offset));
  // A numbered paragraph's edit may renumber the paragraphs after it, which are then redrawn
  // too; one character typed at a caret never does.
  const bool typed = text != nullptr && count == 1 && start == end && text[0] != 13 &&
                     text[0] != 11;
  bool numbered = false;
  if (rc == kOk && block != kNotesBlock && !typed) {
    VString bullet;
    uint8_t is_character = 0;
    int32_t type = -1;
    rc = slide->GetTextType(block, &type);
    if (rc == kOk) rc = slide->GetBulletText(block, type, end, &bullet, &is_character);
    // Only a generated number counts, not a bullet character. It is read at the selection's end
    // before the edit, since the edit may remove that paragraph.
    numbered = bullet.GetLength() != 0 && !is_character;
  }
  uint32_t before = 0, after = 0;
  // A null buffer asks for the length alone. The lengths before and after show whether a deletion
  // took anything and give the message its length change.
  if (rc == kOk) rc = slide->GetText(block, nullptr, &before);
  if (rc == kOk) rc = own->ReplaceTextInBlock(selection, text, text != nullptr ? count : 0, flags);
  if (rc == kOk) rc = slide->GetText(block, nullptr, &after);
  slide->Release();
  if (rc != kOk) return rc;
  // Deleting at a caret took the character before it (or after it): the caret is where the
  // removed range began.
  uint32_t caret = start + (text != nullptr ? count : 0);
  if (text == nullptr && start == end && !(flags & kInsertDeleteForward) && before != after &&
      start > 0) {
    // Deleting backwards at caret 5 leaves it at 4. At the start of the text, or when the length
    // did not change, the caret stays where it was.
    caret = start - 1;
  }
  // Stored without ending the step, so that typing on continues it.
  selection_ = DPresSelection{selection.anchor_slide, selection.anchor_block, int32_t(caret),
                              selection.anchor_slide, selection.anchor_block, int32_t(caret)};
  // The message is one reused object, so it is reset first. start and end are positions in the old
  // text, caret and redraw_end in the new: replacing 3 to 8 with two characters sends caret 5 and
  // length change -3. The edit and the caret are already in place here, so an error from the
  // broadcast does not mean the text is unchanged.
  if (change_message_ != nullptr && registry_ != nullptr) {
    change_message_->Reset();
    change_message_->slide = uint32_t(selection.anchor_slide);
    change_message_->block = block;
    change_message_->start = start;
    change_message_->end = end;
    change_message_->caret = caret;
    change_message_->redraw_end = numbered ? after : caret;
    change_message_->length_change = int32_t(after) - int32_t(before);
    change_message_->whole_replacement = (flags & kInsertWholeReplacement) ? 1 : 0;
    rc = registry_->Broadcast(kDataChannel, change_message_);
  }
  return rc;
}

// Shared first step of copy, paste and replace. The text is copied into the caller's string and
// the slide's array freed, so the caller has nothing to release. On an error *editable stays 0.
QRESULT DPowerPointFile::EditedBlock(std::u16string* text, int32_t* text_type,
                                     uint8_t* editable) {
  *editable = 0;
  QRESULT rc = CheckCaretSelection(selection_);
  if (rc != kOk) return rc;
  if (selection_.anchor_slide < 0 || size_t(selection_.anchor_slide) >= slides_.size()) {
    return lndmErrSelectionOutOfRange;
  }
  ISlide* slide = nullptr;
  rc = GetSlide(slides_[size_t(selection_.anchor_slide)].persist.slide_id, &slide);
  if (rc != kOk) return rc;
  const uint32_t block = uint32_t(uint16_t(selection_.anchor_block));
  int32_t flags = 0;
  char16_t* chars = nullptr;
  uint32_t count = 0;
  rc = slide->GetTextBlockFlags(block, &flags);
  if (rc == kOk) rc = slide->GetTextType(block, text_type);
  if (rc == kOk) rc = slide->GetText(block, &chars, &count);
  slide->Release();
  if (rc != kOk) return rc;
  text->assign(chars, count);
  delete[] chars;
  *editable = (flags & 1) ? 0 : 1;
  return kOk;
}

// Brackets one InsertText between two BeginStep calls, so that it neither joins the typing before
// it nor is continued by the typing after it. An empty string still passes a non-null pointer, so
// at a caret InsertText does not take it for a deletion of the neighbouring character.
QRESULT DPowerPointFile::ReplaceAsOneStep(std::u16string text, int32_t text_type,
                                          uint32_t flags) {
  if (text_type == kTextTypeTitle || text_type == kTextTypeCentreTitle) {
    for (char16_t& c : text) {
      // One character for one, so the count and the caret position computed from it stay right.
      if (c == 13) c = 11;
    }
  }
  QRESULT rc = journal_ != nullptr ? journal_->BeginStep(0) : kOk;
  // Passing the first-edit flag makes InsertText test the block's editable bit whatever the
  // journal says about an open step.
  if (rc == kOk) rc = InsertText(text.data(), uint32_t(text.size()), flags | kInsertFirstEdit);
  // The step is closed even if the edit failed; the edit's own error is the one returned.
  QRESULT ended = journal_ != nullptr ? journal_->BeginStep(0) : kOk;
  return rc != kOk ? rc : ended;
}

QRESULT DPowerPointFile::CopySelection(VFile* clipboard, bool* copied) {
  *copied = false;
  if (clipboard == nullptr) return lndmErrNULLPointer;
  std::u16string text;
  int32_t type = 0;
  uint8_t editable = 0;
  QRESULT rc = EditedBlock(&text, &type, &editable);
  // A caret or a block that can't be edited is no error: the clipboard file is left untouched and
  // *copied stays false, which Cut relies on.
  if (rc != kOk || !editable || selection_.anchor_offset == selection_.active_offset) return rc;
  return WriteSelectedText(clipboard, text, selection_, copied);
}

QRESULT DPowerPointFile::Copy(VFile* clipboard) {
  bool copied = false;
  return CopySelection(clipboard, &copied);
}

// Copies first and deletes only when something was written, so a failed copy never loses text. As
// CopySelection refuses a bare caret, the null text passed to InsertText removes the selected
// range and not a neighbouring character.
QRESULT DPowerPointFile::Cut(VFile* clipboard) {
  bool copied = false;
  QRESULT rc = CopySelection(clipboard, &copied);
  if (rc != kOk || !copied) return rc;
  if (journal_ != nullptr) rc = journal_->BeginStep(0);
  if (rc == kOk) rc = InsertText(nullptr, 0, kInsertFirstEdit);
  QRESULT ended = journal_ != nullptr ? journal_->BeginStep(0) : kOk;
  return rc != kOk ? rc : ended;
}

QRESULT DPowerPointFile::Paste(VFile* clipboard) {
  if (clipboard == nullptr) return lndmErrNULLPointer;
  std::u16string text;
  int32_t type = 0;
  uint8_t editable = 0;
  QRESULT rc = EditedBlock(&text, &type, &editable);
  if (rc != kOk || !editable) return rc;
  uint32_t size = 0, got = 0;
  rc = clipboard->GetSize(&size);
  // Less than one 16-bit character: nothing is pasted and the selected text stays.
  if (rc != kOk || size < 2) return rc;
  std::vector<uint8_t> bytes(size);
  rc = clipboard->SeekTo(0);
  if (rc == kOk) rc = clipboard->Read(size, bytes.data(), &got);
  if (rc != kOk) return rc;
  std::u16string pasted;
  // Characters are stored low byte first: 0x41 0x00 gives 'A'. The loop goes by the bytes really
  // read, and an odd last byte is dropped.
  for (uint32_t i = 0; i + 1 < got; i += 2) pasted += char16_t(bytes[i] | (bytes[i + 1] << 8));
  return ReplaceAsOneStep(std::move(pasted), type, 0);
}

// The editable flag is not tested here: InsertText, called with the first-edit flag, leaves a
// block that can't be edited unchanged and returns kOk.
QRESULT DPowerPointFile::ReplaceSelection(const VString& replacement) {
  QRESULT rc = CheckCaretSelection(selection_);
  if (rc != kOk) return rc;
  std::u16string text;
  int32_t type = 0;
  uint8_t editable = 0;
  rc = EditedBlock(&text, &type, &editable);
  if (rc != kOk) return rc;
  std::u16string with;
  for (uint32_t i = 0; i < replacement.GetLength(); ++i) with += char16_t(replacement.GetCharAt(i));
  return ReplaceAsOneStep(std::move(with), type, kInsertWholeReplacement);
}

// Alternates Find and ReplaceSelection until the engine sets stop. ReplaceSelection works on
// selection_ alone, so the loop depends on each match being selected by the time Find returns.
QRESULT DPowerPointFile::ReplaceAll(IFindEngine* engine, const DFindRequest* request,
                                    const VString& replacement, int16_t* count) {
  if (engine == nullptr || count == nullptr || journal_ == nullptr) return lndmErrNULLPointer;
  *count = 0;
  uint8_t stop = 0;
  QRESULT rc = engine->Find(request, &stop);
  // Each replacement is a step of its own; together they are one group for undo and redo.
  for (bool first = true; rc == kOk && !stop; first = false) {
    rc = ReplaceSelection(replacement);
    if (rc == kOk) rc = engine->Find(request, &stop);
    // The next Find has to come before this call, as only its stop value tells whether the step
    // just made is the last of the group. Three matches mark (1,0), (0,0), (0,1); a single one
    // marks (1,1).
    if (rc == kOk) rc = journal_->MarkGroupStep(first ? 1 : 0, stop ? 1 : 0);
    // The count stops at 32767 while the replacing goes on.
    if (rc == kOk && *count < INT16_MAX) ++*count;
  }
  return rc;
}

// Does nothing and returns kOk when GetCommandState does not offer the command. Otherwise the
// slide changes the levels inside a step of its own, and the selection is left as it was.
QRESULT DPowerPointFile::ChangeLevels(uint32_t command, int32_t step) {
  uint32_t state = 0;
  QRESULT rc = GetCommandState(command, &state);
  if (rc != kOk || !(state & command)) return rc;
  rc = CheckCaretSelection(selection_);
  if (rc != kOk) return rc;
  if (journal_ == nullptr) return lndmErrNULLPointer;
  const DPresSelection selection = selection_;
  ISlide* slide = nullptr;
  rc = GetSlide(slides_[size_t(selection.anchor_slide)].persist.slide_id, &slide);
  if (rc != kOk) return rc;
  rc = journal_->BeginStep(kStepIndent);
  if (rc == kOk) rc = static_cast<DPowerPointSlide*>(slide)->ChangeParagraphLevels(selection, step);
  uint32_t length = 0;
  if (rc == kOk) rc = slide->GetText(uint32_t(uint16_t(selection.anchor_block)), nullptr, &length);
  slide->Release();
  // Ends the step on failure too, so that later typing can't continue it; an earlier error takes
  // precedence.
  QRESULT ended = journal_->BeginStep(0);
  if (rc == kOk) rc = ended;
  if (rc != kOk || change_message_ == nullptr || registry_ == nullptr) return rc;
  change_message_->Reset();
  change_message_->slide = uint32_t(selection.anchor_slide);
  change_message_->block = uint32_t(uint16_t(selection.anchor_block));
  change_message_->start = change_message_->caret =
      uint32_t(std::min(selection.anchor_offset, selection.active_offset));
  // A level change keeps the text's length, so length_change is 0, but the redraw runs from the
  // selection's start to the end of the block, past the selected paragraphs.
  change_message_->end = change_message_->redraw_end = length;
  change_message_->length_change = 0;
  change_message_->whole_replacement = 0;
  return registry_->Broadcast(kDataChannel, change_message_);
}

// Each cached object is matched by slide id and reloaded from the current offset of its persist
// record, which record changes may have moved. The first failure ends the loop, leaving the
// objects after it not reloaded.
QRESULT DPowerPointFile::ReloadSlideObjects() {
  // The slides walk their containers by the headers in the stream: those must be true.
  QRESULT written = WriteTrackedLengths();
  if (written != kOk) return written;
  for (const auto& cached : slide_objects_) {
    // Negative ids are looked up among the masters, the others among the slides. An id no longer
    // in its table is passed over without an error and its object stays as it was.
    for (const DSlideEntry& e : cached.first < 0 ? masters_ : slides_) {
      if (e.persist.slide_id != cached.first) continue;
      QRESULT rc = cached.second->Reload(e.persist_offset);
      if (rc != kOk) return rc;
      break;
    }
  }
  return kOk;
}

}  // namespace slides
