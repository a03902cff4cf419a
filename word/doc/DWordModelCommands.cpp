// The binary model's document commands: which commands can run, replacements as the dialog runs
// them (the model base's), and the notice of an unavailable feature.
#include <algorithm>
#include <new>
#include <string>

#include "common/DListenerRegistry.h"
#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/doc/DWordModel.h"
#include "word/doc/DocErrors.h"
#include "word/model/DLinkTarget.h"
#include "word/model/DStoryMap.h"
#include "word/model/EditSupport.h"
#include "word/model/ModelMessages.h"
#include "word/model/PropertyConversion.h"

namespace word {

// ---- Commands.

QRESULT DWordModel::IsCommandAvailable(uint32_t command, uint32_t* flag) {
  // The null check comes before the write below it. Once the flag is cleared, any early return,
  // failed or not, leaves the command reported as unavailable.
  if (flag == nullptr) return generalErrInvalidParameter;
  *flag = 0;
  DSelectionList* selection = GetSelectionList();
  if (selection == nullptr || GetStoryMap() == nullptr) return generalErrNotInitialized;
  // Undo and redo depend on the edit counts, not on what is selected, so they are answered before
  // the selection is examined. With 3 edits applied of 5 journalled and no edit open, both are
  // available; while an edit is open, undo stays available and redo does not. Without a state both
  // counts are 0, so only an open edit enables undo.
  if (command == kCommandUndo || command == kCommandRedo) {
    DWordState* state = GetWordState();
    const uint32_t applied = state != nullptr ? state->GetCurrentEditCount() : 0;
    const uint32_t journalled = state != nullptr ? state->GetMaximumEditCount() : 0;
    *flag = command == kCommandUndo ? IsEditOpen() || applied > 0
                                    : !IsEditOpen() && applied < journalled;
    return kOk;
  }
  // This relies on the numeric order of the command constants: a value above kCommandFollowLink is
  // an error, not merely unavailable.
  if (command > kCommandFollowLink) return generalErrInvalidParameter;
  const uint32_t count = selection->GetCount();
  if (count == 0) return kOk;
  // Two or more pairs are enough on their own; a single pair must cover something. Anchor 5 with
  // active 5 gives 0, anchor 5 with active 9 gives 1.
  if (command == kCommandCopy || command == kCommandCut) {
    DSelectionPair first{0, 0};
    QRESULT result = selection->GetAt(0, &first, 0);
    if (result != kOk) return result;
    *flag = count >= 2 || first.anchor != first.active;
    return kOk;
  }
  const uint32_t story = selection->GetStory();
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  if (command == kCommandInsertLink || command == kCommandFollowLink) {
    uint32_t field = kNone;
    uint32_t value = 0;
    result = ClassifyLinkSelection(&field, &value);
    if (result != kOk) return result;
    if (command == kCommandInsertLink) {
      const uint32_t kRefused = kLinkSelectionSeveral | kLinkSelectionOtherField |
                                kLinkSelectionRanges | kLinkSelectionNoteEnd;
      *flag = (value & kRefused) == 0;
      return kOk;
    }
    // This is an equality, not a mask test, so one link combined with any other bit cannot be
    // followed. The kNone check keeps an unset field out of ToStory.
    if (value != kLinkSelectionOne || field == kNone) return kOk;
    DLinkTarget link;
    result = GetLinkAt(story, ToStory(field), &link);
    if (result != kOk) return result;
    *flag = link.kind_ == kLinkAddress;
    return kOk;
  }
  DSelectionPair bounds{0, 0};
  result = selection->GetBounds(&bounds);
  if (result != kOk) return result;
  // The active end may precede the anchor, so the bounds are ordered first: anchor 9 and active 4
  // give a start from 4 and an end from 9.
  const uint32_t start = ToDocument(std::min(bounds.anchor, bounds.active));
  const uint32_t end = ToDocument(std::max(bounds.anchor, bounds.active));
  uint32_t table = 0;
  result = ClassifyTableSelection(start, end, nullptr, nullptr, &table);
  if (result != kOk) return result;
  switch (command) {
    case kCommandOutsideTable:
      // Outside tables, or inside one cell, where a new table is nested.
      *flag = table == 0 || ((table & (kTableWithinOne | kTableWithinCell)) ==
                                 (kTableWithinOne | kTableWithinCell) &&
                             (table & kTableLevelsDiffer) == 0);
      break;
    // Unlike the case above, this accepts a selection that spans several cells of one table.
    case kCommandInsideTable:
      *flag = (table & kTableWithinOne) != 0;
      break;
    case kCommandRowsAtEnd:
      *flag = count == 1 && story == kStoryMain && (table & kTableEndInTable) == 0;
      break;
    // Other commands in range succeed with the flag still 0.
    default:
      break;
  }
  return kOk;
}

QRESULT DWordModel::ShowUnavailable() {
  return ShowUnavailableNotice(GetPlatform() != nullptr ? GetPlatform() : platform_);
}

// The argument is ignored, so every value shows the same notice.
QRESULT DWordModel::ShowUnavailable(uint32_t) { return ShowUnavailable(); }

// ---- Find and replace.

QRESULT DWordModel::ReplaceNext(const VString& text, const VString& replacement,
                                uint32_t options, IFindProgress* progress, uint32_t* status,
                                QRESULT* posted) {
  return PreparedReplaceNext(text, replacement, options, progress, status, posted);
}

QRESULT DWordModel::ReplaceAll(const VString& text, const VString& replacement, uint32_t options,
                               IFindProgress* progress, uint32_t* status, QRESULT* posted) {
  return PreparedReplaceAll(text, replacement, options, progress, status, posted);
}

QRESULT DWordModel::EndReplace() { return PreparedEndReplace(); }

}  // namespace word
