// What the editing operations of DWordModelBase share: the change-range table through which
// undo and redo collect what a user action did to each story, the flags of IModel::InsertText,
// the table classification of a range, the row record's cell fields and two text trims.
#pragma once
#include <cstdint>

#include "common/ResultCode.h"
#include "word/model/ModelErrors.h"

class VString;

namespace word {

struct TapRecord;

// One record per story.  Kinds 1 and 4 (changes that move no text) widen the range; the other
// kinds meet at the anchor, with what the group leaves inserted and deleted after it.
struct DChangeRange {
  uint32_t range_start = kNone;
  uint32_t range_end = kNone;
  uint32_t anchor = kNone;
  uint32_t inserted = 0;
  uint32_t deleted = 0;
  int32_t length_change = 0;
  uint8_t start_flag = 0;     // widen the start to its paragraph
  uint8_t end_flag = 0;       // widen the end to its paragraph
  uint8_t text_box_flag = 0;  // text-box stories affected
  uint8_t continued = 0;      // the last record folded goes on from an earlier one
};
constexpr uint32_t kChangeRangeCount = 7;

// Directions of AddChangeToRangeTable.
enum : uint32_t { kRangeRedo = 0, kRangeUndo = 1 };

// Flags of IModel::InsertText, handed on to ReplaceRange.
enum : uint32_t {
  kInsertDeleteForward = 1,
  kInsertDeleteBackward = 2,
  kInsertKeepRange = 8,
  kInsertNextCell = 0x20,
  kInsertPreviousCell = 0x40,
};
// ReplaceRange flags of the table deletions.
constexpr uint32_t kReplaceWholeTable = 4;
constexpr uint32_t kReplaceTableRows = 0x14;

// ClassifyTableSelection.
enum : uint32_t {
  kTableStartInTable = 1,
  kTableEndInTable = 2,
  kTableWithinOne = 4,
  kTableWithinCell = 8,
  kTableLevelsDiffer = 16,
};
enum : uint32_t { kExtentInParagraph = 0, kExtentParagraphEnd = 1, kExtentCellEnd = 2 };

// The edit setting's mode in which Tab adds rows and changes list indents.
constexpr uint32_t kEditModeTabs = 3;

// The row record's cell fields as the format models fill them.
constexpr uint32_t kRowCellCount = 10;     // signed 16-bit, at most 64
constexpr uint32_t kRowBoundaries = 12;    // 65 signed 16-bit boundaries, twips
constexpr uint32_t kRowCells = 142;        // 64 descriptors, the flags word first
constexpr uint32_t kRowCellSize = 20;
constexpr uint32_t kRowMaxCells = 64;
constexpr uint16_t kCellMerged = 0x20;      // continues the cell above
constexpr uint16_t kCellMergeFirst = 0x40;  // first cell of a vertical merge

uint32_t RowCellCount(const TapRecord& row);
int16_t RowBoundary(const TapRecord& row, uint32_t index);
uint16_t RowCellFlags(const TapRecord& row, uint32_t cell);
void SetRowCellFlags(TapRecord* row, uint32_t cell, uint16_t flags);

// Removes the spaces (32) at the start or the end of a text.
QRESULT TrimLeadingSpaces(VString* text);
QRESULT TrimTrailingSpaces(VString* text);

// The list indexes of IModel::ApplyListToSelection's state bits.
enum : uint32_t {
  kListStateAvailable = 1,
  kListStateReassign = 2,
  kListStateContinue = 4,
  kListStateNew = 8,
};

// A paragraph that belongs to no list where a list is to be moved.
constexpr QRESULT modelErrNotInList = 0x07370318;
// ReassignList: start at the paragraph where the list last restarted.
constexpr uint32_t kReassignFromRestart = 4;

// Largest left indent the indent commands give, in twips.
constexpr int32_t kMaxIndent = 31680;
constexpr int32_t kIndentStep = 720;

}  // namespace word
