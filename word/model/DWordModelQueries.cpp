// DWordModelBase: the structure queries answered over the format hooks, the level cache, the
// current story's field marks and the bookmark manager; the selection and its changes.
#include <algorithm>
#include <cstring>
#include <new>

#include "common/DListenerRegistry.h"
#include "common/GeneralErrors.h"
#include "word/model/DBkmk.h"
#include "word/model/DLinkTarget.h"
#include "word/model/DLvc.h"
#include "word/model/DStoryMap.h"
#include "word/model/DWordModelBase.h"
#include "word/model/ModelErrors.h"
#include "word/model/ModelMessages.h"

namespace word {

// Converts for the story that SelectStory made current, so that call must come first. story_map_
// must not be null here. The position is returned unchanged if the map writes nothing.
uint32_t DWordModelBase::ToDocument(uint32_t position) const {
  uint32_t document = position;
  story_map_->ToDocumentPosition(position, &document);
  return document;
}

uint32_t DWordModelBase::ToStory(uint32_t position) const {
  uint32_t in_story = position;
  story_map_->ToStoryPosition(position, &in_story, 1);
  return in_story;
}

namespace {

// Writes a converted output that the hook gave.
void PutBack(uint32_t* out, uint32_t value, const DWordModelBase* model,
             uint32_t (DWordModelBase::*convert)(uint32_t) const) {
  // kNone means that the hook gave no value; the caller's output then keeps what it held.
  if (out != nullptr && value != kNone) *out = (model->*convert)(value);
}

}  // namespace

// Returns from the calling method when there is no story map or the story cannot be selected. The
// do-while form makes it act as a single statement.
#define QRN_SELECT_STORY(story)                                 \
  do {                                                          \
    if (story_map_ == nullptr) return generalErrNotInitialized; \
    QRESULT selected = SelectStory(story);                      \
    if (selected != kOk) return selected;                       \
  } while (0)

QRESULT DWordModelBase::GetRunAt(uint32_t story, uint32_t position, uint32_t* start, uint32_t* end,
                                 ChpRecord* properties) {
  QRN_SELECT_STORY(story);
  uint32_t s = kNone;
  uint32_t e = kNone;
  // The hook is asked just for the ends the caller wants. What it gave is converted and written
  // even when its result is an error, unlike in the row and cell queries below, which return
  // first.
  const QRESULT result = GetRunProperties(ToDocument(position), start ? &s : nullptr,
                                          end ? &e : nullptr, properties, 0);
  PutBack(start, s, this, &DWordModelBase::ToStory);
  PutBack(end, e, this, &DWordModelBase::ToStory);
  return result;
}

QRESULT DWordModelBase::GetParagraphAt(uint32_t story, uint32_t position, uint32_t* start,
                                       uint32_t* end, PapRecord* properties) {
  QRN_SELECT_STORY(story);
  uint32_t s = kNone;
  uint32_t e = kNone;
  const QRESULT result = GetParagraphProperties(ToDocument(position), start ? &s : nullptr,
                                                end ? &e : nullptr, properties);
  PutBack(start, s, this, &DWordModelBase::ToStory);
  PutBack(end, e, this, &DWordModelBase::ToStory);
  return result;
}

QRESULT DWordModelBase::GetTableRowAt(uint32_t story, uint32_t position, uint32_t level,
                                      uint32_t* start, uint32_t* end, TapRecord* row) {
  QRN_SELECT_STORY(story);
  uint32_t s = kNone;
  uint32_t e = kNone;
  const QRESULT result =
      GetRowProperties(ToDocument(position), level, start ? &s : nullptr, end ? &e : nullptr, row);
  // On failure start and end keep their old values.
  if (result != kOk) return result;
  PutBack(start, s, this, &DWordModelBase::ToStory);
  PutBack(end, e, this, &DWordModelBase::ToStory);
  return kOk;
}

QRESULT DWordModelBase::GetTableCellAt(uint32_t story, uint32_t position, uint32_t level,
                                       uint32_t* start, uint32_t* end) {
  QRN_SELECT_STORY(story);
  uint32_t s = kNone;
  uint32_t e = kNone;
  const QRESULT result =
      GetCellRange(ToDocument(position), level, start ? &s : nullptr, end ? &e : nullptr);
  if (result != kOk) return result;
  PutBack(start, s, this, &DWordModelBase::ToStory);
  PutBack(end, e, this, &DWordModelBase::ToStory);
  return kOk;
}

// start and end are read as well as written. On entry they may hold search limits as story
// positions, with kNone for no limit; on success they receive the block found. A caller that wants
// no limits must therefore set them to kNone, as an uninitialized value would narrow the search.
QRESULT DWordModelBase::GetBlockAt(uint32_t story, uint32_t position, uint32_t level,
                                   uint32_t* start, uint32_t* end, uint32_t* nested) {
  QRN_SELECT_STORY(story);
  DLvc* levels = GetLevelCache();
  if (levels == nullptr) return generalErrNULLPointer;
  const uint32_t at = ToDocument(position);
  // The limits are converted before the search, because the level cache works in document
  // positions.
  const uint32_t lower = start != nullptr && *start != kNone ? ToDocument(*start) : kNone;
  const uint32_t upper = end != nullptr && *end != kNone ? ToDocument(*end) : kNone;
  DLvcElement element{};
  QRESULT result =
      levels->GetAtPosition(at, nullptr, nullptr, reinterpret_cast<uint8_t*>(&element));
  if (result != kOk) return result;
  uint32_t s = 0;
  uint32_t e = 0;
  uint32_t deeper = 0;
  // A paragraph deeper than the asked level lies in a nested block, and the run wanted is that of
  // the next level down. Asking for level 0 at a paragraph of level 2 searches for level 1 and
  // sets nested to 1; a paragraph of level 0 gives the run of its own level and nested 0.
  if (element.level > level) {
    result = levels->FindLevelRun(at, level + 1, lower, upper, &s, &e);
    deeper = 1;
  } else {
    result = levels->FindSameLevelRun(at, lower, upper, &s, &e);
  }
  if (result != kOk) return result;
  if (start != nullptr) *start = ToStory(s);
  if (end != nullptr) *end = ToStory(e);
  if (nested != nullptr) *nested = deeper;
  return kOk;
}

// Paragraphs whose separating mark is hidden are displayed as one, so the range grows across
// hidden marks in both directions. With paragraphs 0-10, 10-20 and 20-30 and the mark at 9 hidden,
// position 15 gives 0 to 20: the mark at 9 lets the first paragraph join, and the visible mark at
// 19 stops the way forward.
QRESULT DWordModelBase::GetDisplayParagraphAt(uint32_t story, uint32_t position, uint32_t* start,
                                              uint32_t* end) {
  QRN_SELECT_STORY(story);
  DLvc* levels = GetLevelCache();
  if (levels == nullptr) return generalErrNULLPointer;
  uint32_t index = 0;
  QRESULT result = levels->FindIndex(ToDocument(position), &index);
  uint32_t first = 0;
  uint32_t last = 0;
  if (result == kOk) result = levels->GetAt(index, &first, &last, nullptr);
  if (result != kOk) return result;
  // Whether the paragraph mark before a document position is shown.
  auto mark_visible = [&](uint32_t paragraph_end, uint32_t* visible) {
    *visible = 1;
    // There is no mark before position 0, and subtracting 1 from it would wrap round.
    if (paragraph_end == 0) return kOk;
    return GetVisibilityAt(story, ToStory(paragraph_end - 1), nullptr, nullptr, visible, nullptr);
  };
  if (start != nullptr) {
    // Looks at the mark that ends the preceding paragraph. While it is hidden that paragraph joins
    // and the search goes on from its start.
    for (uint32_t i = index; i > 0; --i) {
      uint32_t s = 0;
      uint32_t e = 0;
      result = levels->GetAt(i - 1, &s, &e, nullptr);
      uint32_t visible = 1;
      if (result == kOk) result = mark_visible(e, &visible);
      if (result != kOk) return result;
      if (visible) break;
      first = s;
    }
  }
  if (end != nullptr) {
    for (uint32_t i = index;;) {
      uint32_t visible = 1;
      result = mark_visible(last, &visible);
      if (result != kOk) return result;
      // The last paragraph ends the search even if its mark is hidden, as nothing follows that
      // could join.
      if (visible || i + 1 >= levels->GetCount()) break;
      ++i;
      result = levels->GetAt(i, nullptr, &last, nullptr);
      if (result != kOk) return result;
    }
  }
  // Visibility queries were made since the story was selected, so it is made current again before
  // the results are converted.
  SelectStory(story);
  if (start != nullptr) *start = ToStory(first);
  if (end != nullptr) *end = ToStory(last);
  return kOk;
}

QRESULT DWordModelBase::FindFieldAt(uint32_t position, DFieldExtent* field) {
  if (field_marks_ == nullptr) {
    // Without field marks the call succeeds with an extent full of kNone, so callers have to test
    // the extent and not just the result.
    if (field != nullptr) *field = DFieldExtent{kNone, kNone, kNone, kNone, 0};
    return kOk;
  }
  return word::FindFieldAt(field_marks_, position, field);
}

// Gives the first matching field whose begin mark lies in from up to, but not including, to. No
// match, an unknown kind and a story without field marks all return kOk with position at kNone.
QRESULT DWordModelBase::FindLinkField(uint32_t story, uint32_t from, uint32_t to, uint32_t kind,
                                      uint32_t* position) {
  if (position != nullptr) *position = kNone;
  QRN_SELECT_STORY(story);
  uint8_t type = 0;
  switch (kind) {
    case 0:
    case 1:
      type = kFieldTypeHyperlink;
      break;
    case 2:
      type = kFieldTypePageRef;
      break;
    case 3:
      type = kFieldTypeToc;
      break;
    default:
      return kOk;
  }
  if (field_marks_ == nullptr) return kOk;
  const uint32_t low = ToDocument(from);
  const uint32_t high = ToDocument(to);
  const uint32_t count = field_marks_->GetMarkCount();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = 0;
    uint8_t element[2] = {0, 0};
    QRESULT result = field_marks_->GetMark(i, &at, element);
    if (result != kOk) return result;
    if (at < low) continue;
    if (at >= high) break;
    if ((element[0] & 0x1F) != kFieldBegin) continue;
    const uint8_t found_type = element[1];
    // Fields of type 1 pass this test too, whichever kind is asked for, and are then judged by the
    // kind of their link.
    if (found_type != type && found_type != 1) continue;
    // For kinds 2 and 3 the field type settles the match. The other candidates need their link
    // read, since kinds 0 and 1 share one field type.
    bool found = (kind == 2 || kind == 3) && found_type == type;
    if (!found) {
      DLinkTarget link;
      result = GetLinkAt(story, ToStory(at), &link);
      if (result != kOk) return result;
      found = link.kind_ == kind;
      // The link query may have made another story current.
      SelectStory(story);
    }
    if (found) {
      if (position != nullptr) *position = ToStory(at);
      return kOk;
    }
  }
  return kOk;
}

