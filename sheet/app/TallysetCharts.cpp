// Charts on the program's screen. The chart view is the chart engine's (sheet/chart); this file
// gives it the platform library's canvas, the grid's place on the screen, the menus and the
// keys and stylus of chart mode. What a tap, a legend or a pan gives is also written, a line
// each, to the file TALLYSET_CHART_LOG names (UTF-8), for checks beside the engine's answers.
#include "sheet/app/TallysetCharts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/ICanvas.h"
#include "common/IQrnClassFactory.h"
#include "common/VString.h"
#include "host/dialogs/Dialogs.h"
#include "host/input/Input.h"
#include "host/menus/Menus.h"
#include "host/resources/Resources.h"
#include "host/shell/MenuBar.h"
#include "sheet/engine/workbook.h"

namespace tallyset {

namespace {

// Held by index_ while no embedded chart is chosen; where the engine takes a signed index, a chart
// sheet is passed as -1.
constexpr uint32_t kNoChart = 0xFFFFFFFF;
constexpr UINT kChartListBase = 55000;
constexpr UINT kNavigationMenuBar = 127;
constexpr UINT kChartMenuBar = 347;
// The chart size's divisor, as the grid view sets it at start-up.
constexpr uint32_t kChartUnit = 65;

// Each UTF-16 unit as the program's other logs write it.
std::string Utf8(const char16_t* text) {
  // A null text gives an empty string, so callers pass optional names without a test.
  std::string out;
  for (const char16_t* p = text; p != nullptr && *p != 0; ++p) {
    uint8_t bytes[4];
    const int n = Utf8EncodeChar(*p, bytes);
    out.append(reinterpret_cast<const char*>(bytes), size_t(n > 0 ? n : 0));
  }
  return out;
}

// Skips byte 0, as the legend dialog does: bytes 0, 255, 128, 0 give "FF8000". Six digits and the
// null fit the 8 characters.
std::string Hex(const uint8_t colour[4]) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02X%02X%02X", colour[1], colour[2], colour[3]);
  return buffer;
}

std::u16string LoadText(HINSTANCE resources, UINT id) {
  WCHAR text[256] = {};
  if (LoadStringW(resources, id, text, 256) <= 0) return {};
  return text;
}

// A chart the engine reads but does not draw, or cannot read: message 210/211.
bool Unsupported(void* sheet, int32_t index) {
  sheet::chart c{};
  uint8_t owns = 0;
  sheet::code_t rc = sheet::sheet_load_chart(sheet, &c, &owns, index);
  // Refuses a chart that fails to load or that loads with the type kChartOther. The type is read
  // before the contents are freed.
  bool refused = rc != sheet::kOk || (owns && c.type == sheet::kChartOther);
  if (owns) sheet::chart_free_contents(&c);
  return refused;
}

// The number of charts the sheet's chart list names.
uint32_t ChartCount(void* book, void* sheet) {
  sheet::chunk_array names{};
  // A failure counts as no charts, so Command then takes no id as a chart entry.
  if (book == nullptr || sheet == nullptr || sheet::book_chart_names(book, sheet, &names) != sheet::kOk) return 0;
  const uint32_t count = names.count;
  // The names belong to the caller, each a separate allocation, so they are freed before the array
  // that points at them.
  for (uint32_t i = 0; i < count; ++i) std::free(*static_cast<sheet::wchar**>(sheet::chunk_array_at(&names, i)));
  sheet::chunk_array_free(&names);
  return count;
}

void ShowUnsupported(HWND window, HINSTANCE resources) {
  std::u16string caption = LoadText(resources, 210), text = LoadText(resources, 211);
  MessageBoxW(window, text.c_str(), caption.c_str(), MB_OK | MB_ICONHAND);
}

}  // namespace

ChartScreen::ChartScreen() = default;

ChartScreen::~ChartScreen() { Stop(); }

// The view is made when a chart first needs it: a start that shows none never sets it up.
sheet::chart_view& ChartScreen::View() {
  if (!view_made_) {
    view_made_ = true;
    sheet::chart_view_init(&view_);
    // Start and Reset may run before the view exists; they leave the resolution and unit in
    // members, which are applied here on first use.
    if (dpi_ != 0) sheet::chart_view_set_dpi(&view_, dpi_);
    if (unit_set_) sheet::chart_view_set_unit(&view_, kChartUnit);
  }
  return view_;
}

void ChartScreen::Start(uint32_t dpi) {
  // Must come first, because Stop clears started_ and unloads the platform.
  Stop();
  dpi_ = dpi;
  started_ = true;
  unit_set_ = true;
  // A view that is already made will not pass through the set-up in View() again, so it gets the
  // values directly.
  if (view_made_) {
    sheet::chart_view_set_dpi(&view_, dpi);
    sheet::chart_view_set_unit(&view_, kChartUnit);
  }
}

