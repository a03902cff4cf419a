// DWordModel: the text edits.  Typed text is appended to the WordDocument copy and linked in
// by pieces (DTextEdit.h), deletions cut the pieces, and every table that holds positions of the
// edited story follows: the paragraph cache, bookmarks, sections, note and comment references,
// proofing plexes, field plexes, the story's own text plex and the shape anchors.  Removed
// notes, comments and text boxes announce their text on channel 2001; the queue of those
// announcements is worked off at the end of each replacement.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/GeneralErrors.h"
#include "word/doc/DFieldPlexes.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DPx.h"
#include "word/doc/DSectionPlexes.h"
#include "word/doc/DShapeMgr.h"
#include "word/doc/DSprmWriter.h"
#include "word/doc/DTextEdit.h"
#include "word/doc/DTextObject.h"
#include "word/doc/DWordModel.h"
#include "word/doc/DocErrors.h"
#include "word/model/DBkmk.h"
#include "word/model/DChangeJournal.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/DLvc.h"
#include "word/model/DStoryMap.h"
#include "word/model/EditSupport.h"

namespace word {

namespace {

// Paragraph modifiers are built in buffers of this size, character modifiers in 255 bytes.
constexpr uint32_t kParagraphListSize = 488;
constexpr uint32_t kCharacterListSize = 255;
// PrepareInsert sets these two to give one paragraph the table placement of another.
constexpr uint16_t kSprmPFInnerTableCell = 0x244B;
constexpr uint16_t kSprmPItap = 0x6649;

// A selection made backwards, from 9 to 4, becomes 4 to 9; the edits below count on the smaller
// position coming first.
DSelectionPair Ordered(DSelectionPair pair) {
  if (pair.anchor > pair.active) std::swap(pair.anchor, pair.active);
  return pair;
}

// 13 ends a paragraph; 7 ends a table cell or row, which closes a paragraph too.
bool IsMark(char16_t c) { return c == 13 || c == 7; }

// Returns from the function that uses it. The do-while makes it one statement, so it can be
// followed by a semicolon like a call.
#define QRN_NEED_LOADED                                                    \
  do {                                                                     \
    if (pieces_ == nullptr || GetStoryMap() == nullptr || lvc_ == nullptr) \
      return generalErrNotInitialized;                                     \
  } while (0)

}  // namespace

// The slot may be empty, so callers test the result for null.
DShapeMgr* DWordModel::GetShapeManager() const {
  return static_cast<DShapeMgr*>(objects_[kShapeManagerSlot]);
}

// The table that divides a story's text among its notes, comments or headers. Stories without one,
// the main text among them, give null.
DRangePlex* DWordModel::GetStoryTextPlex(uint32_t story) const {
  switch (story) {
    case kStoryFootnotes:
      return footnote_texts_;
    case kStoryHeaders:
      return headers_;
    case kStoryAnnotations:
      return comment_texts_;
    case kStoryEndnotes:
      return endnote_texts_;
    default:
      return nullptr;
  }
}

// Collects the tables that must follow when text is added or cut. document_plexes are moved by
// document positions and story_plexes by positions within the current story. Bookmarks and shape
// anchors are not in here: InsertTextRun and DeleteTextRange move those themselves.
void DWordModel::FillTextEdit(DTextEditObjects* edit, uint32_t flags) {
  const uint32_t story = GetStoryMap()->GetStory();
  edit->pieces = pieces_;
  edit->text = text_;
  edit->chpx = chpx_;
  edit->papx = papx_;
  edit->lvcx = lvcx_;
  edit->journal = GetChangeJournal();
  edit->stories = GetStoryMap();
  // The main text's field plex is in this list only while another story is edited. In the main
  // story it goes to story_plexes below, so it is not moved twice for one edit.
  for (DPlex* plex :
       {static_cast<DPlex*>(lvc_), static_cast<DPlex*>(sections_),
        static_cast<DPlex*>(footnote_refs_), static_cast<DPlex*>(endnote_refs_),
        static_cast<DPlex*>(comment_refs_), static_cast<DPlex*>(spelling_),
        static_cast<DPlex*>(grammar_), static_cast<DPlex*>(summary_),
        static_cast<DPlex*>(story != kStoryMain ? fields_[kStoryMain] : nullptr)}) {
    if (plex != nullptr) edit->document_plexes.push_back(plex);
  }
  // fields_ is indexed by story, and the bound keeps higher story numbers from reading past the
  // ones used here.
  if (story < 7 && story != kStoryMain && fields_[story] != nullptr) {
    edit->story_plexes.push_back(fields_[story]);
  } else if (story == kStoryMain && fields_[kStoryMain] != nullptr) {
    edit->story_plexes.push_back(fields_[kStoryMain]);
  }
  DRangePlex* own = GetStoryTextPlex(story);
  // With kDeleteKeepHeaders the header table is left out, so the text goes without its entries
  // being moved.
  if (own != nullptr && !(story == kStoryHeaders && (flags & kDeleteKeepHeaders))) {
    edit->story_plexes.push_back(own);
  }
}

// Lets an insertion go on in the open change record if it follows directly on what the record
// holds; otherwise a new record starts. When one starts, last_insert_end_ is forgotten, so the new
// text is not taken for a continuation of the last typed run.
QRESULT DWordModel::ContinueOrStartRecord(uint32_t position) {
  DChangeJournal* journal = GetChangeJournal();
  if (journal == nullptr) return generalErrNotInitialized;
  if (!IsEditOpen()) {
    last_insert_end_ = kNone;
    return StartChangeRecord(kEditText);
  }
  const DChangeRecord& record = journal->GetRecord();
  const uint32_t story = GetStoryMap()->GetStory();
  if (record.story == story) {
    // A record that has no start yet takes an edit at any position of its story.
    if (record.start == kNoStart) return kOk;
    // The place where the record's last change ended: a start of 100 with 5 characters inserted
    // gives 105. Typing at 105 continues the record, typing at 90 opens another. 64 bits keep the
    // subtraction from wrapping.
    const int64_t point = int64_t{record.start} + record.inserted - record.deleted;
    if (point == position) return kOk;
  }
  last_insert_end_ = kNone;
  return StartChangeRecord(record.kind);
}

// Adds text at a document position, taking its character and paragraph properties from the stream
// offsets char_fc and para_fc. Once the pieces are linked in, the paragraph cache, the bookmarks
// and the shapes follow, and the message, if there is one, learns the new length. A failure
// returns at once and leaves the later tables unmoved.
QRESULT DWordModel::InsertTextRun(uint32_t position, const std::u16string& text,
                                  uint32_t char_fc, uint32_t para_fc,
                                  DDataChangeMessage* message) {
  if (text.empty()) return kOk;
  if (pieces_ == nullptr || text_ == nullptr || lvc_ == nullptr) return generalErrNotInitialized;
  QRESULT result = ContinueOrStartRecord(position);
  if (result != kOk) return result;
  const uint32_t story = GetStoryMap()->GetStory();
  const uint32_t story_position = ToStory(position);
  DTextEditObjects edit;
  FillTextEdit(&edit, 0);
  // Characters typed on where the last ones ended lengthen their run, unless properties are
  // pending for the insertion point.
  uint32_t continue_fc = kNone;
  // The record must already hold inserted text, as the last run's end means nothing for the first
  // insertion.
  if (GetChangeJournal()->GetRecord().inserted != 0 && chpx_ != nullptr) {
    uint8_t pending[kPendingPropertiesSize];
    uint32_t pending_length = 0;
    chpx_->GetPendingProperties(pending, &pending_length);
    if (pending_length == 0) continue_fc = last_insert_end_;
  }
  uint32_t inserted = 0;
  uint32_t fc_end = kNone;
  // The qualifier is needed: inside the class the plain name would find this method and not the
  // free function.
  result = word::InsertTextRun(&edit, position, story_position, text, char_fc, para_fc, &inserted,
                               continue_fc, &fc_end);
  ForgetCaches(0xF);
  if (result != kOk) return result;
  // Kept for the next call, which hands it on as continue_fc when typing goes straight on.
  last_insert_end_ = fc_end;
  // Each mark typed ends a paragraph of the cache.
  for (uint32_t i = 0; i < inserted; ++i) {
    if (IsMark(text[i])) {
      // The split falls behind the mark. For "ab" and a paragraph mark typed at 20, the mark is at
      // i = 2 and the new paragraph begins at 23.
      result = lvc_->SplitAt(position + i + 1);
      if (result != kOk) return result;
    }
  }
  if (bookmarks_ != nullptr) {
    // Bookmarks are kept in document positions, while the shape anchors below take positions
    // within the story.
    result = bookmarks_->ShiftFrom(position, static_cast<int32_t>(inserted));
    if (result != kOk) return result;
  }
  DShapeMgr* shapes = GetShapeManager();
  if (shapes != nullptr) {
    result = shapes->ShiftFrom(story_position, static_cast<int32_t>(inserted));
    if (result != kOk) return result;
  }
  if (message == nullptr) return kOk;
  message->AddLengthChange(story, static_cast<int32_t>(inserted));
  message->ExtendNewRange(story, static_cast<int32_t>(inserted));
  // The message already asks for the wider range, so the marks need no comparison.
  if (message->flags & kChangeWidenStart) return kOk;
  bool differ = false;
  result = CompareMarkCharacterProperties(position, inserted, &differ);
  if (result == kOk && differ) SetParagraphChangeFlag(true, GetChangeJournal(), message);
  return result;
}

// Reads what a property table stores for one character, finding its stream offset first. It serves
// both the paragraph and the character table; bytes must have room for kMaximumProperties. Unlike
// ReadCharModifiers it passes on the error for a position without a run.
QRESULT DWordModel::ReadMarkProperties(DPx* table, uint32_t mark, uint8_t* bytes,
                                       uint32_t* length) {
  uint32_t fc = 0;
  uint32_t pn = 0;
  QRESULT result = pieces_->CpToFc(mark, &fc);
  if (result == kOk) result = table->ReadPropertiesAt(fc, &pn, length, bytes);
  return result;
}

// After an insertion, tells whether the mark that now ends the paragraph at position and the mark
// of the paragraph behind the new text differ in their character properties. Only paragraphs in a
// list are compared.
QRESULT DWordModel::CompareMarkCharacterProperties(uint32_t position, uint32_t length,
                                                   bool* differ) {
  *differ = false;
  uint32_t index = 0;
  uint32_t end = 0;
  DLvcElement element{};
  QRESULT result = lvc_->FindIndex(position, &index);
  if (result == kOk) result = lvc_->GetAt(index, nullptr, &end, nullptr);
  if (result == kOk) result = lvc_->GetElement(index, &element);
  if (result != kOk) return result;
  // An end beyond the new text means that no mark was typed. With position 20 and length 3, an end
  // of 23 goes on to the comparison and an end of 30 does not.
  if (element.list_value == 0 || end == 0 || end > position + length) return kOk;
  uint32_t other_end = 0;
  // The paragraph that took over the text behind the insertion.
  result = lvc_->GetAtPosition(position + length, nullptr, &other_end, nullptr);
  if (result != kOk || other_end == 0) return result;
  // One block for both lists, the second starting kMaximumProperties bytes in.
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[2 * kMaximumProperties]);
  if (block == nullptr) return docErrOutOfMemory;
  uint32_t first_length = 0;
  uint32_t second_length = 0;
  result = ReadMarkProperties(chpx_, end - 1, block.get(), &first_length);
  if (result == kOk) {
    result = ReadMarkProperties(chpx_, other_end - 1, block.get() + kMaximumProperties,
                                &second_length);
  }
  if (result != kOk) return result;
  *differ = first_length != second_length ||
            std::memcmp(block.get(), block.get() + kMaximumProperties, first_length) != 0;
  return kOk;
}

