// Edits through IModel for the binary model's tests: the selection set as the view sets it,
// text typed or deleted as the keys do, and what the queries answer about every story.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/IListener.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/DSelection.h"
#include "word/model/IModel.h"

namespace word {
namespace edittest {

// The selection of a story (story positions), through the model's selection changer.
QRESULT Select(IModel* model, uint32_t story, const std::vector<DSelectionPair>& pairs);
// IModel::InsertText of a text (empty: a deletion, backwards unless the flags say forward).
QRESULT Type(IModel* model, const std::u16string& text, uint32_t flags = 0);
uint32_t StoryLength(IModel* model, uint32_t story);
// The text of every story up to its final mark.
using Stories = std::array<std::u16string, 7>;
Stories EditedStories(IModel* model);

// What the queries answer: every story's text, the character and paragraph records at every
// position (at most limit positions a story), the bookmarks and the selection.
struct Snapshot {
  Stories texts;
  std::array<std::vector<uint8_t>, 7> runs;
  std::array<std::vector<uint8_t>, 7> paragraphs;
  std::vector<uint32_t> bookmarks;  // story, start, end of each
  uint32_t selection_story = 7;
  std::vector<uint32_t> selection;
};
Snapshot TakeSnapshot(IModel* model, uint32_t limit = 3000);
// The first difference of two snapshots ("" when there is none).
std::string Difference(const Snapshot& a, const Snapshot& b);

// The story records of the data-change messages of channel 2005.
class ChangeRecorder : public IListener {
 public:
  QRESULT Receive(uint32_t channel, IMessage* message) override;
  std::vector<DStoryChangeRecord> records;
  std::vector<uint32_t> flags;
};

}  // namespace edittest
}  // namespace word