QRESULT DWordModelBase::GetBookmarkCount(uint32_t* count) {
  DBkmkMgr* bookmarks = GetBookmarkManager();
  // A document without a bookmark manager counts as having no bookmarks.
  if (count != nullptr) *count = bookmarks != nullptr ? bookmarks->GetCount() : 0;
  return kOk;
}

// The story is taken from the bookmark's start and both ends are converted in it. That story stays
// current after the call, so a caller working in another one must select its own again.
QRESULT DWordModelBase::GetBookmarkRange(uint32_t index, uint32_t* story, uint32_t* start,
                                         uint32_t* end) {
  DBkmkMgr* bookmarks = GetBookmarkManager();
  if (bookmarks == nullptr || story_map_ == nullptr) return generalErrNULLPointer;
  uint32_t first = 0;
  uint32_t last = 0;
  QRESULT result = bookmarks->GetRange(index, &first, &last);
  if (result != kOk) return result;
  const uint32_t holder = story_map_->StoryAt(first);
  result = SelectStory(holder);
  if (result != kOk) return result;
  if (story != nullptr) *story = holder;
  if (start != nullptr) *start = ToStory(first);
  if (end != nullptr) *end = ToStory(last);
  return kOk;
}

// The flags are 1 for a name that begins with an underscore, 2 for an empty name and 4 for a
// bookmark outside the body stories. A name such as "_a" outside the body gives 1 + 4 = 5. If the
// range cannot be read, bit 4 stays clear, the flags are still written and the error is returned.
QRESULT DWordModelBase::GetBookmarkName(uint32_t index, VString* name, uint32_t* flags) {
  DBkmkMgr* bookmarks = GetBookmarkManager();
  if (bookmarks == nullptr) return generalErrNULLPointer;
  if (index >= bookmarks->GetCount()) return modelErrNotInTable;
  // The flags depend on the name, so it is read even when the caller does not want it.
  VString own;
  VString* text = name != nullptr ? name : &own;
  QRESULT result = bookmarks->GetName(index, text);
  if (result != kOk) return result;
  uint32_t bits = 0;
  const uint32_t length = text->GetLength();
  if (length == 0) {
    // An empty name is kept apart so that its first character is never read.
    bits |= 2;
  } else {
    if (text->GetCharAt(0) == '_') bits |= 1;
  }
  uint32_t story = kStoryNone;
  result = GetBookmarkRange(index, &story, nullptr, nullptr);
  if (result == kOk && !DStoryMap::IsBodyStory(story)) bits |= 4;
  if (flags != nullptr) *flags = bits;
  return result;
}

