// The chart view's state and pen input: drags that move a chart larger than the grid, taps
// that pick a data point or a category, and the point label, legend and category list the
// application shows for them.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "sheet/chart/chart_view.h"
#include "sheet/engine/workbook.h"

namespace sheet {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kValueTextSize = 512;
constexpr uint32_t kCategoryTextSize = 256;

bool Contains(const chart_rect& r, int32_t x, int32_t y) {
  const int32_t rect[4] = {r.x, r.y, r.width, r.height};
  return rect_contains_point(x, y, rect) != 0;
}

const calc_value* ValueAt(const chart_value_list* l, uint32_t i) {
  return l != nullptr ? static_cast<const calc_value*>(chunk_array_at(&l->values, i)) : nullptr;
}

void Select(chart_view* view, uint32_t s, uint32_t p) {
  view->selected_series = s;
  view->selected_point = p;
}

// The grab offset is the press point relative to the frame, so while the frame stays put the
// difference is the pen's travel since the press. With frame.x 100 and a press at 130 the offset
// is 30: a pen at 134 has gone 4 pixels and still counts as a tap, at 135 it has moved. Either
// direction alone is enough.
bool PenMoved(const chart_view* view, int32_t x, int32_t y) {
  return std::abs(x - view->frame.x - view->grab_x) >= 5 || std::abs(y - view->frame.y - view->grab_y) >= 5;
}

// A series' own name, or the default made with the given format ("Series %u" or "%s %u").
wchar* SeriesName(chart_series* s, uint32_t index, bool label) {
  if (s->name != nullptr) return wstr_dup(s->name);
  wchar buffer[64];
  if (label)
    wstr_sprintf(buffer, 64, "%s %u", "Series : ", index + 1);
  else
    wstr_sprintf(buffer, 64, "Series %u", index + 1);
  return wstr_dup(buffer);
}

wchar* ValueText(chart_view* view, chart_series* s, uint32_t axis, const calc_value* v, double fallback) {
  wchar buffer[kValueTextSize];
  chart_value_text(view, s, axis, v, fallback, kValueTextSize, buffer);
  return wstr_dup(buffer);
}

}  // namespace

// Leaves view->chart as it is: loaded at 0 marks it as holding nothing, and chart_view_release and
// chart_view_reset do not touch the record while that is so. It must therefore run before either
// of them sees a new view.
chart_view* chart_view_init(chart_view* view) {
  view->locale = nullptr;
  view->canvas = nullptr;
  view->projection.canvas = nullptr;
  view->owns_chart = view->loaded = 0;
  view->zoom = 100;
  view->dpi = 72;
  view->offset1 = view->offset0 = 0;
  view->scale0 = view->scale1 = 1.0;
  view->min0 = view->min1 = view->max0 = view->max1 = 0;
  view->depth = 0;
  chart_projection_oblique(&view->projection, 0);
  view->dragging = 0;
  view->grab_x = view->grab_y = view->pen_x = view->pen_y = 0;
  view->category_count = view->selected_category = 0;
  view->unit = 67;
  view->moved = 0;
  return view;
}

void chart_view_set_zoom(chart_view* view, uint32_t percent) { view->zoom = percent; }
void chart_view_set_dpi(chart_view* view, uint32_t dpi) { view->dpi = dpi; }
void chart_view_set_locale(chart_view* view, const calc_locale* locale) { view->locale = locale; }
void chart_view_set_unit(chart_view* view, uint32_t divisor) { view->unit = divisor; }

void chart_view_set_colors(chart_view* view, void* context, code_t (*theme)(void*, const char*, uint8_t[4]),
                           code_t (*palette)(void*, uint32_t, uint8_t[4]), int (*date1904)(void*)) {
  view->colors = {context, theme, palette, date1904};
}

// Frees the record only when the view owns it. A borrowed record stays attached with loaded still
// set, and its owner must free it; a second call after an owned record was freed does nothing.
void chart_view_release(chart_view* view) {
  if (!view->loaded || !view->owns_chart) return;
  chart_free_contents(&view->chart);
  view->loaded = 0;
  view->owns_chart = 0;
}

