// The imaging component's image object: a decoded picture (from a stream, file or buffer) or a
// bitmap made by the factory, seen through IImage and IBitmapImage alike.  Pixels are kept as
// straight 32-bit ARGB; LockBits converts rows to and from the format asked for.
#pragma once

#include <atomic>
#include <vector>

#include "host/graphics/ImagingReaders.h"

namespace host {

class ImagingBitmap final : public IImage, public IBitmapImage {
 public:
  // Takes the picture; format is what GetPixelFormatID and GetImageInfo report.
  ImagingBitmap(ImagingPicture picture, PixelFormatID format);

  // Formats a bitmap can be made in and locked as.
  static bool Supported(PixelFormatID format);
  const ImagingPicture& Picture() const { return picture_; }

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetPhysicalDimension(SIZE* size) override;
  HRESULT GetImageInfo(ImageInfo* info) override;
  HRESULT SetImageFlags(UINT flags) override;
  HRESULT Draw(HDC dc, const RECT* dst, const RECT* src) override;
  HRESULT PushIntoSink(IImageSink* sink) override;
  HRESULT GetThumbnail(UINT width, UINT height, IImage** thumbnail) override;

  HRESULT GetSize(SIZE* size) override;
  HRESULT GetPixelFormatID(PixelFormatID* format) override;
  HRESULT LockBits(const RECT* rect, UINT flags, PixelFormatID format, BitmapData* data) override;
  HRESULT UnlockBits(const BitmapData* data) override;
  HRESULT GetPalette(ColorPalette** palette) override;
  HRESULT SetPalette(const ColorPalette* palette) override;

 private:
  ~ImagingBitmap() = default;

  ImagingPicture picture_;
  PixelFormatID format_;
  std::atomic<ULONG> refs_{1};
  // The one lock that may be open: its rectangle, mode, format and the rows handed out.
  bool locked_ = false;
  RECT lock_rect_{};
  UINT lock_flags_ = 0;
  PixelFormatID lock_format_ = 0;
  void* lock_scan0_ = nullptr;
  LONG lock_stride_ = 0;
  std::vector<uint8_t> lock_buffer_;
};

// A picture scaled to width x height (nearest pixel, or bilinear on straight colours).
HRESULT ScalePicture(const ImagingPicture& from, int width, int height, bool nearest,
                     ImagingPicture* to);

}  // namespace host
