// Image objects of the imaging component: information, drawing into a context (scaled to the
// destination, laid over it by alpha), and pixel rows locked in the formats the device knows.
#include "host/graphics/ImagingBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "host/graphics/TextBlend.h"

namespace host {
namespace {

// Gives 2, 3 or 4 for 16, 24 and 32 bits. Formats of less than 8 bits would give 0, so LockBits
// checks Supported before calling this.
int BytesPerPixel(PixelFormatID format) { return static_cast<int>(GetPixelFormatSize(format) / 8); }

// One straight ARGB pixel (blue first) to a pixel of another format, and back.
void ToFormat(const uint8_t* bgra, PixelFormatID format, uint8_t* out) {
  uint8_t b = bgra[0], g = bgra[1], r = bgra[2], a = bgra[3];
  switch (format) {
    // Keeps the top 5, 6 and 5 bits and drops alpha: red 255, green 128, blue 0 gives 0xF800 |
    // 0x0400 = 0xFC00.
    case PixelFormat16bppRGB565: {
      uint16_t v = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
      // Copied as bytes because a buffer brought by the caller need not be aligned for 16-bit
      // access.
      std::memcpy(out, &v, 2);
      break;
    }
    // Green loses one bit more than in 5-6-5, and the top bit of the pixel stays zero.
    case PixelFormat16bppRGB555: {
      uint16_t v = static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
      std::memcpy(out, &v, 2);
      break;
    }
    case PixelFormat24bppRGB:
      out[0] = b, out[1] = g, out[2] = r;
      break;
    case PixelFormat32bppRGB:
      // The fourth byte carries no alpha in this format and is set to 255 whatever the source
      // holds.
      out[0] = b, out[1] = g, out[2] = r, out[3] = 255;
      break;
    case PixelFormat32bppPARGB:
      // Adding 127 rounds to the nearest value: 200 at alpha 128 is 25600 / 255 = 100.4 and gives
      // 100. At alpha 255 the colour comes out unchanged, and at alpha 0 it becomes 0.
      out[0] = static_cast<uint8_t>((b * a + 127) / 255);
      out[1] = static_cast<uint8_t>((g * a + 127) / 255);
      out[2] = static_cast<uint8_t>((r * a + 127) / 255);
      out[3] = a;
      break;
    default:  // 32bppARGB
      std::memcpy(out, bgra, 4);
      break;
  }
}

// Copies the top bits into the empty low ones, so that 0x1F becomes 0xFF rather than 0xF8 and 0
// stays 0. A middle value such as 0x0A becomes 0x52.
uint8_t Expand5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
uint8_t Expand6(unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// Formats without alpha come back opaque. Colours cut to 5 or 6 bits regain their range but not
// the bits lost in ToFormat.
void FromFormat(const uint8_t* in, PixelFormatID format, uint8_t* bgra) {
  switch (format) {
    case PixelFormat16bppRGB565: {
      uint16_t v;
      std::memcpy(&v, in, 2);
      bgra[0] = Expand5(v & 0x1F), bgra[1] = Expand6((v >> 5) & 0x3F), bgra[2] = Expand5(v >> 11);
      bgra[3] = 255;
      break;
    }
    case PixelFormat16bppRGB555: {
      uint16_t v;
      std::memcpy(&v, in, 2);
      bgra[0] = Expand5(v & 0x1F), bgra[1] = Expand5((v >> 5) & 0x1F);
      // The mask keeps the unused top bit out of red.
      bgra[2] = Expand5((v >> 10) & 0x1F), bgra[3] = 255;
      break;
    }
    case PixelFormat24bppRGB:
      bgra[0] = in[0], bgra[1] = in[1], bgra[2] = in[2], bgra[3] = 255;
      break;
    case PixelFormat32bppRGB:
      // The fourth byte of the input is ignored, since in this format it may hold anything.
      bgra[0] = in[0], bgra[1] = in[1], bgra[2] = in[2], bgra[3] = 255;
      break;
    case PixelFormat32bppPARGB: {
      unsigned a = in[3];
      for (int i = 0; i < 3; ++i) {
        // Divides the alpha out again with rounding. Alpha 0 has no colour to recover and must not
        // reach the division. The limit catches colours larger than their alpha: 200 at alpha 100
        // would give 510. Rounding can cost a step, as 200 at alpha 128 is stored as 100 and
        // returns as 199.
        bgra[i] = a == 0 ? 0 : static_cast<uint8_t>(std::min<unsigned>(255, (in[i] * 255 + a / 2) / a));
      }
      bgra[3] = static_cast<uint8_t>(a);
      break;
    }
    default:
      std::memcpy(bgra, in, 4);
      break;
  }
}

// True for straight and premultiplied ARGB alike, as both carry this bit.
bool HasAlphaFormat(PixelFormatID format) { return (format & PixelFormatAlpha) != 0; }

}  // namespace

// Walks the target pixels and finds for each the place in the source it comes from, so the target
// has no gaps when it is larger. Resolution and the alpha mark are taken over from the source.
HRESULT ScalePicture(const ImagingPicture& from, int width, int height, bool nearest,
                     ImagingPicture* to) {
  HRESULT hr = AllocatePicture(width, height, to);
  if (FAILED(hr)) return hr;
  // The result is no longer the file's picture; GetImageInfo therefore does not report it as
  // read-only.
  to->format = ImageFormatMemoryBMP;
  to->dpi_x = from.dpi_x;
  to->dpi_y = from.dpi_y;
  to->alpha = from.alpha;
  const int sw = from.width, sh = from.height;
  for (int y = 0; y < height; ++y) {
    uint8_t* out = to->pixels.data() + static_cast<size_t>(y) * width * 4;
    // At equal size the nearest pixel is the pixel itself, so the cheaper copy gives the exact
    // picture.
    if (nearest || (sw == width && sh == height)) {
      // Rounds down, which keeps the row below sh: from 4 rows to 8, target row 5 reads 5 * 4 / 8
      // = 2. The product is formed in 64 bits so that it cannot overflow.
      int sy = static_cast<int>((static_cast<int64_t>(y) * sh) / height);
      for (int x = 0; x < width; ++x) {
        int sx = static_cast<int>((static_cast<int64_t>(x) * sw) / width);
        std::memcpy(out + x * 4, from.pixels.data() + (static_cast<size_t>(sy) * sw + sx) * 4, 4);
      }
      continue;
    }
    // Maps pixel centres, hence the half added and taken off again. From 2 rows to 4 the positions
    // are -0.25, 0.25, 0.75 and 1.25, and the clamp turns the outer two into 0 and 1.
    double fy = std::clamp((y + 0.5) * sh / height - 0.5, 0.0, sh - 1.0);
    // On the last source row y1 falls back to y0, so no row past the end is read.
    int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, sh - 1);
    double wy = fy - y0;
    for (int x = 0; x < width; ++x) {
      double fx = std::clamp((x + 0.5) * sw / width - 0.5, 0.0, sw - 1.0);
      int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, sw - 1);
      double wx = fx - x0;
      const uint8_t* p00 = from.pixels.data() + (static_cast<size_t>(y0) * sw + x0) * 4;
      const uint8_t* p01 = from.pixels.data() + (static_cast<size_t>(y0) * sw + x1) * 4;
      const uint8_t* p10 = from.pixels.data() + (static_cast<size_t>(y1) * sw + x0) * 4;
      const uint8_t* p11 = from.pixels.data() + (static_cast<size_t>(y1) * sw + x1) * 4;
      for (int c = 0; c < 4; ++c) {
        // The four weights add up to 1, so the result stays between 0 and 255 and fits a byte
        // after rounding. Alpha is interpolated in the same way as the colours.
        double v = (p00[c] * (1 - wx) + p01[c] * wx) * (1 - wy) + (p10[c] * (1 - wx) + p11[c] * wx) * wy;
        out[x * 4 + c] = static_cast<uint8_t>(std::lround(v));
      }
    }
  }
  return S_OK;
}

