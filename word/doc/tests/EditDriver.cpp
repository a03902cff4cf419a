#include "word/doc/tests/EditDriver.h"

#include "common/GeneralErrors.h"
#include "common/VString.h"

namespace word {
namespace edittest {

QRESULT Select(IModel* model, uint32_t story, const std::vector<DSelectionPair>& pairs) {
  ISelectionChanger* changer = model->GetSelectionChanger();
  if (changer == nullptr) return generalErrNULLPointer;
  return changer->ChangeSelection(story, static_cast<uint32_t>(pairs.size()), pairs.data(), 0,
                                  0x7FFF7FFF, 0x7FFF7FFF);
}

QRESULT Type(IModel* model, const std::u16string& text, uint32_t flags) {
  VString value;
  QRESULT result = value.SetWide(text.c_str(), static_cast<uint32_t>(text.size()), 1);
  return result != kOk ? result : model->InsertText(&value, flags);
}

uint32_t StoryLength(IModel* model, uint32_t story) {
  uint32_t start = 0;
  uint32_t end = 0;
  if (model->GetStoryRange(story, &start, &end) != kOk) return 0;
  return end;
}

std::array<std::u16string, 7> EditedStories(IModel* model) {
  std::array<std::u16string, 7> stories;
  for (uint32_t story = 0; story < 7; ++story) {
    const uint32_t length = StoryLength(model, story);
    VString text;
    if (length == 0 || model->GetText(story, 0, length, &text) != kOk) continue;
    stories[story].assign(text.GetWide(), text.GetLength());
  }
  return stories;
}

}  // namespace edittest
}  // namespace word
