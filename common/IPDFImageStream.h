// IPDFImageStream: the picture stream through which the PDF viewer hands a raster image to the
// picture code: the image's description beside the stream of its sample rows (each row padded
// to whole bytes), and an optional mask with the same pair.
#pragma once

#include <cstdint>

#include "common/IQrnStream.h"

// Colour spaces of an image description.
enum : uint32_t {
  kPDFImageGray = 1,
  kPDFImageRGB = 2,
  kPDFImageCMYK = 3,
  kPDFImageIndexed = 4,
};

struct PDFImageInfo {
  uint32_t width;
  uint32_t height;
  uint32_t bits_per_component;
  float* decode;            // pairs of values, new[]; owned by the image stream
  uint32_t color_space;
  uint32_t base_color_space;  // of an indexed image
  uint32_t highest_index;
  uint8_t* palette;         // 1, 3 or 4 bytes an entry, new[]; owned by the image stream
  uint8_t image_mask;
  uint8_t paint_color[4];   // {flag, red, green, blue} with which an image mask is painted
  uint8_t interpolate;      // /Interpolate true: smoothed when enlarged (else sharp samples)
};

class IPDFImageStream : public IQrnStream {
 public:
  virtual QRESULT GetImageInfo(PDFImageInfo* info) = 0;
  virtual QRESULT GetMaskInfo(PDFImageInfo* info) = 0;
  // A flag the page engine sets from the sign of the image's transformation: non-zero draws
  // the rows from the bottom of the destination upward.
  virtual QRESULT SetOrientation(uint32_t flag) = 0;
  virtual uint32_t GetOrientation() = 0;
  // The stream operations on the mask's samples.
  virtual QRESULT ReadMask(uint32_t count, void* buffer, uint32_t* read) = 0;
  virtual QRESULT WriteMask(uint32_t count, const void* buffer, uint32_t* written) = 0;
  virtual QRESULT SeekMask(int32_t offset, uint32_t origin) = 0;
  virtual QRESULT TellMask(uint32_t* position) = 0;
  virtual QRESULT GetMaskSize(uint32_t* size) = 0;
  virtual QRESULT SetMaskSize(uint32_t size) = 0;
  virtual QRESULT SetPaintColor(const uint8_t color[4]) = 0;
};
