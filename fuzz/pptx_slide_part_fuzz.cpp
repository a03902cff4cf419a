// A slide, layout, master or notes part made of the input (the first byte picks the kind),
// loaded and scanned, its tables made cells, then every shape's text index, paragraph and run properties, list-style
// levels and drawing properties read, and the part's background and text styles: nothing may
// crash, and every text index must be ordered and inside its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/PptxSlidePartInput.h"

using namespace slides;

namespace {

void CheckIndex(const DXmlSlideShape& s) {
  uint32_t previous = 0;
  for (size_t i = 0; i < s.paragraphs.size(); ++i) {
    const DXmlParagraphEntry& p = s.paragraphs[i];
    if ((i > 0 && p.first <= previous) || p.first >= s.text.size() || p.level > 8) std::abort();
    previous = p.first;
  }
  for (size_t i = 0; i < s.runs.size(); ++i) {
    if ((i > 0 && s.runs[i].first <= s.runs[i - 1].first) || s.runs[i].first > s.text.size())
      std::abort();
  }
  if (!s.paragraphs.empty() && s.text.back() != 13) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint32_t kind = 1 + data[0] % 4;
  PptxSlidePartInput input(parttest::Bytes(data + 1, data + size), kind, "pptx-slide-fuzz");
  {
    DXmlSlidePart& part = *input.part;
    if (input.loaded) {
      part.Parse();  // what a broken part read up to its error stays usable
      // Tables laid out as cells, the rows grown by a measure of each cell's text length.
      part.CreateCellShapes(nullptr);
      part.FitTableRows([&](DXmlSlideShape* cell, int32_t* height) {
        const std::u16string* text = nullptr;
        *height = part.GetText(cell, &text) == kOk ? int32_t(text->size() * 40) : 0;
        return QRESULT(kOk);
      });
      for (uint32_t i = 0; i < part.shape_count(); ++i) {
        DXmlSlideShape* s = part.shape(i);
        const std::u16string* text = nullptr;
        if (part.GetText(s, &text) == kOk) CheckIndex(*s);
        for (uint32_t p = 0; p < s->paragraphs.size(); ++p) {
          DPresParaFormat paragraph{};
          DPresRunFormat run{};
          part.ReadParagraphProperties(s, p, &paragraph, &run);
          part.GetListStyleLevel(s, s->paragraphs[p].level, &paragraph, &run);
        }
        for (uint32_t r = 0; r < s->runs.size(); ++r) {
          DPresRunFormat run{};
          part.ReadRunProperties(s, r, &run);
        }
        DShapeRecord record{};
        part.ReadShapeProperties(s, &record);
        DPresRunFormat font{};
        part.ReadFontReference(s, &font);
        DXmlSlideShape* found = nullptr;
        part.FindPlaceholder(s->placeholder_index, s->placeholder_type, &found);
      }
      DShapeRecord background{};
      uint8_t present = 0;
      part.GetBackground(&background, &present, 5760, 4320);
      for (uint32_t level = 0; level < 10; ++level) {
        DPresParaFormat paragraph{};
        DPresRunFormat run{};
        part.GetTitleStyleLevel(level, &paragraph, &run);
        part.GetBodyStyleLevel(level, &paragraph, &run);
      }
    }
  }
  return 0;
}
