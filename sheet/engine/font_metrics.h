// Built-in font metrics: 14 faces in units of 1/2048 em, measured without the device.
#pragma once

#include <cstdint>

namespace sheet {

struct font_render;

void fontmet_match_face(const font_render* font, uint32_t* face, uint32_t default_face);
void fontmet_get(uint32_t face, int32_t out[3]);  // units per em, ascent, descent
uint32_t fontmet_text_width(uint32_t face, const char16_t* text, int32_t length);

typedef uint32_t (*fontmet_width_fn)(char16_t c);
uint32_t fontmet_char_width_face0(char16_t c);
uint32_t fontmet_char_width_face1(char16_t c);
uint32_t fontmet_char_width_face2(char16_t c);
uint32_t fontmet_char_width_face3(char16_t c);
uint32_t fontmet_char_width_face4(char16_t c);
uint32_t fontmet_char_width_face5(char16_t c);
uint32_t fontmet_char_width_face6(char16_t c);
uint32_t fontmet_char_width_face7(char16_t c);
extern const fontmet_width_fn fontmet_width_table[14];

}  // namespace sheet
