// Automatic chart formats: each series (or each point of a chart that varies colours by point)
// gets a series-wide fill, line and marker from the theme's accent colours, the chart style and
// its position; the chart area and the axes get the theme's background and text colours.
// Everything made here is marked generated so that an edit can drop it and make it again.
#include <cstring>

#include "sheet/chart/chart_colors.h"
#include "sheet/chart/chart_view.h"

namespace sheet {

const uint8_t kChartAutoMarkers[9] = {2, 1, 3, 4, 5, 8, 9, 6, 7};

namespace {

// Rows by colour variant, columns by accent.
const double kPointTints[4][6] = {
    {0.885, 0.55, 0.78, 0.925, 0.7, 0.3},
    {0, 0, 0, 0, 0, 0},
    {-0.5, -0.5, -0.5, -0.5, -0.5, -0.5},
    {0.05, 0.55, 0.78, 0.15, 0.7, 0.3},
};

const char* const kAccents[6] = {"accent1", "accent2", "accent3", "accent4", "accent5", "accent6"};

constexpr uint8_t kGeneratedFormat = 0x02;  // fills and lines
constexpr uint8_t kGeneratedMarker = 0x01;

uint16_t StyleLineWeight(uint32_t style) {
  if (style <= 8) return 1;
  return style >= 25 && style <= 32 ? 3 : 2;
}

uint32_t ValueCount(chart_series* s) {
  const chart_value_list* values = chart_series_find_values(s, kChartValues);
  const uint32_t n = values != nullptr ? values->values.count : 0;
  return n < kChartAllPoints ? n : kChartAllPoints;  // point indexes stop below the series-wide one
}

template <typename T>
bool FirstIsSeriesWide(const chunk_array* list) {
  const T* first = static_cast<const T*>(chunk_array_at(list, 0));
  return first != nullptr && first->point == kChartAllPoints;
}

// The series-wide record inserted first, or one copy per point when colours vary by point.
code_t Place(chart* c, chart_series* s, chunk_array* list, void* record, uint8_t* colour, uint16_t* point) {
  if (c->flags & kChartVaryColors) return chart_series_point_formats(s, list, record, colour, point);
  return chunk_array_insert(list, 0, record);
}

code_t AreaAndAxes(uint32_t style, chart* c, const chart_color_callbacks* colours) {
  const char* area;
  const char* text;
  if (style >= 1 && style <= 32) {
    area = "bg1";
    text = "tx1";
  } else if (style == 0 || (style >= 33 && style <= 40)) {
    area = "lt1";
    text = "dk1";
  } else if (style >= 41 && style <= 48) {
    area = "dk1";
    text = "lt1";
  } else {
    return kOk;  // not a DrawingML style: the chart keeps its own
  }
  c->area_fill.kind = 2;
  if (code_t rc = colours->theme_colour(colours->context, area, c->area_fill.colour); rc != kOk) return rc;
  uint8_t ink[4];
  if (code_t rc = colours->theme_colour(colours->context, text, ink); rc != kOk) return rc;
  for (uint32_t i = 0; i < c->axes.count; ++i) {
    chart_axis* a = static_cast<chart_axis*>(chunk_array_at(&c->axes, i));
    std::memcpy(a->line.colour, ink, 4);
    a->line.dash = 0;
  }
  return kOk;
}

}  // namespace

code_t chart_apply_theme_colors(uint32_t style, chart* c, const chart_color_callbacks* colours) {
  // Without a theme lookup (a caller with no workbook theme) the chart keeps what it has.
  if (colours == nullptr || colours->theme_colour == nullptr) return kOk;
  for (uint32_t i = 0; i < c->series.count; ++i)
    if (code_t rc = chart_series_apply_theme(style, c, static_cast<chart_series*>(chunk_array_at(&c->series, i)), i,
                                             colours);
        rc != kOk)
      return rc;
  return kOk;
}

code_t chart_series_apply_theme(uint32_t style, chart* c, chart_series* s, uint32_t index,
                                const chart_color_callbacks* colours) {
  const bool vary = (c->flags & kChartVaryColors) != 0;
  const uint32_t n = c->series.count;
  uint32_t variant, accent;
  if (style == 0) {
    accent = index % 6;
    variant = accent + 1;
  } else {
    variant = (style - 1) % 8;
    accent = variant == 1 && !vary ? index % 6 : (variant >= 2 ? variant - 2 : 0);
  }
  if (variant < 2 && vary) {
    if (code_t rc = chart_series_point_colors(style, c, s, style == 41 ? 3 : variant, colours); rc != kOk) return rc;
    return AreaAndAxes(style, c, colours);
  }
  double t;
  if (style != 0 && variant != 1)
    t = chart_tint_factor(index, n);
  else
    t = n < 7 ? 0 : chart_tint_factor(3 * (index / 6), n);
  uint8_t colour[4];
  if (code_t rc = colours->theme_colour(colours->context, kAccents[accent], colour); rc != kOk) return rc;
  chart_color_adjust(colour, t);

  if (!FirstIsSeriesWide<chart_fill>(&s->fills)) {
    chart_fill fill{};
    fill.pattern = 1;
    fill.kind = 2;
    std::memcpy(fill.colour, colour, 4);
    fill.point = kChartAllPoints;
    fill.flags = kGeneratedFormat;
    if (code_t rc = Place(c, s, &s->fills, &fill, fill.colour, &fill.point); rc != kOk) return rc;
  }
  if (!FirstIsSeriesWide<chart_line>(&s->lines)) {
    chart_line line{};
    line.weight = StyleLineWeight(style);
    std::memcpy(line.colour, colour, 4);
    line.point = kChartAllPoints;
    line.flags = kGeneratedFormat;
    if (code_t rc = Place(c, s, &s->lines, &line, line.colour, &line.point); rc != kOk) return rc;
  }
  if ((c->type == kChartScatter || c->type == kChartLine) && !FirstIsSeriesWide<chart_marker>(&s->markers)) {
    chart_marker marker{};
    marker.symbol = kChartAutoMarkers[index % 9];
    marker.size = 60;
    std::memcpy(marker.colour, colour, 4);
    marker.point = kChartAllPoints;
    marker.flags = kGeneratedMarker;
    if (code_t rc = Place(c, s, &s->markers, &marker, marker.colour, &marker.point); rc != kOk) return rc;
  }
  return AreaAndAxes(style, c, colours);
}

code_t chart_series_point_colors(uint32_t style, chart* c, chart_series* s, uint32_t variant,
                                 const chart_color_callbacks* colours) {
  (void)c;
  chart_line line{};
  line.weight = StyleLineWeight(style);
  line.flags = kGeneratedFormat;
  chart_fill fill{};
  fill.pattern = 1;
  fill.kind = 2;
  fill.flags = kGeneratedFormat;
  const uint32_t count = ValueCount(s);
  if (variant > 3) variant = 1;
  // Past the sixth point the accents come round again, each round tinted further toward white
  // by its place among the rounds, so that no round reaches white.
  const uint32_t rounds = (count + 5) / 6;
  for (uint32_t p = 0; p < count; ++p) {
    const uint32_t a = p % 6;
    uint8_t colour[4];
    if (code_t rc = colours->theme_colour(colours->context, variant == 3 ? "dk1" : kAccents[a], colour); rc != kOk)
      return rc;
    chart_color_adjust(colour, kPointTints[variant][a]);
    chart_color_adjust(colour, chart_tint_factor(p / 6, rounds));
    std::memcpy(line.colour, colour, 4);
    std::memcpy(fill.colour, colour, 4);
    line.point = fill.point = uint16_t(p);
    if (code_t rc = chunk_array_push(&s->lines, &line); rc != kOk) return rc;
    if (code_t rc = chunk_array_push(&s->fills, &fill); rc != kOk) return rc;
  }
  return kOk;
}

code_t chart_series_point_formats(chart_series* s, chunk_array* list, void* record, uint8_t* colour,
                                  uint16_t* point) {
  const uint32_t count = ValueCount(s);
  uint8_t kept[4];
  std::memcpy(kept, colour, 4);
  for (uint32_t p = 0; p < count; ++p) {
    chart_color_adjust(colour, chart_tint_factor(p, count));
    *point = uint16_t(p);
    code_t rc = chunk_array_push(list, record);
    std::memcpy(colour, kept, 4);
    if (rc != kOk) return rc;
  }
  return kOk;
}

}  // namespace sheet
