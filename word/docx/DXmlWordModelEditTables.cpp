// DXmlWordModel: a new table at the selection (outside tables) and new
// rows copied from the structure of the selected ones, each one edit of kind 3.  The XML goes
// through the story part; the plexes, the change journal and the change message follow here.
#include <algorithm>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/DXmlWordModel.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/DLvc.h"
#include "word/model/DStoryMap.h"
#include "word/model/EditSupport.h"
#include "word/model/ModelErrors.h"

namespace word {

namespace {

// The widths the binary model gives a new table's cells: the row runs from -108 to 8748 twips,
// no cell narrower than 236.
constexpr int32_t kBodyRowWidth = 8856;
constexpr int32_t kNarrowestCell = 236;

}  // namespace

QRESULT DXmlWordModel::InsertedRows(uint32_t position, uint32_t story_position, uint32_t count) {
  QRESULT result = StartTextRecord(position, position, false);
  if (result == kOk) result = ShiftStructures(position, story_position, static_cast<int32_t>(count));
  ForgetCachedRanges();
  DDataChangeMessage* message = GetChangeMessage();
  if (result != kOk || message == nullptr) return result;
  const uint32_t story = GetStoryMap()->GetStory();
  message->AddLengthChange(story, static_cast<int32_t>(count));
  message->ExtendNewRange(story, static_cast<int32_t>(count));
  return kOk;
}

QRESULT DXmlWordModel::EditOutsideTable(uint32_t rows, uint32_t columns) {
  if (lvc_ == nullptr || GetChangeJournal() == nullptr) return generalErrNotInitialized;
  uint32_t available = 0;
  uint32_t position = 0;
  uint32_t paragraph_start = 0;
  DLvcElement here{};
  QRESULT result = FindNewTablePlace(&rows, &columns, &available, &position, &paragraph_start, &here);
  if (result != kOk || !available) return result;
  // The command is offered outside tables only (page breaks follow the same rule), so the new
  // table is never nested.
  if (here.level != 0) return kOk;
  const uint32_t cell_width = static_cast<uint32_t>(std::max(kBodyRowWidth / static_cast<int32_t>(columns), kNarrowestCell));
  if ((result = BeginTableEdit(position)) != kOk) return result;
  // The table starts a paragraph of its own.
  if (position != paragraph_start) {
    VString mark;
    result = mark.SetWide(u"\r", 1, kVStringUtf16LE);
    DSelectionPair document_range{position, position};
    DSelectionPair story_range{ToStory(position), ToStory(position)};
    if (result == kOk) result = ReplaceRange(&document_range, &story_range, &mark, GetChangeMessage(), 0);
    ++position;
  }
  const uint32_t count = rows * (columns + 1);
  if (result == kOk) {
    result = GetStoryPart(GetStoryMap()->GetStory())->InsertTable(ToStory(position), rows, columns, 1, cell_width);
  }
  if (result == kOk) result = InsertedRows(position, ToStory(position), count);
  if (result != kOk) {
    EndChange();
    return result;
  }
  const DSelectionPair caret{ToStory(position), ToStory(position)};
  return FinishTableEdit(1, &caret);
}

QRESULT DXmlWordModel::EditInsideTable(uint32_t* after_flag) {
  if (lvc_ == nullptr || GetChangeJournal() == nullptr) return generalErrNotInitialized;
  const bool after = after_flag != nullptr && *after_flag != 0;
  uint32_t depth = 0;
  uint32_t count = 0;
  uint32_t template_start = 0;
  uint32_t template_end = 0;
  std::vector<uint32_t> marks;
  QRESULT result = FindRowTemplate(after, &depth, &count, &template_start, &template_end, &marks);
  if (result != kOk || depth == 0) return result;
  // The cells' marks as story positions; the last mark is the row's.
  std::vector<uint32_t> cells;
  for (size_t m = 0; m + 1 < marks.size(); ++m) cells.push_back(ToStory(marks[m]));
  const uint32_t insert_at = after ? template_end : template_start;
  const uint32_t inserted = count * static_cast<uint32_t>(cells.size() + 1);
  // The copy is made before the edit begins, so that a row that cannot be copied leaves no step.
  DXmlDomainPart* part = GetStoryPart(GetStoryMap()->GetStory());
  DXmlNewRow row;
  uint32_t offset = 0;
  uint32_t row_depth = 0;
  if ((result = part->CopyRow(ToStory(template_end - 1), cells, after, &row, &offset, &row_depth)) != kOk) return result;
  if ((result = BeginTableEdit(insert_at)) != kOk) return result;
  result = part->InsertRowsXml(ToStory(insert_at), offset, "", std::vector<DXmlNewRow>(count, row), "", row_depth);
  if (result == kOk) result = InsertedRows(insert_at, ToStory(insert_at), inserted);
  if (result != kOk) {
    EndChange();
    return result;
  }
  std::vector<DSelectionPair> rows;
  const uint32_t row_length = static_cast<uint32_t>(cells.size() + 1);
  for (uint32_t r = 0; r < count; ++r) {
    rows.push_back({ToStory(insert_at + r * row_length), ToStory(insert_at + (r + 1) * row_length - 1)});
  }
  return FinishTableEdit(static_cast<uint32_t>(rows.size()), rows.data());
}

}  // namespace word
