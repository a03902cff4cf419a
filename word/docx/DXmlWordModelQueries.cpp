// DXmlWordModel: the queries of the view and the model base.  Each makes the story current,
// finds the part or plex that holds the answer, and hands the question on: the text and the
// properties are read from the XML by the story's part, the structure comes from the
// paragraph table and the plexes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/GeneralErrors.h"
#include "common/IQrnFileStream.h"
#include "common/IQrnInflateStream.h"
#include "common/Utilities.h"
#include "common/VFile.h"
#include "common/ZipReader.h"
#include "word/doc/DFieldPlexes.h"
#include "word/doc/DPropertyRecords.h"
#include "word/docx/DXmlByteCache.h"
#include "word/docx/DXmlEditablePlex.h"
#include "word/docx/DXmlFib.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlListFormat.h"
#include "word/docx/DXmlMainDocPart.h"
#include "word/docx/DXmlNumbersPart.h"
#include "word/docx/DXmlPackage.h"
#include "word/docx/DXmlRefDocPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/DXmlWordModel.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/XmlProperties.h"
#include "word/docx/XmlText.h"
#include "word/model/DLinkTarget.h"
#include "word/model/DLvc.h"
#include "word/model/DPictureRecord.h"
#include "word/model/DRangePlex.h"
#include "word/model/DSelection.h"
#include "word/model/DStoryMap.h"
#include "word/model/EditSupport.h"
#include "word/model/DSttbf.h"
#include "word/model/DWordState.h"
#include "word/model/IPlatformModelExtender.h"
#include "word/model/ListNumbers.h"
#include "word/model/PropertyConversion.h"

