// Hyperlinks at the selection.  A hyperlink is a field: begin mark (19), the code
// " HYPERLINK "address" ", separator (20), the shown text, end mark (21), field type 88.
#include <algorithm>
#include <memory>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "common/WordSeparator.h"
#include "word/model/DChangeJournal.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/DLinkTarget.h"
#include "word/model/DStoryMap.h"
#include "word/model/DViewPositionTable.h"
#include "word/model/DWordModelBase.h"
#include "word/model/EditSupport.h"
#include "word/model/ModelErrors.h"
#include "word/model/ModelMessages.h"
#include "word/model/TextQueries.h"

namespace word {

namespace {

constexpr uint32_t kRelayout = 1;

// The opening's 13 units are the begin mark, the word with its two spaces, and the quote; three
// more close the code, so an address of n units gives n + 16. The address is converted in a copy
// because the caller's string is const and may be in another encoding. The last unit is the
// separator, and InsertHyperlinkField relies on that to work out its position.
QRESULT BuildHyperlinkCode(const VString& address, VString* code) {
  QRESULT result = code->SetWide(u"\x13 HYPERLINK \"", 13, kVStringUtf16LE);
  VString wide;
  if (result == kOk) result = wide.Assign(address);
  if (result == kOk) result = wide.ConvertTo(kVStringUtf16LE);
  if (result == kOk) result = code->Append(wide);
  if (result == kOk) result = code->AppendWide(u"\" \x14", kVStringUtf16LE);
  return result;
}

// A position after the removal of a field whose shown text stays.
uint32_t AfterFieldRemoval(uint32_t p, const DFieldExtent& field) {
  // Length of the code with its begin mark and separator. With begin 10, separator 30 and end 36
  // it is 21: positions 10 to 30 map to 10, 31 (the first shown character) also to 10, and 36 to
  // 15. Position 37 maps to 15 as well, because the end mark before it goes too.
  const uint32_t code = field.separator + 1 - field.begin;
  if (p <= field.begin) return p;
  if (p <= field.separator) return field.begin;
  if (p <= field.end) return p - code;
  return p - code - 1;
}

}  // namespace

// value stays 0 when exactly one hyperlink begins in the range; field_position is given for that
// outcome alone. What counts is the begin mark: a range that starts inside the shown text reports
// no field, while one that ends inside a link still finds it. For an insertion point start equals
// end, so no mark can match and, past the table and note checks, the answer is no field.
QRESULT DWordModelBase::ClassifyLinkSelection(uint32_t* field_position, uint32_t* value) {
  *field_position = kNone;
  *value = 0;
  if (selection_ == nullptr || story_map_ == nullptr) return generalErrNotInitialized;
  const uint32_t story = selection_->GetStory();
  QRESULT result = SelectStory(story);
  DSelectionPair pair{0, 0};
  if (result == kOk) result = selection_->GetAt(0, &pair, 1);
  if (result != kOk) return result;
  if (selection_->GetCount() >= 2) {
    *value = kLinkSelectionRanges;
    return kOk;
  }
  const uint32_t start = ToDocument(pair.anchor);
  const uint32_t end = ToDocument(pair.active);
  uint32_t table = 0;
  result = ClassifyTableSelection(start, end, nullptr, nullptr, &table);
  if (result != kOk) return result;
  const uint32_t kOneCell = kTableStartInTable | kTableEndInTable | kTableWithinOne | kTableWithinCell;
  // Accepted are no table bits at all, or all four together for a range inside one cell. A mix,
  // such as a start in a table and an end outside it, is reported like several ranges.
  if (table != 0 && table != kOneCell) {
    *value = kLinkSelectionRanges;
    return kOk;
  }
  if (story == kStoryFootnotes || story == kStoryAnnotations || story == kStoryEndnotes) {
    // The note's range is one of story positions.
    uint32_t unit_start = 0, unit_end = 0;
    result = GetStoryUnitRange(std::min(pair.anchor, pair.active), &unit_start, &unit_end);
    if (result != kOk) return result;
    // Reaching the unit's end is enough: with a unit of 40 to 52, a range up to 51 passes and one
    // up to 52 does not.
    if (std::max(pair.anchor, pair.active) >= unit_end) {
      *value = kLinkSelectionNoteEnd;
      return kOk;
    }
  }
  uint32_t begins = 0;
  bool decided = false;
  uint32_t hyperlink = kNone;
  IFieldMarks* marks = field_marks_;
  const uint32_t count = marks != nullptr ? marks->GetMarkCount() : 0;
  for (uint32_t i = 0; i < count && !decided; ++i) {
    uint32_t at = 0;
    uint8_t element[2] = {0, 0};
    result = marks->GetMark(i, &at, element);
    if (result != kOk) return result;
    // The marks are taken as ascending by position, so those before the range are skipped and the
    // first one at or past its end stops the loop.
    if (at < start) continue;
    if (at >= end) break;
    if ((element[0] & 0x1F) != kFieldBegin) continue;
    ++begins;
    // Another field type decides at once, even after a hyperlink was met, so a link with a field
    // nested in its shown text does not count as one link.
    if (element[1] != kFieldTypeHyperlink) {
      *value = kLinkSelectionOtherField;
      decided = true;
    } else if (hyperlink == kNone) {
      hyperlink = at;
    } else {
      *value = kLinkSelectionSeveral;
      decided = true;
    }
  }
  if (begins == 0) *value |= kLinkSelectionNoField;
  if (*value == kLinkSelectionOne) *field_position = hyperlink;
  return kOk;
}

// This query can change the selection: an insertion point in a word is widened to the word and
// listeners are told, because the shown text is read through GetSelectedText. All three outputs
// may be null. Both strings are emptied first, so an early return leaves no old text in them.
QRESULT DWordModelBase::GetLinkAtSelection(uint32_t* flags, VString* address, VString* shown) {
  VString own_address, own_shown;
  if (address == nullptr) address = &own_address;
  if (shown == nullptr) shown = &own_shown;
  QRESULT result = address->SetWide(u"", 0, kVStringUtf16LE);
  if (result == kOk) result = shown->SetWide(u"", 0, kVStringUtf16LE);
  uint32_t position = kNone, value = 0;
  if (result == kOk) result = ClassifyLinkSelection(&position, &value);
  if (result != kOk) return result;
  const uint32_t story = selection_->GetStory();
  if (position != kNone) {
    DLinkTarget link;
    result = GetLinkAt(story, ToStory(position), &link);
    // A link of another kind is no error; the address just stays empty.
    if (result == kOk && link.kind_ == kLinkAddress) result = link.GetAddress(address);
    if (result != kOk) return result;
  }
  if (flags != nullptr) *flags = value;
  const uint32_t kStop = kLinkSelectionSeveral | kLinkSelectionOtherField | kLinkSelectionRanges |
                         kLinkSelectionNoteEnd;
  // With one of these bits shown stays empty and the selection is not touched.
  if (value & kStop) return kOk;

  DSelectionPair pair{0, 0};
  result = selection_->GetAt(0, &pair, 1);
  if (result != kOk) return result;
  char16_t character = 0;
  if (pair.anchor == pair.active && GetCharAt(ToDocument(pair.anchor), &character) == kOk &&
      !IsWordSeparator(character)) {
    uint32_t start = 0, end = 0;
    result = GetWordRange(story, pair.anchor, 0, &start, &end);
    // Less any hidden characters at either end.
    uint32_t run_start = 0, run_end = 0, visible = 1;
    // Moves start past each hidden run, by at least one position so that the loop ends, and never
    // beyond end. The next loop does the same from the back; a wholly hidden word shrinks to
    // nothing.
    while (result == kOk && start < end) {
      result = GetVisibilityAt(story, start, &run_start, &run_end, &visible, nullptr);
      if (result != kOk || visible) break;
      start = std::min(std::max(run_end, start + 1), end);
    }
    while (result == kOk && end > start) {
      result = GetVisibilityAt(story, end - 1, &run_start, &run_end, &visible, nullptr);
      if (result != kOk || visible) break;
      end = std::max(std::min(run_start, end - 1), start);
    }
    DSelectionPair word{start, end};
    if (result == kOk) result = PostSelectionChange(story, 1, &word, 0, kNoWindowBound, kNoWindowBound);
    uint32_t paragraph_end = 0;
    if (result == kOk) result = GetParagraphAt(story, start, nullptr, &paragraph_end, nullptr);
    // A word that runs to the paragraph's end takes in its last position, the paragraph mark,
    // which must stay out of the link text. The selection is set again one position shorter.
    if (result == kOk && end > start && end == paragraph_end) {
      word.active = end - 1;
      result = PostSelectionChange(story, 1, &word, 0, kNoWindowBound, kNoWindowBound);
    }
    if (result != kOk) return result;
  }
  result = GetSelectedText(shown);
  if (result != kOk) return result;
  if (IsUnsuitableLinkText(*shown)) {
    if (flags != nullptr) *flags |= kLinkSelectionUnsuitableText;
    result = shown->SetWide(u"", 0, kVStringUtf16LE);
  }
  return result;
}

// start and end are document positions around the shown text. The code goes in first and pushes
// that text along, so the end mark belongs at end plus the code's length. With start 100, end 104
// and a five-unit address the code has 21 units: begin 100, separator 120, end mark 125. begin and
// separator may already be written when a later step fails.
QRESULT DWordModelBase::InsertHyperlinkField(uint32_t start, uint32_t end, const VString& address,
                                             uint32_t* begin, uint32_t* separator,
                                             uint32_t* end_mark) {
  VString code;
  QRESULT result = BuildHyperlinkCode(address, &code);
  if (result != kOk) return result;
  const uint32_t length = code.GetLength();
  DSelectionPair at{start, start};
  DSelectionPair story_at{ToStory(start), ToStory(start)};
  result = ReplaceRange(&at, &story_at, &code, nullptr, 0);
  if (result != kOk) return result;
  if (begin != nullptr) *begin = start;
  if (separator != nullptr) *separator = start + length - 1;
  // The two insertions lie apart in the text, so the second one gets its own change record.
  result = StartChangeRecord(kEditField);
  if (result != kOk) return result;
  const uint32_t mark = end + length;
  VString close;
  result = close.SetWide(u"\x15", 1, kVStringUtf16LE);
  DSelectionPair after{mark, mark};
  DSelectionPair story_after{ToStory(mark), ToStory(mark)};
  if (result == kOk) result = ReplaceRange(&after, &story_after, &close, nullptr, 0);
  if (result == kOk && end_mark != nullptr) *end_mark = mark;
  return result;
}

QRESULT DWordModelBase::SetLinkAtSelection(const VString& address, const VString& shown) {
  uint32_t position = kNone, value = 0;
  QRESULT result = ClassifyLinkSelection(&position, &value);
  if (result != kOk) return result;
  // Any other selection, or an empty address, returns kOk with nothing changed and no edit begun.
  if ((value != kLinkSelectionOne && value != kLinkSelectionNoField) || address.GetLength() == 0)
    return kOk;
  const uint32_t story = selection_->GetStory();
  result = SelectStory(story);
  if (result == kOk) result = BeginChange(kEditField, 1);
  // Read after BeginChange, so that the selection records before and after the edit carry this
  // edit's number.
  const uint32_t edit = change_journal_->GetCurrentEditNumber();
  if (result == kOk) result = GetSelectionJournal(0)->Record(edit);
  VString normalized, text;
  if (result == kOk) result = NormalizeHyperlinkAddress(address, &normalized);
  if (result == kOk) result = text.Assign(shown.GetLength() != 0 ? shown : normalized);
  if (result == kOk) result = text.ConvertTo(kVStringUtf16LE);
  DSelectionPair pair{0, 0};
  if (result == kOk) result = selection_->GetAt(0, &pair, 1);
  if (result != kOk) return result;
  uint32_t start = ToDocument(pair.anchor);
  uint32_t end = ToDocument(pair.active);
  uint32_t flag = 1;

  // An old link goes first, its shown text kept; the range follows the text.
  if (position != kNone) {
    DFieldExtent field{};
    result = FindFieldAt(position, &field);
    if (result != kOk) return result;
    // FindFieldAt can succeed without finding both marks, and the arithmetic below needs them.
    if (field.separator == kNone || field.end == kNone) return modelErrBadData;
    // True when the range runs exactly from the begin mark to just past the end mark.
    // InsertHyperlink then gets 0 as its flag instead of 1.
    const bool whole = start == field.begin && end == field.end + 1;
    if (whole) flag = 0;
    uint32_t removed = 0;
    result = RemoveFieldAt(field.begin, 1, 0, &removed);
    if (result != kOk) return result;
    if (whole) {
      start = field.begin;
      end = field.begin + (field.end - field.separator - 1);
    } else {
      start = AfterFieldRemoval(start, field);
      end = AfterFieldRemoval(end, field);
    }
    result = StartChangeRecord(kEditField);
    if (result != kOk) return result;
  }
  // The shown text replaces the range's text when that is usable and differs.
  VString current;
  // start and end now describe the text without the old field. Text judged unsuitable is kept and
  // merely enclosed by the new link.
  result = GetText(story, ToStory(start), end - start, &current);
  if (result == kOk && !IsUnsuitableLinkText(current) && !current.Equals(text, 1)) {
    uint8_t* saved = nullptr;
    uint32_t saved_length = 0;
    // The format must be saved before ReplaceRange takes the old text away. It is put back over
    // the new range, whose length may differ.
    result = SaveLinkTextFormat(start, &saved, &saved_length);
    std::unique_ptr<uint8_t[]> owned(saved);
    DSelectionPair range{start, end};
    DSelectionPair story_range{ToStory(start), ToStory(end)};
    if (result == kOk) result = ReplaceRange(&range, &story_range, &text, change_message_, 0);
    end = start + text.GetLength();
    if (result == kOk) result = RestoreLinkTextFormat(start, end, saved, saved_length);
    if (result == kOk) result = StartChangeRecord(kEditField);
  }
  if (result == kOk) result = InsertHyperlink(start, end, normalized, flag);
  if (result != kOk) return result;

  VString code;
  // Built again for its length. The field covers the code, the text and one end mark: start 100,
  // end 104 and a code of 21 units give 100 to 126. This needs InsertHyperlink to have written the
  // same code.
  result = BuildHyperlinkCode(normalized, &code);
  if (result != kOk) return result;
  const DSelectionPair field{ToStory(start), ToStory(end + code.GetLength() + 1)};
  result = SetSelection(1, &field, 0);
  if (result == kOk) result = GetSelectionJournal(1)->Record(edit);
  if (result == kOk) result = EndChange();
  if (result != kOk) return result;
  change_message_->edit_kind = kEditField;
  change_message_->flags |= kRelayout;
  NoteSelectionRange(&field, true);
  return PostDataChange();
}

QRESULT DWordModelBase::RemoveLinkAtSelection() {
  uint32_t position = kNone, value = 0;
  QRESULT result = ClassifyLinkSelection(&position, &value);
  if (result != kOk || position == kNone) return result;
  const uint32_t story = selection_->GetStory();
  DLinkTarget link;
  // The kind is checked before BeginChange, so a link that is not an address leaves no edit
  // behind.
  result = GetLinkAt(story, ToStory(position), &link);
  if (result != kOk || link.kind_ != kLinkAddress) return result;
  result = BeginChange(kEditField, 1);
  const uint32_t edit = change_journal_->GetCurrentEditNumber();
  if (result == kOk) result = GetSelectionJournal(0)->Record(edit);
  DFieldExtent field{};
  if (result == kOk) result = FindFieldAt(position, &field);
  if (result != kOk) return result;
  if (field.separator == kNone || field.end == kNone) return modelErrBadData;
  uint32_t removed = 0;
  result = RemoveFieldAt(field.begin, 1, 0, &removed);
  if (result != kOk) return result;
  // After the removal the first shown character stands where the begin mark was. With separator 30
  // and end 36 the text is 36 - 30 - 1 = 5 long.
  const uint32_t start = ToStory(field.begin);
  const DSelectionPair shown_text{start, start + (field.end - field.separator - 1)};
  result = SetSelection(1, &shown_text, 0);
  if (result == kOk) result = GetSelectionJournal(1)->Record(edit);
  if (result == kOk) result = EndChange();
  if (result != kOk) return result;
  change_message_->edit_kind = kEditField;
  change_message_->flags |= kRelayout;
  NoteSelectionRange(&shown_text, true);
  return PostDataChange();
}

}  // namespace word