// Unlike chart_view_release, this also detaches a borrowed record, without freeing it, and forgets
// the grab offset. The view settings such as zoom, dpi and colours are kept for the next chart.
void chart_view_reset(chart_view* view) {
  if (view->loaded) {
    if (view->owns_chart) chart_free_contents(&view->chart);
    view->owns_chart = 0;
    view->loaded = 0;
  }
  view->grab_x = view->grab_y = 0;
}

// Starts a drag only for a press inside the bounds and fixes the grab offset once. While a drag is
// on, further calls just record the pen position, wherever it is, which is how
// chart_view_drag_move uses it.
void chart_view_drag_begin(chart_view* view, int32_t x, int32_t y, void*) {
  if (!view->dragging) {
    if (!Contains(view->bounds, x, y)) return;
    view->grab_x = x - view->frame.x;
    view->grab_y = y - view->frame.y;
    view->dragging = 1;
  }
  view->pen_x = x;
  view->pen_y = y;
}

void chart_view_drag_move(chart_view* view, int32_t x, int32_t y, void* hit, uint32_t) {
  // Once set, the flag lasts until chart_view_hit_test clears it, so a pen that wanders off and
  // comes back to its start is still a drag and picks nothing.
  if (view->dragging && PenMoved(view, x, y)) view->moved = 1;
  chart_view_drag_begin(view, x, y, hit);
}

// Ends the drag and, if the pen has not moved, looks for a data point first and for a category
// beside the plot second. The two outputs are written only on a hit, so the caller must set them
// beforehand.
void chart_view_hit_test(chart_view* view, int32_t x, int32_t y, uint32_t* hit_kind, uint8_t* reported) {
  if (!view->loaded) return;
  if (view->dragging) {
    if (PenMoved(view, x, y)) view->moved = 1;
    view->dragging = 0;
  }
  chart_axis* axis = chart_find_axis(&view->chart, 0);
  if (!view->moved) {
    if (chart_view_point_hit(view, x, y)) {
      *hit_kind = kChartHitPoint;
      *reported = 1;
    } else if (view->chart.type != kChartPie && axis != nullptr && view->category_count > 0) {
      chart_pt a, b;
      chart_axis_line_points(view, axis, &a, &b, 1);
      const chart_rect& p = view->plot;
      const int64_t n = view->category_count;
      int64_t index = -1;
      // The category under the pen, in proportion along the axis, so that a plot narrower than
      // its category count still divides by its own length.
      if (a.x != b.x) {
        // A category axis running across is tapped in the band below the plot. With p.x 50, width
        // 200 and 4 categories, x 130 gives 80 * 4 / 200 = 1. The 64-bit product cannot overflow
        // for wide plots with many categories.
        if (x > p.x && x <= p.x + p.width && y > p.y + p.height && p.width > 0)
          index = (int64_t(x) - p.x) * n / p.width;
      } else if (a.y != b.y) {
        // For an upright axis the band lies left of the plot, and categories count from the bottom
        // edge upwards.
        if (y > p.y && y < p.y + p.height && x < p.x && p.height > 0)
          index = (int64_t(p.y) + p.height - y) * n / p.height;
      }
      if (index >= 0) {
        // The far edge belongs to the last category: in a plot 200 wide with 4 categories, the
        // offset 200 gives index 4, which is cut to 3.
        view->selected_category = uint16_t(index < n ? index : n - 1);
        *hit_kind = kChartHitCategory;
        *reported = 1;
      }
    }
  }
  view->moved = 0;
}

