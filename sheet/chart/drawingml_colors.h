// DrawingML colours, fills and lines read from the token stream of a package part: colour
// elements with their transforms, gradients, shape properties, and the styles part's indexed
// colour list. Each reader starts on a start tag and ends on that element's end tag.
#pragma once

#include <cstdint>

#include "common/DXmlTokenizer.h"
#include "sheet/engine/chart_record.h"
#include "sheet/engine/containers.h"
#include "sheet/engine/result_codes.h"

namespace sheet {

// The theme colour of a scheme name ("accent1", "tx1" ...) for a:schemeClr.
struct drawingml_callbacks {
  void* context;
  code_t (*scheme_color)(void* context, const char* name, uint8_t out[4]);
};

struct drawingml_hsl {
  double hue;         // degrees, 0 to 360
  double saturation;  // 0 to 1
  double luminance;   // 0 to 1
};

struct drawingml_shape_props {
  uint32_t has_fill;
  uint8_t fill[4];
  uint32_t dash;  // chart_line numbering: 0 solid, 1 dash, 2 dot, 3 dash-dot, 5 none
  uint8_t line[4];
};

code_t drawingml_read_color(DXmlTokenizer* tokenizer, DXmlToken* token, const char* enclosing, uint8_t colour[4],
                            const drawingml_callbacks* callbacks);
code_t drawingml_apply_color_mods(DXmlTokenizer* tokenizer, DXmlToken* token, const char* element,
                                  uint32_t length, uint8_t colour[4]);
code_t drawingml_read_scheme_color(DXmlTokenizer* tokenizer, DXmlToken* token, uint8_t colour[4],
                                   const drawingml_callbacks* callbacks);
code_t drawingml_read_scrgb(DXmlTokenizer* tokenizer, DXmlToken* token, uint8_t colour[4]);
code_t drawingml_read_hsl(DXmlTokenizer* tokenizer, DXmlToken* token, uint8_t colour[4]);
void drawingml_rgb_to_hsl(drawingml_hsl* out, const uint8_t colour[4]);
void drawingml_hsl_to_rgb(uint8_t colour[4], const drawingml_hsl* hsl);
uint8_t drawingml_hue_to_channel(double t, double p, double q);
code_t drawingml_read_gradient(DXmlTokenizer* tokenizer, DXmlToken* token, uint8_t colour[4],
                               const drawingml_callbacks* callbacks);
code_t drawingml_read_shape_props(DXmlTokenizer* tokenizer, DXmlToken* token, drawingml_shape_props* out,
                                  const drawingml_callbacks* callbacks);
code_t drawingml_read_solid_fill_in(DXmlTokenizer* tokenizer, DXmlToken* token, const char* enclosing,
                                    uint8_t colour[4], const drawingml_callbacks* callbacks);
void chart_apply_shape_props(chart_line* line, chart_fill* fill, const drawingml_shape_props* props);
// Appends every rgbColor of the list element to a grow array of 4-byte colours.
code_t xlsx_read_rgb_list(DXmlTokenizer* tokenizer, DXmlToken* token, const char* list, grow_array* colours,
                          void** data);

}  // namespace sheet