QRESULT DWordModelBase::CheckBookmarkName(const VString& name, uint32_t* valid, uint32_t* exists) {
  return word::CheckBookmarkName(GetBookmarkManager(), name, valid, exists);
}

QRESULT DWordModelBase::MakeValidBookmarkName(VString* name) {
  return word::MakeValidBookmarkName(GetBookmarkManager(), name);
}

// Counts a single selection that is not empty, in its own story; otherwise the whole main story.
// The outer loop goes by display paragraph, the inner one by range of equal visibility, and hidden
// ranges add no characters. counts is cleared before the first check that can fail after it.
QRESULT DWordModelBase::GetDocumentStatistics(DDocumentStatistics* counts) {
  if (counts == nullptr) return generalErrInvalidParameter;
  *counts = DDocumentStatistics{0, 0, 0, 0};
  if (selection_ == nullptr || story_map_ == nullptr) return generalErrNotInitialized;
  uint32_t story = kStoryMain;
  uint32_t from = 0;
  uint32_t to = 0;
  DSelectionPair only{0, 0};
  if (selection_->GetCount() == 1 && selection_->GetAt(0, &only, 1) == kOk &&
      only.anchor != only.active) {
    story = selection_->GetStory();
    from = only.anchor;
    to = only.active;
  } else {
    QRESULT result = GetStoryRange(kStoryMain, &from, &to);
    if (result != kOk) return result;
  }
  DStatisticsCounter counter(counts);
  for (uint32_t at = from; at < to;) {
    uint32_t first = at;
    uint32_t last = to;
    QRESULT result = GetDisplayParagraphAt(story, at, &first, &last);
    if (result != kOk) return result;
    const uint32_t paragraph_start = first;
    // The paragraph is clipped to the counted range, but its real start is kept above for the list
    // number test.
    first = std::max(first, from);
    last = std::min(last, to);
    // Forces progress by at least one position, or a paragraph ending at or before at would repeat
    // for ever.
    if (last <= at) last = at + 1;
    counter.BeginParagraph();
    for (uint32_t q = std::max(first, at); q < last;) {
      uint32_t range_start = q;
      uint32_t range_end = last;
      uint32_t visible = 1;
      result = GetVisibilityAt(story, q, &range_start, &range_end, &visible, nullptr);
      if (result != kOk) return result;
      range_end = std::min(range_end, last);
      if (range_end <= q) range_end = q + 1;
      // The walk's first range of a paragraph, clipped to it, starts at the paragraph's start.
      if (std::max(range_start, q) == paragraph_start) {
        VString number;
        // Preset because GetListNumberText leaves follow alone for a paragraph outside lists.
        uint32_t follow = 2;
        result = GetListNumberText(story, paragraph_start, &number, nullptr, &follow);
        if (result != kOk) return result;
        counter.AddListNumber(number.GetLength(), follow);
      }
      if (visible) {
        for (uint32_t c = q; c < range_end; ++c) {
          uint32_t kind = 0;
          result = GetCharKindAt(story, c, &kind, nullptr);
          if (result != kOk) return result;
          counter.AddCharacter(kind);
        }
      }
      q = range_end;
    }
    at = last;
  }
  return kOk;
}