namespace word {

namespace {

// Ends the calling method with generalErrNotInitialized unless the main part, the paragraph table
// and the story map exist. It is a macro because it returns from its caller, which must itself
// return a QRESULT; the do-while makes it a single statement.
#define QRN_XML_LOADED                                                       \
  do {                                                                       \
    if (main_part_ == nullptr || lvc_ == nullptr || GetStoryMap() == nullptr) \
      return generalErrNotInitialized;                                       \
  } while (0)

QRESULT SetText(VString* text, const char16_t* units, uint32_t count) {
  if (text == nullptr) return kOk;
  return text->SetWide(units, count, kVStringUtf16LE);
}

// The index of the reference at exactly that position of a reference plex.
bool ReferenceIndexAt(DPointPlex* references, uint32_t position, uint32_t* index) {
  if (references == nullptr) return false;
  uint8_t found = 0;
  uint32_t i = 0;
  uint32_t at = 0;
  // The search alone does not settle it: the entry has to exist and lie exactly at the position,
  // so a reference at another position never answers for this one. *index is written only on
  // success.
  if (references->FindFirstAt(position, &found, &i) != kOk || !found || i >= references->GetCount() ||
      references->GetAt(i, &at, nullptr) != kOk || at != position) {
    return false;
  }
  *index = i;
  return true;
}

// The field-plex slot of a story (kNone: the story has no field plex).
uint32_t FieldSlotOf(uint32_t story) {
  // These slots index fields_, whose plexes are loaded in this same order, so both have to change
  // together.
  switch (story) {
    case kStoryMain: return 0;
    case kStoryTextBoxes: return 1;
    case kStoryFootnotes: return 2;
    case kStoryEndnotes: return 3;
    case kStoryAnnotations: return 4;
    default: return kNone;
  }
}

}  // namespace

// The text boxes share the main part because their text is inside the main document's XML. Any
// story not named here, headers included, also falls to the main part.
DXmlDomainPart* DXmlWordModel::GetStoryPart(uint32_t story) const {
  switch (story) {
    case kStoryFootnotes: return note_parts_[0];
    case kStoryAnnotations: return note_parts_[2];
    case kStoryEndnotes: return note_parts_[1];
    default: return main_part_;
  }
}

DFld* DXmlWordModel::GetFieldPlex(uint32_t story) const {
  const uint32_t slot = FieldSlotOf(story);
  return slot != kNone ? fields_[slot] : nullptr;
}

// Points the shared field marks at the plex of the story. The plex holds document positions and
// the marks work in story positions, so Bind gets the length of all stories before this one: after
// stories of 100 and 20 characters, start is 120.
QRESULT DXmlWordModel::SelectFieldPlex(uint32_t story) {
  const uint32_t slot = FieldSlotOf(story);
  // Headers have no field plex of their own: the current one stays.
  if (slot == kNone || field_story_ == story) return kOk;
  // Every story's field marks are kept as positions of the story.
  uint32_t start = 0;
  for (uint32_t s = 0; s < story; ++s) start += GetStoryMap()->LengthOf(s);
  field_marks_.Bind(fields_[slot], start);
  field_story_ = story;
  SetCurrentFieldMarks(&field_marks_);
  return kOk;
}

// Makes a story current for the position conversions and binds its field marks. A query that calls
// it leaves that story current on return, whereas GetCharAt puts the earlier one back.
QRESULT DXmlWordModel::SelectStory(uint32_t story) {
  DStoryMap* stories = GetStoryMap();
  if (stories == nullptr) return generalErrNotInitialized;
  if (story >= kStoryCount) return generalErrInvalidParameter;
  stories->SetStory(story, nullptr);
  return SelectFieldPlex(story);
}

QRESULT DXmlWordModel::ForgetCachedRanges() {
  for (DXmlDomainPart* part : {static_cast<DXmlDomainPart*>(main_part_), static_cast<DXmlDomainPart*>(note_parts_[0]),
                               static_cast<DXmlDomainPart*>(note_parts_[1]),
                               static_cast<DXmlDomainPart*>(note_parts_[2])}) {
    if (part != nullptr) part->ResetCaches();
  }
  return kOk;
}

QRESULT DXmlWordModel::GetFibValue(uint32_t* value) {
  if (value != nullptr) *value = fib_ != nullptr ? fib_->GetTotalLength() : 0;
  return fib_ != nullptr ? kOk : generalErrNULLPointer;
}

QRESULT DXmlWordModel::GetStoryRange(uint32_t story, uint32_t* start, uint32_t* end) {
  QRN_XML_LOADED;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  if (start != nullptr) *start = 0;
  if (end != nullptr) *end = GetStoryMap()->GetStoryLength();
  return kOk;
}

QRESULT DXmlWordModel::GetText(uint32_t story, uint32_t position, uint32_t count, VString* text) {
  QRN_XML_LOADED;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  const uint32_t length = GetStoryMap()->GetStoryLength();
  // Tested before the subtraction below, which would wrap for a position past the end. A position
  // at the end itself is allowed and gives an empty text. In a story of 10 characters, a request
  // for 5 from position 8 is cut to 2.
  if (position > length) return generalErrInvalidParameter;
  count = std::min(count, length - position);
  std::u16string read(count, u'\0');
  if (count != 0) {
    result = GetStoryPart(story)->GetText(position, count, read.data());
    if (result != kOk) return result;
  }
  return SetText(text, read.data(), count);
}

// Takes a document position and finds its story itself. The switch uses SetStory alone, so the
// field marks stay bound to the current story, and the way back is taken after a failed read too.
QRESULT DXmlWordModel::GetCharAt(uint32_t position, char16_t* character) {
  QRN_XML_LOADED;
  if (character == nullptr) return generalErrInvalidParameter;
  DStoryMap* stories = GetStoryMap();
  const uint32_t current = stories->GetStory();
  const uint32_t story = stories->StoryAt(position);
  if (story >= kStoryCount) return generalErrInvalidParameter;
  // A character of another story is read in that story; the current one stays current.
  if (story != current) stories->SetStory(story, nullptr);
  uint32_t in_story = 0;
  stories->ToStoryPosition(position, &in_story, 0);
  QRESULT result = in_story < stories->GetStoryLength() ? GetStoryPart(story)->GetText(in_story, 1, character)
                                                        : generalErrInvalidParameter;
  if (story != current) stories->SetStory(current, nullptr);
  return result;
}

QRESULT DXmlWordModel::GetVisibilityAt(uint32_t story, uint32_t position, uint32_t* start,
                                       uint32_t* end, uint32_t* visible, uint32_t* reasons) {
  QRN_XML_LOADED;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  uint32_t s = 0;
  uint32_t e = 0;
  uint8_t selectable = 1;
  uint32_t flags = 0;
  result = GetStoryPart(story)->GetRunRange(position, editable_, nullptr, &s, &e, &selectable, &flags);
  if (result != kOk) return result;
  // The run's flags are the view's reasons: field code 1, field result 2, deleted 4, hidden 8;
  // a field result shows, the others do not.
  constexpr uint32_t kHidden = DXmlDomainPart::kRunFieldCode | DXmlDomainPart::kRunDeleted | DXmlDomainPart::kRunHidden;
  if (start != nullptr) *start = s;
  // A run reported as empty is widened to one position, so a caller that goes on from *end always
  // advances: a run from 7 to 7 is given as 7 to 8.
  if (end != nullptr) *end = std::max(e, s + 1);
  if (visible != nullptr) *visible = (flags & kHidden) == 0 ? 1 : 0;
  if (reasons != nullptr) *reasons = flags;
  return kOk;
}

// Chooses between three answers. At or past the story's end it gives the one position after the
// last character; in a kUnit stretch, the whole stretch; elsewhere the run that GetVisibilityAt
// finds. plain can be 1 only in the third case.
QRESULT DXmlWordModel::GetFieldExtentAt(uint32_t story, uint32_t position, uint32_t* start,
                                        uint32_t* end, uint32_t* plain) {
  QRN_XML_LOADED;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  const uint32_t length = GetStoryMap()->GetStoryLength();
  uint16_t element = DXmlEditablePlex::kEditable;
  uint32_t s = length;
  uint32_t e = length + 1;
  if (position < length) {
    result = editable_->ElementAt(ToDocument(position), &element, &s, &e);
    if (result != kOk) return result;
  }
  if (position < length && element != DXmlEditablePlex::kUnit) {
    uint32_t shown = 1;
    uint32_t why = 0;
    result = GetVisibilityAt(story, position, &s, &e, &shown, &why);
    if (result != kOk) return result;
    if (start != nullptr) *start = s;
    if (end != nullptr) *end = e;
    // A field result is shown but has a reason (2), so it is not plain; a run is plain only if it
    // shows and no reason is set.
    if (plain != nullptr) *plain = why == 0 ? shown : 0;
    return kOk;
  }
  // editable_ works in document positions, so its range is converted. The range past the end was
  // set up in story positions and is passed on as it is.
  if (start != nullptr) *start = position < length ? ToStory(s) : s;
  if (end != nullptr) *end = position < length ? ToStory(e) : e;
  if (plain != nullptr) *plain = 0;
  return kOk;
}

QRESULT DXmlWordModel::GetCharKindAt(uint32_t story, uint32_t position, uint32_t* kind,
                                     uint32_t* flags) {
  QRN_XML_LOADED;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  if (position >= GetStoryMap()->GetStoryLength()) return generalErrInvalidParameter;
  return GetStoryPart(story)->GetCharKind(position, kind, flags);
}

QRESULT DXmlWordModel::GetFontCount(uint32_t* count) {
  if (count != nullptr) *count = fonts_ != nullptr ? fonts_->GetFontCount() : 0;
  return kOk;
}

QRESULT DXmlWordModel::GetFontFamily(uint32_t font, DFontFamily* family) {
  if (fonts_ == nullptr) return generalErrNotInitialized;
  uint8_t kind = 0;
  QRESULT result = fonts_->GetFont(font, &kind, family != nullptr ? &family->name : nullptr);
  if (family != nullptr) family->family = kind;
  return result;
}

// Finds the field around the position, asks the story's part what its begin mark links to, and
// fills link from both. A position outside a field, a field that is no link, and a bookmark that
// does not exist all return kOk with link as Reset left it.
QRESULT DXmlWordModel::GetLinkAt(uint32_t story, uint32_t position, DLinkTarget* link) {
  QRN_XML_LOADED;
  if (link == nullptr) return generalErrInvalidParameter;
  link->Reset();
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  DFieldExtent field{};
  result = FindFieldAt(ToDocument(position), &field);
  if (result != kOk || field.begin == kNone) return result;
  // The kind and target are read from the XML of the field's begin mark: a "w:hyperlink", a
  // "w:fldSimple" or the instruction after a "w:fldChar".
  uint32_t kind = kLinkNone;
  VString target;
  result = GetStoryPart(story)->GetLinkAt(ToStory(field.begin), &kind, &target);
  if (result != kOk) return result;
  if (kind == kLinkAddress) {
    result = link->SetAddress(target);
  } else if (kind == kLinkTableOfContents) {
    link->SetTableOfContents();
  } else if (kind == kLinkHyperlinkBookmark || kind == kLinkReferenceBookmark) {
    // The bookmark by its name; a name no bookmark has leaves no link.
    uint32_t index = 0;
    uint32_t first = 0;
    uint32_t last = 0;
    // Both bookmark kinds are resolved to the position where the bookmark starts; its end is not
    // used.
    if (bookmarks_ != nullptr && bookmarks_->FindByName(target, &index) == kOk &&
        bookmarks_->GetRange(index, &first, &last) == kOk) {
      if (kind == kLinkHyperlinkBookmark) link->SetHyperlinkBookmark(first);
      else link->SetReferenceBookmark(first);
    }
  }
  if (result != kOk) return result;
  // The plex gives document positions, which are converted. If begin, separator and end are 10, 25
  // and 40 in the story, the link starts at 10, its end_mark_ is 25, the result starts at 26 and
  // the field ends at 41, one past its end mark. Without a separator there is no result, and
  // result_start_ and end_mark_ are kNone.
  if (link->kind_ != kLinkNone) {
    link->field_start_ = ToStory(field.begin);
    link->result_start_ = field.separator != kNone ? ToStory(field.separator) + 1 : kNone;
    link->field_end_ = ToStory(field.end) + 1;
    link->end_mark_ = field.separator != kNone ? ToStory(field.separator) : kNone;
    link->nested_ = field.nested_end != kNone && field.nested_end != 0;
  }
  return kOk;
}

QRESULT DXmlWordModel::GetShapeKindAt(uint32_t, uint32_t, uint32_t* kind) {
  if (kind != nullptr) *kind = 0;
  return kOk;
}

// position is that of a text box anchor. The index of the anchor is also the index of its text, so
// the range comes straight from the text plex and is in positions of the text box story, not of
// the story passed in. docxErrNoRun means no anchor stands exactly there.
QRESULT DXmlWordModel::GetShapeTextRange(uint32_t story, uint32_t position, uint32_t* start,
                                         uint32_t* end) {
  QRN_XML_LOADED;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  uint32_t index = 0;
  if (!ReferenceIndexAt(text_box_refs_, ToDocument(position), &index)) return docxErrNoRun;
  uint32_t s = 0;
  uint32_t e = 0;
  result = text_box_texts_->GetAt(index, &s, &e, nullptr);
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
  return result;
}

// position is in the text box story; other stories are refused before anything is selected. index
// must not be null, as it is read again for the range, while start and end may be.
QRESULT DXmlWordModel::FindTextBox(uint32_t story, uint32_t position, uint32_t* index, uint32_t* start,
                                   uint32_t* end) {
  QRN_XML_LOADED;
  if (story != kStoryTextBoxes) return docxErrNoRun;
  QRESULT result = SelectStory(story);
  if (result == kOk) result = text_box_texts_->FindIndex(position, index);
  if (result == kOk) result = text_box_texts_->GetAt(*index, start, end, nullptr);
  return result;
}

// The id is read as little-endian bytes from the element. An element that cannot be read gives
// kClosingTextBox as its id.
uint32_t DXmlWordModel::TextBoxIdOf(uint32_t index) {
  uint8_t element[DXmlMainDocPart::kTextBoxElementSize] = {};
  if (text_box_texts_->GetAt(index, nullptr, nullptr, element) != kOk) return DXmlMainDocPart::kClosingTextBox;
  return ReadLE32(element + DXmlMainDocPart::kTextBoxIdOffset);
}

QRESULT DXmlWordModel::GetTextBoxRange(uint32_t story, uint32_t position, uint32_t* start,
                                       uint32_t* end) {
  uint32_t index = 0;
  return FindTextBox(story, position, &index, start, end);
}

QRESULT DXmlWordModel::GetTextBoxValue(uint32_t story, uint32_t position, uint32_t* value) {
  uint32_t index = 0;
  QRESULT result = FindTextBox(story, position, &index, nullptr, nullptr);
  if (result == kOk && value != nullptr) *value = TextBoxIdOf(index);
  return result;
}

// Searches the text boxes for the one with this id. If none has it, the result is kOk with the
// empty range 0 to 0, so callers have to look at the range and not only at the result.
QRESULT DXmlWordModel::GetLinkedTextRange(uint32_t story, uint32_t value, uint32_t* start,
                                          uint32_t* end) {
  QRN_XML_LOADED;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  if (start != nullptr) *start = 0;
  if (end != nullptr) *end = 0;
  for (uint32_t i = 0; i < text_box_texts_->GetCount(); ++i) {
    if (TextBoxIdOf(i) == value) return text_box_texts_->GetAt(i, start, end, nullptr);
  }
  return kOk;
}

QRESULT DXmlWordModel::HasTextBoxText(uint32_t story, uint32_t value, uint32_t* flag) {
  QRN_XML_LOADED;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  uint32_t found = 0;
  for (uint32_t i = 0; i < text_box_texts_->GetCount() && found == 0; ++i) found = TextBoxIdOf(i) == value;
  if (flag != nullptr) *flag = found;
  return kOk;
}

// Builds the run properties of a list number in layers: those of the paragraph mark, less small
// capitals, then those of the list level applied on top. position may be anywhere in the
// paragraph.
QRESULT DXmlWordModel::GetListNumberRunProperties(uint32_t story, uint32_t position, uint32_t level,
                                                  ChpRecord* properties) {
  QRN_XML_LOADED;
  if (properties == nullptr) return generalErrInvalidParameter;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  uint32_t index = 0;
  uint32_t end = 0;
  DLvcElement element{};
  result = lvc_->FindIndex(ToDocument(position), &index);
  if (result == kOk) result = lvc_->GetAt(index, nullptr, &end, reinterpret_cast<uint8_t*>(&element));
  // The paragraph mark is the last position of the paragraph, so with an end of 31 it is read at
  // 30. end is a document position, which is what GetRunProperties takes.
  if (result == kOk) result = GetRunProperties(end - 1, nullptr, nullptr, properties, 0);
  if (result != kOk) return result;
  // The number takes its mark's properties without small capitals and the record's last field.
  WriteLE16(ReadLE16(properties->bytes + kChpFlags) & ~kToggleSmallCaps, properties->bytes + kChpFlags);
  properties->bytes[sizeof properties->bytes - 2] = 0;
  properties->bytes[sizeof properties->bytes - 1] = 0;
  // The list is the paragraph's, as its number text's is (the level cache may hold none for a
  // paragraph whose list comes from its own properties).
  PapRecord paragraph{};
  result = GetParagraphProperties(ToDocument(position), nullptr, nullptr, &paragraph);
  if (result != kOk) return result;
  uint32_t list = ReadLE16(paragraph.bytes + kPapListIndex);
  // A paragraph whose own properties name no list falls back on the list id in the paragraph
  // table.
  if (list == 0) list = element.list_id;
  // The level's record keeps "none" as the given bit alone; the number reads it as a run does.
  // A list the numbering part does not know leaves the mark's properties, as it leaves the
  // paragraph's.
  result = numbers_->ApplyLevelRunProperties(list, level, properties);
  if (result == docxErrNoSuchList) return kOk;
  if (result == kOk) SettleHighlight(properties);
  return result;
}

// The manager is set up with the model's own numbering, styles, fonts and level cache, so the
// record objects have to be loaded before it is made. The model keeps no pointer to it; it is the
// caller's.
QRESULT DXmlWordModel::CreateListManager(DListManagerBase** manager) {
  if (manager == nullptr) return generalErrInvalidParameter;
  auto* made = new (std::nothrow) DXmlListManager();
  if (made == nullptr) return docxErrOutOfMemory;
  made->Init(numbers_, styles_, fonts_);
  made->SetLevelCache(GetLevelCache());
  *manager = made;
  return kOk;
}

// Finds the index of a note in one of two ways. In the note's own story the position falls into
// one of the texts; in another story it must be exactly that of a reference. Both give the same
// index, as references and texts run in parallel. Passing kStoryCount as own_story always selects
// the second way, since SelectStory refuses that value as a story.
QRESULT DXmlWordModel::NoteIndexAt(uint32_t story, uint32_t own_story, DPointPlex* references, DRangePlex* texts,
                                   uint32_t position, uint32_t* index) {
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  if (story == own_story) return texts->FindIndex(position, index);
  return ReferenceIndexAt(references, ToDocument(position), index) ? kOk : docxErrNoRun;
}

QRESULT DXmlWordModel::NoteMarkText(uint32_t story, uint32_t position, bool endnote, VString* text) {
  QRN_XML_LOADED;
  uint32_t index = 0;
  // In either note story the index comes from the notes' own text plex.
  const uint32_t own = story == kStoryFootnotes || story == kStoryEndnotes ? story : kStoryCount;
  QRESULT result = NoteIndexAt(story, own, endnote ? endnote_refs_ : footnote_refs_,
                               endnote ? endnote_texts_ : footnote_texts_, position, &index);
  if (result != kOk) return result;
  const uint16_t* numbering = session_.note_numbering;
  VString made;
  // The number is the note's index plus the start, in the format of its kind: index 2 with a start
  // of 1 and format 2 is the number 3 in lower Roman. It is made in a local string, so text is
  // untouched if the formatting fails.
  result = FormatListNumber(index + numbering[endnote ? 1 : 0], numbering[endnote ? 3 : 2], &made);
  if (result == kOk && text != nullptr) result = text->Assign(made);
  return result;
}

QRESULT DXmlWordModel::GetFootnoteMarkText(uint32_t story, uint32_t position, VString* text) {
  return NoteMarkText(story, position, false, text);
}

QRESULT DXmlWordModel::GetEndnoteMarkText(uint32_t story, uint32_t position, VString* text) {
  return NoteMarkText(story, position, true, text);
}

QRESULT DXmlWordModel::GetCommentMarkText(uint32_t story, uint32_t position, VString* text) {
  QRN_XML_LOADED;
  uint32_t index = 0;
  QRESULT result = NoteIndexAt(story, kStoryAnnotations, comment_refs_, comment_texts_, position, &index);
  uint8_t record[DXmlRefDocPart::kCommentRecordSize] = {};
  if (result == kOk) result = comment_refs_->GetAt(index, nullptr, record);
  if (result != kOk) return result;
  // The record holds a count of initials' units and the units.
  std::u16string mark = u"[";
  // The count comes from the record and is held to the units that fit after it, so the loop stays
  // inside the record. The first two bytes are the count, and unit i starts at byte 2 + 2i. Units
  // A and B give the mark [AB].
  const uint32_t count = std::min<uint32_t>(ReadLE16(record), DXmlRefDocPart::kCommentRecordSize / 2 - 1);
  for (uint32_t i = 0; i < count; ++i) mark.push_back(static_cast<char16_t>(ReadLE16(record + 2 + 2 * i)));
  mark.push_back(u']');
  return SetText(text, mark.data(), static_cast<uint32_t>(mark.size()));
}

// Goes from a reference in the main text to the range of its note. kStoryCount as the own story
// forces a lookup by reference. The note's story is selected only after the lookup, which needs
// the main story, and stays current for the caller, as the range is in its positions.
QRESULT DXmlWordModel::NoteTextRange(uint32_t story, uint32_t reference, DPointPlex* references,
                                     DRangePlex* texts, uint32_t* start, uint32_t* end) {
  QRN_XML_LOADED;
  uint32_t index = 0;
  QRESULT result = NoteIndexAt(kStoryMain, kStoryCount, references, texts, reference, &index);
  uint32_t s = 0;
  uint32_t e = 0;
  if (result == kOk) result = texts->GetAt(index, &s, &e, nullptr);
  if (result == kOk) result = SelectStory(story);
  if (result != kOk) return result;
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
  return kOk;
}

// The way back: the text around the position gives the index, and the same index in the references
// gives the reference. The result is a document position, as the plex keeps it.
QRESULT DXmlWordModel::NoteReference(uint32_t story, uint32_t position, DPointPlex* references,
                                     DRangePlex* texts, uint32_t* reference) {
  QRN_XML_LOADED;
  uint32_t index = 0;
  QRESULT result = NoteIndexAt(story, story, references, texts, position, &index);
  uint32_t at = 0;
  if (result == kOk) result = references->GetAt(index, &at, nullptr);
  if (result == kOk && reference != nullptr) *reference = at;
  return result;
}

// The first argument is ignored here and in the five methods below: the note's story is fixed by
// the method.
QRESULT DXmlWordModel::GetFootnoteTextRange(uint32_t, uint32_t reference, uint32_t* start, uint32_t* end) {
  return NoteTextRange(kStoryFootnotes, reference, footnote_refs_, footnote_texts_, start, end);
}

QRESULT DXmlWordModel::GetEndnoteTextRange(uint32_t, uint32_t reference, uint32_t* start, uint32_t* end) {
  return NoteTextRange(kStoryEndnotes, reference, endnote_refs_, endnote_texts_, start, end);
}

QRESULT DXmlWordModel::GetCommentTextRange(uint32_t, uint32_t reference, uint32_t* start, uint32_t* end) {
  return NoteTextRange(kStoryAnnotations, reference, comment_refs_, comment_texts_, start, end);
}

QRESULT DXmlWordModel::GetFootnoteReference(uint32_t, uint32_t position, uint32_t* reference) {
  return NoteReference(kStoryFootnotes, position, footnote_refs_, footnote_texts_, reference);
}

QRESULT DXmlWordModel::GetEndnoteReference(uint32_t, uint32_t position, uint32_t* reference) {
  return NoteReference(kStoryEndnotes, position, endnote_refs_, endnote_texts_, reference);
}

QRESULT DXmlWordModel::GetCommentReference(uint32_t, uint32_t position, uint32_t* reference) {
  return NoteReference(kStoryAnnotations, position, comment_refs_, comment_texts_, reference);
}

// A symbol ("w:sym"): its character and the index of its font in the font table.
QRESULT DXmlWordModel::GetRunFontName(uint32_t story, uint32_t position, VString* name, uint16_t* value) {
  QRN_XML_LOADED;
  // Cleared first, so a failed call leaves no old answer behind.
  if (name != nullptr) name->Clear();
  if (value != nullptr) *value = 0;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  if (position >= GetStoryMap()->GetStoryLength()) return generalErrInvalidParameter;
  uint32_t font = 0;
  result = GetStoryPart(story)->GetSymbolAt(position, name, &font);
  if (result == kOk && value != nullptr) *value = static_cast<uint16_t>(font);
  return result;
}

// A positional tab ("w:ptab"): its alignment and its leader.
QRESULT DXmlWordModel::QueryRunValues(uint32_t story, uint32_t position, uint32_t* first, uint32_t* second) {
  QRN_XML_LOADED;
  if (first != nullptr) *first = 0;
  if (second != nullptr) *second = 0;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  if (position >= GetStoryMap()->GetStoryLength()) return generalErrInvalidParameter;
  uint32_t alignment = 0;
  uint32_t leader = 0;
  result = GetStoryPart(story)->GetPositionalTabAt(position, &alignment, &leader);
  if (result != kOk) return result;
  if (first != nullptr) *first = alignment;
  if (second != nullptr) *second = leader;
  return kOk;
}

// Gives a stream over one entry of the document file. An entry that is absent or packed in another
// way, or a stream the platform does not make, gives kOk with a null stream; a failure to open the
// file, the window or the inflate source is an error. The caller releases the stream.
QRESULT DXmlWordModel::OpenPackageEntry(const char* name, IQrnStream** stream) {
  *stream = nullptr;
  VFile* file = GetFile();
  IPlatformModelExtender* platform = GetPlatform();
  if (file == nullptr || platform == nullptr) return kOk;
  // A second reader over the document file: the picture is read where the package keeps it.
  DXmlPackageReader reader;
  QRESULT result = reader.Open(file);
  if (result != kOk) return result;
  uint32_t local = 0;
  uint32_t header = 0;
  unz_file_info info{};
  if (qrnzip::unzLocateFile(reader.archive, name, 1) != UNZ_OK ||
      qrnzip::unzGetCurrentFileLocalInfo(reader.archive, &local, &header, &info) != UNZ_OK) {
    return kOk;  // no such entry: a picture without data
  }
  // Only stored and deflated entries can be read; a window past the file is refused by the
  // stream.
  if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) return kOk;
  // The data begin after the local header: an entry at 1000 with a header of 45 bytes and 300
  // compressed bytes is the window 1045 to 1345. The sums are made in 64 bits so that they cannot
  // wrap before the test against the 32-bit limit of OpenRange.
  const uint64_t start = uint64_t{local} + header;
  const uint64_t end = start + info.compressed_size;
  if (end > 0xFFFFFFFFu) return kOk;
  IQrnFileStream* window = nullptr;
  if (platform->CreateFileStream(&window) != kOk || window == nullptr) return kOk;
  // The window has a file of its own: it lives on after the reader is closed.
  result = window->OpenRange(file, static_cast<uint32_t>(start), static_cast<uint32_t>(end), 1);
  if (result != kOk) {
    window->Release();
    return result;
  }
  // A stored entry needs no decoding, so the window itself is the result and its reference passes
  // to the caller.
  if (info.compression_method == 0) {
    *stream = window;
    return kOk;
  }
  IQrnInflateStream* inflater = nullptr;
  if (platform->CreateInflateStream(&inflater) != kOk || inflater == nullptr) {
    window->Release();
    return kOk;
  }
  // Raw, because a deflated zip entry has no zlib header or trailer. The window is released in
  // both outcomes: this method needs it no longer, and on success it is read through the inflater.
  result = SetRawInflateSource(inflater, window);
  window->Release();
  if (result != kOk) {
    inflater->Release();
    return result;
  }
  *stream = inflater;
  return kOk;
}

