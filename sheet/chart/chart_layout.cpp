// Chart layout: the frame inside the view's rectangle, room for the title, axis titles and tick
// labels, the plot area, each axis' range, major unit and pixel scale, the 3-D depth and
// projection, and the point values that drawing and hit tests share.
#include <cmath>
#include <cstring>

#include "common/ICanvas.h"
#include "common/VString.h"
#include "sheet/chart/chart_view.h"
#include "sheet/engine/workbook.h"

namespace sheet {

namespace {

// Lays a chart out in pixels from the rectangle it is given. chart_view_layout drives the work: it
// places the frame, divides it into the inner and plot rectangles, scales both axes to the plot
// and, for 3-D charts other than pies, shrinks the plot until the projected depth fits and scales
// again. Results are kept in the view, but the range, major unit and value kind worked out for an
// axis are written back into the chart's own axis records. The order matters: text heights need a
// font set, scales need the plot, and the depth needs the scales.
constexpr double kPi = 3.14159265358979323846;
// Steps that a growing major unit takes before it is set in one go (plots of a pixel or two).
constexpr uint32_t kMajorGrowthSteps = 100000;

bool Finite(double v) { return std::isfinite(v); }

chart_axis* Axis(chart_view* view, uint32_t id) { return chart_find_axis(&view->chart, id); }

// The value axis: axis 0, or axis 1 when axis 0 runs across (bars); its id in `id`.
chart_axis* ValueAxis(chart_view* view, uint32_t* id) {
  // The axis returned is the vertical one, whose labels take room to the left of the plot. It can
  // be null, so callers test it.
  chart_axis* axis = Axis(view, 0);
  *id = 0;
  if (chart_axis_is_horizontal(view, axis)) {
    axis = Axis(view, 1);
    *id = 1;
  }
  return axis;
}

int32_t Bottom(const chart_rect& r) { return r.y + r.height; }

}  // namespace

int32_t chart_pixel(double v) {
  // The tests come before the cast because converting NaN or a number outside the 32-bit range to
  // an integer is undefined in C++.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

double chart_plot_number(const chart_value_list* list, uint32_t i) {
  double v = chart_values_number_at(list, i);
  return Finite(v) ? v : 0;
}

chart_series* chart_view_series(chart_view* view, uint32_t i) {
  return static_cast<chart_series*>(chunk_array_at(&view->chart.series, i));
}

code_t chart_view_set_font(chart_view* view, uint32_t points, uint8_t bold) {
  VString name;
  name.SetNarrow("Arial", 5, kVStringWindows1252);
  DFontSpec spec{};
  spec.face_name = &name;
  spec.style = 1;
  spec.family = 3;
  // The product is taken in 64 bits and each division truncates in turn. Zoom 150, 9 points and 96
  // dpi give 1350 / 100 = 13, then 13 * 96 / 72 = 17 pixels.
  spec.size = uint32_t(uint64_t(view->zoom) * points / 100 * view->dpi / 72);
  spec.bold = bold;
  spec.italic = 0;
  spec.width_scale = 1.0f;
  uint8_t exact = 0;
  return view->canvas->SetFontPoints(&spec, &exact);
}

// Measures whatever font is set on the canvas, so chart_view_set_font comes first. A failure gives
// 0, which callers add in as no height at all.
int32_t chart_view_text_height(chart_view* view) {
  uint16_t ascent = 0, descent = 0;
  if (view->canvas->GetFontPoints(nullptr, &ascent, &descent, nullptr, nullptr) != 0) return 0;
  return int32_t(ascent) + descent + 1;
}

code_t chart_measure_text(chart_view* view, const wchar* text, int32_t* width) {
  *width = 0;
  VString run;
  if (QRESULT rc = run.SetWide(text, uint32_t(wstr_len(text)), kVStringUtf16LE); rc != 0) return rc;
  return view->canvas->MeasureTextRun(&run, 0, run.GetLength(), width);
}

// Axis 0 runs across and axis 1 up, unless kChartHorizontal swaps them. A null axis or another id
// gives 0, which callers treat as vertical.
int chart_axis_is_horizontal(const chart_view* view, const chart_axis* axis) {
  if (axis == nullptr) return 0;
  const bool flipped = (view->chart.flags & kChartHorizontal) != 0;
  return (axis->id == 0 && !flipped) || (axis->id == 1 && flipped);
}

// Kind 1 is an axis of whole numbers, 2 one with fractions, and 3 one that counts points 1, 2, 3
// instead of using values. The answer is cached in the axis, so later changes to the data have no
// effect until value_kind is 0 again.
uint32_t chart_axis_value_kind(chart* c, chart_axis* axis) {
  if (axis->value_kind != 0) return axis->value_kind;
  uint32_t kind;
  if (axis->id == 0 && (c->type == kChartBar || c->type == kChartLine || c->type == kChartArea)) {
    kind = 3;
  } else if (axis->id == 1 && (c->flags & kChartPercent)) {
    kind = 1;
  } else {
    // Kind 3 stands if the scan meets no number. Axis 1 of a scatter chart starts at 2, which ends
    // both loops before they begin.
    kind = axis->id == 1 && c->type == kChartScatter ? 2 : 3;
    const uint32_t list_kind = axis->id == 0 ? kChartCategories : kChartValues;
    for (uint32_t i = 0; i < c->series.count && kind != 2; ++i) {
      const chart_value_list* l =
          chart_series_find_values(static_cast<chart_series*>(chunk_array_at(&c->series, i)), list_kind);
      for (uint32_t p = 0; l != nullptr && p < l->values.count && kind != 2; ++p) {
        const calc_value* v = static_cast<const calc_value*>(chunk_array_at(&l->values, p));
        if (v->kind == kValueInt) {
          kind = 1;
        } else if (v->kind == kValueNumber) {
          // A whole number stored as a double still counts as whole. The values 3, 4.0 and 2.5
          // give 1, 1 and 2, and the first fraction ends the scan, so a later whole number cannot
          // undo it.
          double whole;
          kind = std::modf(v->u.d, &whole) != 0 ? 2 : 1;
        }
      }
    }
  }
  axis->value_kind = kind;
  return kind;
}

void chart_axis_data_range(chart_view* view, uint32_t id, double* minimum, double* maximum) {
  *minimum = 0;
  *maximum = 1;
  chart* c = &view->chart;
  chart_axis* axis = Axis(view, id);
  if (axis == nullptr) return;
  // A counting axis runs from 1 to the length of the longest value list. With one point both ends
  // are 1, and chart_axis_step answers that zero span with a step of 1.
  if (chart_axis_value_kind(c, axis) == 3) {
    uint32_t most = 1;
    for (uint32_t i = 0; i < c->series.count; ++i)
      if (const chart_value_list* l = chart_series_find_values(chart_view_series(view, i), kChartValues))
        most = l->values.count > most ? l->values.count : most;
    *minimum = 1;
    *maximum = most;
    return;
  }
  // Bits 0x01 and 0x02 of scaling mark the minimum and the maximum as automatic; a clear bit means
  // the axis' own number is used.
  const bool auto_min = (axis->scaling & 0x01) != 0, auto_max = (axis->scaling & 0x02) != 0;
  if (!auto_min && !auto_max) {
    *minimum = axis->minimum;
    *maximum = axis->maximum;
    return;
  }
  if (id > 1) return;
  const uint32_t list_kind = id == 0 ? kChartCategories : kChartValues;
  bool any = false;
  double lo = 0, hi = 0;
  // The first value sets both ends, so the zeros that lo and hi start with never pass for data.
  auto take = [&](double v) {
    if (!any || v < lo) lo = v;
    if (!any || v > hi) hi = v;
    any = true;
  };
  // A percent axis has fixed ends: 0 to 100, or -100 to 100 as soon as one value is negative.
  if (id == 1 && (c->flags & kChartPercent)) {
    bool negative = false;
    for (uint32_t i = 0; i < c->series.count; ++i)
      if (const chart_value_list* l = chart_series_find_values(chart_view_series(view, i), list_kind))
        for (uint32_t p = 0; p < l->values.count; ++p) negative = negative || chart_plot_number(l, p) < 0;
    take(negative ? -100 : 0);
    take(100);
  } else if (!(c->flags & kChartStacked)) {
    for (uint32_t i = 0; i < c->series.count; ++i)
      if (const chart_value_list* l = chart_series_find_values(chart_view_series(view, i), list_kind))
        for (uint32_t p = 0; p < l->values.count; ++p) {
          const calc_value* v = static_cast<const calc_value*>(chunk_array_at(&l->values, p));
          // The raw number is read here, not chart_plot_number, so that a non-finite value is left
          // out of the range instead of counting as 0.
          double n = chart_values_number_at(l, p);
          if (v->kind != kValueText && Finite(n)) take(n);
        }
  } else {
    const bool absolute = c->type == kChartArea && (c->flags & kChart3d);
    const chart_value_list* first = chart_series_find_values(chart_view_series(view, 0), list_kind);
    for (uint32_t p = 0; first != nullptr && p < first->values.count; ++p) {
      // Negative and positive values stack away from zero separately, so each point offers two
      // ends: 5, -3 and 2 give -3 and 7. With absolute values the same point gives 0 and 10.
      double negative = 0, positive = 0;
      for (uint32_t i = 0; i < c->series.count; ++i) {
        const chart_value_list* l = chart_series_find_values(chart_view_series(view, i), list_kind);
        if (l == nullptr || p >= l->values.count) continue;
        double n = chart_plot_number(l, p);
        if (absolute) n = std::fabs(n);
        (n < 0 ? negative : positive) += n;
      }
      if (Finite(negative)) take(negative);
      if (Finite(positive)) take(positive);
    }
  }
  // A fixed end that is not a number (a damaged file) is taken from the data like an automatic one.
  if (auto_min || !Finite(axis->minimum))
    *minimum = any && lo < 0 ? lo : 0;
  else
    *minimum = axis->minimum;
  // Automatic ends keep zero on the axis: data from 20 to 80 gives 0 to 80, and data from -80 to
  // -20 gives -80 to 0. Without data the top is 1.
  if (auto_max || !Finite(axis->maximum))
    *maximum = any ? (hi > 0 ? hi : 0) : 1;
  else
    *maximum = axis->maximum;
  // Equal ends, as when every value is 0, are opened to one unit so that the span is not zero.
  if (*minimum == *maximum) *maximum = *minimum + 1;
}

// Turns a guessed step into a rounder one for the axis' kind. The caller's guess is a fifth of the
// span.
double chart_axis_step(chart_view* view, chart_axis* axis, double guess, double span) {
  const uint32_t kind = chart_axis_value_kind(&view->chart, axis);
  if (span == 0 || kind == 3 || !Finite(guess) || !Finite(span)) return 1.0;
  double v;
  if (guess > 7.5) {
    double e = std::log10(guess) + 0.5;
    // q is a power of ten near the guess. For guess 46 and span 230, q is 100 and the remainder
    // leaves v at 0, so v becomes 100; 230 / 100 is under 4 steps, so v is halved to 50.
    if (e < 1.0) e = 1.0;
    const double q = std::pow(10.0, std::floor(e));
    v = guess - std::fmod(std::floor(guess), q);
    if (q > v) v = q;
    // Halving stops long before v leaves the doubles, whatever the span's sign.
    for (int i = 0; i < 2100 && v > 0 && std::fabs(span) / v < 4; ++i) v /= 2;
  } else if (guess > 3.0) {
    // Guesses above 3 and up to 7.5 go to about 5: 4.2 becomes 5, while 6.4 becomes 5.4 because
    // the fraction survives. A whole-number axis then cuts that to 5.
    v = guess - std::fmod(std::floor(guess), 5.0);
    if (v < 5.0) v = 5.0;
  } else {
    v = guess;
  }
  if (kind == 1) {
    // Whole-number axes need whole steps: 2.4 becomes 2, and 0.6 becomes 1 instead of a step of 0.
    double whole;
    if (std::modf(v, &whole) != 0) {
      v = std::floor(v);
      if (v >= 0 && v < 1.0) v = 1.0;
      if (v < 0 && v > -1.0) v = -1.0;
    }
  }
  return v;
}

// Bit 0x08 of scaling marks the unit as automatic; otherwise the stored unit is returned
// untouched. An automatic unit depends on the plot's size, so view->plot must be set first.
double chart_axis_major_unit(chart_view* view, chart_axis* axis, double span) {
  if (!(axis->scaling & 0x08)) return axis->major_unit;
  const double first = chart_axis_step(view, axis, 0.2 * span, span);
  double m = first;
  axis->major_unit = m;
  if (chart_axis_value_kind(&view->chart, axis) == 3) return m;
  const double side = chart_axis_is_horizontal(view, axis) ? view->plot.width : view->plot.height;
  // A plot with no room (or a step that cannot grow) gives no step of 30 pixels: the first stays.
  if (side <= 0 || !(first > 0) || !Finite(first) || span == 0 || !Finite(span)) return m;
  // Pixels between two ticks. With a side of 120, a span of 100 and a first step of 20 this is 24,
  // under 30, so the unit grows to 40 and ticks stand 48 pixels apart.
  auto pixels = [&](double unit) { return std::fabs(side / (span / unit)); };
  uint32_t steps = 0;
  while (pixels(m) < 30 && steps < kMajorGrowthSteps) {
    m += first;
    ++steps;
  }
  // The smallest multiple of the first step that reaches 30 pixels, found by division once the
  // loop has used up its steps.
  if (pixels(m) < 30) m = first * std::ceil(30 * std::fabs(span) / (side * first));
  axis->major_unit = m;
  return m;
}

void chart_axis_scale(chart_view* view, uint32_t id, double* scale, double* minimum, double* maximum,
                      double* major) {
  *scale = 1.0;
  *minimum = *maximum = *major = 0;
  chart_axis* axis = Axis(view, id);
  if (axis == nullptr) return;
  double lo, hi;
  chart_axis_data_range(view, id, &lo, &hi);
  double unit = chart_axis_major_unit(view, axis, hi - lo);
  // A fixed unit can be zero, negative or not a number; the ends then stay unrounded.
  const bool usable = unit > 0 && Finite(unit);
  // Automatic ends move outward to a multiple of the unit: with unit 5, -13 becomes -15. A
  // counting axis of 1 to 5 becomes 0 to 5, one unit for each point. The automatic bits stay set,
  // so the next call starts from the data again, not from this result.
  if (axis->scaling & 0x01) {
    double v = 0;
    if (lo < 0) {
      v = usable ? unit * std::floor(lo / unit) : lo;
      if (!Finite(v)) v = lo;
      if (v > 0) v = 0;
    }
    axis->minimum = v;
  }
  if (axis->scaling & 0x02) {
    double v = 0;
    if (hi >= 0) {
      v = usable ? unit * std::ceil(hi / unit) : hi;
      // The division can overflow when the unit is tiny, and the unrounded end is used then.
      if (!Finite(v)) v = hi;
      if (v < 0) v = 0;
    }
    axis->maximum = v;
  }
  // The range comes from the axis, not from lo and hi, because the ends may just have been
  // rounded. A range near zero or not finite leaves the scale at 1 and avoids dividing by it.
  const double range = axis->maximum - axis->minimum;
  if (std::fabs(range) >= 0.000001 && Finite(range)) {
    const bool flipped = (view->chart.flags & kChartHorizontal) != 0;
    if (id == 0) *scale = (flipped ? view->plot.height : view->plot.width) / range;
    if (id == 1) *scale = (flipped ? view->plot.width : view->plot.height) / range;
  }
  *minimum = axis->minimum;
  *maximum = axis->maximum;
  *major = unit;
}

// Must run again whenever the plot changes size. An offset is the axis minimum in pixels: a
// minimum of -20 at 3 pixels per unit gives -60, so zero lies 60 pixels in from the plot's edge.
void chart_view_scale_axes(chart_view* view) {
  chart_axis_scale(view, 0, &view->scale0, &view->min0, &view->max0, &view->major0);
  chart_axis_scale(view, 1, &view->scale1, &view->min1, &view->max1, &view->major1);
  view->offset1 = chart_pixel(view->min1 * view->scale1);
  view->offset0 = chart_pixel(view->min0 * view->scale0);
}

// Takes a strip for the title off view->inner, at the bottom for a horizontal axis and at the left
// for a vertical one, where x moves with the width so that the right edge stays put.
void chart_axis_title_space(chart_view* view, chart_axis* axis) {
  if (axis == nullptr || axis->title.text == nullptr) return;
  if (chart_view_set_font(view, 9, 1) != 0) return;
  const int32_t t = chart_view_text_height(view) + 2;
  if (chart_axis_is_horizontal(view, axis)) {
    view->inner.height -= t;
  } else {
    view->inner.x += t;
    view->inner.width -= t;
  }
}

// A first estimate from the ends of the data, made before there is a plot to place ticks on. A
// failed measurement gives 0.
int32_t chart_value_label_width(chart_view* view) {
  uint32_t id = 0;
  chart_axis* axis = ValueAxis(view, &id);
  if (axis == nullptr) return 0;
  double lo, hi;
  chart_axis_data_range(view, id, &lo, &hi);
  if (lo > hi) return 0;
  int32_t widest = 0;
  auto measure = [&](const wchar* text) {
    int32_t w = 0;
    if (chart_measure_text(view, text, &w) != 0) return false;
    if (w > widest) widest = w;
    return true;
  };
  wchar text[256];
  if (chart_axis_value_kind(&view->chart, axis) == 3) {
    // Counting labels are measured one by one; the limit of 1e6 bounds the loop.
    for (double v = 1; v <= hi && v < 1e6; ++v) {
      wstr_sprintf(text, 256, "%d", int32_t(v));
      if (!measure(text)) return 0;
    }
    return widest;
  }
  chart_series* first = chart_view_series(view, 0);
  chart_tick_label_text(view, first, axis, lo, text);
  if (!measure(text)) return 0;
  chart_tick_label_text(view, first, axis, hi, text);
  if (!measure(text)) return 0;
  return widest;
}

// Needs view->plot, since the ticks depend on its height. The call to chart_axis_scale also writes
// the axis' range and unit.
int32_t chart_value_tick_labels_width(chart_view* view) {
  uint32_t id = 0;
  chart_axis* axis = ValueAxis(view, &id);
  if (axis == nullptr || chart_axis_value_kind(&view->chart, axis) == 3) return 0;
  chart_series* first = chart_view_series(view, 0);
  if (first != nullptr && first->categories_are_labels && axis->id == 0) return 0;
  double scale, lo, hi, major;
  chart_axis_scale(view, id, &scale, &lo, &hi, &major);
  int32_t widest = 0;
  bool failed = false;
  wchar text[256];
  // The visitor cannot stop the walk, so after a failure the flag makes the remaining values skip
  // measuring and the result is 0.
  chart_step_values(lo, hi, major, view->plot.height, false, [&](double v) {
    int32_t w = 0;
    chart_tick_label_text(view, first, axis, v, text);
    if (failed || chart_measure_text(view, text, &w) != 0) {
      failed = true;
      return;
    }
    if (w > widest) widest = w;
  });
  return failed ? 0 : widest;
}

void chart_view_plot_layout(chart_view* view) {
  chart_view_set_font(view, 12, 1);
  const int32_t th12 = chart_view_text_height(view);
  chart_view_set_font(view, 8, 1);
  const int32_t th8 = chart_view_text_height(view);
  const int32_t half = th12 / 2;
  const chart_rect& f = view->frame;
  if (view->chart.type == kChartPie) {
    // The pie's plot is a square centred across the frame, below two title lines. A 400 by 300
    // frame with 20-pixel text gives a side of 257, placed 71 pixels in and 40 down.
    int32_t size = f.height - 2 * th12 - 3;
    if (f.width < size) size = f.width;
    view->inner = view->plot = {f.x + (f.width - size) / 2, f.y + 2 * th12, size, size};
    return;
  }
  const int32_t m = half + 2;
  // What is added to y is also taken from the height, so the bottom of inner stays on the bottom
  // of the frame.
  view->inner = {f.x, f.y + m + th12, f.width, f.height - 2 - half - th12};
  // Axis titles come off inner before the plot is cut from it.
  chart_axis_title_space(view, Axis(view, 0));
  chart_axis_title_space(view, Axis(view, 1));
  int32_t w = chart_value_label_width(view);
  const chart_rect& in = view->inner;
  // Labels and one margin go on the left and two margins on the right: an inner width of 400 with
  // w 30 and m 12 starts the plot at 42 and makes it 334 wide. The row of th8 below is for the
  // tick labels.
  view->plot = {in.x + w + m, in.y + m, in.width - w - 3 * m, in.height - 2 * m - th8};
  // The room holds every tick's label, not only those of the data's ends.
  const int32_t ticks = chart_value_tick_labels_width(view);
  // Widening the label room leaves the plot's height alone, so the ticks just measured on the
  // vertical axis still hold.
  if (ticks > w) {
    w = ticks;
    view->plot = {in.x + w + m, in.y + m, in.width - w - 3 * m, in.height - 2 * m - th8};
  }
}

// The depth is the smaller of half the plot's height and one unit of axis 0, shared among the
// series unless they are stacked. Height 240, scale0 50 and two series give 25. It reads scale0,
// so chart_view_scale_axes comes first.
void chart_view_set_depth(chart_view* view) {
  double d = view->plot.height / 2;
  if (view->scale0 < d) d = view->scale0;
  int32_t depth = chart_pixel(d);
  if (!(view->chart.flags & kChartStacked) && view->chart.series.count > 0)
    depth /= int32_t(view->chart.series.count);
  view->depth = depth;
}

// gap_width counts in thousandths of the depth and comes off both faces: gap 150, depth 40 and two
// unstacked series give 28 / 2 + 1 = 15.
int32_t chart_view_bar_depth(chart_view* view) {
  double d = (1000 - 2 * view->chart.gap_width) * view->depth * 0.001;
  if (!(view->chart.flags & kChartStacked) && view->chart.series.count > 0) d /= view->chart.series.count;
  return chart_pixel(d + 1.0);
}

void chart_projection_set(chart_projection* p, double angle, int32_t base, double divisor) {
  p->x_factor = std::sin(angle) / divisor;
  p->y_factor = std::cos(angle) / divisor;
  p->base_depth = base;
}

// The factors are 0.25 across and about 0.433 up, so a depth of 40 moves a point 10 pixels right
// and 17 up.
void chart_projection_oblique(chart_projection* p, int32_t base) { chart_projection_set(p, kPi / 6, base, 2); }

// At angle 0 the sine is 0, so depth moves a point straight up by a quarter of itself.
void chart_projection_flat(chart_projection* p, int32_t base) { chart_projection_set(p, 0, base, 4); }

void chart_project_point(const chart_projection* p, int32_t x, int32_t y, int32_t depth, chart_pt* out) {
  const double d = double(p->base_depth) + depth;
  out->x = chart_pixel(x + d * p->x_factor);
  out->y = chart_pixel(y - d * p->y_factor);
}

// Undoes chart_project_point for the same depth, short of what truncation drops: with the oblique
// factors and depth 40, (100, 200) projects to (110, 182) and comes back as (100, 199).
void chart_unproject_point(const chart_projection* p, int32_t x, int32_t y, int32_t depth, chart_pt* out) {
  const double d = double(p->base_depth) + depth;
  out->x = chart_pixel(x - d * p->x_factor);
  out->y = chart_pixel(y + d * p->y_factor);
}

// rect holds left, top, right and bottom. The 3-D step uses view->projection as it stands, so its
// factors must be set before this call.
code_t chart_view_layout(chart_view* view, const int32_t rect[4]) {
  if (code_t rc = chart_view_set_font(view, 12, 1); rc != kOk) return rc;
  const int32_t th = chart_view_text_height(view);
  const int32_t left = rect[0], top = rect[1];
  view->bounds = {left, top, rect[2] - left, rect[3] - top};
  const uint32_t unit = view->unit != 0 ? view->unit : 67;
  const uint32_t bw = uint32_t(view->bounds.width), bh = uint32_t(view->bounds.height);
  // The frame fills the bounds when zoom equals unit: 1000 pixels at zoom 67 give 670, then 67000
  // / 67 = 1000. The products are 64-bit so that large zooms do not wrap.
  view->frame.width = int32_t(uint64_t(uint64_t(bw) * view->zoom / 100 * 100) / unit);
  view->frame.height = int32_t(uint64_t(uint64_t(bh) * view->zoom / 100 * 100) / unit);
  // Spare room is negative when the frame is larger than the bounds.
  const int32_t spare_x = view->bounds.width - view->frame.width, spare_y = view->bounds.height - view->frame.height;
  const int32_t cx = left > spare_x / 2 ? left : spare_x / 2;
  const int32_t cy = top > spare_y / 2 ? top : spare_y / 2;
  int32_t x = left + cx + view->pen_x - view->grab_x;
  int32_t y = top + cy + view->pen_y - view->grab_y;
  // The drag is held between two limits. With left 0, bounds 1000 wide and a frame of 1492, x
  // stays within -492 and 0, so the frame keeps covering the bounds. A frame of 600 starts centred
  // at 200 and can go left as far as 0.
  if (x > cx) x = cx;
  if (y > cy) y = cy;
  const int32_t least_x = left < spare_x ? left : spare_x, least_y = top < spare_y ? top : spare_y;
  if (x < least_x) x = least_x;
  if (y < least_y) y = least_y;
  view->frame.x = x;
  view->frame.y = y;
  chart_view_plot_layout(view);
  chart_view_scale_axes(view);
  if ((view->chart.flags & kChart3d) && view->chart.type != kChartPie) {
    const int32_t r = th / 2 + 2;
    chart_view_set_depth(view);
    chart_pt corner;
    // The plot's top right corner at full depth is the point that reaches furthest right and up,
    // so fitting it fits the projected box.
    chart_project_point(&view->projection, view->plot.x + view->plot.width, view->plot.y, view->depth, &corner);
    bool changed = false;
    const int32_t right = view->frame.x + view->frame.width - r;
    if (corner.x > right) {
      view->plot.width -= corner.x - right;
      view->inner.width -= corner.x - right;
      changed = true;
    }
    const int32_t ceiling = view->frame.y + r + th;
    if (corner.y < ceiling) {
      // The top comes down and the height shrinks by the same amount, which keeps the bottom edge,
      // and the labels under it, in place.
      const int32_t d = ceiling - corner.y;
      view->plot.y += d;
      view->plot.height -= d;
      view->inner.y += d;
      view->inner.height -= d;
      changed = true;
    }
    // Scales, units and offsets were worked out for the larger plot and no longer match it.
    if (changed) chart_view_scale_axes(view);
  }
  return kOk;
}

// With at_zero the line goes where the other axis is zero, otherwise along the plot's edge.
// Offsets are negative for a negative minimum, so adding one moves a horizontal line up and
// subtracting one moves a vertical line right.
void chart_axis_line_points(const chart_view* view, const chart_axis* axis, chart_pt* start, chart_pt* end,
                            int at_zero) {
  const chart_rect& p = view->plot;
  const bool flipped = (view->chart.flags & kChartHorizontal) != 0;
  if (chart_axis_is_horizontal(view, axis)) {
    const int32_t shift = at_zero ? (flipped ? view->offset0 : view->offset1) : 0;
    *start = {p.x, Bottom(p) + shift};
    *end = {p.x + p.width, Bottom(p) + shift};
  } else {
    const int32_t shift = at_zero ? (flipped ? view->offset1 : view->offset0) : 0;
    *start = {p.x - shift, p.y};
    *end = {p.x - shift, Bottom(p)};
  }
}

// Half of one category's share of the axis line: 300 pixels over a span of 5 give 30. Other axes
// and chart types have no such slot and give 0.
int32_t chart_category_half_width(const chart_view* view, chart_pt start, chart_pt end, const chart_axis* axis,
                                  double span) {
  const chart& c = view->chart;
  if (axis == nullptr || axis->id != 0 || (c.type != kChartBar && c.type != kChartLine) || span == 0) return 0;
  const double length = (c.flags & kChartHorizontal) ? end.y - start.y : end.x - start.x;
  return chart_pixel(length / span / 2);
}

// The stacked 3-D area case matches the one in chart_axis_data_range; if the two differed, stacks
// would be summed one way and the axis ranged another.
int chart_uses_absolute_values(const chart_view* view) {
  const chart& c = view->chart;
  return c.type == kChartPie || (c.flags & kChartPercent) ||
         (c.type == kChartArea && (c.flags & kChartStacked) && (c.flags & kChart3d));
}

double chart_values_total(chart_view* view) {
  const bool absolute = chart_uses_absolute_values(view);
  // A pie shows its first series, so the others stay out of its total.
  const uint32_t n = view->chart.type == kChartPie && view->chart.series.count > 0 ? 1 : view->chart.series.count;
  double total = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (const chart_value_list* l = chart_series_find_values(chart_view_series(view, i), kChartValues))
      for (uint32_t p = 0; p < l->values.count; ++p) {
        const double v = chart_plot_number(l, p);
        total += absolute ? std::fabs(v) : v;
      }
  return total;
}

// Sums one point over series 0 to last_series. UINT32_MAX asks for every series, and a series too
// short to have the point adds nothing.
double chart_category_total(chart_view* view, uint32_t last_series, uint32_t kind, uint32_t point) {
  const bool absolute = chart_uses_absolute_values(view);
  const uint32_t count = view->chart.series.count;
  // With no series count - 1 wraps round, so the loop tests count first.
  const uint32_t last = last_series < count ? last_series : count - 1;
  double total = 0;
  for (uint32_t i = 0; count > 0 && i <= last; ++i) {
    const chart_value_list* l = chart_series_find_values(chart_view_series(view, i), kind);
    if (l == nullptr || point >= l->values.count) continue;
    const double v = chart_plot_number(l, point);
    total += absolute ? std::fabs(v) : v;
  }
  return total;
}

// A stacked point's value is the running total up to its series, and kind is then ignored. Percent
// divides by the point's total over all series: with 10, 30 and 60, the second series gives 40 /
// 100, or 40. A total of 0 leaves the value undivided.
double chart_point_value(chart_view* view, uint32_t series, uint32_t point, uint32_t kind) {
  double v = 0;
  if (view->chart.flags & kChartStacked) {
    v = chart_category_total(view, series, kChartValues, point);
  } else if (const chart_value_list* l = chart_series_find_values(chart_view_series(view, series), kind);
             l != nullptr && point < l->values.count) {
    v = chart_plot_number(l, point);
  }
  if (view->chart.flags & kChartPercent) {
    const double total = chart_category_total(view, UINT32_MAX, kChartValues, point);
    if (total != 0) v = v / total * 100;
  }
  return v;
}

}  // namespace sheet
