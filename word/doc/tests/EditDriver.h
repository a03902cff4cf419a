// Edits through IModel for the binary model's tests: the selection set as the view sets it,
// text typed or deleted as the keys do, and every story's text at once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "word/model/DSelection.h"
#include "word/model/IModel.h"

namespace word {
namespace edittest {

// The selection of a story (story positions), through the model's selection changer.
QRESULT Select(IModel* model, uint32_t story, const std::vector<DSelectionPair>& pairs);
// IModel::InsertText of a text (empty: a deletion, backwards unless the flags say forward).
QRESULT Type(IModel* model, const std::u16string& text, uint32_t flags = 0);
uint32_t StoryLength(IModel* model, uint32_t story);
// The whole text of every story.
std::array<std::u16string, 7> EditedStories(IModel* model);

}  // namespace edittest
}  // namespace word
