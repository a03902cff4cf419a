/*
 * Turns a chart's type number and option bits into one phrase, the kind first and then the set
 * options joined by commas in table order.
 */
#include "sheet/engine/tests/host/chart_words.h"

#include <utility>

namespace sheet_test {

std::string ChartKindWords(const sheet::chart& c) {
  using namespace sheet;
  static const char* const kTypes[] = {"pie", "bar", "scatter", "line", "area", "other"};
  std::string flags;
  const std::pair<uint8_t, const char*> names[] = {{kChartStacked, "stacked"}, {kChartPercent, "percent"},
                                                   {kChart3d, "3d"}, {kChartHorizontal, "horizontal"},
                                                   {kChartStock, "stock"}};
  for (auto [bit, name] : names)
    if (c.flags & bit) flags += (flags.empty() ? "" : ",") + std::string(name);
  // Any type above kChartOther is worded "other", and no known flag gives "-".
  return std::string(kTypes[c.type <= kChartOther ? c.type : kChartOther]) + " " + (flags.empty() ? "-" : flags);
}

}  // namespace sheet_test
