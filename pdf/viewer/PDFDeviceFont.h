// The device font request for a PDF font: its name, script, family from its pitch class, bold
// and italic flags, at a height in twentieths of a point with a width scale.
#pragma once

#include <cstdint>

#include "common/DFontSpec.h"
#include "pdf/reader/DPDFFont.h"

namespace pdf {

inline bool HasWidthTable(const DPDFFont* font) {
  return font != nullptr && font->ranges != nullptr && font->range_count > 0;
}

inline DFontSpec DeviceFontRequest(const DPDFFont* font, int32_t height, float width_scale) {
  uint32_t family = kFontFamilySansSerif;
  if ((font->pitch & DPDFFont::kPitchFixed) != 0) {
    family = kFontFamilyFixedPitch;
  } else if ((font->pitch & DPDFFont::kPitchSerif) != 0) {
    family = kFontFamilyRoman;
  }
  return DFontSpec{font->name,
                   static_cast<uint32_t>(font->script),
                   family,
                   static_cast<uint32_t>(height),
                   static_cast<uint8_t>(font->bold != 0),
                   static_cast<uint8_t>(font->italic != 0),
                   width_scale};
}

}  // namespace pdf