ICanvas* ChartScreen::Canvas(HWND window) {
  if (canvas_ != nullptr || !started_) return canvas_;
  // Cleared before the attempt, so a platform that fails to load is tried once per Start and not
  // at each paint.
  started_ = false;
  if (!platform_.Load() || platform_.GetClassFactory(&factory_) != 0 || factory_ == nullptr) return nullptr;
  factory_->SetDisplayDpi(dpi_);
  if (factory_->SetHost(window) != 0) return nullptr;
  RECT client{};
  GetClientRect(window, &client);
  QRect bounds{0, 0, client.right, client.bottom};
  if (factory_->CreateCanvas(&canvas_, kCanvasWindow, &bounds) != 0 || canvas_ == nullptr) {
    // Covers a call that reports failure and still hands out a canvas.
    if (canvas_ != nullptr) canvas_->Release();
    canvas_ = nullptr;
    return nullptr;
  }
  canvas_->SetTextAlign(kCanvasAlignBaseline);
  return canvas_;
}

// Takes things down in the reverse order of their making: the canvas, the factory that made it,
// then the library behind both. The pointers are nulled, so a second call finds nothing left to
// release.
void ChartScreen::Stop() {
  if (view_made_) sheet::chart_view_reset(&view_);
  if (canvas_ != nullptr) canvas_->Release();
  canvas_ = nullptr;
  delete factory_;
  factory_ = nullptr;
  platform_.Unload();
  started_ = false;
}

void ChartScreen::Reset() {
  index_ = kNoChart;
  pan_step_ = 0;
  unit_set_ = true;
  if (view_made_) {
    sheet::chart_view_reset(&view_);
    // Set after the reset, so that the next chart is drawn with the unit whatever the reset does
    // to it.
    sheet::chart_view_set_unit(&view_, kChartUnit);
  }
}

bool ChartScreen::Shown(void* sheet) const {
  // A sheet of type 2 is itself a chart and always counts; another sheet counts only once Command
  // has chosen one of its charts.
  return sheet != nullptr && (sheet::sheet_type(sheet) == 2 || index_ != kNoChart);
}

uint32_t ChartScreen::Index(void* sheet) const {
  return sheet != nullptr && sheet::sheet_type(sheet) != 2 ? index_ : kNoChart;
}

uint32_t ChartScreen::Settings(void* sheet, sheet::chart_settings* settings) const {
  if (!Shown(sheet)) return sheet::kErrUnknown;
  // Loads the chart into a view of its own, so that reading the settings leaves the view on the
  // screen alone.
  sheet::chart_view view{};
  sheet::chart_view_init(&view);
  uint8_t owns = 0;
  const uint32_t index = Index(sheet);
  sheet::code_t rc = sheet::sheet_load_chart(sheet, &view.chart, &owns, index == kNoChart ? -1 : int32_t(index));
  // Passes ownership to the local view, so that the reset below frees the chart on success and on
  // failure.
  view.owns_chart = owns;
  view.loaded = owns;
  // A load that succeeds but gives no chart is turned into an error.
  if (rc == sheet::kOk && !owns) rc = sheet::kErrUnknown;
  if (rc == sheet::kOk) rc = sheet::chart_get_settings(&view, settings);
  sheet::chart_view_reset(&view);
  return rc;
}

uint32_t ChartScreen::LegendEntries(void* sheet, sheet::chart_legend_list* list) {
  // Loads nothing itself, unlike Settings: the screen's view must already hold a chart.
  if (!Shown(sheet) || !View().loaded) return sheet::kErrUnknown;
  return sheet::chart_legend_entries(&View(), list);
}

void ChartScreen::UpdateMenuBar(void* sheet, uint32_t (*create)(UINT number)) {
  const bool chart = Shown(sheet);
  // The bar is made anew only when chart mode begins or ends, not at each call.
  if (chart == chart_bar_) return;
  chart_bar_ = chart;
  create(chart ? kChartMenuBar : kNavigationMenuBar);
}

