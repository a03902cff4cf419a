// The system imaging path: pictures decoded by the imaging component through DWinIStream, drawn
// into a canvas through a memory bitmap; PNG pictures blended by their alpha over the canvas.
#include "platformlib/WindowsGraphic.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "common/ICanvas.h"
#include "common/IQrnStream.h"
#include "host/graphics/Imaging.h"
#include "platformlib/CanvasErrors.h"
#include "platformlib/DCanvasWin32.h"
#include "platformlib/DWinIStream.h"

namespace platformlib {

namespace {

// Draws a picture from a stream into a canvas, or reports its size and depth. DecodedImage opens
// the stream through the imaging factory and owns the image until it is destroyed.
// RenderWindowsGraphic crops and scales that image, builds the result in a memory bitmap and
// copies it to the canvas once or as tiles. Transparency comes either from per-pixel alpha,
// blended over a copy of the canvas, or from a one-bit mask built from a colour. The canvas DC is
// held from LockDC to UnlockDC, so failures in between are kept in result and reach the common
// clean-up.
template <typename T>
void ReleaseComponent(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// The imaging factory and the image decoded from the stream, with the component model started
// for the thread; everything is given back on destruction.
class DecodedImage {
 public:
  // The interfaces must go before CoUninitialize, which may unload the component that implements
  // them.
  ~DecodedImage() {
    ReleaseComponent(image);
    ReleaseComponent(factory);
    if (started_) CoUninitialize();
  }

  // false with *result 0 when the component model cannot be started.
  bool Open(IQrnStream* stream, QRESULT* result) {
    *result = kOk;
    // S_FALSE, for a thread that is already initialised, passes this test and still needs its own
    // CoUninitialize. A thread already set up with another threading model fails here, and the
    // caller then sees false with a result of 0.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return false;
    started_ = true;
    HRESULT hr = CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IImagingFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return Fail(static_cast<QRESULT>(hr), result);
    DWinIStream* adapter = new (std::nothrow) DWinIStream();
    if (adapter == nullptr) return Fail(canvasErrMemoryError, result);
    // Decoding has to begin at the first byte, wherever the caller left the stream's position.
    QRESULT sought = stream->Seek(0, 0);
    if (sought != kOk) {
      adapter->Release();
      return Fail(sought, result);
    }
    adapter->SetStream(stream);
    hr = factory->CreateImageFromStream(adapter, &image);
    adapter->Release();  // the image keeps what it needs
    if (FAILED(hr)) return Fail(static_cast<QRESULT>(hr), result);
    hr = image->GetImageInfo(&info);
    if (FAILED(hr)) return Fail(static_cast<QRESULT>(hr), result);
    return true;
  }

  // Keeps only the part of the picture inside crop (in its pixels); *empty when no pixel of the
  // picture is inside.
  HRESULT Crop(const QRect& crop, bool* empty) {
    *empty = false;
    const int64_t width = info.Width, height = info.Height;
    const int64_t left = std::max<int64_t>(crop.x, 0), top = std::max<int64_t>(crop.y, 0);
    // The crop is cut to the picture in 64 bits, so x plus width cannot overflow. With x -10 and
    // width 50 on a picture 100 wide, left is 0 and right is 40. A negative width counts as 0 and
    // gives an empty part.
    const int64_t right = std::min<int64_t>(int64_t{crop.x} + std::max(crop.width, 0), width);
    const int64_t bottom = std::min<int64_t>(int64_t{crop.y} + std::max(crop.height, 0), height);
    if (left >= right || top >= bottom) {
      *empty = true;
      return S_OK;
    }
    if (left == 0 && top == 0 && right == width && bottom == height) return S_OK;
    IBitmapImage* whole = nullptr;
    // IImage offers no access to pixels, so the picture is first turned into a bitmap of its own
    // size that can be locked.
    HRESULT hr = factory->CreateBitmapFromImage(image, info.Width, info.Height,
                                                PixelFormat32bppARGB,
                                                InterpolationHintNearestNeighbor, &whole);
    if (FAILED(hr)) return hr;
    const RECT part = {static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                       static_cast<LONG>(bottom)};
    BitmapData data{};
    IBitmapImage* cut = nullptr;
    hr = whole->LockBits(&part, ImageLockModeRead, PixelFormat32bppARGB, &data);
    if (SUCCEEDED(hr)) {
      // Locking only the part makes data describe just those rows and columns, so the new bitmap
      // has the crop's size. It must be made before UnlockBits, because data points into the
      // locked bitmap.
      hr = factory->CreateBitmapFromBuffer(&data, &cut);  // copies the rows
      whole->UnlockBits(&data);
    }
    ReleaseComponent(whole);
    IImage* kept = nullptr;
    if (SUCCEEDED(hr)) hr = cut->QueryInterface(IID_IImage, reinterpret_cast<void**>(&kept));
    ReleaseComponent(cut);
    if (SUCCEEDED(hr)) hr = kept->GetImageInfo(&info);
    if (FAILED(hr)) {
      ReleaseComponent(kept);
      return hr;
    }
    // The old image is replaced only after every step has succeeded; a failed crop leaves it in
    // place for the destructor.
    ReleaseComponent(image);
    image = kept;
    return S_OK;
  }

  IImagingFactory* factory = nullptr;
  IImage* image = nullptr;
  ImageInfo info{};

 private:
  bool Fail(QRESULT code, QRESULT* result) {
    *result = code;
    return false;
  }
  bool started_ = false;
};

// Alpha blending of one channel, as the picture's pixels lie over the canvas's.
uint8_t BlendChannel(uint8_t canvas, uint8_t picture, uint8_t alpha) {
  // The weights add up to 255, and 127 rounds to the nearest value. Canvas 100 under picture 200
  // at alpha 128 gives (12700 + 25600 + 127) / 255 = 150.
  uint32_t value = (canvas * (255u - alpha) + picture * alpha + 127u) / 255u;
  return static_cast<uint8_t>(value > 255 ? 255 : value);
}

// Lays the ARGB rows of the bitmap over the 5-6-5 copy of the canvas in bits.
HRESULT BlendPicture(IBitmapImage* bitmap, uint8_t* bits, int32_t stride, int32_t width,
                     int32_t height) {
  BitmapData data{};
  RECT all = {0, 0, width, height};
  HRESULT hr = bitmap->LockBits(&all, ImageLockModeRead, PixelFormat32bppARGB, &data);
  if (FAILED(hr)) return hr;
  for (int32_t y = 0; y < height && y < static_cast<int32_t>(data.Height); ++y) {
    // Rows are found through each side's own stride, since either may be padded beyond its pixels.
    const uint8_t* source = static_cast<const uint8_t*>(data.Scan0) + y * data.Stride;
    uint8_t* target = bits + static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < width && x < static_cast<int32_t>(data.Width); ++x) {
      const uint8_t* argb = source + 4 * x;  // blue, green, red, alpha in memory
      uint8_t alpha = argb[3];
      // A clear pixel leaves the canvas copy untouched, and an opaque one replaces it without
      // reading its colour into the sum. Only partial alpha needs the blend.
      if (alpha == 0) continue;
      uint16_t value;
      std::memcpy(&value, target + 2 * x, 2);
      QColor pixel = UnpackPixel565(value);
      if (alpha == 255) {
        pixel = QColor{0, argb[2], argb[1], argb[0]};
      } else {
        pixel.red = BlendChannel(pixel.red, argb[2], alpha);
        pixel.green = BlendChannel(pixel.green, argb[1], alpha);
        pixel.blue = BlendChannel(pixel.blue, argb[0], alpha);
      }
      value = PackPixel565(pixel);
      std::memcpy(target + 2 * x, &value, 2);
    }
  }
  return bitmap->UnlockBits(&data);
}

// Copies the picture (through its mask when there is one) to one place of the canvas.
bool CopyPicture(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, HDC picture,
                 HDC mask) {
  if (mask == nullptr) return BitBlt(dc, x, y, width, height, picture, 0, 0, SRCCOPY) != 0;
  // The mask's set bits keep the canvas: they expand to white, the others to black.
  COLORREF text = SetTextColor(dc, RGB(0, 0, 0));
  COLORREF back = SetBkColor(dc, RGB(255, 255, 255));
  bool done = BitBlt(dc, x, y, width, height, mask, 0, 0, SRCAND) != 0;
  SetTextColor(dc, text);
  SetBkColor(dc, back);
  // After the AND, the canvas is black wherever the picture shows. The picture is black wherever
  // the canvas was kept, so the OR joins the two without mixing colours.
  return done && BitBlt(dc, x, y, width, height, picture, 0, 0, SRCPAINT) != 0;
}

}  // namespace

// In mode 0 the image is replaced by a copy scaled to the destination, and in mode 1 it keeps its
// own size. Either is drawn into a memory DC first, so that blending and masking are finished
// before the canvas changes. A crop is ignored in mode 1.
QRESULT RenderWindowsGraphic(ICanvas* canvas, int32_t kind, IQrnStream* stream,
                             const QRect* destination, const QColor* transparent, int32_t mode,
                             const QRect* crop) {
  if (canvas == nullptr || stream == nullptr || destination == nullptr) {
    return generalErrInvalidParameter;
  }
  DecodedImage decoded;
  QRESULT result = kOk;
  if (!decoded.Open(stream, &result)) return result;
  if (crop != nullptr && mode == 0) {
    bool empty = false;
    HRESULT hr = decoded.Crop(*crop, &empty);
    if (FAILED(hr)) return static_cast<QRESULT>(hr);
    if (empty) return kOk;
  }

  bool png = kind == kGraphicPng;
  IBitmapImage* bitmap = nullptr;
  IImage* picture = decoded.image;
  ImageInfo info = decoded.info;
  if (mode == 0) {
    // Blending reads four bytes per pixel, so a PNG is asked for as ARGB; other kinds keep the
    // format the decoder reported.
    PixelFormatID format = png ? PixelFormat32bppARGB : decoded.info.PixelFormat;
    HRESULT hr = decoded.factory->CreateBitmapFromImage(
        decoded.image, static_cast<UINT>(destination->width),
        static_cast<UINT>(destination->height), format, InterpolationHintDefault, &bitmap);
    if (FAILED(hr)) {
      hr = decoded.factory->CreateBitmapFromImage(
          decoded.image, static_cast<UINT>(destination->width),
          static_cast<UINT>(destination->height), PixelFormat24bppRGB, InterpolationHintDefault,
          &bitmap);
      png = false;  // drawn opaque from here on
    }
    if (FAILED(hr)) return static_cast<QRESULT>(hr);
    // The scaled bitmap takes over from here, so the decoded image and the factory are given up
    // early. ReleaseComponent also nulls the members, which keeps the destructor from releasing
    // them again.
    ReleaseComponent(decoded.image);
    ReleaseComponent(decoded.factory);
    picture = nullptr;
    hr = bitmap->QueryInterface(IID_IImage, reinterpret_cast<void**>(&picture));
    if (SUCCEEDED(hr)) hr = picture->GetImageInfo(&info);
    if (FAILED(hr)) {
      ReleaseComponent(picture);
      ReleaseComponent(bitmap);
      return static_cast<QRESULT>(hr);
    }
    decoded.image = picture;  // released with the rest
    // The picture pointer has its own reference to the same bitmap, so drawing still works. Only
    // BlendPicture needs the bitmap interface.
    if (!png) ReleaseComponent(bitmap);
  } else {
    // A tiled picture has no ARGB bitmap to blend from: it is drawn opaque.
    png = false;
  }
  int32_t width = static_cast<int32_t>(info.Width);
  int32_t height = static_cast<int32_t>(info.Height);
  if (width <= 0 || height <= 0) {
    ReleaseComponent(bitmap);
    return kOk;
  }

  HDC dc = nullptr;
  // From here on nothing returns early: errors go into result, later steps are skipped, and the
  // clean-up and UnlockDC at the end still run.
  result = canvas->LockDC(&dc);
  if (result != kOk) {
    ReleaseComponent(bitmap);
    return result;
  }
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP surface = nullptr;
  HGDIOBJ replaced = nullptr;
  uint8_t* bits = nullptr;
  int32_t stride = 0;
  HDC mask_dc = nullptr;
  HBITMAP mask = nullptr;
  HGDIOBJ mask_replaced = nullptr;
  if (memory == nullptr) result = SystemErrorResult();
  if (result == kOk) {
    if (png) {
      Section565Info section = MakeSection565Info(width, height);
      void* section_bits = nullptr;
      surface = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(&section),
                                 DIB_RGB_COLORS, &section_bits, nullptr, 0);
      bits = static_cast<uint8_t*>(section_bits);
      DIBSECTION described{};
      if (surface != nullptr && GetObjectW(surface, sizeof(described), &described) != 0) {
        // DIB rows are padded to four bytes, so the stride is taken from the bitmap itself. A
        // 16-bit row 3 pixels wide holds 6 bytes but occupies 8.
        stride = described.dsBm.bmWidthBytes;
      }
    } else {
      surface = CreateCompatibleBitmap(dc, width, height);
    }
    if (surface == nullptr) result = SystemErrorResult();
  }
  if (result == kOk) {
    replaced = SelectObject(memory, surface);
    if (png) {
      // The canvas area goes into the section first, since the blend needs the pixels underneath.
      // The finished section can then be copied back as an opaque block.
      if (!BitBlt(memory, 0, 0, width, height, dc, destination->x, destination->y, SRCCOPY)) {
        result = SystemErrorResult();
      } else {
        result = static_cast<QRESULT>(BlendPicture(bitmap, bits, stride, width, height));
      }
    } else {
      RECT all = {0, 0, width, height};
      result = static_cast<QRESULT>(picture->Draw(memory, &all, nullptr));
    }
  }
  // The mask is taken from the finished memory bitmap, so for a blended PNG the colour is compared
  // after blending, not with the file's own pixels.
  if (result == kOk && transparent != nullptr) {
    mask = CreateBitmap(width, height, 1, 1, nullptr);
    mask_dc = mask != nullptr ? CreateCompatibleDC(dc) : nullptr;
    if (mask_dc == nullptr) {
      result = SystemErrorResult();
    } else {
      mask_replaced = SelectObject(mask_dc, mask);
      // Pixels of the transparent colour become set bits of the mask ...
      SetBkColor(memory, RGB(transparent->red, transparent->green, transparent->blue));
      BitBlt(mask_dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
      // ... and black in the picture: the mask expands to the transparent colour there.
      SetTextColor(memory, RGB(0, 0, 0));
      // XOR of a colour with itself gives 0, so transparent pixels turn black; the mask's clear
      // bits expand to black and leave the other pixels unchanged.
      BitBlt(memory, 0, 0, width, height, mask_dc, 0, 0, SRCINVERT);
    }
  }
  if (result == kOk) {
    if (mode == 0) {
      if (!CopyPicture(dc, destination->x, destination->y, width, height, memory, mask_dc)) {
        result = SystemErrorResult();
      }
    } else {
      int64_t right = static_cast<int64_t>(destination->x) + destination->width;
      int64_t bottom = static_cast<int64_t>(destination->y) + destination->height;
      // Tiles at the right and bottom edges are cut to what is left. A picture 100 wide in a
      // destination 250 wide is copied at 0, 100 and 200, the last time with 50 columns. The
      // 64-bit counters let the final step go past the int32 range.
      for (int64_t y = destination->y; y < bottom && result == kOk; y += height) {
        int32_t rows = static_cast<int32_t>(bottom - y < height ? bottom - y : height);
        for (int64_t x = destination->x; x < right && result == kOk; x += width) {
          int32_t columns = static_cast<int32_t>(right - x < width ? right - x : width);
          if (!CopyPicture(dc, static_cast<int32_t>(x), static_cast<int32_t>(y), columns, rows,
                           memory, mask_dc)) {
            result = SystemErrorResult();
          }
        }
      }
    }
  }
  // A bitmap must not be deleted while it is selected into a DC, so the earlier objects are
  // selected back before the DCs and bitmaps are freed.
  if (mask_dc != nullptr) {
    SelectObject(mask_dc, mask_replaced);
    DeleteDC(mask_dc);
  }
  if (mask != nullptr) DeleteObject(mask);
  if (memory != nullptr) {
    if (replaced != nullptr) SelectObject(memory, replaced);
    DeleteDC(memory);
  }
  if (surface != nullptr) DeleteObject(surface);
  canvas->UnlockDC();
  ReleaseComponent(bitmap);
  return result;
}

// The image is opened in full just to read its information. The outputs are written only after
// Open succeeds; when the component model cannot be started, the answer is 0 and they are left as
// they were.
QRESULT GetWindowsGraphicInfo(IQrnStream* stream, int32_t* width, int32_t* height,
                              int32_t* bits_per_pixel) {
  if (stream == nullptr) return generalErrInvalidParameter;
  DecodedImage decoded;
  QRESULT result = kOk;
  if (!decoded.Open(stream, &result)) return result;
  if (width != nullptr) *width = static_cast<int32_t>(decoded.info.Width);
  if (height != nullptr) *height = static_cast<int32_t>(decoded.info.Height);
  if (bits_per_pixel != nullptr) {
    *bits_per_pixel = static_cast<int32_t>(GetPixelFormatSize(decoded.info.PixelFormat));
  }
  return kOk;
}

}  // namespace platformlib
