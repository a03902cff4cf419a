// DFontSpec: the font request handed to the canvas's SetFont and SetFontPoints, returned by its
// GetFont, and matched to a face of the font list by the font manager's FindFont.
#pragma once

#include <cstdint>

class VString;

// Font families of requests and of the font list.
enum : uint32_t {
  kFontFamilyUnknown = 0,
  kFontFamilyFixedPitch = 1,
  kFontFamilyRoman = 2,
  kFontFamilySansSerif = 3,
  kFontFamilySymbol = 4,
};

struct DFontSpec {
  VString* face_name;  // none: the family's fallback face
  uint32_t style;      // not interpreted by the canvas or the font manager
  uint32_t family;
  uint32_t size;       // twentieths of a point (SetFont) or points (SetFontPoints)
  uint8_t bold;
  uint8_t italic;
  float width_scale;   // 1.0 = the face's own widths
};
