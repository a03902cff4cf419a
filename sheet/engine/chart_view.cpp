// Loading a sheet's chart into a chart view and laying it out for drawing.
#include <cstring>

#include "common/ICanvas.h"
#include "sheet/engine/raster.h"
#include "sheet/engine/workbook.h"

namespace sheet {

code_t chart_view_open(chart_view* view, void* sheet, ICanvas* canvas, const int32_t rect[4],
                       int32_t chart_index) {
  if (rect[0] == rect[2] || rect[1] == rect[3]) return kOk;
  if (view->loaded) {
    chart_free_contents(&view->rec);
    view->loaded = 0;
  }
  uint8_t loaded = 0;
  code_t rc = sheet_load_chart(sheet, &view->rec, &loaded, chart_index);
  if (rc != kOk) return rc;
  view->loaded = loaded;
  if (!loaded) return kErrUnknown;
  rc = chart_update_series(sheet, &view->rec);
  if (rc != kOk) return rc;
  rc = chart_view_layout(view, rect);
  if (rc != kOk) return rc;
  int16_t solid = kCanvasFillSolid;
  rc = canvas->SetFillStyle(&solid, nullptr);
  if (rc != kOk) return rc;
  QColor white{0xFF, 0xFF, 0xFF, 0xFF};  // the colour word 0xFFFFFFFF
  rc = canvas->SetForeColor(&white);
  if (rc != kOk) return rc;
  QRect area{view->rect[0], view->rect[1], view->rect[2] - view->rect[0],
             view->rect[3] - view->rect[1]};
  rc = canvas->FillRect(&area, 0);
  if (rc != kOk) return rc;
  return chart_compute_layout(view);
}

// Until the chart engine is built these answer "not implemented"; it replaces them.
__attribute__((weak)) code_t chart_view_layout(chart_view* view, const int32_t rect[4]) {
  std::memcpy(view->rect, rect, sizeof view->rect);
  return kErrNotImplemented;
}
__attribute__((weak)) code_t chart_compute_layout(chart_view*) { return kErrNotImplemented; }

}  // namespace sheet
