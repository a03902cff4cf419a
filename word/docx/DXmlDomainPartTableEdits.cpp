// DXmlDomainPart: new tables and new rows written into the story's XML.  Every new cell holds
// one paragraph; its entry is a cell end of the table's depth, the row's entry its row mark
// (stored at the "w:tr" start tag), as the story reader makes them.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "word/docx/DXmlByteCache.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/XmlText.h"
#include "word/model/DStoryMap.h"
#include "word/model/ModelErrors.h"

namespace word {

namespace {

// A table border of the kind a new table is drawn with: single, half a point.
std::string Border(const char* side) {
  return std::string("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>";
}

}  // namespace

QRESULT DXmlDomainPart::InsertRowsXml(uint32_t position, uint32_t offset, const std::string& head,
                                      const std::vector<DXmlNewRow>& rows, const std::string& tail, uint32_t depth) {
  if (depth == 0 || depth > kMaxTableDepth) return modelErrTableTooDeep;
  uint32_t index = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  QRESULT result = ParagraphIndexOf(position, &index, &start, &end);
  if (result != kOk) return result;
  if (start != position) return modelErrBadData;  // new rows begin an entry of their own
  uint32_t story_start = 0;
  if ((result = StoryStart(&story_start)) != kOk) return result;
  // The bytes, and per new entry its element and stored offset.
  std::string bytes = head;
  std::vector<DLvcElement> elements;
  std::vector<uint32_t> offsets;
  for (const DXmlNewRow& row : rows) {
    const uint32_t row_offset = offset + static_cast<uint32_t>(bytes.size());
    for (uint32_t cell : row.cell_paragraphs) {
      elements.push_back(DLvcElement{static_cast<uint8_t>(depth), kEntryCellEnd, 0, 0});
      offsets.push_back(row_offset + cell);
    }
    elements.push_back(DLvcElement{static_cast<uint8_t>(depth), kLvcRowEnd, 0, 0});
    offsets.push_back(row_offset);
    bytes += row.bytes;
  }
  bytes += tail;
  const uint32_t count = static_cast<uint32_t>(elements.size());
  if (count == 0) return kOk;
  result = InsertXml(position, offset, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  // One character per entry before the paragraph at the position, which moves on whole.
  for (uint32_t k = 0; result == kOk && k < count; ++k) result = offsets_->InsertAt(index + k, offsets[k]);
  if (result == kOk) result = paragraphs_->ShiftFrom(story_start + position, static_cast<int32_t>(count));
  for (uint32_t k = 1; result == kOk && k <= count; ++k) result = paragraphs_->SplitAt(story_start + position + k);
  for (uint32_t k = 0; result == kOk && k < count; ++k) {
    result = paragraphs_->ChangeElement(index + k, kNotSet, reinterpret_cast<const uint8_t*>(&elements[k]), 1);
  }
  if (result == kOk) story_map_->AddToStoryLength(static_cast<int32_t>(count));
  ResetCaches();
  return result;
}

QRESULT DXmlDomainPart::InsertTable(uint32_t position, uint32_t rows, uint32_t columns, uint32_t depth,
                                    uint32_t cell_width) {
  if (rows == 0 || columns == 0) return generalErrInvalidParameter;
  ParagraphEntry entry;
  QRESULT result = ParagraphEntryOf(position, &entry);
  if (result != kOk) return result;
  if ((entry.element.flags & kLvcRowEnd) != 0) return modelErrBadData;
  const std::string width = std::to_string(cell_width);
  std::string head = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>" + Border("top") +
                     Border("left") + Border("bottom") + Border("right") + Border("insideH") + Border("insideV") +
                     "</w:tblBorders><w:tblLayout w:type=\"fixed\"/><w:tblCellMar><w:left w:w=\"108\" w:type=\"dxa\"/>"
                     "<w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr><w:tblGrid>";
  for (uint32_t c = 0; c < columns; ++c) head += "<w:gridCol w:w=\"" + width + "\"/>";
  head += "</w:tblGrid>";
  DXmlNewRow row;
  row.bytes = "<w:tr>";
  const std::string cell = "<w:tc><w:tcPr><w:tcW w:w=\"" + width + "\" w:type=\"dxa\"/></w:tcPr>";
  for (uint32_t c = 0; c < columns; ++c) {
    row.bytes += cell;
    row.cell_paragraphs.push_back(static_cast<uint32_t>(row.bytes.size()));
    row.bytes += "<w:p/></w:tc>";
  }
  row.bytes += "</w:tr>";
  const std::vector<DXmlNewRow> made(rows, row);
  return InsertRowsXml(position, entry.offset, head, made, "</w:tbl>", depth);
}

QRESULT DXmlDomainPart::CopyRow(uint32_t row_mark, const std::vector<uint32_t>& cell_marks, bool after, DXmlNewRow* row,
                                uint32_t* offset, uint32_t* depth) {
  ParagraphEntry mark;
  QRESULT result = ParagraphEntryOf(row_mark, &mark);
  if (result != kOk) return result;
  if ((mark.element.flags & kLvcRowEnd) == 0) return modelErrBadData;
  const uint32_t row_offset = mark.offset;
  uint32_t row_length = 0;
  if ((result = ElementLengthAt(row_offset, &row_length)) != kOk) return result;
  // The row's own properties and each cell's, as the template row holds them.
  std::string row_properties;
  std::vector<std::string> cell_properties;
  if ((result = StartReading(row_offset)) != kOk) return result;
  DXmlToken token;
  if ((result = GetTokenizer()->NextToken(&token)) != kOk) return result;
  if (!XmlTokenIs(&token, xmlKindStartTag, "w:tr")) return modelErrBadData;
  uint32_t at = row_offset + (token.end - token.start);
  while (at < row_offset + row_length) {
    if ((result = StartReading(at)) != kOk || (result = GetTokenizer()->NextToken(&token)) != kOk) return result;
    const uint32_t token_offset = at + token.start;
    const uint32_t token_length = token.end - token.start;
    if (token.kind == xmlKindEndTag) break;  // the row's own end
    uint32_t element_length = token_length;
    if (token.kind == xmlKindStartTag && (result = ElementLengthAt(token_offset, &element_length)) != kOk) return result;
    if (XmlTokenIs(&token, token.kind, "w:tblPrEx") || XmlTokenIs(&token, token.kind, "w:trPr")) {
      std::string bytes;
      if ((result = ReadPartBytes(token_offset, element_length, &bytes)) != kOk) return result;
      row_properties += bytes;
    } else if (XmlTokenIs(&token, xmlKindStartTag, "w:tc")) {
      // The cell's properties are its first child when it has them.
      std::string bytes;
      const uint32_t child = token_offset + token_length;
      if ((result = StartReading(child)) != kOk || (result = GetTokenizer()->NextToken(&token)) != kOk) return result;
      uint32_t properties_length = 0;
      if (XmlTokenIs(&token, xmlKindStartTag, "w:tcPr") &&
          ((result = ElementLengthAt(child + token.start, &properties_length)) != kOk ||
           (result = ReadPartBytes(child + token.start, properties_length, &bytes)) != kOk)) {
        return result;
      }
      cell_properties.push_back(bytes);
    } else if (token.kind == xmlKindStartTag) {
      // Cells inside other elements (a content control, custom XML) are not copied.
      return modelErrBadData;
    }
    at = token_offset + element_length;
  }
  if (cell_properties.size() != cell_marks.size() || cell_marks.empty()) return modelErrBadData;
  row->bytes = "<w:tr>" + row_properties;
  row->cell_paragraphs.clear();
  for (size_t c = 0; c < cell_marks.size(); ++c) {
    row->bytes += "<w:tc>" + cell_properties[c];
    row->cell_paragraphs.push_back(static_cast<uint32_t>(row->bytes.size()));
    // The new cell's paragraph takes the properties of the template cell's last one.
    uint8_t* copy = nullptr;
    uint32_t copy_length = 0;
    if ((result = CopyParagraphProperties(cell_marks[c], &copy, &copy_length)) != kOk) {
      std::free(copy);
      return result;
    }
    const std::string paragraph = copy != nullptr ? std::string(reinterpret_cast<const char*>(copy), copy_length) : "";
    std::free(copy);
    row->bytes += paragraph.empty() ? "<w:p/>" : "<w:p>" + paragraph + "</w:p>";
    row->bytes += "</w:tc>";
  }
  row->bytes += "</w:tr>";
  *offset = after ? row_offset + row_length : row_offset;
  *depth = mark.element.level;
  return kOk;
}

}  // namespace word
