// CanvasState: one drawing state of a canvas (scale, clip, colours, pen, fill, text alignment,
// spacing and the font request), as kept current and on the canvas's state stack.
#pragma once

#include <cstdint>

#include "common/ICanvas.h"

class VString;

namespace platformlib {

struct CanvasState {
  int32_t text_align = kCanvasAlignBaseline;
  uint16_t word_a = 2;
  uint16_t word_b = 0;
  int32_t numerator = 1;
  int32_t denominator = 1;
  QRect clip = {0, 0, 0, 0};
  // The font request; the face name is owned by the state.
  VString* font_name = nullptr;
  uint32_t font_style = 1;
  uint32_t font_family = kFontFamilyUnknown;
  uint32_t font_size = 10;  // twentieths of a point
  uint8_t font_bold = 0;
  uint8_t font_italic = 0;
  float font_width_scale = 1.0f;
  // The symbol font asked for and missing, whose codes are drawn as Unicode characters.
  uint8_t font_symbols = 0;
  int16_t fill_style = kCanvasFillSolid;
  int16_t pattern = 0;
  int16_t pen_style = kCanvasPenSolid;
  int32_t pen_width = 1;
  int32_t pen_third = 1;
  QColor back = {0, 0, 0, 0};
  QColor fore = {0, 0, 0, 0};
  float char_spacing = 0.0f;
  float word_spacing = 0.0f;
};

}  // namespace platformlib
