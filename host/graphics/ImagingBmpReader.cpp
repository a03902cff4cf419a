// BMP files: the file header, then a core (12-byte), info (40-byte) or later (52 to 124-byte)
// header; 1, 4 and 8 bits through a colour table (also run-length coded), 16 and 32 bits
// through masks, 24 bits.  Every size, offset and count from the file is checked before use.
#include <algorithm>
#include <cstring>

#include "host/graphics/ImagingReaders.h"

namespace host {
namespace {

// Put together from single bytes, low byte first, so neither alignment nor the machine's byte
// order matters: 0x34, 0x12 gives 0x1234.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  // Each byte is widened before the shift, as a byte of 0x80 or more shifted by 24 does not fit a
  // signed int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A channel mask: where its bits stand and how many there are.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  uint8_t Get(uint32_t value) const {
    // An absent channel reads as 0. The test also keeps the loop below from running on forever
    // with a step of 0.
    if (bits == 0) return 0;
    uint32_t v = (value & mask) >> shift;
    // Wider channels keep their top 8 bits, so a 10-bit 0x3FF becomes 0xFF.
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    // Repeat the bits down the byte: 5 bits 0x1F -> 0xFF, 0x10 -> 0x84.
    uint32_t out = 0;
    // Works for any width below 8: the 3 bits 101 give 0xA0, then 0x14 and 0x02, together 0xB6.
    for (int filled = 0; filled < 8; filled += bits) out |= (v << (8 - bits)) >> filled;
    return static_cast<uint8_t>(out);
  }
};

// Skips the zero bits below the mask and counts the ones that follow: 0x07E0 gives shift 5 and 6
// bits. An empty mask returns early because the search for its first bit would not end.
Channel MakeChannel(uint32_t mask) {
  Channel c;
  c.mask = mask;
  if (mask == 0) return c;
  while (((mask >> c.shift) & 1) == 0) ++c.shift;
  while (c.shift + c.bits < 32 && ((mask >> (c.shift + c.bits)) & 1) != 0) ++c.bits;
  return c;
}

// Values of the header's compression field.
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;

// Does no range check; the callers keep x and y inside the picture.
void Put(ImagingPicture* p, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  uint8_t* out = p->pixels.data() + (static_cast<size_t>(y) * p->width + x) * 4;
  out[0] = b;
  out[1] = g;
  out[2] = r;
  out[3] = a;
}

// Run-length coded rows (bottom-up); pixels never written stay black, as the platform leaves
// them.  Data that runs past its end or past the picture stops the decoding.
bool DecodeRle(const uint8_t* data, size_t size, bool four, const uint8_t (*palette)[4],
               int colors, bool top_down, ImagingPicture* p) {
  int x = 0, y = 0;  // y counts rows from the first stored row
  size_t i = 0;
  // Pixels beyond the picture are dropped while x still moves on. An index past the colour table
  // takes entry 0, which exists because an empty table is refused earlier.
  auto put = [&](int index) {
    if (x < p->width && y < p->height) {
      int row = top_down ? y : p->height - 1 - y;
      const uint8_t* c = index < colors ? palette[index] : palette[0];
      Put(p, x, row, c[2], c[1], c[0], 255);
    }
    ++x;
  };
  // Each step needs a pair of bytes: a count and a value, or a zero and a code.
  while (i + 1 < size) {
    uint8_t count = data[i], value = data[i + 1];
    i += 2;
    if (count > 0) {
      // In the 4-bit form the two halves of the value alternate, high half first: count 3 with
      // 0x12 gives 1, 2, 1. What would pass the right edge is cut off.
      for (int k = 0; k < count && x < p->width; ++k) {
        put(four ? ((k & 1) ? value & 0x0F : value >> 4) : value);
      }
      continue;
    }
    if (value == 0) {  // end of row
      x = 0;
      // Finishing the last row is enough for success, even if no end-of-picture code follows.
      if (++y >= p->height) return true;
    } else if (value == 1) {  // end of picture
      return true;
    } else if (value == 2) {  // move
      if (i + 1 >= size) return false;
      // Moves right and down from the current position; the pixels passed over keep the black they
      // were filled with.
      x += data[i];
      y += data[i + 1];
      i += 2;
      if (y >= p->height) return true;
    } else {  // literal run, padded to 16 bits
      // Five 4-bit pixels take 3 bytes and, with the padding, 4. Only the 3 real bytes must be
      // present, since the loop condition copes with a missing padding byte at the end.
      size_t bytes = four ? (value + 1) / 2 : value;
      if (i + bytes > size) return false;
      for (int k = 0; k < value; ++k) {
        uint8_t b = data[i + (four ? k / 2 : k)];
        put(four ? ((k & 1) ? b & 0x0F : b >> 4) : b);
      }
      i += (bytes + 1) & ~size_t{1};
    }
  }
  return false;  // ran out of data before the end mark
}

}  // namespace