// Compares two paragraph marks, first by paragraph and then by character properties, and stops at
// the first difference. ReplaceRange asks before it joins the paragraphs, while both marks still
// exist.
QRESULT DWordModel::CompareMarkParagraphProperties(uint32_t first_mark, uint32_t second_mark,
                                                   bool* differ) {
  *differ = false;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[2 * kMaximumProperties]);
  if (block == nullptr) return docErrOutOfMemory;
  uint8_t* first = block.get();
  uint8_t* second = block.get() + kMaximumProperties;
  for (DPx* table : {static_cast<DPx*>(papx_), static_cast<DPx*>(chpx_)}) {
    if (table == nullptr) continue;
    uint32_t first_length = 0;
    uint32_t second_length = 0;
    QRESULT result = ReadMarkProperties(table, first_mark, first, &first_length);
    if (result == kOk) result = ReadMarkProperties(table, second_mark, second, &second_length);
    if (result != kOk) return result;
    // The bytes are compared only when the lengths agree, so first_length is right for both lists.
    if (first_length != second_length || std::memcmp(first, second, first_length) != 0) {
      *differ = true;
      return kOk;
    }
  }
  return kOk;
}

// Cuts a range that is given twice, in document and in story positions; both pairs must mean the
// same text. The change record comes first, then bookmarks and shapes while the old positions
// still hold, then the text with its tables, and last the message. An empty range does nothing.
QRESULT DWordModel::DeleteTextRange(uint32_t start, uint32_t end, uint32_t story_start,
                                    uint32_t story_end, DDataChangeMessage* message,
                                    uint32_t flags) {
  if (start >= end) return kOk;
  if (pieces_ == nullptr || lvc_ == nullptr) return generalErrNotInitialized;
  DChangeJournal* journal = GetChangeJournal();
  if (journal == nullptr) return generalErrNotInitialized;
  const uint32_t story = GetStoryMap()->GetStory();
  QRESULT result = kOk;
  if (!IsEditOpen()) {
    result = StartChangeRecord(kEditText);
  } else {
    const DChangeRecord& record = journal->GetRecord();
    const bool same_story = record.story == story;
    // With a start of 100 and 5 characters inserted the point is 105. Deleting 104 to 105 ends
    // there and stays in the record; deleting 105 to 106 ends at 106 and gets a record of its own.
    const int64_t point = int64_t{record.start} + record.inserted - record.deleted;
    // Backspacing goes on in the same record; anything else takes its own.
    if (!(same_story && (record.start == kNoStart || point == end))) {
      result = StartChangeRecord(record.kind);
    }
  }
  if (result != kOk) return result;
  // Text typed after a deletion must not lengthen the run typed before it.
  last_insert_end_ = kNone;
  if (bookmarks_ != nullptr) result = bookmarks_->DeleteRange(start, end);
  DShapeMgr* shapes = GetShapeManager();
  if (result == kOk && shapes != nullptr) result = shapes->DeleteRange(story_start, story_end);
  if (result != kOk) return result;
  DTextEditObjects edit;
  FillTextEdit(&edit, flags);
  result = word::DeleteTextRange(&edit, start, end, story_start, story_end);
  ForgetCaches(0xF);
  if (result != kOk) return result;
  if (message != nullptr) {
    // Reported as a negative change: deleting 10 to 14 gives -4.
    const int32_t change = -static_cast<int32_t>(end - start);
    message->AddLengthChange(story, change);
    message->ExtendNewRange(story, change);
  }
  return kOk;
}

