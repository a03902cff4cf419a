// DrawingML chart parts (c:chartSpace) read into the chart record: the title and whether the
// chart type can be shown for the sheet's chart list, then, when the chart is first needed, the
// whole chart with its groups, series, caches, axes and titles. Each element reader starts on
// its start tag and returns on its end tag.
#pragma once

#include <cstdint>

#include "common/DXmlTokenizer.h"
#include "sheet/chart/drawingml_colors.h"
#include "sheet/engine/chart_record.h"
#include "sheet/engine/workbook.h"

namespace sheet {

// What the chart reader keeps in a chart-list entry: `kind` is the unsupported flag (1 until a
// chart type that can be shown is found), words[0] the chart style, words[1] the chart number,
// `part_ref` a heap copy of the chart part's name.
enum : uint32_t { kChartEntryStyle = 0, kChartEntryNumber = 1 };

// A cache declaring more points than a chart series holds is refused before it is filled.
constexpr uint32_t kChartMaxPoints = 65536;

// Reads the part the tokenizer has been started on: its title (kept in title, which the caller
// owns and frees) and whether its first chart group can be shown. number is the chart number
// the entry gets. Starts the tokenizer again through restart when the part has no title.
code_t xlsx_chart_read_title(DXmlTokenizer* tokenizer, code_t (*restart)(void* context), void* context,
                             const char* part_name, uint32_t number, chart_entry* entry, chart_text* title);

// The whole chart of the part the tokenizer has been started on. The record has been set up
// with chart_init and its sheet set; on failure it keeps what was read (chart_free_contents).
code_t xlsx_chart_read(DXmlTokenizer* tokenizer, chart* c, chart_entry* entry, const chart_color_callbacks* colours);

code_t xlsx_chart_read_series(DXmlTokenizer* tokenizer, DXmlToken* token, chart* c, chart_series* s,
                              const drawingml_callbacks* callbacks);
code_t xlsx_chart_read_data_source(DXmlTokenizer* tokenizer, DXmlToken* token, const char* element, chart* c,
                                   chart_series* s, uint32_t kind);
code_t xlsx_chart_read_cache(DXmlTokenizer* tokenizer, const char* element, DXmlToken* token,
                             chart_value_list* list, chart* c, chart_series* s, uint32_t kind, int text);
code_t xlsx_chart_read_axis(DXmlTokenizer* tokenizer, DXmlToken* token, const char* element, chart_axis* axis,
                            const drawingml_callbacks* callbacks);
code_t xlsx_chart_read_up_down_bars(DXmlTokenizer* tokenizer, DXmlToken* token, chart* c,
                                    const drawingml_callbacks* callbacks);
code_t xlsx_chart_read_tx(DXmlTokenizer* tokenizer, DXmlToken* token, chart_text* text,
                          const drawingml_callbacks* callbacks);

// The formula slot and presence flag of a value-list kind; null for the kinds without one.
void chart_series_formula_slot(chart_series* s, uint32_t kind, formula** slot, uint8_t** present);

}  // namespace sheet