// Hands the pen to the test for the chart type. A pen outside the plot resets the selection to the
// first point of the first series, and so does an area chart, where no point can be picked.
int chart_view_point_hit(chart_view* view, int32_t x, int32_t y) {
  const chart_rect& pl = view->plot;
  if (!Contains(pl, x, y)) {
    Select(view, 0, 0);
    return 0;
  }
  const bool flipped = (view->chart.flags & kChartHorizontal) != 0;
  // The scatter and line tests work in pixels from the plot's lower left corner, with y growing
  // upwards and the scroll offset added. With pl.y 20, height 100 and no offset, a pen at y 90
  // gives v 30. A horizontal chart has its axes exchanged, so the offsets change places too. Pie
  // and bar tests take canvas pixels instead.
  const double u = double(x) - pl.x + (flipped ? view->offset1 : view->offset0);
  const double v = double(pl.y) + pl.height - y + (flipped ? view->offset0 : view->offset1);
  switch (view->chart.type) {
    case kChartPie: return chart_pie_hit(view, x, y);
    case kChartBar: return chart_bar_hit(view, x, y);
    case kChartScatter: return chart_scatter_hit(view, u, v);
    case kChartLine: return chart_line_hit(view, u, v);
    case kChartArea: Select(view, 0, 0); return 0;
    default: return 0;
  }
}

int chart_pie_hit(chart_view* view, int32_t x, int32_t y) {
  const double total = chart_values_total(view);
  // Written as a negated comparison so that a total that is not a number fails as well; a zero or
  // negative total has no slices to pick.
  if (!(total >= 0.000001) || !std::isfinite(total)) return 0;
  const chart_rect& in = view->inner;
  const int32_t cx = in.x + in.width / 2, cy = in.y + in.height / 2;
  double X = x, Y = y;
  if (view->chart.flags & kChart3d) {
    chart_projection_flat(&view->projection, 0);
    chart_pt risen;
    chart_project_point(&view->projection, 0, 0, in.height, &risen);
    const int32_t d = -risen.y;
    // The 3D pie is drawn flattened, so the pen's vertical distance from the centre is shifted by
    // half the pie's thickness and doubled, which lets the round test below serve both forms. The
    // flat projection was needed only to measure the thickness; the oblique one is put back
    // afterwards.
    Y = cy + 2.0 * (y - cy + d / 2);
    chart_projection_oblique(&view->projection, 0);
  }
  const double dx = X - cx, dy = Y - cy;
  if (std::sqrt(dx * dx + dy * dy) > in.width / 2) return 0;
  double a = std::atan2(dy, dx);
  // Turns the angle so that it runs clockwise from the top, from 0 to a full turn. On the canvas y
  // grows downwards, so straight up is -pi/2 and becomes 0, right becomes pi/2 and left becomes
  // 3pi/2.
  a += a >= -kPi / 2 ? kPi / 2 : 5 * kPi / 2;
  // The angle as a share of the total, to be met by the running sum of slices. For values 1, 1, 2
  // a pen to the left of the centre gives 3/4 of 4 = 3; the sums are 1, 2, 4, so the third point
  // is picked.
  const double target = a * total * 0.15915494309189535;
  const bool absolute = chart_uses_absolute_values(view);
  double sum = 0;
  for (uint32_t si = 0; si < view->chart.series.count; ++si) {
    const chart_value_list* l = chart_series_find_values(chart_view_series(view, si), kChartValues);
    for (uint32_t p = 0; l != nullptr && p < l->values.count; ++p) {
      const double v = chart_plot_number(l, p);
      sum += absolute ? std::fabs(v) : v;
      if (sum >= target) {
        Select(view, si, p);
        return 1;
      }
    }
  }
  return 0;
}

