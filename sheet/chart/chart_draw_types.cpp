// The data of each chart type: pie slices, clustered and stacked bars, lines, stock bars,
// scatter points and areas, each between the two passes of the axes (gridlines and walls
// under the data, axis lines, ticks and labels over it).
#include <cmath>
#include <cstdlib>

#include "common/ICanvas.h"
#include "sheet/chart/chart_view.h"

namespace sheet {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Stock bars are black when the open value is above the close and white otherwise, equal values
// included.
const uint8_t kDownBar[4] = {0xFF, 0, 0, 0};
const uint8_t kUpBar[4] = {0xFF, 0xFF, 0xFF, 0xFF};

const chart_value_list* Values(chart_series* s) { return chart_series_find_values(s, kChartValues); }

// A series without a value list counts as having no points, so loops over its points do nothing.
uint32_t PointCount(chart_series* s) {
  const chart_value_list* l = Values(s);
  return l != nullptr ? l->values.count : 0;
}

int32_t Bottom(const chart_rect& r) { return r.y + r.height; }

void Line(chart_view* view, chart_pt a, chart_pt b) {
  QPoint p{a.x, a.y}, q{b.x, b.y};
  view->canvas->DrawLineBetween(&p, &q);
}

// Limits drawing to the plot for as long as it lives. The destructor puts the old clip back on
// every way out, which the early returns of DrawStock need.
struct ClipScope {
  chart_view* view;
  QRect saved{};
  explicit ClipScope(chart_view* v) : view(v) { chart_clip_plot(view, &saved); }
  ~ClipScope() { view->canvas->SetClipRect(&saved); }
};

// Expects a rectangle with positive sizes; callers turn negative bars round first. Flat bars
// thinner or shorter than one pixel are skipped. Fill comes before outline in both branches, as
// the two share the canvas colour.
void DrawBar(chart_view* view, uint32_t si, uint32_t p, chart_series* s, const chart_rect& r, bool negative) {
  const chart& c = view->chart;
  if (!(c.flags & kChart3d)) {
    if (r.width < 1 || r.height < 1) return;
    QRect q{r.x, r.y, r.width, r.height};
    chart_apply_series_fill(view, s, si, p);
    view->canvas->FillRect(&q, 0);
    chart_apply_series_line(view, s, si, p);
    view->canvas->FrameRect(&q, 0);
    return;
  }
  const int32_t bd = chart_view_bar_depth(view);
  // Centres the bar in the chart's depth: depth 100 and bar depth 40 leave 30 in front and behind.
  const int32_t front = (view->depth - bd) / 2;
  uint32_t faces = 7;
  // Leaves out the face that touches the neighbouring segment: the top (bit 1) for upright bars,
  // the right side (bit 4) for flat ones.
  if (negative) faces = (c.flags & kChartHorizontal) ? 3 : 6;
  chart_apply_series_fill(view, s, si, p);
  chart_draw_box3d(&view->projection, r.x, r.y, front, r.width, r.height, bd, 1, faces);
  chart_apply_series_line(view, s, si, p);
  chart_draw_box3d(&view->projection, r.x, r.y, front, r.width, r.height, bd, 0, faces);
}

void DrawClusteredBars(chart_view* view) {
  ClipScope clip(view);
  for (uint32_t si = 0; si < view->chart.series.count; ++si) {
    chart_series* s = chart_view_series(view, si);
    if (Values(s) == nullptr) break;
    for (uint32_t p = 0; p < PointCount(s); ++p) {
      chart_rect r;
      chart_bar_rect(view, si, p, &r);
      DrawBar(view, si, p, s, r, false);
    }
  }
}

void DrawStackedBars(chart_view* view) {
  ClipScope clip(view);
  const chart& c = view->chart;
  const bool flipped = (c.flags & kChartHorizontal) != 0;
  // The share of a category that its bar fills: gap_width 0 gives 1, 100 gives 0.8 and 500 gives
  // 0. With scale0 = 50 and a gap of 100 the bar is 40 pixels thick.
  const double g = (500 - c.gap_width) * 0.002;
  const int32_t thickness = chart_pixel(view->scale0 * g);
  const chart_rect& pl = view->plot;
  const int32_t zero = flipped ? pl.x - view->offset1 : Bottom(pl) + view->offset1;
  const uint32_t points = PointCount(chart_view_series(view, 0));
  for (uint32_t p = 0; p < points; ++p) {
    // Positive and negative segments grow away from the zero line in opposite directions, so each
    // side keeps its own running edge.
    int32_t positive = zero, negative = zero;
    double divisor = 1;
    if (c.flags & kChartPercent) {
      // Dividing by a hundredth of the category's total turns values into percent: 30 out of 120
      // gives 30 / 1.2 = 25. A total of 0 falls back to 1 to avoid the division by zero.
      divisor = chart_category_total(view, UINT32_MAX, kChartValues, p) * 0.01;
      if (divisor == 0) divisor = 1;
    }
    // Leaves (1 - g) / 2 of the category free on each side: p = 1, g = 0.8 and scale0 = 50 start
    // 55 pixels in. Flat bars count from the bottom up, and the thickness is taken off because y
    // is the upper edge.
    const int32_t across = flipped ? chart_pixel(Bottom(pl) - (p + (1 - g) / 2) * view->scale0 - thickness)
                                   : chart_pixel((p + (1 - g) / 2) * view->scale0 + pl.x);
    for (uint32_t si = 0; si < c.series.count; ++si) {
      chart_series* s = chart_view_series(view, si);
      const chart_value_list* l = Values(s);
      if (l == nullptr || p >= l->values.count) continue;
      const double v = chart_plot_number(l, p) / divisor;
      int32_t length = chart_pixel(view->scale1 * v);
      // Read before this segment moves an edge, so it tells whether an earlier one in the category
      // already has.
      const bool moved = positive != zero || negative != zero;
      chart_rect r;
      if (v >= 0) {
        if (flipped) {
          r = {positive, across, length, thickness};
          positive += length;
        } else {
          // A rectangle starts at its top left corner, so bars growing up or to the left move the
          // edge first and use the new place; those growing down or right use the old place and
          // move it afterwards.
          positive -= length;
          r = {across, positive, thickness, length};
        }
      } else {
        length = -length;
        if (flipped) {
          negative -= length;
          r = {negative, across, length, thickness};
        } else {
          r = {across, negative, thickness, length};
          negative += length;
        }
      }
      DrawBar(view, si, p, s, r, v < 0 && moved);
    }
  }
}

void DrawLines(chart_view* view) {
  ClipScope clip(view);
  for (uint32_t si = 0; si < view->chart.series.count; ++si) {
    chart_series* s = chart_view_series(view, si);
    if (Values(s) == nullptr) continue;
    const uint32_t n = PointCount(s);
    chart_pt previous{};
    for (uint32_t p = 0; p < n; ++p) {
      chart_pt at;
      chart_line_point(view, &at, chart_point_value(view, si, p, kChartValues), p);
      // Each segment takes the line format of the point it ends at; the first point has nothing to
      // join to.
      if (s->connect_points && p > 0) {
        chart_apply_series_line(view, s, si, p);
        Line(view, previous, at);
      }
      previous = at;
    }
    // A second loop, so that the markers lie on top of all the lines of their series.
    for (uint32_t p = 0; p < n; ++p) {
      chart_pt at;
      chart_line_point(view, &at, chart_point_value(view, si, p, kChartValues), p);
      chart_draw_marker(view, s, si, p, at);
    }
  }
}

void DrawStock(chart_view* view) {
  ClipScope clip(view);
  chart& c = view->chart;
  if (c.series.count < 3) return;
  const bool bars = c.has_up_down_bars != 0;
  if (bars && c.series.count < 4) return;
  // The roles go by position: open, high, low, close with up-down bars, or high, low, close
  // without. Too few series, a series without values, or differing counts of high, low and close
  // leave the chart without data drawn.
  const uint32_t first = bars ? 1 : 0;
  const uint32_t high = first, low = first + 1, close = first + 2;
  for (uint32_t i = 0; i <= close; ++i)
    if (Values(chart_view_series(view, i)) == nullptr) return;
  const uint32_t n = PointCount(chart_view_series(view, high));
  if (PointCount(chart_view_series(view, low)) != n || PointCount(chart_view_series(view, close)) != n) return;
  const bool flipped = (c.flags & kChartHorizontal) != 0;
  for (uint32_t p = 0; p < n; ++p) {
    chart_pt top, bottom;
    chart_line_point(view, &top, chart_point_value(view, high, p, kChartValues), p);
    chart_line_point(view, &bottom, chart_point_value(view, low, p, kChartValues), p);
    chart_apply_line(view, &c.hi_low_line);
    Line(view, bottom, top);
    const double shut = chart_point_value(view, close, p, kChartValues);
    // Without bars the close is shown by its series' marker on the high-low line.
    if (!bars) {
      chart_pt at;
      chart_line_point(view, &at, shut, p);
      chart_draw_marker(view, chart_view_series(view, close), close, p, at);
      continue;
    }
    const double open = chart_point_value(view, 0, p, kChartValues);
    chart_pt upper;
    // The larger of the two is the upper edge of an upright bar and the right edge of a flat one,
    // from which the bar extends down or to the left.
    chart_line_point(view, &upper, open > shut ? open : shut, p);
    const int32_t width = chart_pixel(c.up_down_gap * view->scale0 / 300);
    const int32_t length = chart_pixel(std::fabs(open - shut) * view->scale1);
    QRect r = flipped ? QRect{upper.x - length, upper.y - width / 2, length, width}
                      : QRect{upper.x - width / 2, upper.y, width, length};
    chart_apply_fill(view, &c.up_down_fill, 0);
    // Must follow chart_apply_fill, which would otherwise put the format's own colour over black
    // or white.
    chart_set_color(view, open > shut ? kDownBar : kUpBar);
    view->canvas->FillRect(&r, 0);
    chart_apply_line(view, &c.up_down_border);
    view->canvas->FrameRect(&r, 0);
  }
}

// Where point p of a scatter series lies; missing: an empty (or unreadable) x or y value.
chart_pt ScatterPoint(chart_view* view, const chart_value_list* xs, const chart_value_list* ys, uint32_t p,
                      bool* missing) {
  *missing = false;
  // Without x values, or with a text as x, the points lie at 1, 2, 3 and so on.
  double x = p + 1.0;
  if (xs != nullptr) {
    // A point that has a y value but no x partner counts as missing.
    if (p >= xs->values.count) {
      *missing = true;
    } else {
      const calc_value* v = static_cast<const calc_value*>(chunk_array_at(&xs->values, p));
      if (v->kind == kValueEmpty) *missing = true;
      if (v->kind != kValueText) x = value_to_number(v);
    }
  }
  if (!std::isfinite(x)) *missing = true;
  const chart_rect& pl = view->plot;
  // Starts on the zero line, so a point without a usable y still has a place there for the
  // settings that draw blanks.
  chart_pt at{chart_pixel(pl.x + x * view->scale0 - view->offset0), Bottom(pl) + view->offset1};
  const calc_value* yv = static_cast<const calc_value*>(chunk_array_at(&ys->values, p));
  const double y = yv != nullptr ? value_to_number(yv) : 0;
  if (yv == nullptr || yv->kind == kValueEmpty || !std::isfinite(y))
    *missing = true;
  else
    at.y = chart_pixel(Bottom(pl) + view->offset1 - y * view->scale1);
  return at;
}

void DrawAreas(chart_view* view) {
  chart& c = view->chart;
  uint32_t most = 0;
  for (uint32_t si = 0; si < c.series.count; ++si)
    if (PointCount(chart_view_series(view, si)) > most) most = PointCount(chart_view_series(view, si));
  // Two places more than the longest series has points, for the two corners on the base line that
  // close each polygon.
  QPoint* pts = static_cast<QPoint*>(std::calloc(size_t(most) + 2, sizeof(QPoint)));
  if (pts == nullptr) return;
  const chart_rect& pl = view->plot;
  const int32_t base = Bottom(pl) + view->offset1;
  for (uint32_t si = c.series.count; si-- > 0;) {
    chart_series* s = chart_view_series(view, si);
    const uint32_t n = PointCount(s);
    if (n == 0) continue;
    pts[0] = {pl.x - view->offset0, base};
    for (uint32_t p = 0; p < n; ++p)
      pts[p + 1] = {chart_pixel(pl.x + p * view->scale0),
                    chart_pixel(Bottom(pl) - view->scale1 * chart_point_value(view, si, p, kChartValues) +
                                view->offset1)};
    pts[n + 1] = {pts[n].x - view->offset0, base};
    // Filled in the series' colour, then framed, so that later series (drawn first) lie under
    // earlier ones.
    chart_apply_series_fill(view, s, si, 0);
    view->canvas->FillPolygon(int32_t(n + 2), pts);
    chart_apply_area_line(view, s, si, 0);
    view->canvas->FramePolygon(int32_t(n + 2), pts);
  }
  std::free(pts);
}

}  // namespace

