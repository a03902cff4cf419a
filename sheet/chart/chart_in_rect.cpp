/*
 * Draws a chart from a part stream in one call, keeping no view or record afterwards. The reading
 * step sets up a chart record and fills it through a tokenizer fed by the callback. The drawing
 * step configures a local view, lends it that record, lays it out and draws only when the layout
 * succeeds. Past the argument checks there is a single exit, which frees the record's contents
 * once.
 */
#include "sheet/chart/chart_in_rect.h"

#include <cstdlib>

#include "sheet/chart/chart_view.h"
#include "sheet/chart/drawingml_chart.h"

namespace sheet {

code_t xlsx_chart_read_stream(chart* c, DXmlReadCallback read, void* context, engine_env* env,
                              const chart_draw_request* request) {
  // Comes before the steps that can fail, because the caller frees the contents after an error
  // too.
  chart_init(c, env);
  DXmlTokenizer tokenizer;
  if (tokenizer.Start(read, context) != xmlResultOk) return kErrMemory;
  chart_entry entry{};
  const chart_color_callbacks colours{request->context, request->named_colour, request->palette,
                                      request->date1904};
  const code_t rc = xlsx_chart_read(&tokenizer, c, &entry, &colours);
  std::free(entry.part_ref);
  return rc;
}

code_t chart_draw_in_rect(ICanvas* canvas, DXmlReadCallback read, void* context, const engine_env* env,
                          const chart_draw_request* request) {
  if (canvas == nullptr || request == nullptr || env == nullptr) return kErrInvalidParameter;
  if (request->rect[2] <= 0 || request->rect[3] <= 0) return kOk;
  chart_view view;
  chart_view_init(&view);
  // The record allocates through the environment while it lives: a copy of this call's.
  engine_env copy = *env;
  chart c{};
  code_t rc = xlsx_chart_read_stream(&c, read, context, &copy, request);
  if (rc == kOk) {
    chart_view_set_colors(&view, request->context, request->named_colour, request->palette,
                          request->date1904);
    chart_view_set_zoom(&view, uint32_t(request->zoom));
    chart_view_set_unit(&view, uint32_t(request->unit));
    chart_view_set_dpi(&view, uint32_t(request->dpi));
    view.canvas = canvas;
    view.projection.canvas = canvas;
    // The view shares the record's lists; the record keeps them.
    view.chart = c;
    view.loaded = 1;
    // Without ownership chart_view_release returns at once, so the shared lists are freed only
    // through c.
    view.owns_chart = 0;
    // The layout takes two corners, not a size: 10, 20, 300, 200 becomes 10, 20, 310, 220.
    const int32_t corners[4] = {request->rect[0], request->rect[1], request->rect[0] + request->rect[2],
                                request->rect[1] + request->rect[3]};
    rc = chart_view_layout(&view, corners);
    if (rc == kOk) chart_view_draw(&view);
  }
  chart_free_contents(&c);
  chart_view_release(&view);
  return rc;
}

}  // namespace sheet