// count is in pairs, so pairs points at twice as many numbers. The pointer comes directly from the
// selection list and should not be kept across a selection change. A selection in another story is
// reported as 0 and null.
QRESULT DWordModelBase::GetSelection(uint32_t story, uint32_t* count, const uint32_t** pairs) {
  const bool here =
      selection_ != nullptr && selection_->GetCount() != 0 && selection_->GetStory() == story;
  if (count != nullptr) *count = here ? selection_->GetCount() : 0;
  if (pairs != nullptr) {
    *pairs = here ? reinterpret_cast<const uint32_t*>(selection_->GetPairs()) : nullptr;
  }
  return kOk;
}

QRESULT DWordModelBase::GetSelectionStory(uint32_t* story) {
  if (story != nullptr) {
    *story =
        selection_ == nullptr || selection_->GetCount() == 0 ? kStoryNone : selection_->GetStory();
  }
  return kOk;
}

// Silently does nothing when the message, the map or the selection is missing; the link edits call
// it just before PostDataChange.
void DWordModelBase::NoteSelectionRange(const DSelectionPair* range, bool use_given) {
  if (change_message_ == nullptr || story_map_ == nullptr || selection_ == nullptr) return;
  word::NoteSelectionRange(change_message_, *story_map_, *selection_, range, use_given);
}

QRESULT DWordModelBase::PostDataChange() {
  if (change_message_ == nullptr || story_map_ == nullptr) return generalErrNotInitialized;
  return word::PostDataChange(change_message_, *story_map_, GetLevelCache(), registry_);
}

