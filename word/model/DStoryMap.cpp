/*
 * Converts between document positions and positions in the current story by adding up the story
 * lengths held in the FIB. Story starts are summed anew on each call, while the current story's
 * length is cached, so SetStory and AddToStoryLength have to keep that cache in step with the FIB.
 */
#include "word/model/DStoryMap.h"

#include <algorithm>

#include "word/model/IFib.h"

namespace word {

DStoryMap::DStoryMap(IFib* fib) : fib_(fib), story_(0), length_(fib->GetMainTextLength()) {}

uint32_t DStoryMap::LengthOf(uint32_t story) const {
  switch (story) {
    case 0: return fib_->GetMainTextLength();
    case 1: return fib_->GetFootnoteLength();
    case 2: return fib_->GetHeaderLength();
    case 3: return fib_->GetAnnotationLength();
    case 4: return fib_->GetEndnoteLength();
    case 5: return fib_->GetTextBoxLength();
    case 6: return fib_->GetHeaderTextBoxLength();
    default: return 0;
  }
}

// Story 7 or above gives the sum of all seven lengths, the end of the document.
uint32_t DStoryMap::StoryStart(uint32_t story) const {
  uint32_t sum = 0;
  for (uint32_t s = 0; s < story && s < kStoryCount; ++s) sum += LengthOf(s);
  return sum;
}

void DStoryMap::SetStory(uint32_t story, uint8_t* changed) {
  if (story == story_) {
    if (changed != nullptr) *changed = 0;
    return;
  }
  story_ = story;
  if (changed != nullptr) *changed = 1;
  // A number outside 0 to 6 has no length of its own, so the cached length stays that of the story
  // before.
  if (story < kStoryCount) length_ = LengthOf(story);
}

void DStoryMap::ToDocumentPosition(uint32_t story_position, uint32_t* document_position) const {
  *document_position = story_ < kStoryCount ? story_position + StoryStart(story_) : story_position;
}

void DStoryMap::ToStoryPosition(uint32_t document_position, uint32_t* story_position,
                                uint8_t clamp) const {
  // Signed 64-bit, so a position before the story goes negative and becomes 0 instead of wrapping.
  // With stories of 100 and 20 characters and story 1 current, 110 gives 10, 90 gives 0, and 130
  // gives 30, or 20 when clamped.
  int64_t value = document_position;
  if (story_ < kStoryCount) value -= StoryStart(story_);
  if (value < 0) value = 0;
  if (clamp && value > length_) value = length_;
  *story_position = static_cast<uint32_t>(value);
}

uint32_t DStoryMap::StoryAt(uint32_t document_position) const {
  uint32_t end = 0;
  for (uint32_t s = 0; s < kStoryCount; ++s) {
    end += LengthOf(s);
    // The strict comparison passes over empty stories, whose end equals the one before. Positions
    // past the end fall to story 6.
    if (end > document_position) return s;
  }
  return 6;
}

uint32_t DStoryMap::StoryEnd(uint32_t story) const {
  return StoryStart(std::min(story, kStoryCount - 1) + 1);
}

bool DStoryMap::IsBodyStory(uint32_t story) {
  return story == 0 || story == 1 || story == 3 || story == 4 || story == 5;
}

void DStoryMap::AddToStoryLength(int32_t count) {
  switch (story_) {
    case 0: fib_->AddToMainTextLength(count); break;
    case 1: fib_->AddToFootnoteLength(count); break;
    case 2: fib_->AddToHeaderLength(count); break;
    case 3: fib_->AddToAnnotationLength(count); break;
    case 4: fib_->AddToEndnoteLength(count); break;
    case 5: fib_->AddToTextBoxLength(count); break;
    case 6: fib_->AddToHeaderTextBoxLength(count); break;
    default: break;
  }
  length_ = static_cast<uint32_t>(int64_t{length_} + count);
}

// Despite the document positions going in, both values come back as positions inside the current
// story. Either pointer may be null.
void DStoryMap::ClampToStories(uint32_t* first, uint32_t* second) const {
  if (second != nullptr) *second = std::min(*second, StoryEnd(story_));
  if (first != nullptr) ToStoryPosition(*first, first, 1);
  if (second != nullptr) ToStoryPosition(*second, second, 1);
}

}  // namespace word
