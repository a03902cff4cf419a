// Pixel surfaces and their formats, bitmaps (sections, device-dependent and compatible ones),
// the layouts of device-independent bitmaps and reading bitmaps out with GetDIBits.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "host/graphics/GdiObjects.h"

namespace host {
namespace {

// The largest bitmap made here: keeps width x height x 4 far from overflow.
constexpr int64_t kMaxBitmapBytes = int64_t{1} << 30;

// Creates bitmaps and translates between their raw pixels and COLORREF values. DibLayout checks a
// caller's header and turns it into a Surface without pixels; CreateDIBSection gives that layout
// storage of its own, while GetDIBits lays it over the caller's buffer. CreateBitmap and
// CreateCompatibleBitmap skip the header and choose a format directly. The creating functions get
// zeroed storage from NewBitmap and hand the object to RegisterGdiObject for its handle. Pixels
// change format by Get and Decode on one surface, then Encode and Put on the other.
int64_t Distance(COLORREF a, COLORREF b) {
  int64_t dr = GetRValue(a) - GetRValue(b);
  int64_t dg = GetGValue(a) - GetGValue(b);
  int64_t db = GetBValue(a) - GetBValue(b);
  return dr * dr + dg * dg + db * db;
}

// The result is not registered yet: the caller finishes its surface and then passes it to
// RegisterGdiObject. The caller also picks the stride, because device-dependent rows and DIB rows
// are padded differently. Failure returns null with the last error set.
BitmapObject* NewBitmap(int width, int height, PixelFormat format, int stride) {
  if (width <= 0 || height <= 0 || static_cast<int64_t>(stride) * height > kMaxBitmapBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* bitmap = new BitmapObject();
  size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
  bitmap->storage.reset(static_cast<uint8_t*>(std::calloc(bytes, 1)));
  if (!bitmap->storage) {
    delete bitmap;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Surface& s = bitmap->surface;
  s.width = width;
  s.height = height;
  s.format = format;
  s.stride = stride;
  s.bits = bitmap->storage.get();
  s.top_down = true;
  // Marks a monochrome bitmap whose bits have no fixed colours; a blit to another format gives
  // them the target context's text and background colours. CreateDIBSection clears the mark again.
  s.device_mono = format == PixelFormat::Mono1;
  return bitmap;
}

int FormatBits(PixelFormat format) {
  switch (format) {
    case PixelFormat::Mono1: return 1;
    case PixelFormat::Rgb555:
    case PixelFormat::Rgb565: return 16;
    case PixelFormat::Bgr24: return 24;
    case PixelFormat::Bgrx32: return 32;
  }
  return 0;
}

// Device-dependent rows are padded to 2 bytes, as the platform's BITMAP describes them.
int DdbStride(int width, int bits_per_pixel) {
  // Three pixels of 24 bits are 72 bits, rounded up to five 16-bit words, so a row takes 10 bytes.
  return static_cast<int>(((static_cast<int64_t>(width) * bits_per_pixel + 15) / 16) * 2);
}

}  // namespace

int Surface::BitsPerPixel() const { return FormatBits(format); }

// The bits of a raw value that carry colour. Raster operations that invert can set bits above
// these, so a blit cuts its result with this mask before storing it.
uint32_t Surface::PixelMask() const {
  switch (format) {
    case PixelFormat::Mono1: return 1;
    case PixelFormat::Rgb555: return 0x7FFF;
    case PixelFormat::Rgb565: return 0xFFFF;
    default: return 0xFFFFFF;
  }
}

// Brings a colour to the raw form that Put takes. The 16-bit formats drop the low bits of each
// channel: RGB(255, 128, 0) becomes 0x7E00 in 5-5-5 and 0xFC00 in 5-6-5.
uint32_t Surface::Encode(COLORREF color) const {
  uint32_t r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  switch (format) {
    case PixelFormat::Mono1:
      // The nearer of the two colours wins, and a tie goes to 1.
      return Distance(color, mono_colors[1]) <= Distance(color, mono_colors[0]) ? 1 : 0;
    case PixelFormat::Rgb555: return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case PixelFormat::Rgb565: return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    default: return b | (g << 8) | (r << 16);
  }
}

// Channels come back with their dropped low bits as zero, so a five-bit 31 decodes to 248 and not
// 255. Encoding that colour again in the same 16-bit format gives the same channel bits.
COLORREF Surface::Decode(uint32_t v) const {
  switch (format) {
    case PixelFormat::Mono1: return mono_colors[v & 1];
    case PixelFormat::Rgb555:
      return RGB(((v >> 10) & 0x1F) << 3, ((v >> 5) & 0x1F) << 3, (v & 0x1F) << 3);
    case PixelFormat::Rgb565:
      return RGB(((v >> 11) & 0x1F) << 3, ((v >> 5) & 0x3F) << 2, (v & 0x1F) << 3);
    default: return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
}

uint32_t Surface::Get(int x, int y) const {
  const uint8_t* row = Row(y);
  switch (format) {
    // The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1, shifted down by 5.
    case PixelFormat::Mono1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case PixelFormat::Rgb555:
    case PixelFormat::Rgb565: {
      uint16_t v;
      // Copying the bytes avoids reading the byte buffer through a pointer of another type.
      std::memcpy(&v, row + 2 * x, 2);
      return v;
    }
    case PixelFormat::Bgr24: {
      const uint8_t* p = row + 3 * x;
      return p[0] | (p[1] << 8) | (p[2] << 16);
    }
    case PixelFormat::Bgrx32: {
      uint32_t v;
      std::memcpy(&v, row + 4 * x, 4);
      // The unused fourth byte is dropped, so that raw values can be compared for equality
      // whatever a program left in it.
      return v & 0xFFFFFF;
    }
  }
  return 0;
}

void Surface::Put(int x, int y, uint32_t v) {
  uint8_t* row = Row(y);
  switch (format) {
    case PixelFormat::Mono1: {
      uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      // Eight pixels share the byte, so the other seven are kept.
      row[x >> 3] = (v & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
      return;
    }
    case PixelFormat::Rgb555:
    case PixelFormat::Rgb565: {
      uint16_t w = static_cast<uint16_t>(v);
      std::memcpy(row + 2 * x, &w, 2);
      return;
    }
    case PixelFormat::Bgr24: {
      uint8_t* p = row + 3 * x;
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      return;
    }
    case PixelFormat::Bgrx32: {
      // The unused top byte is stored as zero.
      uint32_t w = v & 0xFFFFFF;
      std::memcpy(row + 4 * x, &w, 4);
      return;
    }
  }
}

int DibStride(int width, int bits_per_pixel) {
  // DIB rows are padded to 4 bytes: three pixels of 24 bits are 72 bits, rounded up to three
  // 32-bit words, so 12 bytes where a device-dependent row takes 10.
  return static_cast<int>(((static_cast<int64_t>(width) * bits_per_pixel + 31) / 32) * 4);
}

// Adds up what precedes the pixels in a packed bitmap: the header, then its colour table or masks.
// With a 40-byte header, 8 bits a pixel and biClrUsed 0 the table is full, giving 40 + 256 x 4 =
// 1064 bytes, or 40 + 256 x 2 = 552 with palette indices.
size_t DibHeaderBytes(const BITMAPINFOHEADER& header, UINT usage) {
  size_t bytes = header.biSize;
  size_t entry = usage == DIB_PAL_COLORS ? 2 : 4;
  if (header.biBitCount <= 8) {
    size_t colors = header.biClrUsed != 0 ? header.biClrUsed : (size_t{1} << header.biBitCount);
    bytes += colors * entry;
  } else if (header.biCompression == BI_BITFIELDS && header.biSize == sizeof(BITMAPINFOHEADER)) {
    // Three DWORD masks follow a plain 40-byte header; a longer header already counts them in
    // biSize.
    bytes += 12;
  } else {
    bytes += static_cast<size_t>(header.biClrUsed) * entry;
  }
  return bytes;
}

// Describes the bitmap behind a header without touching its pixels. On success the caller must
// still set bits, and on refusal out is left as it was. Depths of 4 and 8 bits are among those
// refused.
bool DibLayout(const BITMAPINFO* info, UINT usage, Surface* out) {
  const BITMAPINFOHEADER& h = info->bmiHeader;
  auto refuse = [] {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  };
  // INT32_MIN is refused because its negation, needed for the height below, does not fit an int.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 1024 || h.biWidth <= 0 ||
      h.biHeight == 0 || h.biHeight == INT32_MIN || h.biPlanes != 1) {
    return refuse();
  }
  const uint8_t* extra = reinterpret_cast<const uint8_t*>(info) + h.biSize;
  // Masks of a header longer than 40 bytes sit inside it, right after the first 40.
  const uint8_t* masks =
      reinterpret_cast<const uint8_t*>(info) + sizeof(BITMAPINFOHEADER);
  Surface s;
  switch (h.biBitCount) {
    case 1: {
      if (h.biCompression != BI_RGB) return refuse();
      s.format = PixelFormat::Mono1;
      size_t colors = h.biClrUsed != 0 ? h.biClrUsed : 2;
      if (usage == DIB_RGB_COLORS) {
        RGBQUAD quad[2];
        // At most two entries are read, and just one when biClrUsed is 1; the other colour then
        // keeps the surface's default. With palette indices both keep it.
        std::memcpy(quad, extra, sizeof(RGBQUAD) * std::min<size_t>(colors, 2));
        for (size_t i = 0; i < std::min<size_t>(colors, 2); ++i) {
          s.mono_colors[i] = RGB(quad[i].rgbRed, quad[i].rgbGreen, quad[i].rgbBlue);
        }
      }
      break;
    }
    case 16: {
      if (h.biCompression == BI_RGB) {
        s.format = PixelFormat::Rgb555;
      } else if (h.biCompression == BI_BITFIELDS) {
        DWORD m[3];
        std::memcpy(m, masks, sizeof(m));
        // Only the two channel layouts that Encode and Decode know are accepted; other masks would
        // have no matching format.
        if (m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F) {
          s.format = PixelFormat::Rgb565;
        } else if (m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F) {
          s.format = PixelFormat::Rgb555;
        } else {
          return refuse();
        }
      } else {
        return refuse();
      }
      break;
    }
    case 24:
      if (h.biCompression != BI_RGB) return refuse();
      s.format = PixelFormat::Bgr24;
      break;
    case 32: {
      if (h.biCompression == BI_BITFIELDS) {
        DWORD m[3];
        std::memcpy(m, masks, sizeof(m));
        if (m[0] != 0xFF0000 || m[1] != 0xFF00 || m[2] != 0xFF) return refuse();
      } else if (h.biCompression != BI_RGB) {
        return refuse();
      }
      s.format = PixelFormat::Bgrx32;
      break;
    }
    default: return refuse();
  }
  s.width = h.biWidth;
  // The sign of the height ends here: it becomes top_down, and the surface's height is positive
  // from now on.
  s.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  s.top_down = h.biHeight < 0;
  s.stride = DibStride(s.width, h.biBitCount);
  if (static_cast<int64_t>(s.stride) * s.height > kMaxBitmapBytes) return refuse();
  *out = s;
  return true;
}

HBITMAP DefaultBitmap() {
  // Made on the first call and shared by later ones, since a function's static is initialised once
  // even with several threads. The creating functions return this same handle when a width or
  // height is zero. Its stride of 2 is one pixel padded to a 16-bit word.
  static HBITMAP bitmap = [] {
    BitmapObject* object = NewBitmap(1, 1, PixelFormat::Mono1, 2);
    object->stock = true;
    return RegisterGdiObject(object);
  }();
  return bitmap;
}

// Returns the number of bytes written, or the size of a BITMAP when buffer is null, even for a
// section. A section with room for a DIBSECTION gives the full form; with less room it answers as
// a plain bitmap does.
int BitmapObject::Describe(int size, void* buffer) const {
  BITMAP bm{0, surface.width, surface.height, surface.stride, 1,
            static_cast<WORD>(surface.BitsPerPixel()), dib_section ? surface.bits : nullptr};
  if (dib_section && buffer != nullptr && size >= static_cast<int>(sizeof(DIBSECTION))) {
    DIBSECTION ds{};
    ds.dsBm = bm;
    ds.dsBmih = header;
    // The size comes from the surface, so it is filled in even when the creator's header left it
    // zero.
    ds.dsBmih.biSizeImage = static_cast<DWORD>(surface.stride * surface.height);
    std::memcpy(ds.dsBitfields, masks, sizeof(masks));
    std::memcpy(buffer, &ds, sizeof(ds));
    return sizeof(DIBSECTION);
  }
  if (buffer == nullptr) return sizeof(BITMAP);
  if (size < static_cast<int>(sizeof(BITMAP))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::memcpy(buffer, &bm, sizeof(bm));
  return sizeof(BITMAP);
}

}  // namespace host

using host::BitmapObject;
using host::PixelFormat;
using host::Surface;

// Makes a bitmap whose pixels the program can also reach through bits. They are always in storage
// allocated here: a file mapping passed as section is refused.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset) {
  (void)dc;
  (void)offset;
  // Cleared before the checks, so that a failing call leaves null and not an old pointer.
  if (bits != nullptr) *bits = nullptr;
  if (info == nullptr || section != nullptr || usage > DIB_PAL_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Surface layout;
  if (!host::DibLayout(info, usage, &layout)) return nullptr;
  BitmapObject* bitmap = host::NewBitmap(layout.width, layout.height, layout.format,
                                         layout.stride);
  if (bitmap == nullptr) return nullptr;
  // The layout carries no pixels, so the storage pointer is saved before the layout replaces the
  // surface and put back afterwards. The replacement brings in the row order and colour table of
  // the header, in place of the top-down surface NewBitmap made.
  uint8_t* storage = bitmap->surface.bits;
  bitmap->surface = layout;
  bitmap->surface.bits = storage;
  // A section has a colour table of its own, so its bits do not follow a context's colours.
  bitmap->surface.device_mono = false;
  bitmap->dib_section = true;
  bitmap->header = info->bmiHeader;
  // The copy keeps just the first 40 bytes of a possibly longer header, so its size is set to
  // match. The masks are kept apart, below.
  bitmap->header.biSize = sizeof(BITMAPINFOHEADER);
  switch (layout.format) {
    case PixelFormat::Rgb565:
      bitmap->masks[0] = 0xF800, bitmap->masks[1] = 0x07E0, bitmap->masks[2] = 0x001F;
      break;
    case PixelFormat::Rgb555:
      bitmap->masks[0] = 0x7C00, bitmap->masks[1] = 0x03E0, bitmap->masks[2] = 0x001F;
      break;
    case PixelFormat::Bgrx32:
      bitmap->masks[0] = 0xFF0000, bitmap->masks[1] = 0xFF00, bitmap->masks[2] = 0xFF;
      break;
    default: break;
  }
  if (bits != nullptr) *bits = storage;
  return host::RegisterGdiObject(bitmap);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  if (width < 0 || height < 0 || planes != 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (width == 0 || height == 0) return host::DefaultBitmap();
  PixelFormat format;
  switch (bits_per_pixel) {
    case 1: format = PixelFormat::Mono1; break;
    // Sixteen bits mean 5-6-5 here, while a DIB header with BI_RGB means 5-5-5.
    case 16: format = PixelFormat::Rgb565; break;
    case 24: format = PixelFormat::Bgr24; break;
    case 32: format = PixelFormat::Bgrx32; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
  int stride = host::DdbStride(width, static_cast<int>(bits_per_pixel));
  BitmapObject* bitmap = host::NewBitmap(width, height, format, stride);
  if (bitmap == nullptr) return nullptr;
  if (bits != nullptr) {
    // The caller's rows must have the same 2-byte padding, because they are copied as one block of
    // stride x height bytes.
    std::memcpy(bitmap->surface.bits, bits, static_cast<size_t>(stride) * height);
  }
  return host::RegisterGdiObject(bitmap);
}

// Takes the format of the context's present target, or 5-6-5 when it has none. The pixels start as
// zero and nothing is copied from the target.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  host::DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return nullptr;
  if (width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (width == 0 || height == 0) return host::DefaultBitmap();
  const Surface* target = context->Target();
  // A memory context still holding its 1 x 1 default bitmap makes monochrome bitmaps.
  int bpp = target != nullptr ? target->BitsPerPixel() : 16;
  PixelFormat format = target != nullptr ? target->format : PixelFormat::Rgb565;
  BitmapObject* bitmap =
      host::NewBitmap(width, height, format, host::DdbStride(width, bpp));
  if (bitmap == nullptr) return nullptr;
  return host::RegisterGdiObject(bitmap);
}

// Works in three ways. Null bits with a zero biBitCount fills the header with the bitmap's own
// format; null bits with a depth set checks the header and returns a line count; otherwise the
// scan lines are converted into the buffer.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info,
              UINT usage) {
  if (host::LookupDc(dc) == nullptr) return 0;
  auto* object = host::LookupGdi<BitmapObject>(bitmap, host::GdiKind::Bitmap);
  if (object == nullptr) return 0;
  if (info == nullptr || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const Surface& from = object->surface;
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (bits == nullptr && h.biBitCount == 0) {
    // Describe the bitmap in its own format, bottom-up as the platform reports it.
    h.biWidth = from.width;
    h.biHeight = from.height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(from.BitsPerPixel());
    h.biCompression = from.format == PixelFormat::Rgb565 ? BI_BITFIELDS : BI_RGB;
    h.biSizeImage = static_cast<DWORD>(host::DibStride(from.width, h.biBitCount) * from.height);
    h.biClrUsed = 0;
    h.biClrImportant = 0;
    return 1;
  }
  Surface to;
  if (!host::DibLayout(info, usage, &to)) return 0;
  // There is no scaling, so the header must state the bitmap's exact size; its height may have
  // either sign.
  if (to.width != from.width || to.height != from.height) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The colour table or masks of the answer.
  uint8_t* extra = reinterpret_cast<uint8_t*>(info) + h.biSize;
  if (to.format == PixelFormat::Mono1) {
    for (int i = 0; i < 2; ++i) {
      COLORREF c = from.format == PixelFormat::Mono1 ? from.mono_colors[i]
                                                     : (i ? RGB(255, 255, 255) : RGB(0, 0, 0));
      RGBQUAD quad{GetBValue(c), GetGValue(c), GetRValue(c), 0};
      std::memcpy(extra + 4 * i, &quad, 4);
      // Encode must choose between the colours just written to the answer, not those DibLayout
      // read from the caller's table.
      to.mono_colors[i] = c;
    }
  }
  if (bits == nullptr) return static_cast<int>(std::min<UINT>(lines, to.height));
  // Checked before the subtraction below, which is unsigned and would wrap to a huge count.
  if (start >= static_cast<UINT>(to.height)) return 0;
  UINT count = std::min<UINT>(lines, static_cast<UINT>(to.height) - start);
  // The buffer holds lines rows only: a surface of count rows over it.
  Surface window = to;
  window.height = static_cast<int>(count);
  window.bits = static_cast<uint8_t*>(bits);
  for (UINT i = 0; i < count; ++i) {
    // Scan line start + i counts from the bottom for bottom-up answers, from the top otherwise.
    int y = to.top_down ? static_cast<int>(start + i) : to.height - 1 - static_cast<int>(start + i);
    // With height 10, start 2 and three lines of a bottom-up answer, i = 0 reads row 7 of the
    // bitmap into window row 2, and i = 2 reads row 5 into window row 0.
    int wy = to.top_down ? static_cast<int>(i) : static_cast<int>(count - 1 - i);
    for (int x = 0; x < to.width; ++x) window.Put(x, wy, window.Encode(from.Decode(from.Get(x, y))));
  }
  return static_cast<int>(count);
}
