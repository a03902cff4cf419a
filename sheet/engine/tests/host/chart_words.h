// A chart's type and options in the words of the chart tables the tests compare with openpyxl's
// readings: "bar stacked,3d", "pie -".
#pragma once

#include <string>

#include "sheet/engine/chart_record.h"

namespace sheet_test {

std::string ChartKindWords(const sheet::chart& c);

}  // namespace sheet_test
