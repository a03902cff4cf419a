// The binary model's object: construction and destruction, the queries of the model
// interface this layer answers, and the undo and redo of journalled steps.
#include "slides/ppt/DPowerPointFile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "common/DListenerRegistry.h"
#include "common/GeneralErrors.h"
#include "common/IQrnInflateStream.h"
#include "common/IQrnOleStreamStream.h"
#include "common/OleErrors.h"
#include "common/VFile.h"
#include "common/VString.h"
#include "slides/app/IPlatformExtender.h"
#include "slides/ppt/DPowerPointSlide.h"
#include "slides/ppt/PptRecords.h"

namespace slides {

// Answers queries on slides, selection, fonts, pictures and commands from tables held in memory,
// and moves the working stream back and forth through the journal's steps. GetSlide turns a table
// entry into a cached slide object, which the title, timing and command queries then share.
// StepJournal has the journal load a step, applies its entries through UndoRecordChanges or
// RedoRecordChanges, refreshes the slide objects and restores the selection saved with the step.
// SetSelection and StepJournal both end the open step first, so an edit in progress becomes a
// journalled step before either goes on.
DPowerPointFile::DPowerPointFile() { selection_.Clear(); }

// The slide objects go first, while the registry and the streams they were made with still exist.
// The model leaves its channel before its members are freed, so that no broadcast reaches a
// half-destroyed object, and the journal is deleted before the working stream.
DPowerPointFile::~DPowerPointFile() {
  DropSlideObjects();
  if (registry_ != nullptr) registry_->Remove(kModelChannel, this);
  delete journal_;
  delete saved_state_;
  if (ppt_stream_ != nullptr) ppt_stream_->Close();
  if (user_stream_ != nullptr) user_stream_->Close();
  delete ppt_stream_;
  delete user_stream_;
  if (shift_message_ != nullptr) shift_message_->Release();
  if (change_message_ != nullptr) change_message_->Release();
  if (redraw_message_ != nullptr) redraw_message_->Release();
  CloseStorage();
  delete document_;
}

// The count is not read after the delete, since it went with the object; the literal 0 tells the
// caller that the last reference is gone.
uint32_t DPowerPointFile::Release() {
  if (--ref_count_ != 0) return ref_count_;
  delete this;
  return 0;
}

namespace {

// A highlighted stretch inside one text block, with start <= end. When present is false there is
// nothing highlighted and the other fields mean nothing.
struct TextRange {
  bool present = false;
  int16_t slide = 0, block = 0;
  uint32_t start = 0, end = 0;
};

// An unset selection and a caret both give a range that is not present. The ends are put in order
// because a selection dragged backward has its active end first: anchor 12 and active 5 give 5 to
// 12.
TextRange RangeOf(const DPresSelection& s) {
  TextRange r;
  if (!s.IsSet() || s.IsCaret()) return r;
  r.present = true;
  r.slide = s.anchor_slide;
  r.block = s.anchor_block;
  r.start = uint32_t(std::min(s.anchor_offset, s.active_offset));
  r.end = uint32_t(std::max(s.anchor_offset, s.active_offset));
  return r;
}

}  // namespace

// Without a registry there is nobody to tell, which counts as success. The reference made here is
// given up after the broadcast, whatever the broadcast returned.
QRESULT DPowerPointFile::SendSelectionChange(const TextRangeMessageFields& r) {
  if (registry_ == nullptr) return kOk;
  auto* message = new (std::nothrow) DSelectionChangeMessage();
  if (message == nullptr) return lndmErrMemoryError;
  message->start_slide = message->end_slide = r.slide;
  message->start_block = message->end_block = r.block;
  message->start_offset = r.start;
  message->end_offset = r.end;
  QRESULT rc = registry_->Broadcast(kSelectionChannel, message);
  message->Release();
  return rc;
}

// SetSelection sends state 0 for the caret that goes away and state 1 for the one that appears.
// The position comes from the anchor, which is enough as only carets are sent.
QRESULT DPowerPointFile::SendCursorChange(uint32_t state, const DPresSelection& at) {
  if (registry_ == nullptr) return kOk;
  auto* message = new (std::nothrow) DCursorChangeMessage();
  if (message == nullptr) return lndmErrMemoryError;
  message->state = state;
  message->slide = at.anchor_slide;
  message->block = at.anchor_block;
  message->offset = uint32_t(at.anchor_offset);
  QRESULT rc = registry_->Broadcast(kSelectionChannel, message);
  message->Release();
  return rc;
}

// Tells listeners only what has to be repainted: the old caret goes, a range in another block is
// given up, then the stretch that differs between old and new is sent, and last the new caret
// appears. The steps in between depend on selection_ still holding the old value.
QRESULT DPowerPointFile::SetSelection(const DPresSelection& selection) {
  // Checked before anything is sent: a refused selection changes nothing on screen either.
  if (selection.IsSet()) {
    if (selection.anchor_slide < 0 || size_t(selection.anchor_slide) >= slides_.size()) {
      return lndmErrSelectionOutOfRange;
    }
  }
  QRESULT rc = kOk;
  const DPresSelection& n = selection;
  // Sent first, while selection_ still holds the place where the caret stands.
  if (selection_.IsSet() && selection_.IsCaret()) rc = SendCursorChange(0, selection_);
  if (rc == kOk && selection_.IsSet() &&
      (selection_.anchor_slide != n.anchor_slide || selection_.anchor_block != n.anchor_block)) {
    // One message names one slide and one block, so a range in another block needs a message of
    // its own. Clearing selection_ before sending makes the comparison below see an empty old
    // selection, so that the whole new range is then reported.
    TextRange lost = RangeOf(selection_);
    selection_.Clear();
    if (lost.present) rc = SendSelectionChange({lost.slide, lost.block, lost.start, lost.end});
  }
  if (rc != kOk) return rc;
  TextRange changed;
  const DPresSelection& o = selection_;
  bool old_empty = !o.IsSet() || o.IsCaret();
  bool new_empty = !n.IsSet() || n.IsCaret();
  if (old_empty) {
    // Nothing was highlighted before, so the new range is the whole change; it is not present if
    // the new selection is a caret or unset.
    changed = RangeOf(n);
  } else if (!n.IsSet()) {
    changed = RangeOf(o);
  } else if (n.IsCaret()) {
    // A range that collapses to a caret has to lose all of its highlight.
    changed = RangeOf(o);
  } else if (!new_empty && o.anchor_offset != n.anchor_offset) {
    // The anchor moved, so the smallest stretch that covers both ranges is sent: going from 2-6 to
    // 4-9 reports 2-9.
    changed.present = true;
    changed.slide = n.anchor_slide;
    changed.block = n.anchor_block;
    changed.start = uint32_t(std::min(std::min(o.anchor_offset, o.active_offset),
                                      std::min(n.anchor_offset, n.active_offset)));
    changed.end = uint32_t(std::max(std::max(o.anchor_offset, o.active_offset),
                                    std::max(n.anchor_offset, n.active_offset)));
  } else if (!new_empty && o.active_offset != n.active_offset) {
    // Only the active end moved, as when a selection is extended: with the anchor at 3 and the
    // active end going from 8 to 12, just 8-12 is reported.
    changed.present = true;
    changed.slide = n.anchor_slide;
    changed.block = n.anchor_block;
    changed.start = uint32_t(std::min(o.active_offset, n.active_offset));
    changed.end = uint32_t(std::max(o.active_offset, n.active_offset));
  }
  // The open step is ended first, so that it records the selection after its change.
  if (journal_ != nullptr && !undo_redo_) rc = journal_->BeginStep(0);
  if (rc != kOk) return rc;
  // Stored only after the differences are worked out, because o refers to selection_ itself, and
  // before the messages below, so that a listener calling GetSelection gets the new value.
  selection_ = n;
  if (changed.present) {
    rc = SendSelectionChange({changed.slide, changed.block, changed.start, changed.end});
  }
  if (rc == kOk && n.IsSet() && n.IsCaret()) rc = SendCursorChange(1, n);
  return rc;
}

QRESULT DPowerPointFile::GetSelection(DPresSelection* selection) {
  if (selection == nullptr) return lndmErrNULLPointer;
  *selection = selection_;
  return kOk;
}

QRESULT DPowerPointFile::GetSlideCount(int16_t* count) {
  if (count == nullptr) return lndmErrNULLPointer;
  *count = int16_t(slides_.size());
  return kOk;
}

// Here index is the zero-based place in the show, while the id is the lasting name that GetSlide
// takes.
QRESULT DPowerPointFile::GetSlideIdAt(uint32_t index, int32_t* id) {
  if (id == nullptr) return lndmErrNULLPointer;
  if (index >= slides_.size()) return lndmErrSlideNotFound;
  *id = slides_[index].persist.slide_id;
  return kOk;
}

// Negative ids name masters, the others slides. The id must be in the current table even when an
// object for it is cached. The caller gets a reference of its own and has to release it; a second
// call for the same id returns the same object.
QRESULT DPowerPointFile::GetSlide(int32_t id, ISlide** slide) {
  if (slide == nullptr) return lndmErrNULLPointer;
  *slide = nullptr;
  const std::vector<DSlideEntry>& table = id < 0 ? masters_ : slides_;
  if (table.empty()) return lndmErrNoSlidePersistInfo;
  for (const DSlideEntry& e : table) {
    if (e.persist.slide_id != id) continue;
    for (const auto& cached : slide_objects_) {
      if (cached.first == id) {
        cached.second->AddRef();
        *slide = cached.second;
        return kOk;
      }
    }
    auto* made = new (std::nothrow) DPowerPointSlide();
    if (made == nullptr) return lndmErrMemoryError;
    // Each object gets just the text references that belong to its slide, as pairs of offset and
    // reference.
    std::vector<std::pair<uint32_t, uint32_t>> references;
    for (const DTextReference& r : text_refs_) {
      if (r.slide_id == id) references.push_back({r.offset, r.reference});
    }
    QRESULT rc = made->Init(this, registry_, e.persist_offset, &references);
    if (rc == kOk) {
      try {
        // Growing the vector can throw, and this interface reports by result code, so the
        // exception is turned into one here; the object is then released below.
        slide_objects_.push_back({id, made});
      } catch (const std::bad_alloc&) {
        rc = lndmErrMemoryError;
      }
    }
    if (rc != kOk) {
      made->Release();
      return rc;
    }
    // The reference the object was made with now belongs to the cache; this one is the caller's.
    made->AddRef();
    *slide = made;
    return kOk;
  }
  return lndmErrSlideNotFound;
}

// Gives up the cache's references only: an object that a caller still holds lives on, but the next
// GetSlide for its id makes a new one.
void DPowerPointFile::DropSlideObjects() {
  for (auto& cached : slide_objects_) cached.second->Release();
  slide_objects_.clear();
}

// A slide without a title block is no error: the result is kOk with an empty title. The text from
// GetText is an array this method has to free, and it does so whether or not the title could be
// set.
QRESULT DPowerPointFile::GetSlideTitle(int32_t id, VString* title) {
  if (title == nullptr) return lndmErrNULLPointer;
  title->Clear();
  ISlide* slide = nullptr;
  QRESULT rc = GetSlide(id, &slide);
  if (rc != kOk) return rc;
  int32_t block = -1;
  if (slide->GetTitleBlockIndex(&block) == kOk && block >= 0) {
    char16_t* text = nullptr;
    uint32_t count = 0;
    rc = slide->GetText(uint32_t(block), &text, &count);
    if (rc == kOk && count > 0) rc = title->SetWide(text, count, kVStringUtf16LE);
    delete[] text;
  }
  slide->Release();
  return rc;
}

QRESULT DPowerPointFile::GetAdvanceTime(int32_t id, int32_t* milliseconds) {
  if (milliseconds == nullptr) return lndmErrNULLPointer;
  ISlide* slide = nullptr;
  QRESULT rc = GetSlide(id, &slide);
  if (rc != kOk) return rc;
  // The cast holds because GetSlide puts only DPowerPointSlide objects into the cache.
  rc = static_cast<DPowerPointSlide*>(slide)->GetAdvanceTime(milliseconds);
  slide->Release();
  return rc;
}

// Both results are zero-based, while the stored ends count from one and 32766 leaves an end at its
// default. With ten slides, bit 4 set, first 3 and last 32766, the range is 2 to 9. With no slides
// and the bit clear, last is -1.
QRESULT DPowerPointFile::GetShowRange(int16_t* first, int16_t* last) {
  int16_t f = 0, l = int16_t(slides_.size() - 1);
  if (show_flags_ & 4) {
    if (show_first_ != 32766) f = int16_t(show_first_ - 1);
    if (show_last_ != 32766) l = int16_t(show_last_ - 1);
  }
  if (first != nullptr) *first = f;
  if (last != nullptr) *last = l;
  return kOk;
}

// The last argument counts bytes, not characters. A buffer under 68 bytes is filled as far as it
// goes and lndmErrBufferTooSmall is returned, with the other results already set.
QRESULT DPowerPointFile::GetFontEntity(uint32_t index, int16_t* charset, int16_t* pitch,
                                       int16_t* family, char16_t* face, uint16_t bytes) {
  if (index >= fonts_.size()) return lndmErrInvalidFontIndex;
  const DFontEntry& f = fonts_[index];
  if (charset != nullptr) *charset = f.charset;
  // One byte packs both values, pitch in the low two bits and family from bit 4 up: 0x22 gives
  // pitch 2 and family 2.
  if (pitch != nullptr) *pitch = int16_t(f.pitch_family & 3);
  if (family != nullptr) *family = int16_t(f.pitch_family >> 4);
  if (face != nullptr) {
    uint8_t name[68] = {};
    memcpy(name, f.face, sizeof(f.face));
    uint32_t n = bytes < 68 ? bytes : 68;
    memcpy(face, name, n);
    if (bytes < 68) return lndmErrBufferTooSmall;
  }
  return kOk;
}

// Returns a stream over the picture's bytes inside the pictures stream, wrapped in an inflater for
// metafiles; the caller releases it. The kind is 0 until everything has succeeded.
QRESULT DPowerPointFile::GetPicture(uint32_t index, uint16_t* kind, IQrnStream** stream) {
  if (index >= pictures_.size()) return lndmErrInvalidPictureIndex;
  if (kind != nullptr) *kind = 0;
  if (stream == nullptr) return lndmErrNULLPointer;
  *stream = nullptr;
  const DPictureEntry& e = pictures_[index];
  if (e.length == 0 || pictures_stream_ == nullptr || platform_ == nullptr) {
    return generalErrInvalidParameter;
  }
  // Kinds by record instance; the blip data follows its identifier (two when the instance's
  // low bit is set), a tag byte for bitmaps and a 34-byte header for metafiles, which are
  // stored deflated.
  uint16_t picture_kind = 0;
  uint32_t skip = 0;
  // The instance sits above the low four bits, and masking its lowest bit lets one case serve both
  // identifier counts. A ver_inst of 0x46B0 has instance 0x46B, matches 0x46A as kind 3, and its
  // set low bit gives 32 identifier bytes.
  switch ((e.ver_inst >> 4) & 0xFFFE) {
    case 0x7A8: picture_kind = 2; skip = 1; break;
    case 0x46A: picture_kind = 3; skip = 1; break;
    case 0x6E0: picture_kind = 4; skip = 1; break;
    case 0x216: picture_kind = 5; skip = 34; break;
    case 0x3D4: picture_kind = 6; skip = 34; break;
    case 0x542: picture_kind = 7; skip = 34; break;
    default: return generalErrInvalidParameter;
  }
  const uint32_t identifiers = ((e.ver_inst >> 4) & 1) ? 32 : 16;
  // Summed in 64 bits so that a large offset or length from the file cannot wrap round and pass
  // the check below. That check also refuses a record too short to hold anything after its
  // identifiers and header.
  const uint64_t start = uint64_t{e.offset} + kRecordHeaderSize + identifiers + skip;
  const uint64_t end = uint64_t{e.offset} + kRecordHeaderSize + e.length;
  if (start >= end || end > pictures_size_) return oleErrCorruptFile;
  IQrnOleStreamStream* window = nullptr;
  QRESULT rc = platform_->CreateOleStream(&window);
  if (rc == kOk && window == nullptr) rc = lndmErrMemoryError;
  if (rc == kOk) rc = window->SetSource(pictures_stream_, int32_t(start), int32_t(end));
  if (rc == kOk && skip == 34) {
    IQrnInflateStream* inflater = nullptr;
    rc = platform_->CreateZlibStream(&inflater);
    if (rc == kOk && inflater == nullptr) rc = lndmErrMemoryError;
    if (rc == kOk) rc = inflater->SetSource(window);
    // From here the caller is to get the inflater alone, so this method's reference to the window
    // is dropped whether or not the inflater was set up.
    window->Release();
    window = nullptr;
    if (rc != kOk) {
      if (inflater != nullptr) inflater->Release();
      return rc;
    }
    *stream = inflater;
  } else if (rc == kOk) {
    *stream = window;
    window = nullptr;
  }
  if (window != nullptr) window->Release();
  if (rc == kOk && kind != nullptr) *kind = picture_kind;
  return rc;
}

// The first id is the run of decimal digits at the start of prefix_: "12ab" gives 12, and no
// leading digit gives 0.
QRESULT DPowerPointFile::GetSessionIds(int32_t ids[2]) {
  if (ids == nullptr) return kOk;
  int32_t id = 0;
  for (const char* p = prefix_; *p >= '0' && *p <= '9'; p++) id = id * 10 + (*p - '0');
  ids[0] = id;
  ids[1] = int32_t(check_value_);
  return kOk;
}

// Not a mere query: it ends the open step, which writes it to the journal, so that CanUndo counts
// the edit in progress too. If that fails, the error is returned with pending at 0.
QRESULT DPowerPointFile::HasPendingChanges(uint8_t* pending) {
  if (pending == nullptr) return lndmErrNULLPointer;
  *pending = 0;
  if (journal_ == nullptr) return kOk;
  QRESULT rc = journal_->BeginStep(0);
  if (rc == kOk) *pending = journal_->CanUndo() ? 1 : 0;
  return rc;
}

// Bits are only added to what the caller passed in, never cleared, so the caller sets the starting
// value.
QRESULT DPowerPointFile::GetCommandState(uint32_t asked, uint32_t* bits) {
  if (bits == nullptr) return lndmErrNULLPointer;
  if (journal_ == nullptr) return kOk;
  // An open step counts as undoable although it is not in the journal yet, since StepJournal ends
  // it before it looks for a step to undo.
  if ((asked & kCommandUndo) && (journal_->CanUndo() || journal_->StepOpen())) {
    *bits |= kCommandUndo;
  }
  if ((asked & kCommandRedo) && journal_->CanRedo() && !journal_->StepOpen()) {
    *bits |= kCommandRedo;
  }
  // The last remaining slide cannot be deleted.
  if ((asked & kCommandDeleteSlide) && slides_.size() > 1) *bits |= kCommandDeleteSlide;
  if ((asked & kCommandCutCopy) && selection_.anchor_offset != selection_.active_offset) {
    *bits |= kCommandCutCopy;
  }
  if ((asked & (kCommandIndent | kCommandOutdent)) && selection_.IsSet() &&
      selection_.anchor_block != 0x4000 && uint16_t(selection_.anchor_block) != kNotesBlock &&
      selection_.anchor_slide >= 0 && size_t(selection_.anchor_slide) < slides_.size()) {
    // Only body text takes levels.
    ISlide* slide = nullptr;
    // Stays -1 if the slide or its text type cannot be had, which matches no body type and leaves
    // both indent commands off.
    int32_t type = -1;
    if (GetSlide(slides_[size_t(selection_.anchor_slide)].persist.slide_id, &slide) == kOk) {
      slide->GetTextType(uint32_t(selection_.anchor_block), &type);
      slide->Release();
    }
    if (type == kTextTypeBody || type == kTextTypeHalfBody || type == kTextTypeQuarterBody) {
      *bits |= asked & (kCommandIndent | kCommandOutdent);
    }
  }
  return kOk;
}

// The stream stays the model's property: the destructor closes and deletes it.
QRESULT DPowerPointFile::GetWorkingStream(VFile** stream) {
  if (stream == nullptr || ppt_stream_ == nullptr) return lndmErrNULLPointer;
  *stream = ppt_stream_;
  return kOk;
}

QRESULT DPowerPointFile::GetChangeJournal(DPowerPointChange** journal) {
  if (journal == nullptr || journal_ == nullptr) return lndmErrNULLPointer;
  *journal = journal_;
  return kOk;
}

QRESULT DPowerPointFile::GetSlideSize(int32_t* width, int32_t* height) {
  if (width != nullptr) *width = document_atom_[0];
  if (height != nullptr) *height = document_atom_[1];
  return kOk;
}

QRESULT DPowerPointFile::SetMasterStyleOffset(uint32_t type, uint32_t offset) {
  if (type > 8) return lndmErrInvalidStyleIndex;
  master_style_[type] = offset;
  return kOk;
}

QRESULT DPowerPointFile::GetMasterStyleOffset(uint32_t type, uint32_t* offset) {
  if (type > 8) return lndmErrInvalidStyleIndex;
  if (offset != nullptr) *offset = master_style_[type];
  return kOk;
}

// Extension offsets are kept apart from the plain style offsets but use the same type numbers, 0
// to 8.
QRESULT DPowerPointFile::SetMasterStyleExtensionOffset(uint32_t type, uint32_t offset) {
  if (type > 8) return lndmErrInvalidStyleIndex;
  master_style9_[type] = offset;
  return kOk;
}

// Searches slides, then masters, but not notes pages. The caller owns the copy it gets, and
// changes to that copy do not reach the tables.
QRESULT DPowerPointFile::GetSlidePersist(uint32_t offset, DSlidePersist** persist) {
  if (persist == nullptr) return lndmErrNULLPointer;
  for (const std::vector<DSlideEntry>* table : {&slides_, &masters_}) {
    for (const DSlideEntry& e : *table) {
      if (e.persist_offset != offset) continue;
      *persist = new (std::nothrow) DSlidePersist(e.persist);
      return *persist == nullptr ? lndmErrMemoryError : kOk;
    }
  }
  return lndmErrSlideNotFound;
}

QRESULT DPowerPointFile::FindNotesPersist(int32_t slide_id, uint32_t* offset,
                                          DSlidePersist** persist) {
  // A slide without a notes page is a code of its own, with nothing a caller could take for a
  // record's offset: offset 0 is the stream's first record.
  if (offset != nullptr) *offset = 0;
  if (persist != nullptr) *persist = nullptr;
  // The notes atom of each notes page names its slide.
  for (const DSlideEntry& e : notes_) {
    uint32_t at = 0;
    // A notes page that cannot be found or read is passed over, so that one bad page does not hide
    // the notes of the other slides.
    if (LookupPersist(e.persist.persist_id, &at, nullptr) != kOk) continue;
    uint16_t type = 0;
    uint32_t id = 0;
    if (ReadRecordHeader(ppt_stream_, at + kRecordHeaderSize, nullptr, &type, nullptr) != kOk ||
        type != kRtNotesAtom) {
      continue;
    }
    // Skips the page's own header and that of the atom inside it, to the atom's first field, the
    // slide id. With eight-byte headers and a page at 1000, the atom starts at 1008 and the id is
    // read at 1016.
    if (ppt_stream_->SeekTo(at + 2 * kRecordHeaderSize) != kOk ||
        ppt_stream_->ReadUInt32(&id) != kOk || int32_t(id) != slide_id) {
      continue;
    }
    // This is the offset of the page's persist entry in the table, not that of the notes page
    // itself, which is in at.
    if (offset != nullptr) *offset = e.persist_offset;
    if (persist != nullptr) {
      *persist = new (std::nothrow) DSlidePersist(e.persist);
      if (*persist == nullptr) return lndmErrMemoryError;
    }
    return kOk;
  }
  return lndmErrNoteNotFound;
}

// Each entry is one of three cases: a record the step deleted is inserted again, one it created is
// deleted, and one it changed gets its old bytes back. Bits 0x0C in the result tell StepJournal
// that slide-persist records came or went, so the slide tables must be read again.
QRESULT DPowerPointFile::UndoRecordChanges(uint32_t* result_flags) {
  uint32_t flags = 0;
  // In index order: the journal's shift rule moves the later entries as earlier ones are
  // undone, so each entry is read afresh.
  for (size_t k = 0; k < journal_->entries().size(); k++) {
    const DChangeEntry& e = journal_->entries()[k];
    QRESULT rc = kOk;
    if (e.new_length == kNoRecord) {
      // A record that existed neither before nor after the step describes no change, so the entry
      // is refused before the stream is touched for it.
      if (e.old_length == kNoRecord) return lndmErrInvalidChangeData;
      rc = InsertRecord(e.offset, e.old_ver_inst, e.old_type, uint32_t(e.old_length),
                        e.old_data.data());
      if (e.old_type == kRtSlidePersistAtom) flags |= 0x0C;
    } else if (e.old_length == kNoRecord) {
      if (e.new_type == kRtSlide || e.new_type == kRtNotes) {
        // The bookkeeping is undone before the record is deleted, while e.offset and the length
        // still describe the container in the stream.
        rc = UntrackRecordsIn(e.offset, uint32_t(e.new_length));
      }
      if (rc == kOk && (e.flags & kEntryPersistId)) rc = RemovePersistEntry(e.offset);
      if (e.new_type == kRtSlidePersistAtom) flags |= 0x0C;
      if (rc == kOk) rc = DeleteRecord(e.offset);
    } else {
      // Only the differing middle is swapped: the new length is what stands there now, the old
      // length what replaces it. If "abXYcd" became "abZcd", data start is 2 and one byte gives
      // way to two. Type 0 is passed when the entry kept no old header.
      rc = ReplaceRecordBytes(e.offset, e.data_start, uint32_t(e.new_length),
                              uint32_t(e.old_length), e.old_data.data(),
                              (e.flags & kEntryOldHeader) ? e.old_type : 0, e.old_ver_inst);
    }
    if (rc != kOk) return rc;
  }
  flags |= 1;
  if (result_flags != nullptr) *result_flags = flags;
  return kOk;
}

// The mirror of UndoRecordChanges, also in index order: the new state is written where undo writes
// the old one.
QRESULT DPowerPointFile::RedoRecordChanges(uint32_t* result_flags) {
  uint32_t flags = 0;
  for (const DChangeEntry& e : journal_->entries()) {
    QRESULT rc = kOk;
    if (e.new_length == kNoRecord) {
      if (e.old_length == kNoRecord) return lndmErrInvalidChangeData;
      if (e.old_type == kRtSlidePersistAtom) flags |= 0x0C;
      rc = DeleteRecord(e.offset);
    } else if (e.old_length == kNoRecord) {
      uint32_t size = 0;
      ppt_stream_->GetSize(&size);
      if ((e.new_type == kRtSlide || e.new_type == kRtNotes) && e.offset == size) {
        // A container the session appended stands after every other record: written at the
        // end again, without growing the container that ends there.
        rc = AppendRecord(e.new_ver_inst, e.new_type, uint32_t(e.new_length), e.new_data.data());
      } else {
        rc = InsertRecord(e.offset, e.new_ver_inst, e.new_type, uint32_t(e.new_length),
                          e.new_data.data());
      }
      if (rc == kOk && (e.new_type == kRtSlide || e.new_type == kRtNotes)) {
        // Tracking follows the insertion, the reverse of undo's order, because the container has
        // to be in the stream before its records can be tracked.
        rc = TrackSlideRecords(e.offset);
      }
      if (rc == kOk && (e.flags & kEntryPersistId)) rc = AddPersistEntry(e.offset, e.persist_id);
      if (e.new_type == kRtSlidePersistAtom) flags |= 0x0C;
    } else {
      // The lengths trade places compared with undo: the old bytes are in the stream now and the
      // new ones go in.
      rc = ReplaceRecordBytes(e.offset, e.data_start, uint32_t(e.old_length),
                              uint32_t(e.new_length), e.new_data.data(),
                              (e.flags & kEntryNewHeader) ? e.new_type : 0, e.new_ver_inst);
    }
    if (rc != kOk) return rc;
  }
  flags |= 1;
  if (result_flags != nullptr) *result_flags = flags;
  return kOk;
}

// Header and body go out in a single write at the end of the stream, and no enclosing record's
// length is changed. The body may be null when length is 0.
QRESULT DPowerPointFile::AppendRecord(uint16_t ver_inst, uint16_t type, uint32_t length,
                                      const uint8_t* body) {
  uint32_t size = 0;
  QRESULT rc = ppt_stream_->GetSize(&size);
  std::vector<uint8_t> bytes;
  AppendRecordHeader(&bytes, ver_inst, type, length);
  if (length > 0) bytes.insert(bytes.end(), body, body + length);
  if (rc == kOk) rc = ppt_stream_->SeekTo(size);
  if (rc == kOk) rc = ppt_stream_->Write(uint32_t(bytes.size()), bytes.data(), nullptr);
  return rc;
}

// Undoes or redoes one user action, which may be several journal steps. With nothing to undo or
// redo it returns kOk and sends no redraw.
QRESULT DPowerPointFile::StepJournal(bool undo) {
  if (journal_ == nullptr) return lndmErrNULLPointer;
  QRESULT rc = journal_->BeginStep(0);
  if (rc != kOk || !(undo ? journal_->CanUndo() : journal_->CanRedo())) return rc;
  // While this is set, SetSelection leaves the journal alone, so a selection set during the replay
  // cannot begin or end a step.
  undo_redo_ = 1;
  // A group goes back to its first step and forward to its last.
  uint8_t group_end = undo ? kStepGroupFirst : kStepGroupLast;
  uint8_t kind = 0;
  // An action of 600 entries lies in the journal as at least three steps. Undo starts at the last
  // of them and repeats until it has handled the one marked kStepGroupFirst; redo runs the other
  // way to kStepGroupLast. A step without kStepGrouped ends the loop after one round.
  do {
    rc = undo ? journal_->PrepareUndo() : journal_->PrepareRedo();
    // Copied because the loop's condition needs it after ClearStep has run.
    kind = journal_->kind();
    uint32_t flags = 0;
    // The low five bits hold the kind and the upper three the group marks: 0x85 is a grouped step
    // whose kind is 5, a reorder.
    if (rc == kOk && (kind & 0x1F) == kStepReorder) {
      rc = ReplayReorder(undo);
    } else if (rc == kOk) {
      rc = undo ? UndoRecordChanges(&flags) : RedoRecordChanges(&flags);
    }
    // A slide-persist record inserted or removed: the tables are read again and every slide
    // is asked afresh; otherwise the cached slides read their changed records again (a
    // reorder has done both already).
    if (rc == kOk && (kind & 0x1F) != kStepReorder) {
      if (flags & 0x0C) {
        DropSlideObjects();
        rc = ReadSlideTables();
      } else {
        rc = ReloadSlideObjects();
      }
    }
    // Set directly instead of through SetSelection, so no selection or caret messages go out for
    // the single pieces; the redraw at the end covers them.
    if (rc == kOk) selection_ = undo ? journal_->selection_before() : journal_->selection_after();
    // The loaded step is cleared even when the replay failed, and the earlier error is the one
    // that is returned.
    QRESULT cleared = journal_->ClearStep();
    if (rc == kOk) rc = cleared;
  } while (rc == kOk && (kind & kStepGrouped) && !(kind & group_end) &&
           (undo ? journal_->CanUndo() : journal_->CanRedo()));
  undo_redo_ = 0;
  // One redraw serves the whole group, and only once every piece of it has been replayed.
  if (rc == kOk && registry_ != nullptr) rc = registry_->Broadcast(kDataChannel, redraw_message_);
  return rc;
}

}  // namespace slides
