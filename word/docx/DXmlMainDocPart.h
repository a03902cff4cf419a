// DXmlMainDocPart: the main document part, holding the main text (story 0, read from
// "w:body", in slices when a byte limit is given) and the text boxes anchored in it (story 5,
// each read from its anchor's "w:txbxContent").
#pragma once

#include <cstdint>

#include "word/docx/DXmlDomainPart.h"

namespace word {

class DXmlMainDocPart : public DXmlDomainPart {
 public:
  static constexpr uint32_t kBufferSize = 32768;
  static constexpr uint32_t kFillPercentage = 80;
  // Where the text-box story plex's element keeps the box's index.
  static constexpr uint32_t kTextBoxIdOffset = 16;
  static constexpr uint32_t kTextBoxElementSize = 24;
  static constexpr uint32_t kClosingTextBox = 0x7FFF7FFF;

  DXmlMainDocPart();
  ~DXmlMainDocPart() override;

  // Stories 0 and 5; any other loads nothing.
  QRESULT ReadStory(DXmlStoryTargets* targets, uint32_t byte_limit, uint8_t* reached_end, uint32_t story);

 private:
  QRESULT ReadTextBoxes(DXmlStoryTargets* targets);
  // A body without a paragraph (empty, or section properties alone) given an empty one, where
  // Word shows it, so that the main story ends with its mark as every story does.
  QRESULT GiveEmptyBodyAParagraph();
};

}  // namespace word
