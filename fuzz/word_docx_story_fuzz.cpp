// The text parts' story reader over outside XML: the input is a main document part, read as
// the main story (the first byte, when it is not '<', sets a byte limit for a first slice), then
// every query is asked at every position of the story's first characters: text, character
// kinds, run properties and ranges, and paragraph properties at each paragraph's start.
#include <cstddef>
#include <cstdint>
#include <string>

#include "word/docx/tests/StoryFixture.h"

namespace {

constexpr uint32_t kQueriedPositions = 4000;

const char kStyles[] =
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:rPr><w:sz w:val=\"24\"/></w:rPr></w:style>"
    "<w:style w:type=\"character\" w:styleId=\"C\"><w:rPr><w:b/></w:rPr></w:style></w:styles>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint32_t limit = 0;
  if (data[0] != '<') {
    limit = uint32_t{data[0]} * 16;
    ++data;
    --size;
  }
  const std::string part(reinterpret_cast<const char*>(data), size);
  word::testsupport::StoryPart story(part, "w:body", limit, kStyles);
  if (story.result != kOk) return 0;
  const uint32_t length = story.Length();
  const uint32_t queried = length < kQueriedPositions ? length : kQueriedPositions;
  std::u16string text = story.Text();
  for (uint32_t p = 0; p < queried; ++p) {
    uint32_t kind = 0, character_class = 0, start = 0, end = 0, flags = 0;
    uint8_t selectable = 0;
    word::ChpRecord chp{};
    story.part.GetCharKind(p, &kind, &character_class);
    story.part.GetRunProperties(p, nullptr, &start, &end, &chp);
    story.part.GetRunRange(p, nullptr, nullptr, &start, &end, &selectable, &flags);
  }
  for (const auto& entry : story.Entries()) {
    if (entry.start >= queried) break;
    word::PapRecord pap{};
    word::PapRecord direct{}, mask{};
    word::ChpRecord mark{}, mark_mask{};
    story.part.GetParagraphProperties(entry.start, &pap);
    story.part.ReadDirectParagraphProperties(entry.start, &direct, &mask, &mark, &mark_mask);
  }
  // Backward through the window, then an insertion's shift of the caches.
  for (uint32_t p = queried; p-- > 0;) {
    char16_t c = 0;
    story.part.GetText(p, 1, &c);
  }
  story.part.ShiftCaches(queried / 2, u"ab", 2);
  return 0;
}
