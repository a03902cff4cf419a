// pptx_png PACKAGE SLIDE WIDTH OUT.png: draws slide SLIDE (counted from 1) of an Open XML
// presentation at WIDTH pixels into a PNG through the slide renderer.
#include <cstdio>
#include <cstdlib>

#include "slides/pptx/tools/PptxImage.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: pptx_png PACKAGE SLIDE WIDTH OUT.png\n");
    return 2;
  }
  const long index = std::strtol(argv[2], nullptr, 10);
  const long width = std::strtol(argv[3], nullptr, 10);
  if (index < 1 || width < 1 || width > 8192) {
    std::fprintf(stderr, "pptx_png: SLIDE counts from 1 and WIDTH is 1 to 8192\n");
    return 2;
  }
  std::vector<slides::pptximage::Image> images;
  std::vector<QRESULT> results;
  QRESULT rc = slides::pptximage::RenderSlides(argv[1], {uint32_t(index - 1)}, int32_t(width),
                                               &images, &results);
  if (rc == kOk && !results.empty()) rc = results[0];
  if (rc != kOk) {
    std::fprintf(stderr, "pptx_png: %s: result 0x%08X\n", argv[1], unsigned(rc));
    return 1;
  }
  if (!slides::pptximage::WritePng(argv[4], images[0])) {
    std::fprintf(stderr, "pptx_png: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
