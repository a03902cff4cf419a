// The grid's units: twips to screen pixels at the internal zoom, the internal zoom from the
// percentage the user picks, and the screen's pixels per inch from its reported size.
#pragma once

#include <cstdint>
#include <string>

namespace tallyset {

// Both axes count 165 pixels to the inch at an internal zoom of 100.
constexpr uint32_t kGridResolution = 165;
// What a screen that reports no physical size is taken to have (the device's 192 dpi).
constexpr uint32_t kFallbackDeviceDpi = 192;

// The internal zoom: 65 % of the percentage, truncated, and never below 1, so that every
// conversion back from pixels has something to divide by (a percentage of 1 gives 0).
uint32_t InternalZoom(uint32_t percentage);

// The internal zoom after a step of the navigation pad's up (smaller) or down (larger) key: 3 at
// a time, kept between 6 and 184; at either end nothing changes.
constexpr uint32_t kZoomStepMin = 6, kZoomStepMax = 184;
uint32_t ZoomStep(uint32_t zoom, bool larger);

// Screen pixels per inch: (254 x pixels / millimetres) / 10; a screen that reports 0 mm or
// 0 pixels gets the fallback instead of a division by zero or a zero resolution.
uint32_t DeviceResolution(int pixels, int millimetres);

// Twips (1/20 point) to pixels and back at an internal zoom: twips x 165 / 20 x zoom / 100 / 72,
// computed in 64 bits from the twip value so that no rounding accumulates along edges.
int64_t TwipsToPixels(uint64_t twips, uint32_t zoom);
uint64_t PixelsToTwips(int64_t pixels, uint32_t zoom);
// The fewest twips that show as the pixels (a size set by dragging or by keys comes out as
// many pixels as the guide showed, where PixelsToTwips would lose one to rounding).
uint64_t SizeTwips(int64_t pixels, uint32_t zoom);

}  // namespace tallyset

namespace tallyset {

// The sheet list's entry for a sheet name: its first 32 characters, every "&" doubled so that
// the menu shows it rather than taking it for a mnemonic.
std::u16string SheetMenuText(const char16_t* name);

}  // namespace tallyset
