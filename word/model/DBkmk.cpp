/*
 * Keeps bookmarks in three tables: start positions, end positions and names. A start and its name
 * share an index, while the start's element stores in `partner` the index of its end, because ends
 * are ordered separately. DBkmkMgr edits the tables together so that indexes and partners keep
 * agreeing, and stops at the first failing step. DBkmk adds its own shift rules to the position
 * plex, plus a list of fixes: positions logged during a deletion whose final values are written
 * back into the journal when the change ends.
 */
#include "word/model/DBkmk.h"

#include <new>

#include "word/model/DChangeJournal.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/DStoryMap.h"
#include "word/model/IFib.h"
#include "word/model/ModelErrors.h"

namespace word {

namespace {

const uint8_t* Bytes(const DBkfElement& e) { return reinterpret_cast<const uint8_t*>(&e); }
uint8_t* Bytes(DBkfElement* e) { return reinterpret_cast<uint8_t*>(e); }

}  // namespace

// ---- The position plexes ----

QRESULT DBkmk::FixUpAfterLoad() {
  if (count_ == 0) return kOk;
  // Bookmark kinds cover the text of the whole document, other kinds only the main text, so the
  // closing position is measured against different lengths.
  uint32_t length = IsBookmarkKind(kind_) ? fib_->GetTotalLength() : fib_->GetMainTextLength();
  uint32_t end = 0;
  QRESULT result = GetAt(count_, &end, nullptr);
  // The entry at index count_ is the closing position and must be length + 2: for 100 characters,
  // 102. It is rewritten only when it differs.
  if (result == kOk && end != length + 2) result = SetEndPosition(length + 2);
  return result;
}

QRESULT DBkmk::OnChangeEnd() {
  // Fixes go into the journal before the base class ends the change. The list is emptied even on
  // failure, since its record offsets mean nothing to the next change.
  QRESULT result = ApplyPositionFixes();
  fixes_.clear();
  if (result == kOk) result = DPlex::OnChangeEnd();
  return result;
}

QRESULT DBkmk::ShiftFrom(uint32_t position, int32_t distance) {
  // For bookmark kinds the base shift begins one past the position, so a shift at 10 is passed on
  // as 11. Other kinds shift from 10 itself, and pending fixes aimed at 10 move too.
  if (IsBookmarkKind(kind_)) return DPointPlex::ShiftFrom(position + 1, distance);
  ShiftPositionFixes(position, distance);
  return DPointPlex::ShiftFrom(position, distance);
}

QRESULT DBkmk::InsertAt(uint32_t index, uint32_t position, const uint8_t* element) {
  // The message is optional. Its flag is set before the insertion is tried, so it stays set even
  // if that fails.
  if (change_message_ != nullptr) change_message_->flags |= kChangeBookmarks;
  return DPointPlex::InsertAt(index, position, element);
}

QRESULT DBkmk::RemoveAt(uint32_t index) {
  if (change_message_ != nullptr) change_message_->flags |= kChangeBookmarks;
  return DPointPlex::RemoveAt(index);
}

QRESULT DBkmk::ShiftAtAndApply(uint32_t position, int32_t distance) {
  // Only a growing shift starts one later; a negative distance uses the position unchanged, for
  // every kind.
  if (IsBookmarkKind(kind_) && distance > 0) {
    return DPointPlex::ShiftAtAndApply(position + 1, distance);
  }
  return DPointPlex::ShiftAtAndApply(position, distance);
}

QRESULT DBkmk::RenumberPartners(uint32_t index, uint8_t decrement) {
  for (uint32_t i = 0; i < count_; ++i) {
    DBkfElement e{};
    QRESULT result = GetAt(i, nullptr, Bytes(&e));
    if (result != kOk) return result;
    // Partners below the index, including the -1 of an unmatched start, stay as they are. When
    // decrementing from 3, partners 2, 3, 4 become 2, 2, 3; the old 3 belongs to the bookmark that
    // RemoveBookmark is about to delete.
    if (e.partner < static_cast<int32_t>(index)) continue;
    DBkfElement changed = e;
    changed.partner = static_cast<int16_t>(e.partner + (decrement ? -1 : 1));
    result = SetAt(i, nullptr, Bytes(changed));
    if (result == kOk) result = LogChange(i, Bytes(e), Bytes(changed), 0);
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DBkmk::AddPositionFix(uint32_t old_position, uint32_t index, uint32_t new_position,
                              uint32_t limit) {
  if (old_position > limit) return kOk;
  // Each entry has at most one fix. A later call only retargets it while its new position still
  // equals the limit: after RecordFixesAt(20), collapsing 10 to 20 turns the stored 20 into 10
  // without logging a second record.
  for (Fix& fix : fixes_) {
    if (fix.index != index) continue;
    if (fix.new_position == limit) fix.new_position = new_position;
    return kOk;
  }
  // The record must be logged first, because the journal position read afterwards locates it. At
  // offset 200 the fix stores 186, and ApplyPositionFixes later writes at 195, inside the record
  // just logged.
  QRESULT result = LogPositions(kPlexPositionChanged, index, old_position, new_position);
  uint32_t offset = 0;
  if (result == kOk) result = journal_->GetPosition(&offset);
  if (result != kOk) return result;
  uint32_t bound = limit;
  const DChangeRecord& record = change_journal_->GetRecord();
  // The bound caps how far later shifts may push the new position. It is the limit, or the change
  // record's start if that is known and larger.
  if (record.start != kNoStart && record.start > bound) bound = record.start;
  try {
    fixes_.push_back(Fix{offset - 14, index, bound, old_position, new_position});
  } catch (const std::bad_alloc&) {
    return modelErrOutOfMemory;
  }
  return kOk;
}

QRESULT DBkmk::CollapseRange(uint32_t start, uint32_t end) {
  uint8_t found = 0;
  uint32_t i = 0;
  QRESULT result = FindFirstAt(start, &found, &i);
  if (result != kOk || !found) return result;
  // Entries after start and up to and including end move to start. For 10 to 20, entries at 12 and
  // 20 become 10, and one at 21 ends the loop, which relies on ascending positions. Since all land
  // on the same value, the order survives.
  for (; i < count_; ++i) {
    uint32_t p = 0;
    result = GetAt(i, &p, nullptr);
    if (result != kOk) return result;
    if (p > end) break;
    if (p > start) {
      result = SetAt(i, &start, nullptr);
      if (result == kOk) result = AddPositionFix(p, i, start, end);
    } else if (p == start && !IsBookmarkKind(kind_)) {
      result = AddPositionFix(start, i, start, end);
    }
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DBkmk::RecordFixesAt(uint32_t position) {
  for (uint32_t i = 0; i < count_; ++i) {
    uint32_t p = 0;
    QRESULT result = GetAt(i, &p, nullptr);
    if (result != kOk) return result;
    if (p == position) {
      // Old position, new position and limit are all equal here, which marks the fix as not yet
      // retargeted for AddPositionFix.
      result = AddPositionFix(position, i, position, position);
      if (result != kOk) return result;
    }
  }
  return kOk;
}

void DBkmk::ShiftPositionFixes(uint32_t position, int32_t distance) {
  for (Fix& fix : fixes_) {
    if (fix.index == kNone || fix.new_position != position) continue;
    // The sum is done in 64 bits so a negative distance cannot wrap, then held between 0 and the
    // bound: 10 shifted by 15 with bound 20 gives 20.
    int64_t moved = int64_t{fix.new_position} + distance;
    if (moved > fix.bound) moved = fix.bound;
    if (moved < 0) moved = 0;
    fix.new_position = static_cast<uint32_t>(moved);
  }
}

void DBkmk::OnEntryRemoved(uint32_t index) {
  for (Fix& fix : fixes_) {
    if (fix.index == kNone) continue;
    // A removed entry's fix loses its index but stays in the list, because its journal record must
    // still be patched. Removing entry 3 turns a fix for 5 into one for 4 and leaves one for 2
    // alone.
    if (fix.index == index) {
      fix.index = kNone;
    } else if (fix.index > index) {
      --fix.index;
    }
  }
}

QRESULT DBkmk::ApplyPositionFixes() {
  if (!journal_open_ || fixes_.empty()) return kOk;
  uint32_t back = 0;
  QRESULT result = journal_->GetPosition(&back);
  for (const Fix& fix : fixes_) {
    if (result != kOk) break;
    result = journal_->SeekTo(fix.record_offset + 9);
    if (result == kOk) result = journal_->WriteUInt32(fix.new_position);
  }
  // The journal returns to its former position even if writing a fix failed, so later writing
  // resumes there. An earlier error takes precedence over the result of this seek.
  QRESULT returned = journal_->SeekTo(back);
  return result != kOk ? result : returned;
}

// ---- The manager ----

template <class Call>
QRESULT DBkmkMgr::ForAll(Call call, bool require_all) {
  // With require_all, a missing table fails the call before any table is touched; without it,
  // missing tables are skipped.
  if (require_all && (first_ == nullptr || last_ == nullptr || names_ == nullptr)) {
    return 0x07370003;
  }
  QRESULT result = kOk;
  if (first_ != nullptr) result = call(static_cast<DDataObject*>(first_.get()));
  if (result == kOk && last_ != nullptr) result = call(static_cast<DDataObject*>(last_.get()));
  if (result == kOk && names_ != nullptr) result = call(static_cast<DDataObject*>(names_.get()));
  return result;
}

QRESULT DBkmkMgr::CloseStorage(uint8_t d) {
  // Missing tables are tolerated so that closing also works when Load never ran or could not
  // allocate everything.
  return ForAll([&](DDataObject* o) { return o->CloseStorage(d); }, false);
}
QRESULT DBkmkMgr::Flush() { return ForAll([](DDataObject* o) { return o->Flush(); }, true); }
QRESULT DBkmkMgr::FixUpAfterLoad() {
  return ForAll([](DDataObject* o) { return o->FixUpAfterLoad(); }, true);
}
QRESULT DBkmkMgr::OnChangeStart() {
  return ForAll([](DDataObject* o) { return o->OnChangeStart(); }, true);
}
QRESULT DBkmkMgr::OnChangeEnd() {
  return ForAll([](DDataObject* o) { return o->OnChangeEnd(); }, true);
}
QRESULT DBkmkMgr::Undo() { return ForAll([](DDataObject* o) { return o->Undo(); }, true); }
QRESULT DBkmkMgr::Redo() { return ForAll([](DDataObject* o) { return o->Redo(); }, true); }
QRESULT DBkmkMgr::FlushFile() {
  return ForAll([](DDataObject* o) { return o->FlushFile(); }, true);
}
QRESULT DBkmkMgr::ClearJournal() {
  return ForAll([](DDataObject* o) { return o->ClearJournal(); }, true);
}
QRESULT DBkmkMgr::TruncateJournal() {
  return ForAll([](DDataObject* o) { return o->TruncateJournal(); }, true);
}
QRESULT DBkmkMgr::OnShift(uint32_t position, int32_t distance, IQrnShiftStream* stream) {
  return ForAll([&](DDataObject* o) { return o->OnShift(position, distance, stream); }, false);
}

QRESULT DBkmkMgr::Load(const DDataObjectContext* context, ITextBoxBoundsHelper* helper,
                       uint8_t open_xml) {
  if (context == nullptr) return 0x07370004;
  change_journal_ = context->change_journal;
  story_map_ = context->story_map;
  helper_ = helper;
  first_.reset(new (std::nothrow) DBkmk());
  last_.reset(new (std::nothrow) DBkmk());
  names_.reset(new (std::nothrow) DSttbfBkmk());
  // All three objects must exist before any is loaded. If a table's own load fails, the objects
  // stay allocated, so later ForAll calls still reach them.
  if (first_ == nullptr || last_ == nullptr || names_ == nullptr) return modelErrOutOfMemory;
  QRESULT result = first_->Load(context, open_xml ? 108 : 22);
  if (result == kOk) result = last_->Load(context, open_xml ? 109 : 23);
  if (result == kOk) result = names_->Load(context, open_xml ? 111 : 21);
  return result;
}

QRESULT DBkmkMgr::GetName(uint32_t index, VString* name) {
  if (index >= GetCount()) return modelErrNotInTable;
  return names_->GetString(index, name);
}

QRESULT DBkmkMgr::FindByName(const VString& name, uint32_t* index) {
  if (names_ == nullptr) return modelErrNoBookmark;
  return names_->FindString(name, index);
}

QRESULT DBkmkMgr::GetRange(uint32_t index, uint32_t* first, uint32_t* last) {
  if (index >= GetCount()) return modelErrNotInTable;
  DBkfElement e{};
  uint32_t s = 0;
  QRESULT result = first_->GetAt(index, &s, Bytes(&e));
  if (result != kOk) return result;
  // A start whose end is not known has partner -1; it is reported as not in the table instead of
  // indexing the end plex.
  if (e.partner < 0 || static_cast<uint32_t>(e.partner) >= last_->GetCount()) {
    return modelErrNotInTable;
  }
  uint32_t t = 0;
  result = last_->GetAt(static_cast<uint32_t>(e.partner), &t, nullptr);
  if (result != kOk) return result;
  // Outputs are written only after both reads succeed, and either pointer may be null, as
  // DeleteRange uses it.
  if (first != nullptr) *first = s;
  if (last != nullptr) *last = t;
  return kOk;
}

QRESULT DBkmkMgr::Add(uint32_t first, uint32_t last, const VString& name) {
  // Partners are 16-bit signed. Stopping at 0x7FFF bookmarks keeps the highest end index at
  // 0x7FFE, so renumbering cannot overflow.
  if (GetCount() >= 0x7FFF) return modelErrNotInTable;
  uint32_t i = 0;
  uint32_t j = 0;
  // Start and end slots are searched separately. Adding 20 to 30 to a table holding only 10 to 50
  // gives i = 1 and j = 0, so the old partner becomes 1 and the new one is 0.
  QRESULT result = first_->FindAfter(first, &i, nullptr);
  if (result == kOk) result = last_->FindAfter(last, &j, nullptr);
  if (result == kOk && names_->GetCount() == 0) {
    result = names_->CreateEmptyTable(1);
    if (result == kOk) result = first_->CreateEmptyTable();
    if (result == kOk) result = last_->CreateEmptyTable();
    i = 0;
    j = 0;
  }
  // Existing partners are raised before the new start goes in; otherwise its own partner j would
  // be raised as well.
  if (result == kOk) result = first_->RenumberPartners(j, 0);
  DBkfElement e{static_cast<int16_t>(j), 0};
  if (result == kOk) result = first_->InsertAt(i, first, Bytes(e));
  if (result == kOk) result = last_->InsertAt(j, last, nullptr);
  if (result == kOk) result = names_->InsertString(i, name, 1);
  if (result == kOk) result = first_->LogInsert(i, first, Bytes(e));
  if (result == kOk) result = last_->LogInsert(j, last, nullptr);
  return result;
}

QRESULT DBkmkMgr::Rename(uint32_t index, const VString& name) {
  if (index >= GetCount()) return modelErrNotInTable;
  // Removing and inserting at the same index keeps the name aligned with its start, so the
  // position plexes need no change.
  QRESULT result = names_->RemoveString(index, 1);
  if (result == kOk) result = names_->InsertString(index, name, 1);
  return result;
}

QRESULT DBkmkMgr::RemoveBookmark(uint32_t index, bool track_fixes) {
  DBkfElement e{};
  uint32_t s = 0;
  uint32_t t = 0;
  // The element and both positions are read before anything changes, because the delete records at
  // the end need the old values, including the partner before renumbering.
  QRESULT result = first_->GetAt(index, &s, Bytes(&e));
  if (result != kOk) return result;
  if (e.partner < 0 || static_cast<uint32_t>(e.partner) >= last_->GetCount()) {
    return modelErrNotInTable;
  }
  uint32_t p = static_cast<uint32_t>(e.partner);
  result = last_->GetAt(p, &t, nullptr);
  if (result == kOk) result = first_->RenumberPartners(p, 1);
  if (result == kOk) result = first_->RemoveAt(index);
  // With track_fixes, pending fixes follow the removed index and emptied tables are left for
  // DeleteRange to reset once its loop is done. Without it, each emptied table is reset here.
  if (result == kOk && track_fixes) first_->OnEntryRemoved(index);
  if (result == kOk && !track_fixes && first_->GetCount() == 0) result = first_->ResetPositions();
  if (result == kOk) result = last_->RemoveAt(p);
  if (result == kOk && track_fixes) last_->OnEntryRemoved(p);
  if (result == kOk && !track_fixes && last_->GetCount() == 0) result = last_->ResetPositions();
  if (result == kOk) result = names_->RemoveString(index, 1);
  if (result == kOk && !track_fixes && names_->GetCount() == 0) result = names_->Reset();
  if (result == kOk) result = first_->LogDelete(index, s, Bytes(e));
  if (result == kOk) result = last_->LogDelete(p, t, nullptr);
  return result;
}

QRESULT DBkmkMgr::Remove(uint32_t index) {
  if (index >= GetCount()) return modelErrNotInTable;
  return RemoveBookmark(index, false);
}

QRESULT DBkmkMgr::ShiftFrom(uint32_t position, int32_t distance) {
  QRESULT result = first_->ShiftFrom(position, distance);
  if (result == kOk) result = last_->ShiftFrom(position, distance);
  return result;
}

bool DBkmkMgr::AtStoryStart(uint32_t position) {
  if (story_map_ == nullptr) return position == 0;
  uint32_t previous = story_map_->GetStory();
  uint32_t story = story_map_->StoryAt(position);
  // The map's current story is switched for the conversion and restored before returning, so
  // callers see no change.
  story_map_->SetStory(story, nullptr);
  uint32_t in_story = 0;
  story_map_->ToStoryPosition(position, &in_story, 1);
  bool at_start = in_story == 0;
  // In stories 5 and 6 the start of a single text box counts as a start too. If the helper fails,
  // the answer stays false.
  if (!at_start && (story == 5 || story == 6) && helper_ != nullptr) {
    uint32_t start = 0;
    uint32_t end = 0;
    if (helper_->GetTextBoxBounds(position, &start, &end) == kOk && start == position) {
      at_start = true;
    }
  }
  story_map_->SetStory(previous, nullptr);
  return at_start;
}

QRESULT DBkmkMgr::DeleteRange(uint32_t start, uint32_t end) {
  if (GetCount() == 0) return kOk;
  uint8_t found = 0;
  uint32_t i = 0;
  QRESULT result = first_->FindFirstAt(start, &found, &i);
  if (result != kOk) return result;
  while (found && i < first_->GetCount()) {
    uint32_t s = 0;
    uint32_t e = 0;
    result = first_->GetAt(i, &s, nullptr);
    if (result != kOk) return result;
    if (s > end) break;
    result = GetRange(i, nullptr, &e);
    if (result != kOk) return result;
    // For a deletion from 10 to 20, bookmarks 10 to 15 and 10 to 20 go, as does an empty one at
    // 15. An empty one at 10 goes only at a story start, one at 20 stays, and 12 to 25 survives
    // with its start collapsed to 10.
    bool remove = (start <= s && e <= end && s != e) || (start < s && s == e && e < end) ||
                  (start == s && s == e && AtStoryStart(s));
    if (remove) {
      result = RemoveBookmark(i, true);
      if (result != kOk) return result;
      // The next bookmark has slid into index i, so i must not advance.
      continue;
    }
    ++i;
  }
  if (GetCount() == 0) {
    result = first_->ResetPositions();
    if (result == kOk) result = last_->ResetPositions();
    if (result == kOk) result = names_->Reset();
    return result;
  }
  result = first_->CollapseRange(start, end);
  if (result == kOk) result = last_->CollapseRange(start, end);
  for (DBkmk* plex : {first_.get(), last_.get()}) {
    uint8_t at = 0;
    uint32_t index = 0;
    // This search follows the collapse, which has already moved entries up to end, so that they
    // are not shifted twice. The shift is start minus end, -10 for 10 to 20, computed in 64 bits
    // to avoid unsigned wraparound.
    if (result == kOk) result = plex->FindFirstAt(end, &at, &index);
    if (result == kOk && at) {
      result = plex->AddPendingShift(index, static_cast<int32_t>(int64_t{start} - end));
    }
  }
  return result;
}

QRESULT DBkmkMgr::AddStart(uint32_t position, const VString& name) {
  // The second value is a provisional closing position; DropUnmatched sets the real one. Entries
  // are appended rather than sorted in, so callers must add them in ascending order.
  uint32_t positions[2] = {position, position + 1};
  DBkfElement e{-1, 0};
  QRESULT result = first_->AppendEntries(1, positions, Bytes(e));
  // Both tests are needed: a table that exists but holds no names must not be created again.
  if (result == kOk && names_->GetCount() == 0 && names_->GetTableLength() == 0) {
    result = names_->CreateEmptyTable(1);
  }
  if (result == kOk) result = names_->InsertString(names_->GetCount(), name, 0);
  return result;
}

QRESULT DBkmkMgr::AddEnd(uint32_t position, uint32_t start_index) {
  uint32_t positions[2] = {position, position + 1};
  QRESULT result = last_->AppendEntries(1, positions, nullptr);
  DBkfElement e{};
  if (result == kOk) result = first_->GetAt(start_index, nullptr, Bytes(&e));
  if (result != kOk) return result;
  // The end just appended is the last entry, so its index becomes the partner and replaces the -1
  // set by AddStart.
  e.partner = static_cast<int16_t>(last_->GetCount() - 1);
  return first_->SetAt(start_index, nullptr, Bytes(e));
}

QRESULT DBkmkMgr::DropUnmatched(uint32_t end_position) {
  QRESULT result = first_->SetEndPosition(end_position);
  if (result == kOk) result = last_->SetEndPosition(end_position);
  uint32_t i = 0;
  while (result == kOk && i < first_->GetCount()) {
    DBkfElement e{};
    result = first_->GetAt(i, nullptr, Bytes(&e));
    if (result != kOk) break;
    if (e.partner != -1) {
      ++i;
      continue;
    }
    // Partners index the end plex, which is untouched here, so no renumbering is needed. Start
    // indexes do move down, so this must run after the last AddEnd.
    result = first_->RemoveAt(i);
    if (result == kOk) result = names_->RemoveString(i, 0);
  }
  return result;
}

}  // namespace word