// Takes story positions and works out the document positions itself. ReplaceRange sets
// replace_message_ while it runs, so a deletion made during that time reports to the same message.
QRESULT DWordModel::DeleteRange(const DSelectionPair& story_range, uint32_t flags, uint32_t) {
  QRN_NEED_LOADED;
  const DSelectionPair r = Ordered(story_range);
  return DeleteTextRange(ToDocument(r.anchor), ToDocument(r.active), r.anchor, r.active,
                         replace_message_, flags);
}

QRESULT DWordModel::FormatSourcePosition(uint32_t start, uint32_t end, uint32_t* position) {
  // Text that replaces a range looks like its first character; text typed at a point looks like
  // the character before it, unless that belongs to another paragraph. In a paragraph starting at
  // 40, point 45 gives 44 and point 40 gives 40.
  if (start != end) {
    *position = start;
    return kOk;
  }
  uint32_t paragraph_start = 0;
  QRESULT result = lvc_->GetAtPosition(start, &paragraph_start, nullptr, nullptr);
  if (result != kOk) return result;
  *position = start > paragraph_start ? start - 1 : start;
  return kOk;
}

// Deletes the range, if it is not empty, and then inserts the text, if there is any. Both ranges
// are also results: they come back ordered, possibly trimmed, and collapsed to their start after a
// deletion. The properties for the new text are looked up before anything is deleted, and the
// queue of announced texts is worked off at the very end.
QRESULT DWordModel::ReplaceRange(DSelectionPair* document_range, DSelectionPair* story_range,
                                 const VString* text, DDataChangeMessage* message,
                                 uint32_t flags) {
  QRN_NEED_LOADED;
  if (document_range == nullptr || story_range == nullptr) return generalErrInvalidParameter;
  if (pieces_ == nullptr || lvc_ == nullptr) return generalErrNotInitialized;
  *document_range = Ordered(*document_range);
  *story_range = Ordered(*story_range);
  // Both pairs describe the same text, so their lengths must agree.
  if (document_range->active - document_range->anchor !=
      story_range->active - story_range->anchor) {
    return generalErrInvalidParameter;
  }
  const bool has_text = text != nullptr && text->GetLength() != 0;
  // 1. The range never takes a unit's final mark; a paragraph mark at its end stays as the
  // typing or the deletion asks.
  uint32_t trimmed = 0;
  QRESULT result = kOk;
  // With kReplaceCallerTidies the range is taken as given, and step 8 is left to the caller too.
  if (story_range->anchor != story_range->active && !(flags & kReplaceCallerTidies)) {
    result = AdjustDeletionRange(document_range, story_range, has_text ? 1 : 0, 0, &trimmed);
    if (result != kOk) return result;
  }
  // 2. The paragraph whose mark gives the new text's paragraph properties.
  uint32_t para_fc = 0;
  uint32_t mark = 0;
  if (has_text) {
    uint32_t paragraph_end = 0;
    result = lvc_->GetAtPosition(document_range->active, nullptr, &paragraph_end, nullptr);
    if (result == kOk && paragraph_end == 0) result = docErrNoEntry;
    mark = paragraph_end - 1;
    // Stream offsets are noted rather than positions: a deletion cuts pieces and moves positions,
    // while the stored characters stay at their offsets.
    if (result == kOk) result = pieces_->CpToFc(mark, &para_fc);
    if (result != kOk) return result;
  }
  // 3. The character whose properties the new text takes.
  uint32_t char_fc = 0;
  if (has_text || (flags & (kInsertDeleteForward | kInsertDeleteBackward))) {
    uint32_t source = 0;
    result = FormatSourcePosition(document_range->anchor, document_range->active, &source);
    if (result == kOk) result = pieces_->CpToFc(source, &char_fc);
    if (result != kOk) return result;
    if ((flags & (kInsertDeleteForward | kInsertDeleteBackward)) && chpx_ != nullptr) {
      uint32_t run_fc = 0;
      result = FindCharacterRun(source, &run_fc, nullptr, nullptr, nullptr);
      // Text that no run covers (a damaged page) has no properties to carry on.
      if (result == docErrNoEntry) result = kOk;
      else if (result == kOk && run_fc == char_fc) {
        uint8_t properties[kMaximumProperties];
        uint32_t length = 0;
        result = ReadMarkProperties(chpx_, source, properties, &length);
        if (result == kOk && length != 0) {
          result = chpx_->SetPendingProperties(properties, length, false);
        }
      }
      if (result != kOk) return result;
    }
  }
  // Has to be cleared on each way out from here, as the message belongs to the caller.
  replace_message_ = message;
  DChangeJournal* journal = GetChangeJournal();
  // 4. Deletion: how the range stands to tables.
  if (story_range->anchor != story_range->active) {
    uint32_t mode = kExtentInParagraph;
    uint32_t depth = 0;
    uint32_t bounds = 0;
    result = ClassifyTableSelection(document_range->anchor, document_range->active, &mode, &depth,
                                    &bounds);
    if (result == kOk && (flags & kReplaceWholeTable)) {
      // A whole table goes as one range instead of having its cells emptied. Both ends then count
      // as lying in a table, and the depth is that of the surroundings, not below 0.
      mode = kExtentInParagraph;
      bounds = kTableStartInTable | kTableEndInTable;
      depth = depth > 0 ? depth - 1 : 0;
    }
    // A selection of several ranges is kept as well, so that undo gives all of them back.
    const bool several = GetSelectionList() != nullptr && GetSelectionList()->GetCount() > 1;
    // A record without a start has seen no change yet, so what is saved here is still the
    // selection from before the edit.
    if (result == kOk && (trimmed || several || mode == kExtentCellEnd) && journal != nullptr &&
        journal->GetRecord().start == kNoStart && GetSelectionJournal(0) != nullptr) {
      result = GetSelectionJournal(0)->Record(0x7FFF7FFF);
    }
    if (result == kOk && (bounds & (kTableStartInTable | kTableEndInTable))) {
      // Runs before the deletion, while the range still names the rows and cells concerned.
      result = RepairMergesAfterReplace(*document_range, bounds, depth);
    }
    if (result == kOk && mode == kExtentCellEnd) {
      // 5. Across cells: the selected part of every cell goes, every cell mark stays.
      result = ClearCells(*document_range, depth, has_text, &para_fc);
    } else if (result == kOk) {
      // 6. Inside a paragraph, or joining paragraphs.
      if (mode == kExtentParagraphEnd && message != nullptr &&
          !(message->flags & kChangeWidenStart)) {
        uint32_t first_end = 0;
        uint32_t last_end = 0;
        // When paragraphs are joined one of the marks goes, so the two are compared beforehand. If
        // they differ, the message is told that the change reaches the paragraph.
        result = lvc_->GetAtPosition(document_range->anchor, nullptr, &first_end, nullptr);
        if (result == kOk) {
          result = lvc_->GetAtPosition(document_range->active, nullptr, &last_end, nullptr);
        }
        bool differ = false;
        if (result == kOk && first_end != 0 && last_end != 0) {
          result = CompareMarkParagraphProperties(first_end - 1, last_end - 1, &differ);
        }
        if (result == kOk && differ) SetParagraphChangeFlag(true, journal, message);
      }
      if (result == kOk) {
        result = DeleteTextRange(document_range->anchor, document_range->active,
                                 story_range->anchor, story_range->active, message, flags);
      }
    }
    if (result != kOk) {
      replace_message_ = nullptr;
      return result;
    }
    // What was selected is gone, so the insertion below and the caller both go on from the start
    // of the range.
    document_range->active = document_range->anchor;
    story_range->active = story_range->anchor;
  } else if (trimmed && journal != nullptr && (journal->GetRecord().flags & kChangeGroupBegin) &&
             journal->GetRecord().start == kNoStart && GetSelectionJournal(0) != nullptr) {
    // Trimming left nothing to delete, yet the selection is still saved if the record begins a
    // group.
    result = GetSelectionJournal(0)->Record(0x7FFF7FFF);
  }
  // 7. The new text at the collapsed position.
  if (result == kOk && has_text) {
    const std::u16string typed(text->GetWide(), text->GetLength());
    // After a selection across cells, para_fc is the one ClearCells found in the first cell and
    // not that of step 2.
    result = InsertTextRun(document_range->anchor, typed, char_fc, para_fc, message);
  }
  replace_message_ = nullptr;
  // 8. The caches go, and the texts that went with removed references.
  if (result == kOk && !(flags & kReplaceCallerTidies)) {
    ForgetCaches(0xF);
    // Comes last because it switches to other stories, where the positions used above would mean
    // other text.
    result = ProcessDeletionQueue();
  }
  return result;
}

