// DXmlWordModel: hyperlinks made and fields removed, new lists, a row's vertical merges, and
// the hooks a package has nothing to do for.  The XML goes through the story part; the plexes
// and the change journal follow here.
#include "common/GeneralErrors.h"
#include "word/doc/DFieldPlexes.h"
#include "word/doc/DocErrors.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/DXmlEditablePlex.h"
#include "word/docx/DXmlListFormat.h"
#include "word/docx/DXmlNumbersPart.h"
#include "word/docx/DXmlWordModel.h"
#include "word/docx/DocxErrors.h"
#include "word/model/DCharFormat.h"
#include "word/model/DLvc.h"
#include "word/model/DStoryMap.h"

namespace word {

namespace {

constexpr uint8_t kHyperlinkFieldType = 88;
// Blue as the model's colours hold it, the look of a link's text.
constexpr uint32_t kLinkTextColour = 0x0000FF;

}  // namespace

QRESULT DXmlWordModel::InsertHyperlink(uint32_t start, uint32_t end, const VString& address, uint32_t flag) {
  if (lvc_ == nullptr || GetStoryMap() == nullptr || editable_ == nullptr) return generalErrNotInitialized;
  if (end < start) return generalErrInvalidParameter;
  pending_position_ = kNoPendingFormat;
  uint32_t begin = 0;
  uint32_t separator = 0;
  uint32_t end_mark = 0;
  QRESULT result = InsertHyperlinkField(start, end, address, &begin, &separator, &end_mark);
  if (result == kOk) result = StartChangeRecord(kEditField);
  if (result != kOk) return result;
  DFld* fields = GetFieldPlex(GetStoryMap()->GetStory());
  if (fields == nullptr) return generalErrNotInitialized;
  result = fields->AddField(kHyperlinkFieldType, ToStory(begin), ToStory(separator), ToStory(end_mark));
  // The whole field is edited as one unit.
  if (result == kOk) result = editable_->MakeUnitRange(begin, end_mark + 1);
  ForgetCachedRanges();
  if (result != kOk || !flag || end_mark == separator + 1) return result;
  result = StartChangeRecord(kEditField);
  if (result != kOk) return result;
  DCharFormat look;
  look.underline_ = 1;
  look.colour_ = kLinkTextColour;
  look.SetSpecified(kCharUnderline, true);
  look.SetSpecified(kCharColour, true);
  return ApplyCharFormat(look, {separator + 1, end_mark});
}

QRESULT DXmlWordModel::RemoveFieldMark(uint32_t position) {
  QRESULT result = lvc_->DeleteRange(position, position + 1);
  if (result != kOk) return result;
  GetStoryMap()->AddToStoryLength(-1);
  return DeleteFromStructures(position, position + 1, ToStory(position), ToStory(position) + 1);
}

QRESULT DXmlWordModel::RemoveFieldAt(uint32_t position, uint32_t unformat, uint32_t, uint32_t* removed) {
  if (lvc_ == nullptr || GetStoryMap() == nullptr || editable_ == nullptr) return generalErrNotInitialized;
  if (removed != nullptr) *removed = 0;
  pending_position_ = kNoPendingFormat;
  DFieldExtent field{};
  QRESULT result = FindFieldAt(position, &field);
  if (result != kOk) return result;
  if (field.begin == kNone || field.end == kNone) return docErrNoEntry;
  uint32_t code = 0;
  // The code goes first, as an ordinary deletion; the field is then found again.
  if (field.separator != kNone && field.separator > field.begin + 1) {
    code = field.separator - field.begin - 1;
    const DSelectionPair story_code{ToStory(field.begin + 1), ToStory(field.separator)};
    result = DeleteRange(story_code, 0, 0);
    if (result == kOk) result = StartChangeRecord(kEditField);
    if (result == kOk) result = FindFieldAt(field.begin, &field);
    if (result != kOk) return result;
    if (field.begin == kNone || field.end == kNone) return docErrNoEntry;
  }
  // A field without a separator shows nothing: its end follows the code.
  const bool separated = field.separator != kNone;
  const uint32_t separator = separated ? field.separator : field.begin;
  const uint32_t story_begin = ToStory(field.begin);
  result = GetStoryPart(GetStoryMap()->GetStory())
               ->RemoveField(story_begin, ToStory(separator), ToStory(field.end));
  // The begin mark leaves the story with the markup; then the separator and the end mark, each
  // in a record of its own (a record replays one shift of the text).
  if (result == kOk) result = RemoveFieldMark(field.begin);
  if (result == kOk && separated) {
    result = StartChangeRecord(kEditField);
    if (result == kOk) result = RemoveFieldMark(field.begin);
  }
  const uint32_t shown_end = field.end - (separated ? 2 : 1);
  if (result == kOk) result = StartChangeRecord(kEditField);
  if (result == kOk) result = RemoveFieldMark(shown_end);
  // What the field showed is ordinary text again.
  if (result == kOk && shown_end > field.begin) result = editable_->SetElement(field.begin, DXmlEditablePlex::kEditable);
  ForgetCachedRanges();
  if (result != kOk) return result;
  if (removed != nullptr) *removed = code + (separated ? 3 : 2);
  if (!unformat || shown_end == field.begin) return kOk;
  // The text loses the link's look where it still has it.
  result = StartChangeRecord(kEditField);
  const DSelectionPair shown{story_begin, ToStory(shown_end)};
  if (result == kOk) result = SetSelection(1, &shown, 0);
  DCharFormat current;
  if (result == kOk) result = GetSelectionCharFormat(GetStoryMap()->GetStory(), &current);
  if (result != kOk) return result;
  DCharFormat plain;
  if (current.IsMixed(kCharUnderline) || current.underline_ == 1) {
    plain.underline_ = 0;
    plain.SetSpecified(kCharUnderline, true);
  }
  if (current.IsMixed(kCharColour) || current.colour_ == kLinkTextColour) {
    plain.colour_ = 0;
    plain.SetSpecified(kCharColour, true);
  }
  if (plain.specified_ == 0) return kOk;
  return ApplyCharFormat(plain, {field.begin, shown_end});
}

QRESULT DXmlWordModel::AddList(IListFormat* definition, uint32_t* list_index) {
  auto* format = dynamic_cast<DXmlListFormat*>(definition);
  if (format == nullptr) return docxErrOutOfMemory;
  if (numbers_ == nullptr) return generalErrNotInitialized;
  uint16_t id = 0;
  QRESULT result = numbers_->AddList(format, &id);
  if (result == kOk && list_index != nullptr) *list_index = id;
  return result;
}

QRESULT DXmlWordModel::SetRowProperties(uint32_t position, uint32_t level, const TapRecord& row) {
  uint32_t end = 0;
  QRESULT result = GetRowProperties(position, level, nullptr, &end, nullptr);
  if (result != kOk || end == 0) return result;
  result = GetStoryPart(GetStoryMap()->GetStory())->WriteVerticalMerges(ToStory(end - 1), row);
  ForgetCachedRanges();
  return result;
}

// A package keeps no link text formats of the binary kind.
QRESULT DXmlWordModel::SaveLinkTextFormat(uint32_t, uint8_t** buffer, uint32_t* length) {
  if (buffer != nullptr) *buffer = nullptr;
  if (length != nullptr) *length = 0;
  return kOk;
}
QRESULT DXmlWordModel::RestoreLinkTextFormat(uint32_t, uint32_t, const uint8_t*, uint32_t) { return kOk; }
QRESULT DXmlWordModel::PrepareRtfPaste() { return kOk; }

}  // namespace word