// Tells listeners about an insertion point; with a real range or several pairs it returns kOk and
// sends nothing. after is 0 for the position about to be left and 1 for the new one. registry_
// must be set, which PostSelectionChange checks before calling.
QRESULT DWordModelBase::PostCursorChange(uint32_t value, uint8_t after) {
  DSelectionPair caret{0, 0};
  if (selection_ == nullptr || selection_->GetCount() != 1 ||
      selection_->GetAt(0, &caret, 0) != kOk || caret.anchor != caret.active) {
    return kOk;
  }
  DCursorChangeMessage* message = new (std::nothrow) DCursorChangeMessage();
  if (message == nullptr) return modelErrOutOfMemory;
  message->story = selection_->GetStory();
  message->position = caret.active;
  message->after = after;
  message->value = value;
  const QRESULT result = registry_->Broadcast(kSelectionChannel, message);
  // The creating reference is dropped whether or not the broadcast succeeded.
  message->Release();
  return result;
}

// Null pairs clear the selection, and a count above the list's maximum is cut to it. The order is
// fixed: the cursor message for the old place, the passes that change the selection, then the
// cursor message for the new place. An error ends the sequence, so the later messages are not
// sent.
QRESULT DWordModelBase::PostSelectionChange(uint32_t story, uint32_t count,
                                            const DSelectionPair* pairs, uint32_t value,
                                            uint32_t window_start, uint32_t window_end) {
  if (selection_ == nullptr || registry_ == nullptr) return generalErrNotInitialized;
  if (pairs == nullptr) count = 0;
  count = std::min(count, DSelectionList::kMaximumPairs);
  DSelectionPair current{0, 0};
  // True when an insertion point is set again where it already stands. The cursor messages are
  // then left out, but the pass below still runs.
  const bool unchanged = count == 1 && pairs[0].anchor == pairs[0].active &&
                         selection_->GetCount() == 1 && selection_->GetAt(0, &current, 0) == kOk &&
                         current.anchor == current.active && current.active == pairs[0].active &&
                         story == selection_->GetStory();
  QRESULT result = kOk;
  if (!unchanged) result = PostCursorChange(value, 0);
  if (result != kOk) return result;
  struct Pass {
    uint32_t story;
    uint32_t count;
    const DSelectionPair* pairs;
  };
  Pass passes[2];
  uint32_t pass_count = 0;
  // A move to another story needs two passes, since a message describes one story. Going from
  // story 0 to story 2 first empties the selection in 0, then sets the new pairs in 2.
  if (story != selection_->GetStory()) passes[pass_count++] = {selection_->GetStory(), 0, nullptr};
  passes[pass_count++] = {story, count, pairs};
  for (uint32_t p = 0; p < pass_count && result == kOk; ++p) {
    DSelectionChangeMessage* message = new (std::nothrow) DSelectionChangeMessage();
    if (message == nullptr) return modelErrOutOfMemory;
    // The pairs as they were, to compare with the new ones.
    const uint32_t old_count = selection_->GetCount();
    // A copy is needed because SetSelection replaces the pairs before the two states are compared.
    DSelectionPair* old_pairs = new (std::nothrow) DSelectionPair[std::max<uint32_t>(old_count, 1)];
    if (old_pairs == nullptr) {
      message->Release();
      return modelErrOutOfMemory;
    }
    if (old_count != 0)
      std::memcpy(old_pairs, selection_->GetPairs(), old_count * sizeof(DSelectionPair));
    const bool old_here = selection_->GetStory() == passes[p].story;
    // SetSelection takes no story, so the right one has to be current before it is called.
    if (passes[p].story < kStoryNone) result = SelectStory(passes[p].story);
    // The edit flag: a selection the user moves ends the typing in progress, so that one change
    // record never holds two separate places of the text.
    if (result == kOk) result = SetSelection(passes[p].count, passes[p].pairs, 1);
    if (result == kOk) {
      // Old pairs are counted just when they belong to this pass's story; those of another story
      // say nothing about what changed here.
      result = BuildSelectionChange(message, passes[p].story, old_here ? old_count : 0, old_pairs,
                                    value, window_start, window_end, *selection_);
    }
    // A message without changed ranges is not sent.
    if (result == kOk && message->range_count != 0) {
      result = registry_->Broadcast(kSelectionChannel, message);
    }
    delete[] old_pairs;
    message->Release();
  }
  // Sent after the passes because PostCursorChange reads the position from the selection itself.
  if (result == kOk && !unchanged) result = PostCursorChange(value, 1);
  return result;
}

#undef QRN_SELECT_STORY

}  // namespace word
