// DXmlTable: one a:tbl of a slide's graphic frame: its grid, its cells with their borders and
// fills, the layout of the cell rectangles and the table style's cell formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "slides/pptx/DXmlDrawingReaders.h"

namespace slides {

class DXmlTableStylePart;
struct DXmlTableStyle;

struct DXmlCellBorder {
  uint8_t set;
  int32_t width;  // EMU
  DXmlColour colour;
};

struct DXmlTableCell {
  uint32_t row_span;
  uint32_t column_span;
  uint32_t element;    // part offset of a:tc
  uint32_t text_body;  // part offset of its a:txBody, or unset
  uint32_t row;
  uint32_t column;
  int32_t top, left, bottom, right;  // master units
  uint8_t text_colour_set;
  DXmlColour text_colour;
  uint8_t bold;
  uint8_t italic;
  DXmlCellBorder borders[4];  // left, right, top, bottom
  uint8_t fill_set;
  DXmlColour fill;
  int32_t measured;  // the height of its text, once measured
  uint8_t anchor;    // a:tcPr anchor: 0 none given, 1 top, 2 middle, 3 bottom
};

enum : uint32_t { kBorderLeft = 0, kBorderRight = 1, kBorderTop = 2, kBorderBottom = 3 };
enum : uint32_t {
  kTableBandCol = 0, kTableBandRow, kTableFirstCol, kTableFirstRow, kTableLastCol, kTableLastRow
};

class DXmlTable {
 public:
  // A grid of more columns or rows than this keeps the first ones; later cells are left out.
  static constexpr uint32_t kMaxGrid = 100;
  static constexpr size_t kMaxStyleId = 38;

  std::vector<int32_t> columns;  // widths, master units
  std::vector<int32_t> rows;     // heights, master units
  uint8_t flags[6] = {};
  int32_t frame_height = 0;
  uint32_t offset = 0x7FFE7FFE;
  int32_t top = 0, left = 0;
  uint32_t largest_row = 0, largest_column = 0;
  std::vector<DXmlTableCell> cells;
  std::string style_id;

  void AddCell(const DXmlTableCell& cell);
  // The frame's height less the rows' (0 when they fill it).
  int32_t LeftoverHeight() const;
  void LayoutCells();
  // Writes the style's formats into the cells; blended fills resolve through context.
  void ApplyStyle(const DXmlTableStyle& style, const DXmlReadContext& context);
  void Shift(uint32_t position, int32_t delta);
};

}  // namespace slides