int chart_bar_hit(chart_view* view, int32_t x, int32_t y) {
  if (view->chart.flags & kChart3d) {
    chart_pt back;
    // Bars in 3D stand back from the front plane by half the depth they leave free. Moving the pen
    // into that plane first lets it be compared with the flat rectangles of chart_bar_rect.
    chart_unproject_point(&view->projection, x, y, (view->depth - chart_view_bar_depth(view)) / 2, &back);
    x = back.x;
    y = back.y;
  }
  int found = 0;
  for (uint32_t si = 0; si < view->chart.series.count; ++si) {
    chart_series* s = chart_view_series(view, si);
    const chart_value_list* l = chart_series_find_values(s, kChartValues);
    if (l == nullptr) break;
    for (uint32_t p = 0; p < l->values.count; ++p) {
      chart_rect r;
      chart_bar_rect(view, si, p, &r);
      if (Contains(r, x, y)) {
        Select(view, si, p);
        found = 1;
        // Leaves only the point loop. Later series are still tested and replace the pick, so where
        // bars overlap the series with the highest index wins.
        break;
      }
    }
  }
  return found;
}

// Finds the nearest point in pixels: the pen is converted to axis values, and the differences are
// scaled back by scale0 and scale1. On a tie the first point found stays.
int chart_scatter_hit(chart_view* view, double u, double v) {
  const double px = u / view->scale0, py = v / view->scale1;
  double best = std::numeric_limits<double>::infinity();
  uint32_t best_s = 0, best_p = 0;
  for (uint32_t si = 0; si < view->chart.series.count; ++si) {
    chart_series* s = chart_view_series(view, si);
    const chart_value_list* xs = chart_series_find_values(s, kChartCategories);
    const chart_value_list* ys = chart_series_find_values(s, kChartValues);
    if (xs == nullptr || ys == nullptr || ys->values.count == 0) continue;
    // Points past the end of the x values have no place and cannot be picked.
    for (uint32_t p = 0; p < ys->values.count && p < xs->values.count; ++p) {
      const double X = chart_values_number_at(xs, p), Y = chart_values_number_at(ys, p);
      const double a = view->scale1 * std::fabs(Y - py), b = view->scale0 * std::fabs(X - px);
      const double d = a * a + b * b;
      if (d < best) {
        best = d;
        best_s = si;
        best_p = p;
      }
      if (d == 0) break;
    }
  }
  // The distance is squared, so the limit is under 10 pixels: offsets 6 and 7 give 85 and hit, 6
  // and 8 give exactly 100 and miss. The negated form also rejects the infinite start value when
  // there was no point to compare.
  if (!(best < 100)) return 0;
  Select(view, best_s, best_p);
  return 1;
}

// Picks the series whose line passes closest to the pen, not just its data points: each line's
// height is interpolated at the pen's place between two neighbouring categories and compared with
// the pen's height.
int chart_line_hit(chart_view* view, double u, double v) {
  chart& c = view->chart;
  // From here u runs along the categories and v along the values, whichever way the chart is
  // turned.
  if (c.flags & kChartHorizontal) std::swap(u, v);
  const double unit = 1 / view->scale1;
  const double tolerance = 10 * unit;
  double best = 2 * tolerance;
  const double at = u / view->scale0;
  // The range check keeps the conversion to an unsigned integer defined; a pen before the first
  // category counts as category 0.
  const uint32_t p = at > 0 && at < 4294967295.0 ? uint32_t(at) : 0;
  // Set before the tests because a stock chart returns just below with the category alone; its
  // label lists every series at that point.
  view->selected_point = p;
  double w = v * unit;
  const double frac = at - (p + 0.5);
  if (c.flags & kChartStock) return 1;
  // The value axis of a percent chart shows shares of the category total, so the pen's height is
  // turned back into a value: 25 with a total of 200 becomes 50.
  if (c.flags & kChartPercent) w = chart_category_total(view, UINT32_MAX, kChartValues, p) * w * 0.01;
  const chart_value_list* first = chart_series_find_values(chart_view_series(view, 0), kChartValues);
  if (first == nullptr) return 0;
  const uint32_t n = first->values.count;
  uint32_t p0 = 0, p1 = 1;
  if (n == 1) {
    // A single point has no neighbour, so both ends are the same point and the line is level.
    p1 = 0;
  } else if (frac >= 0 && n > 0 && p < n - 1) {
    p0 = p;
    p1 = p + 1;
  } else if (p != 0) {
    p0 = p - 1;
    p1 = p;
  }
  const double t = at - (p0 + 0.5);
  for (uint32_t si = 0; si < c.series.count; ++si) {
    const double y = t * chart_point_value(view, si, p1, kChartValues) +
                     (1 - t) * chart_point_value(view, si, p0, kChartValues);
    if (std::fabs(y - w) < best) {
      best = std::fabs(y - w);
      view->selected_series = si;
    }
  }
  if (!(best <= tolerance)) return 0;
  view->selected_point = t < 0.5 ? p0 : p1;
  return 1;
}

