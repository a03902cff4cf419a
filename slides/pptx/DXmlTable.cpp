/*
 * Keeps one table's cells, gives them rectangles and fills in what a table style adds. LayoutCells
 * derives the rectangles from the table's origin, row heights and column widths; ApplyStyle works
 * on the cells and the flags. The cells have to be in place before either runs, because AddCell
 * also records the largest start row and column, against which ApplyStyle finds the last ones.
 * Shift keeps the stored part offsets in step when the part grows or shrinks.
 */
#include "slides/pptx/DXmlTable.h"

#include <algorithm>

#include "slides/pptx/DXmlModelTables.h"
#include "slides/pptx/DXmlTableStylePart.h"

namespace slides {

namespace {

constexpr int32_t kStyleBorderWidth = 50800;

// Copies a section into a cell: forced fields always, fill-in fields only where the cell has
// none yet.
void ApplySection(const DXmlStyleSection& s, DXmlTableCell* cell, bool forced_frame) {
  // Bold and italic can only be switched on here. The text colour is never forced: the first
  // section that has one wins.
  if (s.bold) cell->bold = 1;
  if (s.italic) cell->italic = 1;
  if (s.text.kind && !cell->text_colour_set) {
    cell->text_colour = s.text;
    cell->text_colour_set = 1;
  }
  if (s.fill.kind && (forced_frame || !cell->fill_set)) {
    cell->fill = s.fill;
    cell->fill_set = 1;
  }
  for (int k = 0; k < 4; ++k) {
    if (s.borders[k].kind && (forced_frame || !cell->borders[k].set)) {
      cell->borders[k].colour = s.borders[k];
      cell->borders[k].width = kStyleBorderWidth;
      cell->borders[k].set = 1;
    }
  }
}

}  // namespace

void DXmlTable::AddCell(const DXmlTableCell& cell) {
  cells.push_back(cell);
  largest_row = std::max(largest_row, cell.row);
  largest_column = std::max(largest_column, cell.column);
}

int32_t DXmlTable::LeftoverHeight() const {
  int64_t sum = 0;
  // Row heights of 300 and 400 in a frame of 1000 leave 300; rows of 1200 leave 0.
  for (int32_t h : rows) sum += h;
  return sum < frame_height ? int32_t(frame_height - sum) : 0;
}

void DXmlTable::LayoutCells() {
  // Stops at the end of the grid, so a span running past it covers only what is there. With rows
  // 100, 200, 300, a cell at row 1 spanning 2 starts 100 below the table's top and is 500 high.
  auto sum = [](const std::vector<int32_t>& v, uint32_t from, uint32_t count) {
    int64_t s = 0;
    for (uint32_t i = from; i < from + count && i < v.size(); ++i) s += v[i];
    return int32_t(std::min<int64_t>(s, 0x3FFFFFFF));
  };
  for (DXmlTableCell& c : cells) {
    c.top = top + sum(rows, 0, c.row);
    c.bottom = c.top + sum(rows, c.row, std::max(1u, c.row_span));
    c.left = left + sum(columns, 0, c.column);
    c.right = c.left + sum(columns, c.column, std::max(1u, c.column_span));
  }
}

void DXmlTable::ApplyStyle(const DXmlTableStyle& style, const DXmlReadContext& context) {
  if (cells.empty()) return;
  auto first_where = [&](auto predicate) -> DXmlTableCell* {
    DXmlTableCell* best = nullptr;
    for (DXmlTableCell& c : cells) {
      if (predicate(c, best)) best = &c;
    }
    return best;
  };
  // The order matters: corners come first and are forced, replacing even the cell's own fill and
  // borders. The passes after them keep what they find, so the more specific sections must run
  // before the whole-table one.
  const DXmlStyleSection* s = style.sections;
  if (DXmlTableCell* c = first_where([](const DXmlTableCell& x, DXmlTableCell* best) {
        return best == nullptr && x.row == 0 && x.column == 0;
      }))
    ApplySection(s[kSectionNwCell], c, true);
  if (DXmlTableCell* c = first_where([](const DXmlTableCell& x, DXmlTableCell* best) {
        return x.row == 0 && (best == nullptr || x.column > best->column);
      }))
    ApplySection(s[kSectionNeCell], c, true);
  if (DXmlTableCell* c = first_where([](const DXmlTableCell& x, DXmlTableCell* best) {
        return x.column == 0 && (best == nullptr || x.row > best->row);
      }))
    ApplySection(s[kSectionSwCell], c, true);
  for (DXmlTableCell& c : cells) {
    if (flags[kTableFirstRow] && c.row == 0) ApplySection(s[kSectionFirstRow], &c, false);
  }
  for (DXmlTableCell& c : cells) {
    // A merged cell belongs to the last row when its span reaches it: row 2 spanning 2 ends in row
    // 3 (2 + 2 - 1).
    if (flags[kTableLastRow] && c.row + std::max(1u, c.row_span) - 1 >= largest_row)
      ApplySection(s[kSectionLastRow], &c, false);
  }
  for (DXmlTableCell& c : cells) {
    if (flags[kTableFirstCol] && c.column == 0) ApplySection(s[kSectionFirstCol], &c, false);
  }
  for (DXmlTableCell& c : cells) {
    if (flags[kTableLastCol] && c.column + std::max(1u, c.column_span) - 1 >= largest_column)
      ApplySection(s[kSectionLastCol], &c, false);
  }
  if ((flags[kTableBandRow] && s[kSectionBand1H].Present()) || s[kSectionBand2H].Present()) {
    for (DXmlTableCell& c : cells)
      ApplySection(s[c.row % 2 ? kSectionBand1H : kSectionBand2H], &c, false);
  }
  if ((flags[kTableBandCol] && s[kSectionBand1V].Present()) || s[kSectionBand2V].Present()) {
    for (DXmlTableCell& c : cells)
      ApplySection(s[c.column % 2 ? kSectionBand1V : kSectionBand2V], &c, false);
  }
  if (s[kSectionWholeTbl].Present()) {
    for (DXmlTableCell& c : cells) ApplySection(s[kSectionWholeTbl], &c, false);
  }
  if (style.background.kind) {
    for (DXmlTableCell& c : cells) {
      if (!c.fill_set) {
        c.fill = style.background;
        c.fill_set = 1;
      } else if (c.fill.transforms.present & 0x1) {
        DXmlColour background = style.background;
        const uint32_t b = ResolveDrawingColour(context, &background, 1);
        const uint32_t f = ResolveDrawingColour(context, &c.fill, 1);
        // The fill is laid over the background channel by channel: at alpha 25, a background of
        // 200 under a fill of 100 gives 200 - 100 * 0.25 = 175.
        const double alpha = c.fill.transforms.values[kTransformAlpha] * 0.01;
        uint32_t blended = 0;
        for (int shift : {0, 8, 16}) {
          const int32_t bc = int32_t((b >> shift) & 0xFF), fc = int32_t((f >> shift) & 0xFF);
          const int32_t v = int32_t(bc + (fc - bc) * alpha);
          blended |= uint32_t(std::clamp(v, 0, 255)) << shift;
        }
        c.fill.resolved = blended;
      }
    }
  }
}

void DXmlTable::Shift(uint32_t position, int32_t delta) {
  auto shift = [&](uint32_t* o) {
    // Only offsets strictly behind position move, and unset ones stay unset: with position 500 and
    // delta -20, 620 becomes 600 while 500 stays.
    if (*o != kXmlUnset && *o > position) *o = uint32_t(int64_t(*o) + delta);
  };
  shift(&offset);
  for (DXmlTableCell& c : cells) {
    shift(&c.element);
    shift(&c.text_body);
  }
}

}  // namespace slides
