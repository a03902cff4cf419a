// DWordModelBase: the routines the editing operations, undo and redo share.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/model/DCharFormat.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/DLvc.h"
#include "word/model/DParaFormat.h"
#include "word/model/DStoryMap.h"
#include "word/model/DWordModelBase.h"
#include "word/model/DWordState.h"
#include "word/model/EditSupport.h"
#include "word/model/ModelErrors.h"

namespace word {

namespace {

uint16_t Half(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

// Stores the low byte first, the order Half reads, whatever the host's byte order or the field's
// alignment: 0x1234 is stored as 34 12.
void PutHalf(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

DSelectionPair Ordered(DSelectionPair pair) {
  if (pair.anchor > pair.active) std::swap(pair.anchor, pair.active);
  return pair;
}

// A row record on the heap (it is 1552 bytes).
std::unique_ptr<TapRecord> NewRow() {
  std::unique_ptr<TapRecord> row(new (std::nothrow) TapRecord);
  // Plain new leaves the bytes indeterminate, so they are cleared here. Callers must still test
  // for null.
  if (row != nullptr) std::memset(row->bytes, 0, sizeof(row->bytes));
  return row;
}

}  // namespace

// The stored count is signed, so 0xFFFF reads as -1 and gives 0. The cap at kRowMaxCells keeps
// loops over the result inside the record's cell entries.
uint32_t RowCellCount(const TapRecord& row) {
  const int16_t count = static_cast<int16_t>(Half(row.bytes + kRowCellCount));
  return count < 0 ? 0 : std::min<uint32_t>(static_cast<uint32_t>(count), kRowMaxCells);
}

// An index equal to kRowMaxCells is valid, because a row has one more boundary than cells: cell c
// lies between boundaries c and c + 1. Beyond that the answer is 0, which a caller can't tell from
// a real boundary at 0.
int16_t RowBoundary(const TapRecord& row, uint32_t index) {
  if (index > kRowMaxCells) return 0;
  return static_cast<int16_t>(Half(row.bytes + kRowBoundaries + 2 * index));
}

// The flags are the first two bytes of a cell's kRowCellSize-byte entry. A cell out of range reads
// as having no flags.
uint16_t RowCellFlags(const TapRecord& row, uint32_t cell) {
  return cell < kRowMaxCells ? Half(row.bytes + kRowCells + kRowCellSize * cell) : 0;
}

// Changes only the caller's copy of the row; nothing reaches the document until SetRowProperties
// is called. A cell out of range is ignored.
void SetRowCellFlags(TapRecord* row, uint32_t cell, uint16_t flags) {
  if (cell < kRowMaxCells) PutHalf(row->bytes + kRowCells + kRowCellSize * cell, flags);
}

namespace {

// Removes only character 32, so tabs and other white space stay. Five characters with two leading
// spaces give spaces 2, rest 3 and from 2. The result is built in a separate buffer, so running
// out of memory leaves the text untouched.
QRESULT Trim(VString* text, bool leading) {
  if (text == nullptr) return generalErrInvalidParameter;
  const uint32_t length = text->GetLength();
  if (length == 0) return kOk;
  uint32_t spaces = 0;
  if (leading) {
    while (spaces < length && text->GetCharAt(spaces) == 32) ++spaces;
  } else {
    while (spaces < length && text->GetCharAt(length - 1 - spaces) == 32) ++spaces;
  }
  if (spaces == 0) return kOk;
  const uint32_t rest = length - spaces;
  std::unique_ptr<char16_t[]> buffer(new (std::nothrow) char16_t[rest + 1]);
  if (buffer == nullptr) return modelErrOutOfMemory;
  const uint32_t from = leading ? spaces : 0;
  for (uint32_t i = 0; i < rest; ++i) buffer[i] = static_cast<char16_t>(text->GetCharAt(from + i));
  buffer[rest] = 0;
  // Text made up of spaces alone arrives here with rest 0 and becomes empty. The string keeps its
  // own kind.
  return text->SetWide(buffer.get(), rest, text->GetKind());
}

}  // namespace

QRESULT TrimLeadingSpaces(VString* text) { return Trim(text, true); }
QRESULT TrimTrailingSpaces(VString* text) { return Trim(text, false); }

// ---- The change-range table.

QRESULT DWordModelBase::CreateChangeRangeTable(DChangeRange** table) {
  // The caller owns the array and must release it with delete[]. An entry's index is the story
  // number, and the other table methods read kNone in anchor, range_start or range_end as nothing
  // recorded yet.
  if (table == nullptr) return generalErrInvalidParameter;
  *table = new (std::nothrow) DChangeRange[kChangeRangeCount];
  return *table != nullptr ? kOk : modelErrOutOfMemory;
}

// Folds the journal's current record into the entry of one story, so the caller moves the journal
// from record to record and calls this for each. Positions go through story_map_ as it stands at
// that moment. A record without a start changes nothing, not even the flags.
void DWordModelBase::AddChangeToRangeTable(uint32_t story, uint32_t kind, uint32_t direction,
                                           DChangeRange* table) const {
  if (table == nullptr || story >= kChangeRangeCount || change_journal_ == nullptr) return;
  const DChangeRecord& record = change_journal_->GetRecord();
  if (record.start == kNoStart) return;
  DChangeRange& r = table[story];
  // For these kinds record.deleted holds the end position of the formatted range, not a count, and
  // the entry grows to the union: 10 to 20 and then 15 to 30 give 10 to 30.
  if (kind == kEditFormat || kind == 4) {
    uint32_t start = 0;
    uint32_t end = 0;
    story_map_->ToStoryPosition(record.start, &start, 1);
    story_map_->ToStoryPosition(record.deleted, &end, 1);
    r.range_start = r.range_start == kNone ? start : std::min(r.range_start, start);
    r.range_end = r.range_end == kNone ? end : std::max(r.range_end, end);
  } else {
    // Records that go on from the one before them are one change with it: its start is the
    // change's, walking either way.
    const bool continued = (record.flags & kChangeContinued) != 0;
    // Take record A at 100 and B at 105, which continues A. Undo meets B first and sets 105; B's
    // continued mark then lets A replace it with 100. Redo meets A first, and B, being continued,
    // leaves 100 in place.
    if (r.anchor == kNone || (direction == kRangeRedo ? !continued : r.continued != 0)) {
      story_map_->ToStoryPosition(record.start, &r.anchor, 0);
    }
    r.continued = continued ? 1 : 0;
    const uint32_t i = record.inserted;
    const uint32_t x = record.deleted;
    const uint32_t a = r.inserted;
    const uint32_t b = r.deleted;
    // Characters one record inserts and another deletes cancel out. In undo, an entry with 5
    // inserted that meets a record deleting 3 ends with 2 inserted and 0 deleted. In redo, an
    // entry with 4 deleted that meets a record inserting 6 also ends with 2 inserted and 0
    // deleted. Both branches move inserted minus deleted by i - x, the same step length_change
    // takes.
    if (direction == kRangeUndo) {
      const uint32_t m = std::min(x, a);
      r.inserted = a - m + i;
      r.deleted = b + x - m;
    } else {
      const uint32_t m = std::min(i, b);
      r.inserted = a + i - m;
      r.deleted = b - m + x;
    }
    r.length_change += static_cast<int32_t>(i) - static_cast<int32_t>(x);
  }
  // These marks are only ever set here, so one record carrying a flag is enough to mark the whole
  // group.
  if (record.flags & kChangeFlag400) r.start_flag = 1;
  if (record.flags & kChangeFlag800) r.end_flag = 1;
  if (record.flags & kChangeFlag1000) r.text_box_flag = 1;
}

// Answers {0, 0} for an unknown story or an entry with nothing recorded, so that result can't be
// told from a real empty range at the story's start. Otherwise the pair comes out in ascending
// order.
void DWordModelBase::GetRangeFromTable(uint32_t story, uint32_t kind, const DChangeRange* table,
                                       DSelectionPair* range) {
  if (range == nullptr) return;
  *range = {0, 0};
  if (table == nullptr || story >= kChangeRangeCount) return;
  const DChangeRange& r = table[story];
  if (kind == kEditFormat || kind == 4) {
    if (r.range_start == kNone || r.range_end == kNone) return;
    *range = Ordered({r.range_start, r.range_end});
  } else {
    // With anchor 20 and 5 deleted the range is 15 to 20; with anchor 3 and 5 deleted it is 0 to
    // 3.
    if (r.anchor == kNone) return;
    // The anchor minus what the group left deleted, never below the story's start.
    const uint32_t other = r.deleted > r.anchor ? 0 : r.anchor - r.deleted;
    *range = Ordered({r.anchor, other});
  }
}

// Adds to change_message_ and replaces its edit_kind; flags already set there stay set. The given
// range counts for the named story only.
void DWordModelBase::FillDataChangeFromTable(uint32_t story, uint32_t kind,
                                             const DSelectionPair& range, uint32_t forward,
                                             const DChangeRange* table) {
  DDataChangeMessage* message = change_message_;
  if (message == nullptr || table == nullptr) return;
  message->edit_kind = kind;
  const DSelectionPair given = Ordered(range);
  if (kind == kEditFormat || kind == 4) {
    message->SetRange(story, given.anchor, given.active);
  } else {
    // One text edit can touch several stories, so each entry with an anchor is reported. Stories
    // other than the named one take their range from the table.
    for (uint32_t n = 0; n < kChangeRangeCount; ++n) {
      const DChangeRange& r = table[n];
      if (r.anchor == kNone) continue;
      // The table holds length changes as the records made them, so going back negates them: a
      // group that added 3 characters is reported as -3.
      const int32_t change = forward ? r.length_change : -r.length_change;
      message->AddLengthChange(n, change);
      DSelectionPair span = given;
      if (n != story) GetRangeFromTable(n, kind, table, &span);
      message->SetRange(n, span.anchor, span.active);
      if (forward) {
        message->ExtendNewRange(n, change);
      } else {
        message->ExtendOldRange(n, change);
      }
      if (r.text_box_flag) message->flags |= kChangeTextBoxes;
    }
  }
  // Only the named story's marks widen the message, and they count for format kinds too, unlike
  // the text box mark above.
  if (story < kChangeRangeCount) {
    if (table[story].start_flag) message->flags |= kChangeWidenStart;
    if (table[story].end_flag) message->flags |= kChangeWidenEnd;
  }
}

// ---- The selection around undo and redo.

QRESULT DWordModelBase::SaveSelectionPairs(DSelectionPair** pairs, uint32_t* count,
                                           uint32_t* story) const {
  // The caller owns the copy and releases it with delete[]. Room for at least one pair is
  // allocated, so an empty selection gives a non-null array with a count of 0. After a failure the
  // array is null and the count 0, provided both pointers were given.
  if (pairs == nullptr || count == nullptr) return generalErrInvalidParameter;
  *pairs = nullptr;
  *count = 0;
  if (selection_ == nullptr) return generalErrNotInitialized;
  const uint32_t n = selection_->GetCount();
  *pairs = new (std::nothrow) DSelectionPair[std::max<uint32_t>(n, 1)];
  if (*pairs == nullptr) return modelErrOutOfMemory;
  if (n != 0) std::memcpy(*pairs, selection_->GetPairs(), n * sizeof(DSelectionPair));
  *count = n;
  if (story != nullptr) *story = selection_->GetStory();
  return kOk;
}

// Keeps saved pairs valid across a change in their own story; a change in another story can't move
// them. With position 10 and distance 4, the pair (8,12) becomes (8,16).
void DWordModelBase::ShiftSavedPairs(DSelectionPair* pairs, uint32_t count, uint32_t pairs_story,
                                     uint32_t position, uint32_t change_story, int32_t distance) {
  if (pairs == nullptr || pairs_story != change_story) return;
  auto shift = [&](uint32_t* at) {
    if (*at < position) return;
    // Signed 64-bit arithmetic keeps a negative result from wrapping to a huge position: 3 moved
    // by -5 gives -2, which is stored as 0.
    const int64_t moved = int64_t{*at} + distance;
    *at = moved < 0 ? 0 : static_cast<uint32_t>(moved);
  };
  for (uint32_t i = 0; i < count; ++i) {
    shift(&pairs[i].anchor);
    shift(&pairs[i].active);
  }
}

// Posts an empty selection but keeps the current story, falling back to kStoryMain when there is
// no selection object.
QRESULT DWordModelBase::ClearSelection() {
  const uint32_t story = selection_ != nullptr ? selection_->GetStory() : kStoryMain;
  return PostSelectionChange(story, 0, nullptr, 0, kNotSet, kNotSet);
}

namespace {

// Looks only at the two end pairs, which is enough when the list is sorted by position in either
// direction: (50,60) followed by (10,20) gives (10,60). An empty list gives {0, 0}.
DSelectionPair SpanOf(const DSelectionList& list) {
  DSelectionPair span{0, 0};
  if (list.GetCount() == 0) return span;
  DSelectionPair first{0, 0};
  DSelectionPair last{0, 0};
  list.GetAt(0, &first, 1);
  list.GetAt(list.GetCount() - 1, &last, 1);
  return Ordered({std::min(first.anchor, last.anchor), std::max(first.active, last.active)});
}

}  // namespace

// Looks in both journals for a record with the current edit count. For kEditReplace the caller's
// saved pairs have the last word; for other kinds an undo record wins over the range from the
// table. For kEditReplace without an undo record, range is not written.
QRESULT DWordModelBase::RestoreSelectionAfterUndo(uint32_t story, uint32_t kind,
                                                  const DChangeRange* table, uint32_t count,
                                                  const DSelectionPair* pairs,
                                                  DSelectionPair* range) {
  DWordState* state = GetWordState();
  if (state == nullptr) return generalErrNotInitialized;
  const uint32_t number = state->GetCurrentEditCount();
  uint8_t found_undo = 0;
  uint8_t found_redo = 0;
  QRESULT result = undo_journal_ != nullptr ? undo_journal_->SeekRecord(1, number, &found_undo)
                                            : QRESULT{kOk};
  if (result == kOk && redo_journal_ != nullptr) {
    result = redo_journal_->SeekRecord(1, number, &found_redo);
  }
  // The redo record is read before the undo record, so the selection measured below is the one in
  // place after the undo journal's read.
  if (result == kOk && found_redo) result = redo_journal_->ReadRecord(1);
  if (result != kOk) return result;
  if (found_undo) {
    result = undo_journal_->ReadRecord(1);
    if (result != kOk) return result;
    if (range != nullptr) *range = SpanOf(*selection_);
    if (kind != kEditReplace) return kOk;
  } else if (kind != kEditReplace) {
    DSelectionPair span{0, 0};
    GetRangeFromTable(story, kind, table, &span);
    if (range != nullptr) *range = span;
    return SetSelection(1, &span, 0);
  }
  return SetSelection(count, pairs, 0);
}

// The counterpart for redo, with the edit number given by the caller and the journals read in the
// opposite order: undo first, to work out range, then redo, whose selection is the one that stays.
// Saved pairs are again applied last for kEditReplace.
QRESULT DWordModelBase::RestoreSelectionAfterRedo(uint32_t edit_number, uint32_t story,
                                                  uint32_t kind, const DChangeRange* table,
                                                  uint32_t count, const DSelectionPair* pairs,
                                                  DSelectionPair* message_range,
                                                  DSelectionPair* range) {
  uint8_t found_undo = 0;
  uint8_t found_redo = 0;
  QRESULT result = undo_journal_ != nullptr
                       ? undo_journal_->SeekRecord(0, edit_number, &found_undo)
                       : QRESULT{kOk};
  if (result == kOk && redo_journal_ != nullptr) {
    result = redo_journal_->SeekRecord(0, edit_number, &found_redo);
  }
  if (result != kOk) return result;
  DSelectionPair out{0, 0};
  if (found_undo) {
    result = undo_journal_->ReadRecord(0);
    if (result != kOk) return result;
    out = SpanOf(*selection_);
  } else {
    GetRangeFromTable(story, kind, table, &out);
  }
  if (range != nullptr) *range = out;
  // With a redo record the method ends here, so message_range is left as the caller passed it.
  if (found_redo) {
    result = redo_journal_->ReadRecord(0);
    if (result == kOk && kind == kEditReplace) result = SetSelection(count, pairs, 0);
    return result;
  }
  DSelectionPair caret = out;
  // An anchor other than kNone in message_range means the caller already knows where the selection
  // belongs, and it is used as is.
  if (message_range != nullptr && message_range->anchor != kNone) caret = *message_range;
  if (message_range == nullptr || message_range->anchor == kNone) {
    // After a text change the caret goes to the start of the range, so (15,20) becomes (15,15). A
    // format change keeps the whole range selected. The choice is handed back through
    // message_range.
    if (kind != kEditFormat && kind != 4) caret.active = caret.anchor;
    if (message_range != nullptr) *message_range = caret;
  }
  result = SetSelection(1, &caret, 0);
  if (result == kOk && kind == kEditReplace) result = SetSelection(count, pairs, 0);
  return result;
}

// ---- Tables and cells.

QRESULT DWordModelBase::ClassifyTableSelection(uint32_t start, uint32_t end, uint32_t* extent,
                                               uint32_t* level, uint32_t* flags) {
  // Works out how a document range relates to tables: level receives the deepest table level that
  // holds the whole range, or 0 if none does, and extent tells how far the range reaches.
  DLvc* cache = GetLevelCache();
  if (cache == nullptr) return generalErrNULLPointer;
  uint32_t f = 0;
  uint32_t x = kExtentInParagraph;
  uint32_t found = 0;
  DLvcElement first{};
  uint32_t index = 0;
  QRESULT result = cache->FindIndex(start, &index);
  if (result == kOk) result = cache->GetElement(index, &first);
  if (result != kOk) return result;
  const uint32_t l1 = first.level;
  if (l1 > 0) {
    f = kTableStartInTable;
    uint32_t at = l1;
    // Starts at the depth of the range's start and moves outward until a table run reaches as far
    // as end. A range from a nested table into the enclosing one fails at level 2 and is found at
    // level 1.
    while (at > 0 && !(f & kTableWithinOne)) {
      uint32_t run_end = 0;
      result = cache->FindLevelRun(start, at, kNone, kNone, nullptr, &run_end);
      if (result != kOk) return result;
      if (run_end >= end) {
        f |= kTableEndInTable | kTableWithinOne;
        found = at;
        uint32_t cell_end = 0;
        result = GetCellRange(start, at, nullptr, &cell_end);
        if (result != kOk) return result;
        if (end <= cell_end) {
          // The cell's end is after its cell mark.
          f |= kTableWithinCell;
          // Stopping short of the cell's end leaves the extent open to the paragraph test further
          // down; reaching it, or running into another cell, counts as a cell end.
          x = end < cell_end ? kExtentInParagraph : kExtentCellEnd;
        } else {
          x = kExtentCellEnd;
        }
      } else {
        --at;
      }
    }
  }
  DLvcElement last{};
  // The end is exclusive, so the last character covered is end - 1. A caret covers none and is
  // looked up at its own position.
  const uint32_t probe = end > start ? end - 1 : end;
  result = cache->FindIndex(probe, &index);
  if (result == kOk) result = cache->GetElement(index, &last);
  if (result != kOk) return result;
  const uint32_t l2 = last.level;
  if (l2 > 0) f |= kTableEndInTable;
  // Besides unequal depths at the two ends, this catches a range whose ends are equally deep but
  // whose common table lies further out.
  if (l1 != l2 || (found != 0 && l1 != found)) f |= kTableLevelsDiffer;
  if (x == kExtentInParagraph) {
    uint32_t paragraph_end = 0;
    result = cache->GetAtPosition(start, nullptr, &paragraph_end, nullptr);
    if (result != kOk) return result;
    if (paragraph_end <= end) x = kExtentParagraphEnd;
  }
  if (extent != nullptr) *extent = x;
  if (level != nullptr) *level = found;
  if (flags != nullptr) *flags = f;
  return kOk;
}

// Counts cells by stepping left until the row's start. With cells starting at 100, 110 and 120,
// position 125 goes from 120 to 110 to 100 and gives index 2.
QRESULT DWordModelBase::GetCellIndex(uint32_t position, uint32_t level, uint32_t* index) {
  if (index != nullptr) *index = 0;
  std::unique_ptr<TapRecord> row = NewRow();
  if (row == nullptr) return modelErrOutOfMemory;
  uint32_t row_start = 0;
  QRESULT result = GetRowProperties(position, level, &row_start, nullptr, row.get());
  if (result != kOk) return result;
  uint32_t cell_start = 0;
  result = GetCellRange(position, level, &cell_start, nullptr);
  uint32_t steps = 0;
  // The step limit ends the walk even if the cell starts never reach row_start.
  while (result == kOk && cell_start > row_start && steps <= kRowMaxCells * 4) {
    ++steps;
    result = GetCellRange(cell_start - 1, level, &cell_start, nullptr);
  }
  if (result == kOk && index != nullptr) *index = steps;
  return result;
}

QRESULT DWordModelBase::GetCellBounds(uint32_t position, uint32_t level, int16_t* left,
                                      int16_t* right) {
  std::unique_ptr<TapRecord> row = NewRow();
  if (row == nullptr) return modelErrOutOfMemory;
  QRESULT result = GetRowProperties(position, level, nullptr, nullptr, row.get());
  uint32_t cell = 0;
  if (result == kOk) result = GetCellIndex(position, level, &cell);
  if (result != kOk) return result;
  if (left != nullptr) *left = RowBoundary(*row, cell);
  // A cell's right edge is the next boundary, so neighbouring cells share one value.
  if (right != nullptr) *right = RowBoundary(*row, cell + 1);
  return kOk;
}

// Finds the cell n places after the one holding position; n of 0 gives that cell itself. The
// outputs are written only on success.
QRESULT DWordModelBase::GetCellAfter(uint32_t position, uint32_t n, uint32_t level,
                                     uint32_t* start, uint32_t* end) {
  uint32_t s = 0;
  uint32_t e = position;
  QRESULT result = kOk;
  for (uint32_t i = 0; i <= n && result == kOk; ++i) {
    // A cell's end is exclusive, so it is also a position inside whatever follows, and serves as
    // the next lookup.
    result = GetCellRange(i == 0 ? position : e, level, &s, &e);
  }
  if (result != kOk) return result;
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
  return kOk;
}

// Takes document positions and cuts the range to the cell's content. For a cell from 100 to 110
// and a range of 95 to 120, it deletes 100 to 109.
QRESULT DWordModelBase::DeleteWithinCell(uint32_t position, const DSelectionPair& range,
                                         uint32_t level, uint32_t first, uint32_t second,
                                         uint32_t* start, uint32_t* end) {
  uint32_t cell_start = 0;
  uint32_t cell_end = 0;
  QRESULT result = GetCellRange(position, level, &cell_start, &cell_end);
  if (result != kOk) return result;
  const DSelectionPair r = Ordered(range);
  // The cell mark (the last character before the cell's end) is never taken.
  const uint32_t limit = cell_end > cell_start ? cell_end - 1 : cell_start;
  const uint32_t s = std::max(r.anchor, cell_start);
  const uint32_t e = std::min(r.active, limit);
  if (s < e) {
    // DeleteRange takes story positions, unlike the cell lookup above.
    const DSelectionPair story_range{ToStory(s), ToStory(e)};
    result = DeleteRange(story_range, first, second);
    if (result != kOk) return result;
  }
  if (start != nullptr) *start = s;
  // The reported end is the position before the deletion. When the range misses the cell's
  // content, max makes it equal to the start instead of lying before it.
  if (end != nullptr) *end = std::max(s, e);
  return kOk;
}

QRESULT DWordModelBase::ClearVerticalMergeStarts(uint32_t position, uint32_t level) {
  std::unique_ptr<TapRecord> row = NewRow();
  if (row == nullptr) return modelErrOutOfMemory;
  QRESULT result = GetRowProperties(position, level, nullptr, nullptr, row.get());
  if (result != kOk) return result;
  bool changed = false;
  for (uint32_t c = 0; c < RowCellCount(*row); ++c) {
    const uint16_t flags = RowCellFlags(*row, c);
    // A cell that has kCellMerged without kCellMergeFirst is left alone.
    if (flags & kCellMergeFirst) {
      SetRowCellFlags(row.get(), c, static_cast<uint16_t>(flags & ~(kCellMergeFirst | kCellMerged)));
      changed = true;
    }
  }
  // A row without such a cell is not written back, so no row change is made for nothing.
  return changed ? SetRowProperties(position, level, *row) : kOk;
}

// Checks each merged cell of a row against the row directly above at the same level. Cells without
// kCellMerged are passed over, and the row is written back only if some flag changed.
QRESULT DWordModelBase::FixVerticalMerges(uint32_t position, uint32_t level) {
  std::unique_ptr<TapRecord> row = NewRow();
  std::unique_ptr<TapRecord> above = NewRow();
  if (row == nullptr || above == nullptr) return modelErrOutOfMemory;
  uint32_t row_start = 0;
  QRESULT result = GetRowProperties(position, level, &row_start, nullptr, row.get());
  if (result != kOk) return result;
  DLvc* cache = GetLevelCache();
  DLvcElement element{};
  uint32_t index = 0;
  bool usable = false;
  // Failing to find or read a row above is not an error; it counts as having none, and the merge
  // flags are then cleared.
  if (cache != nullptr && cache->FindIndex(row_start, &index) == kOk &&
      cache->GetElement(index, &element) == kOk && element.level == level && row_start > 0) {
    usable = GetRowProperties(row_start - 1, level, nullptr, nullptr, above.get()) == kOk;
  }
  bool changed = false;
  for (uint32_t c = 0; c < RowCellCount(*row); ++c) {
    const uint16_t flags = RowCellFlags(*row, c);
    if (!(flags & kCellMerged)) continue;
    bool keep = false;
    uint16_t extra = 0;
    if (usable) {
      const int32_t left = RowBoundary(*row, c);
      for (uint32_t a = 0; a < RowCellCount(*above); ++a) {
        const int32_t other = RowBoundary(*above, a);
        // Left edges match when they differ by at most 4, since boundaries of neighbouring rows
        // need not be equal: 1440 matches 1444 but not 1445. The first match decides.
        if (other - left > 4 || left - other > 4) continue;
        const uint16_t up = RowCellFlags(*above, a);
        if ((up & kCellMerged) && !(up & kCellMergeFirst)) {
          keep = true;
          extra = kCellMergeFirst;
        }
        break;
      }
    }
    const uint16_t now = keep ? static_cast<uint16_t>(flags | extra)
                              : static_cast<uint16_t>(flags & ~(kCellMerged | kCellMergeFirst));
    if (now != flags) {
      SetRowCellFlags(row.get(), c, now);
      changed = true;
    }
  }
  return changed ? SetRowProperties(position, level, *row) : kOk;
}

// ---- Formats over the selection.

QRESULT DWordModelBase::ApplyCharFormatOverSelection(const DCharFormat& format,
                                                     DSelectionPair* range) {
  if (selection_ == nullptr) return generalErrNotInitialized;
  QRESULT result = SelectStory(selection_->GetStory());
  if (result != kOk) return result;
  const uint32_t count = selection_->GetCount();
  DSelectionPair span{kNone, kNone};
  // kNone marks an end of the span not set yet, so the first pair is taken as it is instead of
  // being compared with it.
  auto widen = [&span](const DSelectionPair& p) {
    span.anchor = span.anchor == kNone ? p.anchor : std::min(span.anchor, p.anchor);
    span.active = span.active == kNone ? p.active : std::max(span.active, p.active);
  };
  DSelectionPair pair{0, 0};
  if (count == 1 && selection_->GetAt(0, &pair, 1) == kOk && pair.anchor == pair.active) {
    const uint32_t at = ToDocument(pair.anchor);
    uint32_t paragraph_end = 0;
    result = GetParagraphProperties(at, nullptr, &paragraph_end, nullptr);
    if (result != kOk) return result;
    // A lone caret right before the paragraph mark formats the mark as well. In a paragraph from 0
    // to 10 with the caret at 9, the range 9 to 10 gets the format, and the reported span includes
    // it.
    if (paragraph_end == at + 1) {
      result = ApplyCharFormat(format, {at, at + 1});
      if (result != kOk) return result;
      widen({pair.anchor, pair.anchor + 1});
    }
  }
  // A caret goes through here too, as an empty range, even after its paragraph mark was formatted
  // above.
  for (uint32_t i = 0; i < count; ++i) {
    result = selection_->GetAt(i, &pair, 1);
    if (result == kOk) result = ApplyCharFormat(format, {ToDocument(pair.anchor), ToDocument(pair.active)});
    if (result != kOk) return result;
    widen(pair);
  }
  if (range != nullptr) *range = span.anchor == kNone ? DSelectionPair{0, 0} : span;
  return kOk;
}

// Each pair is widened to the whole paragraphs it touches, and the span returned covers those
// paragraphs in story positions, so it can be larger than the selection.
QRESULT DWordModelBase::ApplyParaFormatOverSelection(const DParaFormat& format,
                                                     DSelectionPair* range) {
  if (selection_ == nullptr) return generalErrNotInitialized;
  QRESULT result = SelectStory(selection_->GetStory());
  if (result != kOk) return result;
  DSelectionPair span{kNone, kNone};
  for (uint32_t i = 0; i < selection_->GetCount(); ++i) {
    DSelectionPair pair{0, 0};
    result = selection_->GetAt(i, &pair, 1);
    if (result != kOk) return result;
    const uint32_t s = ToDocument(pair.anchor);
    const uint32_t e = ToDocument(pair.active);
    uint32_t first = 0;
    uint32_t last = 0;
    result = GetParagraphProperties(s, &first, nullptr, nullptr);
    // The last paragraph is looked up at e - 1 because the end is exclusive: a pair from 5 to 20
    // must not take in a paragraph that starts at 20. A caret uses its own position.
    if (result == kOk) result = GetParagraphProperties(e > s ? e - 1 : s, nullptr, &last, nullptr);
    if (result == kOk) result = ApplyParaFormat(format, {first, last}, 0, 0);
    if (result != kOk) return result;
    const uint32_t a = ToStory(first);
    const uint32_t b = ToStory(last);
    span.anchor = span.anchor == kNone ? a : std::min(span.anchor, a);
    span.active = span.active == kNone ? b : std::max(span.active, b);
  }
  if (range != nullptr) *range = span.anchor == kNone ? DSelectionPair{0, 0} : span;
  return kOk;
}

// A list_index of kNone takes the paragraphs out of their list; any other value puts them in that
// list at the given level.
QRESULT DWordModelBase::ApplyListFormatFrom(uint32_t list_index, uint32_t level,
                                           DSelectionPair* range) {
  std::unique_ptr<DParaFormat> format(new (std::nothrow) DParaFormat());
  if (format == nullptr) return modelErrOutOfMemory;
  QRESULT result = kOk;
  if (list_index != kNone) {
    result = GetListFormat(list_index, 0, level, 1, format.get());
    // The list's index is given whether or not its level names a style (the hook leaves
    // attribute 10 unspecified with a flag of 0 and no style: the list was never applied).
    format->SetSpecified(kParaList, true);
  } else {
    // No list: the list and level attributes specified and 0.
    format->SetSpecified(kParaList, true);
    format->SetSpecified(kParaListLevel, true);
  }
  if (result != kOk) return result;
  return ApplyParaFormatOverSelection(*format, range);
}

// ---- Paragraph helpers.

QRESULT DWordModelBase::ApplyNextStyle(uint32_t position) {
  // The model's own buffer is used when there is one, and its content is overwritten; otherwise a
  // temporary record is allocated for this call.
  PapRecord* buffer = paragraph_buffer_.get();
  std::unique_ptr<PapRecord> own;
  if (buffer == nullptr) {
    own.reset(new (std::nothrow) PapRecord);
    buffer = own.get();
  }
  if (buffer == nullptr) return modelErrOutOfMemory;
  QRESULT result = GetParagraphProperties(position, nullptr, nullptr, buffer);
  if (result != kOk) return result;
  // The style index is the first two bytes of the paragraph record.
  const uint32_t style = Half(buffer->bytes);
  uint32_t next = style;
  result = GetNextStyle(style, &next);
  // A style that is followed by itself needs no change, so nothing is applied.
  if (result != kOk || next == style) return result;
  DParaFormat format;
  format.SetSpecified(kParaStyle, true);
  format.style_ = next;
  // The range begins one past position, so the next paragraph is reached when position is the
  // paragraph mark.
  return ApplyParaFormat(format, {position + 1, position + 2}, 0, 0);
}

QRESULT DWordModelBase::ClearListFormat(uint32_t position) {
  DParaFormat format;
  format.SetSpecified(kParaList, true);
  format.SetSpecified(kParaListLevel, true);
  format.list_ = 0;
  format.list_level_ = 0;
  // The range covers two characters, so when position is a paragraph mark the paragraph after it
  // is included.
  return ApplyParaFormat(format, {position, position + 2}, 0, 0);
}

QRESULT DWordModelBase::IsAtParagraphEnd(const DSelectionPair& range, uint32_t* flag) {
  if (flag == nullptr) return generalErrInvalidParameter;
  *flag = 0;
  const DSelectionPair r = Ordered(range);
  uint32_t end = 0;
  QRESULT result = GetParagraphProperties(r.active, nullptr, &end, nullptr);
  // The paragraph's end lies behind its mark, so the range ends in front of the mark when end is
  // one more than active: 9 in a paragraph from 0 to 10.
  if (result == kOk && end == r.active + 1) *flag = 1;
  return result;
}

QRESULT DWordModelBase::IsWholeListParagraph(const DSelectionPair& range, uint32_t* flag) {
  if (flag == nullptr) return generalErrInvalidParameter;
  *flag = 0;
  DLvc* cache = GetLevelCache();
  if (cache == nullptr) return generalErrNULLPointer;
  const DSelectionPair r = Ordered(range);
  uint32_t start = 0;
  uint32_t end = 0;
  QRESULT result = GetParagraphProperties(r.anchor, &start, &end, nullptr);
  if (result != kOk) return result;
  // The range must cover the text but not the mark. An empty paragraph from 10 to 11 passes with
  // the caret at 10, while a range reaching into a second paragraph fails.
  if (r.anchor != start || r.active + 1 != end) return kOk;
  uint32_t index = 0;
  DLvcElement element{};
  result = cache->FindIndex(r.anchor, &index);
  if (result == kOk) result = cache->GetElement(index, &element);
  if (result == kOk && element.list_value != 0) *flag = 1;
  return result;
}

QRESULT DWordModelBase::IsAtNestedTableStart(const DSelectionPair& range, uint32_t* flag) {
  if (flag == nullptr) return generalErrInvalidParameter;
  *flag = 0;
  DLvc* cache = GetLevelCache();
  if (cache == nullptr) return generalErrNULLPointer;
  if (range.anchor != range.active) return kOk;
  const uint32_t p = range.anchor;
  uint32_t index = 0;
  DLvcElement here{};
  QRESULT result = cache->FindIndex(p, &index);
  if (result == kOk) result = cache->GetElement(index, &here);
  if (result != kOk) return result;
  // Nothing precedes position 0, so there a table of any depth counts. Elsewhere only level 2 and
  // deeper can set the flag.
  if (p == 0) {
    *flag = here.level > 0 ? 1 : 0;
    return kOk;
  }
  DLvcElement before{};
  result = cache->FindIndex(p - 1, &index);
  if (result == kOk) result = cache->GetElement(index, &before);
  if (result != kOk) return result;
  if (here.level >= 2 && here.level > before.level) {
    // The paragraph before lies shallower: the model may answer that it is in no cell of
    // this depth, which only says the caret does not start such a cell.
    uint32_t cell_end = 0;
    result = GetCellRange(p - 1, here.level, nullptr, &cell_end);
    if (result == kOk && cell_end == p) *flag = 1;
    if (result == modelErrNotInTable) result = kOk;
  }
  return result;
}

QRESULT DWordModelBase::LimitToParagraph(uint32_t position, uint32_t limit, uint32_t* out) {
  if (out == nullptr) return generalErrInvalidParameter;
  *out = position;
  // Acts only on a position that sits exactly on the limit. With both at 50 and a paragraph
  // starting at 40, the result is 49; if a paragraph starts at 50, it stays 50.
  if (position != limit || position == 0) return kOk;
  uint32_t start = 0;
  QRESULT result = GetParagraphProperties(position, &start, nullptr, nullptr);
  if (result == kOk && start != position) *out = position - 1;
  return result;
}

// Sets or clears the mark in the journal and the message together, with the same pairing the
// change-range table uses when undo and redo rebuild a message. Either pointer may be null.
void DWordModelBase::SetParagraphChangeFlag(bool flag, DChangeJournal* journal,
                                            DDataChangeMessage* message) {
  if (journal != nullptr) journal->SetModelFlag(kChangeFlag400, flag);
  if (message != nullptr) {
    message->flags = flag ? (message->flags | kChangeWidenStart) : (message->flags & ~kChangeWidenStart);
  }
}

// Moves the paragraphs of one list, from position to the story's end, to another list while each
// keeps its level. Paragraphs of other lists or of none are passed over.
QRESULT DWordModelBase::ReassignList(uint32_t position, uint32_t list_index, uint32_t options,
                                     DSelectionPair* range) {
  std::unique_ptr<DParaFormat> format(new (std::nothrow) DParaFormat());
  if (format == nullptr) return modelErrOutOfMemory;
  DLvc* cache = GetLevelCache();
  if (cache == nullptr) return generalErrNULLPointer;
  uint32_t index = 0;
  DLvcElement element{};
  QRESULT result = cache->FindIndex(position, &index);
  if (result == kOk) result = cache->GetElement(index, &element);
  if (result != kOk) return result;
  if (element.list_value == 0) return modelErrNotInList;
  const uint32_t list = element.list_id;
  if (options & kReassignFromRestart) {
    // With this option the walk starts from an earlier paragraph of the list, not from the one at
    // position.
    result = cache->FindPreviousInList(list, index, 1, &index);
    if (result != kOk) return result;
    if (index == kNotSet) return modelErrNotInList;
  }
  uint32_t start = 0;
  result = cache->GetAt(index, &start, nullptr, nullptr);
  if (result != kOk) return result;
  const uint32_t story_end = ToDocument(story_map_->GetStoryLength());
  uint32_t group_start = kNone;
  uint32_t group_end = 0;
  uint32_t group_level = 0;
  uint32_t last_end = start;
  // Applies the format to the collected group and empties it, so calling it with no open group
  // does nothing. Each group gets a fresh format object, so no attribute carries over from the
  // level before.
  auto apply = [&]() -> QRESULT {
    if (group_start == kNone) return kOk;
    format.reset(new (std::nothrow) DParaFormat());
    if (format == nullptr) return modelErrOutOfMemory;
    QRESULT r = GetListFormat(list_index, 0, group_level, 1, format.get());
    if (r == kOk) r = ApplyParaFormat(*format, {group_start, group_end}, 0, 0);
    last_end = group_end;
    group_start = kNone;
    return r;
  };
  for (uint32_t n = index; result == kOk && n < cache->GetCount(); ++n) {
    uint32_t s = 0;
    uint32_t e = 0;
    result = cache->GetAt(n, &s, &e, nullptr);
    if (result == kOk) result = cache->GetElement(n, &element);
    if (result != kOk || s >= story_end) break;
    const bool member = element.list_value != 0 && element.list_id == list;
    const uint32_t level = element.flags >> 4;
    // Neighbouring paragraphs of one level share a single call. Levels 0, 0, 1, then a plain
    // paragraph, then 0 give three calls.
    if (!member || (group_start != kNone && level != group_level)) result = apply();
    if (result == kOk && member) {
      if (group_start == kNone) {
        group_start = s;
        group_level = level;
      }
      group_end = std::min(e, story_end);
    }
  }
  // The last group has no paragraph after it to close it, so it is applied here.
  if (result == kOk) result = apply();
  if (result == kOk && range != nullptr) *range = {ToStory(start), ToStory(last_end)};
  return result;
}

// Extends a range by one character, forward when at_end is set and backward otherwise. Both ranges
// must describe the same text, and they move together. Where widening is refused the result is
// still kOk with widened at 0, so callers have to check it.
QRESULT DWordModelBase::WidenByOneCharacter(DSelectionPair* document_range,
                                            DSelectionPair* story_range, uint32_t at_end,
                                            uint32_t* widened) {
  if (document_range == nullptr || story_range == nullptr || widened == nullptr) {
    return generalErrInvalidParameter;
  }
  *widened = 0;
  DLvc* cache = GetLevelCache();
  if (cache == nullptr) return generalErrNULLPointer;
  const uint32_t story = story_map_->GetStory();
  auto level_at = [&](uint32_t position, uint32_t* level) {
    uint32_t index = 0;
    DLvcElement element{};
    QRESULT r = cache->FindIndex(position, &index);
    if (r == kOk) r = cache->GetElement(index, &element);
    *level = element.level;
    return r;
  };
  uint32_t unit_start = 0;
  uint32_t unit_end = 0;
  uint32_t plain = 0;
  if (at_end) {
    QRESULT result = GetStoryUnitRange(story_range->active, &unit_start, &unit_end);
    if (result != kOk) return result;
    // The unit's last character is never taken in, and the test for 0 keeps the subtraction from
    // wrapping.
    if (unit_end == 0 || story_range->active >= unit_end - 1) return kOk;
    uint32_t level = 0;
    result = level_at(document_range->anchor, &level);
    if (result != kOk) return result;
    if (level > 0) {
      uint32_t cell_end = 0;
      result = GetCellRange(document_range->anchor, level, nullptr, &cell_end);
      if (result != kOk) return result;
      if (document_range->active + 2 == cell_end) return kOk;
    }
    result = GetFieldExtentAt(story, story_range->active, nullptr, nullptr, &plain);
    if (result != kOk) return result;
    if (plain) {
      ++story_range->active;
      ++document_range->active;
      *widened = 1;
    }
    return kOk;
  }
  QRESULT result = GetStoryUnitRange(story_range->anchor, &unit_start, &unit_end);
  if (result != kOk) return result;
  if (story_range->anchor <= unit_start || document_range->anchor == 0) return kOk;
  uint32_t here = 0;
  uint32_t before = 0;
  result = level_at(document_range->anchor, &here);
  if (result == kOk) result = level_at(document_range->anchor - 1, &before);
  if (result != kOk) return result;
  // A different depth means the character before belongs to another table level, and the range
  // must not cross that edge.
  if (here != before) return kOk;
  if (here > 0) {
    uint32_t cell_start = 0;
    result = GetCellRange(document_range->anchor, here, &cell_start, nullptr);
    if (result != kOk) return result;
    // At a cell's first character, the one before it lies outside the cell.
    if (cell_start == document_range->anchor) return kOk;
  }
  result = GetFieldExtentAt(story, story_range->anchor - 1, nullptr, nullptr, &plain);
  if (result != kOk) return result;
  if (plain) {
    --story_range->anchor;
    --document_range->anchor;
    *widened = 1;
  }
  return kOk;
}

// Replaces characters one for one, so the length never changes and index i keeps matching position
// + i. Passing kNone, as pasting does, skips the lookup of character kinds, since that text is not
// in the document yet.
QRESULT DWordModelBase::CleanPlainText(VString* text, uint32_t position) {
  if (text == nullptr) return generalErrInvalidParameter;
  const uint32_t length = text->GetLength();
  const uint32_t story = story_map_ != nullptr ? story_map_->GetStory() : kStoryMain;
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t c = text->GetCharAt(i);
    uint32_t now = c;
    if (c == 0x2029) {
      now = 13;
    } else if (c >= 32) {
      // Codes 33 to 41 can be ordinary text or stand for something else in the document, and only
      // the kind at that position tells which; any kind but 1 becomes an underscore.
      if (position != kNone && c >= 33 && c <= 41) {
        uint32_t kind = 1;
        const QRESULT result = GetCharKindAt(story, position + i, &kind, nullptr);
        if (result != kOk) return result;
        if (kind != 1) now = '_';
      }
    } else if (c == 9 || c == 13 || c == 30) {
      // Tab, 13 and 30 pass through unchanged, the next group turns into paragraph marks, and the
      // remaining codes below 32 become underscores.
      now = c;
    } else if (c == 7 || c == 10 || c == 11 || c == 12 || c == 14) {
      now = 13;
    } else {
      now = '_';
    }
    if (now != c) {
      const QRESULT result = text->SetCharAt(i, now);
      if (result != kOk) return result;
    }
  }
  return kOk;
}

}  // namespace word