// An inline picture: its size from the drawing's XML, its data streamed from the image part
// the relationship names.  The kind is left to the data (8); the key is the picture's
// document position.
QRESULT DXmlWordModel::GetPictureAt(uint32_t story, uint32_t position, uint32_t, DPictureRecord* picture) {
  QRN_XML_LOADED;
  if (picture == nullptr) return generalErrInvalidParameter;
  *picture = DPictureRecord{};
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  if (position >= GetStoryMap()->GetStoryLength()) return generalErrInvalidParameter;
  DXmlPictureSize size{};
  char* target = nullptr;
  result = GetStoryPart(story)->GetPictureAt(position, &size, &target);
  if (result != kOk || target == nullptr) {
    std::free(target);
    return result;
  }
  picture->offset = ToDocument(position);
  picture->kind = 8;
  picture->width = size.width;
  picture->height = size.height;
  // An image that cannot be found leaves a picture with its size and key but no stream. target is
  // a C string, released with std::free on this path and on the early return above.
  result = OpenPackageEntry(target, &picture->stream);
  std::free(target);
  return result;
}

// A command that is not available is no error: *flag stays 0 and the result is kOk, also where a
// classification fails. Undo and redo are settled first, as they do not depend on the selection;
// the rest look at the selected ranges.
QRESULT DXmlWordModel::IsCommandAvailable(uint32_t command, uint32_t* flag) {
  if (flag == nullptr) return generalErrInvalidParameter;
  *flag = 0;
  DSelectionList* selection = GetSelectionList();
  if (selection == nullptr || GetStoryMap() == nullptr) return generalErrNotInitialized;
  if (command == kCommandUndo || command == kCommandRedo) {
    // With 3 of 5 journalled edits applied, both commands are offered. While an edit is open, undo
    // is offered whatever the counts say and redo is not.
    const uint32_t applied = state_ != nullptr ? state_->GetCurrentEditCount() : 0;
    const uint32_t journalled = state_ != nullptr ? state_->GetMaximumEditCount() : 0;
    *flag = command == kCommandUndo ? IsEditOpen() || applied > 0 : !IsEditOpen() && applied < journalled;
    return kOk;
  }
  const uint32_t count = selection->GetCount();
  if (count == 0 || command > kCommandFollowLink) return kOk;
  QRESULT result = SelectStory(selection->GetStory() < kStoryCount ? selection->GetStory() : kStoryMain);
  if (result != kOk) return result;
  DSelectionPair first{0, 0};
  result = selection->GetAt(0, &first, 1);
  if (result != kOk) return result;
  if (command == kCommandCopy || command == kCommandCut) {
    // A single range has to hold something; several ranges are accepted without a look at their
    // extent.
    if (count == 1) *flag = first.anchor != first.active;
    else *flag = 1;
    return kOk;
  }
  if (command == kCommandInsertLink || command == kCommandFollowLink) {
    uint32_t field = kNone;
    uint32_t value = 0;
    result = ClassifyLinkSelection(&field, &value);
    if (result != kOk) return kOk;
    if (command == kCommandInsertLink) {
      *flag = (value & 0x2B) == 0;
      return kOk;
    }
    // Following needs exactly one link in the selection, and that a link to an address. Links to
    // bookmarks or to a table of contents leave the flag at 0.
    if (value != kLinkSelectionOne || field == kNone) return kOk;
    DLinkTarget link;
    result = GetLinkAt(selection->GetStory(), ToStory(field), &link);
    *flag = result == kOk && link.kind_ == kLinkAddress;
    return kOk;
  }
  // The bounds of every range, classified against the tables.
  uint32_t low = std::min(first.anchor, first.active);
  uint32_t high = std::max(first.anchor, first.active);
  // anchor may lie after active, so both count for both bounds. The ranges 40 to 30 and 55 to 70
  // give 30 to 70, with the gap between them included.
  for (uint32_t i = 1; i < count; ++i) {
    DSelectionPair pair{0, 0};
    if (selection->GetAt(i, &pair, 1) != kOk) return kOk;
    low = std::min({low, pair.anchor, pair.active});
    high = std::max({high, pair.anchor, pair.active});
  }
  uint32_t extent = 0;
  uint32_t level = 0;
  uint32_t classification = 0;
  if (ClassifyTableSelection(low, high, &extent, &level, &classification) != kOk) return kOk;
  // The last case takes the commands left over: they need a single range in the main story whose
  // classification lacks kTableEndInTable.
  if (command == kCommandOutsideTable) *flag = classification == 0;
  else if (command == kCommandInsideTable) *flag = (classification & kTableWithinOne) != 0;
  else *flag = count == 1 && selection->GetStory() == kStoryMain && (classification & kTableEndInTable) == 0;
  return kOk;
}

