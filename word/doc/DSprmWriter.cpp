/*
 * Builds grpprls from formats, merges and edits them, and copies those kept in the Data stream.
 * ForSprms is the common walker and Resize the common way to open or close a gap. The Fold
 * functions replace ordinary sprms in a stored grpprl and send table operations to
 * ApplyTableOperation, which rewrites the row's sprmTDefTable and the per-cell arrays beside it. A
 * paragraph grpprl that grows too large is moved to the Data stream and replaced by a sprm with
 * its offset. Buffers belong to the caller, and a PAPX begins with a two-byte style index that
 * walks must skip.
 */
#include "word/doc/DSprmWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/IQrnStream.h"
#include "common/Utilities.h"
#include "common/VFileErrors.h"
#include "word/doc/DPropertyRecords.h"
#include "word/model/DCharFormat.h"
#include "word/model/DParaFormat.h"
#include "word/model/ModelErrors.h"
#include "word/model/PropertyConversion.h"

namespace word {

namespace {

constexpr uint16_t sprmPIstd = 0x4600;
// Data-stream blocks that name further blocks are followed at most this deep.
constexpr uint32_t kMaximumBlockNesting = 8;
// Offsets inside a cell descriptor, whose first four bytes are the flags word and the width. The
// order must match kBorderColourArrays, because one bit number indexes both.
constexpr uint32_t kTc80BorderOffsets[4] = {4, 8, 12, 16};  // top, left, bottom, right
constexpr uint16_t kBorderColourArrays[4] = {sprmTBrcTopCv, sprmTBrcLeftCv, sprmTBrcBottomCv,
                                             sprmTBrcRightCv};
constexpr uint32_t kAutomaticColour = 0xFF000000;

uint16_t Get16(const uint8_t* b) { return ReadLE16(b); }

// Copies n bytes (the areas may overlap); an empty grpprl may come as a null pointer.
void CopyBytes(void* to, const void* from, size_t n) {
  if (n != 0) std::memmove(to, from, n);
}

// One sprm of a grpprl: where its opcode lies and its whole size.
struct Sprm {
  // Counted from the start of the grpprl, also when the walk starts behind the style index.
  uint16_t at;
  uint16_t opcode;
  uint32_t size;  // opcode and operand
  uint8_t sgc;
};

// Calls visit(sprm) for each sprm that lies whole inside the grpprl, from start; visit answers
// false to stop.  A sprm that runs past the end ends the walk.
template <class Visit>
void ForSprms(const uint8_t* grpprl, uint32_t length, uint32_t start, Visit visit) {
  uint32_t at = start;
  // length is a copy taken at the call, so a visitor may change bytes in place but must not resize
  // the walked grpprl unless it then stops the walk.
  while (length >= 2 && at <= length - 2) {
    const uint16_t opcode = Get16(grpprl + at);
    const DSprmParts parts = SplitSprmOpcode(opcode);
    const uint32_t available = length - at - 2;
    const uint64_t size =
        2ull + GetSprmOperandLength(opcode, grpprl + at + 2, parts.fixed, available);
    if (at + size > length) return;
    if (!visit(Sprm{static_cast<uint16_t>(at), opcode, static_cast<uint32_t>(size), parts.sgc}))
      return;
    at += static_cast<uint32_t>(size);
  }
}

// A grpprl being written into a caller's buffer.
struct Writer {
  // Nothing here checks the buffer's end; the caller must supply room for the largest grpprl the
  // builder can write.
  uint8_t* out;
  uint32_t length = 0;
  void U8(uint8_t v) { out[length++] = v; }
  void U16(uint16_t v) {
    WriteLE16(v, out + length);
    length += 2;
  }
  void U32(uint32_t v) {
    WriteLE32(v, out + length);
    length += 4;
  }
  void Sprm8(uint16_t opcode, uint8_t v) {
    U16(opcode);
    U8(v);
  }
  void Sprm16(uint16_t opcode, uint16_t v) {
    U16(opcode);
    U16(v);
  }
  // 0xRRGGBB as COLORREF (red, green, blue, 0).
  void ColorRef(uint32_t rgb) {
    // The bytes run from red to blue, so 0x112233 is written as 11 22 33 00, the reverse of a
    // little-endian write of the number.
    U8(static_cast<uint8_t>(rgb >> 16));
    U8(static_cast<uint8_t>(rgb >> 8));
    U8(static_cast<uint8_t>(rgb));
    U8(0);
  }
};

void AddRemoval(uint16_t* removals, uint16_t* count, uint16_t opcode) {
  // Names a sprm that MergeGrpprl must take out of the stored grpprl because the new one has no
  // sprm to replace it with. A caller without interest in removals may pass null.
  if (removals != nullptr && count != nullptr) removals[(*count)++] = opcode;
}

int16_t ClampIndent(int64_t value) {
  // 31680 twips are 22 inches; the clamp also keeps the value inside 16 signed bits.
  return static_cast<int16_t>(std::clamp<int64_t>(value, -31680, 31680));
}

uint16_t ClampSpace(uint32_t value) { return static_cast<uint16_t>(value > 31680 ? 31680 : value); }

// A positive delta opens a gap of that many bytes at at; a negative one removes that many
// bytes before at.  The grpprl stays inside capacity.
bool Resize(uint8_t* grpprl, uint16_t* length, uint32_t capacity, uint32_t at, int32_t delta) {
  // The checks come before any byte moves, so a refusal leaves grpprl and length as they were.
  const int64_t new_length = int64_t{*length} + delta;
  if (new_length < 0 || new_length > capacity || new_length > 0xFFFF || at > *length ||
      int64_t{at} + delta < 0) {
    return false;
  }
  // Only the tail from at on moves. With at 12 and delta -4 the bytes from 12 on land at 8 and
  // overwrite four bytes. A gap that is opened keeps its old bytes until the caller fills it.
  if (delta != 0) std::memmove(grpprl + at + delta, grpprl + at, *length - at);
  *length = static_cast<uint16_t>(new_length);
  return true;
}

QRESULT SetSprmIn(uint16_t opcode, const uint8_t* operand, uint16_t operand_length, uint8_t* grpprl,
                  uint16_t* length, uint32_t capacity, uint8_t skip_istd) {
  uint16_t old_length = 0;
  // Only the first occurrence is replaced; an absent opcode is appended at the end. operand must
  // not point into grpprl, since the resize below can move its bytes.
  const uint16_t at = FindSprm(opcode, grpprl, *length, skip_istd, &old_length);
  if (at == kSprmNotFound) {
    if (uint32_t{*length} + 2 + operand_length > capacity) return generalErrBufferTooSmall;
    WriteLE16(opcode, grpprl + *length);
    CopyBytes(grpprl + *length + 2, operand, operand_length);
    *length = static_cast<uint16_t>(*length + 2 + operand_length);
    return kOk;
  }
  const uint32_t operand_at = at + 2u;
  // The operand grows or shrinks at its tail and is then copied over whole, so replacing 4 bytes
  // by 2 removes two bytes in front of operand_at + 4.
  if (!Resize(grpprl, length, capacity, operand_at + old_length,
              int32_t{operand_length} - old_length)) {
    return generalErrBufferTooSmall;
  }
  CopyBytes(grpprl + operand_at, operand, operand_length);
  return kOk;
}

// ---- sprmTDefTable ----

// The row definition of a PAPX as found in its sprmTDefTable.
struct RowDefinition {
  // The offsets count from the start of the grpprl and hold only until bytes in front of them
  // move. An edit must work from the back to the front or add the shift itself.
  uint16_t at = kSprmNotFound;  // the opcode
  uint16_t cb = 0;
  uint8_t itc_mac = 0;
  uint32_t boundaries = 0;  // offset of rgdxaCenter
  uint32_t cells = 0;       // offset of rgTc80
  // Whole descriptors present, which may be fewer than the cells.
  uint32_t stored_cells = 0;
  uint32_t end = 0;  // behind the sprm
};

bool FindRow(const uint8_t* grpprl, uint16_t length, RowDefinition* row) {
  uint16_t operand_length = 0;
  const uint16_t at = FindSprm(sprmTDefTable, grpprl, length, 1, &operand_length);
  // Three bytes are the least that holds the count word and the cell count, both of which are read
  // next.
  if (at == kSprmNotFound || operand_length < 3) return false;
  row->at = at;
  row->cb = Get16(grpprl + at + 2);
  row->itc_mac = grpprl[at + 4];
  row->boundaries = at + 5u;
  row->end = at + 2u + operand_length;
  // n cells have n + 1 boundaries of 2 bytes. For two cells the descriptors start at at + 11 and
  // the sprm ends at at + 51, which gives 40 / 20 = 2 stored descriptors.
  row->cells = row->boundaries + 2u * (row->itc_mac + 1u);
  if (row->cells > row->end) return false;  // boundaries past the operand
  row->stored_cells = (row->end - row->cells) / kTc80Size;
  return true;
}

int16_t Boundary(const uint8_t* grpprl, const RowDefinition& row, uint32_t i) {
  return static_cast<int16_t>(Get16(grpprl + row.boundaries + 2 * i));
}
void SetBoundary(uint8_t* grpprl, const RowDefinition& row, uint32_t i, int32_t value) {
  WriteLE16(static_cast<uint16_t>(value), grpprl + row.boundaries + 2 * i);
}
void SetCb(uint8_t* grpprl, const RowDefinition& row, int32_t delta) {
  // Adds to the count FindRow read, not to the one now in the buffer, so an edit must call this
  // once with its total change.
  WriteLE16(static_cast<uint16_t>(row.cb + delta), grpprl + row.at + 2);
}

// Cell range of an operand, clamped to the row.
void CellRange(const RowDefinition& row, uint8_t first, uint8_t lim, uint32_t* f, uint32_t* l) {
  *f = std::min<uint32_t>(first, row.itc_mac);
  *l = std::min<uint32_t>(std::max(lim, first), row.itc_mac);
}

// Finds a cell array (a variable sprm) of the PAPX: its opcode's offset and entry count.
bool FindArray(const uint8_t* grpprl, uint16_t length, uint16_t opcode, uint16_t entry_size,
               uint16_t* at, uint16_t* count) {
  uint16_t operand_length = 0;
  *at = FindSprm(opcode, grpprl, length, 1, &operand_length);
  // A result of false means that the array is absent or has no length byte; count is set only on
  // success.
  if (*at == kSprmNotFound || operand_length < 1) return false;
  *count = static_cast<uint16_t>(grpprl[*at + 2] / entry_size);
  return true;
}

const uint8_t kDefaultShd80[2] = {0, 0};
const uint8_t kDefaultShd[10] = {0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0};
const uint8_t kDefaultColour[4] = {0, 0, 0, 0xFF};

// An array with one entry per cell, kept in a sprm of its own beside the row definition. entry is
// what a cell gets when nothing else is known about it.
struct CellArray {
  uint16_t opcode;
  uint16_t size;
  const uint8_t* entry;
};
// Inserting and deleting cells must go through all of these, or the entries behind the change
// would belong to the wrong cells.
const CellArray kCellArrays[6] = {
    {sprmTDefTableShd80, 2, kDefaultShd80}, {sprmTDefTableShd, 10, kDefaultShd},
    {sprmTBrcTopCv, 4, kDefaultColour},     {sprmTBrcLeftCv, 4, kDefaultColour},
    {sprmTBrcBottomCv, 4, kDefaultColour},  {sprmTBrcRightCv, 4, kDefaultColour}};

QRESULT TableInsert(const uint8_t* op, uint8_t* grpprl, uint16_t* length, uint16_t capacity) {
  RowDefinition row;
  if (!FindRow(grpprl, *length, &row)) return kOk;
  // An index past the row's end is cut to the cell count, so the new cells are appended.
  const uint32_t itc = std::min<uint32_t>(op[0], row.itc_mac);
  const uint32_t ctc = op[1];
  const int32_t dxa = static_cast<int16_t>(Get16(op + 2));
  if (ctc == 0) return kOk;
  if (row.itc_mac + ctc > kMaxCells) return docErrTooManyCells;
  // With fewer stored descriptors than itc there is no place among them for the new ones. The row
  // then gains boundaries only, and LocateCellDescriptor pads the descriptors when one is needed.
  const bool with_cells = row.stored_cells >= itc;
  const uint32_t grow = 2 * ctc + (with_cells ? kTc80Size * ctc : 0);
  // Checked for both gaps together, so that the two Resize calls below need no check of their own
  // and the row is not left half widened.
  if (uint32_t{*length} + grow > capacity) return generalErrBufferTooSmall;
  // Later boundaries move by the inserted width; the new ones follow boundary itc.
  const int32_t base = Boundary(grpprl, row, itc);
  // Inserting one cell of 500 at index 1 into the boundaries 0, 1000, 2000 first moves 2000 to
  // 2500 and then puts 1500 behind 1000: 0, 1000, 1500, 2500.
  for (uint32_t i = itc + 1; i <= row.itc_mac; ++i) {
    SetBoundary(grpprl, row, i, Boundary(grpprl, row, i) + static_cast<int32_t>(ctc) * dxa);
  }
  const uint32_t insert_at = row.boundaries + 2 * (itc + 1);
  Resize(grpprl, length, capacity, insert_at, static_cast<int32_t>(2 * ctc));
  for (uint32_t k = 0; k < ctc; ++k) {
    WriteLE16(static_cast<uint16_t>(base + static_cast<int32_t>(k + 1) * dxa),
              grpprl + insert_at + 2 * k);
  }
  if (with_cells) {
    // row.cells is the offset from before the boundaries were inserted, so their 2 * ctc bytes are
    // added.
    const uint32_t cells_at = row.cells + 2 * ctc + kTc80Size * itc;
    Resize(grpprl, length, capacity, cells_at, static_cast<int32_t>(kTc80Size * ctc));
    std::memset(grpprl + cells_at, 0, kTc80Size * ctc);
  }
  grpprl[row.at + 4] = static_cast<uint8_t>(row.itc_mac + ctc);
  SetCb(grpprl, row, static_cast<int32_t>(grow));
  // The offsets in row are not used from here on: an array that lies in front of the row
  // definition moves it when it grows.
  for (const CellArray& a : kCellArrays) {
    QRESULT result = InsertCellEntries(grpprl, length, capacity, a.opcode, a.entry, a.size,
                                       static_cast<uint16_t>(itc), static_cast<uint16_t>(ctc));
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT TableDelete(const uint8_t* op, uint8_t* grpprl, uint16_t* length, uint16_t capacity) {
  RowDefinition row;
  if (!FindRow(grpprl, *length, &row)) return kOk;
  uint32_t first = 0, lim = 0;
  CellRange(row, op[0], op[1], &first, &lim);
  const uint32_t n = lim - first;
  if (n == 0) return kOk;
  // The cells' descriptors, then the boundaries behind the first removed cell's start.
  int32_t shrink = 0;
  if (row.stored_cells > first) {
    // Some of the removed cells may have no stored descriptor; only those that exist are cut out.
    const uint32_t cells = std::min(n, row.stored_cells - first);
    // Descriptors go before boundaries because they lie behind them, so row.boundaries and
    // row.cells are still right for both cuts.
    Resize(grpprl, length, capacity, row.cells + kTc80Size * (first + cells),
           -static_cast<int32_t>(kTc80Size * cells));
    shrink += static_cast<int32_t>(kTc80Size * cells);
  }
  // Boundaries first + 1 to first + n go and the later ones keep their positions. Removing cell 1
  // from 0, 1000, 2000, 3000 leaves 0, 1000, 3000.
  Resize(grpprl, length, capacity, row.boundaries + 2 * (first + 1 + n),
         -static_cast<int32_t>(2 * n));
  shrink += static_cast<int32_t>(2 * n);
  grpprl[row.at + 4] = static_cast<uint8_t>(row.itc_mac - n);
  SetCb(grpprl, row, -shrink);
  for (const CellArray& a : kCellArrays) {
    QRESULT result = DeleteCellEntries(grpprl, length, a.opcode, a.size,
                                       static_cast<uint16_t>(first), static_cast<uint16_t>(n));
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT TableDxaCol(const uint8_t* op, uint8_t* grpprl, uint16_t length) {
  RowDefinition row;
  if (!FindRow(grpprl, length, &row)) return kOk;
  uint32_t first = 0, lim = 0;
  CellRange(row, op[0], op[1], &first, &lim);
  const int32_t dxa = static_cast<int16_t>(Get16(op + 2));
  const int32_t start = Boundary(grpprl, row, first);
  // How far the end of the range will move, worked out before the loop overwrites boundary lim.
  const int32_t change =
      (start + static_cast<int32_t>(lim - first) * dxa) - Boundary(grpprl, row, lim);
  for (uint32_t i = first + 1; i <= lim; ++i) {
    SetBoundary(grpprl, row, i, start + static_cast<int32_t>(i - first) * dxa);
  }
  // Cells behind the range keep their widths and shift along. Width 600 for cells 0 and 1 of 0,
  // 1000, 2000, 3000 gives 0, 600, 1200, and the last boundary moves by -800 to 2200.
  for (uint32_t i = lim + 1; i <= row.itc_mac; ++i) {
    SetBoundary(grpprl, row, i, Boundary(grpprl, row, i) + change);
  }
  return kOk;
}

// Calls edit(descriptor) for the cells first..lim - 1 (descriptors padded up to itcMac).
template <class Edit>
QRESULT EditCells(uint8_t* grpprl, uint16_t* length, uint16_t capacity, uint8_t first, uint8_t lim,
                  Edit edit) {
  uint16_t itc_mac = 0, position = 0;
  QRESULT result = LocateCellDescriptor(grpprl, length, capacity, first, lim, &itc_mac, &position);
  // No row, or a first cell past its end, is not an error: there is nothing to edit and the result
  // is kOk.
  if (result != kOk || position == kSprmNotFound) return result;
  const uint32_t l = std::min<uint32_t>(lim, itc_mac);
  // The second argument counts from the first edited cell, not from the row's start; the merge
  // operation uses it to single out its first cell.
  for (uint32_t i = first; i < l; ++i) edit(grpprl + position + kTc80Size * (i - first), i - first);
  return kOk;
}

void SetFlags(uint8_t* tc, uint16_t clear, uint16_t set) {
  WriteLE16(static_cast<uint16_t>((Get16(tc) & ~clear) | set), tc);
}

uint8_t ColourToIco(const uint8_t* colorref) {
  // The flag byte 0xFF marks an automatic colour, whose index is 0 whatever the other three bytes
  // say.
  if (colorref[3] == 0xFF) return 0;  // automatic
  return static_cast<uint8_t>(
      RgbToIco(uint32_t{colorref[0]} << 16 | uint32_t{colorref[1]} << 8 | colorref[2]));
}

QRESULT TableSetBorders(const uint8_t* op, uint16_t operand_length, bool brc80, uint8_t* grpprl,
                        uint16_t* length, uint16_t capacity) {
  // cb, itcFirst, itcLim, the borders to apply, the border.
  const uint32_t needed = brc80 ? 8 : 12;
  // The length includes the leading length byte; a shorter operand is ignored, since all its
  // fields are read below.
  if (operand_length < needed) return kOk;
  const uint8_t first = op[1], lim = op[2], which = op[3];
  uint8_t border[4];
  if (brc80) {
    CopyBytes(border, op + 4, 4);
  } else {
    // Squeezes the longer border into the descriptor's four bytes: the first two are taken over,
    // the full colour shrinks to an index, and byte 10 comes last.
    border[0] = op[8];
    border[1] = op[9];
    border[2] = ColourToIco(op + 4);
    border[3] = op[10];
  }
  QRESULT result = EditCells(grpprl, length, capacity, first, lim, [&](uint8_t* tc, uint32_t) {
    for (int b = 0; b < 4; ++b) {
      // Bits 0 to 3 of which stand for top, left, bottom and right; a side whose bit is clear
      // keeps its border.
      if (which & (1 << b)) CopyBytes(tc + kTc80BorderOffsets[b], border, 4);
    }
  });
  // The short form carries only a colour index, so it has nothing to put into the arrays of full
  // colours.
  if (result != kOk || brc80) return result;
  RowDefinition row;
  if (!FindRow(grpprl, *length, &row)) return kOk;
  for (int b = 0; b < 4 && result == kOk; ++b) {
    if (which & (1 << b)) {
      // Keeps the exact colour that the index in the descriptor lost; op + 4 is still the original
      // COLORREF.
      result = SetCellEntries(grpprl, length, capacity, row.itc_mac, first, lim,
                              kBorderColourArrays[b], 4, kDefaultColour, op + 4);
    }
  }
  return result;
}

// Appends a count word and a grpprl at the even end of the Data stream: its offset.
QRESULT AppendBlock(IQrnStream* data, const uint8_t* grpprl, uint32_t length, uint32_t* offset) {
  uint32_t size = 0;
  QRESULT result = data->GetSize(&size);
  if (result == kOk) result = data->Seek(static_cast<int32_t>(size), 0);
  uint32_t written = 0;
  // Blocks start at even offsets: a stream of 7 bytes gets one zero byte and the block begins at
  // 8.
  if (result == kOk && (size & 1)) {
    const uint8_t pad = 0;
    result = data->Write(1, &pad, &written);
    ++size;
  }
  uint8_t count_word[2];
  // The count is a 16-bit word that ReadDataStreamBlock reads back, so a block may be at most
  // 65535 bytes long. The offset set at the end is meaningful only when the result is kOk.
  WriteLE16(length, count_word);
  if (result == kOk) result = data->Write(2, count_word, &written);
  if (result == kOk && length != 0) result = data->Write(length, grpprl, &written);
  *offset = size;
  return result;
}

}  // namespace

// ---- Editing ----

uint16_t FindSprm(uint16_t opcode, const uint8_t* grpprl, uint16_t length, uint8_t skip_istd,
                  uint16_t* operand_length) {
  uint16_t found = kSprmNotFound;
  if (operand_length != nullptr) *operand_length = 0;
  // Skips the two-byte style index at the head of a PAPX, which would otherwise be taken for an
  // opcode. The offset found still counts from the start of the grpprl.
  ForSprms(grpprl, length, skip_istd ? 2 : 0, [&](const Sprm& s) {
    if (s.opcode != opcode) return true;
    found = s.at;
    if (operand_length != nullptr) *operand_length = static_cast<uint16_t>(s.size - 2);
    return false;
  });
  return found;
}

QRESULT SetSprm(uint16_t opcode, const uint8_t* operand, uint16_t operand_length, uint8_t* grpprl,
                uint16_t* length, uint8_t skip_istd) {
  // 0xFFFF stands in for the real capacity, so the caller must make sure that the buffer has room
  // for the added bytes.
  return SetSprmIn(opcode, operand, operand_length, grpprl, length, 0xFFFF, skip_istd);
}

QRESULT RemoveSprm(uint16_t opcode, uint8_t* grpprl, uint16_t* length, uint8_t skip_istd,
                   uint8_t all) {
  for (;;) {
    uint16_t operand_length = 0;
    const uint16_t at = FindSprm(opcode, grpprl, *length, skip_istd, &operand_length);
    if (at == kSprmNotFound) return kOk;
    // Resize removes bytes in front of its position, hence the position behind the operand. The
    // current length is enough capacity, since the grpprl only shrinks.
    Resize(grpprl, length, *length, at + 2u + operand_length, -(2 + int32_t{operand_length}));
    // With all set, the search starts again from the front until no copy is left.
    if (!all) return kOk;
  }
}

uint16_t FindParagraphStyleSprm(const uint8_t* papx, uint16_t length) {
  const uint16_t at = FindSprm(sprmPIstd, papx, length, 1, nullptr);
  // Without the sprm the answer is 2, the position right behind the style index, and not
  // kSprmNotFound.
  return at == kSprmNotFound ? 2 : at;
}

void ScanListSprms(ISprmInfoProvider* provider, const uint8_t* grpprl, uint16_t length,
                   uint16_t* ilfo, uint8_t* ilvl) {
  *ilfo = 0;
  *ilvl = 0;
  // The walk starts at offset 0, so the grpprl must come without a style index. It never stops
  // early, so the last of several list sprms counts.
  ForSprms(grpprl, length, 0, [&](const Sprm& s) {
    if (s.opcode == sprmPIlfo) *ilfo = Get16(grpprl + s.at + 2);
    if (s.opcode == sprmPIlvl) *ilvl = grpprl[s.at + 2];
    return true;
  });
  const uint32_t overrides = provider != nullptr ? provider->GetListOverrideCount() : 0;
  // A list that does not exist takes the level down with it, so callers do not see a level without
  // a list. Without a provider any index above 0 counts as missing.
  if (*ilfo == 0x07FF || *ilfo > overrides) {
    *ilfo = 0;
    *ilvl = 0;
  }
}

QRESULT CopyTableNestingSprms(const uint8_t* grpprl, uint16_t length, uint8_t inner, uint8_t* out,
                              uint16_t* out_length) {
  Writer w{out};
  ForSprms(grpprl, length, 0, [&](const Sprm& s) {
    // The in-table mark is copied in any case, the inner-cell mark only when inner is 0.
    if (s.opcode == sprmPFInTable || (s.opcode == sprmPFInnerTableCell && !inner)) {
      CopyBytes(out + w.length, grpprl + s.at, s.size);
      w.length += s.size;
    } else if (s.opcode == sprmPItap) {
      uint32_t itap = ReadLE32(grpprl + s.at + 2);
      // With inner set the depth drops by one but not below 1: 3 becomes 2, and 1 stays 1.
      if (inner && itap > 1) --itap;
      w.U16(sprmPItap);
      w.U32(itap);
    }
    return true;
  });
  *out_length = static_cast<uint16_t>(w.length);
  return kOk;
}

QRESULT MergeGrpprl(const uint8_t* stored, uint16_t stored_length, const uint8_t* added,
                    uint16_t added_length, uint8_t* out, uint16_t* out_length,
                    const uint16_t* removals, uint16_t removal_count) {
  CopyBytes(out, stored, stored_length);
  uint16_t length = stored_length;
  *out_length = length;
  // The properties behind this sprm lie in the Data stream, where this function cannot replace
  // them, so the merge is refused. out already holds a plain copy of stored.
  if (FindSprm(sprmPHugePapx, out, length, 0, nullptr) != kSprmNotFound) return docErrHugeMerge;
  for (uint16_t i = 0; removals != nullptr && i < removal_count; ++i) {
    RemoveSprm(removals[i], out, &length, 0, 1);
  }
  ForSprms(added, added_length, 0, [&](const Sprm& s) {
    // Every earlier copy of an added opcode is taken out, so the block appended at the end
    // decides: stored A, B with an added B' gives A, B'.
    RemoveSprm(s.opcode, out, &length, 0, 1);
    return true;
  });
  // A stray byte the walk could not take.
  uint32_t walked = 0;
  // Measures the whole sprms left in out. A single byte behind them has to go, or it would be read
  // as the first half of the first added opcode.
  ForSprms(out, length, 0, [&](const Sprm& s) {
    walked = s.at + s.size;
    return true;
  });
  if (length == walked + 1) --length;
  // out needs room for stored_length + added_length bytes; nothing here checks it.
  CopyBytes(out + length, added, added_length);
  *out_length = static_cast<uint16_t>(length + added_length);
  return kOk;
}

// ---- Builders ----

QRESULT BuildCharacterGrpprl(DCharFormat* format, ISprmInfoProvider* provider, uint8_t* out,
                             uint16_t* length, uint16_t* removals, uint16_t* removal_count) {
  QRESULT result = kOk;
  Writer w{out};
  // The name is turned into an index first and recorded in the caller's format, so the font sprms
  // below treat both kinds of request alike.
  if (format->IsSpecified(kCharFontName)) {
    uint16_t index = 0;
    // A failure is kept and returned at the end, but the rest of the grpprl is still built and its
    // length set.
    result = provider != nullptr ? provider->GetFontIndex(format->font_name_, &index)
                                 : generalErrNotInitialized;
    if (result == kOk) {
      format->font_index_ = index;
      format->SetSpecified(kCharFontIndex, true);
    }
  }
  if (format->IsSpecified(kCharSize)) {
    // In half points, so the range is 1 to 1638 points.
    w.Sprm16(sprmCHps, static_cast<uint16_t>(std::clamp<uint32_t>(format->size_, 2, 3276)));
  }
  if (format->IsSpecified(kCharFontIndex)) {
    w.Sprm16(sprmCRgFtc0, format->font_index_);
    if (format->explicit_font_) {
      w.Sprm16(sprmCRgFtc2, format->font_index_);
      w.Sprm8(sprmCIdctHint, 0);
    }
  }
  const struct {
    uint32_t attribute;
    uint16_t opcode;
    uint8_t value;
  } toggles[] = {{kCharBold, sprmCFBold, format->bold_},
                 {kCharItalic, sprmCFItalic, format->italic_},
                 {kCharStrike, sprmCFStrike, format->strike_},
                 {kCharSmallCaps, sprmCFSmallCaps, format->small_caps_},
                 {kCharAllCaps, sprmCFCaps, format->all_caps_},
                 {kCharDoubleStrike, sprmCDStrike, format->double_strike_}};
  for (const auto& t : toggles) {
    // The value is brought down to 0 or 1, because other operands have a meaning of their own for
    // these sprms: 0x81 would invert the flag.
    if (format->IsSpecified(t.attribute)) w.Sprm8(t.opcode, t.value != 0 ? 1 : 0);
  }
  // Superscript and subscript share one sprm, so either attribute writes the whole state; a
  // vertical_ other than 1 or 2 writes 0, the normal position.
  if (format->IsSpecified(kCharSuperscript) || format->IsSpecified(kCharSubscript)) {
    w.Sprm8(sprmCIss, format->vertical_ == 1 ? 1 : format->vertical_ == 2 ? 2 : 0);
  }
  if (format->IsSpecified(kCharUnderline)) w.Sprm8(sprmCKul, format->underline_);
  if (format->IsSpecified(kCharColour)) {
    // The index has to come before the exact colour: applying the index resets the exact colour in
    // the record.
    w.Sprm8(sprmCIco, static_cast<uint8_t>(RgbToIco(format->colour_)));
    w.U16(sprmCCv);
    w.ColorRef(format->colour_);
  }
  if (format->IsSpecified(kCharShading)) {
    uint32_t highlight = 0, foreground = 0, background = 0;
    uint16_t pattern = 0;
    format->GetShading(&highlight, &foreground, &background, &pattern);
    if (highlight == kNoHighlight) {
      // No highlight is expressed by the absence of the sprm, so any stored one must be removed.
      AddRemoval(removals, removal_count, sprmCHighlight);
    } else {
      w.Sprm8(sprmCHighlight, static_cast<uint8_t>(RgbToIco(highlight)));
    }
    // Five bits of foreground index, five of background and the pattern above them: foreground 1,
    // background 7 and pattern 2 give 0x08E1. The exact colours follow in the longer sprm.
    w.Sprm16(sprmCShd80, static_cast<uint16_t>(RgbToIco(foreground) | RgbToIco(background) << 5 |
                                               uint32_t{pattern} << 10));
    w.U16(sprmCShd);
    // The length byte: two colours of 4 bytes and the pattern word.
    w.U8(10);
    w.ColorRef(foreground);
    w.ColorRef(background);
    w.U16(pattern);
  }
  *length = static_cast<uint16_t>(w.length);
  return result;
}

QRESULT BuildParagraphGrpprl(const DParaFormat& format, uint8_t* out, uint16_t* length,
                             uint16_t* removals, uint16_t* removal_count) {
  Writer w{out};
  if (format.IsSpecified(kParaAlignment) && format.alignment_ <= 4) {
    // Alignment and indents are written in both the older and the newer form, with the same value,
    // so a reader of either finds it.
    w.Sprm8(sprmPJc80, static_cast<uint8_t>(format.alignment_));
    w.Sprm8(sprmPJc, static_cast<uint8_t>(format.alignment_));
  }
  if (format.IsSpecified(kParaRightIndent)) {
    const uint16_t right = static_cast<uint16_t>(ClampIndent(format.right_indent_));
    w.Sprm16(sprmPDxaRight80, right);
    w.Sprm16(sprmPDxaRight, right);
  }
  // Read as signed, so that it can be negated below for the first line.
  const int64_t hanging = static_cast<int32_t>(format.hanging_);
  if (format.IsSpecified(kParaLeftIndent) || format.IsSpecified(kParaHanging)) {
    // The left indent applies to the lines after the first, so the hanging part is added here and
    // taken back for the first line. Left 720 and hanging 360 give 1080 and -360.
    const uint16_t left =
        static_cast<uint16_t>(ClampIndent(int64_t{format.left_indent_} + hanging));
    w.Sprm16(sprmPDxaLeft80, left);
    w.Sprm16(sprmPDxaLeft, left);
  }
  if (format.IsSpecified(kParaHanging) || format.IsSpecified(kParaFirstLine)) {
    // A hanging indent takes precedence over a first-line indent, as both are stored in the same
    // sprm.
    const int64_t first = hanging != 0 ? -hanging : static_cast<int32_t>(format.first_line_);
    const uint16_t value = static_cast<uint16_t>(ClampIndent(first));
    w.Sprm16(sprmPDxaLeft180, value);
    w.Sprm16(sprmPDxaLeft1, value);
  }
  if (format.IsSpecified(kParaSpaceBefore)) {
    w.Sprm16(sprmPDyaBefore, ClampSpace(format.space_before_));
    // A stored automatic-spacing sprm would compete with the explicit value, so it is listed for
    // removal.
    AddRemoval(removals, removal_count, sprmPFDyaBeforeAuto);
  }
  if (format.IsSpecified(kParaSpaceAfter)) {
    w.Sprm16(sprmPDyaAfter, ClampSpace(format.space_after_));
    AddRemoval(removals, removal_count, sprmPFDyaAfterAuto);
  }
  if (format.IsSpecified(kParaLineSpacing)) {
    uint32_t value = 0;
    uint8_t exact = 0, at_least = 0;
    format.GetLineSpacing(&value, &exact, &at_least);
    const int32_t v = static_cast<int32_t>(std::clamp<uint32_t>(value, 2, 31680));
    w.U16(sprmPDyaLine);
    if (!exact && !at_least) {
      // Flag 1 marks a multiple of the line height. Flag 0 marks a height, negative when exact and
      // positive when it is a minimum: exactly 240 is written as 0xFF10.
      w.U16(static_cast<uint16_t>(v));
      w.U16(1);
    } else {
      w.U16(static_cast<uint16_t>(exact ? -v : v));
      w.U16(0);
    }
  }
  if (format.IsSpecified(kParaListLevel)) {
    // The format counts levels from 1 to 9, the sprm from 0 to 8.
    w.Sprm8(sprmPIlvl, static_cast<uint8_t>(std::clamp<uint32_t>(format.list_level_, 1, 9) - 1));
  }
  if (format.IsSpecified(kParaList)) w.Sprm16(sprmPIlfo, static_cast<uint16_t>(format.list_));
  *length = static_cast<uint16_t>(w.length);
  return kOk;
}

QRESULT BuildTableParagraphGrpprl(uint16_t itap, uint8_t* out, uint16_t* length) {
  Writer w{out};
  // Style index 0, so the result is a PAPX and must be searched with the style index skipped.
  w.U16(0);
  w.Sprm8(sprmPFInTable, 1);
  w.U16(sprmPItap);
  w.U32(itap);
  if (itap > 1) w.Sprm8(sprmPFInnerTableCell, 1);
  *length = static_cast<uint16_t>(w.length);
  return kOk;
}

QRESULT BuildNewRowGrpprl(ISprmInfoProvider* provider, uint16_t itap, uint16_t cells, int32_t left,
                          int32_t right, uint8_t* out, uint16_t* length) {
  // A row of no cells has no width to share; more than 64 cannot be defined.
  if (cells == 0) return generalErrInvalidParameter;
  if (cells > kMaxCells) return docErrTooManyCells;
  // The row is assembled aside because its final form is known only at the end:
  // StoreParagraphGrpprl copies it to out or moves it to the Data stream.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kNewRowBufferSize]);
  if (buffer == nullptr) return modelErrOutOfMemory;
  Writer w{buffer.get()};
  w.U16(0);
  w.Sprm8(sprmPFInTable, 1);
  w.Sprm8(sprmPFTtp, 1);
  w.U16(sprmPItap);
  w.U32(itap);
  if (itap > 1) {
    w.Sprm8(sprmPFInnerTableCell, 1);
    w.Sprm8(sprmPFInnerTtp, 1);
  }
  w.Sprm16(sprmTDxaGapHalf, 108);
  w.U16(sprmTTableBorders80);
  // The length byte for six borders of four bytes.
  w.U8(24);
  for (int i = 0; i < 6; ++i) {
    w.U16(0x0104);
    w.U16(0);
  }
  // This value in left or right asks for the default edge.
  constexpr int32_t kNotGiven = 0x7FFE;
  const int32_t first = left == kNotGiven ? -108 : 5;
  const int32_t left_value = left == kNotGiven ? 0 : left;
  const int32_t edge = right == kNotGiven ? 8748 : right - left_value - 226;
  // With neither edge given, four cells share 8748 + 108 = 8856 twips, 2214 each, so the
  // boundaries are -108, 2106, 4320, 6534 and 8748.
  int32_t width = (edge - first) / cells;
  const bool raised = width < 236;
  // Cells are never narrower than this, so a row of many cells may run past the edge asked for.
  if (raised) width = 236;
  w.U16(sprmTDefTable);
  // One less than the operand, count word included: 2 + 1 + 2 * (cells + 1) + 20 * cells is 22 *
  // cells + 5.
  w.U16(static_cast<uint16_t>(22 * cells + 4));
  w.U8(static_cast<uint8_t>(cells));
  for (uint32_t i = 0; i <= cells; ++i) {
    // The last boundary is the edge itself, so the last cell takes what the division left over.
    // With five cells of 1771 the last becomes 1772. After raising the width the edge no longer
    // applies.
    const int32_t b = (i == cells && !raised) ? edge : first + static_cast<int32_t>(i) * width;
    w.U16(static_cast<uint16_t>(b));
  }
  std::memset(buffer.get() + w.length, 0, kTc80Size * cells);
  w.length += kTc80Size * cells;
  w.U16(sprmTCellPaddingDefault);
  // The 6 is the length byte and covers the four bytes written after it and the word that follows.
  for (uint8_t b : {6, 0, 1, 0x0A, 3}) w.U8(b);
  w.U16(108);
  return StoreParagraphGrpprl(provider, 1, buffer.get(), static_cast<uint16_t>(w.length), out,
                              length);
}

QRESULT StoreParagraphGrpprl(ISprmInfoProvider* provider, uint8_t has_istd, const uint8_t* grpprl,
                             uint16_t length, uint8_t* out, uint16_t* out_length) {
  // The threshold applies to the grpprl with its style index, so 2 is added when the caller passes
  // none.
  const uint32_t size = uint32_t{length} + (has_istd ? 0 : 2);
  if (size < kHugePapxThreshold) {
    CopyBytes(out, grpprl, length);
    *out_length = length;
    return kOk;
  }
  IQrnStream* data = provider != nullptr ? provider->FindDataStream() : nullptr;
  // Prefers the stream that is already open and opens it only when a block must really be written.
  if (data == nullptr && provider != nullptr) data = provider->GetDataStream();
  if (data == nullptr) return modelErrOutOfMemory;
  const uint32_t skip = has_istd ? 2 : 0;
  uint32_t offset = 0;
  // The style index stays out of the block and is written in front of the sprm instead, giving the
  // 8-byte form that UpdateRowCellFlags recognises.
  QRESULT result = AppendBlock(data, grpprl + skip, length - skip, &offset);
  if (result != kOk) return result;
  Writer w{out};
  if (has_istd) w.U16(Get16(grpprl));
  w.U16(sprmPHugePapx);
  w.U32(offset);
  *out_length = static_cast<uint16_t>(w.length);
  return kOk;
}

// ---- Data stream and tables ----

namespace {

// The edits are in place and never grow the grpprl.
QRESULT CopyBlocks(ISprmInfoProvider* provider, uint16_t* length, uint8_t* grpprl,
                   uint8_t continue_merge, uint8_t clear_merge, uint32_t depth) {
  // Blocks can name themselves or one another, so a chain deeper than the limit is reported as bad
  // data instead of being followed without end.
  if (depth > kMaximumBlockNesting) return modelErrBadData;
  QRESULT result = kOk;
  ForSprms(grpprl, *length, 0, [&](const Sprm& s) {
    uint8_t* operand = grpprl + s.at + 2;
    if ((s.opcode == sprmPHugePapx || s.opcode == sprmPTableProps) && s.size == 6) {
      IQrnStream* data = provider != nullptr ? provider->GetDataStream() : nullptr;
      if (data == nullptr) {
        result = modelErrOutOfMemory;
        return false;
      }
      std::vector<uint8_t> block;
      // The block is copied rather than shared, so later changes to the copy do not reach the
      // paragraph it came from.
      result = ReadDataStreamBlock(data, ReadLE32(operand), &block);
      if (result != kOk) return false;
      uint16_t block_length = static_cast<uint16_t>(block.size());
      // Blocks named inside this one are copied first, so that the bytes appended next already
      // contain the new offsets.
      result =
          CopyBlocks(provider, &block_length, block.data(), continue_merge, clear_merge, depth + 1);
      uint32_t offset = 0;
      if (result == kOk) result = AppendBlock(data, block.data(), block_length, &offset);
      if (result != kOk) return false;
      // The offset is overwritten in place, and only after everything it stands for has been
      // written.
      WriteLE32(offset, operand);
    } else if (s.opcode == sprmTDefTable && (continue_merge || clear_merge) && s.size >= 5) {
      const uint32_t itc_mac = operand[2];
      const uint32_t cells_at = 3 + 2 * (itc_mac + 1);
      // Stops at the last whole descriptor; a shortened one at the end is not touched.
      for (uint32_t at = cells_at; at + kTc80Size <= s.size - 2; at += kTc80Size) {
        const uint16_t flags = Get16(operand + at);
        // 0x40 marks the cell that starts a vertical merge and 0x20 its membership. Dropping 0x40
        // alone (0x60 to 0x20) makes the cell continue the one above; dropping both ends the
        // merge.
        if (flags & 0x40) SetFlags(operand + at, clear_merge ? 0x60 : 0x40, 0);
      }
    } else if (s.opcode == sprmTVertMerge && s.size >= 5 && operand[2] == 3) {
      // The same change in the separate merge sprm, where 3 is a start, 1 a continuation and 0 no
      // merge.
      if (continue_merge) {
        operand[2] = 1;
      } else if (clear_merge) {
        operand[2] = 0;
      }
    }
    return true;
  });
  return result;
}

uint16_t CellFlags(const TapRecord& row, uint32_t cell) {
  // The cell index may come straight from an operand, so one past the record's cells reads as no
  // flags.
  if (cell >= kMaxCells) return 0;
  return Get16(row.bytes + kTapCells + kTc80Size * cell);
}

}  // namespace

QRESULT CopyDataStreamGrpprls(ISprmInfoProvider* provider, uint16_t* length, uint8_t* grpprl,
                              uint8_t continue_merge, uint8_t clear_merge) {
  // The walk starts at offset 0, so the grpprl must be passed without its style index. Its length
  // stays the same, since only operands change.
  return CopyBlocks(provider, length, grpprl, continue_merge, clear_merge, 0);
}

QRESULT UpdateRowCellFlags(ISprmInfoProvider* provider, const TapRecord* row, const uint8_t* papx,
                           uint16_t length, uint8_t* copy, uint16_t* copy_length,
                           uint16_t copy_capacity, uint8_t* huge, uint32_t* offset,
                           uint8_t* has_table_props, uint32_t* table_props) {
  *huge = 0;
  *offset = 0;
  *has_table_props = 0;
  *table_props = 0;
  if (length > copy_capacity) return generalErrBufferTooSmall;
  CopyBytes(copy, papx, length);
  *copy_length = length;
  // This is the form StoreParagraphGrpprl writes: style index, opcode, offset. The copy gets the
  // block's sprms in its place, so that the walk below can edit them.
  if (length >= 8 && Get16(papx + 2) == sprmPHugePapx) {
    IQrnStream* data = provider != nullptr ? provider->GetDataStream() : nullptr;
    if (data == nullptr) return docErrNoHugeProperties;
    std::vector<uint8_t> block;
    const uint32_t at = ReadLE32(papx + 4);
    QRESULT result = ReadDataStreamBlock(data, at, &block);
    if (result != kOk) return result;
    if (block.size() + 2 > copy_capacity) return generalErrBufferTooSmall;
    // Written behind the style index that was already copied from papx.
    CopyBytes(copy + 2, block.data(), block.size());
    *copy_length = static_cast<uint16_t>(block.size() + 2);
    *huge = 1;
    *offset = at;
  }
  // Works on the caller's copy; the Data stream is not written. For an expanded block the returned
  // offset says where it came from.
  ForSprms(copy, *copy_length, 2, [&](const Sprm& s) {
    uint8_t* operand = copy + s.at + 2;
    if (s.opcode == sprmPTableProps && s.size == 6) {
      *has_table_props = 1;
      *table_props = ReadLE32(operand);
    } else if (s.opcode == sprmTDefTable && row != nullptr && s.size >= 5) {
      const uint32_t itc_mac = operand[2];
      const uint32_t cells_at = 3 + 2 * (itc_mac + 1);
      uint32_t cell = 0;
      for (uint32_t at = cells_at; at + kTc80Size <= s.size - 2 && cell < itc_mac;
           at += kTc80Size) {
        // Replaces the whole flags word of each stored descriptor, not just the merge bits, with
        // the one in the row record.
        WriteLE16(CellFlags(*row, cell++), operand + at);
      }
    }
    return true;
  });
  return kOk;
}

QRESULT UpdateHugeVertMerge(ISprmInfoProvider* provider, const TapRecord& row, uint32_t offset,
                            uint8_t* buffer, uint16_t* length, uint16_t capacity) {
  IQrnStream* data = provider != nullptr ? provider->GetDataStream() : nullptr;
  if (data == nullptr) return docErrNoHugeProperties;
  std::vector<uint8_t> block;
  QRESULT result = ReadDataStreamBlock(data, offset, &block);
  if (result != kOk) return result;
  if (block.size() > capacity) return generalErrBufferTooSmall;
  CopyBytes(buffer, block.data(), block.size());
  *length = static_cast<uint16_t>(block.size());
  // Changes the caller's buffer, which receives the bare block without a style index; writing it
  // back is left to the caller.
  ForSprms(buffer, *length, 0, [&](const Sprm& s) {
    if (s.opcode == sprmTVertMerge && s.size >= 5) {
      const uint16_t flags = CellFlags(row, buffer[s.at + 3]);
      // The reverse of the mapping in ApplyTableOperation: both merge bits give 3, membership
      // alone gives 1, anything else 0.
      buffer[s.at + 4] = (flags & 0x60) == 0x60 ? 3 : (flags & 0x20) ? 1 : 0;
    }
    return true;
  });
  return kOk;
}

// ---- Folding ----

bool IsCumulativeSprm(uint16_t opcode, uint8_t sgc) {
  // Lists the sprms whose effect depends on the value before them, so that Fold does not simply
  // replace an older copy. The whole table group counts, because it is folded into the row
  // definition.
  switch (sgc) {
    case 1:
      return opcode == sprmPIstdPermute || opcode == sprmPIncLvl || opcode == sprmPChgTabs ||
             opcode == sprmPNest80;
    case 2:
      return opcode == sprmCDefault || opcode == sprmCPlain || opcode == sprmCHpsInc ||
             opcode == sprmCHpsPosAdj || opcode == sprmCIstdPermute || opcode == sprmCMajority;
    case 3:
      return opcode == sprmPicScale;
    case 5:
      return true;
    default:
      return false;
  }
}

QRESULT ApplyTableOperation(uint16_t opcode, const uint8_t* operand, uint16_t operand_length,
                            uint8_t* papx, uint16_t* length, uint16_t capacity) {
  // A too short operand makes the operation do nothing and still succeed; this check must precede
  // each operand read.
  auto fixed = [&](uint16_t needed) { return operand_length >= needed; };
  switch (opcode) {
    case sprmTInsert:
      return fixed(4) ? TableInsert(operand, papx, length, capacity) : kOk;
    case sprmTDelete:
      return fixed(2) ? TableDelete(operand, papx, length, capacity) : kOk;
    case sprmTDxaCol:
      return fixed(4) ? TableDxaCol(operand, papx, *length) : kOk;
    case sprmTMerge:
    case sprmTSplit:
      if (!fixed(2)) return kOk;
      return EditCells(papx, length, capacity, operand[0], operand[1],
                       [&](uint8_t* tc, uint32_t k) {
                         // Bit 0 marks the first cell of a horizontal merge and bit 1 the cells
                         // merged into it; a split clears both.
                         SetFlags(tc, 0x03, opcode == sprmTSplit ? 0 : k == 0 ? 1 : 2);
                       });
    case sprmTSetShd80: {
      RowDefinition row;
      if (!fixed(4) || !FindRow(papx, *length, &row)) return kOk;
      // The operand starts directly with the cell range. The longer shading at sprmTSetShd has a
      // length byte first, so its range and value lie one byte further on.
      return SetCellEntries(papx, length, capacity, row.itc_mac, operand[0], operand[1],
                            sprmTDefTableShd80, 2, kDefaultShd80, operand + 2);
    }
    case sprmTSetShd: {
      RowDefinition row;
      if (!fixed(13) || !FindRow(papx, *length, &row)) return kOk;
      return SetCellEntries(papx, length, capacity, row.itc_mac, operand[1], operand[2],
                            sprmTDefTableShd, 10, kDefaultShd, operand + 3);
    }
    case sprmTVertMerge: {
      if (!fixed(3)) return kOk;
      const uint8_t merge = operand[2];
      // Other values do not name a merge state and are ignored.
      if (merge != 0 && merge != 1 && merge != 3) return kOk;
      const uint16_t set = merge == 0 ? 0 : merge == 1 ? 0x20 : 0x60;
      return EditCells(papx, length, capacity, operand[1], static_cast<uint8_t>(operand[1] + 1),
                       [&](uint8_t* tc, uint32_t) { SetFlags(tc, 0x60, set); });
    }
    case sprmTCellWidth: {
      if (!fixed(6)) return kOk;
      const uint8_t fts = operand[3] & 7;
      const uint16_t width = Get16(operand + 4);
      return EditCells(papx, length, capacity, operand[1], operand[2], [&](uint8_t* tc, uint32_t) {
        // The three unit bits go to bits 9 to 11 of the flags word (3 becomes 0x0600), and the
        // width goes into the word behind it.
        SetFlags(tc, 0x0E00, static_cast<uint16_t>(fts << 9));
        WriteLE16(width, tc + 2);
      });
    }
    case sprmTSetBrc80:
      return TableSetBorders(operand, operand_length, true, papx, length, capacity);
    case sprmTSetBrc:
      return TableSetBorders(operand, operand_length, false, papx, length, capacity);
    default:
      return kOk;
  }
}

namespace {

QRESULT Fold(const uint8_t* stored, uint16_t stored_length, const uint8_t* piece,
             uint16_t piece_length, uint8_t* out, uint16_t* out_length, uint16_t capacity,
             bool paragraph) {
  if (stored_length > capacity) return generalErrBufferTooSmall;
  CopyBytes(out, stored, stored_length);
  *out_length = stored_length;
  QRESULT result = kOk;
  // The piece starts with an opcode, while a stored paragraph grpprl starts with its style index;
  // hence the different skip below.
  ForSprms(piece, piece_length, 0, [&](const Sprm& s) {
    // A run takes the character sprms, a paragraph the paragraph and table ones.
    const bool ours = paragraph ? (s.sgc == 1 || s.sgc == 5) : s.sgc == 2;
    if (!ours) return true;
    const uint8_t* operand = piece + s.at + 2;
    const uint16_t operand_length = static_cast<uint16_t>(s.size - 2);
    // A cumulative paragraph or character sprm takes neither branch, so the stored grpprl keeps
    // its value.
    if (!IsCumulativeSprm(s.opcode, s.sgc)) {
      result = SetSprmIn(s.opcode, operand, operand_length, out, out_length, capacity,
                         paragraph ? 1 : 0);
    } else if (paragraph && s.sgc == 5) {
      result = ApplyTableOperation(s.opcode, operand, operand_length, out, out_length, capacity);
      // An operation the row cannot take (past 64 cells) is left out; the fold goes on.
      if (result == docErrTooManyCells) result = kOk;
    }
    // Any other failure ends the walk and is returned, with the sprms folded so far left in out.
    return result == kOk;
  });
  return result;
}

}  // namespace

QRESULT FoldCharacterSprms(const uint8_t* stored, uint16_t stored_length, const uint8_t* piece,
                           uint16_t piece_length, uint8_t* out, uint16_t* out_length,
                           uint16_t capacity) {
  return Fold(stored, stored_length, piece, piece_length, out, out_length, capacity, false);
}

QRESULT FoldParagraphSprms(const uint8_t* stored, uint16_t stored_length, const uint8_t* piece,
                           uint16_t piece_length, uint8_t* out, uint16_t* out_length,
                           uint16_t capacity) {
  return Fold(stored, stored_length, piece, piece_length, out, out_length, capacity, true);
}

// ---- Cell arrays ----

QRESULT InsertCellEntries(uint8_t* grpprl, uint16_t* length, uint16_t capacity, uint16_t opcode,
                          const uint8_t* entry, uint16_t entry_size, uint16_t index,
                          uint16_t count) {
  uint16_t at = 0, entries = 0;
  // Cells past the stored entries have no entry to shift, so an insertion there changes nothing.
  if (!FindArray(grpprl, *length, opcode, entry_size, &at, &entries) || index >= entries)
    return kOk;
  // One sprm of this kind holds the shading of at most 22 cells; an insertion that would pass this
  // leaves the array unchanged.
  if (opcode == sprmTDefTableShd && entries + count > 22) return kOk;
  const uint32_t new_size = uint32_t{grpprl[at + 2]} + uint32_t{count} * entry_size;
  // The length byte cannot hold more: 60 entries of 4 bytes plus 4 new ones would need 256, so the
  // array is left as it is.
  if (new_size > 255) return kOk;
  const uint32_t insert_at = at + 3u + uint32_t{index} * entry_size;
  if (!Resize(grpprl, length, capacity, insert_at, count * entry_size))
    return generalErrBufferTooSmall;
  for (uint32_t i = 0; i < count; ++i)
    CopyBytes(grpprl + insert_at + i * entry_size, entry, entry_size);
  grpprl[at + 2] = static_cast<uint8_t>(new_size);
  return kOk;
}

QRESULT DeleteCellEntries(uint8_t* grpprl, uint16_t* length, uint16_t opcode, uint16_t entry_size,
                          uint16_t index, uint16_t count) {
  uint16_t at = 0, entries = 0;
  if (!FindArray(grpprl, *length, opcode, entry_size, &at, &entries) || index >= entries)
    return kOk;
  // Cut to the entries that exist: 4 entries from index 3 of 5 remove only the last 2.
  const uint32_t n = std::min<uint32_t>(count, entries - index);
  // The position behind the removed entries, since Resize cuts in front of it.
  const uint32_t from = at + 3u + (uint32_t{index} + n) * entry_size;
  Resize(grpprl, length, *length, from, -static_cast<int32_t>(n * entry_size));
  grpprl[at + 2] = static_cast<uint8_t>(grpprl[at + 2] - n * entry_size);
  return kOk;
}

QRESULT SetCellEntries(uint8_t* grpprl, uint16_t* length, uint16_t capacity, uint16_t itc_mac,
                       uint16_t itc_first, uint16_t itc_lim, uint16_t opcode, uint16_t entry_size,
                       const uint8_t* default_entry, const uint8_t* value) {
  // The length byte cannot express more than 255 bytes of entries.
  if (uint32_t{itc_mac} * entry_size > 255) return docErrTooManyCells;
  const uint32_t first = std::min(itc_first, itc_mac);
  // A limit below the first cell makes the range empty rather than negative.
  const uint32_t lim = std::min(std::max(itc_lim, itc_first), itc_mac);
  uint16_t at = 0, entries = 0;  // entries: the stored ones are counted from the length byte
  if (!FindArray(grpprl, *length, opcode, entry_size, &at, &entries)) {
    // The room is checked for the finished array, but only an empty one of 3 bytes is created; the
    // growth below then serves new and short arrays alike.
    const uint32_t size = 3u + uint32_t{itc_mac} * entry_size;
    if (uint32_t{*length} + size > capacity) return generalErrBufferTooSmall;
    at = *length;
    WriteLE16(opcode, grpprl + at);
    grpprl[at + 2] = 0;
    *length = static_cast<uint16_t>(*length + 3);
  }
  const uint32_t old_bytes = grpprl[at + 2];
  const uint32_t stored = old_bytes / entry_size;
  if (stored < itc_mac) {
    // Counted from the bytes and not from whole entries, so an incomplete last entry is completed
    // as well.
    const uint32_t grow = uint32_t{itc_mac} * entry_size - old_bytes;
    if (!Resize(grpprl, length, capacity, at + 3 + old_bytes, static_cast<int32_t>(grow))) {
      return generalErrBufferTooSmall;
    }
    grpprl[at + 2] = static_cast<uint8_t>(itc_mac * entry_size);
  }
  const uint32_t count = std::max<uint32_t>(stored, itc_mac);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* e = grpprl + at + 3 + i * entry_size;
    // Cells in the range get the value, added ones outside it the default, and stored ones stay.
    // With 4 cells, 2 stored and the range 3 to 4, entry 2 becomes the default and entry 3 the
    // value.
    if (i >= first && i < lim) {
      CopyBytes(e, value, entry_size);
    } else if (i >= stored) {
      CopyBytes(e, default_entry, entry_size);
    }
  }
  return kOk;
}

QRESULT LocateCellDescriptor(uint8_t* grpprl, uint16_t* length, uint16_t capacity,
                             uint16_t itc_first, uint16_t itc_lim, uint16_t* itc_mac,
                             uint16_t* position) {
  (void)itc_lim;  // descriptors are padded up to itcMac whatever the range's end
  *itc_mac = 0;
  *position = kSprmNotFound;
  RowDefinition row;
  if (!FindRow(grpprl, *length, &row)) return kOk;
  *itc_mac = row.itc_mac;
  // Editing needs a descriptor for each cell up to the row's count, so missing ones are added as
  // zeros. This happens even if the asked cell turns out to lie outside the row.
  if (row.stored_cells < row.itc_mac) {
    const uint32_t pad = (row.itc_mac - row.stored_cells) * kTc80Size;
    const uint32_t at = row.cells + row.stored_cells * kTc80Size;
    // Bytes of a descriptor cut short stay where they are, behind the padded ones.
    if (!Resize(grpprl, length, capacity, at, static_cast<int32_t>(pad))) {
      return generalErrBufferTooSmall;
    }
    std::memset(grpprl + at, 0, pad);
    SetCb(grpprl, row, static_cast<int32_t>(pad));
  }
  // Past the row's end position stays kSprmNotFound, which EditCells takes as nothing to do.
  if (itc_first >= row.itc_mac) return kOk;
  *position = static_cast<uint16_t>(row.cells + uint32_t{itc_first} * kTc80Size);
  return kOk;
}

}  // namespace word
