// The package readers: shared strings, theme colours and styles; the workbook part; the
// worksheet part. Each reads its part once, front to back, into the engine's records.
#pragma once

#include <cstdint>

#include "sheet/engine/workbook.h"
#include "sheet/formats/xlsx_package.h"

namespace sheet {

// One per sheet: where its parts are.
// A row entry of the source as the open made it, with the row attributes the model does not
// hold (style, outline) as the source gave them.
struct xlsx_source_row {
  uint32_t row;
  char* attrs;  // owned: ' name="value"' pairs, or null
};

struct xlsx_part_rec {
  sheet_rec* sheet;
  xlsx_package* package;
  rcstr part_name;
  char rel_id[52];
  uint32_t sheet_number;
  uint32_t kind;  // 0 worksheet, 2 chart sheet, 255 anything else
  rcstr comments_name;
  rcstr vml_name;
  chunk_array drawing_ids;  // char*
  chunk_array source_rows;  // xlsx_source_row, in row order
};

// ---- shared strings, theme colours, styles

code_t xlsx_read_shared_strings(xlsx_package* package, void* workbook, const wbrec_loader_table* targets);
code_t xlsx_read_theme_colours(xlsx_package* package, chunk_array* colours);
code_t xlsx_read_styles(xlsx_package* package, const wbrec_loader_table* targets);
code_t xlsx_read_styles_colors(xlsx_package* package, DXmlToken* token, const wbrec_loader_table* targets);
code_t xlsx_read_xf_list(DXmlTokenizer* tokenizer, DXmlToken* token, int style, const char* list_name,
                         chunk_array* list);
code_t xlsx_read_xf(DXmlTokenizer* tokenizer, DXmlToken* token, int style, xf_entry* xf);
code_t xlsx_read_font(const wbrec_loader_table* targets, xlsx_package* package, DXmlTokenizer* tokenizer,
                      DXmlToken* token, font_entry* font);
uint32_t xlsx_halign_code(const char* text);
code_t xlsx_read_colour_attrs(const wbrec_loader_table* targets, const DXmlToken* token, uint8_t colour[4]);
code_t xlsx_indexed_colour(const wbrec_loader_table* targets, uint32_t index, uint8_t colour[4]);

// ---- the workbook part

// A defined name's hidden attribute, kept in the first spare word of its entry.
constexpr uintptr_t kNameHidden = 1;

struct xlsx_sheet_entry {
  char name[128];  // 31 characters of UTF-8
  char rel_id[50];
  uint32_t sheet_id;
  uint32_t state;
};

code_t xlsx_load_workbook(xlsx_package* package, void* workbook, const wbrec_loader_table* targets);
code_t xlsx_read_workbook_props(xlsx_package* package, wbrec_active_pair* props);
code_t xlsx_read_sheet_entry(uint32_t count, const DXmlAttribute* attributes, xlsx_sheet_entry* out);
code_t xlsx_read_defined_names(xlsx_package* package, void* first_sheet, chunk_array* names);

code_t xlsx_part_rec_set_sheet(void* part, sheet_rec* sheet);
void xlsx_part_rec_free(void** part);

// ---- the worksheet part

enum xlsx_cell_kind : uint32_t {
  kCellBool = 0, kCellNumber = 1, kCellError = 2, kCellStr = 3, kCellShared = 4, kCellInline = 5, kCellEmpty = 6,
};

code_t xlsx_load_worksheet(void* part, shrec_dest* targets);
code_t xlsx_read_sheet_views(xlsx_package* package, DXmlTokenizer* tokenizer, DXmlToken* token, sheet_rec* sheet);
code_t xlsx_read_row(const DXmlToken* token, row_info* row);
code_t xlsx_cell_type(const DXmlToken* token, uint32_t* type);

// ---- the comments part

code_t xlsx_read_comments(xlsx_part_rec* part, chunk_array* notes);
code_t xlsx_read_comment_text(xlsx_package* package, const DXmlToken* text_tag, wchar** out);

}  // namespace sheet