QRESULT DXmlWordModel::ShowUnavailable() { return ShowUnavailableNotice(GetPlatform()); }

QRESULT DXmlWordModel::ShowUnavailable(uint32_t) { return ShowUnavailable(); }

QRESULT DXmlWordModel::ReplaceNext(const VString& text, const VString& replacement, uint32_t options,
                                   IFindProgress* progress, uint32_t* status, QRESULT* posted) {
  return PreparedReplaceNext(text, replacement, options, progress, status, posted);
}

QRESULT DXmlWordModel::ReplaceAll(const VString& text, const VString& replacement, uint32_t options,
                                  IFindProgress* progress, uint32_t* status, QRESULT* posted) {
  return PreparedReplaceAll(text, replacement, options, progress, status, posted);
}

QRESULT DXmlWordModel::EndReplace() { return PreparedEndReplace(); }

// Takes and returns document positions. The part is asked at the start of the paragraph, in story
// positions, and both the part and the conversion are those of the current story, so the caller
// has to make the story of position current first. Without a record only the range is looked up.
QRESULT DXmlWordModel::GetParagraphProperties(uint32_t position, uint32_t* start, uint32_t* end,
                                              PapRecord* properties) {
  QRN_XML_LOADED;
  uint32_t index = 0;
  uint32_t s = 0;
  uint32_t e = 0;
  QRESULT result = lvc_->FindIndex(position, &index);
  if (result == kOk) result = lvc_->GetAt(index, &s, &e, nullptr);
  if (result != kOk) return result;
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
  if (properties == nullptr) return kOk;
  const uint32_t story = GetStoryMap()->GetStory();
  return GetStoryPart(story)->GetParagraphProperties(ToStory(s), properties);
}

