// The binary model's table commands: a new table at the selection (nested one level deeper
// inside a cell) and new rows copied from the structure of a selected one.  Each is one edit
// of kind 3: the marks go in through ReplaceRange with the properties of a cell or a row end
// as the paragraph run's properties, and every new paragraph's cache element follows them.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DPx.h"
#include "word/doc/DSprmWriter.h"
#include "word/doc/DWordModel.h"
#include "word/doc/DocErrors.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/DLvc.h"
#include "word/model/DStoryMap.h"
#include "word/model/EditSupport.h"

namespace word {

namespace {

constexpr uint16_t kNoBound = 0x7FFE;
constexpr uint32_t kMaxDepth = 256;
// ReplaceRange: the range is noted as the selection's (the caller tidies nothing else).
constexpr uint32_t kReplaceNoteRange = 0x10;
// A cell or row end: character 7 in a table at depth 1, a paragraph mark deeper.
const char16_t kCellMark[] = u"\x07";
const char16_t kParagraphMark[] = u"\r";

}  // namespace

void DWordModel::ClearMarkProperties() {
  if (papx_ != nullptr) papx_->SetOverrideProperties(nullptr, 0);
  if (chpx_ != nullptr) chpx_->ClearPendingProperties();
}

QRESULT DWordModel::InsertMark(uint32_t position, uint32_t depth) {
  VString mark;
  QRESULT result = mark.SetWide(depth > 1 ? kParagraphMark : kCellMark, 1, kVStringUtf16LE);
  DSelectionPair document_range{position, position};
  DSelectionPair story_range{ToStory(position), ToStory(position)};
  if (result == kOk) {
    result = ReplaceRange(&document_range, &story_range, &mark, GetChangeMessage(),
                          kReplaceNoteRange);
  }
  // The new paragraph ends with the mark: its cache element from its properties.
  PapRecord pap;
  if (result == kOk) result = ReadParagraphRecord(position, &pap);
  uint8_t element[8];
  if (result == kOk) result = UpdateParagraphCacheEntry(pap, false, element);
  if (result == kOk) result = lvc_->ChangeElement(kNotSet, position, element, 1);
  return result;
}

QRESULT DWordModel::EditOutsideTable(uint32_t rows, uint32_t columns) {
  uint32_t available = 0;
  uint32_t position = 0;
  uint32_t paragraph_start = 0;
  DLvcElement here{};
  QRESULT result = FindNewTablePlace(&rows, &columns, &available, &position, &paragraph_start, &here);
  if (result != kOk || !available) return result;
  const uint32_t depth = here.level + 1u;
  if (depth >= kMaxDepth) return docErrTableTooDeep;
  // A nested table spans the cell that holds it.
  int16_t left = static_cast<int16_t>(kNoBound);
  int16_t right = static_cast<int16_t>(kNoBound);
  if (depth > 1) {
    result = GetCellBounds(position, here.level, &left, &right);
    if (result != kOk) return result;
  }
  uint8_t cell[16];
  uint16_t cell_length = 0;
  result = BuildTableParagraphGrpprl(static_cast<uint16_t>(depth), cell, &cell_length);
  std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[kNewRowBufferSize]);
  if (row == nullptr) return docErrOutOfMemory;
  uint16_t row_length = 0;
  if (result == kOk) {
    result = BuildNewRowGrpprl(GetSprmInfoProvider(), static_cast<uint16_t>(depth),
                               static_cast<uint16_t>(columns), left, right, row.get(),
                               &row_length);
  }
  if (result == kOk) result = BeginTableEdit(position);
  if (result != kOk) return result;
  // The table starts a paragraph of its own.
  if (position != paragraph_start) {
    VString mark;
    result = mark.SetWide(kParagraphMark, 1, kVStringUtf16LE);
    DSelectionPair document_range{position, position};
    DSelectionPair story_range{ToStory(position), ToStory(position)};
    if (result == kOk) {
      result = ReplaceRange(&document_range, &story_range, &mark, GetChangeMessage(),
                            kReplaceNoteRange);
    }
    ++position;
  }
  const uint32_t table_start = position;
  for (uint32_t r = 0; r < rows && result == kOk; ++r) {
    result = papx_->SetOverrideProperties(cell, cell_length);
    for (uint32_t c = 0; c < columns && result == kOk; ++c) result = InsertMark(position++, depth);
    if (result == kOk) result = papx_->SetOverrideProperties(row.get(), row_length);
    if (result == kOk) result = InsertMark(position++, depth);
  }
  ClearMarkProperties();
  if (result != kOk) {
    EndChange();
    return result;
  }
  const DSelectionPair caret{ToStory(table_start), ToStory(table_start)};
  return FinishTableEdit(1, &caret);
}

QRESULT DWordModel::EditInsideTable(uint32_t* after_flag) {
  const bool after = after_flag != nullptr && *after_flag != 0;
  uint32_t depth = 0;
  uint32_t count = 0;
  uint32_t template_start = 0;
  uint32_t template_end = 0;
  std::vector<uint32_t> marks;
  QRESULT result = FindRowTemplate(after, &depth, &count, &template_start, &template_end, &marks);
  if (result != kOk || depth == 0) return result;
  uint32_t insert_at = after ? template_end : template_start;
  result = BeginTableEdit(insert_at);
  if (result != kOk) return result;
  std::vector<DSelectionPair> rows;
  uint8_t papx[kMaximumProperties];
  uint8_t chpx[kMaximumProperties];
  for (uint32_t r = 0; r < count && result == kOk; ++r) {
    const uint32_t row_start = insert_at;
    for (size_t m = 0; m < marks.size() && result == kOk; ++m) {
      uint32_t papx_length = 0;
      uint32_t chpx_length = 0;
      result = ReadMarkProperties(papx_, marks[m], papx, &papx_length);
      if (result == kOk) result = ReadMarkProperties(chpx_, marks[m], chpx, &chpx_length);
      // The new row end owns copies of its blocks in the Data stream.
      if (result == kOk && m + 1 == marks.size() && papx_length > 2) {
        uint16_t grpprl_length = static_cast<uint16_t>(papx_length - 2);
        result = CopyDataStreamGrpprls(GetSprmInfoProvider(), &grpprl_length, papx + 2, 0, 0);
        papx_length = grpprl_length + 2u;
      }
      if (result == kOk) result = papx_->SetOverrideProperties(papx, papx_length);
      if (result == kOk) {
        result = chpx_length != 0 ? chpx_->SetPendingProperties(chpx, chpx_length, false) : kOk;
      }
      if (result == kOk) result = InsertMark(insert_at++, depth);
      ClearMarkProperties();
      // Inserting before the template pushes it on.
      if (!after) {
        for (uint32_t& mark : marks) ++mark;
      }
    }
    rows.push_back({ToStory(row_start), ToStory(insert_at - 1)});
  }
  if (result != kOk) {
    EndChange();
    return result;
  }
  return FinishTableEdit(static_cast<uint32_t>(rows.size()), rows.data());
}

}  // namespace word
