/*
 * Keeps the position tables of field marks, note references and comment references in step with
 * the story lengths in the file-information block and with the text that belongs to each
 * reference. Once loaded, a field or note table gets its terminating position recomputed from
 * those lengths. Removing a note or comment reference first broadcasts its text range, looked up
 * by the entry's index, and then drops the entry. Comment references carry three more tables, for
 * bookmark starts, ends and names: a start holds the index of its end, and a start and its name
 * share one index, so removals must treat them together.
 */
#include "word/doc/DFieldPlexes.h"

#include <cstring>
#include <new>

#include "common/DListenerRegistry.h"
#include "common/GeneralErrors.h"
#include "word/model/DRangePlex.h"
#include "word/model/DStoryMap.h"
#include "word/model/IFib.h"
#include "word/model/ModelErrors.h"

namespace word {
namespace {

// Reads a little-endian value byte by byte, so the source needs no alignment.
// RemoveCommentBookmark uses it to take the tag out of an ATRD element.
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The start and end of range index of a text plex (0, 0 without one).
void TextRange(DPlex* text, uint32_t index, uint32_t* start, uint32_t* end) {
  *start = *end = 0;
  // The cast gives null both for a missing plex and for one that holds no ranges. The caller then
  // posts the empty range 0, 0 instead of failing.
  auto* ranges = dynamic_cast<DRangePlex*>(text);
  if (ranges != nullptr && index < ranges->GetCount()) ranges->GetAt(index, start, end, nullptr);
}

}  // namespace

// Takes over the caller's reference to the message and releases it whether or not the broadcast
// succeeds, so callers can pass a new object straight in. A null message is how a failed
// allocation shows up here, hence the out-of-memory result. Without a registry nothing is sent and
// the call succeeds.
QRESULT PostDeleteMessage(DListenerRegistry* registry, DMessage* message) {
  if (message == nullptr) return modelErrOutOfMemory;
  QRESULT result = registry != nullptr ? registry->Broadcast(kDeleteChannel, message) : kOk;
  message->Release();
  return result;
}

// ---- DFld ----

bool DFld::IsFieldKind(int32_t kind) {
  // These numbers double as FIB pair indexes: FixUpAfterLoad passes kind_ to SetLcb.
  switch (kind) {
    case 16: case 17: case 18: case 19: case 48: case 57: case 59: return true;
    default: return false;
  }
}

// The six sub-story kinds end two past their story's length: a footnote length of 10 gives 12. Any
// other kind, 16 among them, is measured as the main text. The fib must not be null.
uint32_t FieldPlexEnd(IFib* fib, int32_t kind) {
  switch (kind) {
    case 18: return fib->GetFootnoteLength() + 2;
    case 17: return fib->GetHeaderLength() + 2;
    case 19: return fib->GetAnnotationLength() + 2;
    case 48: return fib->GetEndnoteLength() + 2;
    case 57: return fib->GetTextBoxLength() + 2;
    case 59: return fib->GetHeaderTextBoxLength() + 2;
    default:
      // With sub-stories present the end is one past the total of the stories; without them it is
      // the plain main text length, with nothing added.
      return fib->HasSubStories() ? fib->GetTotalLength() + 1 : fib->GetMainTextLength();
  }
}

// An empty table has its length cleared in the FIB, so that the block names no table. Otherwise
// the entry after the last mark, number count_, is compared with the end the FIB implies and is
// rewritten when it differs, which leaves a correct table untouched.
QRESULT DFld::FixUpAfterLoad() {
  if (count_ == 0) {
    fib_->SetLcb(static_cast<uint32_t>(kind_), 0);
    return kOk;
  }
  uint32_t end = FieldPlexEnd(fib_, kind_);
  uint32_t stored = 0;
  QRESULT result = ReadStoredPosition(count_, &stored);
  if (result == kOk && stored != end) result = WriteStoredPosition(count_, end);
  return result;
}

// Once the set of marks has changed, the length of pair kFibPlcocx is cleared too, so the FIB
// stops naming that table. This waits for the base call to succeed, because a failed insertion
// changes no marks. RemoveAt follows the same rule.
QRESULT DFld::InsertAt(uint32_t index, uint32_t position, const uint8_t* element) {
  QRESULT result = DPointPlex::InsertAt(index, position, element);
  if (result == kOk && IsFieldKind(kind_)) fib_->SetLcb(kFibPlcocx, 0);
  return result;
}

QRESULT DFld::RemoveAt(uint32_t index) {
  QRESULT result = DPointPlex::RemoveAt(index);
  if (result == kOk && IsFieldKind(kind_)) fib_->SetLcb(kFibPlcocx, 0);
  return result;
}

// FindAfter gives the place where the new mark keeps the table sorted, so a mark already at the
// position can only be the entry just before it. With marks at 5 and 9, adding 9 gives index 2,
// entry 1 is found at 9, and the call returns kOk without inserting. The insertion is logged after
// it has succeeded.
QRESULT DFld::InsertMark(uint32_t position, uint8_t ch, uint8_t value) {
  uint32_t index = 0;
  QRESULT result = FindAfter(position, &index, nullptr);
  if (result != kOk) return result;
  // A mark already at the position stays the only one.
  uint32_t before = kNone;
  if (index != 0) result = GetAt(index - 1, &before, nullptr);
  if (result != kOk || before == position) return result;
  uint8_t element[2] = {ch, value};
  result = InsertAt(index, position, element);
  if (result == kOk) result = LogInsert(index, position, element);
  return result;
}

// Adds the two or three marks of one field. The begin must lie before the end and a separator
// strictly between them: 10, 14, 20 is accepted, while 10, 10, 20 is refused before anything is
// written.
QRESULT DFld::AddField(uint8_t type, uint32_t begin, uint32_t separator, uint32_t end) {
  if (cache_ == nullptr) return modelErrNotInTable;
  if (begin >= end || (separator != kNone && (separator <= begin || separator >= end))) {
    return generalErrInvalidParameter;
  }
  bool nested = false;
  QRESULT result = kOk;
  if (count_ != 0) {
    uint8_t found = 0;
    uint32_t index = 0;
    // Searching before begin + 1 takes in a mark that stands exactly at begin.
    result = FindLastBefore(begin + 1, &found, &index);
    uint32_t position = 0;
    uint8_t mark[2] = {0, 0};
    if (result == kOk && found) result = GetAt(index, &position, mark);
    if (result != kOk) return result;
    // The mark character is in the low five bits of the first byte; the upper bits are masked off
    // before it is compared.
    uint8_t ch = mark[0] & 0x1F;
    nested = found && position == begin && (ch != kFieldEnd || (mark[1] & kFieldNested) != 0);
  } else if (GetTableLength() == 0) {
    // A table with no bytes has no terminating position yet, and the GetAt below needs one to
    // read.
    result = CreateEmptyTable();
    if (result != kOk) return result;
  }
  // The terminating position stays past every mark.
  uint32_t terminator = 0;
  // This comes before the marks go in, so that each of them lands below the terminator. With end
  // 20, a terminator of 15 or 20 becomes 21, while one of 21 stays as it is.
  result = GetAt(count_, &terminator, nullptr);
  if (result == kOk && terminator <= end) {
    if (count_ == 0) {
      uint32_t last = end + 1;
      // With no marks the terminator is the table's first entry, so its four little-endian bytes
      // are written at the start of the cache.
      result = cache_->Seek(0, 0);
      uint8_t b[4] = {static_cast<uint8_t>(last), static_cast<uint8_t>(last >> 8),
                      static_cast<uint8_t>(last >> 16), static_cast<uint8_t>(last >> 24)};
      if (result == kOk) result = cache_->WriteBytes(b, 4);
    } else {
      result = SetEndPosition(end + 1);
    }
  }
  if (result == kOk) result = InsertMark(begin, kFieldBegin, type);
  if (result == kOk && separator != kNone) result = InsertMark(separator, kFieldSeparator, 0);
  uint8_t flags = static_cast<uint8_t>(nested ? kFieldHasSeparator | kFieldNested : kFieldHasSeparator);
  if (result == kOk) result = InsertMark(end, kFieldEnd, flags);
  return result;
}

// ---- DFndRef ----

QRESULT DFndRef::FixUpAfterLoad() {
  // Unlike a field table, an empty reference table leaves its length in the FIB alone. For a
  // filled one the terminator is one past the total of the stories, because the references are
  // measured against the whole document.
  if (count_ == 0) return kOk;
  uint32_t end = fib_->GetTotalLength() + 1;
  uint32_t stored = 0;
  QRESULT result = ReadStoredPosition(count_, &stored);
  if (result == kOk && stored != end) result = WriteStoredPosition(count_, end);
  return result;
}

// Posts the note's text range before the entry goes, as range and reference are matched by index
// and the index is invalid afterwards. If the broadcast fails, the reference stays in the table.
QRESULT DFndRef::RemoveAt(uint32_t index) {
  if (index >= count_) return modelErrNotInTable;
  // The story number tells listeners which text the range belongs to: kinds 46 and 100 give 4,
  // kind 106 gives 5, and the rest give 1.
  uint32_t story = kind_ == 46 || kind_ == 100 ? 4 : (kind_ == 106 ? 5 : 1);
  uint32_t start = 0, end = 0;
  TextRange(text_, index, &start, &end);
  QRESULT result = PostDeleteMessage(
      registry_, new (std::nothrow) DDeleteMessage(kDeleteMessageKind, story, start, end));
  if (result != kOk) return result;
  return DPointPlex::RemoveAt(index);
}

// ---- DAndRef ----

QRESULT DAndRef::Init(const DDataObjectContext* context, uint8_t open_xml) {
  if (context == nullptr) return generalErrInvalidParameter;
  first_.reset(new (std::nothrow) DBkmk());
  last_.reset(new (std::nothrow) DBkmk());
  names_.reset(new (std::nothrow) DSttbfAtnbkmk());
  if (first_ == nullptr || last_ == nullptr || names_ == nullptr) return modelErrOutOfMemory;
  QRESULT result = Load(context, open_xml ? 102 : 4);
  if (result == kOk) result = first_->Load(context, open_xml ? 104 : 42);
  if (result == kOk) result = last_->Load(context, open_xml ? 105 : 43);
  if (result == kOk) result = names_->Load(context, open_xml ? 110 : 37);
  return result;
}

template <class Call>
QRESULT DAndRef::ForAll(Call call) {
  // The parts are called in a fixed order, starts, ends, names, and the first failure ends the
  // walk, so later parts may not have seen the call. Null parts are skipped, which lets these
  // calls work before Init.
  DDataObject* parts[3] = {first_.get(), last_.get(), names_.get()};
  for (DDataObject* part : parts) {
    if (part == nullptr) continue;
    QRESULT result = call(part);
    if (result != kOk) return result;
  }
  return kOk;
}

// This and the overrides below share one pattern: the reference table goes first, and the bookmark
// parts follow if it succeeded. A new storage or journal call on the base needs the same
// forwarding, or the parts fall out of step with the references on undo or save.
QRESULT DAndRef::CloseStorage(uint8_t delete_files) {
  QRESULT result = DPointPlex::CloseStorage(delete_files);
  return result != kOk ? result : ForAll([&](DDataObject* o) { return o->CloseStorage(delete_files); });
}
QRESULT DAndRef::Flush() {
  QRESULT result = DPointPlex::Flush();
  return result != kOk ? result : ForAll([](DDataObject* o) { return o->Flush(); });
}
QRESULT DAndRef::FixUpAfterLoad() {
  QRESULT result = DPointPlex::FixUpAfterLoad();
  return result != kOk ? result : ForAll([](DDataObject* o) { return o->FixUpAfterLoad(); });
}
QRESULT DAndRef::OnChangeStart() {
  QRESULT result = DPointPlex::OnChangeStart();
  return result != kOk ? result : ForAll([](DDataObject* o) { return o->OnChangeStart(); });
}
QRESULT DAndRef::OnChangeEnd() {
  QRESULT result = DPointPlex::OnChangeEnd();
  return result != kOk ? result : ForAll([](DDataObject* o) { return o->OnChangeEnd(); });
}
QRESULT DAndRef::Undo() {
  QRESULT result = DPointPlex::Undo();
  return result != kOk ? result : ForAll([](DDataObject* o) { return o->Undo(); });
}
QRESULT DAndRef::Redo() {
  QRESULT result = DPointPlex::Redo();
  return result != kOk ? result : ForAll([](DDataObject* o) { return o->Redo(); });
}
QRESULT DAndRef::FlushFile() {
  QRESULT result = DPointPlex::FlushFile();
  return result != kOk ? result : ForAll([](DDataObject* o) { return o->FlushFile(); });
}
QRESULT DAndRef::ClearJournal() {
  QRESULT result = DPointPlex::ClearJournal();
  return result != kOk ? result : ForAll([](DDataObject* o) { return o->ClearJournal(); });
}
QRESULT DAndRef::TruncateJournal() {
  QRESULT result = DPointPlex::TruncateJournal();
  return result != kOk ? result : ForAll([](DDataObject* o) { return o->TruncateJournal(); });
}
QRESULT DAndRef::OnShift(uint32_t position, int32_t distance, IQrnShiftStream* stream) {
  QRESULT result = DPointPlex::OnShift(position, distance, stream);
  return result != kOk ? result
                       : ForAll([&](DDataObject* o) { return o->OnShift(position, distance, stream); });
}

// Bookmarks belong to the main story, so a map set to another story turns them off; no map counts
// as the main story. With allow_empty the tables merely have to exist, otherwise at least one
// start is needed.
bool DAndRef::HasBookmarks(bool allow_empty) const {
  if (first_ == nullptr || last_ == nullptr) return false;
  if (story_map_ != nullptr && story_map_->GetStory() != 0) return false;
  return allow_empty || first_->GetCount() != 0;
}

// The names hold no text positions, so just the starts and ends move along with the references.
QRESULT DAndRef::ShiftFrom(uint32_t position, int32_t distance) {
  QRESULT result = DPointPlex::ShiftFrom(position, distance);
  if (result == kOk && HasBookmarks(false)) {
    result = first_->ShiftFrom(position, distance);
    if (result == kOk) result = last_->ShiftFrom(position, distance);
  }
  return result;
}

// Removes the reference alone; its comment bookmark stays. DeleteRange is the path that takes the
// bookmark as well.
QRESULT DAndRef::RemoveAt(uint32_t index) { return RemoveReference(index, false); }

// The element is copied out first because its tag, needed to find the bookmark, is gone once the
// entry is removed. The range is announced next, under story 3, then the reference goes, and the
// bookmark last.
QRESULT DAndRef::RemoveReference(uint32_t index, bool with_bookmark) {
  if (index >= count_) return modelErrNotInTable;
  uint8_t element[kAtrdMemorySize] = {};
  QRESULT result = with_bookmark ? GetAt(index, nullptr, element) : kOk;
  if (result != kOk) return result;
  uint32_t start = 0, end = 0;
  TextRange(text_, index, &start, &end);
  result = PostDeleteMessage(registry_,
                             new (std::nothrow) DDeleteMessage(kDeleteMessageKind, 3, start, end));
  if (result == kOk) result = DPointPlex::RemoveAt(index);
  if (result == kOk && with_bookmark) result = RemoveCommentBookmark(element);
  return result;
}

// Removes the references from start up to but not including end, then closes the gap. Deleting 10
// to 15 with references at 8, 12 and 20 removes the one at 12 and moves the one at 20 to 15.
QRESULT DAndRef::DeleteRange(uint32_t start, uint32_t end) {
  if (end <= start) return kOk;
  // Positions are compared directly below, so a shift still waiting has to be worked in first.
  QRESULT result = ApplyPendingShift();
  uint8_t found = 0;
  uint32_t first = 0;
  if (result == kOk) result = FindFirstAt(start, &found, &first);
  if (result == modelErrNotInTable) {
    // At or past the table's last position (an edit of a later story): no reference goes.
    result = kOk;
    found = 1;
    first = count_;
  }
  if (result != kOk) return result;
  // No reference stands exactly at start, so the first candidate is the next one after it.
  if (!found) {
    uint32_t index = 0;
    result = FindAfter(start, &index, nullptr);
    if (result != kOk) return result;
    first = index;
  }
  uint32_t last = first;
  while (last < count_) {
    uint32_t position = 0;
    result = GetAt(last, &position, nullptr);
    if (result != kOk) return result;
    if (position >= end) break;
    ++last;
  }
  bool main_story = story_map_ == nullptr || story_map_->GetStory() == 0;
  // Going from the back keeps the lower indexes valid while entries disappear.
  for (uint32_t i = last; i > first && result == kOk; --i) {
    result = RemoveReference(i - 1, main_story && first_ != nullptr);
  }
  // The base version is named outright, because this class's ShiftFrom would move the bookmark
  // tables too, and they get their own DeleteRange below.
  if (result == kOk) result = DPointPlex::ShiftFrom(end, -static_cast<int32_t>(end - start));
  // Empty start tables are let through here, since the end table may still have entries to adjust.
  if (result == kOk && HasBookmarks(true)) {
    result = first_->DeleteRange(start, end);
    if (result == kOk) result = last_->DeleteRange(start, end);
  }
  return result;
}

// Appends without searching, so starts have to be added in rising order of position to keep the
// table sorted. The partner stays 0xFFFF until AddBookmarkEnd links an end;
// RemoveUnmatchedBookmarks clears out starts that never got one.
QRESULT DAndRef::AddBookmarkStart(uint32_t position) {
  if (first_ == nullptr || names_ == nullptr) return modelErrNotInTable;
  QRESULT result = kOk;
  if (first_->GetTableLength() == 0) result = first_->CreateEmptyTable();
  if (result == kOk && names_->GetTableLength() == 0) result = names_->CreateEmptyTable(1);
  if (result != kOk) return result;
  uint32_t index = first_->GetCount();
  DBkfElement element{-1, 0};  // 0xFFFF: no end yet
  result = first_->InsertAt(index, position, reinterpret_cast<const uint8_t*>(&element));
  if (result == kOk) result = first_->LogInsert(index, position, reinterpret_cast<const uint8_t*>(&element));
  if (result == kOk) result = first_->SetEndPosition(position + 1);
  // The name: empty text and the extra data {1, tag, 0x00FF}; the tag is its index.
  uint32_t tag = names_->GetCount();
  // The tag is stored low byte first from byte 2: tag 3 gives 01 00 03 00 00 00 FF 00.
  uint8_t extra[8] = {1, 0, static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8),
                      static_cast<uint8_t>(tag >> 16), static_cast<uint8_t>(tag >> 24), 0xFF, 0};
  // The entry is as wide as the table's own extra data but at least these 8 bytes; the surplus is
  // zero.
  uint32_t size = names_->GetExtraSize() >= 8 ? names_->GetExtraSize() : 8;
  std::vector<uint8_t> data(size, 0);
  std::memcpy(data.data(), extra, 8);
  if (result == kOk) result = names_->InsertEntry(tag, size, data.data(), 1);
  return result;
}