// Also works in the current story. The part answers in story positions, which are converted back
// here; properties is written only on success.
QRESULT DXmlWordModel::GetRunProperties(uint32_t position, uint32_t* start, uint32_t* end,
                                        ChpRecord* properties, uint32_t) {
  QRN_XML_LOADED;
  const uint32_t story = GetStoryMap()->GetStory();
  uint32_t s = 0;
  uint32_t e = 0;
  ChpRecord record{};
  // The marks of links and simple fields stand outside runs: the field ranges say they have
  // properties.
  QRESULT result = GetStoryPart(story)->GetRunProperties(ToStory(position), editable_, &s, &e, &record);
  if (result != kOk) return result;
  if (start != nullptr) *start = ToDocument(s);
  if (end != nullptr) *end = ToDocument(e);
  if (properties != nullptr) *properties = record;
  return kOk;
}

// The row is the stretch that FindParagraphRun gives for the level, and its mark is the last
// position of the stretch, so a row from 20 to 45 is read at 44.
QRESULT DXmlWordModel::GetRowProperties(uint32_t position, uint32_t level, uint32_t* start, uint32_t* end,
                                        TapRecord* row) {
  QRN_XML_LOADED;
  uint32_t s = 0;
  uint32_t e = 0;
  QRESULT result = lvc_->FindParagraphRun(position, level, &s, &e);
  if (result != kOk) return result;
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
  if (row == nullptr) return kOk;
  // The row's alignment, cell edges and merges from its "w:tr", read at the row mark.
  InitTapRecord(row);
  // An empty stretch has no row mark, and e - 1 would lie before it; row keeps its initial values.
  if (e <= s) return kOk;
  return GetStoryPart(GetStoryMap()->GetStory())->GetRowProperties(ToStory(e - 1), row);
}

