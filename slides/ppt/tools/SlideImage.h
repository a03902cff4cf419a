// A slide of a binary presentation drawn into an RGB image at a given width, with the text of
// its blocks and notes: what the slide_png tool writes, and what the tests and the benchmark
// compare with other readers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ResultCode.h"

namespace slides {
namespace slideimage {

struct SlideImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;              // rows top-down, 3 bytes a pixel
  std::vector<std::u16string> blocks;    // each text block's characters
  std::u16string notes;
};

// Opens the document (a session in a temporary folder of its own), draws slide `index`
// (0-based) at `width` pixels and the slide's aspect, and reads its text; with width 0 only
// the text is read.
QRESULT RenderSlide(const std::filesystem::path& document, uint32_t index, int32_t width,
                    SlideImage* image);
// Every slide of the document in turn; stops at the first failure.
QRESULT RenderAllSlides(const std::filesystem::path& document, int32_t width,
                        std::vector<SlideImage>* images);
bool WritePng(const std::filesystem::path& path, const SlideImage& image);

}  // namespace slideimage
}  // namespace slides
