// The charts of a package's sheets: the graphic frames of a worksheet's drawing parts and the
// drawing of a chart sheet lead to chart parts, whose titles and types fill the sheet's chart
// list; the chart part itself is read when the engine first needs the chart.
#pragma once

#include <cstdint>

#include "sheet/formats/xlsx_read.h"

namespace sheet {

// Room of the relationship-id buffer: 51 characters and the terminator. A longer id is refused
// (0x073700FF) rather than cut, since a cut id could name another relationship.
constexpr uint32_t kXlsxRelIdRoom = 52;

// One anchor's graphic frame: the c:chart relationship id and the frame's name (heap UTF-16, at
// most 31 bytes of its UTF-8). kErrNotFound: the anchor holds no chart.
code_t xlsx_read_graphic_frame(xlsx_package* package, DXmlTokenizer* tokenizer, DXmlToken* token,
                               const char* anchor, char rel_id[kXlsxRelIdRoom], wchar** name);
// The next chart of a drawing: the entry gets the frame name and *chart_part the chart part's
// name (null for an anchor without relationship id). kErrNotFound: no further chart anchor.
code_t xlsx_read_drawing_chart(xlsx_package* package, DXmlTokenizer* tokenizer, const char* drawing,
                               chart_entry* entry, rcstr* chart_part);

// Loader slots: the charts of a worksheet's drawings, the one chart of a chart sheet, a chart
// part read into its record, a new drawing id of a sheet.
code_t xlsx_load_sheet_drawings(void* part, chunk_array* charts);
code_t xlsx_load_chartsheet(void* part, chunk_array* charts);
code_t xlsx_load_chart(void* part, void* chart_part, chart_entry* entry, chart* rec, const chart_loader* loader);
code_t xlsx_part_rec_add_drawing_id(xlsx_part_rec* part);
// The engine's slot for a chart given to a sheet: the sheet's part record names a new drawing.
code_t xlsx_add_chart_part(void* part, chart_entry* entry);

}  // namespace sheet
