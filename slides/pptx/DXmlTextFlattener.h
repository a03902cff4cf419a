// DXmlTextFlattener: the outline and notes lists of an Open XML presentation without a slide
// object per slide.  A light slide part run over one slide's (or notes page's) part after
// another: it reads the shape tree alone, picks the title, subtitle and body placeholders (the
// body placeholder of a notes page), reads their text and appends one entry per text to the
// views' list; a slide's title goes to the package model's title cache.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/DItemList.h"
#include "slides/pptx/DXmlSlidePart.h"

class IQrnStream;

namespace slides {

// A tokenizer's input over bytes in memory (DXmlTokenizer::Start(ReadBytesSource, &source)).
struct DXmlBytesSource {
  const std::string* bytes;
  size_t at;
};
QRESULT ReadBytesSource(void* context, uint32_t wanted, uint8_t* buffer, uint32_t* count);
// An element name without its prefix is name.
bool LocalNameIs(const DXmlToken& token, std::string_view name);

// Everything the stream holds, read from its start; its position is put back, so that a part
// in use by a loaded slide reads on where it was.
QRESULT ReadWholeStream(IQrnStream* stream, std::string* bytes);

// The package model's slide titles, by slide id.
class IXmlTitleCache {
 public:
  virtual ~IXmlTitleCache() = default;
  // The text (one paragraph mark after each paragraph) replaces the id's title.
  virtual QRESULT SetTitle(uint32_t id, const std::u16string& text) = 0;
  // 0x07372C07 when the id has no title.
  virtual QRESULT FindTitle(uint32_t id, const std::u16string** text) = 0;
};

class DXmlTextFlattener : public DXmlSlidePart {
 public:
  enum : uint32_t { kModeSlide = 1, kModeNotes = 4 };

  DXmlTextFlattener() = default;
  ~DXmlTextFlattener() override;

  // Binds the flattener to one slide's part stream (not owned; read whole, its position kept);
  // titles go to the sink when there is one.  One flattener serves every slide of a pass.
  QRESULT Init(int32_t slide_id, uint16_t slide_index, IQrnStream* stream, IXmlTitleCache* sink,
               uint32_t mode);
  // Appends the slide's entries (DFlatEntry records allocated with new) to the list.
  QRESULT Flatten(DItemList* list);
  // The notes entry of a slide without a notes page.
  QRESULT AddEmptyNotes(DItemList* list);

 private:
  QRESULT BindBytes();
  void Unbind();
  QRESULT ReadShapeTree();
  QRESULT ReadTree(DXmlReadContext* context, int32_t depth, uint32_t nesting, bool grouped);
  QRESULT Pick(std::vector<uint32_t>* blocks);
  QRESULT Append(DItemList* list, uint16_t block, uint32_t number, uint32_t length);

  IQrnStream* stream_ = nullptr;
  IXmlTitleCache* sink_ = nullptr;
  int32_t slide_id_ = 0;
  uint16_t slide_index_ = 0;
  std::vector<uint32_t> picked_;
  uint32_t title_ = 0x7FFE7FFE;
  std::string bytes_;
  IQrnShiftStream* memory_ = nullptr;
};

}  // namespace slides
