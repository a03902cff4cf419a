// DWordModelBase: undo and redo of whole user actions.  Each change record of an action marks
// one journal group of every stored object; replaying it asks every object, through the data
// messenger, to undo or redo one group, then the story lengths, the selection and the views'
// change message follow.
#include <algorithm>
#include <memory>

#include "common/GeneralErrors.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/DDataMessenger.h"
#include "word/model/DLvc.h"
#include "word/model/DStoryMap.h"
#include "word/model/DWordModelBase.h"
#include "word/model/DWordState.h"
#include "word/model/EditSupport.h"
#include "word/model/ModelErrors.h"

namespace word {

namespace {

// For these kinds undo and redo leave the story length alone, and redo takes no caret position
// from them.
bool MovesNoText(uint32_t kind) { return kind == kEditFormat || kind == 4; }

// What one replay owns, freed however it ends.
struct Replay {
  // Gathers each replayed change; restoring the selection and filling the change message both read
  // it afterwards.
  std::unique_ptr<DChangeRange[]> table;
  // Null, with a count of 0, unless the replay began with a kEditReplace record.
  std::unique_ptr<DSelectionPair[]> pairs;
  uint32_t count = 0;
  uint32_t story = kStoryNone;
};

// The table, for a replacement the selection as it stands, and an empty selection.
QRESULT BeginReplay(DWordModelBase* model, uint32_t kind, Replay* replay) {
  DChangeRange* table = nullptr;
  QRESULT result = DWordModelBase::CreateChangeRangeTable(&table);
  // Taken over before the result is tested, so that a table handed back along with an error is
  // freed too.
  replay->table.reset(table);
  if (result != kOk) return result;
  if (kind == kEditReplace) {
    DSelectionPair* pairs = nullptr;
    result = model->SaveSelectionPairs(&pairs, &replay->count, &replay->story);
    replay->pairs.reset(pairs);
    if (result != kOk) return result;
  }
  // Comes last, since the pairs above have to be saved from the selection before it is emptied.
  return model->ClearSelection();
}

}  // namespace

// Walks the change journal backwards from the newest record to the one flagged kChangeGroupBegin,
// undoing one group of every object per record. With no edit to undo it returns kOk and changes
// nothing. An error skips the remaining steps up to the clean-up of the message and the record,
// and MarkSessionWhole is reached only on success.
QRESULT DWordModelBase::Undo() {
  QRESULT result = EndChangeIfOpen();
  if (result != kOk) return result;
  DWordState* state = GetWordState();
  DDataMessenger* messenger = GetDataMessenger();
  if (state == nullptr || messenger == nullptr || change_journal_ == nullptr) return kOk;
  if (state->GetCurrentEditCount() == 0) return kOk;
  result = MarkSessionChanging();
  if (result != kOk) return result;
  change_journal_->ResetRecord();
  result = change_journal_->ReadPrevious();
  if (result != kOk) return result;
  Replay replay;
  const uint32_t last_kind = change_journal_->GetRecord().kind;
  result = BeginReplay(this, last_kind, &replay);
  DChangeRange* table = replay.table.get();
  uint32_t first_kind = last_kind;
  uint32_t first_story = change_journal_->GetRecord().story;
  DSelectionPair range{0, 0};
  // A journal cut short ends the walk at the first change.
  uint32_t guard = state->GetCurrentEditCount();
  // The count taken on entry bounds the walk: with 3 edits made, at most 3 records are replayed,
  // whatever their flags say.
  while (result == kOk && guard-- > 0) {
    const DChangeRecord record = change_journal_->GetRecord();
    // AddToStoryLength below is given no story, so the record's own story has to be selected
    // first.
    result = SelectStory(record.story);
    if (result == kOk) result = messenger->UndoAll();
    if (result == kOk) result = ProcessQueuedMessages();
    if (result != kOk) break;
    if (!MovesNoText(record.kind)) {
      // Undo takes out what was inserted and brings back what was deleted: 5 inserted and 2
      // deleted change the length by -3.
      story_map_->AddToStoryLength(static_cast<int32_t>(record.deleted) -
                                   static_cast<int32_t>(record.inserted));
    }
    AddChangeToRangeTable(record.story, record.kind, kRangeUndo, table);
    if (record.kind == kEditReplace && record.start != kNoStart) {
      // Worked out in 64 bits because the result can fall below zero: start 1 with 4 deleted and
      // none inserted gives -3, which is then raised to 0. Start 100 with 5 inserted and 2 deleted
      // gives 103.
      const int64_t after = int64_t{record.start} + record.inserted - record.deleted;
      uint32_t end = 0;
      story_map_->ToStoryPosition(static_cast<uint32_t>(std::max<int64_t>(after, 0)), &end, 1);
      // In that second example the saved pairs are shifted by -3, measured from 103 once it is
      // turned into a story position.
      ShiftSavedPairs(replay.pairs.get(), replay.count, replay.story, end, record.story,
                      static_cast<int32_t>(record.deleted) - static_cast<int32_t>(record.inserted));
    }
    // Overwritten on each step, so after a backward walk these hold the earliest record of the
    // action.
    first_kind = record.kind;
    first_story = record.story;
    if ((record.flags & kChangeGroupBegin) || state->GetCurrentEditCount() == 0) {
      // Fills range, which the change message needs further down.
      result = RestoreSelectionAfterUndo(record.story, record.kind, table, replay.count,
                                         replay.pairs.get(), &range);
      break;
    }
    change_journal_->ResetRecord();
    result = change_journal_->ReadPrevious();
  }
  if (result == kOk) result = ForgetCachedRanges();
  if (result == kOk && change_message_ != nullptr) {
    change_message_->flags |= kChangeUndoRedo;
    // A replacement or field change asks for everything to be laid out again and passes no range;
    // other kinds describe their extent from the table.
    if (first_kind == kEditReplace || first_kind == kEditField) {
      change_message_->edit_kind = first_kind;
      change_message_->flags |= kChangeRelayoutAll;
    } else {
      FillDataChangeFromTable(first_story, first_kind, range, 0, table);
      DLvc* cache = GetLevelCache();
      if (cache != nullptr) result = cache->WidenChangedLevels();
    }
  }
  if (result == kOk) result = PostDataChange();
  // Done after a failure as well, so that the undo flags do not carry over into the next change's
  // message.
  if (change_message_ != nullptr) change_message_->Reset();
  change_journal_->ResetRecord();
  if (result == kOk) result = MarkSessionWhole();
  return result;
}

// The mirror of Undo: walks forward from the next record to the one flagged kChangeGroupEnd.
// Nothing is left to redo once the current edit count has reached the maximum, and the call then
// returns kOk.
QRESULT DWordModelBase::Redo() {
  QRESULT result = EndChangeIfOpen();
  if (result != kOk) return result;
  DWordState* state = GetWordState();
  DDataMessenger* messenger = GetDataMessenger();
  if (state == nullptr || messenger == nullptr || change_journal_ == nullptr) return kOk;
  if (state->GetCurrentEditCount() >= state->GetMaximumEditCount()) return kOk;
  result = MarkSessionChanging();
  if (result != kOk) return result;
  change_journal_->ResetRecord();
  result = change_journal_->ReadNext();
  if (result != kOk) return result;
  Replay replay;
  // Going forward, the first record read already gives the action's first kind and story, so they
  // are fixed here and not updated in the loop.
  const uint32_t first_kind = change_journal_->GetRecord().kind;
  const uint32_t first_story = change_journal_->GetRecord().story;
  result = BeginReplay(this, first_kind, &replay);
  DChangeRange* table = replay.table.get();
  // Read before RedoAll runs, because restoring the selection needs the count from before the
  // replay.
  const uint32_t edit_before = state->GetCurrentEditCount();
  uint32_t last_kind = first_kind;
  // Stays kNone when no record of the first story moved text.
  DSelectionPair caret{kNone, kNone};
  DSelectionPair range{0, 0};
  while (result == kOk) {
    const DChangeRecord record = change_journal_->GetRecord();
    result = SelectStory(record.story);
    if (result == kOk) result = messenger->RedoAll();
    if (result == kOk) result = ProcessQueuedMessages();
    if (result != kOk) break;
    if (!MovesNoText(record.kind)) {
      story_map_->AddToStoryLength(static_cast<int32_t>(record.inserted) -
                                   static_cast<int32_t>(record.deleted));
    }
    // The last such record wins. Start 10 with 4 inserted and 1 deleted puts the caret at 13,
    // before conversion to a story position.
    if (record.story == first_story && !MovesNoText(record.kind) && record.start != kNoStart) {
      const int64_t after = int64_t{record.start} + record.inserted - record.deleted;
      uint32_t at = 0;
      story_map_->ToStoryPosition(static_cast<uint32_t>(std::max<int64_t>(after, 0)), &at, 1);
      caret = {at, at};
    }
    AddChangeToRangeTable(record.story, record.kind, kRangeRedo, table);
    if (record.kind == kEditReplace && record.start != kNoStart) {
      // Redo measures the shift from the record's start itself, where undo uses the position after
      // the change: start 100 with 5 inserted and 2 deleted shifts the pairs by +3 from 100.
      uint32_t start = 0;
      story_map_->ToStoryPosition(record.start, &start, 1);
      ShiftSavedPairs(replay.pairs.get(), replay.count, replay.story, start, record.story,
                      static_cast<int32_t>(record.inserted) - static_cast<int32_t>(record.deleted));
    }
    last_kind = record.kind;
    // The maximum also ends the walk, so a group without its end flag does not read past the last
    // edit.
    if ((record.flags & kChangeGroupEnd) ||
        state->GetCurrentEditCount() >= state->GetMaximumEditCount()) {
      // The loop may have left another story selected, while the selection is restored in the
      // first one.
      result = SelectStory(first_story);
      if (result == kOk) {
        result = RestoreSelectionAfterRedo(edit_before, first_story, first_kind, table,
                                           replay.count, replay.pairs.get(), &caret, &range);
      }
      break;
    }
    change_journal_->ResetRecord();
    result = change_journal_->ReadNext();
  }
  if (result == kOk) result = ForgetCachedRanges();
  if (result == kOk && change_message_ != nullptr) {
    change_message_->flags |= kChangeUndoRedo;
    if (last_kind == kEditReplace || last_kind == kEditField) {
      change_message_->edit_kind = first_kind;
      change_message_->flags |= kChangeRelayoutAll;
    } else {
      FillDataChangeFromTable(first_story, first_kind, range, 1, table);
    }
  }
  if (result == kOk) result = PostDataChange();
  // Clears the message whether or not it was posted, as in Undo.
  if (change_message_ != nullptr) change_message_->Reset();
  change_journal_->ResetRecord();
  if (result == kOk) result = MarkSessionWhole();
  return result;
}

}  // namespace word
