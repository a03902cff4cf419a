// A stored BIFF8 chart substream edited in place: new type, options and stock style applied to
// its chart-group and axis records, records replaced, and the cached values refreshed.
#pragma once

#include <cstdint>

#include "sheet/engine/chart_record.h"
#include "sheet/formats/biff_rows.h"
#include "sheet/formats/biff_stream.h"

namespace sheet {

struct biff_book;

// Walks the substream at bof_offset to its EOF and brings the chart-type, CHART3D, stock and
// axis records in line with the settings; every size change goes to shift.
code_t biff_chart_apply_settings(biff_book* b, biff_stream* s, uint8_t* buffer, const chart_settings* settings,
                                 uint32_t bof_offset, int type_changed, biff_shift_fn shift, void* context);
// The option bits of the BAR, LINE or PIE record at offset; other records are left alone.
code_t biff_chart_patch_type_flags(biff_stream* s, uint16_t id, const chart_settings* settings, uint32_t offset);
// The record at offset replaced by a SERIESTEXT of the text (255 characters at most); the
// size difference is added to *change.
code_t biff_rewrite_seriestext(biff_stream* s, uint32_t offset, uint8_t* buffer, const wchar* text, int32_t* change);
// The AI record at offset replaced by one of the same link, literal, without formula.
code_t biff_rewrite_ai_plain(biff_stream* s, uint8_t* buffer, uint32_t offset, int32_t* change);
// The NUMBER and LABEL records after the SIINDEX at *offset replaced by fresh ones from the
// settings' range; *offset moves past the new ones.
code_t biff_refresh_chart_cache(biff_stream* s, uint32_t* offset, uint8_t* buffer, const chart_settings* settings,
                                biff_shift_fn shift, void* context);

}  // namespace sheet
