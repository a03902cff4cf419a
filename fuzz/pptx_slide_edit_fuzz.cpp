// Scripts of text edits on a slide part: the input's first byte gives the number of steps,
// each of the next three-byte groups one step (kind, position, length), the rest is the slide
// part.  Each step types letters, markup characters or a surrogate pair, inserts a paragraph
// or line break, deletes a range or changes levels on the part's first shape with text; after
// each the shape's text read again from the edited XML must be the text the step should have
// made, and the index ordered.  Nothing may crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/PptxSlidePartInput.h"

using namespace slides;

namespace {

void CheckIndex(const DXmlSlideShape& s) {
  for (size_t i = 1; i < s.paragraphs.size(); ++i)
    if (s.paragraphs[i].first <= s.paragraphs[i - 1].first) std::abort();
  for (size_t i = 1; i < s.runs.size(); ++i)
    if (s.runs[i].first <= s.runs[i - 1].first) std::abort();
  if (!s.paragraphs.empty() && s.text.back() != 13) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 18)) return 0;
  const size_t steps = data[0] % 12;
  if (size < 1 + 3 * steps) return 0;
  const uint8_t* script = data + 1;
  PptxSlidePartInput input(parttest::Bytes(data + 1 + 3 * steps, data + size), kSlidePartSlide,
                           "pptx-edit-fuzz");
  {
    DXmlSlidePart& part = *input.part;
    if (input.loaded && part.Parse() == kOk) {
      DXmlSlideShape* shape = nullptr;
      for (uint32_t i = 0; i < part.shape_count() && shape == nullptr; ++i) {
        const std::u16string* text = nullptr;
        if (part.shape(i)->kind != kShapeKindTableCell &&
            part.GetText(part.shape(i), &text) == kOk && text->size() > 1)
          shape = part.shape(i);
      }
      const std::u16string typed[] = {u"a", u"<&>", u"\r", u"\v", u"x\ry", u"\U0001F600"};
      for (size_t k = 0; shape != nullptr && k < steps; ++k) {
        const uint8_t* step = script + 3 * k;
        const std::u16string* text = nullptr;
        if (part.GetText(shape, &text) != kOk) break;
        std::u16string expected = *text;
        const uint32_t length = uint32_t(expected.size());
        const uint32_t start = step[1] % length;
        uint32_t end = start;
        std::u16string insert;
        QRESULT rc = kOk;
        uint8_t changed = 0;
        int32_t delta = 0;
        if (step[0] % 3 == 0) {
          insert = typed[step[2] % 6];
          rc = part.ReplaceText(shape, start, end, insert.data(), uint32_t(insert.size()),
                                &changed, &delta);
        } else if (step[0] % 3 == 1) {
          // Ranges short of the last mark, which stays with the text's last paragraph.
          end = std::min<uint32_t>(length - 1, start + 1 + step[2] % 8);
          if (end <= start) continue;
          rc = part.ReplaceText(shape, start, end, nullptr, 0, &changed, &delta);
        } else {
          rc = part.ChangeLevels(shape, start, start, (step[2] & 1) ? 1 : -1);
        }
        if (rc != kOk) break;  // the XML did not allow it: the script ends
        if (step[0] % 3 != 2) {
          expected.erase(start, end - start);
          expected.insert(start, insert);
        }
        // A surrogate pair split by an edit reads back as "_" or in its place: skip the
        // comparison when the text holds surrogates.
        bool surrogates = false;
        for (char16_t c : expected) surrogates |= c >= 0xD800 && c <= 0xDFFF;
        part.DropIndex(shape);
        if (part.GetText(shape, &text) != kOk) std::abort();  // the edited part must read
        CheckIndex(*shape);
        if (!surrogates && *text != expected) std::abort();
      }
    }
  }
  return 0;
}
