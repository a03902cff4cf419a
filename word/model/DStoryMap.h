// DStoryMap: the current story and conversions between document positions (all stories in
// FIB order) and positions inside the current story.
#pragma once
#include <cstdint>

namespace word {

class IFib;

constexpr uint32_t kStoryCount = 7;
constexpr uint32_t kNoStory = 7;

class DStoryMap {
 public:
  explicit DStoryMap(IFib* fib);
  void SetStory(uint32_t story, uint8_t* changed);
  uint32_t GetStory() const { return story_; }
  uint32_t GetStoryLength() const { return length_; }
  void ToDocumentPosition(uint32_t story_position, uint32_t* document_position) const;
  void ToStoryPosition(uint32_t document_position, uint32_t* story_position, uint8_t clamp) const;
  uint32_t StoryAt(uint32_t document_position) const;
  uint32_t StoryEnd(uint32_t story) const;
  static bool IsBodyStory(uint32_t story);
  void AddToStoryLength(int32_t count);
  void ClampToStories(uint32_t* first, uint32_t* second) const;
  // The FIB length of a story 0 to 6.
  uint32_t LengthOf(uint32_t story) const;

 private:
  uint32_t StoryStart(uint32_t story) const;
  IFib* fib_;
  uint32_t story_;
  uint32_t length_;
};

}  // namespace word
