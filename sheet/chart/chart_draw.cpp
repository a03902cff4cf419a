// Chart drawing on the view's canvas: pens and brushes from formats, series colours, markers,
// the background, axes with ticks, labels, gridlines and titles, the chart title, and the 3-D
// faces. The data of each chart type is drawn in chart_draw_types.cpp.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/ICanvas.h"
#include "common/VString.h"
#include "sheet/chart/chart_colors.h"
#include "sheet/chart/chart_view.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/number_format.h"

namespace sheet {

namespace {

// Serves as the text colour, the fallback when no palette entry can be had, and the dark end that
// chart_shade_color blends toward.
const uint8_t kBlack[4] = {0xFF, 0, 0, 0};
const uint8_t kDefaultGrey[4] = {0xFF, 200, 200, 200};

// For these types automatic line and marker colours come from the palette by series; for the
// others they are black. Stock charts count as line charts here, so chart_point_color tests
// kChartStock separately.
bool IsLineType(const chart& c) { return c.type == kChartScatter || c.type == kChartLine; }

// Automatic colours use palette entries 16 to 47 and repeat after 32: index 33 gives entry 16 + 1
// = 17. With no callback, or one that fails, the result is black, so out is filled in either case.
void Palette(chart_view* view, uint32_t index, uint8_t out[4]) {
  if (view->colors.palette_colour == nullptr ||
      view->colors.palette_colour(view->colors.context, 16 + index % 32, out) != kOk)
    std::memcpy(out, kBlack, 4);
}

// Whole numbers as labels: 64-bit, so that values past 32 bits print as they are.
void WholeText(double v, int64_t add, wchar* out, uint32_t size) {
  // The limit lies below 2^63, about 9.22e18, so the cast to int64_t is defined and leaves room
  // for add. The cast cuts the fraction: 2.7 with add 1 prints 3. NaN, infinities and larger
  // values take the other branch, where add has no effect.
  if (std::isfinite(v) && std::fabs(v) < 9.2e18)
    wstr_sprintf(out, size, "%" PRId64, int64_t(v) + add);
  else
    wstr_sprintf(out, size, "%.0f", v);
}

void RenderFormatted(chart_view* view, const wchar* code, double v, wchar* out, uint32_t size) {
  // The renderer is given no buffer size, so it writes into a scratch array of kNumfmtOutSize and
  // the copy below cuts the text to the caller's size. That size must be at least 1, since size -
  // 1 is unsigned. The colour it returns is dropped.
  wchar text[kNumfmtOutSize];
  uint8_t colour[4];
  const uint8_t date1904 = view->colors.date1904 != nullptr && view->colors.date1904(view->colors.context) ? 1 : 0;
  text[0] = 0;
  numfmt_render_plain(v, date1904, view->locale, code, text, colour);
  out[0] = 0;
  wstr_ncat(out, text, size - 1);
}

// Any id other than 0 gets the second range, so DrawAxis and DrawGridlines return for ids above 1
// before they ask.
void AxisRange(const chart_view* view, const chart_axis* axis, double* lo, double* hi, double* major) {
  *lo = axis->id == 0 ? view->min0 : view->min1;
  *hi = axis->id == 0 ? view->max0 : view->max1;
  *major = axis->id == 0 ? view->major0 : view->major1;
}

int32_t Length(chart_pt a, chart_pt b) {
  // Expects a line parallel to one side of the canvas: equal x measures along y, anything else
  // along x alone. The 64-bit difference keeps far-apart coordinates from overflowing before the
  // clamp.
  const int64_t d = a.x == b.x ? int64_t(b.y) - a.y : int64_t(b.x) - a.x;
  const int64_t n = d < 0 ? -d : d;
  return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

void Line(chart_view* view, chart_pt a, chart_pt b) {
  QPoint p{a.x, a.y}, q{b.x, b.y};
  view->canvas->DrawLineBetween(&p, &q);
}

void DrawTick(chart_view* view, chart_pt a, chart_pt b, double v, double lo, double hi, int32_t length,
              int32_t offset) {
  // The tick stands across the axis: along x for a vertical axis, along y for a horizontal one.
  const int32_t dx = a.x == b.x ? 1 : 0, dy = a.x == b.x ? 0 : 1;
  const double t = (v - lo) / (hi - lo);
  // Low values lie at b.y because y grows downward. On a vertical axis from a.y 10 to b.y 110 with
  // range 0 to 50, v = 20 gives t = 0.4 and y = 110 - 40 = 70. The offset moves the start back, so
  // offset 3 with length 3 makes a tick that ends on the axis.
  chart_pt p{chart_pixel(a.x + (b.x - a.x) * t - offset * dx), chart_pixel(b.y - (b.y - a.y) * t - offset * dy)};
  Line(view, p, {p.x + length * dx, p.y + length * dy});
}

void DrawTicks(chart_view* view, chart_pt a, chart_pt b, double lo, double hi, double step, int32_t length,
               int32_t offset) {
  // Written as !(hi > lo) so that a NaN limit is rejected too; DrawTick divides by hi - lo.
  if (step == 0 || !(hi > lo)) return;
  chart_step_values(lo, hi, step, Length(a, b), false,
             [&](double v) { DrawTick(view, a, b, v, lo, hi, length, offset); });
}

// A number other than 0 is printed as it is; 0 asks chart_tick_label_text for the text that
// belongs to v.
void DrawTickLabel(chart_view* view, chart_pt a, chart_pt b, chart_axis* axis, double v, double span, double lo,
                   uint32_t number) {
  wchar text[256];
  if (number != 0)
    wstr_sprintf(text, 256, "%u", number);
  else
    chart_tick_label_text(view, chart_view_series(view, 0), axis, v, text);
  // The font has to be set before measuring, as both the width and the height below depend on it.
  chart_view_set_font(view, 8, 0);
  int32_t w = 0;
  if (chart_measure_text(view, text, &w) != kOk) return;
  const int32_t t = chart_view_text_height(view);
  const double at = (v - lo) / span;
  int32_t x, y;
  const bool horizontal = chart_axis_is_horizontal(view, axis);
  if (horizontal) {
    // Subtracting half the measured width centres the label on its tick.
    x = chart_pixel(a.x + at * (b.x - a.x) - w / 2);
    y = view->inner.y + view->inner.height - t / 2 - 2;
  } else {
    x = view->plot.x - w - 3;
    y = chart_pixel(b.y + t / 2 - at * (b.y - a.y) - 2);
  }
  // The shift follows the direction in which the categories run: upward when kChartHorizontal is
  // set, to the right otherwise.
  const int32_t half = chart_category_half_width(view, a, b, axis, span);
  if (view->chart.flags & kChartHorizontal)
    y -= half;
  else
    x += half;
  // A label that now starts beyond the right end of the axis, or more than one text height above
  // its top, is dropped. This catches the last step, which the shift can push out of the axis.
  if (horizontal ? x > b.x : y < a.y - t) return;
  VString run;
  if (run.SetWide(text, uint32_t(wstr_len(text)), kVStringUtf16LE) != 0) return;
  chart_draw_text(view, &run, kBlack, x, y);
}

// Walks the major steps and draws a label at each. As a side effect it stores view->category_count
// for an axis of value kind 3.
void DrawTickLabels(chart_view* view, chart_axis* axis, chart_pt a, chart_pt b, double lo, double hi, double step) {
  if (step == 0 || !(hi > lo)) return;
  const bool categories = chart_axis_value_kind(&view->chart, axis) == 3;
  // Categories cached as texts label their own places: the label of category i is its text.
  const chart_series* first = chart_view_series(view, 0);
  // Only the axis with id 0 can carry the cached texts. Other axes of kind 3 are labelled with the
  // running count 1, 2, 3 and so on, whatever the step's value is.
  const bool texts = categories && first != nullptr && first->categories_are_labels && axis->id == 0;
  uint32_t visited = 0;
  chart_step_values(lo, hi, step, Length(a, b), false, [&](double v) {
    ++visited;
    DrawTickLabel(view, a, b, axis, v, hi - lo, lo, categories && !texts ? visited : 0);
  });
  // The steps are category boundaries, one more than the categories between them: 6 visited steps
  // give 5. No visits give 0, and the count is held at 0xFFFF so that the 16-bit cast cannot wrap.
  if (categories) view->category_count = uint16_t(visited > 0 ? (visited - 1 < 0xFFFF ? visited - 1 : 0xFFFF) : 0);
}

// Pass 0 runs before the data and draws just the wall or floor of a 3-D chart; pass 1 runs after
// it and draws lines, ticks, labels and title on top.
void DrawAxis(chart_view* view, chart_axis* axis, uint32_t pass) {
  chart_pt a, b, c, d;
  chart_axis_line_points(view, axis, &a, &b, 1);
  // In a 3-D chart c-d is the edge the wall starts from and the line that carries the labels; in a
  // flat chart a-b carries them.
  chart_axis_line_points(view, axis, &c, &d, 0);
  const bool depth3 = (view->chart.flags & kChart3d) != 0;
  if (pass == 0) {
    if (!depth3) return;
    chart_apply_line(view, &axis->line);
    chart_apply_fill(view, &view->chart.plot_fill, 1);
    const bool horizontal = chart_axis_is_horizontal(view, axis);
    // One of the two is always 0, and chart_draw_face3d picks its plane by that: a width gives a
    // floor, no width gives a side wall.
    const int32_t w = horizontal ? d.x - c.x : 0, h = horizontal ? 0 : d.y - c.y;
    chart_draw_face3d(&view->projection, c.x, c.y, 0, w, h, view->depth, 1);
    // Pen and brush share the canvas' one foreground colour, and chart_apply_fill may have
    // replaced it. The line format is therefore applied a second time before the outline.
    chart_apply_line(view, &axis->line);
    chart_draw_face3d(&view->projection, c.x, c.y, 0, w, h, view->depth, 0);
    chart_draw_line3d(&view->projection, a.x, a.y, b.x, b.y, view->depth, view->depth);
    return;
  }
  chart_apply_line(view, &axis->line);
  if (depth3) Line(view, c, d);
  Line(view, a, b);
  // Only ids 0 and 1 have a range in the view, so any other axis ends here with its line and gets
  // no ticks, labels or title.
  if (axis->id > 1) return;
  double lo, hi, major;
  AxisRange(view, axis, &lo, &hi, &major);
  // Either bit of 0x0C asks for major ticks 3 pixels long. With 0x08 they start 3 pixels before
  // the axis and end on it; without it they start on the axis.
  if (axis->ticks & 0x0C) {
    const int32_t offset = (axis->ticks & 0x08) ? 3 : 0;
    DrawTicks(view, a, b, lo, hi, major, 3, offset);
    if (depth3) DrawTicks(view, c, d, lo, hi, major, 3, offset);
  }
  // Minor ticks are 1 pixel long and use half the major step, so a major step of 10 gives 5. Bit
  // 0x02 shifts them the way 0x08 shifts the major ones.
  if (axis->ticks & 0x03) {
    const int32_t offset = (axis->ticks & 0x02) ? 1 : 0;
    DrawTicks(view, a, b, lo, hi, major / 2, 1, offset);
    if (depth3) DrawTicks(view, c, d, lo, hi, major / 2, 1, offset);
  }
  if (axis->ticks & 0x10) {
    if (depth3)
      DrawTickLabels(view, axis, c, d, lo, hi, major);
    else
      DrawTickLabels(view, axis, a, b, lo, hi, major);
  }
  // The title's font must be active before its height is read, since that height places the title
  // within the frame.
  if (axis->title.text != nullptr && chart_view_set_font(view, 9, 1) == kOk) {
    const int32_t t = chart_view_text_height(view);
    const chart_rect& f = view->frame;
    if (chart_axis_is_horizontal(view, axis)) {
      int32_t y = view->inner.y + view->inner.height;
      // The lower of two places wins: the bottom of the inner rectangle, or two text heights above
      // the frame's bottom. With an inner bottom of 180, a frame bottom of 220 and a height of 10,
      // the title goes to 200.
      if (f.y + f.height - 2 * t > y) y = f.y + f.height - 2 * t;
      chart_draw_text_aligned(view, axis->title.text, view->plot.x + view->plot.width / 2, y, 9, 1);
    } else {
      chart_draw_text_vertical(view, axis->title.text, f.x + t, view->plot.y + view->plot.height / 2, 9, 1);
    }
  }
}

// Called in pass 0, so the lines lie under the data. They use the axis' own line format.
void DrawGridlines(chart_view* view, chart_axis* axis) {
  if (axis->id > 1) return;
  const chart_rect& pl = view->plot;
  const bool horizontal = chart_axis_is_horizontal(view, axis);
  const chart_pt a{pl.x, pl.y};
  // a-b runs along the axis on the plot's edge and gives the positions; each gridline then crosses
  // the whole plot at right angles to it.
  const chart_pt b = horizontal ? chart_pt{pl.x + pl.width, pl.y} : chart_pt{pl.x, pl.y + pl.height};
  double lo, hi, step;
  AxisRange(view, axis, &lo, &hi, &step);
  // The step is halved when 0x02 is set without 0x01. With 0x01 set, alone or together with 0x02,
  // the lines follow the major step.
  if ((axis->parts & 0x03) == 0x02) step /= 2;
  if (!(hi > lo)) return;
  chart_apply_line(view, &axis->line);
  const int32_t dx = horizontal ? 0 : 1, dy = horizontal ? 1 : 0;
  const bool depth3 = (view->chart.flags & kChart3d) != 0;
  chart_step_values(lo, hi, step, Length(a, b), true, [&](double v) {
    const double t = (v - lo) / (hi - lo);
    const chart_pt p{chart_pixel(a.x + (b.x - a.x) * t), chart_pixel(b.y - (b.y - a.y) * t)};
    const chart_pt q{p.x + pl.width * dx, p.y + pl.height * dy};
    if (!depth3) {
      Line(view, p, q);
      return;
    }
    // In 3-D a gridline has two parts: one runs from the front to full depth at q, the other
    // crosses the back wall from p to q.
    chart_draw_line3d(&view->projection, q.x, q.y, q.x, q.y, 0, view->depth);
    chart_draw_line3d(&view->projection, p.x, p.y, q.x, q.y, view->depth, view->depth);
  });
}

}  // namespace

// ---- pens, brushes and colours

void chart_apply_line(chart_view* view, const chart_line* line) {
  // Weights 2 and 3 are used as widths and any other weight becomes 1. With flag 0x01 the dash is
  // ignored and the pen is solid, but the colour still comes from the record, so callers that want
  // an automatic colour set it after this call.
  int16_t style = kCanvasPenSolid;
  int32_t width = line->weight >= 2 && line->weight <= 3 ? line->weight : 1;
  if (!(line->flags & 0x01)) {
    switch (line->dash) {
      case 1: style = 2; break;
      case 2: style = 3; break;
      case 3:
      case 4: style = 4; break;
      // Dash 5 is the hidden line, drawn with style 0 and width 0. chart_point_color and
      // chart_apply_area_line test for the same value.
      case 5:
        style = 0;
        width = 0;
        break;
      default: break;
    }
  }
  view->canvas->SetPenStyle(&style, width, width);
  QColor c{line->colour[0], line->colour[1], line->colour[2], line->colour[3]};
  view->canvas->SetForeColor(&c);
}

void chart_apply_fill(chart_view* view, const chart_fill* fill, int want_default) {
  // Kind 0 turns the solid fill off, except in area charts, whose areas are filled whatever the
  // kind.
  int16_t style = fill->kind != 0 || view->chart.type == kChartArea ? kCanvasFillSolid : 0;
  int16_t pattern = 0;
  view->canvas->SetFillStyle(&style, &pattern);
  if (!(fill->flags & 0x01)) {
    QColor c{fill->colour[0], fill->colour[1], fill->colour[2], fill->colour[3]};
    // An explicit colour replaces the current one. With flag 0x01 the current colour stays unless
    // want_default asks for grey; chart_apply_series_fill relies on this and sets the automatic
    // colour beforehand.
    view->canvas->SetForeColor(&c);
  } else if (want_default) {
    QColor c{kDefaultGrey[0], kDefaultGrey[1], kDefaultGrey[2], kDefaultGrey[3]};
    view->canvas->SetForeColor(&c);
  }
}

void chart_set_color(chart_view* view, const uint8_t colour[4]) {
  QColor c{colour[0], colour[1], colour[2], colour[3]};
  view->canvas->SetForeColor(&c);
}

// An automatic fill takes the palette entry of the point when kChartVaryColors is set, otherwise
// that of the series. In the first series, point 3 thus gets entry 19 or entry 16. A p of
// kChartAllPoints or more reads the format of point 0.
void chart_point_fill_color(chart_view* view, chart_series* s, uint32_t si, uint32_t p, uint8_t out[4]) {
  const chart_fill* f = chart_series_fill_format(&view->chart, s, uint16_t(p < kChartAllPoints ? p : 0));
  if (f->flags & 0x01)
    Palette(view, (view->chart.flags & kChartVaryColors) ? p : si, out);
  else
    std::memcpy(out, f->colour, 4);
}

// Automatic lines vary by series and not by point: palette colours in line and scatter charts,
// black outlines in the others.
void chart_point_line_color(chart_view* view, chart_series* s, uint32_t si, uint32_t p, uint8_t out[4]) {
  const chart_line* l = chart_series_line_format(&view->chart, s, uint16_t(p < kChartAllPoints ? p : 0));
  if (!(l->flags & 0x01))
    std::memcpy(out, l->colour, 4);
  else if (IsLineType(view->chart))
    Palette(view, si, out);
  else
    std::memcpy(out, kBlack, 4);
}

void chart_marker_color(chart_view* view, const chart_marker* m, uint32_t si, uint8_t out[4]) {
  if (!m->automatic)
    std::memcpy(out, m->colour, 4);
  else if (IsLineType(view->chart))
    Palette(view, si, out);
  else
    std::memcpy(out, kBlack, 4);
}

// Fills in a whole marker for a series without one of its own. The nine symbols repeat, so series
// index 9 looks like index 0, and the colour is the line colour of the series' point 0. The
// cleared record is no longer marked automatic, so its colour counts as final.
void chart_auto_marker(chart_view* view, chart_series* s, uint32_t si, chart_marker* out) {
  std::memset(out, 0, sizeof *out);
  out->symbol = kChartAutoMarkers[si % 9];
  out->size = 120;
  out->point = kChartAllPoints;
  chart_point_line_color(view, s, si, 0, out->colour);
}

// Picks the one colour that stands for a point: the fill in filled and stock charts, the line
// colour in line and scatter charts. Where the line is hidden, a marker with a size gives the
// colour instead.
void chart_point_color(chart_view* view, chart_series* s, uint32_t si, uint32_t p, uint8_t out[4]) {
  const chart& c = view->chart;
  if (!IsLineType(c) || (c.flags & kChartStock)) {
    chart_point_fill_color(view, s, si, p, out);
    return;
  }
  const uint16_t point = uint16_t(p < kChartAllPoints ? p : 0);
  if (chart_series_line_format(&c, s, point)->dash == 5) {
    // A copy, because chart_auto_marker overwrites its target and the stored format must stay as
    // it is.
    chart_marker m = *chart_series_marker_format(&c, s, point);
    if (m.automatic) chart_auto_marker(view, s, si, &m);
    if (m.size > 0) {
      std::memcpy(out, m.colour, 4);
      return;
    }
  }
  chart_point_line_color(view, s, si, p, out);
}

void chart_apply_series_fill(chart_view* view, chart_series* s, uint32_t si, uint32_t p) {
  uint8_t colour[4];
  chart_point_fill_color(view, s, si, p, colour);
  // The colour goes first and the fill format second: with want_default 0, chart_apply_fill leaves
  // this colour alone when the fill is automatic and sets the same explicit one otherwise.
  chart_set_color(view, colour);
  chart_apply_fill(view, chart_series_fill_format(&view->chart, s, uint16_t(p < kChartAllPoints ? p : 0)), 0);
}

void chart_apply_series_line(chart_view* view, chart_series* s, uint32_t si, uint32_t p) {
  // The reverse order of the fill above: chart_apply_line always sets the record's colour, so the
  // series colour has to follow it to take effect.
  chart_apply_line(view, chart_series_line_format(&view->chart, s, uint16_t(p < kChartAllPoints ? p : 0)));
  uint8_t colour[4];
  chart_point_line_color(view, s, si, p, colour);
  chart_set_color(view, colour);
}

void chart_apply_area_line(chart_view* view, chart_series* s, uint32_t si, uint32_t p) {
  uint8_t colour[4];
  chart_point_fill_color(view, s, si, p, colour);
  // An outline equal to the plot's fill would vanish, so it is inverted: 192 becomes 255 - 192 =
  // 63. The loop starts at 1 to leave the flag byte alone.
  if (color_equal(colour, view->chart.plot_fill.colour))
    for (int i = 1; i < 4; ++i) colour[i] = uint8_t(255 - colour[i]);
  // The outline shows even where the file hides it; the change stays in this copy, never in the
  // chart the files are written from.
  chart_line line = *chart_series_line_format(&view->chart, s, uint16_t(p < kChartAllPoints ? p : 0));
  if (line.dash == 5) line.dash = 0;
  if (line.weight == 0) line.weight = 1;
  chart_apply_line(view, &line);
  chart_set_color(view, colour);
}

// ---- markers

void chart_draw_marker(chart_view* view, chart_series* s, uint32_t si, uint32_t p, chart_pt centre) {
  // Works on a copy for the same reason as chart_point_color: an automatic marker is filled in
  // here and not in the chart.
  chart_marker m = *chart_series_marker_format(&view->chart, s, uint16_t(p < kChartAllPoints ? p : 0));
  uint8_t colour[4];
  if (m.automatic) {
    chart_auto_marker(view, s, si, &m);
    std::memcpy(colour, m.colour, 4);
  } else {
    chart_marker_color(view, &m, si, colour);
  }
  // Tested after the automatic marker is filled in, since that one brings its own size and symbol.
  if (m.size == 0 || m.symbol == 0) return;
  ICanvas* cv = view->canvas;
  int16_t pen = kCanvasPenSolid, brush = kCanvasFillSolid, pattern = 0;
  cv->SetPenStyle(&pen, 2, 2);
  cv->SetFillStyle(&brush, &pattern);
  chart_set_color(view, colour);
  const int32_t x = centre.x, y = centre.y;
  // An automatic marker of size 120 gets h = 120 / 40 + 1 = 4, the reach from the centre, and d =
  // 120 / 20 = 6, the side of its box. Sizes below 20 would give a side of 0, so d is raised to 1.
  const int32_t h = int32_t(m.size / 40 + 1);
  int32_t d = int32_t(m.size / 20);
  if (d < 1) d = 1;
  auto line = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) { Line(view, {x1, y1}, {x2, y2}); };
  switch (m.symbol) {
    case 2: {
      QPoint pts[4] = {{x, y - h}, {x + h, y}, {x, y + h}, {x - h, y}};
      cv->FillPolygon(4, pts);
      break;
    }
    case 3: {
      QPoint pts[3] = {{x, y - h}, {x + h, y + h}, {x - h, y + h}};
      cv->FillPolygon(3, pts);
      break;
    }
    // Symbol 5 is the diagonal cross of symbol 4 with a vertical stroke added, hence the fall
    // through.
    case 5: line(x, y + h, x, y - h); [[fallthrough]];
    case 4:
      line(x - h, y - h, x + h, y + h);
      line(x - h, y + h, x + h, y - h);
      break;
    case 6: line(x, y, x + h, y); break;
    case 7: line(x - h, y, x + h, y); break;
    case 8: {
      QRect r{x - h, y - h, d, d};
      cv->FillEllipse(&r);
      break;
    }
    case 9:
      line(x - h, y, x + h, y);
      line(x, y - h, x, y + h);
      break;
    // Symbols without a case of their own are drawn as a filled square.
    default: {
      QRect r{x - h, y - h, d, d};
      cv->FillRect(&r, 0);
      break;
    }
  }
}

// ---- texts

void chart_draw_text(chart_view* view, const VString* text, const uint8_t colour[4], int32_t x, int32_t y) {
  // Sets the colour but not the font: the run is drawn with whatever font the caller selected
  // last.
  chart_set_color(view, colour);
  QPoint at{x, y};
  view->canvas->DrawTextRun(text, 0, text->GetLength(), &at);
}

void chart_draw_text_aligned(chart_view* view, const wchar* text, int32_t x, int32_t y, uint32_t points,
                             uint32_t alignment) {
  // The font is set before measuring because the alignment rests on the width. With x = 100 and a
  // width of 40, alignment 1 starts at 80, alignment 2 at 60 and any other at 100. The text is
  // drawn lower than y by its point size.
  chart_view_set_font(view, points, 0);
  VString run;
  if (run.SetWide(text, uint32_t(wstr_len(text)), kVStringUtf16LE) != 0) return;
  int32_t w = 0;
  if (view->canvas->MeasureTextRun(&run, 0, run.GetLength(), &w) != 0) return;
  if (alignment == 1) x -= w / 2;
  if (alignment == 2) x -= w;
  chart_draw_text(view, &run, kBlack, x, y + int32_t(points));
}

// Stacks the characters one below another, each centred on x by its own width. A character that
// cannot be measured ends the column there.
void chart_draw_text_vertical(chart_view* view, const wchar* text, int32_t x, int32_t y, uint32_t points,
                              uint32_t alignment) {
  chart_view_set_font(view, points, 0);
  const int32_t h = chart_view_text_height(view);
  const int32_t n = int32_t(wstr_len(text));
  int32_t at = y;
  // The column is n text heights tall: 5 characters of height 12 centred on y = 100 start at 100 -
  // 30 = 70.
  if (alignment == 1) at = y - h * n / 2;
  if (alignment == 2) at = y - h * n;
  for (int32_t i = 0; i < n; ++i, at += h) {
    int32_t w = 0;
    if (view->canvas->MeasureCharChecked(text[i], &w) != 0) return;
    QPoint p{x - w / 2, at};
    view->canvas->DrawCharAt(text[i], &p);
  }
}

// The cases run from special to general: cached category texts, percent, counted or whole values,
// the axis' number format, then plain numbers. The first that applies decides the text.
void chart_tick_label_text(chart_view* view, chart_series* s, chart_axis* axis, double v, wchar out[256]) {
  out[0] = 0;
  const chart& c = view->chart;
  if (s != nullptr && s->categories_are_labels && axis->id == 0) {
    const chart_value_list* cats = chart_series_find_values(s, kChartCategories);
    // The range is tested before v becomes an index; a NaN fails v >= 0. Places without a text
    // leave the label empty.
    if (cats != nullptr && v >= 0 && v < cats->values.count) {
      const calc_value* cv = static_cast<const calc_value*>(chunk_array_at(&cats->values, uint32_t(v)));
      if (cv->kind == kValueText && cv->u.text != nullptr) wstr_ncat(out, cv->u.text, 255);
    }
    return;
  }
  if ((c.flags & kChartPercent) && axis->id == 1) {
    // A size of 255 keeps one of the 256 characters free, so the percent sign and the terminator
    // still fit after the longest number.
    WholeText(v, 0, out, 255);
    const uint32_t n = uint32_t(wstr_len(out));
    out[n] = u'%';
    out[n + 1] = 0;
    return;
  }
  const uint32_t kind = chart_axis_value_kind(&view->chart, axis);
  if (kind == 3 || kind == 1) {
    // Places on the axis with id 0 count from 0 but are labelled from 1, so place 0 reads 1. A
    // scatter chart has real x values there, which get no shift.
    WholeText(v, axis->id == 0 && c.type != kChartScatter ? 1 : 0, out, 256);
    return;
  }
  if (axis->number_format != nullptr) {
    RenderFormatted(view, axis->number_format, v, out, 256);
    return;
  }
  // Large values are shortened to two significant digits: 250000 prints as 2.5e+05. An axis with a
  // number format has already returned and keeps its own form.
  if (std::fabs(v) > 100000) {
    wstr_sprintf(out, 256, "%.2g", v);
    return;
  }
  // Catches negative zero as well, which would otherwise print with a sign.
  if (v == 0) {
    wstr_sprintf(out, 256, "0");
    return;
  }
  // A whole value (to the step's rounding noise) prints whole; any other with two decimals, or
  // with as many more as its value needs (a tick at 31.86 reads 31.86, at 0.125 reads 0.125).
  const double tolerance = 1e-9 * (std::fabs(v) > 1 ? std::fabs(v) : 1);
  const double nearest = std::round(v);
  // Values below 1 in size are left to the decimals below, so a tiny one does not turn into a bare
  // 0 here.
  if (std::fabs(v) >= 1 && std::fabs(v - nearest) <= tolerance) {
    WholeText(nearest, 0, out, 256);
    return;
  }
  char text[64];
  // Prints, reads the text back and stops at the first number of decimals that is close enough.
  // One third runs to the limit of 9, where 0.333333333 is off by less than 1e-9.
  for (int decimals = 2; decimals <= 9; ++decimals) {
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    if (std::fabs(std::strtod(text, nullptr) - v) <= tolerance) break;
  }
  // Trailing zeros past the second decimal say nothing.
  size_t n = std::strlen(text);
  const char* point = std::strchr(text, '.');
  while (point != nullptr && n > size_t(point - text) + 3 && text[n - 1] == '0') text[--n] = 0;
  // Counts up to and including n so that the terminator is copied too.
  for (size_t i = 0; i <= n; ++i) out[i] = wchar(static_cast<unsigned char>(text[i]));
}

// Turns a cell value into text by the rules of the given axis. A null value prints the fallback,
// as does a text in a series whose categories are not labels; kinds other than number and text
// leave the result empty.
void chart_value_text(chart_view* view, chart_series* s, uint32_t axis_id, const calc_value* value,
                      double fallback, uint32_t size, wchar* out) {
  out[0] = 0;
  if (size == 0) return;
  chart_axis* axis = chart_find_axis(&view->chart, axis_id);
  // Without an axis the number is treated as a category and prints whole.
  const uint32_t kind = axis != nullptr ? chart_axis_value_kind(&view->chart, axis) : 3;
  double number = fallback;
  if (value != nullptr) {
    if (value->kind == kValueInt || value->kind == kValueNumber) {
      number = value_to_number(value);
    } else if (value->kind == kValueText) {
      if (s != nullptr && s->categories_are_labels) {
        if (value->u.text != nullptr) wstr_ncat(out, value->u.text, size - 1);
        return;
      }
    } else {
      return;
    }
  }
  if (axis != nullptr && axis->number_format != nullptr)
    RenderFormatted(view, axis->number_format, number, out, size);
  else if (kind == 3 || kind == 1)
    WholeText(number, 0, out, size);
  else
    wstr_sprintf(out, size, "%.2f", number);
}

// Gives back a new string that the caller must free. A title without text returns kOk with a null
// result, so callers have to test both.
code_t chart_title_string(chart_view* view, const chart_text* title, wchar** out) {
  *out = nullptr;
  chart_series* first = chart_view_series(view, 0);
  const wchar* text = title->text;
  wchar buffer[512];
  // With 0x10 the title comes from the first series and not from its own text: its first category
  // when 0x04 is set too, otherwise the series name.
  if (title->text_flags & 0x10) {
    if (first == nullptr) return kErrUnknown;
    if (title->text_flags & 0x04) {
      const chart_value_list* cats = chart_series_find_values(first, kChartCategories);
      // With no category list the first category reads 1, the same text that the fallback 1.0
      // gives where the first item is no usable number.
      if (cats != nullptr)
        chart_value_text(view, first, 0, static_cast<const calc_value*>(chunk_array_at(&cats->values, 0)), 1.0,
                         512, buffer);
      else
        wstr_sprintf(buffer, 512, "1");
      text = buffer;
    } else {
      text = first->name;
    }
  }
  if (text == nullptr) return kOk;
  *out = wstr_dup(text);
  return *out != nullptr ? kOk : kErrMemory;
}

void chart_draw_title(chart_view* view) {
  wchar* text = nullptr;
  if (chart_title_string(view, &view->chart.title, &text) != kOk || text == nullptr) return;
  VString run;
  uint32_t size = 12;
  bool shown = run.SetWide(text, uint32_t(wstr_len(text)), kVStringUtf16LE) == 0;
  // Shrinks the font from 12 points until the title is narrower than the frame. At 6 points it is
  // taken even if too wide, which also ends the countdown. The breaks come before --size, so size
  // still holds the value just measured.
  for (; shown; --size) {
    chart_view_set_font(view, size, 1);
    int32_t w = 0;
    if (view->canvas->MeasureTextRun(&run, 0, run.GetLength(), &w) != 0) {
      shown = false;
      break;
    }
    if (w < view->frame.width || size <= 6) break;
  }
  if (shown) {
    const int32_t t = chart_view_text_height(view);
    chart_draw_text_aligned(view, text, view->plot.x + view->plot.width / 2, view->frame.y + t / 2 + 2, size, 1);
  }
  // Reached on measuring failures too, which clear shown instead of returning, so the string is
  // freed on each path from here.
  std::free(text);
}

// ---- background, axes and the whole chart

int chart_has_values(chart_view* view) {
  // One series with a value list is enough, even if that list is empty; the drawing loops then
  // find no points.
  for (uint32_t i = 0; i < view->chart.series.count; ++i)
    if (chart_series_find_values(chart_view_series(view, i), kChartValues) != nullptr) return 1;
  return 0;
}

void chart_clip_plot(chart_view* view, QRect* saved) {
  // The old clip must be read before it is replaced. Restoring it is up to the caller, which
  // ClipScope does in its destructor.
  view->canvas->GetClipRect(saved);
  const chart_rect& p = view->plot;
  QRect clip{p.x, p.y, p.width, p.height};
  if (view->chart.flags & kChart3d) {
    chart_pt top;
    chart_project_point(&view->projection, p.x, p.y, view->depth, &top);
    // In 3-D the clip grows by the offset of the plot's corner at full depth. A 200 by 100 plot at
    // (50, 40) whose corner projects to (70, 25) gives a clip at (50, 25) of 220 by 115.
    clip = {p.x, top.y, p.width + (top.x - p.x), p.height + (p.y - top.y)};
  }
  view->canvas->SetClipRect(&clip);
}

void chart_draw_background(chart_view* view) {
  ICanvas* cv = view->canvas;
  chart& c = view->chart;
  // A fill of kind 0 leaves the frame unpainted, so whatever was on the canvas shows through.
  if (c.area_fill.kind != 0) {
    chart_apply_fill(view, &c.area_fill, 1);
    QRect f{view->frame.x, view->frame.y, view->frame.width, view->frame.height};
    cv->FillRect(&f, 0);
  }
  const chart_rect& p = view->plot;
  if (!(c.flags & kChart3d)) {
    chart_apply_fill(view, &c.plot_fill, 1);
    QRect r{p.x, p.y, p.width, p.height};
    cv->FillRect(&r, 0);
    // The border follows the fill, both to lie on top of it and because each sets the shared
    // foreground colour.
    chart_apply_line(view, &c.plot_border);
    cv->FrameRect(&r, 0);
    return;
  }
  chart_apply_fill(view, &c.plot_fill, 1);
  // A depth step of 0 keeps all four corners at full depth, which makes this the upright back
  // wall.
  chart_draw_face3d(&view->projection, p.x, p.y, view->depth, p.width, p.height, 0, 1);
  chart_apply_line(view, &c.plot_border);
  chart_draw_face3d(&view->projection, p.x, p.y, view->depth, p.width, p.height, 0, 0);
}

// Chart types call this twice, with pass 0 before their data and pass 1 after it. Bit 0x04 of
// parts stands for the axis itself, the bits 0x03 for its gridlines, which follow the wall in pass
// 0 so that it does not cover them.
void chart_draw_axes(chart_view* view, uint32_t pass) {
  for (uint32_t i = 0; i < view->chart.axes.count; ++i) {
    chart_axis* axis = static_cast<chart_axis*>(chunk_array_at(&view->chart.axes, i));
    if (axis->parts & 0x04) DrawAxis(view, axis, pass);
    if (pass == 0 && (axis->parts & 0x03)) DrawGridlines(view, axis);
  }
}

void chart_view_draw(chart_view* view) {
  const uint32_t type = view->chart.type;
  // A pie has neither plot background nor axes, so it is left out here and again below.
  if (type != kChartPie) chart_draw_background(view);
  if (chart_has_values(view)) {
    switch (type) {
      case kChartPie: chart_draw_pie(view); break;
      case kChartBar: chart_draw_bar_chart(view); break;
      case kChartScatter: chart_draw_scatter(view); break;
      case kChartLine: chart_draw_line_chart(view); break;
      case kChartArea: chart_draw_area_chart(view); break;
      default: break;
    }
  } else if (type != kChartPie) {
    // The drawers of the other types run both passes themselves. With no values none of them is
    // called, so the empty axes are drawn here.
    chart_draw_axes(view, 0);
    chart_draw_axes(view, 1);
  }
  chart_draw_title(view);
}

// ---- 3-D

void chart_draw_line3d(const chart_projection* p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t depth1,
                       int32_t depth2) {
  chart_pt a, b;
  chart_project_point(p, x1, y1, depth1, &a);
  chart_project_point(p, x2, y2, depth2, &b);
  QPoint q1{a.x, a.y}, q2{b.x, b.y};
  p->canvas->DrawLineBetween(&q1, &q2);
}

// With a width, the edge at y + height is moved back by depth_step: step 0 gives an upright face,
// height 0 a flat one. Without a width the face stands sideways and runs from depth to depth +
// depth_step. The corners go round the outline in order so that the polygon does not cross itself.
void chart_draw_face3d(const chart_projection* p, int32_t x, int32_t y, int32_t depth, int32_t width,
                       int32_t height, int32_t depth_step, int fill) {
  chart_pt pts[4];
  if (width != 0) {
    chart_project_point(p, x, y, depth, &pts[0]);
    chart_project_point(p, x, y + height, depth + depth_step, &pts[1]);
    chart_project_point(p, x + width, y + height, depth + depth_step, &pts[2]);
    chart_project_point(p, x + width, y, depth, &pts[3]);
  } else {
    chart_project_point(p, x, y, depth, &pts[0]);
    chart_project_point(p, x, y + height, depth, &pts[1]);
    chart_project_point(p, x, y + height, depth + depth_step, &pts[2]);
    chart_project_point(p, x, y, depth + depth_step, &pts[3]);
  }
  QPoint q[4];
  for (int i = 0; i < 4; ++i) q[i] = {pts[i].x, pts[i].y};
  if (fill)
    p->canvas->FillPolygon(4, q);
  else
    p->canvas->FramePolygon(4, q);
}

// Reads the canvas' current colour, so the fill colour must be set before the call. The blend
// takes a quarter off each channel: 200 becomes 150.
void chart_shade_color(const chart_projection* p, uint8_t out[4]) {
  QColor c{};
  p->canvas->GetForeColor(&c);
  out[0] = c.flag;
  out[1] = c.red;
  out[2] = c.green;
  out[3] = c.blue;
  chart_color_blend(out, kBlack, 0.25);
}

// Face bits: 0x02 front, 0x01 top, 0x04 right side. The shade argument also chooses between
// filling and outlining; filled, the front keeps the current colour and the other two get the
// darker one. Outlines use the pen as it is.
void chart_draw_box3d(const chart_projection* p, int32_t x, int32_t y, int32_t depth, int32_t width, int32_t height,
                      int32_t box_depth, int shade, uint32_t faces) {
  QColor kept{};
  uint8_t shaded[4] = {0, 0, 0, 0};
  if (shade) {
    p->canvas->GetForeColor(&kept);
    chart_shade_color(p, shaded);
  }
  if (faces & 0x02) chart_draw_face3d(p, x, y, depth, width, height, 0, shade);
  if (shade) {
    QColor c{shaded[0], shaded[1], shaded[2], shaded[3]};
    p->canvas->SetForeColor(&c);
  }
  if (faces & 0x01) chart_draw_face3d(p, x, y, depth, width, 0, box_depth, shade);
  if (faces & 0x04) chart_draw_face3d(p, x + width, y, depth, 0, height, box_depth, shade);
  // Puts the fill colour back, so a caller can go on drawing with it.
  if (shade) p->canvas->SetForeColor(&kept);
}

double chart_clamp_angle(double a, double low, double high) {
  const double turn = 2 * 3.14159265358979323846;
  // Angles above a whole turn are not wrapped round but count as beyond the high end, and negative
  // ones as before the low end. The pie passes angles up to 5 pi / 2, for which this matters.
  if (a > turn) return high;
  if (a < 0) return low;
  a -= turn * std::floor(a / turn);
  return a < low ? low : (a > high ? high : a);
}

void chart_canvas_arc(ICanvas* canvas, const QRect* rect, double a1, double a2, uint32_t shape) {
  // The chart's angles run counter-clockwise with y up; the platform canvas counts its angles
  // clockwise on the screen. The chart's arc from a1 to a2 is the canvas' arc from -a2 to -a1,
  // a whole turn kept a hair short of closing on itself.
  const double turn = 2 * 3.14159265358979323846;
  double span = a2 - a1;
  if (!std::isfinite(span)) return;
  // Reduces the span to less than one turn, which makes a full circle come out as 0; the next line
  // turns it back into a whole turn when the two angles differ.
  span -= turn * std::floor(span / turn);
  if (span == 0 && a2 != a1) span = turn;
  if (span >= turn) span = turn - 1e-9;
  double start = -a2;
  // Brings the start into one turn. The chart's quarter from 2 pi to 5 pi / 2 starts at -5 pi / 2
  // + 4 pi = 3 pi / 2 and ends at 2 pi, the upper right quarter on the screen.
  start -= turn * std::floor(start / turn);
  const double end = start + span;
  if (shape == 0) canvas->DrawArc(rect, start, end);
  if (shape == 1) canvas->FillPie(rect, start, end);
  if (shape == 2) canvas->FramePie(rect, start, end);
}

void chart_draw_pie_slice3d(const chart_projection* p, const chart_rect* r, double a1, double a2, int fill) {
  const double pi = 3.14159265358979323846;
  // The pie passes the larger angle first, since its slices run clockwise; here the order is made
  // independent of the caller.
  const double lo = a1 < a2 ? a1 : a2, hi = a1 < a2 ? a2 : a1;
  const int32_t cx = r->x + r->width / 2, cy = r->y + r->height / 2;
  // The tilted top is an ellipse a quarter as high as the rectangle, just above its middle: for a
  // height of 200 from y = 0 it spans 50 to 100. rim() gives points on this same ellipse, so the
  // two must change together.
  QRect top{r->x, cy - r->height / 4, r->width, r->height / 4};
  auto rim = [&](double a) {
    return QPoint{chart_pixel(cx + (r->width / 2.0) * std::cos(a)),
                  chart_pixel(cy - (1 + std::sin(a)) * r->height / 8.0)};
  };
  ICanvas* cv = p->canvas;
  if (fill) {
    chart_canvas_arc(cv, &top, lo, hi, 1);
  } else {
    QPoint from = rim(lo), centre{cx, cy - r->height / 8}, to = rim(hi);
    cv->DrawLineBetween(&from, &centre);
    cv->DrawArcToPoints(&top, &to, &from);  // clockwise on the canvas: from hi back to lo
  }
  // The side wall shows only along the front, the lower half from pi to 2 pi. A slice from 1.25 pi
  // to 2.25 pi keeps the part from 1.25 pi to 2 pi; one that lies wholly at the back clamps to
  // equal ends and has no wall.
  const double s1 = chart_clamp_angle(lo, pi, 2 * pi), s2 = chart_clamp_angle(hi, pi, 2 * pi);
  if (s1 == s2) return;
  if (fill) {
    QColor kept{};
    cv->GetForeColor(&kept);
    uint8_t shaded[4];
    chart_shade_color(p, shaded);
    QColor c{shaded[0], shaded[1], shaded[2], shaded[3]};
    cv->SetForeColor(&c);
    int16_t pen = kCanvasPenSolid;
    cv->SetPenStyle(&pen, 2, 2);
    // The wall is built from 30 arcs, each one pixel below the last. The 2-pixel pen makes
    // neighbours overlap.
    for (int32_t i = 1; i <= 30; ++i) {
      QRect moved{top.x, top.y + i, top.width, top.height};
      chart_canvas_arc(cv, &moved, s1, s2, 0);
    }
    cv->SetForeColor(&kept);
    return;
  }
  // The upright edges are drawn only where the rim lies on the front half. Their length and the
  // lower arc's shift must equal the 30 pixels of the filled wall.
  for (double a : {lo, hi})
    if (std::sin(a) <= 0) {
      QPoint from = rim(a), to{from.x, from.y + 30};
      cv->DrawLineBetween(&from, &to);
    }
  QRect moved{top.x, top.y + 30, top.width, top.height};
  chart_canvas_arc(cv, &moved, s1, s2, 0);
}

}  // namespace sheet
