// The change bracket of the package model: a change is one record of the generic change log
// and one step in the change log of every part it touches; undo and redo replay whole
// changes (a replace-all group as one) through every loaded part.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "common/VString.h"
#include "common/DListenerRegistry.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/ModelMessages.h"
#include "slides/pptx/DXmlContentTypesPart.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPowerPointSlide.h"

namespace slides {

namespace {

// Carries an edit from the current selection into a slide's text, records it, and tells listeners
// what to redraw. Paste, cut, replace and indent open a change with BeginChange, edit through the
// selected slide and then close the change. BroadcastChange hands each stage to the parts as one
// of the step kinds below, while generic_change_ keeps the matching document-level record. Undo
// and Redo both run Replay, which reads those records, broadcasts the step and restores the
// recorded selection. The two logs advance in step, so a path that moves one has to move the
// other.
enum : uint32_t {
  kStepBegin = 200,
  kStepEnd = 201,
  kStepFlush = 202,
  // DXmlPowerPointFileSave.cpp passes this kind to BroadcastChange as the plain number 203 after a
  // successful save, so the value must change in both places.
  kStepReset = 203,
  kStepDropRedo = 204,
  kStepUndo = 205,
  kStepRedo = 206,
};

// A null part counts as done, so callers can pass optional parts without testing them. Only undo
// and redo write the replayed flag; the other kinds leave it as the caller set it.
QRESULT ApplyStep(DDataObject* part, uint32_t kind, uint8_t* replayed = nullptr) {
  if (part == nullptr) return kOk;
  uint8_t ignored = 0;
  uint8_t& changed = replayed != nullptr ? *replayed : ignored;
  switch (kind) {
    case kStepBegin: return part->BeginStep();
    case kStepEnd: return part->EndStep();
    case kStepFlush: return part->FlushChangeFile();
    case kStepReset: return part->ClearChangeLog();
    case kStepDropRedo: return part->DropRedo();
    case kStepUndo: return part->Undo(&changed);
    case kStepRedo: return part->Redo(&changed);
    default: return kOk;
  }
}

// relationships_changed: an undo or redo changed the part's relationships.
QRESULT ApplyToSlidePart(DXmlSlidePart* part, uint32_t kind,
                         uint8_t* relationships_changed = nullptr) {
  if (part == nullptr) return kOk;
  // The flag is left out of this call, so it reports on the relationships alone: a replay that
  // changes only the slide's own content does not set relationships_changed.
  QRESULT rc = ApplyStep(part, kind);
  if (rc == kOk) rc = ApplyStep(part->relationships(), kind, relationships_changed);
  return rc;
}

// Looked up afresh at each use, because ReloadNotes can change which notes page a slide has in the
// middle of a broadcast.
DXmlSlidePart* NotesPartOf(DXmlPowerPointSlide* slide) {
  return slide->notes() != nullptr ? slide->notes()->part() : nullptr;
}

}  // namespace

// Stops at the first failure, so the parts before the failing one have taken the step and those
// after it have not. The order is presentation, its relationships, content types, part store,
// slides, masters.
QRESULT DXmlPowerPointFile::BroadcastChange(uint32_t kind) {
  QRESULT rc = ApplyStep(presentation_.get(), kind);
  if (rc == kOk) rc = ApplyStep(presentation_relationships_.get(), kind);
  if (rc == kOk) rc = ApplyStep(content_types_.get(), kind);
  if (rc == kOk && store_ != nullptr) {
    // The names of inserted parts are gathered per change: the list is emptied when a change
    // begins, and the parts are written when it ends.
    if (kind == kStepBegin) store_->ClearInsertedNames();
    if (kind == kStepEnd) rc = store_->WriteInsertedParts();
  }
  for (DXmlPowerPointSlide* slide : slides_) {
    if (rc != kOk) break;
    // A notes page is undone before its slide and redone after it, so that a notes page the
    // slide's relationships take back or give again is read with its own edits in place.
    if (kind == kStepUndo) rc = ApplyToSlidePart(NotesPartOf(slide), kind);
    uint8_t relinked = 0;
    if (rc == kOk) rc = ApplyToSlidePart(slide->slide_part(), kind, &relinked);
    // On redo this runs before the notes step below, which then reaches the notes page the slide
    // has after relinking. On undo the old notes page has already taken its step above.
    if (rc == kOk && relinked && (kind == kStepUndo || kind == kStepRedo)) rc = slide->ReloadNotes();
    if (rc == kOk && kind != kStepUndo) rc = ApplyToSlidePart(NotesPartOf(slide), kind);
  }
  for (DXmlPowerPointSlide* master : masters_) {
    if (rc != kOk) break;
    rc = ApplyToSlidePart(master->slide_part(), kind);
  }
  return rc;
}

// Changes do not nest: one that is still open is ended and committed first, so beginning twice
// gives two separate undo steps.
QRESULT DXmlPowerPointFile::BeginChange(uint8_t kind) {
  if (!generic_open_) return generalErrNotInitialized;
  QRESULT rc = EndOpenChange();
  // A new change makes the undone ones unreachable. The parts drop their redo steps along with the
  // document-level log; if only one side did, a later redo would pair a record with the wrong
  // steps.
  if (rc == kOk && generic_change_.CanRedo()) {
    rc = BroadcastChange(kStepDropRedo);
    if (rc == kOk) rc = generic_change_.DropRedo();
  }
  if (rc == kOk) rc = BroadcastChange(kStepBegin);
  if (rc == kOk) rc = generic_change_.BeginChange(kind);
  return rc;
}

QRESULT DXmlPowerPointFile::BeginChange() { return BeginChange(kChangeText); }

QRESULT DXmlPowerPointFile::EndChange() {
  if (!generic_open_) return generalErrNotInitialized;
  // The parts' steps reach their files before the document-level log commits the change, so
  // that a committed change is never missing from a part's log after a kill.
  QRESULT rc = BroadcastChange(kStepEnd);
  if (rc == kOk) rc = BroadcastChange(kStepFlush);
  if (rc == kOk) rc = generic_change_.EndChange();
  if (rc == kOk) rc = generic_change_.Flush();
  return rc;
}

// A change kind of 0 means that no change is open. Unlike EndChange, this returns kOk when there
// is nothing to end or the log is not open, so it can be called at any time.
QRESULT DXmlPowerPointFile::EndOpenChange() {
  return generic_open_ && generic_change_.change_kind() != 0 ? EndChange() : kOk;
}

QRESULT DXmlPowerPointFile::Replay(bool undo) {
  if (!generic_open_) return kOk;
  // An open change is committed first and so becomes the newest record: an undo in the middle of
  // an edit takes back that edit.
  QRESULT rc = EndOpenChange();
  if (rc != kOk) return rc;
  if (undo ? !generic_change_.CanUndo() : !generic_change_.CanRedo()) return kOk;
  DPresSelection unset{};
  unset.Clear();
  // The selection is unset before the parts change. Each record that holds a selection puts it
  // back below, once its step has been replayed.
  rc = SetSelection(unset);
  uint8_t kind = 0;
  DPresSelection applied = unset;
  while (rc == kOk && (undo ? generic_change_.CanUndo() : generic_change_.CanRedo())) {
    rc = undo ? generic_change_.ReadForUndo() : generic_change_.ReadForRedo();
    if (rc != kOk) break;
    kind = generic_change_.change_kind();
    // The selections and the kind are copied before EndReplay, as they are still needed after it.
    const DPresSelection selection =
        undo ? generic_change_.selection_before() : generic_change_.selection_after();
    const DPresSelection edited = generic_change_.selection_after();
    // The slide a text change was made on is loaded while it is replayed: a part that is not
    // loaded would miss its step.
    ISlide* held = nullptr;
    // The low five bits give the kind of change; the group flags are tested on the full value.
    const uint8_t base_kind = kind & 0x1F;
    const DPresSelection& where = generic_change_.selection_after();
    if ((base_kind == kChangeText || base_kind == kChangeLevel) && where.IsSet()) {
      int32_t id = 0;
      // A failed lookup leaves held null and the replay goes on without holding a slide.
      if (GetSlideIdAt(uint32_t(where.anchor_slide), &id) == kOk) GetSlide(id, &held);
    }
    rc = BroadcastChange(undo ? kStepUndo : kStepRedo);
    if (held != nullptr) held->Release();
    // Called even when the broadcast failed, so that the record which was read is closed again;
    // the broadcast's error is the one returned.
    QRESULT ended = generic_change_.EndReplay();
    if (rc == kOk) rc = ended;
    if (rc == kOk && selection.IsSet()) rc = ApplySelection(selection);
    if (rc == kOk && selection.IsSet()) applied = selection;
    const uint8_t kind_only = kind & 0x1F;
    if (rc == kOk && (kind_only == kChangeText || kind_only == kChangeLevel)) rc = RetitleAfterReplay(edited);
    // A replace-all group is one step: it ends at its first change going back, at its last
    // going forward.
    const uint8_t last = undo ? kChangeGroupFirst : kChangeGroupLast;
    // For a group of A (first), B and C (last), undo reads C, B, A and stops at A, while redo
    // reads A, B, C and stops at C. A change outside a group stops after one pass.
    if (!(kind & kChangeGroupMember) || (kind & last)) break;
  }
  if (rc != kOk || kind == 0) return rc;
  const uint8_t kind_only = kind & 0x1F;
  // A single text or level change redraws just its block. A group, another kind of change or a
  // whole-slide selection redraws everything, since one block message could not cover it.
  if ((kind_only == kChangeText || kind_only == kChangeLevel) && !(kind & kChangeGroupMember) &&
      applied.IsSet() && applied.anchor_block != kWholeSlideBlock)
    return PostBlockChange(applied, 0);
  return PostDataRedraw();
}

// Replaying restores the text but not the title kept for the slide, so the title is updated when
// the edited block is the title block. Notes and whole-slide selections cannot be the title and
// are left out.
QRESULT DXmlPowerPointFile::RetitleAfterReplay(const DPresSelection& edited) {
  if (!edited.IsSet() || edited.anchor_block == kNotesTextBlock ||
      edited.anchor_block == kWholeSlideBlock)
    return kOk;
  int32_t id = 0;
  ISlide* slide = nullptr;
  if (GetSlideIdAt(uint32_t(edited.anchor_slide), &id) != kOk || GetSlide(id, &slide) != kOk)
    return kOk;  // the slide is gone (a later change deleted it)
  int32_t title = -1;
  QRESULT rc = kOk;
  if (slide->GetTitleBlockIndex(&title) == kOk && title == edited.anchor_block)
    rc = UpdateTitle(id, slide);
  slide->Release();
  return rc;
}

QRESULT DXmlPowerPointFile::PostBlockChange(const DPresSelection& selection, uint32_t value) {
  if (registry_ == nullptr) return kOk;
  auto* message = new (std::nothrow) DPowerPointDataChangeMessage();
  if (message == nullptr) return lndmErrMemoryError;
  message->Reset();
  message->slide = uint32_t(selection.anchor_slide);
  // Going through uint16_t stops sign extension: a block of -1 is sent as 65535, not 4294967295.
  message->block = uint32_t(uint16_t(selection.anchor_block));
  message->constant = value;
  QRESULT rc = registry_->Broadcast(kDataChannel, message);
  message->Release();
  return rc;
}

QRESULT DXmlPowerPointFile::PostDataRedraw() {
  if (registry_ == nullptr) return kOk;
  auto* message = new (std::nothrow) DPowerPointDataRedrawMessage();
  if (message == nullptr) return lndmErrMemoryError;
  QRESULT rc = registry_->Broadcast(kDataChannel, message);
  message->Release();
  return rc;
}

// Tells whether an edit may have changed the numbering, so that the whole block is redrawn instead
// of the edited range. It must run after the edit, because it measures the paragraph as it now
// stands.
bool DXmlPowerPointFile::AdjustChangeForNumbering(DXmlPowerPointSlide* slide,
                                                  const DPresSelection& range,
                                                  const char16_t* text, uint32_t count) {
  const int16_t block = range.anchor_block;
  if (block == kNotesTextBlock || block == kWholeSlideBlock) return false;
  // The edit's start in the text as it is now: the paragraph that holds it.
  const uint32_t start = uint32_t(std::min(range.anchor_offset, range.active_offset));
  uint32_t length = 0;
  if (!slide->IsAutoNumbered(uint32_t(uint16_t(block)), start, &length)) return false;
  if (count >= 2) return true;
  // One typed letter in a numbered paragraph of reported length 12 gives false, and of length 2
  // gives true. A paragraph mark (13) gives true at any length.
  if (count == 1) return text[0] == 13 || length <= 2;
  return length == 1;
}

// kOk with a null slide means that there is no text selection, so callers test both results. A
// slide that is returned carries a reference the caller must release.
QRESULT DXmlPowerPointFile::SelectedSlide(DXmlPowerPointSlide** slide, int32_t* text_type) {
  *slide = nullptr;
  if (!selection_.IsSet() || selection_.anchor_block == kWholeSlideBlock) return kOk;
  int32_t id = 0;
  ISlide* s = nullptr;
  QRESULT rc = GetSlideIdAt(uint32_t(selection_.anchor_slide), &id);
  if (rc == kOk) rc = GetSlide(id, &s);
  if (rc != kOk) return rc;
  *slide = static_cast<DXmlPowerPointSlide*>(s);
  if (text_type != nullptr) {
    *text_type = 2;  // notes text counts as body text
    if (selection_.anchor_block != kNotesTextBlock) {
      rc = s->GetTextType(uint32_t(uint16_t(selection_.anchor_block)), text_type);
    }
  }
  return rc;
}

QRESULT DXmlPowerPointFile::PostDataChange(const DPresSelection& old_range, uint32_t caret,
                                           uint32_t flags) {
  if (registry_ == nullptr) return kOk;
  auto* message = new (std::nothrow) DPowerPointDataChangeMessage();
  if (message == nullptr) return lndmErrMemoryError;
  message->slide = uint32_t(old_range.anchor_slide);
  message->block = uint32_t(uint16_t(old_range.anchor_block));
  message->start = uint32_t(std::min(old_range.anchor_offset, old_range.active_offset));
  message->end = uint32_t(std::max(old_range.anchor_offset, old_range.active_offset));
  message->caret = caret;
  message->redraw_end = caret;
  // Replacing offsets 5 to 9 with 3 characters puts the caret at 8, so the change is 8 - 9 = -1:
  // four characters became three.
  message->length_change = int32_t(caret) - int32_t(message->end);
  message->whole_replacement = (flags & 0x20) ? 1 : 0;
  QRESULT rc = registry_->Broadcast(kDataChannel, message);
  message->Release();
  return rc;
}

QRESULT DXmlPowerPointFile::InsertText(const char16_t* text, uint32_t count, uint32_t flags) {
  if (!generic_open_) return generalErrNotInitialized;
  // Read before the edit, as the slide is given an extra flag (0x10) when the text arrives outside
  // an open change.
  const bool change_open = generic_change_.change_kind() != 0;
  if (!selection_.IsSet() || selection_.anchor_block == kWholeSlideBlock ||
      selection_.anchor_slide != selection_.active_slide ||
      selection_.anchor_block != selection_.active_block)
    return kOk;
  DXmlPowerPointSlide* slide = nullptr;
  QRESULT rc = SelectedSlide(&slide, nullptr);
  if (rc != kOk || slide == nullptr) return rc;
  // Kept apart from range, which the slide may adjust: listeners are told of the range as it was
  // selected before the edit.
  const DPresSelection old_range = selection_;
  DPresSelection range = selection_;
  uint32_t inserted = 0;
  uint8_t title = 0;
  rc = slide->InsertText(&range, text, count, flags | (change_open ? 0 : 0x10), &inserted, &title);
  if (rc == kOk && title) UpdateTitle(slide->id(), slide);
  const bool whole = rc == kOk && AdjustChangeForNumbering(slide, range, text, inserted);
  slide->Release();
  if (rc != kOk) return rc;
  const uint32_t start = uint32_t(std::min(range.anchor_offset, range.active_offset));
  const uint32_t caret = start + inserted;
  DPresSelection after = selection_;
  after.anchor_offset = after.active_offset = int32_t(caret);
  rc = ApplySelection(after);
  if (rc == kOk) rc = whole ? PostBlockChange(old_range, 1) : PostDataChange(old_range, caret, flags);
  return rc;
}

QRESULT DXmlPowerPointFile::ReplaceAsChange(std::u16string text, uint32_t flags) {
  DXmlPowerPointSlide* slide = nullptr;
  int32_t type = 0;
  QRESULT rc = SelectedSlide(&slide, &type);
  if (rc != kOk || slide == nullptr) return rc;
  // The slide was needed only for its text type; InsertText looks it up again from the selection.
  slide->Release();
  // Titles take line breaks where the text has paragraph marks.
  if (type == 0 || type == 6) std::replace(text.begin(), text.end(), u'\r', u'\v');
  rc = BeginChange(kChangeText);
  if (rc == kOk) rc = InsertText(text.data(), uint32_t(text.size()), flags);
  QRESULT ended = EndChange();
  return rc != kOk ? rc : ended;
}

// Copied stays false with kOk when only a caret is set or no slide is selected. Cut relies on this
// to remove nothing that did not reach the clipboard.
QRESULT DXmlPowerPointFile::CopySelection(VFile* clipboard, bool* copied) {
  *copied = false;
  if (clipboard == nullptr) return lndmErrNULLPointer;
  if (selection_.anchor_offset == selection_.active_offset) return kOk;
  DXmlPowerPointSlide* slide = nullptr;
  QRESULT rc = SelectedSlide(&slide, nullptr);
  if (rc != kOk || slide == nullptr) return rc;
  char16_t* text = nullptr;
  uint32_t n = 0;
  rc = selection_.anchor_block == kNotesTextBlock
           ? slide->GetNotesText(&text, &n)
           : slide->GetText(uint32_t(uint16_t(selection_.anchor_block)), &text, &n);
  slide->Release();
  // The text is copied and its array freed before the result is tested, so a failed read does not
  // leak it.
  std::u16string all = text != nullptr ? std::u16string(text, n) : std::u16string();
  delete[] text;
  if (rc != kOk) return rc;
  return WriteSelectedText(clipboard, all, selection_, copied);
}

QRESULT DXmlPowerPointFile::Copy(VFile* clipboard) {
  bool copied = false;
  return CopySelection(clipboard, &copied);
}

QRESULT DXmlPowerPointFile::Cut(VFile* clipboard) {
  bool copied = false;
  QRESULT rc = CopySelection(clipboard, &copied);
  if (rc != kOk || !copied) return rc;
  // The change is open already: the removal joins it rather than opening an empty one.
  rc = BeginChange(kChangeText);
  // Inserting no characters over the selection is what removes it.
  if (rc == kOk) rc = InsertText(nullptr, 0, 0x02);
  QRESULT ended = EndChange();
  return rc != kOk ? rc : ended;
}

QRESULT DXmlPowerPointFile::Paste(VFile* clipboard) {
  if (clipboard == nullptr) return lndmErrNULLPointer;
  if (!selection_.IsSet() || selection_.anchor_block == kWholeSlideBlock) return kOk;
  uint32_t size = 0, got = 0;
  QRESULT rc = clipboard->GetSize(&size);
  if (rc != kOk || size < 2) return rc;
  std::vector<uint8_t> bytes(size);
  rc = clipboard->SeekTo(0);
  if (rc == kOk) rc = clipboard->Read(size, bytes.data(), &got);
  if (rc != kOk) return rc;
  std::u16string pasted;
  // Bytes are joined low byte first: 41 00 42 00 (hex) gives "AB". Only the bytes actually read
  // count, and an odd last byte is dropped.
  for (uint32_t i = 0; i + 1 < got; i += 2) pasted += char16_t(bytes[i] | (bytes[i + 1] << 8));
  return ReplaceAsChange(std::move(pasted), 0);
}

QRESULT DXmlPowerPointFile::ReplaceSelection(const VString& replacement) {
  std::u16string with;
  for (uint32_t i = 0; i < replacement.GetLength(); ++i) with += char16_t(replacement.GetCharAt(i));
  // Flag 0x20 passes through InsertText to PostDataChange, where it marks the message as a whole
  // replacement.
  return ReplaceAsChange(std::move(with), 0x20);
}

QRESULT DXmlPowerPointFile::ChangeParagraphLevels(uint32_t command, int32_t direction) {
  uint32_t bits = 0;
  QRESULT rc = GetCommandState(command, &bits);
  // A command that is not available now is no error: the call returns kOk and opens no change.
  if (rc != kOk || !(bits & command)) return rc;
  DXmlPowerPointSlide* slide = nullptr;
  rc = SelectedSlide(&slide, nullptr);
  if (rc != kOk || slide == nullptr) return rc;
  rc = BeginChange(kChangeLevel);
  if (rc == kOk) rc = slide->ChangeIndent(selection_, direction);
  slide->Release();
  // EndOpenChange rather than EndChange, as a BeginChange that failed may have left nothing open.
  // It also closes the change when ChangeIndent fails, and the earlier error is kept.
  QRESULT ended = EndOpenChange();
  if (rc == kOk) rc = ended;
  if (rc == kOk) rc = PostBlockChange(selection_, 1);
  return rc;
}

QRESULT DXmlPowerPointFile::IndentParagraphs() { return ChangeParagraphLevels(kCommandIndent, 1); }

QRESULT DXmlPowerPointFile::OutdentParagraphs() {
  return ChangeParagraphLevels(kCommandOutdent, -1);
}

QRESULT DXmlPowerPointFile::Undo() { return Replay(true); }

QRESULT DXmlPowerPointFile::Redo() { return Replay(false); }

}  // namespace slides