// Appends the end and then stores its index in the start's element: with two ends present, the new
// one is number 2 and the start's partner becomes 2. The link is written last, so a failed
// insertion leaves the start unmatched.
QRESULT DAndRef::AddBookmarkEnd(uint32_t position, uint32_t start_index) {
  if (first_ == nullptr || last_ == nullptr) return modelErrNotInTable;
  if (start_index >= first_->GetCount()) return modelErrNotInTable;
  QRESULT result = last_->GetTableLength() == 0 ? last_->CreateEmptyTable() : kOk;
  uint32_t index = last_->GetCount();
  if (result == kOk) result = last_->InsertAt(index, position, nullptr);
  if (result == kOk) result = last_->LogInsert(index, position, nullptr);
  // The sum is unsigned, so 0xFFFFFFFF wraps to 0; in that case the terminator is left alone.
  if (result == kOk && position + 1 > 0) result = last_->SetEndPosition(position + 1);
  DBkfElement element{static_cast<int16_t>(index), 0};
  if (result == kOk) result = first_->SetAt(start_index, nullptr, reinterpret_cast<const uint8_t*>(&element));
  return result;
}

// A linear search that returns the first match. A missing tag is no error: the result is kOk and
// the index kNone, so callers must test the index.
QRESULT DAndRef::FindBookmarkByTag(uint32_t tag, uint32_t* index) {
  if (index == nullptr) return generalErrInvalidParameter;
  *index = kNone;
  if (names_ == nullptr) return kOk;
  for (uint32_t i = 0; i < names_->GetCount(); ++i) {
    DSttbfExtra extra{};
    QRESULT result = names_->GetEntryExtra(i, &extra);
    if (result != kOk) return result;
    if (extra.value == tag) {
      *index = i;
      return kOk;
    }
  }
  return kOk;
}

