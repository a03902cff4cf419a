// Charts on the program's screen: chart mode (the active sheet is a chart sheet, or a chart of
// the sheet was chosen from the chart list), the chart drawn over the whole client area
// through the platform library's canvas, its menu bar and chart list, the arrow keys panning it
// and the stylus dragging it and asking for point labels, legends and category lists.
#pragma once

#include <cstdint>
#include <string>

#include "frame/QrnPlatformLibDLL.h"
#include "host/graphics/Gdi.h"
#include "host/windows/Windows.h"
#include "sheet/chart/chart_view.h"

class ICanvas;
class IQrnClassFactory;

namespace tallyset {

class ChartScreen {
 public:
  ChartScreen();
  ~ChartScreen();
  ChartScreen(const ChartScreen&) = delete;
  ChartScreen& operator=(const ChartScreen&) = delete;

  // The screen's resolution. The platform library and its window canvas over the window (fonts
  // at that resolution) are made when a chart is first drawn: a start that shows no chart loads
  // neither.
  void Start(uint32_t dpi);
  void Stop();
  // A new document or another sheet: no chart chosen, the view empty.
  void Reset();
  // Chart mode: a chart sheet, or a chart chosen from the list.
  bool Shown(void* sheet) const;
  // At every paint: the menu bar of chart mode (347) or navigation (127), made by `create`, when
  // the mode changed.
  void UpdateMenuBar(void* sheet, uint32_t (*create)(UINT number));
  // Draws the shown chart over the client area at the grid's internal zoom; false outside chart
  // mode (nothing drawn).
  bool Paint(HWND window, HDC dc, void* sheet, int width, int height, uint32_t zoom);
  // The chart shown from the sheet's chart list (0xFFFFFFFF: none, or a chart sheet's own).
  uint32_t Index(void* sheet) const;
  // The settings of the chart shown, read from the sheet afresh (the caller frees them).
  uint32_t Settings(void* sheet, sheet::chart_settings* settings) const;
  // The legend of the chart drawn last (the caller frees it).
  uint32_t LegendEntries(void* sheet, sheet::chart_legend_list* list);
  // The chart list (55000 + n), the legend (45202: logged, its dialog is the shell's) and, in chart mode, Sheet (40005): true when
  // the command was one of them.
  bool Command(HWND window, HINSTANCE resources, void* book, UINT id);
  // Fills the Chart menu's Charts list of the navigation menu with the active sheet's charts.
  void BuildChartMenu(HMENU menu, HINSTANCE resources, void* book, void* sheet);
  // Keys in chart mode: the arrows pan (5, 10, 20, 40 pixels as they repeat), a key-up starts
  // the run again. True when the key was taken.
  bool Key(HWND window, void* sheet, UINT message, WPARAM key);
  // The stylus in chart mode: a drag moves the chart, a tap reports the point or the category
  // under it. True when the event was taken.
  bool Pen(HWND window, void* sheet, UINT message, LPARAM lparam);

 private:
  void Log(const std::string& line) const;
  bool Reported(void* sheet, int32_t x, int32_t y);
  // The window canvas, made at the first call; null when the library cannot be had (charts are
  // then not drawn, and it is not tried again until the next Start).
  ICanvas* Canvas(HWND window);
  sheet::chart_view& View();

  QrnPlatformLibDLL platform_;
  IQrnClassFactory* factory_ = nullptr;
  ICanvas* canvas_ = nullptr;
  uint32_t dpi_ = 0;
  bool started_ = false;  // Start was called and Canvas has not yet been tried
  sheet::chart_view view_{};  // set up by View()
  bool view_made_ = false;
  bool unit_set_ = false;  // Start or Reset gave the view the screen's unit
  uint32_t index_ = 0xFFFFFFFF;  // the chart chosen from the list, 0xFFFFFFFF: none
  bool chart_bar_ = false;       // the menu bar shown is chart mode's
  int32_t pan_step_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace tallyset