// Empties the selected part of table cells. If text is to follow, only the cell at the start of
// the range is treated, and para_fc is set to the paragraph left there, which the text will join.
// Otherwise the cells are done from the last to the first. The range must not be empty.
QRESULT DWordModel::ClearCells(const DSelectionPair& range, uint32_t depth, bool has_text,
                               uint32_t* para_fc) {
  QRESULT result = kOk;
  if (has_text) {
    uint32_t start = 0;
    uint32_t end = 0;
    result = DeleteWithinCell(range.anchor, range, depth, 0, 0, &start, &end);
    uint32_t paragraph_end = 0;
    if (result == kOk) {
      result = lvc_->GetAtPosition(range.anchor, nullptr, &paragraph_end, nullptr);
    }
    if (result == kOk && paragraph_end != 0) result = pieces_->CpToFc(paragraph_end - 1, para_fc);
    return result;
  }
  // From the end backwards, one cell at a time.
  uint32_t at = range.active - 1;
  uint32_t row_end = 0;
  result = IsRowEndAt(at, &row_end);
  // A row's end mark belongs to none of its cells, so the walk steps over it.
  if (result == kOk && row_end && at > range.anchor) --at;
  // Going backwards, a deletion does not move the cells still to come. For a range of 10 to 30
  // with cells starting at 10, 17 and 24, at takes the values 29, 23 and 16, and the walk ends
  // with the cell at 10.
  while (result == kOk && at >= range.anchor) {
    uint32_t cell_start = 0;
    result = GetCellRange(at, depth, &cell_start, nullptr);
    if (result != kOk) break;
    // The first cell may be selected from its middle; its part then begins with the range.
    DSelectionPair part{std::max(cell_start, range.anchor), range.active};
    uint32_t s = 0;
    uint32_t e = 0;
    result = DeleteWithinCell(at, part, depth, 0, 0, &s, &e);
    // The test for 0 keeps cell_start - 1 from wrapping around.
    if (result != kOk || cell_start <= range.anchor || cell_start == 0) break;
    at = cell_start - 1;
    uint32_t end_of_row = 0;
    result = IsRowEndAt(at, &end_of_row);
    if (result == kOk && end_of_row) {
      if (at == 0 || at - 1 < range.anchor) break;
      --at;
    }
  }
  return result;
}

