// Laying a colour over a surface pixel by a coverage (anti-aliased text) or an alpha (pictures):
// each channel becomes (under * (255 - c) + over * c + 127) / 255.  The pixel under is read
// with its channel bits repeated down the byte, so that white stays white where nothing covers.
#pragma once

#include "host/graphics/GdiObjects.h"

namespace host {

inline uint8_t Repeat5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
inline uint8_t Repeat6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

inline COLORREF PixelColor(const Surface& s, uint32_t pixel) {
  switch (s.format) {
    case PixelFormat::Rgb565:
      return RGB(Repeat5((pixel >> 11) & 0x1F), Repeat6((pixel >> 5) & 0x3F), Repeat5(pixel & 0x1F));
    case PixelFormat::Rgb555:
      return RGB(Repeat5((pixel >> 10) & 0x1F), Repeat5((pixel >> 5) & 0x1F), Repeat5(pixel & 0x1F));
    default:
      return s.Decode(pixel);
  }
}

inline uint8_t MixChannel(unsigned under, unsigned over, unsigned c) {
  return static_cast<uint8_t>((under * (255 - c) + over * c + 127) / 255);
}

inline uint32_t BlendPixel(const Surface& s, uint32_t under, COLORREF over, unsigned c) {
  COLORREF u = PixelColor(s, under);
  return s.Encode(RGB(MixChannel(GetRValue(u), GetRValue(over), c),
                      MixChannel(GetGValue(u), GetGValue(over), c),
                      MixChannel(GetBValue(u), GetBValue(over), c)));
}

}  // namespace host
