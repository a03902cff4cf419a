// DWordModel's hyperlink hooks: a range made a HYPERLINK field (its marks special characters,
// the field entered in the current story's field plex, its result blue and underlined), and a
// field taken out with its shown text kept (and given back the automatic colour and no
// underline).
#include <cstring>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/doc/DFieldPlexes.h"
#include "word/doc/DPx.h"
#include "word/doc/DSprmWriter.h"
#include "word/doc/DWordModel.h"
#include "word/doc/DocErrors.h"
#include "word/model/DCharFormat.h"
#include "word/model/DStoryMap.h"
#include "word/model/TextQueries.h"

namespace word {

namespace {

constexpr uint8_t kHyperlinkField = 88;
constexpr uint16_t sprmCFSpec = 0x0855;
constexpr uint32_t kLinkColour = 0x0000FF;

}  // namespace

QRESULT DWordModel::MarkSpecialCharacter(uint32_t position) {
  uint8_t list[kPendingPropertiesSize + 3];
  uint32_t length = 0;
  QRESULT result = ReadCharModifiers(position, list, &length);
  if (result != kOk) return result;
  const uint8_t on = 1;
  uint16_t count = static_cast<uint16_t>(length);
  result = SetSprm(sprmCFSpec, &on, 1, list, &count, 0);
  if (result != kOk) return result;
  if (count > kPendingPropertiesSize) return generalErrBufferTooSmall;
  return InsertTextAt(position, list, count);
}

QRESULT DWordModel::InsertHyperlink(uint32_t start, uint32_t end, const VString& address,
                                    uint32_t flag) {
  if (pieces_ == nullptr || GetStoryMap() == nullptr || lvc_ == nullptr) return generalErrNotInitialized;
  if (end < start) return generalErrInvalidParameter;
  uint32_t begin = 0, separator = 0, end_mark = 0;
  QRESULT result = InsertHyperlinkField(start, end, address, &begin, &separator, &end_mark);
  for (uint32_t mark : {begin, separator, end_mark}) {
    if (result == kOk) result = MarkSpecialCharacter(mark);
  }
  if (result == kOk) result = StartChangeRecord(kEditField);
  if (result != kOk) return result;
  DFld* fields = GetFieldPlex(GetStoryMap()->GetStory());
  if (fields == nullptr) return generalErrNotInitialized;
  result = fields->AddField(kHyperlinkField, ToStory(begin), ToStory(separator), ToStory(end_mark));
  ForgetCaches(0xF);
  if (result != kOk || !flag || end_mark == separator + 1) return result;
  // The shown text, blue and underlined.
  result = StartChangeRecord(kEditField);
  if (result != kOk) return result;
  DCharFormat format;
  format.underline_ = 1;
  format.colour_ = kLinkColour;
  format.SetSpecified(kCharUnderline, true);
  format.SetSpecified(kCharColour, true);
  return ApplyCharFormat(format, {separator + 1, end_mark});
}

QRESULT DWordModel::RemoveFieldAt(uint32_t begin, uint32_t unformat, uint32_t,
                                  uint32_t* removed) {
  if (pieces_ == nullptr || GetStoryMap() == nullptr || lvc_ == nullptr) return generalErrNotInitialized;
  if (removed != nullptr) *removed = 0;
  DFieldExtent field{};
  QRESULT result = FindFieldAt(begin, &field);
  if (result != kOk) return result;
  if (field.begin == kNone || field.end == kNone) return docErrNoEntry;
  // A field without a separator has no shown text: it goes whole.
  const uint32_t separator = field.separator != kNone ? field.separator : field.end - 1;
  // The begin mark and the code up to and including the separator.
  DSelectionPair range{field.begin, separator + 1};
  DSelectionPair story_range{ToStory(field.begin), ToStory(separator + 1)};
  result = ReplaceRange(&range, &story_range, nullptr, nullptr, 0);
  if (result == kOk) result = StartChangeRecord(kEditField);
  if (result != kOk) return result;
  // The end mark, moved back by what went.
  const uint32_t end_mark = field.end - (separator + 1 - field.begin);
  range = {end_mark, end_mark + 1};
  story_range = {ToStory(end_mark), ToStory(end_mark + 1)};
  result = ReplaceRange(&range, &story_range, nullptr, nullptr, 0);
  if (result != kOk) return result;
  if (removed != nullptr) *removed = separator + 2 - field.begin;
  if (!unformat || end_mark == field.begin) return kOk;
  // The shown text loses the link's blue and underline.
  result = StartChangeRecord(kEditField);
  const DSelectionPair shown{ToStory(field.begin), ToStory(end_mark)};
  if (result == kOk) result = SetSelection(1, &shown, 0);
  DCharFormat current;
  if (result == kOk) result = GetSelectionCharFormat(GetStoryMap()->GetStory(), &current);
  if (result != kOk) return result;
  DCharFormat format;
  if (current.IsMixed(kCharUnderline) || current.underline_ == 1) {
    format.underline_ = 0;
    format.SetSpecified(kCharUnderline, true);
  }
  if (current.IsMixed(kCharColour) || current.colour_ == kLinkColour) {
    format.colour_ = 0;
    format.SetSpecified(kCharColour, true);
  }
  if (format.specified_ == 0) return kOk;
  return ApplyCharFormat(format, {field.begin, end_mark});
}

}  // namespace word