// Deletes the texts whose references an edit has removed. The queue is asked again in each round,
// so announcements made by these deletions are worked off as well. The deletions select other
// stories; the one current at the start is selected again at the end, also after a failure.
QRESULT DWordModel::ProcessDeletionQueue() {
  if (delete_queue_ == nullptr) return kOk;
  DStoryMap* stories = GetStoryMap();
  const uint32_t story = stories->GetStory();
  QRESULT result = kOk;
  while (result == kOk && !delete_queue_->IsEmpty()) {
    uint32_t channel = 0;
    IMessage* message = nullptr;
    result = delete_queue_->Pop(&channel, &message);
    if (result != kOk || message == nullptr) break;
    const uint32_t kind = message->GetType();
    if (kind == kDeleteMessageKind || kind == kDeleteHeaderMessageKind) {
      auto* deletion = static_cast<DDeleteMessage*>(message);
      // For a header announcement the flag makes FillTextEdit leave out the header table, so its
      // entries stay.
      result = DeleteAnnouncedRange(deletion->story, deletion->start, deletion->end,
                                    kind == kDeleteHeaderMessageKind ? kDeleteKeepHeaders : 0);
    } else if (kind == kDeleteTxbxMessageKind) {
      auto* boxes = static_cast<DDeleteTxbxMessage*>(message);
      DShapeMgr* shapes = GetShapeManager();
      for (uint32_t i = 0; result == kOk && shapes != nullptr && i < boxes->shape_ids.Count();
           ++i) {
        uintptr_t id = 0;
        boxes->shape_ids.GetAt(i, &id);
        uint32_t start = 0;
        uint32_t end = 0;
        // A shape without a text range of its own is passed over and does not stop the others.
        if (shapes->GetTextboxRangeOfShape(boxes->story, static_cast<uint32_t>(id), &start,
                                           &end) != kOk) {
          continue;
        }
        result = DeleteAnnouncedRange(boxes->story, start, end, 0);
      }
    }
    // A popped message is released here, whether or not its deletion succeeded.
    message->Release();
  }
  QRESULT selected = SelectStory(story);
  // The first failure is the one reported.
  return result != kOk ? result : selected;
}