// Sizes the arrays from the counts set by the caller. The pointer arrays start as nulls, so
// chart_point_info_free can clean up after a failure at any later step.
code_t chart_point_info_alloc(chart_point_info* info) {
  if (info->name_count > 0) {
    info->colours = static_cast<uint8_t(*)[4]>(std::malloc(size_t(info->name_count) * 4));
    info->names = static_cast<wchar**>(std::calloc(info->name_count, sizeof(wchar*)));
    if (info->colours == nullptr || info->names == nullptr) return kErrMemory;
  }
  if (info->text_count > 0) {
    info->texts = static_cast<wchar**>(std::calloc(info->text_count, sizeof(wchar*)));
    if (info->texts == nullptr) return kErrMemory;
  }
  return kOk;
}

void chart_point_info_free(chart_point_info* info) {
  for (uint32_t i = 0; info->names != nullptr && i < info->name_count; ++i) std::free(info->names[i]);
  for (uint32_t i = 0; info->texts != nullptr && i < info->text_count; ++i) std::free(info->texts[i]);
  std::free(info->names);
  std::free(info->texts);
  std::free(info->colours);
  std::free(info->percent);
  std::memset(info, 0, sizeof *info);
}

// Expects info zeroed: some fields, such as percent, are written only for certain chart types, and
// chart_point_info_free frees whatever pointers it finds. After an error the parts already made
// remain in info for that function.
code_t chart_point_label_text(chart_view* view, chart_point_info* info) {
  chart& c = view->chart;
  info->type = c.type;
  const uint32_t point = view->selected_point;
  const double fallback = double(point) + 1;
  if (c.flags & kChartStock) {
    info->mode = c.has_up_down_bars ? 2 : 1;
    const uint16_t n = uint16_t(c.series.count < 0xFFFF ? c.series.count : 0xFFFF);
    info->name_count = info->text_count = n;
    if (code_t rc = chart_point_info_alloc(info); rc != kOk) return rc;
    for (uint32_t si = 0; si < n; ++si) {
      chart_series* s = chart_view_series(view, si);
      if ((info->names[si] = SeriesName(s, si, true)) == nullptr) return kErrMemory;
      chart_point_color(view, s, si, point, info->colours[si]);
      if (const chart_value_list* l = chart_series_find_values(s, kChartValues))
        if ((info->texts[si] = ValueText(view, s, 1, ValueAt(l, point), fallback)) == nullptr) return kErrMemory;
    }
    return kOk;
  }
  info->mode = 0;
  info->name_count = 1;
  info->text_count = 2;
  if (code_t rc = chart_point_info_alloc(info); rc != kOk) return rc;
  chart_series* s = chart_view_series(view, view->selected_series);
  if (s == nullptr) return kOk;
  chart_point_color(view, s, view->selected_series, point, info->colours[0]);
  if ((info->names[0] = SeriesName(s, view->selected_series, true)) == nullptr) return kErrMemory;
  info->has_category = c.type != kChartScatter;
  // Two extra places cover the quotes: the opening one, up to 511 characters of text, the closing
  // one and the terminator fill the 514 exactly.
  wchar buffer[kValueTextSize + 2];
  if (const chart_value_list* cats = chart_series_find_values(s, kChartCategories)) {
    buffer[0] = u'"';
    chart_value_text(view, s, 0, ValueAt(cats, point), fallback, kValueTextSize, buffer + 1);
    const uint32_t n = uint32_t(wstr_len(buffer));
    buffer[n] = u'"';
    buffer[n + 1] = 0;
  } else {
    wstr_sprintf(buffer, kValueTextSize, "%u", point + 1);
  }
  if ((info->texts[0] = wstr_dup(buffer)) == nullptr) return kErrMemory;
  if (const chart_value_list* l = chart_series_find_values(s, kChartValues)) {
    if ((info->texts[1] = ValueText(view, s, 1, ValueAt(l, point), fallback)) == nullptr) return kErrMemory;
    if (c.type == kChartPie) {
      const double total = chart_values_total(view);
      wchar percent[64];
      // The slice's share without its sign: a value of 2 in a total of 8 gives 25.00%.
      wstr_sprintf(percent, 64, "%.2f%%", std::fabs(chart_plot_number(l, point) / total * 100));
      if ((info->percent = wstr_dup(percent)) == nullptr) return kErrMemory;
    }
  }
  return kOk;
}