// The reference count starts at 1, so the creator already owns a reference and hands it on without
// AddRef.
ImagingBitmap::ImagingBitmap(ImagingPicture picture, PixelFormatID format)
    : picture_(std::move(picture)), format_(format) {}

// Keep this list in step with ToFormat and FromFormat: their default branch treats a format they
// do not know as 32-bit ARGB and would move four bytes per pixel.
bool ImagingBitmap::Supported(PixelFormatID format) {
  switch (format) {
    case PixelFormat16bppRGB555:
    case PixelFormat16bppRGB565:
    case PixelFormat24bppRGB:
    case PixelFormat32bppRGB:
    case PixelFormat32bppARGB:
    case PixelFormat32bppPARGB:
      return true;
    default:
      return false;
  }
}

// IUnknown is answered with the IImage base whichever interface the question came through. Callers
// may compare IUnknown pointers to find out whether two interfaces belong to one object.
HRESULT ImagingBitmap::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IImage) {
    *object = static_cast<IImage*>(this);
  } else if (iid == IID_IBitmapImage) {
    *object = static_cast<IBitmapImage*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG ImagingBitmap::AddRef() { return ++refs_; }

// Works with the value the decrement returned and does not read refs_ again, because another
// thread may drop the last reference in between.
ULONG ImagingBitmap::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT ImagingBitmap::GetPhysicalDimension(SIZE* size) {
  if (size == nullptr) return E_INVALIDARG;
  // An inch has 2540 hundredths of a millimetre, so 192 pixels at 96 dpi give 5080.
  size->cx = static_cast<LONG>(std::lround(picture_.width * 2540.0 / picture_.dpi_x));
  size->cy = static_cast<LONG>(std::lround(picture_.height * 2540.0 / picture_.dpi_y));
  return S_OK;
}

HRESULT ImagingBitmap::GetImageInfo(ImageInfo* info) {
  if (info == nullptr) return E_INVALIDARG;
  *info = ImageInfo{};
  info->RawDataFormat = picture_.format;
  info->PixelFormat = format_;
  info->Width = static_cast<UINT>(picture_.width);
  info->Height = static_cast<UINT>(picture_.height);
  // A tile is one full row.
  info->TileWidth = info->Width;
  info->TileHeight = 1;
  info->Xdpi = picture_.dpi_x;
  info->Ydpi = picture_.dpi_y;
  info->Flags = ImageFlagsColorSpaceRGB | ImageFlagsHasRealPixelSize |
                (picture_.alpha ? ImageFlagsHasAlpha : 0u) |
                (picture_.format != ImageFormatMemoryBMP ? ImageFlagsReadOnly : 0u);
  return S_OK;
}

// Accepts the flags without storing them, so GetImageInfo reports the same as before.
HRESULT ImagingBitmap::SetImageFlags(UINT) { return S_OK; }

// Takes the nearest source pixel for each target pixel within the clip, without building a scaled
// copy first. The destination is in the context's coordinates and is moved by its origin.
HRESULT ImagingBitmap::Draw(HDC dc, const RECT* dst, const RECT* src) {
  DcObject* context = LookupDc(dc);
  if (context == nullptr || dst == nullptr) return E_INVALIDARG;
  Surface* surface = context->Target();
  if (surface == nullptr) return E_FAIL;
  // The source part, from hundredths of a millimetre to pixels.
  double sx0 = 0, sy0 = 0, sw = picture_.width, sh = picture_.height;
  if (src != nullptr) {
    sx0 = src->left * picture_.dpi_x / 2540.0;
    sy0 = src->top * picture_.dpi_y / 2540.0;
    sw = (src->right - src->left) * picture_.dpi_x / 2540.0;
    sh = (src->bottom - src->top) * picture_.dpi_y / 2540.0;
    // An empty or mirrored source part is an error, whereas an empty destination below succeeds
    // and draws nothing.
    if (sw <= 0 || sh <= 0) return E_INVALIDARG;
  }
  // Computed in 64 bits, as the difference of two extreme 32-bit coordinates does not fit into 32.
  long long dw = static_cast<long long>(dst->right) - dst->left;
  long long dh = static_cast<long long>(dst->bottom) - dst->top;
  if (dw <= 0 || dh <= 0) return S_OK;
  const POINT origin = context->origin;
  // Holding each edge within 2^30 either way keeps the later differences of box edges within
  // range.
  auto at = [](long long v) { return static_cast<LONG>(std::clamp<long long>(v, -(1 << 30), 1 << 30)); };
  RECT box{at(dst->left + origin.x), at(dst->top + origin.y), at(dst->right + origin.x),
           at(dst->bottom + origin.y)};
  // Measured again because the clamp may have moved an edge. A box lying wholly beyond the limit
  // shrinks to nothing and is caught by the next test.
  dw = static_cast<long long>(box.right) - box.left;
  dh = static_cast<long long>(box.bottom) - box.top;
  if (dw <= 0 || dh <= 0) return S_OK;
  // Sampling below counts from box and not from part, so the picture continues without a seam from
  // one clip rectangle to the next.
  for (const RECT& clip : context->Clip()) {
    RECT part;
    if (!IntersectRect(&part, &clip, &box)) continue;
    for (int y = part.top; y < part.bottom; ++y) {
      // Samples at the pixel's centre: with 4 source rows on 8 target rows, the sixth row reads
      // 5.5 * 4 / 8 = 2.75, which is row 2.
      int py = static_cast<int>(sy0 + (y - box.top + 0.5) * sh / dh);
      // A source part may reach outside the picture; the nearest edge pixels are repeated there.
      py = std::clamp(py, 0, picture_.height - 1);
      const uint8_t* row = picture_.pixels.data() + static_cast<size_t>(py) * picture_.width * 4;
      for (int x = part.left; x < part.right; ++x) {
        int px = static_cast<int>(sx0 + (x - box.left + 0.5) * sw / dw);
        px = std::clamp(px, 0, picture_.width - 1);
        const uint8_t* p = row + px * 4;
        unsigned a = p[3];
        if (a == 0) continue;
        COLORREF color = RGB(p[2], p[1], p[0]);
        // Only partly transparent pixels need the old target value, so opaque ones are written
        // without reading it.
        surface->Put(x, y, a == 255 ? surface->Encode(color)
                                    : BlendPixel(*surface, surface->Get(x, y), color, a));
      }
    }
  }
  // Called once after the clip rectangles are done; the returns above come before any pixel is
  // written.
  surface->Touch();
  return S_OK;
}

HRESULT ImagingBitmap::PushIntoSink(IImageSink*) { return E_NOTIMPL; }

HRESULT ImagingBitmap::GetThumbnail(UINT width, UINT height, IImage** thumbnail) {
  if (thumbnail == nullptr) return E_INVALIDARG;
  *thumbnail = nullptr;
  // Zero selects 120 for that side alone. The sides are independent, so the proportions of the
  // picture are not kept.
  if (width == 0) width = 120;
  if (height == 0) height = 120;
  ImagingPicture small;
  // The limit is applied while the sizes are still unsigned; a value above the int range would
  // otherwise turn negative in the cast.
  HRESULT hr = ScalePicture(picture_, static_cast<int>(std::min<UINT>(width, kMaxPictureSide)),
                            static_cast<int>(std::min<UINT>(height, kMaxPictureSide)), false, &small);
  if (FAILED(hr)) return hr;
  auto* made = new (std::nothrow) ImagingBitmap(std::move(small), PixelFormat32bppARGB);
  if (made == nullptr) return E_OUTOFMEMORY;
  *thumbnail = made;
  return S_OK;
}

HRESULT ImagingBitmap::GetSize(SIZE* size) {
  if (size == nullptr) return E_INVALIDARG;
  size->cx = picture_.width;
  size->cy = picture_.height;
  return S_OK;
}

HRESULT ImagingBitmap::GetPixelFormatID(PixelFormatID* format) {
  if (format == nullptr) return E_INVALIDARG;
  *format = format_;
  return S_OK;
}

// Hands out a converted copy of the rows and not the stored pixels. The lock is recorded in the
// members for UnlockBits, and only one can be open at a time. A refused call leaves the object
// unlocked.
HRESULT ImagingBitmap::LockBits(const RECT* rect, UINT flags, PixelFormatID format,
                                BitmapData* data) {
  if (data == nullptr || (flags & (ImageLockModeRead | ImageLockModeWrite)) == 0) {
    return E_INVALIDARG;
  }
  // Replaced before the check, so that the bitmap's own format must pass Supported as well.
  if (format == PixelFormatDontCare) format = format_;
  if (!Supported(format)) return E_INVALIDARG;
  if (locked_) return E_FAIL;
  RECT area{0, 0, picture_.width, picture_.height};
  if (rect != nullptr) {
    // The rectangle must lie wholly inside the bitmap and hold at least one pixel; it is not cut
    // to fit.
    if (rect->left < 0 || rect->top < 0 || rect->right > picture_.width ||
        rect->bottom > picture_.height || rect->left >= rect->right || rect->top >= rect->bottom) {
      return E_INVALIDARG;
    }
    area = *rect;
  }
  int width = area.right - area.left, height = area.bottom - area.top;
  int bpp = BytesPerPixel(format);
  LONG stride;
  uint8_t* scan0;
  if ((flags & ImageLockModeUserInputBuf) != 0) {
    // The sign of the stride is put aside here because bottom-up buffers are accepted. Scan0 then
    // points to the row that lies last in memory.
    if (data->Scan0 == nullptr || std::abs(data->Stride) < width * bpp) return E_INVALIDARG;
    stride = data->Stride;
    scan0 = static_cast<uint8_t*>(data->Scan0);
  } else {
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and get a stride
    // of 16.
    stride = (width * bpp + 3) & ~3;
    try {
      lock_buffer_.assign(static_cast<size_t>(stride) * height, 0);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    scan0 = lock_buffer_.data();
  }
  // Without the read flag the rows are not filled in: the internal buffer shows zeros and a
  // caller's buffer keeps its content.
  if ((flags & ImageLockModeRead) != 0) {
    for (int y = 0; y < height; ++y) {
      const uint8_t* in = picture_.pixels.data() +
                          (static_cast<size_t>(area.top + y) * picture_.width + area.left) * 4;
      uint8_t* out = scan0 + static_cast<ptrdiff_t>(y) * stride;
      for (int x = 0; x < width; ++x) ToFormat(in + x * 4, format, out + x * bpp);
    }
  }
  // Recorded only after the last step that can fail.
  locked_ = true;
  lock_rect_ = area;
  lock_flags_ = flags;
  lock_format_ = format;
  lock_scan0_ = scan0;
  lock_stride_ = stride;
  data->Width = static_cast<UINT>(width);
  data->Height = static_cast<UINT>(height);
  data->Stride = stride;
  data->PixelFormat = format;
  data->Scan0 = scan0;
  data->Reserved = 0;
  return S_OK;
}

HRESULT ImagingBitmap::UnlockBits(const BitmapData* data) {
  if (data == nullptr) return E_INVALIDARG;
  // Only Scan0 is taken from the caller's structure; size, stride and format come from the values
  // stored at the lock, so changes to those fields have no effect.
  if (!locked_ || data->Scan0 != lock_scan0_) return E_FAIL;
  // Rows go back only under a write lock, and then the entire rectangle does, including pixels the
  // caller did not touch.
  if ((lock_flags_ & ImageLockModeWrite) != 0) {
    int width = lock_rect_.right - lock_rect_.left, height = lock_rect_.bottom - lock_rect_.top;
    int bpp = BytesPerPixel(lock_format_);
    bool alpha = false;
    for (int y = 0; y < height; ++y) {
      const uint8_t* in = static_cast<const uint8_t*>(lock_scan0_) + static_cast<ptrdiff_t>(y) * lock_stride_;
      uint8_t* out = picture_.pixels.data() +
                     (static_cast<size_t>(lock_rect_.top + y) * picture_.width + lock_rect_.left) * 4;
      for (int x = 0; x < width; ++x) {
        FromFormat(in + x * bpp, lock_format_, out + x * 4);
        // A bitmap whose own format has no alpha stays opaque even when it was locked and written
        // as ARGB.
        if (!HasAlphaFormat(format_)) out[x * 4 + 3] = 255;
        if (out[x * 4 + 3] != 255) alpha = true;
      }
    }
    // The mark is only raised here, since pixels outside the locked rectangle may still be
    // transparent.
    if (alpha) picture_.alpha = true;
  }
  locked_ = false;
  lock_scan0_ = nullptr;
  lock_buffer_.clear();
  // Clearing alone would keep the memory reserved until the object goes.
  lock_buffer_.shrink_to_fit();
  return S_OK;
}

HRESULT ImagingBitmap::GetPalette(ColorPalette**) { return E_NOTIMPL; }
HRESULT ImagingBitmap::SetPalette(const ColorPalette*) { return E_NOTIMPL; }

}  // namespace host
