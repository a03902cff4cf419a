// Pattern brushes from packed device-independent bitmaps and from bitmaps.
#include <algorithm>

#include "host/graphics/GdiObjects.h"

namespace host {
namespace {

// Patterns repeat whole; larger ones than this are cut to keep a brush small.
constexpr int kPatternSide = 256;

HBRUSH PatternBrush(const Surface& source, bool mono, UINT style) {
  auto* brush = new BrushObject();
  brush->style = style;
  brush->pattern_width = std::min(source.width, kPatternSide);
  brush->pattern_height = std::min(source.height, kPatternSide);
  brush->mono = mono;
  for (int y = 0; y < brush->pattern_height; ++y) {
    for (int x = 0; x < brush->pattern_width; ++x) {
      uint32_t v = source.Get(x, y);
      brush->pattern.push_back(source.Decode(v));
      brush->mono_bits.push_back(static_cast<uint8_t>(v & 1));
    }
  }
  return RegisterGdiObject(brush);
}

}  // namespace
}  // namespace host

HBRUSH CreateDIBPatternBrushPt(const void* packed, UINT usage) {
  if (packed == nullptr || usage > DIB_PAL_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto* info = static_cast<const BITMAPINFO*>(packed);
  host::Surface layout;
  if (!host::DibLayout(info, usage, &layout)) return nullptr;
  layout.bits = const_cast<uint8_t*>(static_cast<const uint8_t*>(packed)) +
                host::DibHeaderBytes(info->bmiHeader, usage);
  return host::PatternBrush(layout, false, BS_DIBPATTERNPT);
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  auto* object = host::LookupGdi<host::BitmapObject>(bitmap, host::GdiKind::Bitmap);
  if (object == nullptr) return nullptr;
  // A device-dependent monochrome pattern paints in the context's text and background colours.
  bool mono = object->surface.format == host::PixelFormat::Mono1 && !object->dib_section;
  return host::PatternBrush(object->surface, mono, BS_PATTERN);
}