// Finds a cell's bounds by walking the paragraph table both ways from the paragraph at position.
// Only entries at level bound the cell: deeper ones are nested tables and are passed over,
// shallower ones end the search. With levels 1, 1, 2, 1 and cell ends on the first, third and last
// entry, a position in the second entry gives the second to the last.
QRESULT DXmlWordModel::GetCellRange(uint32_t position, uint32_t level, uint32_t* start, uint32_t* end) {
  QRN_XML_LOADED;
  uint32_t index = 0;
  QRESULT result = lvc_->FindIndex(position, &index);
  if (result != kOk) return result;
  auto ends_cell = [](const DLvcElement& element) {
    return (element.flags & (DXmlDomainPart::kEntryCellEnd | kLvcRowEnd)) != 0;
  };
  if (start != nullptr) {
    uint32_t first = index;
    while (first > 0) {
      DLvcElement before{};
      if ((result = lvc_->GetElement(first - 1, &before)) != kOk) return result;
      // The paragraph before is outside the cell if its level is shallower or if it closes a cell
      // or row at this level, so the current one is the cell's first.
      if (before.level < level || (before.level == level && ends_cell(before))) break;
      --first;
    }
    if ((result = lvc_->GetAt(first, start, nullptr, nullptr)) != kOk) return result;
  }
  if (end != nullptr) {
    const uint32_t count = lvc_->GetCount();
    uint32_t last = index;
    for (; last < count; ++last) {
      DLvcElement element{};
      if ((result = lvc_->GetElement(last, &element)) != kOk) return result;
      if (element.level == level && (element.flags & DXmlDomainPart::kEntryCellEnd) != 0) break;
      // The level ended before a cell end was met, so the position is in no cell of this level.
      // Running off the table below means the same.
      if (element.level < level) return docxErrNoRun;
    }
    if (last == count) return docxErrNoRun;
    if ((result = lvc_->GetAt(last, nullptr, end, nullptr)) != kOk) return result;
  }
  return kOk;
}