HRESULT ReadBmpPicture(const uint8_t* data, size_t size, ImagingPicture* p) {
  // 14 bytes of file header and the smallest picture header of 12 must be there before any field
  // is read.
  if (data == nullptr || size < 14 + 12 || data[0] != 'B' || data[1] != 'M') {
    return WINCODEC_ERR_BADIMAGE;
  }
  // Counted from the start of the file; it can be checked only once the end of headers and masks
  // is known.
  uint32_t off_bits = U32(data + 10);
  const uint8_t* h = data + 14;
  uint32_t header_size = U32(h);
  // The length is compared by subtraction, which cannot wrap because size is at least 26 here.
  if (header_size < 12 || header_size > size - 14) return WINCODEC_ERR_BADIMAGE;
  // 64 bits leave room to negate the lowest 32-bit height further down.
  int64_t width, height;
  int bit_count;
  uint32_t compression = kRgb, colors_used = 0;
  double dpi_x = 96, dpi_y = 96;
  // Colour table entries take 4 bytes, but only 3 after a core header.
  size_t palette_entry = 4;
  if (header_size == 12) {  // core header
    width = U16(h + 4);
    height = static_cast<int16_t>(U16(h + 6));
    bit_count = U16(h + 10);
    palette_entry = 3;
  } else {
    if (header_size < 40) return WINCODEC_ERR_BADIMAGE;
    width = static_cast<int32_t>(U32(h + 4));
    height = static_cast<int32_t>(U32(h + 8));
    bit_count = U16(h + 14);
    compression = U32(h + 16);
    int32_t ppm_x = static_cast<int32_t>(U32(h + 24)), ppm_y = static_cast<int32_t>(U32(h + 28));
    // The resolution is used only when both directions are positive, otherwise 96 dpi stays.
    // Pixels per metre become pixels per inch: 3780 * 0.0254 = 96.012.
    if (ppm_x > 0 && ppm_y > 0) {
      dpi_x = ppm_x * 0.0254;
      dpi_y = ppm_y * 0.0254;
    }
    colors_used = U32(h + 32);
  }
  // A negative height means that the top row is stored first.
  bool top_down = height < 0;
  if (top_down) height = -height;
  // Limits the sides before they are cast to int and multiplied into sizes.
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
    return WINCODEC_ERR_BADIMAGE;
  }

  // Masks: in the later headers, or after the 40-byte one for bit-field compression.
  uint32_t masks[4] = {0, 0, 0, 0};
  // Where the colour table starts; masks that follow a short header push it back.
  size_t after_header = 14 + static_cast<size_t>(header_size);
  if (compression == kBitfields || compression == kAlphaBitfields) {
    if (bit_count != 16 && bit_count != 32) return WINCODEC_ERR_BADIMAGE;
    int mask_count = compression == kAlphaBitfields ? 4 : 3;
    if (header_size >= 52) {
      // The bound lets the fourth mask be read only if the header reaches 56 bytes; a 52-byte
      // header supplies three and leaves alpha at 0.
      for (int i = 0; i < 4 && 40 + 4 * static_cast<size_t>(i) + 4 <= header_size; ++i) {
        masks[i] = U32(h + 40 + 4 * i);
      }
    } else {
      if (after_header + 4 * mask_count > size) return WINCODEC_ERR_BADIMAGE;
      for (int i = 0; i < mask_count; ++i) masks[i] = U32(data + after_header + 4 * i);
      after_header += 4 * mask_count;
    }
  } else if (compression == kRgb) {
    if (bit_count == 16) {
      // Uncompressed 16-bit pixels are 5-5-5; a 5-6-5 picture has to bring its own masks.
      masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bit_count == 32) {
      masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
      // An alpha mask of a later header is honoured; the plain header's fourth byte is not.
      if (header_size >= 56) masks[3] = U32(h + 52);
    }
  } else if (compression == kRle8) {
    if (bit_count != 8) return WINCODEC_ERR_BADIMAGE;
  } else if (compression == kRle4) {
    if (bit_count != 4) return WINCODEC_ERR_BADIMAGE;
  } else {
    return WINCODEC_ERR_BADIMAGE;  // JPEG or PNG inside a BMP, or unknown
  }

  // Colour table.
  uint8_t palette[256][4] = {};
  int colors = 0;
  if (bit_count == 1 || bit_count == 4 || bit_count == 8) {
    uint32_t max = 1u << bit_count;
    // A count of 0, or one larger than the depth allows, stands for the full table, which is 16
    // entries at 4 bits.
    colors = static_cast<int>(colors_used == 0 || colors_used > max ? max : colors_used);
    // The table may not run past the end of the file or, below, into the pixel data. A shortened
    // table is accepted, and indices beyond it fall back to entry 0.
    size_t available = (size > after_header ? size - after_header : 0) / palette_entry;
    if (off_bits > after_header) {
      available = std::min<size_t>(available, (off_bits - after_header) / palette_entry);
    }
    if (available < static_cast<size_t>(colors)) colors = static_cast<int>(available);
    if (colors == 0) return WINCODEC_ERR_BADIMAGE;
    for (int i = 0; i < colors; ++i) {
      // Blue, green and red; a fourth byte in the file is padding and not alpha.
      std::memcpy(palette[i], data + after_header + i * palette_entry, 3);
      palette[i][3] = 0;
    }
  } else if (bit_count != 16 && bit_count != 24 && bit_count != 32) {
    return WINCODEC_ERR_BADIMAGE;
  }
  // Pixel data must start behind the headers and inside the file, so bits_size below is at least
  // 1.
  if (off_bits < after_header || off_bits >= size) return WINCODEC_ERR_BADIMAGE;

  HRESULT hr = AllocatePicture(static_cast<int>(width), static_cast<int>(height), p);
  if (FAILED(hr)) return hr;
  p->format = ImageFormatBMP;
  p->dpi_x = dpi_x;
  p->dpi_y = dpi_y;
  switch (bit_count) {
    case 1: p->source_format = PixelFormat1bppIndexed; break;
    case 4: p->source_format = PixelFormat4bppIndexed; break;
    case 8: p->source_format = PixelFormat8bppIndexed; break;
    case 16:
      // The green mask tells the two apart; masks other than 5-6-5 are reported as 5-5-5, while
      // the pixels are still decoded by the real masks.
      p->source_format = masks[1] == 0x07E0 ? PixelFormat16bppRGB565 : PixelFormat16bppRGB555;
      break;
    case 24: p->source_format = PixelFormat24bppRGB; break;
    default: p->source_format = masks[3] != 0 ? PixelFormat32bppARGB : PixelFormat32bppRGB; break;
  }
  const uint8_t* bits = data + off_bits;
  size_t bits_size = size - off_bits;

  if (compression == kRle8 || compression == kRle4) {
    // Run-length data may skip pixels, so the picture starts out black and opaque. Every fourth
    // byte from index 3 is alpha.
    std::fill(p->pixels.begin(), p->pixels.end(), 0);
    for (size_t i = 3; i < p->pixels.size(); i += 4) p->pixels[i] = 255;
    // A failure here comes after the picture was allocated and partly filled, so the caller must
    // go by the result and not by the content.
    return DecodeRle(bits, bits_size, compression == kRle4, palette, colors, top_down, p)
               ? S_OK
               : WINCODEC_ERR_BADIMAGE;
  }

  // Rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, which round up to 4 words or 16
  // bytes.
  uint64_t stride = ((static_cast<uint64_t>(width) * bit_count + 31) / 32) * 4;
  // This single check covers the row reads in the loop below, which do no checks of their own.
  if (stride * static_cast<uint64_t>(height) > bits_size) return WINCODEC_ERR_BADIMAGE;  // truncated
  Channel red = MakeChannel(masks[0]), green = MakeChannel(masks[1]), blue = MakeChannel(masks[2]),
          alpha = MakeChannel(masks[3]);
  bool any_alpha = false;
  for (int64_t row = 0; row < height; ++row) {
    const uint8_t* in = bits + row * stride;
    int y = static_cast<int>(top_down ? row : height - 1 - row);
    for (int x = 0; x < width; ++x) {
      switch (bit_count) {
        case 1:
        case 4:
        case 8: {
          int per_byte = 8 / bit_count;
          // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by
          // 0; at 1 bit, x = 0 shifts by 7.
          int index = (in[x / per_byte] >> ((per_byte - 1 - x % per_byte) * bit_count)) &
                      ((1 << bit_count) - 1);
          const uint8_t* c = index < colors ? palette[index] : palette[0];
          Put(p, x, y, c[2], c[1], c[0], 255);
          break;
        }
        case 24:
          Put(p, x, y, in[x * 3 + 2], in[x * 3 + 1], in[x * 3], 255);
          break;
        default: {
          uint32_t v = bit_count == 16 ? U16(in + x * 2) : U32(in + x * 4);
          // Without an alpha mask the pixel is opaque, not transparent.
          uint8_t a = alpha.bits ? alpha.Get(v) : 255;
          if (a != 255) any_alpha = true;
          Put(p, x, y, red.Get(v), green.Get(v), blue.Get(v), a);
          break;
        }
      }
    }
  }
  // Set by the pixels found and not by the mask, so a picture with an alpha channel that is 255
  // throughout counts as opaque.
  p->alpha = any_alpha;
  return S_OK;
}

}  // namespace host