// Gives the rectangle of one bar with sizes that are not negative. A series without values gets an
// empty rectangle at 0, 0.
void chart_bar_rect(chart_view* view, uint32_t s, uint32_t p, chart_rect* out) {
  *out = {0, 0, 0, 0};
  const chart& c = view->chart;
  if (Values(chart_view_series(view, s)) == nullptr) return;
  // An overlap of 0 gives o = 1, bars side by side; 100 gives o = 0, where all bars of a category
  // cover each other.
  const double g = (500 - c.gap_width) * 0.002, o = (100 - c.overlap) * 0.01;
  const double n = c.series.count;
  const bool stacked = (c.flags & kChartStacked) != 0;
  const double v = chart_point_value(view, s, p, kChartValues);
  const double prev = stacked && s > 0 ? chart_point_value(view, s - 1, p, kChartValues) : 0;
  const chart_rect& pl = view->plot;
  // With 2 series, scale0 = 100, g = 0.8 and o = 1 each bar is 80 / 2 = 40 wide, and the second is
  // shifted by 40. With o = 0 each bar takes the full 80 and the shift is 0.
  const double across = view->scale0 * g / ((n - 1) * o + 1);
  const double shift = s * view->scale0 * g / n * o;
  if (!(c.flags & kChartHorizontal)) {
    out->width = chart_pixel(stacked ? view->scale0 * g : across);
    out->x = chart_pixel(((1 - g) * 0.5 + p) * view->scale0 + pl.x - view->offset0);
    if (!stacked) out->x = chart_pixel(out->x + shift);
    // In a stacked chart the height is the difference to the series before, so the values are
    // taken as running totals.
    out->height = chart_pixel((v - prev) * view->scale1);
    out->y = chart_pixel(Bottom(pl) + view->offset1 - view->scale1 * v);
    // A value of -5 at scale1 = 4 gives height -20 and a y 20 pixels below zero. Turning the sign
    // and moving up by 20 puts the top on the zero line.
    if (v < 0) {
      out->height = -out->height;
      out->y -= out->height;
    }
    // Keeps crowded bars at least one pixel wide, as DrawBar would skip them otherwise.
    if (out->width < 1) out->width = 1;
    return;
  }
  out->height = chart_pixel(stacked ? view->scale0 * g : across);
  // Categories run from the bottom upward here, so the height is subtracted to reach the upper
  // edge.
  out->y = chart_pixel(Bottom(pl) + view->offset0 - ((1 - g) * 0.5 + p) * view->scale0 - out->height);
  if (!stacked) out->y = chart_pixel(out->y - shift);
  out->x = chart_pixel(pl.x - view->offset1 + view->scale1 * prev);
  out->width = chart_pixel((v - prev) * view->scale1);
  if (v < 0) {
    out->width = -out->width;
    out->x -= out->width;
  }
  if (out->height < 1) out->height = 1;
}