// The start at index, its linked end and its name.
QRESULT DAndRef::RemoveBookmarkAt(uint32_t index) {
  // The partner index is read before the start is removed, because nothing else links the start to
  // its end.
  DBkfElement element{};
  QRESULT result = first_->GetAt(index, nullptr, reinterpret_cast<uint8_t*>(&element));
  if (result != kOk) return result;
  result = first_->RemoveAt(index);
  if (result == kOk) result = names_->RemoveString(index, 1);
  uint16_t partner = static_cast<uint16_t>(element.partner);
  // An unlinked start, or one whose partner lies past the table, has no end to remove. Otherwise
  // the ends behind the removed one move down, and the starts that name them must follow: with end
  // 1 gone, a partner of 3 has to become 2.
  if (result == kOk && partner != 0xFFFF && partner < last_->GetCount()) {
    result = last_->RemoveAt(partner);
    if (result == kOk) result = first_->RenumberPartners(partner, 1);
  }
  return result;
}

QRESULT DAndRef::RemoveCommentBookmark(const uint8_t* element) {
  if (element == nullptr) return generalErrInvalidParameter;
  int32_t tag = static_cast<int32_t>(Get32(element + kAtrdTagOffset));
  // The tags -1 and -2 mark a comment without a bookmark, so there is nothing to do.
  if (tag == -1 || tag == -2 || first_ == nullptr) return kOk;
  uint32_t index = kNone;
  QRESULT result = FindBookmarkByTag(static_cast<uint32_t>(tag), &index);
  // The index comes from the name table but is used on the starts as well, hence the check against
  // their count.
  if (result != kOk || index == kNone || index >= first_->GetCount()) return result;
  return RemoveBookmarkAt(index);
}

QRESULT DAndRef::RemoveUnmatchedBookmarks() {
  if (first_ == nullptr) return kOk;
  // Both tables work in their pending shifts before entries are removed by index.
  QRESULT result = first_->ApplyPendingShift();
  if (result == kOk) result = last_->ApplyPendingShift();
  uint32_t i = 0;
  while (result == kOk && i < first_->GetCount()) {
    DBkfElement element{};
    result = first_->GetAt(i, nullptr, reinterpret_cast<uint8_t*>(&element));
    if (result != kOk) break;
    // The partner is a signed 16-bit field, so the unset value -1 is cast before it is compared
    // with 0xFFFF. Such a start has no end, so no partner needs renumbering.
    if (static_cast<uint16_t>(element.partner) == 0xFFFF) {
      result = first_->RemoveAt(i);
      if (result == kOk && i < names_->GetCount()) result = names_->RemoveString(i, 1);
      continue;  // the entry that moved into its place is next
    }
    ++i;
  }
  return result;
}

}  // namespace word