// With varying colours each value gets its own legend entry, otherwise each series does. A pie
// then counts its first series alone. The result is capped at 65535 to fit its type.
uint16_t chart_legend_count(chart_view* view) {
  chart& c = view->chart;
  if (!(c.flags & kChartVaryColors)) return uint16_t(c.series.count < 0xFFFF ? c.series.count : 0xFFFF);
  const uint32_t n = c.type == kChartPie && c.series.count > 0 ? 1 : c.series.count;
  uint64_t total = 0;
  for (uint32_t si = 0; si < n; ++si)
    if (const chart_value_list* l = chart_series_find_values(chart_view_series(view, si), kChartValues))
      total += l->values.count;
  return uint16_t(total < 0xFFFF ? total : 0xFFFF);
}

void chart_legend_color(chart_view* view, uint32_t entry, uint8_t out[4]) {
  chart& c = view->chart;
  if (!(c.flags & kChartVaryColors)) {
    if (chart_series* s = chart_view_series(view, entry)) chart_point_color(view, s, entry, 0, out);
    return;
  }
  uint64_t before = 0;
  for (uint32_t si = 0; si < c.series.count; ++si) {
    chart_series* s = chart_view_series(view, si);
    const chart_value_list* l = chart_series_find_values(s, kChartValues);
    const uint64_t count = l != nullptr ? l->values.count : 0;
    // Finds the series holding the entry by walking the value counts. With series of 3 and 4
    // values, entry 5 passes the first three and is point 2 of the second series. An entry past
    // the end leaves out unchanged.
    if (before + count > entry) {
      chart_point_color(view, s, si, uint32_t(entry - before), out);
      return;
    }
    before += count;
  }
}

void chart_series_names_free(chart_legend_list* list) {
  for (uint32_t i = 0; list->names != nullptr && i < list->count; ++i) std::free(list->names[i]);
  std::free(list->names);
  std::free(list->colours);
  list->names = nullptr;
  list->colours = nullptr;
  list->count = 0;
}

