// The binary model's document commands: which commands can run, the word-by-word search for a
// checker the application supplies, the .doc side of find and replace, and the notice of an
// unavailable feature.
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

namespace {

// The word-by-word search state of the model base, by index.
enum : uint32_t { kSearchMode = 0, kSearchSavedMode = 1, kSearchNext = 2, kSearchLimit = 3,
                  kSearchFirst = 4 };
// Search modes: inside the selection, to the end of the text, from the start of the text back
// to where the search began, none.
enum : uint32_t { kStepSelection = 0, kStepToEnd = 1, kStepWrapped = 2, kStepIdle = 3 };

// A display run's text is read this many characters at a time.
constexpr uint32_t kWordReadChunk = 512;
constexpr char16_t kFullStop = u'.';
constexpr uint32_t kShowWordValue = 3;

}  // namespace

// ---- Commands.

QRESULT DWordModel::IsCommandAvailable(uint32_t command, uint32_t* flag) {
  if (flag == nullptr) return generalErrInvalidParameter;
  *flag = 0;
  DSelectionList* selection = GetSelectionList();
  if (selection == nullptr || GetStoryMap() == nullptr) return generalErrNotInitialized;
  if (command == kCommandUndo || command == kCommandRedo) {
    DWordState* state = GetWordState();
    const uint32_t applied = state != nullptr ? state->GetCurrentEditCount() : 0;
    const uint32_t journalled = state != nullptr ? state->GetMaximumEditCount() : 0;
    *flag = command == kCommandUndo ? IsEditOpen() || applied > 0
                                    : !IsEditOpen() && applied < journalled;
    return kOk;
  }
  if (command > kCommandFollowLink) return generalErrInvalidParameter;
  const uint32_t count = selection->GetCount();
  if (count == 0) return kOk;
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
    case kCommandInsideTable:
      *flag = (table & kTableWithinOne) != 0;
      break;
    case kCommandRowsAtEnd:
      *flag = count == 1 && story == kStoryMain && (table & kTableEndInTable) == 0;
      break;
    default:
      break;
  }
  return kOk;
}

QRESULT DWordModel::ShowUnavailable() {
  return ShowUnavailableNotice(GetPlatform() != nullptr ? GetPlatform() : platform_);
}

QRESULT DWordModel::ShowUnavailable(uint32_t) { return ShowUnavailable(); }

// ---- The word-by-word search.

QRESULT DWordModel::EndWordSearch() {
  uint32_t* state = GetWordSearchState();
  state[kSearchMode] = state[kSearchSavedMode] = kStepIdle;
  state[kSearchNext] = state[kSearchLimit] = state[kSearchFirst] = 0;
  return kOk;
}

QRESULT DWordModel::StartWordSearch(IWordChecker* checker, uint32_t* status) {
  if (checker == nullptr || status == nullptr) return generalErrInvalidParameter;
  DSelectionList* selection = GetSelectionList();
  DStoryMap* stories = GetStoryMap();
  if (selection == nullptr || stories == nullptr || pieces_ == nullptr) {
    return generalErrNotInitialized;
  }
  const uint32_t story = selection->GetStory() < kStoryCount ? selection->GetStory() : kStoryMain;
  QRESULT result = SelectStory(story);
  DSelectionPair pair{0, 0};
  if (result == kOk && selection->GetCount() != 0) result = selection->GetAt(0, &pair, 1);
  uint32_t text_end = 0;
  if (result == kOk) result = GetFibValue(&text_end);
  if (result != kOk) return result;
  const uint32_t length = stories->GetStoryLength();
  uint32_t start = std::min(pair.anchor, length);
  uint32_t end = std::min(pair.active, length);
  // Whole words: back over the word the start lies in, on over the one the end lies in.
  char16_t c = 0;
  while (start > 0 && GetCharAt(ToDocument(start - 1), &c) == kOk && IsWordCharacter(c, nullptr)) {
    --start;
  }
  if (end > start) {
    while (end < length && GetCharAt(ToDocument(end), &c) == kOk && IsWordCharacter(c, nullptr)) {
      ++end;
    }
  }
  uint32_t* state = GetWordSearchState();
  state[kSearchNext] = state[kSearchFirst] = ToDocument(start);
  const uint32_t document_end = ToDocument(end);
  if (end > start && document_end != text_end) {
    state[kSearchMode] = kStepSelection;
    state[kSearchLimit] = document_end;
  } else {
    state[kSearchMode] = kStepToEnd;
    state[kSearchLimit] = text_end;
  }
  return StepToNextWord(checker, status);
}

