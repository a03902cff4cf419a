/*
 * Converts sizes between twips and zoomed pixels, and derives zoom, resolution and menu text, with
 * no shared state. One pixel spans 144000 / (165 x zoom) twips; TwipsToPixels and PixelsToTwips
 * truncate, SizeTwips rounds up.
 */
#include "sheet/app/TallysetUnits.h"

#include <algorithm>

namespace tallyset {

uint32_t InternalZoom(uint32_t percentage) {
  uint32_t zoom = static_cast<uint32_t>(percentage * 0.65);
  return zoom == 0 ? 1 : zoom;
}

uint32_t ZoomStep(uint32_t zoom, bool larger) {
  if (larger) return zoom >= kZoomStepMax ? zoom : std::min(zoom + 3, kZoomStepMax);
  // The lower bound is tested first because zoom is unsigned: below 3 the subtraction would wrap.
  return zoom <= kZoomStepMin ? zoom : std::max(zoom - 3, kZoomStepMin);
}

uint32_t DeviceResolution(int pixels, int millimetres) {
  if (pixels <= 0 || millimetres <= 0) return kFallbackDeviceDpi;
  uint32_t dpi = (254u * static_cast<uint32_t>(pixels) / static_cast<uint32_t>(millimetres)) / 10u;
  return dpi == 0 ? kFallbackDeviceDpi : dpi;
}

int64_t TwipsToPixels(uint64_t twips, uint32_t zoom) {
  return static_cast<int64_t>(twips * kGridResolution * zoom / (20u * 100u * 72u));
}

uint64_t PixelsToTwips(int64_t pixels, uint32_t zoom) {
  if (pixels <= 0) return 0;
  if (zoom == 0) zoom = 1;
  return static_cast<uint64_t>(pixels) * 20u * 100u * 72u / (kGridResolution * zoom);
}

uint64_t SizeTwips(int64_t pixels, uint32_t zoom) {
  if (pixels <= 0) return 0;
  if (zoom == 0) zoom = 1;
  const uint64_t per = uint64_t(kGridResolution) * zoom;
  // Adding per - 1 rounds up: at zoom 65 a pixel spans 13.4 twips, so 14 show as 1 pixel and 13 as
  // 0.
  return (static_cast<uint64_t>(pixels) * 20u * 100u * 72u + per - 1) / per;
}

}  // namespace tallyset

namespace tallyset {

std::u16string SheetMenuText(const char16_t* name) {
  std::u16string text;
  // The limit counts source characters, so doubling can stretch the result to 64.
  for (int i = 0; name != nullptr && name[i] != 0 && i < 32; ++i) {
    text += name[i];
    if (name[i] == u'&') text += u'&';
  }
  return text;
}

}  // namespace tallyset