// On failure the list is freed and emptied, so the caller has nothing to clean up. On success some
// names may be null, for instance for a category that is neither text nor a number, while the
// colour is still filled in.
code_t chart_legend_entries(chart_view* view, chart_legend_list* list) {
  chart& c = view->chart;
  list->count = chart_legend_count(view);
  list->names = nullptr;
  list->colours = nullptr;
  if (list->count == 0) return kOk;
  list->names = static_cast<wchar**>(std::calloc(list->count, sizeof(wchar*)));
  list->colours = static_cast<uint8_t(*)[4]>(std::calloc(list->count, 4));
  auto fail = [&] {
    chart_series_names_free(list);
    return kErrMemory;
  };
  if (list->names == nullptr || list->colours == nullptr) return fail();
  for (uint32_t i = 0; i < list->count; ++i) chart_legend_color(view, i, list->colours[i]);
  if (!(c.flags & kChartVaryColors)) {
    for (uint32_t si = 0; si < list->count; ++si)
      if ((list->names[si] = SeriesName(chart_view_series(view, si), si, false)) == nullptr) return fail();
    return kOk;
  }
  const uint32_t series = c.type == kChartPie && c.series.count > 0 ? 1 : c.series.count;
  uint32_t filled = 0;
  for (uint32_t si = 0; si < series && filled < list->count; ++si) {
    chart_series* s = chart_view_series(view, si);
    const chart_value_list* cats = chart_series_find_values(s, kChartCategories);
    const chart_value_list* values = chart_series_find_values(s, kChartValues);
    if (cats == nullptr && values == nullptr) break;
    const uint32_t n = cats != nullptr ? cats->values.count : values->values.count;
    for (uint32_t p = 0; p < n && filled < list->count; ++p, ++filled) {
      wchar buffer[64];
      const calc_value* v = cats != nullptr ? ValueAt(cats, p) : nullptr;
      if (cats == nullptr) {
        wstr_sprintf(buffer, 64, "%u", p + 1);
      } else if (v->kind == kValueText) {
        if (v->u.text != nullptr && (list->names[filled] = wstr_dup(v->u.text)) == nullptr) return fail();
        // The loop step still advances filled, so an entry without a name keeps its place and
        // later names do not slide up.
        continue;
      } else if (v->kind == kValueInt || v->kind == kValueNumber) {
        const double whole = std::trunc(value_to_number(v));
        // Numbers are cut to whole ones, 12.7 to 12. The limit stays below the largest long long,
        // about 9.22e18, beyond which the cast would be undefined; larger values and infinities
        // are printed as doubles.
        if (std::isfinite(whole) && std::fabs(whole) < 9.2e18)
          wstr_sprintf(buffer, 64, "%lld", static_cast<long long>(whole));
        else
          wstr_sprintf(buffer, 64, "%.0f", whole);
      } else {
        continue;
      }
      if ((list->names[filled] = wstr_dup(buffer)) == nullptr) return fail();
    }
  }
  return kOk;
}

// Makes one numbered, quoted text per category from the first series, using the category's number
// when there are no category values. If a text cannot be allocated, those already made stay in the
// list for the caller to free.
code_t chart_category_labels(chart_view* view, chart_category_list* list) {
  wchar* work = static_cast<wchar*>(std::malloc(kCategoryTextSize * sizeof(wchar)));
  if (work == nullptr) return kErrMemory;
  list->count = view->category_count;
  list->selected = view->selected_category;
  list->texts = nullptr;
  code_t rc = kOk;
  if (list->count > 0) {
    list->texts = static_cast<wchar**>(std::calloc(list->count, sizeof(wchar*)));
    if (list->texts == nullptr) rc = kErrMemory;
  }
  chart_series* first = chart_view_series(view, 0);
  const chart_value_list* cats = first != nullptr ? chart_series_find_values(first, kChartCategories) : nullptr;
  for (uint32_t i = 0; rc == kOk && i < list->count; ++i) {
    wstr_sprintf(work, kCategoryTextSize, "%u: \"", i + 1);
    const uint32_t n = uint32_t(wstr_len(work));
    // The closing quote always fits: the category text is cut to leave room for it.
    const uint32_t room = kCategoryTextSize - n - 1;
    if (cats != nullptr)
      chart_value_text(view, first, 0, ValueAt(cats, i), double(i) + 1, room, work + n);
    else
      wstr_sprintf(work + n, room, "%u", i + 1);
    // In the first label the number, colon, space and quote take 4 places, so room is 251. The
    // text then ends at index 254 at the latest, leaving 254 for the quote and 255 for the
    // terminator.
    const uint32_t end = uint32_t(wstr_len(work));
    work[end] = u'"';
    work[end + 1] = 0;
    if ((list->texts[i] = wstr_dup(work)) == nullptr) rc = kErrMemory;
  }
  std::free(work);
  return rc;
}

}  // namespace sheet
