// Charts drawn outside a workbook: a DrawingML chart part read through a callback and drawn
// into a rectangle of a canvas from the values cached in the part (the presentation program's
// charts in slides).
#pragma once

#include <cstdint>

#include "common/DXmlTokenizer.h"
#include "sheet/engine/host_services.h"
#include "sheet/engine/result_codes.h"

class ICanvas;

namespace sheet {

struct chart;

struct chart_draw_request {
  void* context;  // handed to the three functions
  code_t (*named_colour)(void* context, const char* name, uint8_t out[4]);
  code_t (*palette)(void* context, uint32_t index, uint8_t out[4]);
  int (*date1904)(void* context);
  int32_t zoom;   // percent
  int32_t unit;   // divisor of the plot size in percent
  int32_t dpi;
  int32_t rect[4];  // x, y, width, height in canvas pixels
};

// Reads the chart part into a new record (chart_init over env, which must outlive it) with the
// chart-part reader, scheme colours through the request's functions; the caller frees the
// record's contents.
code_t xlsx_chart_read_stream(chart* c, DXmlReadCallback read, void* context, engine_env* env,
                              const chart_draw_request* request);
// Reads the part and draws it into the request's rectangle: 0 also for an empty rectangle,
// else the reader's or the layout's error (nothing is drawn then).
code_t chart_draw_in_rect(ICanvas* canvas, DXmlReadCallback read, void* context, const engine_env* env,
                          const chart_draw_request* request);

}  // namespace sheet
