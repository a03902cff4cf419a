// DWordModelBase: the editing operations of IModel for both formats: typing and deleting at the
// selection, the table deletions, formats and lists over the selection and the indent
// commands.  Each runs inside a change bracket and changes the document only through the
// format hooks.
#include <algorithm>
#include <memory>
#include <new>

#include "common/DListenerRegistry.h"
#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/model/DCharFormat.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/DListManagerBase.h"
#include "word/model/DLvc.h"
#include "word/model/DParaFormat.h"
#include "word/model/DStoryMap.h"
#include "word/model/DWordModelBase.h"
#include "word/model/DWordState.h"
#include "word/model/EditSupport.h"
#include "word/model/IPlatformModelExtender.h"
#include "word/model/ModelErrors.h"
#include "word/model/ModelMessages.h"

namespace word {

namespace {

// Takes the pair by value, so the caller's pair stays as it was: {9, 4} comes back as {4, 9}, and
// an ordered or empty pair is unchanged.
DSelectionPair Ordered(DSelectionPair pair) {
  if (pair.anchor > pair.active) std::swap(pair.anchor, pair.active);
  return pair;
}

// The buffers the insertion hooks hand out, freed however the insertion ends.
struct InsertBuffers {
  // TypeAtSelection has many early returns, and this frees the buffers on each of them. A buffer
  // that was not handed out is still null, which delete[] ignores. The hooks must allocate with
  // new[].
  ~InsertBuffers() {
    delete[] paragraph;
    delete[] first;
    delete[] second;
  }
  // Filled by GetParagraphInsertInfo before the replacement and inserted after it, when carry is
  // set.
  uint8_t* paragraph = nullptr;
  uint32_t paragraph_length = 0;
  // The first and second buffers are filled by PrepareInsert and handed back to FinishInsert,
  // which runs if follow is set.
  uint8_t* first = nullptr;
  uint32_t first_length = 0;
  uint8_t* second = nullptr;
  uint32_t second_length = 0;
};

}  // namespace

// Falls back to 0 when there is no platform object or it has no settings, so callers can compare
// the mode without null checks.
uint32_t DWordModelBase::GetEditMode() const {
  DEditSettings* settings = platform_ != nullptr ? platform_->GetEditSettings() : nullptr;
  return settings != nullptr ? settings->mode : 0;
}

// Chooses between deleting several ranges and editing a single one. The edit's own result and the
// result of telling the listeners are kept apart: a failed edit is reported first, and a
// listener's error comes back although the text has already changed.
QRESULT DWordModelBase::InsertText(const VString* text, uint32_t flags) {
  if (selection_ == nullptr || story_map_ == nullptr) return generalErrNotInitialized;
  // A lone form feed (character 12) goes in only while the rows-at-end command is available.
  // Otherwise the call ends with kOk and the document stays as it is.
  if (text != nullptr && text->GetLength() == 1 && text->GetCharAt(0) == 12) {
    uint32_t available = 0;
    QRESULT result = IsCommandAvailable(kCommandRowsAtEnd, &available);
    if (result != kOk || !available) return result;
  }
  QRESULT result = SelectStory(selection_->GetStory());
  if (result != kOk) return result;
  QRESULT posted = kOk;
  const bool empty = text == nullptr || text->GetLength() == 0;
  // Null and zero-length text both mean deletion. Several ranges with real text go to
  // TypeAtSelection, which replaces only the range with the lowest start.
  if (selection_->GetCount() >= 2 && empty) {
    result = DeleteSelectionRanges(text, &posted);
  } else {
    result = TypeAtSelection(text, flags, &posted);
  }
  return result != kOk ? result : posted;
}

// Deletes the ranges in one change, walking from the highest to the lowest, and leaves a caret
// where the lowest one began.
QRESULT DWordModelBase::DeleteSelectionRanges(const VString* text, QRESULT* posted) {
  const uint32_t count = selection_->GetCount();
  DSelectionPair first{0, 0};
  DSelectionPair last{0, 0};
  QRESULT result = selection_->GetAt(0, &first, 1);
  if (result == kOk) result = selection_->GetAt(count - 1, &last, 1);
  // From the highest position to the lowest, so that earlier ranges keep their places.
  if (result == kOk) result = selection_->BeginIteration(last.anchor > first.anchor ? 2 : 1);
  if (result == kOk) result = BeginChange(kEditText, 1);
  if (result != kOk) return result;
  NoteSelectionRange(nullptr, false);
  // Holds the range handled last, which is the lowest one; its start needs no correction for the
  // other deletions.
  DSelectionPair visited{0, 0};
  for (uint32_t n = 0; n < count && result == kOk; ++n) {
    DSelectionPair pair{0, 0};
    result = selection_->Next(&pair);
    if (result != kOk) break;
    pair = Ordered(pair);
    visited = pair;
    // ReplaceRange gets pointers to both ranges, so it works on copies and visited keeps the
    // original positions.
    DSelectionPair story_range = pair;
    DSelectionPair document_range{ToDocument(pair.anchor), ToDocument(pair.active)};
    // The text goes along with the final range alone, so it could be inserted just once. The other
    // ranges are plain deletions.
    result = ReplaceRange(&document_range, &story_range, n + 1 == count ? text : nullptr,
                          change_message_, 0);
  }
  if (result == kOk) {
    const DSelectionPair caret{visited.anchor, visited.anchor};
    result = SetSelection(1, &caret, 0);
  }
  if (result == kOk) result = EndChange();
  if (result == kOk) *posted = PostDataChange();
  return result;
}

// Works in three stages. The text length first decides the range and the follow-up work: 0
// deletes, 1 may be a cell move or a paragraph mark, more is plain text. Then PrepareInsert,
// BeginChange and ReplaceRange make the edit. Last come the paragraph fixes, the caret and the
// message. The questions about the paragraph are asked before the replacement, because the answers
// depend on the text as it stood.
QRESULT DWordModelBase::TypeAtSelection(const VString* text, uint32_t flags, QRESULT* posted) {
  // A call that names no direction deletes backwards, so flags 0 at a caret acts as a backspace.
  if ((flags & kInsertDeleteForward) == 0) flags |= kInsertDeleteBackward;
  DSelectionPair story_range{0, 0};
  QRESULT result = selection_->GetAt(0, &story_range, 1);
  // Finds the range with the lowest start. The ranges need not be stored in order, so all of them
  // are looked at.
  for (uint32_t i = 1; result == kOk && i < selection_->GetCount(); ++i) {
    DSelectionPair other{0, 0};
    result = selection_->GetAt(i, &other, 1);
    if (result == kOk && other.anchor < story_range.anchor) story_range = other;
  }
  if (result != kOk) return result;
  // Both pairs name the same text, one in story positions and one in document positions. Whatever
  // moves one must move the other, which is why the helpers below take both.
  DSelectionPair document_range{ToDocument(story_range.anchor), ToDocument(story_range.active)};
  const uint32_t length = text != nullptr ? text->GetLength() : 0;
  uint32_t force_new = 0;
  bool ends_edit = false;
  bool nested_start = false;
  bool next_style = false;
  bool clear_list = false;
  InsertBuffers buffers;
  uint32_t carry = 0;
  if (length == 0) {
    if (story_range.anchor == story_range.active) {
      uint32_t widened = 0;
      // A caret has nothing to delete, so the range grows by one character in the chosen
      // direction.
      result = WidenByOneCharacter(&document_range, &story_range,
                                   (flags & kInsertDeleteForward) != 0, &widened);
      if (result != kOk) return result;
      // A forward deletion gets a change of its own. A backward one leaves force_new at 0, so its
      // change is not ended at the bottom of this method.
      if (flags & kInsertDeleteForward) force_new = 1;
      if (widened) {
        // The selection is moved onto the widened range before the change opens, so it matches the
        // text about to go.
        result = SetSelection(1, &story_range, 0);
        if (result != kOk) return result;
      }
    } else {
      // While composing, the deletion is not made a change of its own.
      if (!composing_) force_new = 1;
      uint32_t changed = 0;
      result = AdjustDeletionRange(&document_range, &story_range, 0,
                                   (flags & kInsertKeepRange) != 0, &changed);
      if (result != kOk) return result;
    }
    // The adjustment may leave nothing, for instance when only a unit's final mark was selected.
    // Returning here avoids opening an empty change.
    if (story_range.anchor == story_range.active) return kOk;
  } else if (length == 1) {
    // With a cell flag the character is first a command: inside a table it moves to another cell,
    // and at a paragraph's start it may change the indent. Only if neither applies, and the mode
    // is kEditModeTabs, is it typed as text.
    if (flags & (kInsertNextCell | kInsertPreviousCell)) {
      DLvc* cache = GetLevelCache();
      if (cache == nullptr) return generalErrNULLPointer;
      uint32_t index = 0;
      DLvcElement element{};
      result = cache->FindIndex(document_range.anchor, &index);
      if (result == kOk) result = cache->GetElement(index, &element);
      if (result != kOk) return result;
      // The edit mode is not asked here; MoveToAdjacentCell checks it only when a forward move
      // runs off the table's end.
      if (element.level > 0) return MoveToAdjacentCell(document_range, flags);
      uint32_t paragraph_start = 0;
      result = GetParagraphProperties(document_range.anchor, &paragraph_start, nullptr, nullptr);
      if (result != kOk) return result;
      // A selected range does not count, even if it begins at the paragraph's start; it must be
      // one caret.
      const bool caret_at_start = selection_->GetCount() == 1 &&
                                  story_range.anchor == story_range.active &&
                                  paragraph_start == document_range.anchor;
      if (GetEditMode() != kEditModeTabs) return kOk;
      if (caret_at_start) {
        // ChangeIndent opens and closes its own change and posts the message itself, so nothing
        // below may run after it.
        result = ChangeIndent((flags & kInsertNextCell) ? kIndentStep : -kIndentStep, posted);
        return result;
      }
    } else if (IsParagraphMarkText(*text)) {
      // A paragraph mark closes the change after itself, even where force_new is 0.
      ends_edit = true;
      uint32_t flag = 0;
      result = IsAtNestedTableStart(document_range, &flag);
      if (result != kOk) return result;
      // At the start of a nested table the style of the following paragraph is reset instead, and
      // the three other paragraph questions are skipped.
      nested_start = flag != 0;
      if (!nested_start) {
        result = IsAtParagraphEnd(document_range, &flag);
        if (result != kOk) return result;
        next_style = flag != 0;
        result = IsWholeListParagraph(document_range, &flag);
        if (result != kOk) return result;
        clear_list = flag != 0;
        // A list paragraph that is to lose its list format carries nothing over: carry stays 0 and
        // the paragraph buffer stays null.
        if (!clear_list) {
          result = GetParagraphInsertInfo(document_range, &carry, &buffers.paragraph,
                                          &buffers.paragraph_length);
          if (result != kOk) return result;
        }
      }
    }
  } else if (!composing_) {
    force_new = 1;
  }

  // A text typed over a range never takes a unit's final mark or a row's mark either (the
  // has-text case of the adjustment).
  if (length != 0 && story_range.anchor != story_range.active) {
    uint32_t changed = 0;
    // The deletion case was adjusted above, so this is for typed text. If 10-14 is selected and
    // the paragraph's mark sits at 13, the range becomes 10-13 and the mark survives the typing.
    result = AdjustDeletionRange(&document_range, &story_range, 1,
                                 (flags & kInsertKeepRange) != 0, &changed);
    if (result != kOk) return result;
  }
  // The word-by-word search follows the change in length.
  const int64_t delta = int64_t{length} - (story_range.active - story_range.anchor);
  if (word_search_[1] != 3) {
    for (uint32_t i = 2; i < 5; ++i) {
      int64_t moved = int64_t{word_search_[i]} + delta;
      if (i == 2 && moved < 0) moved = 0;
      word_search_[i] = static_cast<uint32_t>(moved);
    }
  }
  uint32_t follow = 0;
  // Runs before BeginChange, so a failure here returns without having opened a change.
  result = PrepareInsert(document_range, &follow, &buffers.first, &buffers.first_length,
                         &buffers.second, &buffers.second_length);
  if (result == kOk) result = BeginChange(kEditText, force_new);
  if (result != kOk) return result;
  NoteSelectionRange(&story_range, true);
  // ReplaceRange may alter the two ranges it is given, so the starts are saved for the work that
  // follows.
  const uint32_t start = document_range.anchor;
  const uint32_t story_start = story_range.anchor;
  result = ReplaceRange(&document_range, &story_range, length != 0 ? text : nullptr,
                        change_message_, flags);
  if (result != kOk) return result;
  // The caret goes right behind the new text. After a deletion the length is 0, so it lands on the
  // start of the removed range.
  uint32_t caret = story_start + length;
  if (nested_start) {
    uint32_t done = 0;
    // The position just behind the typed mark is the paragraph to reset. The caret then steps back
    // over the mark: a mark typed at 50 first gives 51, then 50.
    result = ResetParagraphStyle(start + length, &done);
    if (result != kOk) return result;
    if (done && caret > 0) --caret;
  }
  if (carry) {
    result = InsertTextAt(start, buffers.paragraph, buffers.paragraph_length);
    if (result != kOk) return result;
  }
  if (next_style) result = ApplyNextStyle(start);
  if (result == kOk && clear_list) result = ClearListFormat(start);
  if (result != kOk) return result;
  if (follow) {
    // follow is read as a request and written as an answer. The change flags are set only if
    // FinishInsert leaves it nonzero.
    result = FinishInsert(start, buffers.first, buffers.first_length, buffers.second,
                          buffers.second_length, &follow);
    if (result != kOk) return result;
    if (follow) {
      SetParagraphChangeFlag(false, change_journal_.get(), change_message_);
      change_journal_->SetModelFlag(kChangeFlag800, true);
      if (change_message_ != nullptr) change_message_->flags |= kChangeWidenEnd;
    }
  }
  const DSelectionPair after{caret, caret};
  // Replaces whatever ranges were selected by one caret, after the fixes above have run.
  result = SetSelection(1, &after, 0);
  // Without force_new or a paragraph mark the change stays open. EndChangeIfOpen, called first by
  // the format and list commands, closes it then.
  if (result == kOk && (force_new || ends_edit)) result = EndChange();
  if (result == kOk) *posted = PostDataChange();
  return result;
}

// Shortens a range at its end so that marks which must survive stay outside it; the start is never
// moved. Both pairs shrink together. With keep set the range is left alone, and changed, which may
// be null, tells whether anything was cut.
QRESULT DWordModelBase::AdjustDeletionRange(DSelectionPair* document_range,
                                            DSelectionPair* story_range, uint32_t has_text,
                                            uint32_t keep, uint32_t* changed) {
  if (changed != nullptr) *changed = 0;
  if (keep) return kOk;
  const DSelectionPair before = *story_range;
  uint32_t unit_start = 0;
  uint32_t unit_end = 0;
  QRESULT result = GetStoryUnitRange(story_range->anchor, &unit_start, &unit_end);
  if (result != kOk) return result;
  // A deletion never takes a unit's final mark.
  if (unit_end > 0 && story_range->active >= unit_end) {
    // With a unit ending at 100, a range 90-105 has a cut of 6 and becomes 90-99. The cut is
    // limited to the range's length, so the end cannot pass the start.
    const uint32_t cut = story_range->active - unit_end + 1;
    story_range->active -= std::min(cut, story_range->active - story_range->anchor);
    document_range->active = ToDocument(story_range->active);
  }
  // The first cut may have emptied the range, and the step back to its last character needs at
  // least one.
  if (story_range->anchor < story_range->active) {
    DLvc* cache = GetLevelCache();
    if (cache == nullptr) return generalErrNULLPointer;
    const uint32_t last = document_range->active - 1;
    uint32_t index = 0;
    uint32_t paragraph_start = 0;
    uint32_t paragraph_end = 0;
    DLvcElement element{};
    result = cache->FindIndex(last, &index);
    if (result == kOk) result = cache->GetAt(index, nullptr, &paragraph_end, nullptr);
    if (result == kOk) result = cache->GetElement(index, &element);
    // The paragraph that holds the range's start: a range begun inside it keeps the mark.
    uint32_t first = 0;
    if (result == kOk) result = cache->FindIndex(document_range->anchor, &first);
    if (result == kOk) result = cache->GetAt(first, &paragraph_start, nullptr, nullptr);
    if (result != kOk) return result;
    // Matters only if the range takes in the last paragraph's mark. For a paragraph 10-20, the
    // range 15-20 is cut to 15-19. A deletion of 10-20 keeps its full length and removes the
    // paragraph, and 19-20, the mark alone, also stays, so the paragraphs can be joined. A row's
    // mark, or text typed over the range, cuts it in all three cases.
    if (paragraph_end == last + 1 && !(element.flags & kLvcRowEnd)) {
      uint32_t row_end = 0;
      result = IsRowEndAt(last, &row_end);
      if (result != kOk) return result;
      const bool longer = document_range->active - document_range->anchor > 1;
      if (row_end || has_text || (paragraph_start < document_range->anchor && longer)) {
        --document_range->active;
        --story_range->active;
      }
    }
  }
  if (changed != nullptr) {
    *changed = story_range->anchor != before.anchor || story_range->active != before.active;
  }
  return kOk;
}

// Walks cell by cell from the range's start, forwards or backwards, until it reaches a visible
// cell that can be entered, then selects its content. Before the first cell it stops quietly; past
// the last one it may add a row.
QRESULT DWordModelBase::MoveToAdjacentCell(const DSelectionPair& range, uint32_t flags) {
  uint32_t level = 0;
  QRESULT result = ClassifyTableSelection(range.anchor, range.active, nullptr, &level, nullptr);
  if (result != kOk) return result;
  // The classification may give no level, as for a range that is not a table selection. The
  // paragraph's own level then tells which table the position is in.
  if (level == 0) {
    DLvc* cache = GetLevelCache();
    uint32_t index = 0;
    DLvcElement element{};
    if (cache != nullptr && cache->FindIndex(range.anchor, &index) == kOk &&
        cache->GetElement(index, &element) == kOk) {
      level = element.level;
    }
  }
  if (level == 0) return kOk;
  const bool forward = (flags & kInsertNextCell) != 0;
  uint32_t table_start = 0;
  uint32_t table_end = 0;
  DLvc* cache = GetLevelCache();
  result = cache->FindLevelRun(range.anchor, level, kNone, kNone, &table_start, &table_end);
  uint32_t cell_start = 0;
  uint32_t cell_end = 0;
  if (result == kOk) result = GetCellRange(range.anchor, level, &cell_start, &cell_end);
  if (result != kOk) return result;
  // The nothrow form turns a failed allocation into an error code instead of an exception.
  std::unique_ptr<TapRecord> row(new (std::nothrow) TapRecord);
  if (row == nullptr) return modelErrOutOfMemory;
  const uint32_t story = story_map_->GetStory();
  // A bounded walk: a table has no more cells than characters.
  for (uint32_t steps = 0; steps <= table_end - table_start + 1; ++steps) {
    if (forward) {
      // Take a last cell 40-45 with its row mark at 45-46 and a table ending at 46. The first step
      // reaches the mark and passes over it, and the next one finds 46 >= 46 and comes here.
      if (cell_end >= table_end) {
        if (GetEditMode() != kEditModeTabs) return kOk;
        // The row goes after the table's last one: the caret is put on that row's end mark
        // first (the table's end itself lies outside the table, where no row can be added).
        const DSelectionPair at_end{ToStory(table_end - 1), ToStory(table_end - 1)};
        result = SetSelection(1, &at_end, 0);
        uint32_t flag = 1;
        if (result == kOk) result = EditInsideTable(&flag);
        if (result != kOk) return result;
        // The table's end is read again because a row may have been added. If the table did not
        // grow, the walk stops, since the next step would leave the table.
        result = cache->FindLevelRun(range.anchor, level, kNone, kNone, &table_start, &table_end);
        if (result != kOk || cell_end >= table_end) return result;
      }
      // The end is exclusive, so it is already the first position of the next cell. Going back,
      // the character before the start belongs to the previous cell.
      result = GetCellRange(cell_end, level, &cell_start, &cell_end);
    } else {
      if (cell_start <= table_start) return kOk;
      result = GetCellRange(cell_start - 1, level, &cell_start, &cell_end);
    }
    if (result != kOk) return result;
    // A row's end mark is no cell to move to.
    uint32_t end_index = 0;
    DLvcElement end_element{};
    result = cache->FindIndex(cell_end > cell_start ? cell_end - 1 : cell_start, &end_index);
    if (result == kOk) result = cache->GetElement(end_index, &end_element);
    if (result != kOk) return result;
    // The cell bounds already describe the mark, so the next step goes on from behind or before
    // it. The level test lets the row marks of inner tables through.
    if (end_element.level == level && (end_element.flags & kLvcRowEnd)) continue;
    // Hidden cells and cells that continue a vertical merge are passed over.
    uint32_t visible = 1;
    result = GetVisibilityAt(story, ToStory(cell_start), nullptr, nullptr, &visible, nullptr);
    if (result != kOk) return result;
    uint32_t index = 0;
    result = GetCellIndex(cell_start, level, &index);
    if (result == kOk) result = GetRowProperties(cell_start, level, nullptr, nullptr, row.get());
    if (result != kOk) return result;
    const uint16_t cell_flags = RowCellFlags(*row, index);
    // The first cell of a vertical merge also carries the merged flag but can be entered, so both
    // flags are needed to tell it from the cells below it.
    const bool continues = (cell_flags & kCellMerged) && !(cell_flags & kCellMergeFirst);
    if (visible && !continues) break;
  }
  // Leaves the cell's end mark out of the selection: cell 40-45 selects 40-44, and an empty cell
  // 45-46 gives a caret at 45.
  const uint32_t mark = cell_end > cell_start ? cell_end - 1 : cell_start;
  const DSelectionPair chosen{ToStory(cell_start), ToStory(mark)};
  result = PostSelectionChange(story, 1, &chosen, 0, kNotSet, kNotSet);
  if (result != kOk) return result;
  DShowSelectionMessage* show = new (std::nothrow) DShowSelectionMessage();
  if (show == nullptr) return modelErrOutOfMemory;
  show->value = 3;
  result = registry_ != nullptr ? registry_->Broadcast(kShowSelectionChannel, show) : kOk;
  // Drops this method's own reference once the broadcast is over, whether or not it succeeded.
  show->Release();
  return result;
}

// Applies a format in which only the style is specified, with the value 0. done may be null and
// becomes 1 only on success, which TypeAtSelection uses to decide whether the caret steps back.
QRESULT DWordModelBase::ResetParagraphStyle(uint32_t position, uint32_t* done) {
  if (done != nullptr) *done = 0;
  std::unique_ptr<DParaFormat> format(new (std::nothrow) DParaFormat());
  if (format == nullptr) return modelErrOutOfMemory;
  format->SetSpecified(kParaStyle, true);
  format->style_ = 0;
  const QRESULT result = ApplyParaFormat(*format, {position, position}, 1, 1);
  if (result == kOk && done != nullptr) *done = 1;
  return result;
}

// Looks at the two edges of a replaced range for tables nested deeper than level. Bit 1 asks for
// the text before the range, bit 2 for the text at its end. Bit 4 without bit 8 skips the work.
QRESULT DWordModelBase::RepairMergesAfterReplace(const DSelectionPair& range, uint32_t flags,
                                                 uint32_t level) {
  if ((flags & 4) && !(flags & 8)) return kOk;
  DLvc* cache = GetLevelCache();
  if (cache == nullptr) return generalErrNULLPointer;
  // The element starts zeroed, so a failed lookup gives false along with its error.
  auto deeper = [&](uint32_t position, bool* out) {
    uint32_t index = 0;
    DLvcElement element{};
    QRESULT r = cache->FindIndex(position, &index);
    if (r == kOk) r = cache->GetElement(index, &element);
    *out = element.level > level;
    return r;
  };
  QRESULT result = kOk;
  bool nests = false;
  // The test for 0 keeps the step back from wrapping around. With level 1 and a level 2 paragraph
  // before the range, the merges of level 2 are handled.
  if ((flags & 1) && range.anchor > 0) {
    result = deeper(range.anchor - 1, &nests);
    if (result == kOk && nests) result = ClearVerticalMergeStarts(range.anchor - 1, level + 1);
  }
  if (result == kOk && (flags & 2) && range.active > 0) {
    result = deeper(range.active, &nests);
    if (result == kOk && nests) result = FixVerticalMerges(range.active, level + 1);
  }
  return result;
}

QRESULT DWordModelBase::DeleteTable() { return DeleteTableRange(false); }
QRESULT DWordModelBase::DeleteTableRows() { return DeleteTableRange(true); }

// Serves both table deletions: the rows the selection touches, or the whole table around the first
// range. If the command is unavailable or the selection is outside a table, it returns kOk and
// deletes nothing.
QRESULT DWordModelBase::DeleteTableRange(bool rows) {
  uint32_t available = 0;
  QRESULT result = IsCommandAvailable(kCommandInsideTable, &available);
  if (result != kOk || !available) return result;
  if (selection_ == nullptr || selection_->GetCount() == 0) return kOk;
  DLvc* cache = GetLevelCache();
  if (cache == nullptr) return generalErrNULLPointer;
  result = SelectStory(selection_->GetStory());
  DSelectionPair pair{0, 0};
  // Row deletion spans the bounds of the whole selection, while table deletion needs just one
  // position, taken from the first range.
  if (result == kOk) result = rows ? selection_->GetBounds(&pair) : selection_->GetAt(0, &pair, 1);
  pair = Ordered(pair);
  const uint32_t s = ToDocument(pair.anchor);
  const uint32_t e = ToDocument(pair.active);
  uint32_t level = 0;
  if (result == kOk) result = ClassifyTableSelection(s, e, nullptr, &level, nullptr);
  if (result != kOk) return result;
  if (level == 0) {
    uint32_t index = 0;
    DLvcElement element{};
    result = cache->FindIndex(s, &index);
    if (result == kOk) result = cache->GetElement(index, &element);
    if (result != kOk) return result;
    level = element.level;
  }
  if (level == 0) return kOk;
  uint32_t start = 0;
  uint32_t end = 0;
  if (rows) {
    uint32_t ignored = 0;
    result = cache->FindParagraphRun(s, level, &start, &ignored);
    // The start comes from the row at s, the end from the row of the last selected character. As e
    // is exclusive, e - 1 keeps a selection that ends at a row's start from taking that row too.
    if (result == kOk) result = cache->FindParagraphRun(e > s ? e - 1 : s, level, &ignored, &end);
  } else {
    result = cache->FindLevelRun(s, level, kNone, kNone, &start, &end);
  }
  if (result != kOk) return result;
  DSelectionPair story_range{ToStory(start), ToStory(end)};
  DSelectionPair document_range{start, end};
  // The selection covers the doomed text before the change opens and becomes a caret at its start
  // afterwards.
  result = SetSelection(1, &story_range, 0);
  if (result == kOk) result = BeginChange(kEditTable, 1);
  if (result != kOk) return result;
  NoteSelectionRange(&story_range, true);
  result = ReplaceRange(&document_range, &story_range, nullptr, change_message_,
                        rows ? kReplaceTableRows : kReplaceWholeTable);
  const DSelectionPair caret{ToStory(start), ToStory(start)};
  if (result == kOk) result = SetSelection(1, &caret, 0);
  // Must precede PostDataChange, so that listeners see a table edit.
  if (result == kOk && change_message_ != nullptr) change_message_->edit_kind = kEditTable;
  QRESULT posted = kOk;
  if (result == kOk) posted = PostDataChange();
  // A listener's error sits in posted and does not keep the change from being closed.
  if (result == kOk) result = EndChange();
  return result != kOk ? result : posted;
}

// Closes a change left open by typing, applies the format and lets FinishFormatEdit report it. The
// edit count is read between the two, so a later higher count can come only from the format.
QRESULT DWordModelBase::ApplyCharFormatToSelection(const DCharFormat& format) {
  QRESULT result = EndChangeIfOpen();
  DWordState* state = GetWordState();
  if (result != kOk) return result;
  if (state == nullptr) return generalErrNotInitialized;
  const uint32_t before = state->GetCurrentEditCount();
  DSelectionPair range{0, 0};
  result = ApplyCharFormatOverSelection(format, &range);
  QRESULT posted = kOk;
  if (result == kOk) result = FinishFormatEdit(before, range, 1, &posted);
  return result != kOk ? result : posted;
}

// Runs like the character version but passes 0 for check_lists, so no list paragraph check
// follows.
QRESULT DWordModelBase::ApplyParaFormatToSelection(const DParaFormat& format) {
  QRESULT result = EndChangeIfOpen();
  DWordState* state = GetWordState();
  if (result != kOk) return result;
  if (state == nullptr) return generalErrNotInitialized;
  const uint32_t before = state->GetCurrentEditCount();
  DSelectionPair range{0, 0};
  result = ApplyParaFormatOverSelection(format, &range);
  QRESULT posted = kOk;
  if (result == kOk) result = FinishFormatEdit(before, range, 0, &posted);
  return result != kOk ? result : posted;
}

// Has the undo and redo journals record the edit for a selection of several ranges. A count still
// equal to the earlier one means that nothing was edited, so nothing is recorded.
QRESULT DWordModelBase::RecordMultiRangeSelection(uint32_t edit_count_before) {
  DWordState* state = GetWordState();
  if (selection_->GetCount() < 2 || state == nullptr ||
      state->GetCurrentEditCount() <= edit_count_before) {
    return kOk;
  }
  QRESULT result = undo_journal_ != nullptr ? undo_journal_->Record(edit_count_before) : kOk;
  if (result == kOk && redo_journal_ != nullptr) result = redo_journal_->Record(edit_count_before);
  return result;
}

// The common end of the format and list commands. An empty range sends no message and leaves
// posted alone, so callers set it to kOk first.
QRESULT DWordModelBase::FinishFormatEdit(uint32_t edit_count_before, const DSelectionPair& range,
                                         uint32_t check_lists, QRESULT* posted) {
  QRESULT result = kOk;
  if (selection_->GetCount() != 0 && range.anchor != range.active) {
    result = RecordMultiRangeSelection(edit_count_before);
    if (result == kOk && change_message_ != nullptr) {
      // The kind, range and list flag must be in the message before it is posted below.
      change_message_->edit_kind = kEditFormat;
      change_message_->SetRange(story_map_->GetStory(), range.anchor, range.active);
      if (check_lists) result = FlagListParagraphChange();
    }
    if (result == kOk && posted != nullptr) *posted = PostDataChange();
  }
  // Runs after a failure too, so the change does not stay open; the earlier error still wins over
  // this one.
  const QRESULT ended = EndChangeIfOpen();
  return result != kOk ? result : ended;
}

// Flags a paragraph change when a character format reaches the mark of a list paragraph. In Word
// the mark's format also shapes the list number, so more than the formatted text may look
// different.
QRESULT DWordModelBase::FlagListParagraphChange() {
  DLvc* cache = GetLevelCache();
  if (cache == nullptr || change_message_ == nullptr) return kOk;
  DStoryChangeRecord* record = change_message_->GetRecord(story_map_->GetStory());
  if (record == nullptr) return kOk;
  uint32_t index = 0;
  uint32_t end = 0;
  DLvcElement element{};
  QRESULT result = cache->FindIndex(ToDocument(record->new_start), &index);
  if (result == kOk) result = cache->GetAt(index, nullptr, &end, nullptr);
  if (result == kOk) result = cache->GetElement(index, &element);
  if (result != kOk) return result;
  // For a list paragraph 30-40, a changed range 33-40 sets the flag and 33-39 does not. The
  // paragraph looked at is the one where the range starts.
  if (ToDocument(record->new_end) >= end && element.list_value != 0) {
    SetParagraphChangeFlag(true, change_journal_.get(), change_message_);
  }
  return kOk;
}

QRESULT DWordModelBase::IncreaseIndent() {
  QRESULT posted = kOk;
  const QRESULT result = ChangeIndent(kIndentStep, &posted);
  return result != kOk ? result : posted;
}

QRESULT DWordModelBase::DecreaseIndent() {
  QRESULT posted = kOk;
  const QRESULT result = ChangeIndent(-kIndentStep, &posted);
  return result != kOk ? result : posted;
}

// Moves each selected paragraph by itself: one with a list level goes up or down a level, another
// has delta added to its left indent. The paragraphs changed are gathered into one span for a
// single message.
QRESULT DWordModelBase::ChangeIndent(int32_t delta, QRESULT* posted) {
  QRESULT result = EndChangeIfOpen();
  DWordState* state = GetWordState();
  DLvc* cache = GetLevelCache();
  if (result != kOk) return result;
  if (state == nullptr || cache == nullptr || selection_ == nullptr) {
    return generalErrNotInitialized;
  }
  const uint32_t before = state->GetCurrentEditCount();
  result = SelectStory(selection_->GetStory());
  // kNone means that no paragraph has been changed yet, and it is tested again at the end.
  DSelectionPair span{kNone, kNone};
  for (uint32_t i = 0; result == kOk && i < selection_->GetCount(); ++i) {
    DSelectionPair pair{0, 0};
    result = selection_->GetAt(i, &pair, 1);
    const uint32_t s = ToDocument(pair.anchor);
    const uint32_t e = ToDocument(pair.active);
    uint32_t first = 0;
    uint32_t last = 0;
    if (result == kOk) result = cache->FindIndex(s, &first);
    // The end is exclusive, so a range that stops at a paragraph's start leaves that paragraph
    // out. A caret takes just the paragraph it is in.
    if (result == kOk) result = e > s ? cache->FindIndex(e - 1, &last) : (last = first, kOk);
    for (uint32_t n = first; result == kOk && n <= last; ++n) {
      uint32_t start = 0;
      uint32_t end = 0;
      DLvcElement element{};
      result = cache->GetAt(n, &start, &end, nullptr);
      if (result == kOk) result = cache->GetElement(n, &element);
      // Row end marks are skipped. After an error the continue also ends the loop, because its
      // condition tests the result.
      if (result != kOk || (element.flags & kLvcRowEnd)) continue;
      result = GetParagraphProperties(start, &start, &end, paragraph_buffer_.get());
      if (result != kOk) break;
      DParaFormat format;
      PapToParagraphFormat(*paragraph_buffer_, &format, false);
      DParaFormat change;
      if (format.list_ != 0 && format.list_level_ != 0) {
        // Only the sign of delta counts here. Levels run from 1 to 9 and GetListFormat counts from
        // 0: raising level 3 gives 4 and passes 3. Raising level 9 gives 10, and the paragraph is
        // left as it is.
        const int32_t level = format.list_level_ + (delta > 0 ? 1 : -1);
        if (level < 1 || level > 9) continue;
        result = GetListFormat(format.list_, 0, static_cast<uint32_t>(level - 1), 1, &change);
        if (result != kOk) break;
      } else {
        // The 64-bit sum cannot overflow. A paragraph that would pass the limit keeps its old
        // indent instead of stopping at the limit.
        const int64_t indent = int64_t{format.left_indent_} + delta;
        if (indent < -kMaxIndent || indent > kMaxIndent) continue;
        change.SetSpecified(kParaLeftIndent, true);
        change.left_indent_ = static_cast<int32_t>(indent);
      }
      result = ApplyParaFormat(change, {start, end}, 0, 0);
      // The span is kept in story positions, as the change message expects, though the format was
      // applied in document positions.
      const uint32_t a = ToStory(start);
      const uint32_t b = ToStory(end);
      span.anchor = span.anchor == kNone ? a : std::min(span.anchor, a);
      span.active = span.active == kNone ? b : std::max(span.active, b);
    }
  }
  if (result == kOk) result = EndChangeIfOpen();
  if (result == kOk) result = RecordMultiRangeSelection(before);
  // When no paragraph could move there is nothing to report, and posted keeps the kOk its caller
  // gave it.
  if (result != kOk || span.anchor == kNone) return result;
  if (change_message_ != nullptr) {
    change_message_->edit_kind = kEditFormat;
    change_message_->SetRange(story_map_->GetStory(), span.anchor, span.active);
  }
  if (posted != nullptr) *posted = PostDataChange();
  return kOk;
}

// Works out what a list command would do, without changing the document. The bits say whether it
// can run, whether paragraphs move to another list and whether that list continues an earlier one.
// previous is that earlier list, or 0. ApplyListToSelection acts on the same answer.
QRESULT DWordModelBase::GetListCommandState(uint32_t level, DListManagerBase* manager,
                                            uint32_t continue_list, uint32_t* state,
                                            uint16_t* previous) {
  if (state != nullptr) *state = 0;
  if (previous != nullptr) *previous = 0;
  IListFormat* format = nullptr;
  uint32_t mixed = 0;
  uint32_t restart = 0;
  QRESULT result = GetSelectionListFormat(&format, &mixed, &restart);
  if (result != kOk) return result;
  uint32_t bits = 0;
  uint16_t index = 0;
  if (level == kNone) {
    // kNone asks to remove the list, which makes sense only if some of the selection has one.
    if (format != nullptr || mixed) bits |= kListStateAvailable;
  } else {
    // An earlier list is looked up only for a selection that has no list or starts one. In the
    // middle of a list the index stays 0.
    if (continue_list && (format == nullptr || restart)) {
      result = GetPreviousListIndex(level, manager, &index);
    }
    if (result == kOk) {
      if (format == nullptr) {
        bits |= kListStateAvailable;
      } else if (!format->IsLevelDefined(level) || (!continue_list && !restart) ||
                 (continue_list && index != 0)) {
        bits |= kListStateAvailable | kListStateReassign | kListStateNew;
        if (continue_list) bits |= kListStateContinue;
      }
    }
  }
  // The format came with a reference, which is released on success and failure alike.
  if (format != nullptr) format->Release();
  if (state != nullptr) *state = bits;
  if (previous != nullptr) *previous = index;
  return result;
}

// The opening steps of both list commands. The count is written only on success and is taken after
// the open change was closed, so earlier typing is not counted as part of the list edit.
QRESULT DWordModelBase::StartListEdit(uint32_t* edit_count_before) {
  QRESULT result = EndChangeIfOpen();
  DWordState* state = GetWordState();
  if (result != kOk) return result;
  if (state == nullptr || selection_ == nullptr) return generalErrNotInitialized;
  *edit_count_before = state->GetCurrentEditCount();
  return kOk;
}

// Applies, continues or removes a list as GetListCommandState decides. Without the available bit
// it returns before any change is opened.
QRESULT DWordModelBase::ApplyListToSelection(uint32_t level, DListManagerBase* manager,
                                             uint32_t continue_list) {
  uint32_t before = 0;
  QRESULT result = StartListEdit(&before);
  if (result != kOk) return result;
  uint32_t bits = 0;
  uint16_t previous = 0;
  result = GetListCommandState(level, manager, continue_list, &bits, &previous);
  if (result != kOk || !(bits & kListStateAvailable)) return result;
  result = BeginChange(kEditFormat, 1);
  if (result == kOk) result = SelectStory(selection_->GetStory());
  if (result != kOk) return result;
  DSelectionPair range{0, 0};
  if (level == kNone) {
    result = ApplyListFormatFrom(kNone, 0, &range);
  } else {
    uint32_t list = previous;
    // 0 means there is no list to continue, so a new one is made and added inside the change. The
    // definition's reference is dropped here, also when adding it failed.
    if (list == 0) {
      IListFormat* definition = nullptr;
      if (manager != nullptr) result = manager->CreateItem(1, &definition);
      if (result == kOk) result = AddList(definition, &list);
      if (definition != nullptr) definition->Release();
    }
    DSelectionPair first{0, 0};
    if (result == kOk && (bits & kListStateReassign)) {
      // The paragraphs from the first range's start move to that list.
      result = selection_->GetAt(0, &first, 1);
      // range receives the paragraphs affected, from which FinishFormatEdit builds the change
      // message.
      if (result == kOk) result = ReassignList(ToDocument(first.anchor), list, 0, &range);
    } else if (result == kOk) {
      result = ApplyListFormatFrom(list, level, &range);
    }
  }
  QRESULT posted = kOk;
  if (result == kOk) result = FinishFormatEdit(before, range, 0, &posted);
  return result != kOk ? result : posted;
}

// Applies a given list format, or removes the list when format is null. It joins the preceding
// list only if asked to and if the formats allow it.
QRESULT DWordModelBase::ApplyList(IListFormat* format, DListManagerBase* manager,
                                  uint32_t continue_list) {
  uint32_t before = 0;
  QRESULT result = StartListEdit(&before);
  if (result != kOk) return result;
  uint32_t list = 0;
  if (format == nullptr) {
    // Paragraphs without a list keep their formats untouched.
    IListFormat* current = nullptr;
    uint32_t mixed = 0;
    result = GetSelectionListFormat(&current, &mixed, nullptr);
    const bool has_list = current != nullptr || mixed != 0;
    if (current != nullptr) current->Release();
    // Returns before BeginChange, so removing a list where there is none leaves no change behind.
    if (result != kOk || !has_list) return result;
  } else if (continue_list && manager != nullptr) {
    uint32_t same = 0;
    result = CanContinueList(format, manager, &same);
    uint16_t value = 0;
    // When the lists do not match, or no preceding value is found, list stays 0 and the format is
    // added as a list of its own below.
    if (result == kOk && same) result = GetPrecedingListValue(&value);
    if (result != kOk) return result;
    list = value;
  }
  result = BeginChange(kEditFormat, 1);
  if (result == kOk) result = SelectStory(selection_->GetStory());
  // A list of its own is added inside the action, as the list command adds one.
  if (result == kOk && format != nullptr && list == 0) result = AddList(format, &list);
  DSelectionPair range{0, 0};
  if (result == kOk) result = ApplyListFormatFrom(format != nullptr ? list : kNone, 0, &range);
  QRESULT posted = kOk;
  if (result == kOk) result = FinishFormatEdit(before, range, 0, &posted);
  return result != kOk ? result : posted;
}

// Copies first and deletes only if the copy succeeded, so a failed copy does not cost the user the
// text. An empty selection or a lone caret returns kOk at once; otherwise the deletion would take
// the character before the caret.
QRESULT DWordModelBase::Cut(DCopyOutputs* outputs) {
  if (selection_ == nullptr) return generalErrNotInitialized;
  DSelectionPair pair{0, 0};
  if (selection_->GetCount() == 0) return kOk;
  if (selection_->GetCount() == 1 && selection_->GetAt(0, &pair, 0) == kOk &&
      pair.anchor == pair.active) {
    return kOk;
  }
  QRESULT result = CopySelection(outputs);
  if (result != kOk) return result;
  VString nothing;
  result = nothing.SetWide(u"", 0, 1);
  // Empty text makes InsertText delete: several ranges go through DeleteSelectionRanges, a single
  // one through TypeAtSelection.
  return result != kOk ? result : InsertText(&nothing, 0);
}

}  // namespace word