bool ChartScreen::Paint(HWND window, HDC dc, void* sheet, int width, int height, uint32_t zoom) {
  if (!Shown(sheet)) return false;
  // Kept even if nothing can be drawn, since Key takes the centre of its pan from them.
  width_ = width;
  height_ = height;
  // Still true without a canvas: the area belongs to a chart, and false is kept for a sheet that
  // shows none.
  if (dc == nullptr || Canvas(window) == nullptr) return true;
  void* book = sheet::sheet_book(sheet);
  sheet::chart_view_set_zoom(&View(), zoom);
  sheet::chart_view_set_colors(&View(), book, sheet::book_scheme_color, sheet::book_palette_color,
                               sheet::book_date1904);
  // The device context is lent for this paint only, so the drawing has to stay between AttachDC
  // and DetachDC.
  canvas_->AttachDC(dc, 0);
  QRect clip{0, 0, width, height};
  canvas_->SetClipRect(&clip);
  const int32_t rect[4] = {0, 0, width, height};
  const int32_t index = sheet::sheet_type(sheet) == 2 ? -1 : int32_t(index_);
  sheet::code_t rc = sheet::sheet_draw_chart(&View(), sheet, canvas_, rect, index);
  canvas_->DetachDC();
  // The client area's place on the screen, where the stylus points are counted from.
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  char line[160];
  std::snprintf(line, sizeof line, "paint %d %s rect %d %d at %d %d zoom %u frame %d %d %d %d", int(index),
                rc == sheet::kOk ? "drawn" : "refused", width, height, int(origin.x), int(origin.y), unsigned(zoom),
                int(View().frame.x), int(View().frame.y), int(View().frame.width), int(View().frame.height));
  // The sheet name is added outside the fixed buffer, so that a long one is not cut at 160
  // characters.
  Log(std::string(line) + " sheet " + Utf8(sheet::sheet_name(sheet)));
  return true;
}

void ChartScreen::BuildChartMenu(HMENU menu, HINSTANCE resources, void* book, void* sheet) {
  // The positions 5 and 3 are tied to the layout of the menu resource; if either submenu is
  // missing, nothing is changed.
  HMENU chart = GetSubMenu(menu, 5);
  HMENU list = chart != nullptr ? GetSubMenu(chart, 3) : nullptr;
  if (list == nullptr) return;
  // Removing entry 0 moves the rest up, so the loop runs until the list is empty and the call
  // fails.
  while (RemoveMenu(list, 0, MF_BYPOSITION)) {
  }
  sheet::chunk_array names{};
  uint32_t count = 0;
  if (book != nullptr && sheet != nullptr && sheet::book_chart_names(book, sheet, &names) == sheet::kOk) {
    count = names.count;
    for (uint32_t i = 0; i < names.count; ++i) {
      sheet::wchar* name = *static_cast<sheet::wchar**>(sheet::chunk_array_at(&names, i));
      // AppendMenuW keeps its own copy of the text, so the name can be freed right after.
      AppendMenuW(list, MF_STRING, kChartListBase + i, name);
      std::free(name);
    }
    sheet::chunk_array_free(&names);
  }
  // The grey entry shares the first chart's id, but with no charts Command does not take it as
  // one.
  if (count == 0) AppendMenuW(list, MF_STRING | MF_GRAYED, kChartListBase, LoadText(resources, 1042).c_str());
}

bool ChartScreen::Command(HWND window, HINSTANCE resources, void* book, UINT id) {
  void* sheet = book != nullptr ? sheet::book_active_sheet(book) : nullptr;
  // Only the entries the list has: other commands (57600 New, 57603 Save) share the range.
  if (id >= kChartListBase && id - kChartListBase < ChartCount(book, sheet)) {
    // Tested before Reset, so a refused chart leaves the present display as it is.
    if (Unsupported(sheet, int32_t(id - kChartListBase))) {
      ShowUnsupported(window, resources);
      return true;
    }
    Reset();
    // Has to follow Reset, which sets index_ back to no chart.
    index_ = id - kChartListBase;
    InvalidateRect(window, nullptr, FALSE);
    return true;
  }
  if (id == 45202 && Shown(sheet) && View().loaded) {  // Legend...: logged, then shown by the shell
    sheet::chart_legend_list legend{};
    if (sheet::chart_legend_entries(&View(), &legend) != sheet::kOk) return false;
    std::string line = "legend";
    for (uint16_t i = 0; i < legend.count; ++i)
      line += (i == 0 ? " " : "|") + Utf8(legend.names[i]) + "=" + Hex(legend.colours[i]);
    sheet::chart_series_names_free(&legend);
    Log(line);
    return false;
  }
  // A chart sheet has no cells to go back to, so the command is not taken there.
  if (id == 40005 && Shown(sheet) && sheet::sheet_type(sheet) != 2) {  // Sheet: back to the cells
    Reset();
    InvalidateRect(window, nullptr, FALSE);
    return true;
  }
  return false;
}

