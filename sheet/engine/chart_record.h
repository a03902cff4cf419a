// The chart record as the engine holds it for a chart entry (laid out and drawn by the chart
// engine): type, titles, source range, series with their formulas.
#pragma once

#include <cstdint>

#include "sheet/engine/containers.h"
#include "sheet/formula/formula.h"

namespace sheet {

constexpr uint32_t kSeriesFormulas = 6;

struct chart_series {
  formula formulas[kSeriesFormulas];
  uint8_t present[kSeriesFormulas];
  wchar* name;
};

struct chart {
  uint32_t type;
  wchar* title;
  wchar* category_title;
  wchar* value_title;
  area_ref source;
  uint8_t series_in_rows;
  uint32_t series_count;
  chunk_array axes;
  chunk_array series;  // chart_series
};

struct chart_settings {
  uint32_t type;      // 0 to 3
  uint8_t flags;      // 0x01, 0x02, 0x04, 0x08
  uint8_t variant;
  area_ref range;
  wchar* title;
  uint8_t series_in_rows;
};

struct engine_env;
void chart_init(chart* c, engine_env* env);
void chart_free_contents(chart* c);

}  // namespace sheet