void chart_line_point(chart_view* view, chart_pt* out, double value, uint32_t point) {
  const chart_rect& pl = view->plot;
  if (view->chart.flags & kChartHorizontal) {
    out->x = chart_pixel(pl.x + (value - view->min1) * view->scale0 - view->offset0);
    out->y = chart_pixel(Bottom(pl) - point * view->scale1 + view->offset1);
  } else {
    // The half places the point in the middle of its category: point 2 at scale0 = 40 lies 100
    // pixels from the left edge.
    out->x = chart_pixel(pl.x + (point + 0.5) * view->scale0);
    out->y = chart_pixel(Bottom(pl) - (value - view->min1) * view->scale1 + view->offset0);
  }
}

void chart_draw_pie(chart_view* view) {
  chart& c = view->chart;
  const bool depth3 = (c.flags & kChart3d) != 0;
  // The 3-D pie is drawn under the flat projection. The oblique one is put back at the end, so
  // nothing in between may return early.
  if (depth3) chart_projection_flat(&view->projection, 0);
  const double total = chart_values_total(view);
  chart_series* s = chart_view_series(view, 0);
  const chart_value_list* l = Values(s);
  // Each share is divided by the total, so with a total of 0 or one that is not finite no slices
  // are drawn.
  if (total != 0 && std::isfinite(total) && l != nullptr) {
    // Twelve o'clock plus a whole turn, so the angles stay positive while the slices run clockwise
    // down to pi / 2. A share of 0.25 runs from 5 pi / 2 to 2 pi, the upper right quarter.
    double running = 5 * kPi / 2;
    QRect r{view->plot.x, view->plot.y, view->plot.width, view->plot.height};
    for (uint32_t p = 0; p < l->values.count; ++p) {
      // Negative values count by their size.
      const double share = std::fabs(chart_plot_number(l, p)) / total;
      const double end = running - share * 2 * kPi;
      if (!depth3) {
        chart_apply_series_fill(view, s, 0, p);
        // chart_canvas_arc wants the smaller angle first, hence end before running; the 3-D slice
        // sorts its angles itself.
        chart_canvas_arc(view->canvas, &r, end, running, 1);
        chart_apply_series_line(view, s, 0, p);
        chart_canvas_arc(view->canvas, &r, end, running, 2);
      } else {
        chart_apply_series_fill(view, s, 0, p);
        chart_draw_pie_slice3d(&view->projection, &view->plot, running, end, 1);
        chart_apply_series_line(view, s, 0, p);
        chart_draw_pie_slice3d(&view->projection, &view->plot, running, end, 0);
      }
      running = end;
    }
  }
  if (depth3) chart_projection_oblique(&view->projection, 0);
}

