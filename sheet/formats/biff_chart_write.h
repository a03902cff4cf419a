// BIFF8 chart substreams written from chart settings: the whole chart of a new chart sheet,
// and the record groups (series, axes, chart group, texts, links, cached values) that the
// in-place chart edits insert on their own.
#pragma once

#include <cstdint>

#include "sheet/engine/chart_record.h"
#include "sheet/formats/biff_rows.h"
#include "sheet/formats/biff_stream.h"

namespace sheet {

struct biff_book;

enum : uint16_t {
  kRecChartUnits = 0x1001,
  kRecChart = 0x1002,
  kRecSeries = 0x1003,
  kRecDataFormat = 0x1006,
  kRecLineFormat = 0x1007,
  kRecMarkerFormat = 0x1009,
  kRecAreaFormat = 0x100A,
  kRecPieFormat = 0x100B,
  kRecSeriesText = 0x100D,
  kRecChartFormat = 0x1014,
  kRecLegend = 0x1015,
  kRecBar = 0x1017,
  kRecLine = 0x1018,
  kRecPie = 0x1019,
  kRecArea = 0x101A,
  kRecScatter = 0x101B,
  kRecChartLine = 0x101C,
  kRecAxis = 0x101D,
  kRecTick = 0x101E,
  kRecValueRange = 0x101F,
  kRecCatSerRange = 0x1020,
  kRecAxisLineFormat = 0x1021,
  kRecChartFormatLink = 0x1022,
  kRecDefaultText = 0x1024,
  kRecText = 0x1025,
  kRecFontX = 0x1026,
  kRecObjectLink = 0x1027,
  kRecFrame = 0x1032,
  kRecBegin = 0x1033,
  kRecEnd = 0x1034,
  kRecPlotArea = 0x1035,
  kRecChart3d = 0x103A,
  kRecDropBar = 0x103D,
  kRecAxisParent = 0x1041,
  kRecSerToCrt = 0x1045,
  kRecAxesUsed = 0x1046,
  kRecAi = 0x1051,
  kRecSerFmt = 0x105D,
  kRecBarShape3d = 0x105F,
  kRecAxcExt = 0x1062,
  kRecPlotGrowth = 0x1064,
  kRecSiIndex = 0x1065,
};

// The whole chart, inserted before the EOF of the substream whose BOF is at bof_offset; the
// inserted size goes to shift once at the end.
code_t biff_write_chart(biff_book* b, biff_stream* s, const chart_settings* settings, uint8_t* buffer, int eof,
                        biff_shift_fn shift, void* context, uint32_t bof_offset);

// Record groups inserted at *offset (advanced past them); none reports to the shift callback.
code_t biff_write_chart_series(xstream* x, uint32_t* offset, biff_book* b, const chart_settings* settings,
                               uint8_t* buffer, uint32_t i);
code_t biff_write_chart_axes(biff_book* b, xstream* x, const chart_settings* settings, uint8_t* buffer,
                             uint32_t* offset);
code_t biff_write_chart_group(biff_book* b, xstream* x, const chart_settings* settings, uint8_t* buffer,
                              uint32_t* offset);
code_t biff_write_chart_type(xstream* x, uint8_t* buffer, const chart_settings* settings, uint32_t* offset);
code_t biff_write_legend(xstream* x, biff_book* b, uint8_t* buffer, const chart_settings* settings, uint32_t* offset);
code_t biff_write_chart_text(xstream* x, biff_book* b, uint8_t* buffer, const chart_settings* settings,
                             const wchar* text, int16_t linked, int fontx, uint32_t* offset);
// reference: 0 automatic, 1 literal (text, when not empty, follows as SERIESTEXT), 2 the area.
code_t biff_write_ai(biff_book* b, xstream* x, uint8_t* buffer, const chart_settings* settings, const area_ref* area,
                     const wchar* text, uint8_t reference, uint8_t link, uint32_t* offset);
code_t biff_write_seriestext(xstream* x, uint8_t* buffer, const wchar* text, uint32_t* offset);
code_t biff_write_chart3d(xstream* x, uint8_t* buffer, uint16_t flags, uint32_t* offset);
code_t biff_write_marker_format(xstream* x, uint8_t* buffer, uint16_t symbol, uint32_t* offset);
code_t biff_write_line_format(xstream* x, uint8_t* buffer, uint16_t pattern, uint16_t flags, uint32_t* offset);
code_t biff_write_chart_number(xstream* x, uint8_t* buffer, void* sheet, uint32_t col, uint32_t row,
                               uint32_t series, uint32_t point, uint32_t* offset);
code_t biff_write_chart_cache(xstream* x, const chart_settings* settings, uint8_t* buffer, uint32_t* offset);
// The NUMBER records of one SIINDEX block: 1 the series values, 2 the x values of a chart
// with an x line; other indexes none.
code_t biff_write_chart_numbers(xstream* x, uint8_t* buffer, uint32_t* offset, const chart_settings* settings,
                                uint16_t index);

// Lines of the range, and whether its first line holds the x values (a scatter chart of more
// than one line).
uint32_t biff_chart_line_count(const chart_settings* settings);
bool biff_chart_has_x_line(const chart_settings* settings);

}  // namespace sheet
