// What the chart benchmarks share: wall-clock seconds, the device's screen as a canvas, a chart
// view over a workbook and the charts of a sheet as sheet_draw_chart numbers them.
#pragma once

#include <chrono>
#include <cstdlib>
#include <vector>

#include "common/ICanvas.h"
#include "platformlib/DCanvasWin32.h"
#include "platformlib/DFontManagerWin32.h"
#include "platformlib/tests/HostWindow.h"
#include "sheet/chart/chart_view.h"
#include "sheet/engine/workbook.h"

namespace chart_bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// -1 for a chart sheet's own chart, else 0 up to the sheet's chart count.
inline std::vector<int32_t> ChartIndexes(void* book, void* sheet) {
  if (sheet::sheet_type(sheet) == 2) return {-1};
  std::vector<int32_t> out;
  sheet::chunk_array names{};
  if (sheet::book_chart_names(book, sheet, &names) != sheet::kOk) return out;
  for (uint32_t i = 0; i < names.count; ++i) {
    out.push_back(int32_t(i));
    std::free(*static_cast<sheet::wchar**>(sheet::chunk_array_at(&names, i)));
  }
  sheet::chunk_array_free(&names);
  return out;
}

// The device's screen, 480 x 640 at 192 dpi, on the platform library's canvas over a bitmap.
struct Screen {
  HostWindow window;
  platformlib::DFontManagerWin32* fonts = new platformlib::DFontManagerWin32();
  platformlib::DCanvasWin32* canvas = new platformlib::DCanvasWin32();
  const int32_t rect[4] = {0, 0, 480, 640};
  Screen() {
    fonts->Init(window.Get(), 192);
    QRect bounds{0, 0, 480, 640};
    canvas->Init(kCanvasBitmap, &bounds, fonts, window.Get());
    canvas->SetTextAlign(kCanvasAlignBaseline);
  }
  ~Screen() {
    canvas->Release();
    fonts->Release();
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
};

// A chart view with the workbook's colours, charts at their full size.
inline void SetUpView(sheet::chart_view* view, void* book) {
  sheet::chart_view_init(view);
  sheet::chart_view_set_unit(view, 100);
  sheet::chart_view_set_colors(view, book, sheet::book_scheme_color, sheet::book_palette_color,
                               sheet::book_date1904);
}

}  // namespace chart_bench
