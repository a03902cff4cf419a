// What the decoders share: the size limits of a picture and the choice of decoder by signature.
#include "host/graphics/ImagingReaders.h"

#include <cstring>
#include <new>

namespace host {

// Bounds a picture's memory before it is decoded and picks the decoder from its first bytes. The
// 64-bit product keeps the pixel test exact: 8192 x 4096 just passes, at 128 MiB.
HRESULT AllocatePicture(int width, int height, ImagingPicture* picture) {
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPicturePixels) {
    return WINCODEC_ERR_BADIMAGE;
  }
  try {
    picture->pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  picture->width = width;
  picture->height = height;
  return S_OK;
}

// At least 4 bytes are needed for any kind, so the two-byte tests stay in range; the PNG test asks
// for its own 8.
HRESULT ReadPicture(const uint8_t* data, size_t size, ImagingPicture* picture) {
  if (data == nullptr || size < 4) return WINCODEC_ERR_BADIMAGE;
  if (data[0] == 'B' && data[1] == 'M') return ReadBmpPicture(data, size, picture);
  if (data[0] == 0xFF && data[1] == 0xD8) return ReadJpegPicture(data, size, picture);
  if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) {
    return ReadPngPicture(data, size, picture);
  }
  return WINCODEC_ERR_COMPONENTNOTFOUND;
}

}  // namespace host
