// The word-by-word search for a checker the application supplies (the spelling checker): each
// word of the body stories from the selection on, handed over, selected where the checker
// stops, replaced by the checker's text where it asks, and the search again of the last
// find text.  Both format models search through it.
#include <algorithm>
#include <new>
#include <string>

#include "common/DListenerRegistry.h"
#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/model/DStoryMap.h"
#include "word/model/DWordModelBase.h"
#include "word/model/EditSupport.h"
#include "word/model/ModelErrors.h"
#include "word/model/ModelMessages.h"
#include "word/model/TextQueries.h"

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

QRESULT DWordModelBase::EndWordSearch() {
  uint32_t* state = GetWordSearchState();
  state[kSearchMode] = state[kSearchSavedMode] = kStepIdle;
  state[kSearchNext] = state[kSearchLimit] = state[kSearchFirst] = 0;
  return kOk;
}

QRESULT DWordModelBase::StartWordSearch(IWordChecker* checker, uint32_t* status) {
  if (checker == nullptr || status == nullptr) return generalErrInvalidParameter;
  DSelectionList* selection = GetSelectionList();
  DStoryMap* stories = GetStoryMap();
  if (selection == nullptr || stories == nullptr) return generalErrNotInitialized;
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

QRESULT DWordModelBase::ContinueWordSearch(IWordChecker* checker, uint32_t* status) {
  if (checker == nullptr || status == nullptr) return generalErrInvalidParameter;
  uint32_t* state = GetWordSearchState();
  if (state[kSearchSavedMode] == kStepIdle) return modelErrNoWordSearch;
  state[kSearchMode] = state[kSearchSavedMode];
  return StepToNextWord(checker, status);
}

QRESULT DWordModelBase::StepToNextWord(IWordChecker* checker, uint32_t* status) {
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

QRESULT DWordModelBase::ReadNextWord(uint32_t position, std::u16string* word, uint32_t* first,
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
        if (got == 0) return modelErrBadData;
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

QRESULT DWordModelBase::FindAgain(uint32_t options, IFindProgress* progress, uint32_t* status) {
  VString text;
  QRESULT result = text.Assign(GetStoredFindText());
  return result != kOk ? result : Find(text, options, progress, status);
}

}  // namespace word
