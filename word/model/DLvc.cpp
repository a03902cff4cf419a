/*
 * Maintains a table of paragraph ranges on top of DRangePlex, each with a level, flags and an
 * optional list value, where 0 means no list. Edits note in the story's change record that lists
 * changed and which levels were touched. The list-start flag is handed on: when its bearer leaves
 * the list or is deleted, the next paragraph of that list receives it. Level searches share a few
 * remembered runs, which count only while changes_ stands still. Further methods gather the
 * distinct list values in ascending order and empty a stored table.
 */
#include "word/model/DLvc.h"

#include <algorithm>
#include <cstring>

#include "word/model/DDataChangeMessage.h"
#include "word/model/DStoryMap.h"
#include "word/model/DStream.h"
#include "word/model/IFib.h"
#include "word/model/ModelErrors.h"

namespace word {

namespace {

const uint8_t* Bytes(const DLvcElement& e) { return reinterpret_cast<const uint8_t*>(&e); }

}  // namespace

void DLvc::ReportListsChanged() {
  if (change_message_ == nullptr || story_map_ == nullptr) return;
  if (DStoryChangeRecord* record = change_message_->GetRecord(story_map_->GetStory())) {
    record->detail |= kDetailListsChanged;
  }
}

// Widens the span of touched levels in the change record. A span of 2 to 2 becomes 2 to 4 with
// level 4, and then 1 to 4 with level 1. With no span yet, set_when_none decides whether this
// level starts one: InsertAt does so, while SetAt and WidenChangedLevels only widen.
void DLvc::MergeLevel(uint32_t level, bool set_when_none) {
  if (change_message_ == nullptr || story_map_ == nullptr) return;
  DStoryChangeRecord* record = change_message_->GetRecord(story_map_->GetStory());
  if (record == nullptr) return;
  if (record->list_start == kNone || record->list_end == kNone) {
    if (set_when_none) record->list_start = record->list_end = level;
    return;
  }
  record->list_start = std::min(record->list_start, level);
  record->list_end = std::max(record->list_end, level);
}

QRESULT DLvc::GetAt(uint32_t index, uint32_t* start, uint32_t* end, uint8_t* element) {
  QRESULT result = DRangePlex::GetAt(index, start, end, element);
  // For kind 95 the last range is reported two positions shorter than stored, so a stored end of
  // 120 comes back as 118. Callers that need the stored value go to DRangePlex::GetAt.
  if (result == kOk && end != nullptr && kind_ == 95 && index + 1 == count_) *end -= 2;
  return result;
}

QRESULT DLvc::InsertAt(uint32_t index, uint32_t position, const uint8_t* element) {
  if (element != nullptr) {
    DLvcElement e;
    std::memcpy(&e, element, sizeof(e));
    // The report is made before the insertion, so it stands even if the insertion then fails.
    if (e.list_value != 0) ReportListsChanged();
    MergeLevel(e.level, true);
  }
  return DRangePlex::InsertAt(index, position, element);
}

QRESULT DLvc::RemoveAt(uint32_t index) {
  // The index names a boundary, and the element that goes with it is the one before: index 3
  // examines element 2. Hence 0 is refused while count_ is allowed.
  if (index == 0 || index > count_) return modelErrNotInTable;
  DLvcElement e{};
  QRESULT result = DRangePlex::GetAt(index - 1, nullptr, nullptr, reinterpret_cast<uint8_t*>(&e));
  if (result != kOk) return result;
  if (e.list_value != 0) ReportListsChanged();
  return DRangePlex::RemoveAt(index);
}

QRESULT DLvc::SetAt(uint32_t index, const uint32_t* start, const uint32_t* end,
                    const uint8_t* element) {
  if (index >= count_) return modelErrNotInTable;
  if (element == nullptr) return QRESULT{0x07370004};
  DLvcElement old_element{};
  DLvcElement new_element{};
  std::memcpy(&new_element, element, sizeof(new_element));
  QRESULT result = DRangePlex::GetAt(index, nullptr, nullptr, reinterpret_cast<uint8_t*>(&old_element));
  if (result != kOk) return result;
  // Either side counts, so joining a list, leaving it and changing within it are all reported.
  if (old_element.list_value != 0 || new_element.list_value != 0) ReportListsChanged();
  if (old_element.level != new_element.level) MergeLevel(new_element.level, false);
  return DRangePlex::SetAt(index, start, end, element);
}

// Finds only paragraphs that carry the list-start flag. Finding none is not an error: the result
// is kOk with index at kNotSet.
QRESULT DLvc::FindNextInList(uint32_t list_id, uint32_t from, uint32_t* index) {
  *index = kNotSet;
  for (uint32_t i = from; i < count_; ++i) {
    DLvcElement e{};
    QRESULT result = GetElement(i, &e);
    if (result != kOk) return result;
    if (e.list_value != 0 && e.list_id == list_id && (e.flags & kLvcListStart)) {
      *index = i;
      return kOk;
    }
  }
  return kOk;
}

QRESULT DLvc::FindPreviousInList(uint32_t list_id, uint32_t from, uint8_t start_required,
                                 uint32_t* index) {
  *index = kNotSet;
  if (count_ == 0) return kOk;
  // A start beyond the table is clamped to the last paragraph. The index is signed so that the
  // loop can end by passing below 0.
  for (int64_t i = std::min<int64_t>(from, int64_t{count_} - 1); i >= 0; --i) {
    DLvcElement e{};
    QRESULT result = GetElement(static_cast<uint32_t>(i), &e);
    if (result != kOk) return result;
    if (e.list_value != 0 && e.list_id == list_id &&
        (!start_required || (e.flags & kLvcListStart))) {
      *index = static_cast<uint32_t>(i);
      return kOk;
    }
  }
  return kOk;
}

// Gives the list-start flag to the first paragraph of the list at or after from, and does nothing
// when there is none. correction is subtracted from the index in the journal only, for callers
// that have logged deletions not yet made in the table.
QRESULT DLvc::MarkNextListStart(uint32_t list_id, uint32_t from, uint32_t correction, uint8_t log,
                                uint8_t after_shift) {
  for (uint32_t i = from; i < count_; ++i) {
    DLvcElement e{};
    QRESULT result = GetElement(i, &e);
    if (result != kOk) return result;
    if (e.list_value == 0 || e.list_id != list_id) continue;
    DLvcElement marked = e;
    marked.flags |= kLvcListStart;
    result = SetAt(i, nullptr, nullptr, Bytes(marked));
    if (result == kOk && log) result = LogChange(i - correction, Bytes(e), Bytes(marked), after_shift);
    ResetCachedRange();
    return result;
  }
  return kOk;
}

// Replaces one element, found by position when index is kNotSet, and keeps the list-start flags in
// step when its list value changes. The neighbours are changed and journaled before the element
// itself.
QRESULT DLvc::ChangeElement(uint32_t index, uint32_t position, const uint8_t* element,
                            uint8_t after_shift) {
  if (index == kNotSet && position == kNotSet) return kOk;
  QRESULT result = kOk;
  if (index == kNotSet) result = FindIndex(position, &index);
  DLvcElement old_element{};
  DLvcElement new_element{};
  std::memcpy(&new_element, element, sizeof(new_element));
  if (result == kOk) result = GetElement(index, &old_element);
  if (result != kOk) return result;
  if (old_element.list_value != new_element.list_value) {
    // The flag is passed on before the new element's claim is handled. If both values belong to
    // the same list and both elements carry the flag, the next paragraph is marked here and then
    // cleared again below.
    if (old_element.list_value != 0 && (old_element.flags & kLvcListStart)) {
      result = MarkNextListStart(old_element.list_id, index + 1, 0, 1, after_shift);
    }
    if (result == kOk && new_element.list_value != 0 && (new_element.flags & kLvcListStart)) {
      uint32_t next = kNotSet;
      result = FindNextInList(new_element.list_id, index + 1, &next);
      if (result == kOk && next != kNotSet) {
        DLvcElement cleared{};
        result = GetElement(next, &cleared);
        // The changed paragraph now starts the list, so the next paragraph flagged as a start has
        // to give the flag up.
        cleared.flags &= static_cast<uint8_t>(~kLvcListStart);
        if (result == kOk) result = DRangePlex::ChangeElement(next, kNotSet, Bytes(cleared), after_shift);
      }
    }
  }
  if (result == kOk) result = DRangePlex::ChangeElement(index, kNotSet, element, after_shift);
  return result;
}

// Divides a paragraph and shares out the flags that may stand on one half only. The first half
// keeps kLvcListStart and kLvcFormat4, the second keeps kLvcFormat8. The element is read before
// the split, so both corrections start from the undivided flags.
QRESULT DLvc::SplitAt(uint32_t position) {
  uint32_t index = 0;
  QRESULT result = ApplyPendingShift();
  if (result == kOk) result = FindIndex(position, &index);
  DLvcElement e{};
  if (result == kOk) result = GetElement(index, &e);
  if (result == kOk) result = DRangePlex::SplitAt(position);
  if (result != kOk) return result;
  if (e.flags & (kLvcListStart | kLvcFormat4)) {
    DLvcElement second = e;
    second.flags &= static_cast<uint8_t>(~(kLvcListStart | kLvcFormat4));
    result = SetAt(index + 1, nullptr, nullptr, Bytes(second));
    if (result == kOk) result = LogChange(index + 1, Bytes(e), Bytes(second), 1);
  }
  if (result == kOk && (e.flags & kLvcFormat8)) {
    DLvcElement first = e;
    first.flags &= static_cast<uint8_t>(~kLvcFormat8);
    result = SetAt(index, nullptr, nullptr, Bytes(first));
    if (result == kOk) result = LogChange(index, Bytes(e), Bytes(first), 1);
  }
  return result;
}

// Cancels an insertion logged in the group still open when the same boundary is now deleted, so
// that neither reaches the finished journal. It looks at the last record, or at the one before if
// the last is a kPlexChangedAfter record; in that case the cut removes both.
QRESULT DLvc::DropPendingInsert(uint32_t position, uint8_t* dropped) {
  *dropped = 0;
  if (group_records_ == 0 || !journal_open_) return kOk;
  uint32_t end = 0;
  QRESULT result = journal_->GetPosition(&end);
  if (result != kOk) return result;
  uint32_t records = group_records_;
  uint32_t at = end;
  for (int step = 0; step < 2 && records != 0; ++step) {
    uint8_t type = 0;
    // The group header takes 8 bytes, and a record has a type byte at each end, so anything
    // shorter cannot hold one.
    if (at < group_start_ + 8 + 2) break;
    result = journal_->SeekTo(at - 1);
    if (result == kOk) result = journal_->ReadByte(&type);
    if (result != kOk) return result;
    uint32_t size = RecordSize(type);
    if (at < group_start_ + 8 + size) break;
    uint32_t start = at - size;
    if (type == kPlexInserted) {
      uint32_t recorded = 0;
      // The position follows the leading type byte, and also a 4-byte index when the journal is
      // indexed_.
      result = journal_->SeekTo(start + 1 + (indexed_ ? 4 : 0));
      if (result == kOk) result = journal_->ReadUInt32(&recorded);
      if (result != kOk) return result;
      if (recorded == position) {
        *dropped = 1;
        return CutJournalTo(start, records - 1);
      }
      break;
    }
    if (type != kPlexChangedAfter || step == 1) break;
    at = start;
    --records;
  }
  // Nothing was cancelled, so the position returns to the end for the next record to be appended.
  return journal_->SeekTo(end);
}

// Removes the boundaries between two positions in two stages: the loop journals each deletion from
// the last to the first while the table is still whole, then the bytes are cut out at once. The
// list-start flags of vanishing paragraphs are handed on during the loop.
QRESULT DLvc::DeleteRange(uint32_t first, uint32_t last) {
  if (count_ == 0) return kOk;
  uint32_t a = 0;
  uint32_t b = 0;
  QRESULT result = FindIndex(first, &a);
  if (result == kOk) result = FindIndex(last, &b);
  if (result != kOk) return result;
  for (uint32_t k = b; k > a && result == kOk; --k) {
    uint32_t end = 0;
    DLvcElement e{};
    result = DRangePlex::GetAt(k - 1, nullptr, &end, reinterpret_cast<uint8_t*>(&e));
    uint8_t dropped = 0;
    if (result == kOk) result = DropPendingInsert(end, &dropped);
    if (result == kOk && (e.flags & kLvcListStart) && e.list_value != 0) {
      // The search starts at b because everything from a to b - 1 is going. b - k deletions are
      // already accounted for: with b = 5 and k = 3 that is two, so a paragraph at index 6 is
      // logged as 4. A cancelled insertion needs no log entry for the flag either.
      result = MarkNextListStart(e.list_id, b, b - k, dropped ? 0 : 1, 0);
    }
    if (result == kOk && e.list_value != 0) ReportListsChanged();
    if (result == kOk && !dropped) result = LogDelete(k, end, Bytes(e));
  }
  if (result != kOk) return result;
  // A pending shift is tied to an index, so it is settled before the indexes move.
  result = ApplyPendingShift();
  // Boundaries a + 1 to b and elements a to b - 1 go in one step: the merged paragraph keeps
  // the element of range b.
  uint32_t removed = b - a;
  if (result == kOk && removed != 0) {
    // Elements go before boundaries: ElementOffset(b) has to be taken while the boundaries and
    // count_ are unchanged.
    if (stored_size_ != 0) {
      result = cache_->Seek(0, static_cast<int32_t>(ElementOffset(b)));
      if (result == kOk) result = cache_->ResizeAtCursor(-static_cast<int32_t>(removed * stored_size_));
    }
    // The cut takes the bytes before the cursor. With a = 2 and b = 5 the cursor is at 24 and 12
    // bytes go, which are boundaries 3, 4 and 5 at offsets 12, 16 and 20.
    if (result == kOk) result = cache_->Seek(0, static_cast<int32_t>((b + 1) * 4));
    if (result == kOk) result = cache_->ResizeAtCursor(-static_cast<int32_t>(removed * 4));
    if (result == kOk) count_ -= removed;
    // Makes the runs remembered by Run stale.
    ++changes_;
  }
  ResetCachedRange();
  // What follows range a moves up by the deleted length: from 100 to 130 the shift is -30. The
  // difference is made in 64 bits because both positions are unsigned.
  if (result == kOk) result = AddPendingShift(a, static_cast<int32_t>(int64_t{first} - last));
  return result;
}

// Widens from the paragraph at position in both directions while the levels fit. With levels 1, 2,
// 3, 2, 1 and the middle paragraph, level 2 gives indexes 1 to 3, while same_level gives index 2
// alone. lower and upper confine the search, but only when both are set.
QRESULT DLvc::Run(uint32_t position, bool same_level, uint32_t level, uint32_t lower,
                  uint32_t upper, uint32_t* start, uint32_t* end) {
  uint32_t i = 0;
  QRESULT result = FindIndex(position, &i);
  if (result != kOk) return result;
  uint32_t first = 0;
  uint32_t last = count_ - 1;
  if (lower != kNone && upper != kNone) {
    result = FindIndex(lower, &first);
    // upper is exclusive, so the last paragraph allowed is the one holding upper - 1. Equal limits
    // leave a single paragraph.
    if (result == kOk) result = lower == upper ? kOk : FindIndex(upper - 1, &last);
    if (lower == upper) last = first;
    if (result != kOk) return result;
  }
  // A remembered run holding the paragraph answers (a run at its own level has the level of
  // every paragraph in it).
  for (const FoundRun& f : found_) {
    // A remembered run is valid only for the same limits and an unchanged changes_, so an edit
    // that moves positions or levels has to advance that counter.
    if (f.valid && f.changes == changes_ && f.same_level == same_level &&
        (same_level || f.level == level) && f.first == first && f.last == last && f.start <= i &&
        i <= f.end) {
      if (start != nullptr) *start = f.start_position;
      if (end != nullptr) *end = f.end_position;
      return kOk;
    }
  }
  DLvcElement e{};
  if (same_level) {
    result = GetElement(i, &e);
    if (result != kOk) return result;
    level = e.level;
  }
  auto inside = [&](const DLvcElement& x) { return same_level ? x.level == level : x.level >= level; };
  uint32_t s = i;
  for (;;) {
    result = GetElement(s, &e);
    if (result != kOk) return result;
    // The walk went one too far, so it steps back inside the run.
    if (!inside(e)) {
      ++s;
      break;
    }
    if (s <= first) break;
    --s;
  }
  uint32_t t = i;
  for (;;) {
    result = GetElement(t, &e);
    if (result != kOk) return result;
    if (!inside(e)) {
      if (t > 0) --t;
      break;
    }
    if (t >= last) break;
    ++t;
  }
  s = std::min(s, count_ - 1);
  uint32_t start_position = 0, end_position = 0;
  result = GetAt(s, &start_position, nullptr, nullptr);
  if (result == kOk) result = GetAt(t, nullptr, &end_position, nullptr);
  if (result != kOk) return result;
  if (start != nullptr) *start = start_position;
  if (end != nullptr) *end = end_position;
  // If the paragraph itself lies below the level asked for, the two walks can cross, and such a
  // result is not worth keeping: the lookup above requires the paragraph to be inside the run.
  if (s <= i && i <= t) {
    // The slot of the same search, else the oldest.
    uint32_t slot = next_found_;
    for (uint32_t k = 0; k < kFoundRuns; ++k) {
      const FoundRun& f = found_[k];
      if (f.valid && f.same_level == same_level && f.level == level && f.first == first &&
          f.last == last) {
        slot = k;
        break;
      }
    }
    if (slot == next_found_) next_found_ = (next_found_ + 1) % kFoundRuns;
    found_[slot] = FoundRun{changes_,       level,        first, last, s, t,
                            start_position, end_position, static_cast<uint8_t>(same_level), 1};
  }
  return kOk;
}

QRESULT DLvc::FindLevelRun(uint32_t position, uint32_t level, uint32_t lower, uint32_t upper,
                           uint32_t* start, uint32_t* end) {
  return Run(position, false, level, lower, upper, start, end);
}

QRESULT DLvc::FindSameLevelRun(uint32_t position, uint32_t lower, uint32_t upper, uint32_t* start,
                               uint32_t* end) {
  // The level passed is a filler; Run takes it from the paragraph itself.
  return Run(position, true, 0, lower, upper, start, end);
}

// Finds the row around a position: from after the previous row end at this level through the next
// one. With row ends at indexes 3 and 6, index 5 gives 4 to 6. Deeper paragraphs are passed over.
// Either output may be null, and its walk is then skipped.
QRESULT DLvc::FindParagraphRun(uint32_t position, uint32_t level, uint32_t* start, uint32_t* end) {
  uint32_t i = 0;
  QRESULT result = FindIndex(position, &i);
  if (result != kOk) return result;
  DLvcElement e{};
  if (start != nullptr) {
    uint32_t s = i;
    for (;;) {
      result = GetElement(s, &e);
      if (result != kOk) return result;
      // The starting paragraph is exempt, so a row end still belongs to the row it closes: index 6
      // also gives 4 to 6.
      if (s != i && (e.level < level || (e.level == level && (e.flags & kLvcRowEnd)))) {
        ++s;
        break;
      }
      if (s == 0) break;
      --s;
    }
    result = GetAt(s, start, nullptr, nullptr);
    if (result != kOk) return result;
  }
  if (end != nullptr) {
    uint32_t t = i;
    for (;;) {
      result = GetElement(t, &e);
      if (result != kOk) return result;
      if ((e.level == level && (e.flags & kLvcRowEnd)) || t + 1 >= count_) break;
      ++t;
    }
    result = GetAt(t, nullptr, end, nullptr);
  }
  return result;
}

QRESULT DLvc::WidenChangedLevels() {
  if (change_message_ == nullptr || story_map_ == nullptr) return kOk;
  DStoryChangeRecord* record = change_message_->GetRecord(story_map_->GetStory());
  if (record == nullptr || record->list_start == kNone || record->new_end == kNone) return kOk;
  // new_end is exclusive, so the last changed position is one less, with 0 kept from wrapping.
  uint32_t end = record->new_end != 0 ? record->new_end - 1 : 0;
  uint32_t position = 0;
  story_map_->ToDocumentPosition(end, &position);
  DLvcElement e{};
  uint32_t index = 0;
  QRESULT result = FindIndex(position, &index);
  if (result == kOk) result = GetElement(index, &e);
  if (result == kOk) MergeLevel(e.level, false);
  return result;
}

int DLvc::CompareListValues(uint16_t a, uint16_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

QRESULT DLvc::GetListValueAt(DItemList* list, uint32_t index, uint16_t* value) {
  if (value == nullptr) return QRESULT{0x07370004};
  DItemList::Node* node = nullptr;
  QRESULT result = list->GetNodeAt(index, &node);
  if (result == kOk) *value = static_cast<uint16_t>(node->item);
  return result;
}

// Binary search over values in ascending order. On a miss, index is the place where the value
// belongs: for 8 in 3, 7, 9 the search tries 7, then 9, and ends with index 2. The bounds are
// signed because high becomes -1 for an empty list or a value below the first.
bool DLvc::FindListValue(DItemList* list, uint16_t value, uint32_t* index) {
  int64_t low = 0;
  int64_t high = int64_t{list->Count()} - 1;
  while (low <= high) {
    int64_t mid = (low + high) / 2;
    uint16_t v = 0;
    GetListValueAt(list, static_cast<uint32_t>(mid), &v);
    int c = CompareListValues(value, v);
    if (c == 0) {
      *index = static_cast<uint32_t>(mid);
      return true;
    }
    if (c < 0) {
      high = mid - 1;
    } else {
      low = mid + 1;
    }
  }
  *index = static_cast<uint32_t>(low);
  return false;
}

// An equal value is stepped over, so the new one would go after it.
uint32_t DLvc::FindInsertIndex(DItemList* list, uint16_t value) {
  uint32_t index = 0;
  if (FindListValue(list, value, &index)) ++index;
  return index;
}

QRESULT DLvc::InsertListValue(DItemList* list, uint32_t index, uint16_t value) {
  QRESULT result = list->InsertAt(index, value);
  list->ResetCursor();
  return result;
}

// Adds each nonzero list value once, in ascending order and not in document order: 5, 5, 0, 2, 5
// gives 2, 5. Values already in the list are skipped, so a repeated call adds no duplicates.
QRESULT DLvc::CollectListValues(DItemList* list) {
  uint16_t last_seen = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    DLvcElement e{};
    QRESULT result = GetElement(i, &e);
    if (result != kOk) return result;
    // Neighbouring paragraphs often share a value, and this spares the search for them.
    if (e.list_value == 0 || e.list_value == last_seen) continue;
    last_seen = e.list_value;
    uint32_t index = 0;
    if (FindListValue(list, e.list_value, &index)) continue;
    result = InsertListValue(list, index, e.list_value);
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DLvc::DropTable(const DDataObjectContext* context, int32_t kind) {
  if (context == nullptr || context->fib == nullptr) return QRESULT{0x07370004};
  fib_ = context->fib;
  kind_ = kind;
  uint32_t fc = fib_->GetFc(static_cast<uint32_t>(kind));
  uint32_t lcb = fib_->GetLcb(static_cast<uint32_t>(kind));
  // A local cache is used, so the table held in cache_ is not touched.
  DByteCache cache;
  QRESULT result = cache.Init(context->table_stream, context->registry, static_cast<uint32_t>(kind),
                              fc, lcb, lcb, 100);
  if (result != kOk) return modelErrOutOfMemory;
  // An empty table has no bytes to delete and nothing to flush.
  if (lcb != 0) {
    result = cache.Seek(0, 0);
    if (result == kOk) result = cache.DeleteBytes(lcb);
    if (result == kOk) result = cache.FlushWindow();
  }
  kind_ = 93;
  fib_ = nullptr;
  return result;
}

}  // namespace word
