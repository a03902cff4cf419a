// slide_png DOCUMENT SLIDE WIDTH OUT.png: draws slide SLIDE (counted from 1) of a binary
// presentation at WIDTH pixels into a PNG and prints its text blocks and notes, one a line.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "slides/ppt/tools/SlideImage.h"

namespace {

// Picks one, two or three bytes by the size of the value. For example 0xE9 is not below 0x80 but
// is below 0x800, so it gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
std::string Utf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    // Codes 13 and 11 are taken as line breaks, so a block that holds them prints over several
    // lines.
    const uint32_t v = c == 13 || c == 11 ? uint32_t('\n') : uint32_t(c);
    if (v < 0x80) {
      out += char(v);
    } else if (v < 0x800) {
      out += char(0xC0 | (v >> 6));
      out += char(0x80 | (v & 0x3F));
    } else {
      out += char(0xE0 | (v >> 12));
      out += char(0x80 | ((v >> 6) & 0x3F));
      out += char(0x80 | (v & 0x3F));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: slide_png DOCUMENT SLIDE WIDTH OUT.png\n");
    return 2;
  }
  const long slide = std::strtol(argv[2], nullptr, 10);
  const long width = std::strtol(argv[3], nullptr, 10);
  // Text that is not a number reads as 0 and is refused here. The check also has to come before
  // the casts below: it keeps slide - 1 from going under 0 and width inside an int32_t.
  if (slide < 1 || width < 1 || width > 8192) {
    std::fprintf(stderr, "slide_png: SLIDE counts from 1 and WIDTH is 1 to 8192\n");
    return 2;
  }
  slides::slideimage::SlideImage image;
  const QRESULT rc = slides::slideimage::RenderSlide(argv[1], uint32_t(slide - 1),
                                                      int32_t(width), &image);
  if (rc != kOk) {
    std::fprintf(stderr, "slide_png: %s: result 0x%08X\n", argv[1], unsigned(rc));
    return 1;
  }
  if (!slides::slideimage::WritePng(argv[4], image)) {
    std::fprintf(stderr, "slide_png: cannot write %s\n", argv[4]);
    return 1;
  }
  for (const std::u16string& block : image.blocks) std::printf("text: %s\n", Utf8(block).c_str());
  if (!image.notes.empty()) std::printf("notes: %s\n", Utf8(image.notes).c_str());
  return 0;
}