QRESULT DWordModel::ContinueWordSearch(IWordChecker* checker, uint32_t* status) {
  if (checker == nullptr || status == nullptr) return generalErrInvalidParameter;
  uint32_t* state = GetWordSearchState();
  if (state[kSearchSavedMode] == kStepIdle) return modelErrNoWordSearch;
  state[kSearchMode] = state[kSearchSavedMode];
  return StepToNextWord(checker, status);
}

QRESULT DWordModel::StepToNextWord(IWordChecker* checker, uint32_t* status) {
  uint32_t* state = GetWordSearchState();
  DStoryMap* stories = GetStoryMap();
  std::u16string word;
  while (state[kSearchNext] < state[kSearchLimit]) {
    uint32_t first = 0;
    uint32_t end = 0;
    bool found = false;
    QRESULT result = ReadNextWord(state[kSearchNext], &word, &first, &end, &found);
    if (result != kOk) return result;
    if (!found) {
      // On at the end of the story (the next story's start).
      state[kSearchNext] = std::max(end, state[kSearchNext] + 1);
      continue;
    }
    if (end > state[kSearchLimit]) break;
    VString text;
    result = text.SetWide(word.data(), static_cast<uint32_t>(word.size()), kVStringUtf16LE);
    if (result != kOk) return result;
    const uint32_t verdict = checker->CheckWord(&text);
    if (verdict != kWordStop && verdict != kWordReplace) {
      state[kSearchNext] = end;
      continue;
    }
    const uint32_t story = stories->StoryAt(first);
    result = SelectStory(story);
    if (result != kOk) return result;
    const DSelectionPair pair{ToStory(first), ToStory(end)};
    result = PostSelectionChange(story, 1, &pair, 0, kNoWindowBound, kNoWindowBound);
    if (result != kOk) return result;
    if (verdict == kWordStop) {
      DShowSelectionMessage* message = new (std::nothrow) DShowSelectionMessage();
      if (message == nullptr) return modelErrOutOfMemory;
      message->value = kShowWordValue;
      DListenerRegistry* registry = GetListenerRegistry();
      result = registry != nullptr ? registry->Broadcast(kShowSelectionChannel, message) : kOk;
      message->Release();
      if (result != kOk) return result;
      state[kSearchNext] = end;
      state[kSearchSavedMode] = state[kSearchMode];
      *status = kWordFound;
      return kOk;
    }
    // The checker's text in the word's place; the walk goes on after it.  Text entry shifts
    // the search's positions itself; they are put where this walk needs them afterwards.
    const uint32_t mode = state[kSearchMode];
    const uint32_t saved = state[kSearchSavedMode];
    const uint32_t limit = state[kSearchLimit];
    const uint32_t begun = state[kSearchFirst];
    result = InsertText(&text, 0);
    if (result != kOk) return result;
    const int64_t change = int64_t{text.GetLength()} - (end - first);
    state[kSearchMode] = mode;
    state[kSearchSavedMode] = saved;
    state[kSearchNext] = first + text.GetLength();
    state[kSearchLimit] = static_cast<uint32_t>(std::max<int64_t>(limit + change, first));
    state[kSearchFirst] =
        begun >= end ? static_cast<uint32_t>(std::max<int64_t>(begun + change, first)) : begun;
  }
  uint32_t text_end = 0;
  QRESULT result = GetFibValue(&text_end);
  if (result != kOk) return result;
  if (state[kSearchMode] == kStepSelection) {
    *status = kWordsOfSelection;
    state[kSearchSavedMode] = kStepToEnd;
    state[kSearchLimit] = text_end;
  } else if (state[kSearchMode] == kStepToEnd && state[kSearchFirst] > 0) {
    *status = kWordsToEnd;
    state[kSearchSavedMode] = kStepWrapped;
    state[kSearchLimit] = state[kSearchFirst];
    state[kSearchNext] = 0;
  } else {
    *status = kWordsAll;
    EndWordSearch();
  }
  return kOk;
}

