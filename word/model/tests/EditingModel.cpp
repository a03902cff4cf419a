/*
 * Keeps a text with one bold value and one indent per character and carries out the editing hooks
 * on it. Delete and Insert are the two primitives: they change the three arrays together and then
 * tell the change journal, story map, level cache and bookmarks, in that order. ReplaceRange is
 * built from them and first decides whether the pending change record can go on. Undo of the text
 * and formats works by whole snapshots taken at the ends of a change bracket. Methods that take
 * story positions select the story first where they need it, because the story map converts for
 * the current one.
 */
#include "word/model/tests/EditingModel.h"


#include <algorithm>
#include <cstring>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/model/DCharFormat.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/DSttbf.h"
#include "word/model/DListManagerBase.h"
#include "word/model/DLvc.h"
#include "word/model/DParaFormat.h"
#include "word/model/DStoryMap.h"
#include "word/model/ModelErrors.h"
#include "word/model/tests/StoreTestSupport.h"

namespace word {
namespace testsupport {

// Before-and-after snapshots of the model's text, one pair per change bracket.
class SnapshotJournal : public DDataObject {
 public:
  explicit SnapshotJournal(EditingWordModel* model) : model_(model) {}
  QRESULT Flush() override { return kOk; }
  QRESULT OnShift(uint32_t, int32_t, IQrnShiftStream*) override { return kOk; }
  QRESULT OnChangeStart() override {
    // Groups from the cursor on are those undone so far. Starting a new change drops them, so they
    // can no longer be redone.
    groups_.resize(cursor_);
    before_ = model_->Snapshot();
    return kOk;
  }
  QRESULT OnChangeEnd() override {
    // The pair holds the state at the start and at the end of the bracket, so one undo step covers
    // everything done between the two.
    groups_.push_back({before_, model_->Snapshot()});
    cursor_ = groups_.size();
    return kOk;
  }
  QRESULT Undo() override {
    if (cursor_ == 0) return modelErrBadData;
    // The cursor counts the groups in effect. With three groups, Undo restores the first half of
    // group 2 and leaves the cursor at 2, and Redo then restores the second half of that group and
    // returns it to 3. With nothing to undo or redo the result is modelErrBadData.
    model_->Restore(groups_[--cursor_].first);
    return kOk;
  }
  QRESULT Redo() override {
    if (cursor_ >= groups_.size()) return modelErrBadData;
    model_->Restore(groups_[cursor_++].second);
    return kOk;
  }

 private:
  EditingWordModel* model_;
  EditingSnapshot before_;
  std::vector<std::pair<EditingSnapshot, EditingSnapshot>> groups_;
  size_t cursor_ = 0;
};

namespace {

// The object counts its own references, starting at 1 for its creator, and deletes itself when the
// last is released. The private destructor keeps others from deleting it directly.
class EditingListFormat final : public IListFormat {
 public:
  explicit EditingListFormat(uint32_t levels) : levels_(levels) {}
  void AddRef() override { ++references_; }
  void Release() override {
    if (--references_ == 0) delete this;
  }
  bool IsLevelDefined(uint32_t level) override { return level < levels_; }
  // Formats filled from one value (a document list's, or a gallery style's) are the same.
  bool IsSame(IListFormat* other) override {
    // A value of 0 means that the format was not filled, and such a format is the same just as
    // itself. The cast relies on the other format being one that EditingListManager created.
    return other == this || (value != 0 && static_cast<EditingListFormat*>(other)->value == value);
  }
  QRESULT GetLevelText(uint32_t, uint32_t, VString*) const override { return kOk; }
  QRESULT GetLevelCharFormat(uint32_t, const DCharFormat** format) const override {
    *format = nullptr;
    return kOk;
  }
  uint32_t value = 0;

