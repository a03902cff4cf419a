// A slide of an Open XML presentation drawn into an RGB image through the slide renderer, on
// a bitmap canvas over the host's font manager at the device's 192 dpi: what the pptx_png tool
// writes and what the tests and the benchmark draw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/ResultCode.h"

namespace slides {
namespace pptximage {

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;  // rows top-down, 3 bytes a pixel
};

// Opens the package (a session of its own) and draws each slide whose index (from 0) is in
// `slides`, every slide when it is empty, at `width` pixels; one image per slide drawn, and
// per slide its result in *results.
QRESULT RenderSlides(const std::string& package, const std::vector<uint32_t>& slides,
                     int32_t width, std::vector<Image>* images, std::vector<QRESULT>* results);
bool WritePng(const std::string& path, const Image& image);

}  // namespace pptximage
}  // namespace slides