QRESULT DXmlWordModel::IsRowEndAt(uint32_t position, uint32_t* flag) {
  QRN_XML_LOADED;
  if (flag == nullptr) return generalErrInvalidParameter;
  *flag = 0;
  uint32_t index = 0;
  uint32_t end = 0;
  DLvcElement element{};
  QRESULT result = lvc_->FindIndex(position, &index);
  if (result == kOk) result = lvc_->GetAt(index, nullptr, &end, reinterpret_cast<uint8_t*>(&element));
  // Only the last position of a paragraph can answer 1: with an end of 31 that is 30. The entry
  // must carry kEntryCellEnd as well.
  if (result == kOk) *flag = end == position + 1 && (element.flags & DXmlDomainPart::kEntryCellEnd) != 0;
  return result;
}

// Copies what the numbering part holds for a level. *text is a new[] string that belongs to the
// caller, with a closing zero that *length does not count. With a null text nothing is allocated,
// which is how GetListLevelEntry gets the properties alone.
QRESULT DXmlWordModel::GetListLevelText(uint32_t list_index, uint32_t level, DListLevelProperties* properties,
                                        char16_t** text, uint32_t* length, uint8_t* value) {
  if (text != nullptr) *text = nullptr;
  if (length != nullptr) *length = 0;
  if (numbers_ == nullptr) return generalErrNotInitialized;
  const char16_t* level_text = nullptr;
  uint16_t count = 0;
  uint8_t block[kListLevelPropertiesSize] = {};
  QRESULT result = numbers_->GetLevelInfo(list_index, level, &level_text, &count, block, value);
  if (result != kOk) return result;
  if (properties != nullptr) std::memcpy(properties->bytes, block, sizeof block);
  if (length != nullptr) *length = count;
  if (text == nullptr) return kOk;
  char16_t* copy = new (std::nothrow) char16_t[count + 1u];
  if (copy == nullptr) return docxErrOutOfMemory;
  if (count != 0) std::memcpy(copy, level_text, count * sizeof(char16_t));
  copy[count] = 0;
  *text = copy;
  return kOk;
}

