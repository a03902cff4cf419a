// The chart view: a chart laid out and drawn on a canvas inside the grid, its 3-D projection,
// pen input (drags and taps) and the point label, legend and category list it gives the
// application; and the automatic formats that the workbook's theme gives a chart's series.
#pragma once

#include <cmath>
#include <cstdint>

#include "sheet/engine/chart_record.h"

class ICanvas;
class VString;
struct QRect;

namespace sheet {

struct calc_locale;

struct chart_rect {
  int32_t x, y, width, height;
};

struct chart_pt {
  int32_t x, y;
};

struct chart_projection {
  ICanvas* canvas;
  double x_factor;  // a depth d moves a point right by d * x_factor
  double y_factor;  // and up by d * y_factor
  int32_t base_depth;
};

struct chart_view {
  void* shown_sheet;
  const calc_locale* locale;
  struct chart chart;
  uint8_t owns_chart;
  chart_rect plot;   // inside the axes
  chart_rect inner;  // below the title: plot, tick labels and axis titles
  chart_rect frame;  // the whole chart
  chart_rect bounds; // the rectangle the view was laid out in
  ICanvas* canvas;
  uint8_t loaded;
  uint32_t zoom;  // percent
  uint32_t dpi;
  int32_t offset1;  // pixels of axis 1's minimum
  int32_t offset0;
  double scale0, scale1;  // pixels per unit
  double min0, min1, max0, max1, major0, major1;
  int32_t depth;
  chart_projection projection;
  uint8_t dragging;
  int32_t grab_x, grab_y;  // the pen's offset from the frame corner when the drag began
  int32_t pen_x, pen_y;
  uint32_t selected_series, selected_point;
  uint16_t category_count;  // category labels drawn
  uint16_t selected_category;
  uint32_t unit;  // divisor of the chart size in percent
  uint8_t moved;  // the pen went 5 pixels or more from where it grabbed
  chart_color_callbacks colors;
};

// The label of a tapped point; cleared by the caller, who owns what it receives.
struct chart_point_info {
  uint32_t type;
  uint8_t mode;  // 0 one point, 1 stock without up/down bars, 2 with them
  uint16_t name_count;
  uint16_t text_count;
  uint8_t (*colours)[4];
  wchar** names;
  wchar** texts;
  uint8_t has_category;
  wchar* percent;
};

struct chart_legend_list {
  uint16_t count;
  wchar** names;
  uint8_t (*colours)[4];
};

// Laid out as a chart_name_list (the count, then the texts at the same offset), so that
// chart_series_names_clear frees it.
struct chart_category_list {
  uint16_t count;
  uint16_t selected;
  wchar** texts;
};

// Hit kinds the pen-up test reports.
enum : uint32_t {
  kChartHitPoint = 3,
  kChartHitCategory = 4,
};

// ---- automatic formats
code_t chart_series_apply_theme(uint32_t style, chart* c, chart_series* s, uint32_t index,
                                const chart_color_callbacks* colours);
code_t chart_series_point_colors(uint32_t style, chart* c, chart_series* s, uint32_t variant,
                                 const chart_color_callbacks* colours);
code_t chart_series_point_formats(chart_series* s, chunk_array* list, void* record, uint8_t* colour,
                                  uint16_t* point);
extern const uint8_t kChartAutoMarkers[9];

// ---- layout
code_t chart_view_layout(chart_view* view, const int32_t rect[4]);
code_t chart_view_set_font(chart_view* view, uint32_t points, uint8_t bold);
int32_t chart_view_text_height(chart_view* view);
int chart_axis_is_horizontal(const chart_view* view, const chart_axis* axis);
uint32_t chart_axis_value_kind(chart* c, chart_axis* axis);
void chart_axis_data_range(chart_view* view, uint32_t id, double* minimum, double* maximum);
double chart_axis_step(chart_view* view, chart_axis* axis, double guess, double span);
double chart_axis_major_unit(chart_view* view, chart_axis* axis, double span);
void chart_axis_scale(chart_view* view, uint32_t id, double* scale, double* minimum, double* maximum,
                      double* major);
void chart_view_scale_axes(chart_view* view);
void chart_view_plot_layout(chart_view* view);
void chart_axis_title_space(chart_view* view, chart_axis* axis);
int32_t chart_value_label_width(chart_view* view);
// The widest label of the ticks the vertical value axis takes on the plot as it stands.
int32_t chart_value_tick_labels_width(chart_view* view);
void chart_view_set_depth(chart_view* view);
int32_t chart_view_bar_depth(chart_view* view);
void chart_projection_set(chart_projection* p, double angle, int32_t base, double divisor);
void chart_projection_oblique(chart_projection* p, int32_t base);
void chart_projection_flat(chart_projection* p, int32_t base);
void chart_project_point(const chart_projection* p, int32_t x, int32_t y, int32_t depth, chart_pt* out);
void chart_unproject_point(const chart_projection* p, int32_t x, int32_t y, int32_t depth, chart_pt* out);
void chart_axis_line_points(const chart_view* view, const chart_axis* axis, chart_pt* start, chart_pt* end,
                            int at_zero);
int32_t chart_category_half_width(const chart_view* view, chart_pt start, chart_pt end, const chart_axis* axis,
                                  double span);
int chart_uses_absolute_values(const chart_view* view);
double chart_values_total(chart_view* view);
double chart_category_total(chart_view* view, uint32_t last_series, uint32_t kind, uint32_t point);
double chart_point_value(chart_view* view, uint32_t series, uint32_t point, uint32_t kind);
chart_series* chart_view_series(chart_view* view, uint32_t i);

// ---- drawing
void chart_view_draw(chart_view* view);
void chart_draw_pie(chart_view* view);
void chart_draw_bar_chart(chart_view* view);
void chart_draw_line_chart(chart_view* view);
void chart_draw_scatter(chart_view* view);
void chart_draw_area_chart(chart_view* view);
void chart_draw_background(chart_view* view);
void chart_draw_axes(chart_view* view, uint32_t pass);
void chart_draw_title(chart_view* view);
void chart_bar_rect(chart_view* view, uint32_t s, uint32_t p, chart_rect* out);
code_t chart_title_string(chart_view* view, const chart_text* title, wchar** out);
void chart_tick_label_text(chart_view* view, chart_series* s, chart_axis* axis, double v, wchar out[256]);
void chart_value_text(chart_view* view, chart_series* s, uint32_t axis_id, const calc_value* value,
                      double fallback, uint32_t size, wchar* out);
void chart_point_fill_color(chart_view* view, chart_series* s, uint32_t si, uint32_t p, uint8_t out[4]);
void chart_point_line_color(chart_view* view, chart_series* s, uint32_t si, uint32_t p, uint8_t out[4]);
void chart_marker_color(chart_view* view, const chart_marker* m, uint32_t si, uint8_t out[4]);
void chart_point_color(chart_view* view, chart_series* s, uint32_t si, uint32_t p, uint8_t out[4]);
int chart_has_values(chart_view* view);
void chart_line_point(chart_view* view, chart_pt* out, double value, uint32_t point);
double chart_clamp_angle(double a, double low, double high);
void chart_apply_line(chart_view* view, const chart_line* line);
void chart_apply_fill(chart_view* view, const chart_fill* fill, int want_default);
void chart_set_color(chart_view* view, const uint8_t colour[4]);
void chart_auto_marker(chart_view* view, chart_series* s, uint32_t si, chart_marker* out);
void chart_apply_series_fill(chart_view* view, chart_series* s, uint32_t si, uint32_t p);
void chart_apply_series_line(chart_view* view, chart_series* s, uint32_t si, uint32_t p);
void chart_apply_area_line(chart_view* view, chart_series* s, uint32_t si, uint32_t p);
void chart_draw_marker(chart_view* view, chart_series* s, uint32_t si, uint32_t p, chart_pt centre);
void chart_draw_text(chart_view* view, const VString* text, const uint8_t colour[4], int32_t x, int32_t y);
void chart_draw_text_aligned(chart_view* view, const wchar* text, int32_t x, int32_t y, uint32_t points,
                             uint32_t alignment);
void chart_draw_text_vertical(chart_view* view, const wchar* text, int32_t x, int32_t y, uint32_t points,
                              uint32_t alignment);
void chart_clip_plot(chart_view* view, QRect* saved);
void chart_draw_line3d(const chart_projection* p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t depth1,
                       int32_t depth2);
void chart_draw_face3d(const chart_projection* p, int32_t x, int32_t y, int32_t depth, int32_t width,
                       int32_t height, int32_t depth_step, int fill);
void chart_shade_color(const chart_projection* p, uint8_t out[4]);
void chart_draw_box3d(const chart_projection* p, int32_t x, int32_t y, int32_t depth, int32_t width, int32_t height,
                      int32_t box_depth, int shade, uint32_t faces);
void chart_draw_pie_slice3d(const chart_projection* p, const chart_rect* r, double a1, double a2, int fill);
// An arc (shape 0), filled pie (1) or outlined pie (2) from a1 counter-clockwise to a2.
void chart_canvas_arc(ICanvas* canvas, const QRect* rect, double a1, double a2, uint32_t shape);

// ---- view state and pen input
chart_view* chart_view_init(chart_view* view);
void chart_view_set_zoom(chart_view* view, uint32_t percent);
void chart_view_set_dpi(chart_view* view, uint32_t dpi);
void chart_view_set_locale(chart_view* view, const calc_locale* locale);
void chart_view_set_colors(chart_view* view, void* context,
                           code_t (*theme)(void*, const char*, uint8_t[4]),
                           code_t (*palette)(void*, uint32_t, uint8_t[4]), int (*date1904)(void*));
void chart_view_set_unit(chart_view* view, uint32_t divisor);
void chart_view_release(chart_view* view);
void chart_view_reset(chart_view* view);
void chart_view_drag_begin(chart_view* view, int32_t x, int32_t y, void* hit);
void chart_view_drag_move(chart_view* view, int32_t x, int32_t y, void* hit, uint32_t flag);
void chart_view_hit_test(chart_view* view, int32_t x, int32_t y, uint32_t* hit_kind, uint8_t* reported);
int chart_view_point_hit(chart_view* view, int32_t x, int32_t y);
int chart_pie_hit(chart_view* view, int32_t x, int32_t y);
int chart_bar_hit(chart_view* view, int32_t x, int32_t y);
int chart_scatter_hit(chart_view* view, double u, double v);
int chart_line_hit(chart_view* view, double u, double v);
code_t chart_point_label_text(chart_view* view, chart_point_info* info);
code_t chart_point_info_alloc(chart_point_info* info);
void chart_point_info_free(chart_point_info* info);
code_t chart_legend_entries(chart_view* view, chart_legend_list* list);
uint16_t chart_legend_count(chart_view* view);
void chart_legend_color(chart_view* view, uint32_t entry, uint8_t out[4]);
void chart_series_names_free(chart_legend_list* list);
code_t chart_category_labels(chart_view* view, chart_category_list* list);

// ---- helpers shared by the layout, drawing and input code
// A double as a pixel position: truncated toward zero, clamped to 32 bits, 0 for NaN.
int32_t chart_pixel(double v);
// A value as a plotted number: non-finite numbers (from damaged files) count as 0.
double chart_plot_number(const chart_value_list* list, uint32_t i);
code_t chart_measure_text(chart_view* view, const wchar* text, int32_t* width);

// ---- the engine's chart services
code_t sheet_draw_chart(chart_view* view, void* sheet, ICanvas* canvas, const int32_t rect[4],
                        int32_t chart_index);
code_t book_scheme_color(void* book, const char* name, uint8_t out[4]);
code_t book_chart_names(void* book, void* sheet, chunk_array* out);

// Calls visit(v) for each value of an axis from its minimum at the step (both ways from 0 when the
// axis spans it, 0 twice), or for the gridlines (never at 0). A step that is not a positive number
// draws nothing; one too fine for the axis is widened to a pixel, so the count stays within the
// axis' length whatever a file gives.
template <typename Visit>
void chart_step_values(double lo, double hi, double step, int32_t pixels, bool grid, Visit visit) {
  step = std::fabs(step);
  if (!(step > 0) || !std::isfinite(step) || !std::isfinite(lo) || !std::isfinite(hi) || hi < lo) return;
  const double span = hi - lo;
  const double most = double(pixels > 0 ? pixels : 1) + 1;
  if (span / step > most) step = span / most;
  if (!(step > 0)) return;
  const uint64_t limit = uint64_t(most) + 2;
  if (grid) {
    if (lo < 0) {
      for (uint64_t k = 1; k <= limit && -double(k) * step >= lo; ++k) visit(-double(k) * step);
      for (uint64_t k = 1; k <= limit && double(k) * step <= hi; ++k) visit(double(k) * step);
    } else {
      const double first = step > lo ? step : lo;
      for (uint64_t k = 0; k <= limit && first + double(k) * step <= hi; ++k) visit(first + double(k) * step);
    }
    return;
  }
  if (lo < 0 && 0 < hi) {
    for (uint64_t k = 0; k <= limit && -double(k) * step >= lo; ++k) visit(-double(k) * step);
    for (uint64_t k = 0; k <= limit && double(k) * step <= hi; ++k) visit(double(k) * step);
  } else {
    for (uint64_t k = 0; k <= limit && lo + double(k) * step <= hi; ++k) visit(lo + double(k) * step);
  }
}

}  // namespace sheet
