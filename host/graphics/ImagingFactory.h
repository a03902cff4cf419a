// The imaging factory: images from streams, files and buffers, and bitmaps made new, from an
// image (scaled) or over a caller's pixels.
#pragma once

#include <atomic>

#include "host/graphics/Imaging.h"

namespace host {

// One counted COM object that hands out images and bitmaps and keeps nothing but its reference
// count, so the calls share no other state and need no set order. Images come from picture data,
// bitmaps from sizes, other images or raw rows. The codec methods are present because the
// interface requires them, and return E_NOTIMPL.
class ImagingFactory final : public IImagingFactory {
 public:
  ImagingFactory() = default;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT CreateImageFromStream(IStream* stream, IImage** image) override;
  HRESULT CreateImageFromFile(const WCHAR* file_name, IImage** image) override;
  HRESULT CreateImageFromBuffer(const void* buffer, UINT size, BufferDisposalFlag disposal,
                                IImage** image) override;
  HRESULT CreateNewBitmap(UINT width, UINT height, PixelFormatID format,
                          IBitmapImage** bitmap) override;
  HRESULT CreateBitmapFromImage(IImage* image, UINT width, UINT height, PixelFormatID format,
                                InterpolationHint hint, IBitmapImage** bitmap) override;
  HRESULT CreateBitmapFromBuffer(BitmapData* data, IBitmapImage** bitmap) override;
  HRESULT CreateImageDecoder(IStream* stream, DecoderInitFlag flags,
                             IImageDecoder** decoder) override;
  HRESULT CreateImageEncoderToStream(const CLSID* clsid, IStream* stream,
                                     IImageEncoder** encoder) override;
  HRESULT CreateImageEncoderToFile(const CLSID* clsid, const WCHAR* file_name,
                                   IImageEncoder** encoder) override;
  HRESULT GetInstalledDecoders(UINT* count, ImageCodecInfo** decoders) override;
  HRESULT GetInstalledEncoders(UINT* count, ImageCodecInfo** encoders) override;
  HRESULT InstallImageCodec(const ImageCodecInfo* codec) override;
  HRESULT UninstallImageCodec(const WCHAR* name, UINT flags) override;

 private:
  // Private, so outside code can end the object only through Release and has to create it on the
  // heap.
  ~ImagingFactory() = default;
  // Starts at 1 for the creator, so a new factory needs no AddRef, but its creator must call
  // Release once.
  std::atomic<ULONG> refs_{1};
};

}  // namespace host