QRESULT DWordModel::ReadNextWord(uint32_t position, std::u16string* word, uint32_t* first,
                                 uint32_t* end, bool* found) {
  word->clear();
  *found = false;
  DStoryMap* stories = GetStoryMap();
  const uint32_t story = stories->StoryAt(position);
  const uint32_t story_end = stories->StoryEnd(story);
  *end = story_end;
  if (!DStoryMap::IsBodyStory(story) || position >= story_end) return kOk;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  const uint32_t length = stories->GetStoryLength();
  uint32_t p = ToStory(position);
  bool begun = false;
  uint32_t word_start = 0;
  uint32_t word_end = 0;
  // The word ends before p: its trailing full stop dropped, none when nothing is left.
  auto finish = [&]() {
    if (!word->empty() && word->back() == kFullStop) {
      word->pop_back();
      --word_end;
    }
    if (word->empty()) {
      begun = false;
      return false;
    }
    *first = ToDocument(word_start);
    *end = ToDocument(word_end);
    *found = true;
    return true;
  };
  VString chunk;
  while (p < length) {
    uint32_t run_start = 0, run_end = 0, plain = 0;
    result = GetFieldExtentAt(story, p, &run_start, &run_end, &plain);
    if (result != kOk) return result;
    run_end = std::min(std::max(run_end, p + 1), length);
    if (plain) {
      while (p < run_end) {
        const uint32_t count = std::min(kWordReadChunk, run_end - p);
        result = GetText(story, p, count, &chunk);
        if (result != kOk) return result;
        const uint32_t got = chunk.GetLength();
        if (got == 0) return docErrOutsideStory;
        for (uint32_t i = 0; i < got; ++i, ++p) {
          const uint32_t c = chunk.GetCharAt(i);
          uint32_t inner = 0;
          const bool in_word = IsWordCharacter(c, &inner);
          if (begun && !in_word) {
            if (finish()) return kOk;
          } else if (begun) {
            word->push_back(static_cast<char16_t>(c));
            word_end = p + 1;
          } else if (in_word && !inner) {
            begun = true;
            word_start = p;
            word_end = p + 1;
            word->push_back(static_cast<char16_t>(c));
          }
        }
      }
      continue;
    }
    // A field or hidden text: hidden parts are passed over inside a word, a shown field
    // result ends it.
    while (p < run_end) {
      uint32_t shown_start = 0, shown_end = 0, shown = 0;
      result = GetVisibilityAt(story, p, &shown_start, &shown_end, &shown, nullptr);
      if (result != kOk) return result;
      if (shown && begun && finish()) return kOk;
      p = std::min(std::max(shown_end, p + 1), run_end);
    }
  }
  if (begun) finish();
  return kOk;
}

// ---- Find and replace.

QRESULT DWordModel::FindAgain(uint32_t options, IFindProgress* progress, uint32_t* status) {
  VString text;
  QRESULT result = text.Assign(GetStoredFindText());
  return result != kOk ? result : Find(text, options, progress, status);
}

QRESULT DWordModel::PrepareReplace(const VString& text, bool again) {
  DSelectionList* selection = GetSelectionList();
  if (selection == nullptr) return generalErrNotInitialized;
  QRESULT result = SelectStory(selection->GetStory());
  if (result != kOk) return result;
  const uint32_t pending = GetFindState().pending_mode;
  const bool prepare = pending == kFindFromSelection || pending == kFindFromStart;
  if (!again) return prepare ? PrepareFind(text) : kOk;
  if (replacing_ && prepare) return PrepareFind(text);
  // A new replace-all: what was being typed ends, and the selection gives the range.
  result = EndChangeIfOpen();
  return result != kOk ? result : GetFindText(nullptr);
}

QRESULT DWordModel::ReplaceNext(const VString& text, const VString& replacement,
                                uint32_t options, IFindProgress* progress, uint32_t* status,
                                QRESULT* posted) {
  QRESULT result = kOk;
  if (text.GetLength() != 0) {
    result = PrepareReplace(text, false);
    if (result == kOk) {
      result = DWordModelBase::ReplaceNext(text, replacement, options, progress, status, posted);
    }
  }
  replacing_ = false;
  return result;
}

QRESULT DWordModel::ReplaceAll(const VString& text, const VString& replacement, uint32_t options,
                               IFindProgress* progress, uint32_t* status, QRESULT* posted) {
  uint32_t own_status = kFindNotAnywhere;
  if (status == nullptr) status = &own_status;
  if (text.GetLength() == 0) return kOk;
  QRESULT result = PrepareReplace(text, true);
  if (result == kOk) {
    result = DWordModelBase::ReplaceAll(text, replacement, options, progress, status, posted);
  }
  // Stopped at the end of the range or of the text, it can go on in the same edit.
  if (result == kOk && (*status == kFindNotInRange || *status == kFindNotToEnd)) {
    replacing_ = true;
    return kOk;
  }
  replacing_ = false;
  const QRESULT ended = EndChangeIfOpen();
  return result != kOk ? result : ended;
}

QRESULT DWordModel::EndReplace() {
  QRESULT result = replacing_ ? EndChangeIfOpen() : kOk;
  replacing_ = false;
  ResetFindModes();
  return result;
}

}  // namespace word
