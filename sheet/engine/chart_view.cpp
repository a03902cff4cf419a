// The engine's chart services: a sheet's chart loaded into a chart view, evaluated, laid out
// and drawn; the theme colour lookup the chart colours use; the names of a sheet's charts.
#include "common/ICanvas.h"
#include "sheet/chart/chart_view.h"
#include "sheet/engine/workbook.h"

namespace sheet {

code_t sheet_draw_chart(chart_view* view, void* sheet, ICanvas* canvas, const int32_t rect[4],
                        int32_t chart_index) {
  view->canvas = canvas;
  view->projection.canvas = canvas;
  view->shown_sheet = sheet;
  if (rect[0] == rect[2] || rect[1] == rect[3]) return kOk;
  chart_view_release(view);
  uint8_t owns = 0;
  code_t rc = sheet_load_chart(sheet, &view->chart, &owns, chart_index);
  if (rc != kOk) return rc;
  view->owns_chart = owns;
  view->loaded = owns;
  if (!view->loaded) return kErrUnknown;
  if ((rc = chart_update_series(sheet, &view->chart)) != kOk) return rc;
  if ((rc = chart_view_layout(view, rect)) != kOk) return rc;
  int16_t solid = kCanvasFillSolid;
  int16_t pattern = 0;
  canvas->SetFillStyle(&solid, &pattern);
  QColor white{0xFF, 0xFF, 0xFF, 0xFF};
  canvas->SetForeColor(&white);
  QRect area{view->bounds.x, view->bounds.y, view->bounds.width, view->bounds.height};
  canvas->FillRect(&area, 0);
  chart_view_draw(view);
  return kOk;
}

code_t book_scheme_color(void* book, const char* name, uint8_t out[4]) { return book_named_color(book, name, out); }

code_t book_chart_names(void* book, void* sheet, chunk_array* out) { return sheet_chart_names(book, sheet, out); }

}  // namespace sheet
