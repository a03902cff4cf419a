// The text parts' tables: a table's grid and indent, a row's alignment and cell edges read from
// the XML on demand, and vertical cell merges written back into a row's cells.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/GeneralErrors.h"
#include "common/Utilities.h"
#include "word/docx/DXmlByteCache.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/XmlText.h"
#include "word/model/DStoryMap.h"
#include "word/model/ModelErrors.h"

namespace word {

namespace {

// A decimal attribute value, as atoi reads it.
int32_t DecimalValue(const DXmlAttribute* attribute) {
  // A missing attribute reads as 0, so callers can pass on what FindXmlAttributeEntry gives them.
  if (attribute == nullptr) return 0;
  // The value comes with a length, so at most 15 characters are copied and the zeroed buffer ends
  // the string for atoi. Reading stops at the first character that is no digit: "50%" gives 50,
  // which ReadWidth counts on.
  char digits[16] = {};
  std::memcpy(digits, attribute->value, std::min<uint32_t>(attribute->valueLength, sizeof digits - 1));
  return std::atoi(digits);
}

int16_t Clamp16(int32_t value) { return static_cast<int16_t>(std::clamp<int32_t>(value, -32768, 32767)); }

// The text width a percentage width is taken of.
constexpr int32_t kPercentBase = 8640;

}  // namespace

// Gives a width in twips held to 16 bits. "auto", "nil" and a missing "w:w" give 0. Each path sets
// the width and returns kOk, so callers here don't test the result.
QRESULT DXmlDomainPart::ReadWidth(const DXmlToken* token, int32_t* width) {
  *width = 0;
  if (XmlAttributeIs(token, "w:type", "auto") || XmlAttributeIs(token, "w:type", "nil")) return kOk;
  const DXmlAttribute* value = FindXmlAttributeEntry(token, "w:w");
  if (value == nullptr) return kOk;
  const int32_t number = DecimalValue(value);
  if (XmlAttributeIs(token, "w:type", "pct")) {
    // Fiftieths of a percent, or a percentage written with its sign.
    const bool percent_sign = value->valueLength > 0 && value->value[value->valueLength - 1] == '%';
    // Both forms of one half give the same width: "50%" is 50 * 8640 / 100 = 4320, and 2500 is
    // 2500 * 8640 / 5000 = 4320. The product is taken in 64 bits because a large number would
    // overflow 32.
    const int64_t twips = percent_sign ? int64_t{number} * kPercentBase / 100 : int64_t{number} * kPercentBase / 5000;
    *width = Clamp16(static_cast<int32_t>(std::clamp<int64_t>(twips, -32768, 32767)));
    return kOk;
  }
  *width = Clamp16(number);
  return kOk;
}

// Expects the tokenizer just past the "w:trPr" start tag and leaves it just past the end tag, so
// the caller can go on reading the row. A caller with no use for the grid columns passes null for
// grid_before.
QRESULT DXmlDomainPart::ReadRowLook(uint32_t* alignment, uint8_t* deleted, uint32_t* grid_before) {
  *alignment = 0;
  *deleted = 0;
  if (grid_before != nullptr) *grid_before = 0;
  DXmlTokenizer* tokenizer = GetTokenizer();
  for (;;) {
    DXmlToken token;
    QRESULT result = tokenizer->NextToken(&token);
    if (result != kOk) return result;
    if (XmlTokenIs(&token, xmlKindEndTag, "w:trPr")) return kOk;
    if (token.kind == xmlKindEndTag) continue;
    if (XmlTagIs(&token, "w:jc")) {
      // "end" counts as "right"; other values, and a missing one, fall back to 0.
      if (XmlAttributeIs(&token, "w:val", "center")) {
        *alignment = 1;
      } else if (XmlAttributeIs(&token, "w:val", "right") || XmlAttributeIs(&token, "w:val", "end")) {
        *alignment = 2;
      } else {
        *alignment = 0;
      }
    } else if (XmlTokenIs(&token, xmlKindEmptyTag, "w:del")) {
      *deleted = 1;
    } else if (grid_before != nullptr && XmlTagIs(&token, "w:gridBefore")) {
      // A negative or missing count becomes 0 and a large one stops at kMaxGridColumns, so
      // GetRowProperties can index the grid with it.
      const int32_t value = DecimalValue(FindXmlAttributeEntry(&token, "w:val"));
      *grid_before = value > 0 ? static_cast<uint32_t>(std::min<int32_t>(value, kMaxGridColumns)) : 0;
    }
    // An element with content is stepped over whole, even one just read. A "w:trPrChange" holds an
    // old "w:trPr", whose end tag would otherwise end this loop early.
    if (token.kind == xmlKindStartTag && (result = tokenizer->SkipElement(nullptr, nullptr)) != kOk) return result;
  }
}

// Reads forward from the table's start tag to its first row. An offset that holds another token
// leaves indent and grid zero and is no error. The grid must have room for kMaxGridColumns widths,
// as all of them are cleared first.
QRESULT DXmlDomainPart::ReadTableGrid(uint32_t offset, int16_t* indent, uint16_t* grid) {
  *indent = 0;
  std::memset(grid, 0, kMaxGridColumns * sizeof(uint16_t));
  QRESULT result = StartReading(offset);
  if (result != kOk) return result;
  DXmlTokenizer* tokenizer = GetTokenizer();
  DXmlToken token;
  if ((result = tokenizer->NextToken(&token)) != kOk) return result;
  if (!XmlTokenIs(&token, xmlKindStartTag, "w:tbl")) return kOk;
  const int32_t table_depth = token.depth;
  uint32_t columns = 0;
  for (;;) {
    if ((result = tokenizer->NextToken(&token)) != kOk) return result;
    // The end tags of "w:tblPr" and "w:tblGrid" lie deeper than the table and pass; the table's
    // own end stops a table without rows.
    if (token.kind == xmlKindEndTag && token.depth <= table_depth) return kOk;
    if (XmlTagIs(&token, "w:tr")) return kOk;
    if (XmlTokenIs(&token, xmlKindEmptyTag, "w:gridCol")) {
      // Columns past the grid's room are ignored.
      if (columns < kMaxGridColumns) {
        // A column with no usable width still takes its slot as 0, so the columns after it keep
        // their index.
        int32_t width = 0;
        ReadWidth(&token, &width);
        grid[columns++] = static_cast<uint16_t>(std::max(width, 0));
      }
    } else if (XmlTagIs(&token, "w:tblInd")) {
      // The indent keeps its sign, as a table may start left of the margin.
      int32_t width = 0;
      ReadWidth(&token, &width);
      *indent = static_cast<int16_t>(width);
    } else if (token.kind == xmlKindStartTag && !XmlTokenIs(&token, xmlKindStartTag, "w:tblPr") &&
               !XmlTokenIs(&token, xmlKindStartTag, "w:tblGrid")) {
      // Revision records ("w:tblPrChange", "w:tblGridChange") hold old values.
      if ((result = tokenizer->SkipElement(nullptr, nullptr)) != kOk) return result;
    }
  }
}

// Finds the run of entries around the position at its table level, then takes indent and grid from
// the cache or reads them from the XML. A position outside a table gives zeros and kOk, so zeros
// alone don't tell whether there is a table.
QRESULT DXmlDomainPart::GetTableGrid(uint32_t position, int16_t* indent, uint16_t* grid) {
  ParagraphEntry paragraph;
  QRESULT result = ParagraphEntryOf(position, &paragraph);
  if (result != kOk) return result;
  const DLvcElement& element = paragraph.element;
  *indent = 0;
  std::memset(grid, 0, kMaxGridColumns * sizeof(uint16_t));
  if (element.level == 0) return kOk;
  uint32_t story_start = 0;
  if ((result = StoryStart(&story_start)) != kOk) return result;
  uint32_t table_start = 0;
  uint32_t table_end = 0;
  // The paragraph list counts characters over all stories, so the story's start is added. The
  // bounds that come back are on that same scale, as are the cache's keys.
  if ((result = paragraphs_->FindLevelRun(position + story_start, element.level, kNone, kNone, &table_start,
                                          &table_end)) != kOk) {
    return result;
  }
  // Both ends must match, since a run with the same start but another end is not the same table.
  for (uint32_t i = 0; i < table_count_; ++i) {
    if (tables_[i].start == table_start && tables_[i].end == table_end) {
      *indent = static_cast<int16_t>(tables_[i].indent);
      std::memcpy(grid, tables_[i].widths, sizeof tables_[i].widths);
      return kOk;
    }
  }
  uint32_t table_offset = kNone;
  if ((result = TableStartTagOffset(table_start, element.level, &table_offset)) != kOk) return result;
  // The entry starts out zeroed. When no start tag is found it is cached like that, and the next
  // call doesn't search again.
  TableCacheEntry entry{};
  entry.start = table_start;
  entry.end = table_end;
  if (table_offset != kNone) {
    int16_t table_indent = 0;
    if ((result = ReadTableGrid(table_offset, &table_indent, entry.widths)) != kOk) return result;
    entry.indent = static_cast<uint16_t>(table_indent);
  }
  // New entries go in front and the last one drops out when the cache is full: kept is then
  // kTableCacheSize - 1 and the count stays at its limit. A hit doesn't move its entry, so the
  // oldest goes first, not the least used. The ranges overlap, hence memmove.
  const uint32_t kept = std::min(table_count_, kTableCacheSize - 1);
  std::memmove(tables_ + 1, tables_, kept * sizeof(TableCacheEntry));
  tables_[0] = entry;
  table_count_ = kept + 1;
  *indent = static_cast<int16_t>(entry.indent);
  std::memcpy(grid, entry.widths, sizeof entry.widths);
  return kOk;
}

// Finds the table's first row mark, then reads from an earlier paragraph up to that row's start
// tag and keeps the last "w:tbl" start tag met. If there is none the offset stays kNone with kOk,
// so callers must test the offset too.
QRESULT DXmlDomainPart::TableStartTagOffset(uint32_t table_start, uint32_t level, uint32_t* offset) {
  *offset = kNone;
  uint32_t story_start = 0;
  QRESULT result = StoryStart(&story_start);
  if (result != kOk) return result;
  // The table's first row mark holds its first row's offset.
  uint32_t first = 0;
  if ((result = paragraphs_->FindIndex(table_start, &first)) != kOk) return result;
  uint32_t row = first;
  uint32_t row_offset = 0;
  // A row mark comes after its row's cells, and entries of deeper tables may stand between, so
  // both the level and the flag must match. If no mark follows, GetElement's error ends the
  // search.
  for (;; ++row) {
    DLvcElement e{};
    if ((result = paragraphs_->GetElement(row, &e)) != kOk) return result;
    if (e.level == level && (e.flags & kLvcRowEnd) != 0) break;
  }
  if ((result = offsets_->GetAt(row, &row_offset)) != kOk) return result;
  // Reading starts at the last paragraph before the table, which lies before its start tag;
  // a table that opens its story is looked for from the part's start.
  uint32_t from = 0;
  uint32_t story_first = 0;
  if ((result = paragraphs_->FindIndex(story_start, &story_first)) != kOk) return result;
  // Row marks are passed over because their offset is a row's start tag, not a paragraph.
  for (uint32_t i = first; i > story_first;) {
    --i;
    DLvcElement e{};
    if ((result = paragraphs_->GetElement(i, &e)) != kOk) return result;
    if ((e.flags & kLvcRowEnd) != 0) continue;
    if ((result = offsets_->GetAt(i, &from)) != kOk) return result;
    break;
  }
  // Reading from past the row would miss the start tag, so the part is read from its beginning
  // instead.
  if (from > row_offset) from = 0;
  if ((result = StartReading(from)) != kOk) return result;
  DXmlTokenizer* tokenizer = GetTokenizer();
  for (;;) {
    DXmlToken token;
    if ((result = tokenizer->NextToken(&token)) != kOk) return result;
    // Token positions count from where reading started, so that start is added to get an offset in
    // the part.
    const uint32_t at = from + token.start;
    if (at > row_offset) break;
    // Later tags replace earlier ones. For a table nested in the first cell of another, the outer
    // tag is met first, then the inner one, which is the last before the inner row and so the
    // right one.
    if (XmlTokenIs(&token, xmlKindStartTag, "w:tbl")) *offset = at;
    if (at == row_offset) break;
  }
  return kOk;
}

// Tables that follow each other directly share one run of entries at their level. This walks the
// run table by table until one element's bytes hold the row. When none does, the result can still
// be kOk with offset kNone and first_index unset, so callers must test the offset.
QRESULT DXmlDomainPart::TableElementOf(uint32_t row_index, uint32_t level, uint32_t* first_index, uint32_t* offset,
                                       uint32_t* length) {
  *offset = kNone;
  *length = 0;
  uint32_t row_start = 0;
  uint32_t row_offset = 0;
  QRESULT result = paragraphs_->GetAt(row_index, &row_start, nullptr, nullptr);
  if (result == kOk) result = offsets_->GetAt(row_index, &row_offset);
  uint32_t run_start = 0;
  uint32_t run_end = 0;
  if (result == kOk) result = paragraphs_->FindLevelRun(row_start, level, kNone, kNone, &run_start, &run_end);
  uint32_t k = 0;
  if (result == kOk) result = paragraphs_->FindIndex(run_start, &k);
  // Say two tables hold entries 10 to 15 and 16 to 21, and the row is entry 21. The first pass
  // finds the row's offset past the first element, k moves on to 16, and the second pass finds the
  // table there.
  while (result == kOk && k <= row_index) {
    uint32_t table_start = 0;
    uint32_t table_offset = kNone;
    uint32_t table_length = 0;
    if ((result = paragraphs_->GetAt(k, &table_start, nullptr, nullptr)) != kOk ||
        (result = TableStartTagOffset(table_start, level, &table_offset)) != kOk || table_offset == kNone ||
        (result = ElementLengthAt(table_offset, &table_length)) != kOk) {
      return result;
    }
    if (row_offset >= table_offset && row_offset < table_offset + table_length) {
      *first_index = k;
      *offset = table_offset;
      *length = table_length;
      return kOk;
    }
    // The next table begins with the first entry past this one's element.
    uint32_t entry_offset = 0;
    while (k <= row_index && (result = offsets_->GetAt(k, &entry_offset)) == kOk &&
           entry_offset < table_offset + table_length) {
      ++k;
    }
  }
  return result;
}

// Expects the tokenizer just past the "w:tcPr" start tag and reads through its end tag. A
// "w:vMerge" without "restart" continues the cell above; a restart carries both flags, which
// WriteVerticalMerges relies on when it tests the restart first.
QRESULT DXmlDomainPart::ReadCellLook(int32_t* width, uint16_t* merge, uint32_t* span) {
  *width = 0;
  *merge = 0;
  *span = 1;
  DXmlTokenizer* tokenizer = GetTokenizer();
  for (;;) {
    DXmlToken token;
    QRESULT result = tokenizer->NextToken(&token);
    if (result != kOk) return result;
    if (XmlTokenIs(&token, xmlKindEndTag, "w:tcPr")) break;
    if (token.kind == xmlKindEndTag) continue;
    if (XmlTagIs(&token, "w:tcW")) {
      ReadWidth(&token, width);
    } else if (XmlTagIs(&token, "w:vMerge")) {
      *merge = XmlAttributeIs(&token, "w:val", "restart") ? kCellMerged | kCellMergeRestart : kCellMerged;
    } else if (XmlTagIs(&token, "w:gridSpan")) {
      // A missing, zero or negative span counts as 1, so each cell takes up at least one grid
      // column.
      const int32_t value = DecimalValue(FindXmlAttributeEntry(&token, "w:val"));
      *span = value > 0 ? static_cast<uint32_t>(std::min<int32_t>(value, kMaxGridColumns)) : 1;
    }
    // Stepping over content keeps the old "w:tcPr" inside a "w:tcPrChange" from overwriting the
    // current values or ending the loop.
    if (token.kind == xmlKindStartTag && (result = tokenizer->SkipElement(nullptr, nullptr)) != kOk) return result;
  }
  // An automatic, missing or negative width becomes 1440 twips, one inch, so a cell without a grid
  // still has some breadth.
  if (*width <= 0) *width = 1440;
  return kOk;
}

// Takes a position in a cell or on the row mark itself and gives the mark's start and the row's
// offset in the part. The level is that of the entry at the position, so inside a nested table it
// is the inner row that is found.
QRESULT DXmlDomainPart::RowMarkOf(uint32_t position, uint32_t* mark, uint32_t* offset) {
  uint32_t index = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  DLvcElement element{};
  QRESULT result = ParagraphEntryOf(position, &index, &start, &end, &element, offset);
  if (result != kOk) return result;
  if (element.level == 0) return modelErrNotInTable;
  if ((element.flags & kLvcRowEnd) == 0) {
    uint32_t story_start = 0;
    if ((result = StoryStart(&story_start)) != kOk) return result;
    uint32_t row_end = 0;
    if ((result = paragraphs_->FindParagraphRun(position + story_start, element.level, nullptr, &row_end)) != kOk) {
      return result;
    }
    // Keeps the unsigned subtraction below from wrapping. The run's end is exclusive and counts
    // over all stories: with the story at 100 and the end at 140, the mark is looked up at 39.
    if (row_end <= story_start) return modelErrNotInTable;
    if ((result = ParagraphEntryOf(row_end - story_start - 1, &index, &start, &end, &element, offset)) != kOk) {
      return result;
    }
    if ((element.flags & kLvcRowEnd) == 0) return modelErrNotInTable;
  }
  *mark = start;
  return kOk;
}

// Walks the row's XML once and adds up cell edges. Boundary 0 is the left edge and boundary n + 1
// the right edge of cell n: an indent of -108 with widths 2000 and 3000 gives -108, 1892, 4892.
// The cell count is written last, so it stays 0 when a step fails.
QRESULT DXmlDomainPart::GetRowProperties(uint32_t position, TapRecord* record) {
  std::memset(record->bytes, 0, sizeof record->bytes);
  uint32_t mark = 0;
  uint32_t offset = 0;
  QRESULT result = RowMarkOf(position, &mark, &offset);
  if (result != kOk) return result;
  int16_t indent = 0;
  uint16_t grid[kMaxGridColumns];
  if ((result = GetTableGrid(mark, &indent, grid)) != kOk) return result;
  // A first column of width 0 is taken as no grid, and the cells' own widths are used.
  const bool has_grid = grid[0] != 0;
  int32_t edge = indent;
  WriteLE16(static_cast<uint16_t>(indent), record->bytes + kTapBoundaries);
  if ((result = StartReading(offset)) != kOk) return result;
  DXmlTokenizer* tokenizer = GetTokenizer();
  DXmlToken token;
  if ((result = tokenizer->NextToken(&token)) != kOk) return result;
  if (!XmlTokenIs(&token, xmlKindStartTag, "w:tr")) return modelErrBadData;
  const int32_t row_depth = token.depth;
  uint32_t cells = 0;
  uint32_t column = 0;
  bool cell_open = false;  // a "w:tc" whose properties may still come
  // With a grid, the cell's own width gives way to the sum of the columns it spans: for columns
  // 1000, 1500 and 2000, a first cell of span 2 is 2500 wide and the next starts at column 2.
  auto add_cell = [&](int32_t own_width, uint16_t merge, uint32_t span) {
    int32_t width = own_width;
    if (has_grid) {
      width = 0;
      for (uint32_t k = column; k < column + span && k < kMaxGridColumns; ++k) width += grid[k];
    }
    column = std::min<uint32_t>(column + span, kMaxGridColumns);
    // Cells past the record's room are ignored.
    if (cells >= kMaxCells) return;
    edge += width;
    // Only the stored value is clamped; the running edge stays in 32 bits.
    WriteLE16(static_cast<uint16_t>(Clamp16(edge)), record->bytes + kTapBoundaries + 2 * (cells + 1));
    WriteLE16(merge, record->bytes + kTapCells + kTc80Size * cells);
    ++cells;
  };
  for (;;) {
    if ((result = tokenizer->NextToken(&token)) != kOk) return result;
    if (token.kind == xmlKindEndTag && token.depth <= row_depth) break;
    // Text is passed before the test for an open cell, so white space ahead of "w:tcPr" doesn't
    // make the cell take the defaults.
    if (token.kind == xmlKindText) continue;
    if (XmlTokenIs(&token, xmlKindStartTag, "w:trPr")) {
      uint32_t alignment = 0;
      uint8_t deleted = 0;
      uint32_t grid_before = 0;
      if ((result = ReadRowLook(&alignment, &deleted, &grid_before)) != kOk) return result;
      WriteLE16(static_cast<uint16_t>(alignment), record->bytes + kTapAlignment);
      // The grid columns a row leaves empty before its first cell move its cells on.
      if (cells == 0 && has_grid) {
        // With one column left empty and a first column of 1000, an indent of 0 becomes a left
        // edge of 1000, and the first cell takes its width from column 1.
        for (; column < grid_before; ++column) edge += grid[column];
        WriteLE16(static_cast<uint16_t>(Clamp16(edge)), record->bytes + kTapBoundaries);
      }
      continue;
    }
    if (XmlTokenIs(&token, xmlKindStartTag, "w:tcPr") && cell_open) {
      int32_t width = 0;
      uint16_t merge = 0;
      uint32_t span = 1;
      if ((result = ReadCellLook(&width, &merge, &span)) != kOk) return result;
      cell_open = false;
      add_cell(width, merge, span);
      continue;
    }
    if (cell_open && token.kind != xmlKindEndTag) {
      // A cell without properties: the defaults.
      cell_open = false;
      add_cell(1440, 0, 1);
    }
    if (XmlTagIs(&token, "w:tc")) {
      cell_open = token.kind == xmlKindStartTag;
      if (!cell_open) add_cell(1440, 0, 1);
      continue;
    }
    // Paragraphs and nested tables are stepped over so that inner cells aren't counted as this
    // row's. Other elements, such as a content control around cells, are entered and their cells
    // count.
    if (token.kind == xmlKindStartTag &&
        (XmlTokenIs(&token, xmlKindStartTag, "w:p") || XmlTokenIs(&token, xmlKindStartTag, "w:tbl") ||
         XmlTokenIs(&token, xmlKindStartTag, "w:tblPrEx") || XmlTokenIs(&token, xmlKindStartTag, "w:sdtPr") ||
         XmlTokenIs(&token, xmlKindStartTag, "w:sdtEndPr"))) {
      if ((result = tokenizer->SkipElement(nullptr, nullptr)) != kOk) return result;
    }
  }
  // A last cell with nothing between its tags is still open here.
  if (cell_open) add_cell(1440, 0, 1);
  WriteLE16(static_cast<uint16_t>(cells), record->bytes + kTapCellCount);
  return kOk;
}

// Finds a cell by its index from 0. The offset depends on has_properties: 0 is just past the
// "w:tc" start tag, 1 just past the "w:tcPr" start tag, 2 the start of an empty "w:tcPr". Cells
// are counted as in GetRowProperties, so an index into its record means the same cell here.
QRESULT DXmlDomainPart::FindCell(uint32_t position, uint32_t cell, uint32_t* offset, uint8_t* has_properties) {
  *offset = 0;
  *has_properties = 0;
  uint32_t mark = 0;
  uint32_t row_offset = 0;
  QRESULT result = RowMarkOf(position, &mark, &row_offset);
  if (result != kOk) return result;
  if ((result = StartReading(row_offset)) != kOk) return result;
  DXmlTokenizer* tokenizer = GetTokenizer();
  DXmlToken token;
  if ((result = tokenizer->NextToken(&token)) != kOk) return result;
  if (!XmlTokenIs(&token, xmlKindStartTag, "w:tr")) return modelErrBadData;
  const int32_t row_depth = token.depth;
  uint32_t index = 0;
  for (;;) {
    if ((result = tokenizer->NextToken(&token)) != kOk) return result;
    if (token.kind == xmlKindEndTag && token.depth <= row_depth) return modelErrNotInTable;
    if (XmlTokenIs(&token, xmlKindStartTag, "w:tc")) {
      // Earlier cells are stepped over whole, nested tables included, so inner cells don't advance
      // the index.
      if (index++ != cell) {
        if ((result = tokenizer->SkipElement(nullptr, nullptr)) != kOk) return result;
        continue;
      }
      *offset = row_offset + token.end;
      do {
        if ((result = tokenizer->NextToken(&token)) != kOk) return result;
      } while (token.kind == xmlKindText);
      if (XmlTokenIs(&token, xmlKindStartTag, "w:tcPr")) {
        *offset = row_offset + token.end;
        *has_properties = 1;
      } else if (XmlTokenIs(&token, xmlKindEmptyTag, "w:tcPr")) {
        // An empty element: the offset is its own start.
        *offset = row_offset + token.start;
        *has_properties = 2;
      }
      return kOk;
    }
    if (XmlTokenIs(&token, xmlKindEmptyTag, "w:tc")) {
      // An empty "w:tc" has no inside to write to, but it still counts, so that later indexes
      // agree with the record.
      if (index++ == cell) return modelErrNotInTable;
      continue;
    }
    if (token.kind == xmlKindStartTag &&
        (XmlTokenIs(&token, xmlKindStartTag, "w:trPr") || XmlTokenIs(&token, xmlKindStartTag, "w:tblPrEx") ||
         XmlTokenIs(&token, xmlKindStartTag, "w:sdtPr"))) {
      if ((result = tokenizer->SkipElement(nullptr, nullptr)) != kOk) return result;
    }
  }
}

// Makes each cell's "w:vMerge" agree with the record; a cell with neither flag loses the one it
// has. A failure ends the loop at that cell, with the edits to earlier cells already made.
QRESULT DXmlDomainPart::WriteVerticalMerges(uint32_t position, const TapRecord& record) {
  static const char kRestart[] = "<w:vMerge w:val=\"restart\"/>";
  static const char kContinue[] = "<w:vMerge/>";
  static const char kOpen[] = "<w:tcPr>";
  static const char kClose[] = "</w:tcPr>";
  const uint32_t cells = std::min<uint32_t>(ReadLE16(record.bytes + kTapCellCount), kMaxCells);
  for (uint32_t cell = 0; cell < cells; ++cell) {
    const uint16_t flags = ReadLE16(record.bytes + kTapCells + kTc80Size * cell);
    const char* merge = (flags & kCellMergeRestart) != 0 ? kRestart : (flags & kCellMerged) != 0 ? kContinue : nullptr;
    const uint32_t merge_length = merge != nullptr ? static_cast<uint32_t>(std::strlen(merge)) : 0;
    uint32_t offset = 0;
    uint8_t has_properties = 0;
    // Looked up anew for each cell, because an edit to one cell moves the bytes of those after it.
    QRESULT result = FindCell(position, cell, &offset, &has_properties);
    if (result != kOk) return result;
    std::string bytes;
    if (has_properties != 1) {
      if (merge == nullptr) continue;
      bytes = std::string(kOpen) + merge + kClose;
      if (has_properties == 2) {
        // "<w:tcPr/>" gives way to the element with content.
        DXmlToken token;
        // FindCell gives only where the empty tag starts, so it is read again for its length. Once
        // it is deleted, the same offset is where the new element goes.
        if ((result = StartReading(offset)) != kOk || (result = GetTokenizer()->NextToken(&token)) != kOk ||
            (result = DeleteXml(kNotSet, offset, token.end - token.start)) != kOk) {
          ResetCaches();
          return result;
        }
      }
      result = InsertXml(kNotSet, offset, reinterpret_cast<const uint8_t*>(bytes.data()),
                         static_cast<uint32_t>(bytes.size()));
      ResetCaches();
      if (result != kOk) return result;
      continue;
    }
    // The properties' children: the old merge goes, the new one takes its place, or stands
    // after the width, span and horizontal merge, where the schema orders it.
    if ((result = StartReading(offset)) != kOk) return result;
    DXmlTokenizer* tokenizer = GetTokenizer();
    uint32_t insert_at = offset;
    uint32_t old_start = 0;
    uint32_t old_length = 0;
    bool leading = true;
    for (;;) {
      DXmlToken token;
      if ((result = tokenizer->NextToken(&token)) != kOk) return result;
      // Children with content are stepped over whole, so the first end tag met is that of
      // "w:tcPr".
      if (token.kind == xmlKindEndTag) break;
      if (token.kind == xmlKindText) continue;
      if (XmlTagIs(&token, "w:vMerge") && old_length == 0) {
        if (token.kind == xmlKindEmptyTag) {
          old_start = offset + token.start;
          old_length = token.end - token.start;
          insert_at = old_start;
          leading = false;
          continue;
        }
      }
      // For children "w:tcW", "w:gridSpan", "w:shd" the insertion point ends up after
      // "w:gridSpan". The first other child, or an old merge, clears leading and fixes the point.
      if (leading && (XmlTagIs(&token, "w:cnfStyle") || XmlTagIs(&token, "w:tcW") || XmlTagIs(&token, "w:gridSpan") ||
                      XmlTagIs(&token, "w:hMerge"))) {
        uint32_t end = token.end;
        if (token.kind == xmlKindStartTag && (result = tokenizer->SkipElement(nullptr, &end)) != kOk) return result;
        insert_at = offset + end;
        continue;
      }
      leading = false;
      if (token.kind == xmlKindStartTag && (result = tokenizer->SkipElement(nullptr, nullptr)) != kOk) return result;
    }
    // The delete goes first. When there is an old merge the insertion point is its own start, so
    // removing it doesn't shift that point.
    if (old_length != 0 && (result = DeleteXml(kNotSet, old_start, old_length)) != kOk) {
      ResetCaches();
      return result;
    }
    if (merge != nullptr) {
      result = InsertXml(kNotSet, insert_at, reinterpret_cast<const uint8_t*>(merge), merge_length);
    }
    ResetCaches();
    if (result != kOk) return result;
  }
  return kOk;
}

}  // namespace word
