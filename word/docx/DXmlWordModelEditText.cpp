// DXmlWordModel: the text and formatting hooks of the model base's edits.  The story part
// writes each change into its XML (the paragraph table, the offsets and the story length follow
// there); this file keeps the reference, text, field, bookmark and editable plexes in step and
// records the change in the change journal and the change message.  Every object journals its
// own part, so undo, redo and recovery replay them without code here.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/doc/DFieldPlexes.h"
#include "word/doc/DShapeMgr.h"
#include "word/docx/DXmlByteCache.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/DXmlEditablePlex.h"
#include "word/docx/DXmlNumbersPart.h"
#include "word/docx/DXmlRefDocPart.h"
#include "word/docx/DXmlWordModel.h"
#include "word/docx/DocxErrors.h"
#include "word/model/DBkmk.h"
#include "word/model/DChangeJournal.h"
#include "word/model/DCharFormat.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/DLvc.h"
#include "word/model/DParaFormat.h"
#include "word/model/DPointPlex.h"
#include "word/model/DRangePlex.h"
#include "word/model/DStoryMap.h"
#include "word/model/EditSupport.h"

namespace word {

namespace {

// Selections can run backwards. The copy returned has anchor at or below active, so {9, 4} comes
// back as {4, 9} and the unsigned length active - anchor cannot wrap.
DSelectionPair Ordered(DSelectionPair pair) {
  if (pair.anchor > pair.active) std::swap(pair.anchor, pair.active);
  return pair;
}

// A part's buffer (malloc'ed) handed to the model base, which frees with delete[].
QRESULT HandOver(uint8_t* bytes, uint32_t length, uint8_t** out, uint32_t* out_length) {
  *out = nullptr;
  *out_length = 0;
  // Takes over bytes on every path, so a caller must not free them after the call. Null or empty
  // input is no error: the outputs stay null and 0 and the answer is kOk.
  if (bytes == nullptr || length == 0) {
    std::free(bytes);
    return kOk;
  }
  *out = new (std::nothrow) uint8_t[length];
  if (*out == nullptr) {
    std::free(bytes);
    return docxErrOutOfMemory;
  }
  std::memcpy(*out, bytes, length);
  *out_length = length;
  std::free(bytes);
  return kOk;
}

}  // namespace

// Returns from the calling method, so it fits only methods that answer a QRESULT. Methods with
// output parameters clear them first, so that an early return still leaves them defined.
#define QRN_XML_EDITABLE                                                                       \
  do {                                                                                         \
    if (lvc_ == nullptr || GetStoryMap() == nullptr || GetChangeJournal() == nullptr ||        \
        main_part_ == nullptr)                                                                 \
      return generalErrNotInitialized;                                                         \
  } while (0)

// The ranges in these plexes are kept in story positions, unlike the reference plexes. Stories
// without such a plex give null, which callers must test for.
DRangePlex* DXmlWordModel::GetStoryTextPlex(uint32_t story) const {
  switch (story) {
    case kStoryFootnotes:
      return footnote_texts_;
    case kStoryAnnotations:
      return comment_texts_;
    case kStoryEndnotes:
      return endnote_texts_;
    case kStoryTextBoxes:
      return text_box_texts_;
    default:
      return nullptr;
  }
}

// The slots run footnotes, endnotes, comments, which is not the order of the cases in
// GetStoryTextPlex. Text boxes give null here although they do have a text plex.
DXmlRefDocPart* DXmlWordModel::NoteStoryPart(uint32_t story) const {
  switch (story) {
    case kStoryFootnotes:
      return note_parts_[0];
    case kStoryEndnotes:
      return note_parts_[1];
    case kStoryAnnotations:
      return note_parts_[2];
    default:
      return nullptr;
  }
}

// Decides whether a text change goes on in the open change record or needs a new one. With no edit
// open it starts a kEditText record; otherwise the change must be in the same story and touch the
// point where the record left off.
QRESULT DXmlWordModel::StartTextRecord(uint32_t start, uint32_t end, bool deleting) {
  DChangeJournal* journal = GetChangeJournal();
  if (!IsEditOpen()) return StartChangeRecord(kEditText);
  const DChangeRecord& record = journal->GetRecord();
  const uint32_t story = GetStoryMap()->GetStory();
  if (record.story == story) {
    // A record without a start has no position to compare yet, so the first change in this story
    // joins it wherever it falls.
    if (record.start == kNoStart) return kOk;
    // The point is where the last change ended: a record from 100 with 5 inserted and none deleted
    // gives 105, so typing at 105 goes on and typing at 103 starts a new record. The 64-bit sum
    // keeps the subtraction from wrapping.
    const int64_t point = int64_t{record.start} + record.inserted - record.deleted;
    if (!deleting && point == start) return kOk;
    // Deleting backwards goes on in the record while it stays in one paragraph.
    if (deleting && point == end) {
      uint32_t first = 0;
      uint32_t last = 0;
      // The range's end is exclusive and may already be the next paragraph's start, so the last
      // deleted character, end - 1, is what finds the paragraph.
      QRESULT result = lvc_->GetAtPosition(end > start ? end - 1 : end, &first, &last, nullptr);
      if (result != kOk) return result;
      if (start >= first) return kOk;
    }
  }
  // The new record keeps the kind of the open one, so a table edit that touches a second place
  // stays a table edit.
  return StartChangeRecord(record.kind);
}

// Moves everything behind an insertion. Comment, note and text box references, bookmarks and
// editable ranges take the document position; fields and story texts take the story position, and
// mixing the two would move the wrong entries. The first failure stops the remaining shifts.
QRESULT DXmlWordModel::ShiftStructures(uint32_t position, uint32_t story_position, int32_t count) {
  QRESULT result = kOk;
  for (DPointPlex* plex : {static_cast<DPointPlex*>(comment_refs_), static_cast<DPointPlex*>(footnote_refs_),
                           static_cast<DPointPlex*>(endnote_refs_), static_cast<DPointPlex*>(text_box_refs_)}) {
    if (result == kOk && plex != nullptr) result = plex->ShiftFrom(position, count);
  }
  if (result == kOk && bookmarks_ != nullptr) result = bookmarks_->ShiftFrom(position, count);
  DFld* fields = GetFieldPlex(GetStoryMap()->GetStory());
  if (result == kOk && fields != nullptr) result = fields->ShiftFrom(story_position, count);
  if (result == kOk && editable_ != nullptr) result = editable_->ShiftFrom(position, count);
  if (result != kOk) return result;
  GetChangeJournal()->AddInserted(position, static_cast<uint32_t>(count));
  DRangePlex* texts = GetStoryTextPlex(GetStoryMap()->GetStory());
  return texts != nullptr ? texts->ShiftFrom(story_position, count) : kOk;
}

// The deletion counterpart of ShiftStructures, with the same split between document and story
// positions. Both ranges must be worked out before the text goes, and the journal gets the
// deletion only once each plex has accepted it.
QRESULT DXmlWordModel::DeleteFromStructures(uint32_t start, uint32_t end, uint32_t story_start,
                                            uint32_t story_end) {
  QRESULT result = kOk;
  for (DPointPlex* plex : {static_cast<DPointPlex*>(comment_refs_), static_cast<DPointPlex*>(footnote_refs_),
                           static_cast<DPointPlex*>(endnote_refs_), static_cast<DPointPlex*>(text_box_refs_)}) {
    if (result == kOk && plex != nullptr) result = plex->DeleteRange(start, end);
  }
  if (result == kOk && bookmarks_ != nullptr) result = bookmarks_->DeleteRange(start, end);
  DFld* fields = GetFieldPlex(GetStoryMap()->GetStory());
  if (result == kOk && fields != nullptr) result = fields->DeleteRange(story_start, story_end);
  if (result == kOk && editable_ != nullptr) result = editable_->DeleteRange(start, end);
  DRangePlex* texts = GetStoryTextPlex(GetStoryMap()->GetStory());
  if (result == kOk && texts != nullptr) result = texts->DeleteRange(story_start, story_end);
  if (result != kOk) return result;
  ForgetCachedRanges();
  GetChangeJournal()->AddDeleted(start, end);
  return kOk;
}

// Rebuilds one paragraph's entry in lvc_ from its current properties, for any position inside the
// paragraph. The properties must already be written, because they are read back here; cached
// ranges are dropped first so that the reading is not stale.
QRESULT DXmlWordModel::UpdateParagraphEntry(uint32_t position, uint8_t flags, bool* changed) {
  if (changed != nullptr) *changed = false;
  ForgetCachedRanges();
  uint32_t index = 0;
  DLvcElement stored{};
  QRESULT result = lvc_->FindIndex(position, &index);
  if (result == kOk) result = lvc_->GetAt(index, nullptr, nullptr, reinterpret_cast<uint8_t*>(&stored));
  // Row end entries are left as they are, and the answer is then kOk with changed still false.
  if (result != kOk || (stored.flags & kLvcRowEnd) != 0) return result;
  PapRecord properties{};
  result = GetParagraphProperties(position, nullptr, nullptr, &properties);
  if (result != kOk) return result;
  uint16_t numbering = 0;
  std::memcpy(&numbering, properties.bytes + kPapListIndex, 2);
  DLvcElement entry = stored;
  // The low four bits are kept and the list level goes into the high four: stored flags 0x23 with
  // level 1 become 0x13.
  entry.flags = static_cast<uint8_t>((stored.flags & 0x0F) | ((properties.bytes[kPapListLevel] & 0x0F) << 4));
  entry.list_value = numbering;
  entry.list_id = 0;
  if (numbering != 0) {
    uint32_t list = 0;
    // A numbering that cannot be resolved is not an error here: list_id stays 0 while list_value
    // keeps the number.
    if (numbers_ != nullptr && numbers_->GetAbstractNumId(numbering, &list) == kOk) entry.list_id = list;
    uint32_t previous = kNotSet;
    // The search runs backwards from the entry before this one. Index 0 has none, and index - 1
    // would wrap, so previous stays kNotSet and the paragraph counts as the start of its list.
    if (index != 0 && (result = lvc_->FindPreviousInList(entry.list_id, index - 1, 0, &previous)) != kOk) {
      return result;
    }
    if (previous == kNotSet) {
      entry.flags |= kLvcListStart;
    } else {
      entry.flags &= static_cast<uint8_t>(~kLvcListStart);
    }
  } else {
    entry.flags &= static_cast<uint8_t>(~(kLvcListStart | 4));
  }
  // An entry that comes out the same is not written, which spares a needless change and leaves
  // changed false.
  if (std::memcmp(&entry, &stored, sizeof(entry)) == 0) return kOk;
  result = lvc_->ChangeElement(index, kNotSet, reinterpret_cast<const uint8_t*>(&entry), flags);
  if (result == kOk && changed != nullptr) *changed = true;
  return result;
}

// The XML is written first, since the entries of new paragraphs are read from it. The plexes shift
// after that, and the message hears of the new length last. The text must already be UTF-16, as
// ReplaceRange makes it.
QRESULT DXmlWordModel::InsertTextAtPosition(uint32_t position, uint32_t story_position, const VString& text,
                                            DDataChangeMessage* message) {
  const uint32_t count = text.GetLength();
  if (count == 0) return kOk;
  QRESULT result = StartTextRecord(position, position, false);
  if (result != kOk) return result;
  const uint32_t story = GetStoryMap()->GetStory();
  DXmlDomainPart* part = GetStoryPart(story);
  result = part->InsertText(story_position, text.GetWide(), count);
  // Text typed where a format waits takes it.
  if (result == kOk && pending_position_ == position) {
    result = part->ApplyCharFormat(story_position, story_position + count, pending_format_);
  }
  if (result != kOk) return result;
  // Each typed mark begins a paragraph whose entry follows its properties.
  for (uint32_t i = 0; i < count && result == kOk; ++i) {
    const char16_t c = text.GetWide()[i];
    // The paragraph after the mark is the one refreshed: "ab\r" put in at 50 has its mark at 52,
    // so the entry at 53 is updated.
    if (c == 13 || c == 7) result = UpdateParagraphEntry(position + i + 1, 1, nullptr);
  }
  // The waiting format is dropped even if the text went in somewhere else, so it cannot turn up
  // later at a position whose text has since moved.
  pending_position_ = kNoPendingFormat;
  if (result == kOk) result = ShiftStructures(position, story_position, static_cast<int32_t>(count));
  ForgetCachedRanges();
  if (result != kOk || message == nullptr) return result;
  message->AddLengthChange(story, static_cast<int32_t>(count));
  message->ExtendNewRange(story, static_cast<int32_t>(count));
  if (message->flags & kChangeWidenStart) return kOk;
  // A list paragraph split by the text changes its numbering after it.
  uint32_t end = 0;
  DLvcElement element{};
  uint32_t index = 0;
  result = lvc_->FindIndex(position, &index);
  if (result == kOk) result = lvc_->GetAt(index, nullptr, &end, reinterpret_cast<uint8_t*>(&element));
  // The paragraph at the insertion ends inside the new text only if that text held a mark. With
  // "a\rb" put in at 20 it ends at 22, within 23; without a mark its old end mark lies behind the
  // text and the test fails.
  if (result == kOk && element.list_value != 0 && end <= position + count) {
    SetParagraphChangeFlag(true, GetChangeJournal(), message);
  }
  return result;
}

// Deletes a range of the current story, given in story positions. The document positions are taken
// up front, while the text is still there, because the plexes need them after the XML has changed.
QRESULT DXmlWordModel::DeleteRange(const DSelectionPair& story_range, uint32_t flags, uint32_t) {
  QRN_XML_EDITABLE;
  const DSelectionPair r = Ordered(story_range);
  if (r.anchor == r.active) return kOk;
  const uint32_t start = ToDocument(r.anchor);
  const uint32_t end = ToDocument(r.active);
  QRESULT result = StartTextRecord(start, end, true);
  if (result != kOk) return result;
  const uint32_t story = GetStoryMap()->GetStory();
  if ((flags & kReplaceCallerTidies) != 0 && story == kStoryTextBoxes) {
    // A text box goes with its anchor in the main story's XML: only its tables lose it.
    uint32_t first = 0;
    uint32_t last = 0;
    result = lvc_->FindIndex(start, &first);
    if (result == kOk) result = lvc_->FindIndex(end - 1, &last);
    // Runs from the last entry to the first, so that a removal does not move the indices still to
    // come: first 2 and last 4 remove 4, 3, 2. Counting one above the index keeps the unsigned
    // loop right when first is 0.
    for (uint32_t i = last + 1; result == kOk && i > first; --i) result = offsets_->RemoveAt(i - 1);
    if (result == kOk) result = lvc_->DeleteRange(start, end);
    // No story part is called on this path, so the story length has to be reduced here.
    if (result == kOk) GetStoryMap()->AddToStoryLength(-static_cast<int32_t>(end - start));
  } else if ((flags & kReplaceCallerTidies) != 0 && NoteStoryPart(story) != nullptr) {
    // A note or comment whose reference went goes whole, its element with it.
    result = NoteStoryPart(story)->RemoveNote(r.anchor, r.active);
  } else {
    result = GetStoryPart(story)->DeleteRange(r.anchor, r.active);
  }
  if (result == kOk) result = DeleteFromStructures(start, end, r.anchor, r.active);
  // ReplaceRange leaves its message in this field for the length of its deletion. When it is null
  // the deletion is still journaled but not announced.
  if (result != kOk || replace_message_ == nullptr) return result;
  const int32_t change = -static_cast<int32_t>(end - start);
  replace_message_->AddLengthChange(story, change);
  replace_message_->ExtendNewRange(story, change);
  return kOk;
}

// Empties the queue of deletions that an edit left behind, each in its own story, then goes back
// to the story selected at the start, even after a failure. An error from the loop takes
// precedence over one from that last selection.
QRESULT DXmlWordModel::ApplyQueuedDeletions() {
  if (delete_queue_ == nullptr) return kOk;
  const uint32_t story = GetStoryMap()->GetStory();
  QRESULT result = kOk;
  while (result == kOk && !delete_queue_->IsEmpty()) {
    uint32_t channel = 0;
    IMessage* message = nullptr;
    result = delete_queue_->Pop(&channel, &message);
    if (result != kOk || message == nullptr) break;
    // The texts of removed notes and comments; a package keeps no shapes of its own.
    if (message->GetType() == kDeleteMessageKind) {
      auto* deletion = static_cast<DDeleteMessage*>(message);
      // Empty ranges, unknown stories and ranges past the story's present end are skipped. The
      // story is selected before its length is read and before the positions are converted, as
      // both depend on the selected story.
      if (deletion->story < kStoryCount && deletion->start < deletion->end &&
          (result = SelectStory(deletion->story)) == kOk &&
          deletion->end <= GetStoryMap()->GetStoryLength()) {
        DSelectionPair document{ToDocument(deletion->start), ToDocument(deletion->end)};
        DSelectionPair own{deletion->start, deletion->end};
        // kReplaceCallerTidies keeps this nested call from adjusting the range and from draining
        // the queue again, which would recurse into this loop.
        result = ReplaceRange(&document, &own, nullptr, nullptr, kReplaceCallerTidies);
      }
    }
    message->Release();
  }
  const QRESULT selected = SelectStory(story);
  return result != kOk ? result : selected;
}

// Deletes the range, then inserts the text at its start. Both ranges are changed in place: they
// come back ordered and, after a deletion, collapsed to their start. Null or empty text makes it a
// plain deletion.
QRESULT DXmlWordModel::ReplaceRange(DSelectionPair* document_range, DSelectionPair* story_range, const VString* text,
                                    DDataChangeMessage* message, uint32_t flags) {
  QRN_XML_EDITABLE;
  if (document_range == nullptr || story_range == nullptr) return generalErrInvalidParameter;
  *document_range = Ordered(*document_range);
  *story_range = Ordered(*story_range);
  // The two ranges must name the same characters in document and story positions, so unequal
  // lengths are refused before anything changes.
  if (document_range->active - document_range->anchor != story_range->active - story_range->anchor) {
    return generalErrInvalidParameter;
  }
  const bool has_text = text != nullptr && text->GetLength() != 0;
  QRESULT result = kOk;
  // DeleteRange takes no message parameter, so the message reaches it through this field. It is
  // cleared below on success and failure alike, or a later direct deletion would report to an old
  // message.
  replace_message_ = message;
  if (story_range->anchor != story_range->active) {
    uint32_t trimmed = 0;
    if (!(flags & kReplaceCallerTidies)) {
      result = AdjustDeletionRange(document_range, story_range, has_text ? 1 : 0, 0, &trimmed);
    }
    uint32_t mode = kExtentInParagraph;
    uint32_t depth = 0;
    uint32_t bounds = 0;
    if (result == kOk) {
      result = ClassifyTableSelection(document_range->anchor, document_range->active, &mode, &depth, &bounds);
    }
    // Overrides the classification, so the range is deleted in one piece, marks included, instead
    // of cell by cell.
    if (result == kOk && (flags & kReplaceWholeTable)) mode = kExtentInParagraph;
    if (result == kOk && mode == kExtentCellEnd) {
      // Across cells: the selected text of every cell goes, from the last, its mark stays.
      const DSelectionPair range = *document_range;
      uint32_t at = range.active - 1;
      // Going backwards keeps the positions of earlier cells valid. For a range 10 to 20 over
      // cells starting at 10 and 15, at is 19 and the piece starts at 15; then at is 14, the piece
      // starts at 10, and the loop ends.
      while (result == kOk && at >= range.anchor) {
        uint32_t cell_start = 0;
        uint32_t row_end = 0;
        if ((result = IsRowEndAt(at, &row_end)) != kOk) break;
        // A row's end mark belongs to no cell, so it is stepped over. The test for 0 comes first
        // because at - 1 would wrap.
        if (row_end) {
          if (at == 0 || at - 1 < range.anchor) break;
          --at;
          continue;
        }
        if ((result = GetCellRange(at, depth, &cell_start, nullptr)) != kOk) break;
        const DSelectionPair piece{std::max(cell_start, range.anchor), range.active};
        result = DeleteWithinCell(at, piece, depth, 0, 0, nullptr, nullptr);
        if (result != kOk || cell_start <= range.anchor || cell_start == 0) break;
        at = cell_start - 1;
      }
    } else if (result == kOk && document_range->anchor != document_range->active) {
      result = DeleteRange(*story_range, flags, 0);
    }
    document_range->active = document_range->anchor;
    story_range->active = story_range->anchor;
  }
  if (result == kOk && has_text) {
    VString wide;
    // The caller's text is const, so the conversion to UTF-16 works on a copy.
    result = wide.Assign(*text);
    if (result == kOk) result = wide.ConvertTo(kVStringUtf16LE);
    if (result == kOk) result = InsertTextAtPosition(document_range->anchor, story_range->anchor, wide, message);
  }
  replace_message_ = nullptr;
  // Deletions queued along the way are carried out only by the outer call, after its own text is
  // in place, so they cannot disturb the positions used above.
  if (result == kOk && !(flags & kReplaceCallerTidies)) {
    ForgetCachedRanges();
    result = ApplyQueuedDeletions();
  }
  return result;
}

// The range is in document positions. An empty one changes no text and starts no record: the
// format waits in pending_format_ until InsertTextAtPosition uses it or drops it.
QRESULT DXmlWordModel::ApplyCharFormat(const DCharFormat& format, const DSelectionPair& range) {
  QRN_XML_EDITABLE;
  const DSelectionPair r = Ordered(range);
  if (r.anchor == r.active) {
    // A caret keeps the format for the text typed there next.
    if (pending_position_ == r.anchor) return pending_format_.ApplySpecified(format);
    pending_position_ = r.anchor;
    return pending_format_.Assign(format);
  }
  QRESULT result = StartChangeRecord(kEditFormat);
  if (result != kOk) return result;
  GetChangeJournal()->SetReplaced(r.anchor, r.active - r.anchor);
  result = GetStoryPart(GetStoryMap()->GetStory())->ApplyCharFormat(ToStory(r.anchor), ToStory(r.active), format);
  ForgetCachedRanges();
  return result;
}

QRESULT DXmlWordModel::ApplyParaFormat(const DParaFormat& format, const DSelectionPair& range, uint32_t argument,
                                       uint32_t) {
  QRN_XML_EDITABLE;
  const DSelectionPair r = Ordered(range);
  QRESULT result = StartChangeRecord(kEditFormat);
  if (result != kOk) return result;
  GetChangeJournal()->SetReplaced(r.anchor, r.active - r.anchor);
  result = GetStoryPart(GetStoryMap()->GetStory())->ApplyParaFormat(ToStory(r.anchor), ToStory(r.active), format);
  // A style can bring its own numbering, so it calls for new entries just as a list or level does.
  // Other formats leave the entries alone.
  if (result == kOk &&
      (format.IsSpecified(kParaListLevel) || format.IsSpecified(kParaStyle) || format.IsSpecified(kParaList))) {
    // Each paragraph's entry follows its new list.
    uint32_t at = r.anchor;
    // Steps from paragraph to paragraph by their ends: a range 12 to 30 over paragraphs ending at
    // 20 and 30 updates at 12 and 20. The body runs at least once, so a caret updates its own
    // paragraph, and end <= at stops a walk that no longer advances.
    for (;;) {
      uint32_t end = 0;
      if ((result = lvc_->GetAtPosition(at, nullptr, &end, nullptr)) != kOk || end == 0) break;
      if ((result = UpdateParagraphEntry(at, static_cast<uint8_t>(argument), nullptr)) != kOk) break;
      if (end >= r.active || end <= at) break;
      at = end;
    }
  }
  ForgetCachedRanges();
  return result;
}

// Fetches the run properties of the paragraph mark at the range's start, for list paragraphs only.
// Elsewhere it answers kOk with flag 0. A buffer handed out must be freed with delete[].
QRESULT DXmlWordModel::GetParagraphInsertInfo(const DSelectionPair& range, uint32_t* flag, uint8_t** buffer,
                                              uint32_t* length) {
  if (flag == nullptr || buffer == nullptr || length == nullptr) return generalErrInvalidParameter;
  *flag = 0;
  *buffer = nullptr;
  *length = 0;
  QRN_XML_EDITABLE;
  const DSelectionPair r = Ordered(range);
  uint32_t index = 0;
  uint32_t end = 0;
  DLvcElement element{};
  QRESULT result = lvc_->FindIndex(r.anchor, &index);
  if (result == kOk) result = lvc_->GetAt(index, nullptr, &end, reinterpret_cast<uint8_t*>(&element));
  if (result != kOk || element.list_value == 0 || end == 0) return result;
  // A new list paragraph's mark looks like its list's: the mark's run properties go with it.
  uint8_t* bytes = nullptr;
  uint32_t count = 0;
  result = GetStoryPart(GetStoryMap()->GetStory())->CopyRunProperties(ToStory(end - 1), &bytes, &count, 0);
  // HandOver frees the bytes itself, whether it succeeds or not; only a failed copy leaves them to
  // be freed here.
  if (result == kOk) result = HandOver(bytes, count, buffer, length);
  else std::free(bytes);
  if (result == kOk && *length != 0) *flag = 1;
  return result;
}

// Adds no text: the buffer holds run properties as XML, which are applied to the single character
// at position. That is why the record notes a replaced length of 1.
QRESULT DXmlWordModel::InsertTextAt(uint32_t position, const uint8_t* buffer, uint32_t length) {
  QRN_XML_EDITABLE;
  if (buffer == nullptr || length == 0) return kOk;
  QRESULT result = StartChangeRecord(kEditFormat);
  if (result != kOk) return result;
  GetChangeJournal()->SetReplaced(position, 1);
  result = GetStoryPart(GetStoryMap()->GetStory())
               ->ApplyRunPropertiesXml(ToStory(position), ToStory(position) + 1, buffer, length);
  ForgetCachedRanges();
  return result;
}

// The first half of a pair with FinishInsert: called before the range is deleted, it saves the
// paragraph properties (first) and the mark's run properties (second) that the joined paragraph is
// to take. Flag stays 0 when no paragraphs would be joined.
QRESULT DXmlWordModel::PrepareInsert(const DSelectionPair& range, uint32_t* flag, uint8_t** first,
                                     uint32_t* first_length, uint8_t** second, uint32_t* second_length) {
  if (flag == nullptr || first == nullptr || first_length == nullptr || second == nullptr ||
      second_length == nullptr) {
    return generalErrInvalidParameter;
  }
  *flag = 0;
  *first = *second = nullptr;
  *first_length = *second_length = 0;
  QRN_XML_EDITABLE;
  const DSelectionPair r = Ordered(range);
  uint32_t start = 0;
  uint32_t end = 0;
  QRESULT result = lvc_->GetAtPosition(r.anchor, &start, &end, nullptr);
  // Only a range that joins its first paragraph to a later one, not one whole paragraph.
  if (result != kOk || end == 0 || r.active < end || (r.anchor == start && r.active == end)) return result;
  uint32_t last_end = 0;
  // With paragraphs 0 to 10 and 10 to 25, a range 4 to 15 finds end 10 here and last_end 25, so
  // the properties come from the mark at 24. Equal ends mean that one paragraph holds both, and
  // there is nothing to save.
  result = lvc_->GetAtPosition(r.active, nullptr, &last_end, nullptr);
  if (result != kOk || last_end == 0 || last_end == end) return result;
  // The joined paragraph takes the properties of the last one the range touches.
  DXmlDomainPart* part = GetStoryPart(GetStoryMap()->GetStory());
  const uint32_t mark = ToStory(last_end - 1);
  uint8_t* paragraph = nullptr;
  uint32_t paragraph_length = 0;
  uint8_t* run = nullptr;
  uint32_t run_length = 0;
  result = part->CopyParagraphProperties(mark, &paragraph, &paragraph_length);
  if (result == kOk) result = part->CopyRunProperties(mark, &run, &run_length, 0);
  if (result != kOk) {
    std::free(paragraph);
    std::free(run);
    return result;
  }
  result = HandOver(paragraph, paragraph_length, first, first_length);
  // Called even if the first hand-over failed, because it is also what frees run.
  const QRESULT handed = HandOver(run, run_length, second, second_length);
  if (result == kOk) result = handed;
  if (result == kOk) *flag = 1;
  return result;
}

// Applies what PrepareInsert saved to the paragraph now at position. The two buffers are
// independent, and a null or empty one is skipped. Each gets its own format record: the whole
// paragraph for first, only its mark for second.
QRESULT DXmlWordModel::FinishInsert(uint32_t position, const uint8_t* first, uint32_t first_length,
                                    const uint8_t* second, uint32_t second_length, uint32_t* flag) {
  if (flag != nullptr) *flag = 0;
  QRN_XML_EDITABLE;
  uint32_t start = 0;
  uint32_t end = 0;
  QRESULT result = lvc_->GetAtPosition(position, &start, &end, nullptr);
  if (result != kOk || end == 0) return result;
  DXmlDomainPart* part = GetStoryPart(GetStoryMap()->GetStory());
  bool done = false;
  if (first != nullptr && first_length != 0) {
    result = StartChangeRecord(kEditFormat);
    if (result == kOk) {
      GetChangeJournal()->SetReplaced(start, end - start);
      result = part->ApplyParagraphPropertiesXml(ToStory(start), ToStory(end), first, first_length);
    }
    // The new properties may bring another list or level, so the paragraph's entry is rebuilt once
    // they are in the XML.
    if (result == kOk) result = UpdateParagraphEntry(end - 1, 1, nullptr);
    done = true;
  }
  if (result == kOk && second != nullptr && second_length != 0) {
    result = StartChangeRecord(kEditFormat);
    if (result == kOk) {
      GetChangeJournal()->SetReplaced(end - 1, 1);
      result = part->ApplyRunPropertiesXml(ToStory(end - 1), ToStory(end), second, second_length);
    }
    done = true;
  }
  ForgetCachedRanges();
  // Set only if at least one buffer was applied and nothing failed, so a call with two empty
  // buffers answers kOk with flag 0.
  if (result == kOk && flag != nullptr && done) *flag = 1;
  return result;
}

}  // namespace word
