// The RTF reader over hostile input: every token of the input is read as the paste operation
// reads them, the font and colour tables consumed when they are named, and every "\f", "\cf"
// and "\cb" number resolved; the nesting depth never passes its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/VFile.h"
#include "common/VString.h"
#include "common/tests/TestFiles.h"
#include "word/doc/DRtfReader.h"

using namespace word;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testfiles::TempFile file("rtffuzz");
  file.Write(std::vector<uint8_t>(data, data + size));
  VFile input;
  if (input.SetPath(file.device()) != kOk || input.Open(1) != kOk) return 0;
  DRtfReader reader;
  if (reader.Open(&input) != kOk) return 0;
  for (uint32_t tokens = 0; tokens < 1000000; ++tokens) {
    uint32_t kind = 0, progress = 0;
    std::unique_ptr<VString> text;
    std::unique_ptr<int32_t> number;
    if (reader.ReadToken(&kind, &text, &number, &progress) != kOk) break;
    if (reader.GetDepth() > kRtfMaxNesting || progress > 100) abort();
    if (kind == kRtfFontTable && reader.ReadFontTable() != kOk) break;
    if (kind == kRtfColourTable && reader.ReadColourTable() != kOk) break;
    if (number == nullptr || *number < 0) continue;
    VString name;
    uint32_t colour = 0;
    if (kind == kRtfFont) reader.GetFontName(static_cast<uint32_t>(*number), &name);
    if (kind == kRtfColour || kind == kRtfBackColour) {
      reader.GetColour(static_cast<uint32_t>(*number), &colour);
    }
  }
  reader.Clear();
  return 0;
}