 private:
  ~EditingListFormat() = default;
  uint32_t levels_;
  int references_ = 1;
};

class EditingListManager : public DListManagerBase {
 public:
  explicit EditingListManager(uint32_t levels) : levels_(levels) {}
  IListFormat* CreateFormat() override { return new EditingListFormat(levels_); }
  // The bases keep the three galleries apart as long as the style is below 100: style 3 gives 1103
  // here, 1003 for bullets and 1203 for outlines. A document list keeps its own value.
  QRESULT InitNumberedFormat(IListFormat* f, uint32_t style) override { return Fill(f, 1100 + style); }
  QRESULT InitBulletFormat(IListFormat* f, uint32_t style) override { return Fill(f, 1000 + style); }
  QRESULT InitOutlineFormat(IListFormat* f, uint32_t style) override { return Fill(f, 1200 + style); }
  QRESULT InitDocumentFormat(IListFormat* f, uint16_t value) override { return Fill(f, value); }

 private:
  static QRESULT Fill(IListFormat* format, uint32_t value) {
    static_cast<EditingListFormat*>(format)->value = value;
    return kOk;
  }
  uint32_t levels_;
};

}  // namespace

EditingWordModel::EditingWordModel() = default;
EditingWordModel::~EditingWordModel() = default;

DDataObject* EditingWordModel::CreateExtraObject() {
  const size_t n = MutableText().size();
  // Both arrays must have one entry per character of the text from here on, since Insert and
  // Delete index them by text position.
  bold_.assign(n, 0);
  indent_.assign(n, 0);
  journal_ = new SnapshotJournal(this);
  return journal_;
}

QRESULT EditingWordModel::CloseStorage(uint32_t delete_files) {
  // The pointer refers to the object that CreateExtraObject handed out, so it is dropped before
  // the base closes the storage.
  journal_ = nullptr;
  return ScriptedWordModel::CloseStorage(delete_files);
}

EditingSnapshot EditingWordModel::Snapshot() const {
  // The text accessor is not const, hence the cast. The text and both arrays are copied, so later
  // edits do not reach the snapshot.
  return {const_cast<EditingWordModel*>(this)->MutableText(), bold_, indent_};
}

// Just the text, bold values and indents come back. The row map and the log of paragraph formats
// stay as they are.
void EditingWordModel::Restore(const EditingSnapshot& snapshot) {
  MutableText() = snapshot.text;
  bold_ = snapshot.bold;
  indent_ = snapshot.indent;
}

int32_t EditingWordModel::IndentAt(uint32_t position) const {
  const std::u16string& text = const_cast<EditingWordModel*>(this)->MutableText();
  // A paragraph's indent is the one at its mark (13), whatever its other characters hold. In a
  // text of two letters, a mark and two letters, position 0 reads entry 2, while position 3 finds
  // no mark and takes the last entry.
  uint32_t p = position;
  while (p < text.size() && text[p] != 13) ++p;
  if (p >= indent_.size()) return indent_.empty() ? 0 : indent_.back();
  return indent_[p];
}

std::u16string EditingWordModel::StoryText(uint32_t story) {
  uint32_t start = 0;
  uint32_t end = 0;
  // The range starts at 0, so its end is also the number of characters to read.
  GetStoryRange(story, &start, &end);
  VString text;
  GetText(story, 0, end, &text);
  const WCHAR* wide = text.GetWide();
  return wide != nullptr ? std::u16string(wide, text.GetLength()) : std::u16string();
}

QRESULT EditingWordModel::Select(uint32_t story, std::vector<DSelectionPair> pairs) {
  return PostSelectionChange(story, static_cast<uint32_t>(pairs.size()), pairs.data(), 0,
                             kNotSet, kNotSet);
}

QRESULT EditingWordModel::TypeText(const std::u16string& text, uint32_t flags) {
  VString value;
  QRESULT result = value.SetWide(text.c_str(), static_cast<uint32_t>(text.size()), 1);
  return result != kOk ? result : InsertText(&value, flags);
}

QRESULT EditingWordModel::ReadFileInfo(IFib** fib, uint32_t reserved) {
  QRESULT result = ScriptedWordModel::ReadFileInfo(fib, reserved);
  if (result != kOk) return result;
  auto* block = static_cast<TestFib*>(*fib);
  const uint32_t others = footnote_length + header_length + text_box_length;
  // The first length is taken to include the other stories, which are subtracted to leave the main
  // text. A length of 100 with 25 in the others becomes 75, and it stops at 0 instead of wrapping
  // round.
  block->lengths[0] = block->lengths[0] > others ? block->lengths[0] - others : 0;
  block->lengths[5] = text_box_length;
  return kOk;
}

QRESULT EditingWordModel::GetRunFontName(uint32_t, uint32_t, VString* name, uint16_t* value) {
  if (value != nullptr) *value = 0;
  return name != nullptr ? name->SetWide(u"Tahoma", 6, 1) : kOk;
}

QRESULT EditingWordModel::GetFontCount(uint32_t* count) {
  *count = 1;
  return kOk;
}

// The model has one font, so an index other than 0 is out of range.
QRESULT EditingWordModel::GetFontFamily(uint32_t font, DFontFamily* family) {
  if (font != 0 || family == nullptr) return generalErrIndexOutOfRange;
  family->family = 0;
  return family->name.SetWide(u"Tahoma", 6, 1);
}

QRESULT EditingWordModel::SetSelection(uint32_t count, const DSelectionPair* pairs,
                                       uint32_t flag) {
  QRESULT result = ScriptedWordModel::SetSelection(count, pairs, flag);
  if (result != kOk || !flag) return result;
  // With the flag set, moving the selection ends the open edit. During a composition the edit
  // stays open, and what follows goes into a new change record.
  if (IsComposing()) return IsEditOpen() ? StartChangeRecord(kEditText) : kOk;
  return EndChangeIfOpen();
}

QRESULT EditingWordModel::GetStoryRange(uint32_t story, uint32_t* start, uint32_t* end) {
  // The story map gives the length of the current story, so the story has to be selected first,
  // and it stays selected afterwards.
  SelectStory(story);
  if (start != nullptr) *start = 0;
  if (end != nullptr) *end = GetStoryMap()->GetStoryLength();
  return kOk;
}

QRESULT EditingWordModel::GetText(uint32_t story, uint32_t position, uint32_t count,
                                  VString* text) {
  if (text == nullptr) return generalErrInvalidParameter;
  SelectStory(story);
  const uint32_t length = GetStoryMap()->GetStoryLength();
  if (position > length) return text->SetWide(u"", 0, 1);
  // All stories lie in one string, so the count is cut at this story's end to keep the text from
  // running on into the next one.
  count = std::min(count, length - position);
  const std::u16string part = MutableText().substr(ToDocument(position), count);
  return text->SetWide(part.c_str(), static_cast<uint32_t>(part.size()), 1);
}

QRESULT EditingWordModel::GetCharKindAt(uint32_t story, uint32_t position, uint32_t* kind,
                                        uint32_t* flags) {
  SelectStory(story);
  const uint32_t at = ToDocument(position);
  if (at >= MutableText().size()) return modelErrNotInTable;
  ClassifyCharacter(MutableText()[at], false, false, kind, flags);
  return kOk;
}

// Fields are not modelled here, and each position is a plain extent of one character.
QRESULT EditingWordModel::GetFieldExtentAt(uint32_t, uint32_t position, uint32_t* start,
                                           uint32_t* end, uint32_t* plain) {
  if (start != nullptr) *start = position;
  if (end != nullptr) *end = position + 1;
  if (plain != nullptr) *plain = 1;
  return kOk;
}

QRESULT EditingWordModel::GetCharAt(uint32_t position, char16_t* character) {
  if (position >= MutableText().size()) return modelErrNotInTable;
  *character = MutableText()[position];
  return kOk;
}

QRESULT EditingWordModel::IsRowEndAt(uint32_t, uint32_t* flag) {
  *flag = 0;
  return kOk;
}

QRESULT EditingWordModel::IsCommandAvailable(uint32_t command, uint32_t* flag) {
  *flag = 0;
  DSelectionList* list = GetSelectionList();
  // Without a selection both commands are reported as unavailable.
  if (list->GetCount() == 0) return kOk;
  DSelectionPair pair{0, 0};
  list->GetAt(0, &pair, 1);
  // The conversion in level_at depends on the current story, so the selection's story is made
  // current first.
  SelectStory(list->GetStory());
  auto level_at = [&](uint32_t position) {
    uint32_t index = 0;
    DLvcElement element{};
    if (GetLevelCache()->FindIndex(ToDocument(position), &index) != kOk ||
        GetLevelCache()->GetElement(index, &element) != kOk) {
      // A position that the level cache does not find counts as level 0, which means outside a
      // table.
      return 0u;
    }
    return uint32_t{element.level};
  };
  // This needs a single pair in the main story whose active end is at level 0. The other command
  // looks at the anchor and needs a level above 0.
  if (command == kCommandRowsAtEnd) {
    *flag = list->GetCount() == 1 && list->GetStory() == kStoryMain && level_at(pair.active) == 0;
  } else if (command == kCommandInsideTable) {
    *flag = level_at(pair.anchor) > 0;
  }
  return kOk;
}

QRESULT EditingWordModel::EditInsideTable(uint32_t*) {
  ++inside_table_calls;
  return kOk;
}

QRESULT EditingWordModel::GetParagraphProperties(uint32_t position, uint32_t* start,
                                                 uint32_t* end, PapRecord* properties) {
  QRESULT result = ScriptedWordModel::GetParagraphProperties(position, start, end, properties);
  if (result == kOk && properties != nullptr) {
    // The base fills the record first, and the indent kept here then replaces the one in it.
    const int32_t indent = IndentAt(position);
    std::memcpy(properties->bytes + kPapLeftIndent, &indent, 4);
    // The list as the level cache has it.
    uint32_t index = 0;
    DLvcElement element{};
    // A list value of 0 means no list and leaves the record as the base filled it. The level is in
    // the upper four bits of the flags, so 0x23 gives level 2.
    if (GetLevelCache()->FindIndex(position, &index) == kOk &&
        GetLevelCache()->GetElement(index, &element) == kOk && element.list_value != 0) {
      std::memcpy(properties->bytes + kPapListIndex, &element.list_value, 2);
      properties->bytes[kPapListLevel] = static_cast<uint8_t>(element.flags >> 4);
    }
  }
  return result;
}

QRESULT EditingWordModel::GetRunProperties(uint32_t position, uint32_t* start, uint32_t* end,
                                           ChpRecord* properties, uint32_t) {
  const uint32_t n = static_cast<uint32_t>(bold_.size());
  if (properties != nullptr) std::memset(properties, 0, sizeof(*properties));
  if (n == 0) {
    if (start != nullptr) *start = 0;
    if (end != nullptr) *end = 0;
    return kOk;
  }
  // A position at or past the end reads the last character. The run then grows both ways while the
  // bold value stays the same: for 0 0 1 1 1 0, position 3 gives 2 to 5.
  const uint32_t at = std::min(position, n - 1);
  uint32_t s = at;
  uint32_t e = at + 1;
  while (s > 0 && bold_[s - 1] == bold_[at]) --s;
  while (e < n && bold_[e] == bold_[at]) ++e;
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
  if (properties != nullptr) properties->bytes[kChpFlags] = bold_[at];
  return kOk;
}

QRESULT EditingWordModel::Delete(uint32_t start, uint32_t end) {
  // An empty or reversed range is not an error and changes nothing.
  if (start >= end) return kOk;
  std::u16string& text = MutableText();
  if (end > text.size()) return modelErrNotInTable;
  text.erase(start, end - start);
  bold_.erase(bold_.begin() + start, bold_.begin() + end);
  indent_.erase(indent_.begin() + start, indent_.begin() + end);
  // The journal and the caches are told after the text and its arrays have changed. If the level
  // cache fails, the bookmarks are not touched and its error is returned.
  GetChangeJournal()->AddDeleted(start, end);
  GetStoryMap()->AddToStoryLength(-static_cast<int32_t>(end - start));
  QRESULT result = GetLevelCache()->DeleteRange(start, end);
  if (result == kOk) result = GetBookmarkManager()->DeleteRange(start, end);
  return result;
}

QRESULT EditingWordModel::Insert(uint32_t at, const std::u16string& part) {
  if (part.empty()) return kOk;
  std::u16string& text = MutableText();
  if (at > text.size()) return modelErrNotInTable;
  // New text takes the bold value of the character before it, or of the first character when it is
  // inserted at 0. An empty text gives 0.
  const uint8_t bold = at > 0 ? bold_[at - 1] : (bold_.empty() ? 0 : bold_[0]);
  // The indent is read before the text grows, because a paragraph mark in the new part would
  // otherwise be found in place of the existing one.
  const int32_t indent = IndentAt(at);
  text.insert(at, part);
  bold_.insert(bold_.begin() + at, part.size(), bold);
  indent_.insert(indent_.begin() + at, part.size(), indent);
  const uint32_t n = static_cast<uint32_t>(part.size());
  GetChangeJournal()->AddInserted(at, n);
  GetStoryMap()->AddToStoryLength(static_cast<int32_t>(n));
  QRESULT result = GetLevelCache()->ShiftFrom(at, static_cast<int32_t>(n));
  if (result == kOk) result = GetBookmarkManager()->ShiftFrom(at, static_cast<int32_t>(n));
  for (uint32_t i = 0; result == kOk && i < n; ++i) {
    // Each inserted paragraph mark starts a new paragraph behind it. The split positions count in
    // the new text, so the shift has to come first: a letter, a mark and a letter inserted at 10
    // split at 12.
    if (part[i] == 13) result = GetLevelCache()->SplitAt(at + i + 1);
  }
  return result;
}

QRESULT EditingWordModel::ReplaceRange(DSelectionPair* document_range,
                                       DSelectionPair* story_range, const VString* text,
                                       DDataChangeMessage* message, uint32_t) {
  const uint32_t s = std::min(document_range->anchor, document_range->active);
  const uint32_t e = std::max(document_range->anchor, document_range->active);
  std::u16string part;
  if (text != nullptr && text->GetLength() != 0) part.assign(text->GetWide(), text->GetLength());
  // A change record holds one place of the text: a change that does not go on where the
  // pending one stands takes a record of its own.
  QRESULT result = kOk;
  const DChangeRecord& pending = GetChangeJournal()->GetRecord();
  if (IsEditOpen() && pending.start != kNoStart) {
    // The sum is signed, so a deletion larger than the rest cannot wrap. With a record at 10 that
    // has 3 characters inserted, the point is 13: typing at 13 or deleting 12 to 13 goes on with
    // it, while typing at 20 starts a new record of the same kind.
    const int64_t point = int64_t{pending.start} + pending.inserted - pending.deleted;
    if (point != (s != e ? int64_t{e} : int64_t{s})) result = StartChangeRecord(pending.kind);
  }
  if (result == kOk) result = Delete(s, e);
  if (result == kOk) result = Insert(s, part);
  if (result == kOk && message != nullptr) {
    const uint32_t story = GetStoryMap()->GetStory();
    // The change is negative when more was deleted than inserted, and the message takes it for the
    // length as well as for the new range.
    const int32_t change = static_cast<int32_t>(part.size()) - static_cast<int32_t>(e - s);
    message->AddLengthChange(story, change);
    message->ExtendNewRange(story, change);
  }
  const uint32_t story_start = std::min(story_range->anchor, story_range->active);
  *document_range = {s, s};
  *story_range = {story_start, story_start};
  return result;
}

// The ends are converted by the current story, which this method does not select. They must be in
// order, as Delete ignores a reversed range.
QRESULT EditingWordModel::DeleteRange(const DSelectionPair& story_range, uint32_t, uint32_t) {
  return Delete(ToDocument(story_range.anchor), ToDocument(story_range.active));
}

QRESULT EditingWordModel::GetParagraphInsertInfo(const DSelectionPair&, uint32_t* flag,
                                                 uint8_t** buffer, uint32_t* length) {
  *flag = 0;
  *buffer = nullptr;
  *length = 0;
  return kOk;
}

QRESULT EditingWordModel::InsertTextAt(uint32_t, const uint8_t*, uint32_t) { return kOk; }

// Nothing is saved around an insertion, so the buffers are null with length 0 and FinishInsert has
// nothing to put back.
QRESULT EditingWordModel::PrepareInsert(const DSelectionPair&, uint32_t* flag, uint8_t** first,
                                        uint32_t* first_length, uint8_t** second,
                                        uint32_t* second_length) {
  *flag = 0;
  *first = *second = nullptr;
  *first_length = *second_length = 0;
  return kOk;
}

QRESULT EditingWordModel::FinishInsert(uint32_t, const uint8_t*, uint32_t, const uint8_t*,
                                       uint32_t, uint32_t* flag) {
  *flag = 0;
  return kOk;
}

QRESULT EditingWordModel::ApplyCharFormat(const DCharFormat& format,
                                          const DSelectionPair& range) {
  // The format change gets a record of its own, so it does not mix with typing that is still
  // pending.
  QRESULT result = StartChangeRecord(kEditFormat);
  if (result != kOk) return result;
  const uint32_t s = std::min(range.anchor, range.active);
  const uint32_t e = std::min<uint32_t>(std::max(range.anchor, range.active),
                                        static_cast<uint32_t>(bold_.size()));
  if (format.IsSpecified(kCharBold)) {
    for (uint32_t i = s; i < e; ++i) bold_[i] = format.bold_;
  }
  // The end was cut to the text's length and may lie before the start, so the larger of the two is
  // noted. A start of 50 in a text of 40 gives the empty range 50 to 50.
  GetChangeJournal()->SetReplaced(s, std::max(s, e));
  return kOk;
}

QRESULT EditingWordModel::ApplyParaFormat(const DParaFormat& format, const DSelectionPair& range,
                                          uint32_t, uint32_t) {
  QRESULT result = StartChangeRecord(kEditFormat);
  if (result != kOk) return result;
  uint32_t s = std::min(range.anchor, range.active);
  uint32_t e = std::max(range.anchor, range.active);
  e = std::min<uint32_t>(e, static_cast<uint32_t>(indent_.size()));
  if (format.IsSpecified(kParaLeftIndent)) {
    // The range is used as given and is not widened to whole paragraphs. Since IndentAt reads at
    // the paragraph mark, a new indent shows when the range takes in that mark.
    for (uint32_t i = s; i < e; ++i) indent_[i] = format.left_indent_;
  }
  // The call is logged with its clipped range. Without a list in the format, kNone is logged in
  // its place.
  paragraph_formats.push_back({s, e, format.IsSpecified(kParaList) ? format.list_ : kNone,
                               format.list_level_});
  GetChangeJournal()->SetReplaced(s, std::max(s, e));
  return kOk;
}

QRESULT EditingWordModel::SetParagraphList(uint32_t n, uint16_t value, uint32_t id,
                                           uint8_t level) {
  DLvcElement element{};
  QRESULT result = GetLevelCache()->GetElement(n, &element);
  element.list_value = value;
  element.list_id = id;
  // The list level goes into the upper four bits and the lower four are kept: flags 0x05 with
  // level 2 become 0x25. The level must therefore stay below 16.
  element.flags = static_cast<uint8_t>((element.flags & 0x0F) | level << 4);
  if (result == kOk) {
    result = GetLevelCache()->SetAt(n, nullptr, nullptr, reinterpret_cast<uint8_t*>(&element));
  }
  return result;
}

QRESULT EditingWordModel::SetParagraphFlags(uint32_t n, uint8_t flags) {
  DLvcElement element{};
  QRESULT result = GetLevelCache()->GetElement(n, &element);
  // This is the other half of the byte, and the list level is kept. The new flags are not masked,
  // so they must fit in the lower four bits.
  element.flags = static_cast<uint8_t>((element.flags & 0xF0) | flags);
  if (result == kOk) {
    result = GetLevelCache()->SetAt(n, nullptr, nullptr, reinterpret_cast<uint8_t*>(&element));
  }
  return result;
}

QRESULT EditingWordModel::GetRowProperties(uint32_t position, uint32_t level, uint32_t* start,
                                           uint32_t* end, TapRecord* row) {
  // The base answers while no row has been written here or while run_override is set.
  if (run_override || rows.empty()) {
    return ScriptedWordModel::GetRowProperties(position, level, start, end, row);
  }
  uint32_t s = 0;
  QRESULT result = ScriptedWordModel::GetParagraphProperties(position, &s, end, nullptr);
  if (result != kOk) return result;
  if (start != nullptr) *start = s;
  if (row != nullptr) {
    // Rows are kept by the start of their paragraph, and a paragraph without one gets a record of
    // zeros. Insert and Delete do not move these keys.
    auto at = rows.find(s);
    if (at != rows.end()) {
      *row = at->second;
    } else {
      std::memset(row, 0, sizeof(*row));
    }
  }
  return kOk;
}

QRESULT EditingWordModel::SetRowProperties(uint32_t position, uint32_t, const TapRecord& row) {
  uint32_t s = 0;
  QRESULT result = ScriptedWordModel::GetParagraphProperties(position, &s, nullptr, nullptr);
  if (result == kOk) {
    // The first write makes GetRowProperties use this map for the whole text, unless run_override
    // is set.
    rows[s] = row;
    ++row_writes;
  }
  return result;
}

QRESULT EditingWordModel::GetListFormat(uint32_t list_index, uint32_t, uint32_t level, uint32_t,
                                        DParaFormat* format) {
  format->SetSpecified(kParaList, true);
  format->SetSpecified(kParaListLevel, true);
  format->list_ = list_index;
  // The format counts levels from 1, so level 0 becomes 1.
  format->list_level_ = static_cast<uint8_t>(level + 1);
  return kOk;
}

// The manager is given the level cache before it is handed over, and its formats define as many
// levels as defined_levels says at this moment.
QRESULT EditingWordModel::CreateListManager(DListManagerBase** manager) {
  *manager = new EditingListManager(defined_levels);
  (*manager)->SetLevelCache(GetLevelCache());
  return kOk;
}

QRESULT EditingWordModel::AddList(IListFormat* definition, uint32_t* list_index) {
  if (definition == nullptr) return generalErrInvalidParameter;
  *list_index = 11 + lists_added++;
  return kOk;
}

QRESULT EditingWordModel::GetNextStyle(uint32_t style, uint32_t* next) {
  *next = style;
  return kOk;
}

QRESULT EditingWordModel::GetStoryUnitRange(uint32_t position, uint32_t* start, uint32_t* end) {
  const uint32_t length = GetStoryMap()->GetStoryLength();
  uint32_t s = 0;
  uint32_t e = length;
  for (uint32_t d : unit_ends) {
    uint32_t at = 0;
    GetStoryMap()->ToStoryPosition(d, &at, 0);
    // Boundaries are document positions, and those before the current story or past its length are
    // passed over.
    if (d < ToDocument(0) || at > length) continue;
    // A boundary at the position itself starts the unit. In a story of 50 with boundaries at 10
    // and 30, position 10 gives 10 to 30 and position 35 gives 30 to 50. The order of the
    // boundaries does not matter.
    if (at <= position) s = std::max(s, at);
    if (at > position) e = std::min(e, at);
  }
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
  return kOk;
}

}  // namespace testsupport
}  // namespace word
