// Reading a BIFF8 chart substream (BOF .. EOF of chart records) into a chart record: its type,
// its chart and axis titles, its series with their names and source links.
#pragma once

#include <cstdint>

#include "sheet/engine/chart_record.h"
#include "sheet/engine/host_services.h"

namespace sheet {

struct biff_sheet;

// Reads the substream whose BOF record is at offset into out (set up empty by the caller with
// chart_init; the caller frees its contents, also after a failure). Series links are decoded
// against the sheet's workbook. 0x073700FF for a record body longer than 8224 bytes.
code_t biff_read_chart(biff_sheet* sheet, engine_env* env, stream_port* stream, uint32_t offset, chart* out);
// The chart type alone (0 pie, 1 bar, 2 scatter, 3 line, 4 area), from the chart-group records.
code_t biff_read_chart_type(biff_sheet* sheet, stream_port* stream, uint32_t offset, uint32_t* out);

}  // namespace sheet