void chart_draw_bar_chart(chart_view* view) {
  chart_draw_axes(view, 0);
  if (chart_has_values(view)) {
    if (view->chart.flags & kChartStacked)
      DrawStackedBars(view);
    else
      DrawClusteredBars(view);
  }
  // Comes after the clip has been restored, since tick labels and titles lie outside the plot.
  chart_draw_axes(view, 1);
}

void chart_draw_line_chart(chart_view* view) {
  chart_draw_axes(view, 0);
  if (chart_has_values(view)) {
    if (view->chart.flags & kChartStock)
      DrawStock(view);
    else
      DrawLines(view);
  }
  chart_draw_axes(view, 1);
}

void chart_draw_scatter(chart_view* view) {
  chart_draw_axes(view, 0);
  {
    // The extra block ends the clip before the second axes pass.
    ClipScope clip(view);
    const uint32_t blanks = view->chart.blanks;
    for (uint32_t si = 0; si < view->chart.series.count; ++si) {
      chart_series* s = chart_view_series(view, si);
      const chart_value_list* ys = Values(s);
      if (ys == nullptr) continue;
      const chart_value_list* xs = chart_series_find_values(s, kChartCategories);
      chart_pt previous{};
      bool previous_missing = false;
      for (uint32_t p = 0; p < ys->values.count; ++p) {
        bool missing;
        const chart_pt at = ScatterPoint(view, xs, ys, p, &missing);
        // With blanks equal to 0 a line is left out when either end is missing: if the third of
        // five points is empty, neither the segment to it nor the one from it is drawn. Other
        // settings join the points through the place ScatterPoint gives.
        if (s->connect_points && p > 0 && !((missing || previous_missing) && blanks == 0)) {
          chart_apply_series_line(view, s, si, p);
          Line(view, previous, at);
        }
        previous = at;
        previous_missing = missing;
      }
      for (uint32_t p = 0; p < ys->values.count; ++p) {
        bool missing;
        const chart_pt at = ScatterPoint(view, xs, ys, p, &missing);
        // Only the setting 2 marks missing points too; one without a y value gets its marker on
        // the zero line.
        if (!missing || blanks == 2) chart_draw_marker(view, s, si, p, at);
      }
    }
  }
  chart_draw_axes(view, 1);
}

void chart_draw_area_chart(chart_view* view) {
  chart_draw_axes(view, 0);
  if (chart_has_values(view)) DrawAreas(view);
  chart_draw_axes(view, 1);
}

}  // namespace sheet