QRESULT DXmlWordModel::GetListLevelEntry(uint32_t list_index, uint32_t level, DListLevelEntry* entry) {
  if (entry == nullptr) return generalErrInvalidParameter;
  *entry = DListLevelEntry{};
  DListLevelProperties properties{};
  QRESULT result = GetListLevelText(list_index, level, &properties, nullptr, nullptr, nullptr);
  if (result != kOk) return result;
  entry->start_value = ReadLE32(properties.bytes + kLevelStart);
  entry->number_format = properties.bytes[kLevelFormat];
  entry->flags = properties.bytes[kLevelAlignment];
  // The restart level in both of the entry's last fields: the model base's own reading of a
  // level's properties keeps it in the last byte, where the restart limit is read.
  entry->value = ReadLE16(properties.bytes + kLevelRestart);
  entry->extra = static_cast<uint8_t>(entry->value);
  return kOk;
}

uint32_t DXmlWordModel::GetLevelRestartLimit(uint32_t, const DListLevelEntry& entry) { return entry.extra; }

// Replaces the whole selection and ties it to the current story. A null pairs gives an empty
// selection whatever count says. If an Add fails, the ranges added before it stay, and the change
// in progress is not ended.
QRESULT DXmlWordModel::SetSelection(uint32_t count, const DSelectionPair* pairs, uint32_t flag) {
  DSelectionList* list = GetSelectionList();
  if (list == nullptr) return generalErrNotInitialized;
  list->Clear();
  list->SetStory(GetStoryMap() != nullptr ? GetStoryMap()->GetStory() : kStoryMain);
  for (uint32_t i = 0; i < count && pairs != nullptr; ++i) {
    QRESULT result = list->Add(pairs[i].anchor, pairs[i].active);
    if (result != kOk) return result;
  }
  // A selection the user makes ends the typing in progress and the pending format.
  pending_position_ = 0x7FFF7FFF;
  // A flag of 0, or a composition in progress, keeps the open change open, so what follows can
  // still join it.
  return flag != 0 && !IsComposing() ? EndChangeIfOpen() : kOk;
}

QRESULT DXmlWordModel::GetNextStyle(uint32_t style, uint32_t* next) {
  if (styles_ == nullptr) return generalErrNotInitialized;
  return styles_->GetNextStyle(style, next);
}

// level counts from 0 and the format's list_level_ from 1, so level 0 is stored as 1. List 0 is
// marked as specified only with restart, and its level only with flag.
QRESULT DXmlWordModel::GetListFormat(uint32_t list_index, uint32_t restart, uint32_t level, uint32_t flag,
                                     DParaFormat* format) {
  if (format == nullptr) return generalErrInvalidParameter;
  format->list_ = list_index;
  if (list_index != 0 || restart != 0) format->SetSpecified(kParaList, true);
  format->list_level_ = static_cast<uint8_t>(level + 1);
  format->SetSpecified(kParaListLevel, flag != 0 || list_index != 0);
  return kOk;
}

// Gives the unit of the current story that holds a document position: the whole main text, one
// note, one comment or one text box.
QRESULT DXmlWordModel::GetStoryUnitRange(uint32_t position, uint32_t* start, uint32_t* end) {
  QRN_XML_LOADED;
  const uint32_t story = GetStoryMap()->GetStory();
  uint32_t s = 0;
  uint32_t e = 0;
  QRESULT result = kOk;
  switch (story) {
    case kStoryMain:
      e = fib_->GetMainTextLength();
      break;
    case kStoryFootnotes:
      result = footnote_texts_->GetAtPosition(ToStory(position), &s, &e, nullptr);
      break;
    case kStoryEndnotes:
      result = endnote_texts_->GetAtPosition(ToStory(position), &s, &e, nullptr);
      break;
    case kStoryAnnotations:
      result = comment_texts_->GetAtPosition(ToStory(position), &s, &e, nullptr);
      break;
    default:
      // The text boxes come here, and so does a story not named above, for which GetTextBoxRange
      // gives docxErrNoRun.
      result = GetTextBoxRange(story, ToStory(position), &s, &e);
      break;
  }
  if (result != kOk) return result;
  // The plexes give story positions, which are converted; the main text's range is already in
  // document positions.
  if (start != nullptr) *start = story == kStoryMain ? s : ToDocument(s);
  if (end != nullptr) *end = story == kStoryMain ? e : ToDocument(e);
  return kOk;
}

}  // namespace word
