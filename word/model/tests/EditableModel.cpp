/*
 * Edits a main text held as a plain string and keeps the change journal, story length and level
 * cache in step with it. ReplaceRange is the one place where that text changes: typing and field
 * removal both go through it. Fields are marks inside the text, so links and extents are found by
 * scanning it, while the list of marks is rebuilt when a story is selected. Other stories are
 * strings that can be read but not edited.
 */
#include "word/model/tests/EditableModel.h"

#include <algorithm>
#include <vector>

#include "common/GeneralErrors.h"
#include "word/model/DLinkTarget.h"
#include "word/model/DLvc.h"
#include "word/model/DStoryMap.h"
#include "word/model/ModelErrors.h"
#include "word/model/TextQueries.h"

namespace word {
namespace testsupport {

// Conversion changes a string in place, so it is done on a copy. A string without wide text gives
// an empty result.
std::u16string UnitsOf(const VString& text) {
  VString copy;
  copy.Assign(text);
  copy.ConvertTo(kVStringUtf16LE);
  const char16_t* wide = copy.GetWide();
  return wide == nullptr ? std::u16string() : std::u16string(wide, copy.GetLength());
}

// Stories 1 to 6 are measured from their strings, while the main story and numbers past the array
// go to the base. Asking for a range also makes that story current.
QRESULT EditableModel::GetStoryRange(uint32_t story, uint32_t* start, uint32_t* end) {
  if (story == kStoryMain || story >= stories.size())
    return ScriptedWordModel::GetStoryRange(story, start, end);
  SelectStory(story);
  if (start != nullptr) *start = 0;
  if (end != nullptr) *end = static_cast<uint32_t>(stories[story].size());
  return kOk;
}

// A position at or past the end gives an empty text instead of an exception from substr, and a
// count that is too long is cut at the story's end.
QRESULT EditableModel::GetText(uint32_t story, uint32_t position, uint32_t count, VString* text) {
  if (story == kStoryMain || story >= stories.size())
    return ScriptedWordModel::GetText(story, position, count, text);
  if (text == nullptr) return generalErrInvalidParameter;
  const std::u16string& all = stories[story];
  const std::u16string part = position < all.size() ? all.substr(position, count) : u"";
  return text->SetWide(part.c_str(), static_cast<uint32_t>(part.size()), kVStringUtf16LE);
}

// Positions here are document positions, with the other stories following the main text in order.
// With a main text of 100 units and 5 in story 1, position 102 reads unit 2 of story 1.
QRESULT EditableModel::GetCharAt(uint32_t position, char16_t* character) {
  const std::u16string& main = MutableText();
  if (position < main.size()) return ScriptedWordModel::GetCharAt(position, character);
  uint32_t at = static_cast<uint32_t>(main.size());
  for (uint32_t s = 1; s < stories.size(); ++s) {
    if (position < at + stories[s].size()) {
      *character = stories[s][position - at];
      return kOk;
    }
    at += static_cast<uint32_t>(stories[s].size());
  }
  return modelErrNotInTable;
}

// The answer is either the outermost field around the position or the plain stretch between two
// fields. In a text of 9 units with a field at 2 to 7, position 1 gives 0 to 2 as plain, position
// 4 gives 2 to 7 as a field, and position 8 gives 7 to 9 as plain.
QRESULT EditableModel::GetFieldExtentAt(uint32_t story, uint32_t position, uint32_t* start,
                                        uint32_t* end, uint32_t* plain) {
  const std::u16string& text = story == kStoryMain ? MutableText() : stories[story % 7];
  const uint32_t size = static_cast<uint32_t>(text.size());
  uint32_t s = 0, e = size, p = 1;
  // At or past the end the extent is one unit beyond the text and does not count as plain.
  if (position >= size) {
    s = size;
    e = size + 1;
    p = 0;
  } else {
    // Outermost fields: begin marks open, end marks close.
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    uint32_t depth = 0, begin = 0;
    for (uint32_t i = 0; i < size; ++i) {
      // The depth is tested before it is raised, so just the outermost begin mark is remembered. A
      // begin mark that is not closed yields no span, and its text counts as plain.
      if (text[i] == 19 && depth++ == 0) begin = i;
      if (text[i] == 21 && depth > 0 && --depth == 0) spans.emplace_back(begin, i + 1);
    }
    for (const auto& span : spans) {
      if (position >= span.first && position < span.second) {
        s = span.first;
        e = span.second;
        p = 0;
        break;
      }
      // The spans are in text order and do not overlap, so the last one before the position sets
      // the start and the first one after it sets the end.
      if (span.second <= position) s = span.second;
      if (span.first > position) {
        e = span.first;
        break;
      }
    }
  }
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
  if (plain != nullptr) *plain = p;
  return kOk;
}

QRESULT EditableModel::ReplaceRange(DSelectionPair* document_range, DSelectionPair* story_range,
                                    const VString* text, DDataChangeMessage*, uint32_t) {
  // Calls that are refused below are counted too.
  ++replacements;
  std::u16string& main = MutableText();
  // A selection may run backwards, with the active end before the anchor.
  const uint32_t s = std::min(document_range->anchor, document_range->active);
  const uint32_t e = std::max(document_range->anchor, document_range->active);
  if (e > main.size()) return modelErrNotInTable;  // only the main text is edited
  const std::u16string units = text != nullptr ? UnitsOf(*text) : std::u16string();
  main.replace(s, e - s, units);
  // The deletion is noted before the insertion, both at the same start, and the level cache
  // follows the same order. Replacing 10 to 14 by 6 units takes an entry at 20 first to 16 and
  // then to 22.
  DChangeJournal* journal = GetChangeJournal();
  if (e > s) journal->AddDeleted(s, e);
  if (!units.empty()) journal->AddInserted(s, static_cast<uint32_t>(units.size()));
  GetStoryMap()->AddToStoryLength(static_cast<int32_t>(units.size()) - static_cast<int32_t>(e - s));
  QRESULT result = kOk;
  if (e > s) result = GetLevelCache()->ShiftFrom(e, -static_cast<int32_t>(e - s));
  if (result == kOk && !units.empty())
    result = GetLevelCache()->ShiftFrom(s, static_cast<int32_t>(units.size()));
  // Both ranges collapse to the start of the change, not to the end of the new text. Callers that
  // want a caret after it add the length themselves.
  const uint32_t story_start = std::min(story_range->anchor, story_range->active);
  *document_range = DSelectionPair{s, s};
  *story_range = DSelectionPair{story_start, story_start};
  return result;
}

namespace {

// The field beginning at a position of the text: its separator and end mark (kNone where
// missing), nested fields passed over.
void FieldMarksFrom(const std::u16string& text, uint32_t begin, uint32_t* separator,
                    uint32_t* end) {
  *separator = *end = kNone;
  // The begin mark itself raises the depth to 1, so begin must stand on a 19. For the units 19 A
  // 19 B 20 C 21 20 D 21 the separator is 7 and the end is 9, since the marks at 4 and 6 belong to
  // the nested field.
  uint32_t depth = 0;
  for (uint32_t i = begin; i < text.size(); ++i) {
    if (text[i] == 19) ++depth;
    if (text[i] == 20 && depth == 1 && *separator == kNone) *separator = i;
    if (text[i] == 21 && --depth == 0) {
      *end = i;
      return;
    }
  }
}

}  // namespace

QRESULT EditableModel::SelectStory(uint32_t story) {
  const std::u16string& text = MutableText();
  // The marks come from the main text whichever story is selected. ReplaceRange does not touch
  // them, so they describe the text as it was at the last selection.
  fields.marks.clear();
  for (uint32_t i = 0; i < text.size(); ++i) {
    if (text[i] < 19 || text[i] > 21) continue;
    uint8_t type = 0;
    // The type is set on begin marks, while separators and end marks keep 0. A tail shorter than
    // ten units compares as different.
    if (text[i] == 19) type = text.compare(i + 1, 10, u" HYPERLINK") == 0 ? 88 : 3;
    fields.marks.push_back(ListFieldMarks::Mark{i, {static_cast<uint8_t>(text[i]), type}});
  }
  return ScriptedWordModel::SelectStory(story);
}

QRESULT EditableModel::GetLinkAt(uint32_t, uint32_t position, DLinkTarget* link) {
  // The link is emptied first because kOk with an empty link is the answer for a position that
  // begins no link field.
  link->Reset();
  const std::u16string& text = MutableText();
  uint32_t separator = 0, end = 0;
  if (position >= text.size() || text[position] != 19) return kOk;
  FieldMarksFrom(text, position, &separator, &end);
  const std::u16string code = text.substr(position + 1, separator - position - 1);
  // The address lies between the first and the last quote of the field code. No quote makes both
  // searches npos and a single quote makes them equal, and both cases leave the link empty.
  const size_t open = code.find(u'"');
  const size_t close = code.rfind(u'"');
  if (code.compare(0, 10, u" HYPERLINK") != 0 || open == close || close == std::u16string::npos)
    return kOk;
  VString address;
  const std::u16string inside = code.substr(open + 1, close - open - 1);
  address.SetWide(inside.c_str(), static_cast<uint32_t>(inside.size()), kVStringUtf16LE);
  link->field_start_ = position;
  return link->SetAddress(address);
}

QRESULT EditableModel::GetStoryUnitRange(uint32_t position, uint32_t* start, uint32_t* end) {
  const uint32_t story = GetStoryMap()->StoryAt(position);
  *end = GetStoryMap()->StoryEnd(story);
  *start = *end - GetStoryMap()->LengthOf(story);
  return kOk;
}

QRESULT EditableModel::InsertHyperlink(uint32_t start, uint32_t end, const VString& address,
                                       uint32_t) {
  return InsertHyperlinkField(start, end, address, nullptr, nullptr, nullptr);
}

QRESULT EditableModel::RemoveFieldAt(uint32_t begin, uint32_t keep, uint32_t, uint32_t* removed) {
  uint32_t separator = 0, end = 0;
  FieldMarksFrom(MutableText(), begin, &separator, &end);
  if (end == kNone) return modelErrNotInTable;
  VString none;
  none.SetWide(u"", 0, kVStringUtf16LE);
  // One pair of positions serves as document and story range, as the field is in the main text.
  auto cut = [&](uint32_t from, uint32_t to) {
    DSelectionPair range{from, to}, story{from, to};
    return ReplaceRange(&range, &story, &none, nullptr, 0);
  };
  QRESULT result = kOk;
  if (keep && separator != kNone) {
    // The end mark goes first so that the positions before it stay valid. With begin 10, separator
    // 22 and end 30, this cuts 30 to 31 and then 10 to 23, which is 14 units, and leaves the 7
    // units of the result. A field without a separator is removed whole.
    result = cut(end, end + 1);
    if (result == kOk) result = cut(begin, separator + 1);
    *removed = separator + 2 - begin;
  } else {
    result = cut(begin, end + 1);
    *removed = end + 1 - begin;
  }
  return result;
}

// No format is kept, so the buffer is null and restoring has nothing to do.
QRESULT EditableModel::SaveLinkTextFormat(uint32_t, uint8_t** buffer, uint32_t* length) {
  *buffer = nullptr;
  *length = 0;
  return kOk;
}

QRESULT EditableModel::RestoreLinkTextFormat(uint32_t, uint32_t, const uint8_t*, uint32_t) {
  return kOk;
}

QRESULT EditableModel::AddBookmarkEntry(uint32_t start, uint32_t end, const VString& name) {
  return GetBookmarkManager()->Add(start, end, name);
}

QRESULT EditableModel::RenameBookmarkEntry(uint32_t index, const VString& name) {
  return GetBookmarkManager()->Rename(index, name);
}

QRESULT EditableModel::RemoveBookmarkEntry(uint32_t index) {
  return GetBookmarkManager()->Remove(index);
}

QRESULT EditableModel::TypeOverSelection(const std::u16string& text) {
  DSelectionPair pair{};
  QRESULT result = GetSelectionList()->GetAt(0, &pair, 1);
  if (result == kOk) result = BeginChange(kEditText, 1);
  VString value;
  if (result == kOk) result = value.SetWide(text.c_str(), static_cast<uint32_t>(text.size()), 1);
  DSelectionPair story = pair;
  if (result == kOk) result = ReplaceRange(&pair, &story, &value, nullptr, 0);
  if (result == kOk) result = EndChange();
  // ReplaceRange has collapsed the story range to the start of the typed text, so adding the
  // length puts the caret behind it.
  const uint32_t caret = story.anchor + static_cast<uint32_t>(text.size());
  const DSelectionPair after{caret, caret};
  if (result == kOk) result = SetSelection(1, &after, 0);
  return result;
}

std::vector<std::pair<uint32_t, uint32_t>> EditableModel::Selection() {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  DSelectionList* list = GetSelectionList();
  for (uint32_t i = 0; i < list->GetCount(); ++i) {
    DSelectionPair p{};
    list->GetAt(i, &p, 0);
    pairs.emplace_back(p.anchor, p.active);
  }
  return pairs;
}

void Select(EditableModel* model, std::initializer_list<std::pair<uint32_t, uint32_t>> pairs) {
  std::vector<DSelectionPair> list;
  for (const auto& p : pairs) list.push_back(DSelectionPair{p.first, p.second});
  // The main story is made current before the pairs are set, which also rebuilds the field marks.
  model->SelectStory(kStoryMain);
  model->SetSelection(static_cast<uint32_t>(list.size()), list.data(), 0);
}

QRESULT ControllerStandIn::InsertText(const VString& text) {
  ++insertions;
  return model_->TypeOverSelection(UnitsOf(text));
}

// The pending text stays in place after it is typed, so a second call types it again.
QRESULT ControllerStandIn::InsertPendingText() {
  ++insertions;
  return model_->TypeOverSelection(pending);
}

}  // namespace testsupport
}  // namespace word
