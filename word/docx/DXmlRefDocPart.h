// DXmlRefDocPart: a footnotes, endnotes or comments part (stories 1, 4 and 3).  The notes
// referenced from the main text are read in the order of their references, each as one entry
// of the story's text plex; the part is first rewritten into that order when asked.
#pragma once

#include <cstdint>

#include "common/DGrowArray.h"
#include "word/docx/DXmlDomainPart.h"

namespace word {

class DXmlRefDocPart : public DXmlDomainPart {
 public:
  static constexpr uint32_t kBufferSize = 8192;
  static constexpr uint32_t kFillPercentage = 80;
  static constexpr uint32_t kInitialsBytes = 9;
  static constexpr uint32_t kCommentRecordSize = 32;

  DXmlRefDocPart();
  ~DXmlRefDocPart() override;

  QRESULT ReadStory(DXmlStoryTargets* targets, uint32_t byte_limit, uint8_t* reached_end, uint32_t story,
                    uint8_t reorder_first);
  // Rewrites the part so that its notes (or comments) stand in the order of the ids; the
  // separators and everything between the notes keep their places.
  QRESULT ReorderNotes(const DGrowArray* ids, const char* element);
  // The whole note (or comment) whose text is the story range [start, end) removed: its
  // element's bytes, its paragraphs' entries and its characters (a note's text goes with its
  // reference; an element without its paragraphs would not be one the schema allows).
  // 0x73703FF when the range is not exactly the text of one note element.
  QRESULT RemoveNote(uint32_t start, uint32_t end);
};

}  // namespace word
