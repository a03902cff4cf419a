// The picture decoders behind the imaging component: whole pictures in memory decoded to
// straight (not premultiplied) 32-bit pixels, blue, green, red, alpha in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/graphics/Imaging.h"

namespace host {

struct ImagingPicture {
  GUID format = ImageFormatMemoryBMP;
  PixelFormatID source_format = PixelFormat32bppARGB;  // what the file holds
  int width = 0;
  int height = 0;
  double dpi_x = 96;
  double dpi_y = 96;
  bool alpha = false;          // some pixel is not opaque
  std::vector<uint8_t> pixels;  // width x height, rows top-down, 4 bytes a pixel
};

// Pictures are refused above these sizes (the device could not hold them either).
constexpr int kMaxPictureSide = 32767;
constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 25;
// Checks a picture's size and makes room for its pixels; WINCODEC_ERR_BADIMAGE for a size of
// 0 or beyond the limits, E_OUTOFMEMORY when the room cannot be had.
HRESULT AllocatePicture(int width, int height, ImagingPicture* picture);

// Each gives S_OK, WINCODEC_ERR_BADIMAGE for broken or truncated data, E_OUTOFMEMORY.
HRESULT ReadBmpPicture(const uint8_t* data, size_t size, ImagingPicture* picture);
HRESULT ReadJpegPicture(const uint8_t* data, size_t size, ImagingPicture* picture);
HRESULT ReadPngPicture(const uint8_t* data, size_t size, ImagingPicture* picture);
// By the picture's signature; WINCODEC_ERR_COMPONENTNOTFOUND for a kind no decoder reads
// (GIF among them, for now).
HRESULT ReadPicture(const uint8_t* data, size_t size, ImagingPicture* picture);

}  // namespace host