bool ChartScreen::Key(HWND window, void* sheet, UINT message, WPARAM key) {
  if (!Shown(sheet)) return false;
  // Letting go ends the run, so the next press starts with the small step again. The message is
  // not claimed.
  if (message == WM_KEYUP) {
    pan_step_ = 0;
    return false;
  }
  int32_t dx = 0, dy = 0;
  switch (key) {
    // The signs move the picture, not the viewpoint: the left key shifts the chart to the right
    // and brings its left part into view.
    case VK_LEFT: dx = 1; break;
    case VK_RIGHT: dx = -1; break;
    case VK_UP: dy = 1; break;
    case VK_DOWN: dy = -1; break;
    default: return false;
  }
  // A key held down speeds up the pan: 5, 10, 20, 40, then 40 for each further repeat.
  pan_step_ = pan_step_ == 0 ? 5 : std::min<int32_t>(pan_step_ * 2, 40);
  // A press at the centre of the client area, moved by the step and released there.
  const int32_t cx = width_ / 2, cy = height_ / 2;
  sheet::chart_view_drag_begin(&View(), cx, cy, nullptr);
  sheet::chart_view_drag_move(&View(), cx + dx * pan_step_, cy + dy * pan_step_, nullptr, 0);
  uint32_t kind = 0;
  uint8_t reported = 0;
  // Ends the made-up drag with the same call a pen-up makes; what it hits is not used.
  sheet::chart_view_hit_test(&View(), cx + dx * pan_step_, cy + dy * pan_step_, &kind, &reported);
  Log("pan " + std::to_string(pan_step_));
  InvalidateRect(window, nullptr, FALSE);
  return true;
}

bool ChartScreen::Pen(HWND window, void* sheet, UINT message, LPARAM lparam) {
  if (!Shown(sheet)) return false;
  // The cast to 16 signed bits matters while the stylus is captured: left of the window x is
  // negative, and 0xFFFB must read as -5, not 65531.
  const int32_t x = int16_t(lparam & 0xFFFF), y = int16_t((lparam >> 16) & 0xFFFF);
  switch (message) {
    case WM_LBUTTONDOWN:
      View().moved = 0;
      sheet::chart_view_drag_begin(&View(), x, y, nullptr);
      // Keeps the moves and the release coming to this window when the stylus leaves it.
      SetCapture(window);
      return true;
    case WM_MOUSEMOVE:
      if (!View().dragging) return true;
      sheet::chart_view_drag_move(&View(), x, y, nullptr, 0);
      InvalidateRect(window, nullptr, FALSE);
      return true;
    case WM_LBUTTONUP:
      ReleaseCapture();
      // Reported logs a hit itself, so this line is written only when it found or could read
      // nothing.
      if (!Reported(sheet, x, y)) Log("tap " + std::to_string(x) + " " + std::to_string(y) + " nothing");
      InvalidateRect(window, nullptr, FALSE);
      return true;
    default:
      return false;
  }
}

// The pen-up test: a point's label or the category list, as the engine gives them.
bool ChartScreen::Reported(void*, int32_t x, int32_t y) {
  uint32_t kind = 0;
  uint8_t reported = 0;
  sheet::chart_view_hit_test(&View(), x, y, &kind, &reported);
  if (!reported) return false;
  std::string line;
  if (kind == sheet::kChartHitPoint) {
    sheet::chart_point_info info{};
    if (sheet::chart_point_label_text(&View(), &info) != sheet::kOk) return false;
    line = "label";
    // The two counts may differ, so the longer one decides and the missing side stays empty: one
    // name and two texts give " A=1|=2".
    for (uint16_t i = 0; i < info.name_count || i < info.text_count; ++i)
      line += std::string(i == 0 ? " " : "|") + (i < info.name_count ? Utf8(info.names[i]) : "") + "=" +
              (i < info.text_count ? Utf8(info.texts[i]) : "");
    if (info.percent != nullptr) line += " " + Utf8(info.percent);
    sheet::chart_point_info_free(&info);
  } else if (kind == sheet::kChartHitCategory) {
    sheet::chart_category_list list{};
    if (sheet::chart_category_labels(&View(), &list) != sheet::kOk) return false;
    line = "categories " + std::to_string(list.selected);
    for (uint16_t i = 0; i < list.count; ++i) line += std::string(i == 0 ? " " : "|") + Utf8(list.texts[i]);
    // The cast relies on both list types having the same layout for what the clearing call
    // touches.
    sheet::chart_series_names_clear(reinterpret_cast<sheet::chart_name_list*>(&list));
  } else {
    return false;
  }
  Log(line);
  return true;
}

void ChartScreen::Log(const std::string& line) const {
  const char* path = std::getenv("TALLYSET_CHART_LOG");
  if (path == nullptr || path[0] == 0) return;
  // Opened and closed for each line, so what was logged stays in the file if the program ends
  // abruptly. Binary mode keeps the line end a single byte.
  if (FILE* out = std::fopen(path, "ab")) {
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    std::fclose(out);
  }
}

}  // namespace tallyset