// Deletes a range given in positions of the named story and leaves that story selected;
// ProcessDeletionQueue switches back. Ranges that are empty or name no story count as done.
QRESULT DWordModel::DeleteAnnouncedRange(uint32_t story, uint32_t start, uint32_t end,
                                         uint32_t flags) {
  if (story >= kStoryCount || start >= end || start == kNone) return kOk;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  // A range that is gone (or no longer lies in its story) is dropped.
  if (end > GetStoryMap()->GetStoryLength()) return kOk;
  const uint32_t from = ToDocument(start);
  return DeleteTextRange(from, from + (end - start), start, end, nullptr, flags);
}

// Throws the waiting announcements away without deleting their texts; ProcessDeletionQueue is the
// one that carries them out.
QRESULT DWordModel::ProcessQueuedMessages() {
  if (delete_queue_ != nullptr) delete_queue_->Clear();
  return kOk;
}

// For a range that joins two paragraphs, hands out the first paragraph's modifiers, adapted to the
// table placement of the last, and the character modifiers of the first one's mark. The flag is 1
// when there are lists to use; kOk with a flag of 0 means nothing to carry over. Both buffers come
// from new[] and belong to the caller.
QRESULT DWordModel::PrepareInsert(const DSelectionPair& range, uint32_t* flag, uint8_t** first,
                                  uint32_t* first_length, uint8_t** second,
                                  uint32_t* second_length) {
  if (flag == nullptr || first == nullptr || first_length == nullptr || second == nullptr ||
      second_length == nullptr) {
    return generalErrInvalidParameter;
  }
  *flag = 0;
  *first = *second = nullptr;
  *first_length = *second_length = 0;
  QRN_NEED_LOADED;
  if (lvc_ == nullptr || pieces_ == nullptr || papx_ == nullptr || chpx_ == nullptr) {
    return generalErrNotInitialized;
  }
  const DSelectionPair r = Ordered(range);
  // 1. The paragraph where the range begins.
  uint32_t index = 0;
  uint32_t first_start = 0;
  uint32_t first_end = 0;
  DLvcElement first_element{};
  QRESULT result = lvc_->FindIndex(r.anchor, &index);
  if (result == kOk) result = lvc_->GetAt(index, &first_start, &first_end, nullptr);
  if (result == kOk) result = lvc_->GetElement(index, &first_element);
  // If the range begins at the paragraph's start, nothing of the first paragraph remains in front
  // of it, so the flag stays 0.
  if (result != kOk || r.anchor == first_start) return result;
  // 2. The paragraph where it ends: both at one depth, the first more than its mark, and two
  // paragraphs.
  uint32_t last_end = 0;
  DLvcElement last_element{};
  result = lvc_->FindIndex(r.active, &index);
  if (result == kOk) result = lvc_->GetAt(index, nullptr, &last_end, nullptr);
  if (result == kOk) result = lvc_->GetElement(index, &last_element);
  if (result != kOk) return result;
  if (first_element.level != last_element.level || first_end <= first_start + 1 ||
      first_end == last_end || last_end == 0) {
    return kOk;
  }
  // 3. The last paragraph's table placement.
  *flag = 1;
  PapRecord pap{};
  result = GetParagraphProperties(last_end - 1, nullptr, nullptr, &pap);
  if (result != kOk) return result;
  const bool inner_cell = pap.bytes[kPapInnerTableCell] != 0;
  // 4. The first paragraph's modifiers.
  // Room for the two modifiers set below.
  std::unique_ptr<uint8_t[]> paragraph(new (std::nothrow) uint8_t[kParagraphListSize + 16]);
  if (paragraph == nullptr) return docErrOutOfMemory;
  uint32_t length = 0;
  result = ReadMarkProperties(papx_, first_end - 1, paragraph.get(), &length);
  if (result != kOk) return result;
  // 5. Nested-cell and depth modifiers of the last paragraph.
  uint16_t grpprl_length = static_cast<uint16_t>(length);
  const uint32_t depth = last_element.level;
  // The nested-cell modifier has a meaning only inside an inner table, from depth 2 on.
  if (inner_cell && depth > 1) {
    const uint8_t one = 1;
    result = SetSprm(kSprmPFInnerTableCell, &one, 1, paragraph.get(), &grpprl_length, 1);
  }
  if (result == kOk && depth >= 1) {
    // The operand is four bytes, low byte first: depth 2 is stored as 02 00 00 00.
    const uint8_t operand[4] = {static_cast<uint8_t>(depth), static_cast<uint8_t>(depth >> 8),
                                static_cast<uint8_t>(depth >> 16),
                                static_cast<uint8_t>(depth >> 24)};
    result = SetSprm(kSprmPItap, operand, 4, paragraph.get(), &grpprl_length, 1);
  }
  if (result != kOk) return result;
  // 6. Nothing to carry over: no list is handed out.
  if (grpprl_length == 0) {
    *flag = 0;
    return kOk;
  }
  // Allocated even if the mark has no character modifiers. FinishInsert takes a list of length 0
  // that is not null as an order to clear them.
  std::unique_ptr<uint8_t[]> character(new (std::nothrow) uint8_t[kCharacterListSize]);
  if (character == nullptr) return docErrOutOfMemory;
  // The table may return more than a character list can hold, so it is read at full size and cut
  // before the copy.
  uint8_t mark_properties[kMaximumProperties];
  uint32_t character_length = 0;
  result = ReadMarkProperties(chpx_, first_end - 1, mark_properties, &character_length);
  if (result != kOk) return result;
  character_length = std::min(character_length, kCharacterListSize);
  std::memcpy(character.get(), mark_properties, character_length);
  *first = paragraph.release();
  *first_length = grpprl_length;
  *second = character.release();
  *second_length = character_length;
  return kOk;
}

}  // namespace word
