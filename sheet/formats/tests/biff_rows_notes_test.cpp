// The row index of a worksheet (lookups, positions, repair at open) and cell notes, over
// small substreams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sheet/formats/biff_notes.h"
#include "sheet/formats/biff_rows.h"
#include "sheet/formats/tests/biff_fixtures.h"

using namespace sheet;
using namespace xls_test;
namespace {

using sheet::kOk;

// Sixteen payload bytes after the four-byte record header make a ROW record 20 bytes long. The
// offsets worked out by hand in the block test, and the growth expected after an insertion, depend
// on that size.
std::string Row(uint16_t row, uint16_t height, uint16_t options = 0x0100) {
  return Rec(kRecRow, U16(row) + U16(0) + U16(1) + U16(height) + U16(0) + U16(0) + U16(options) + U16(15));
}
// Fourteen payload bytes plus the header give 18 bytes, the step between the cells of neighbouring
// rows in the hand-built DBCELL offsets.
std::string Number(uint16_t row, uint16_t col) { return Rec(kRecNumber, U16(row) + U16(col) + U16(15) + F64(row)); }
std::string Window2() { return Rec(kRecWindow2, U16(0x06B6) + std::string(16, '\0')); }

// Log of the shift callbacks, in call order: the stream offset and the signed number of bytes by
// which the stream changed there. An empty log is how the tests tell that nothing was moved.
struct Shifts {
  std::vector<std::pair<uint32_t, int32_t>> calls;
};
code_t Shift(void* context, uint32_t offset, int32_t delta) {
  static_cast<Shifts*>(context)->calls.push_back({offset, delta});
  return kOk;
}

// Runs the repair in its constructor, once the stream and both record buffers exist. The result
// stays in rc instead of being asserted here, so the same fixture also serves sheets that must be
// refused.
struct Repaired {
  MemStream m;
  uint32_t index = 0;
  code_t rc;
  Shifts shifts;
  std::vector<uint8_t> buffer, second;
  // recorded_index is where the sheet is said to have its INDEX, with 0 for none. The repair gets
  // the address of the copy in index and may replace it, so lookups must use the member and not
  // the argument.
  Repaired(const std::string& sheet, uint32_t recorded_index = 0)
      : m(sheet), index(recorded_index), buffer(kBiffRecordBuffer), second(kBiffRecordBuffer) {
    rc = biff_repair_sheet_index(&m.env, m.s, buffer.data(), second.data(), 0, &index, Shift, &shifts);
  }
  // A failed lookup is reported without stopping the test, and info is zeroed beforehand, so the
  // caller then compares against zeros and not leftover memory. Whether the row has a record comes
  // back only through missing.
  biff_row_info Find(uint16_t row, int* missing) {
    biff_row_info info{};
    EXPECT_EQ(biff_find_row_record(&m.env, m.s, index, row, &info, missing), kOk);
    return info;
  }
};

TEST(BiffRows, ASheetWithoutIndexOrDimensionsGetsBothAndItsRowsAreFound) {
  std::string sheet = Bof(0x10);
  // Rows 0, 3, up to 69 give 24 ROW records with gaps between them. Row 9 alone gets option bit
  // 0x0020, which the positions further down count as no height.
  for (uint16_t r = 0; r < 70; r += 3) sheet += Row(r, 300 + r, r == 9 ? 0x0120 : 0x0100);
  for (uint16_t r = 0; r < 70; r += 3) sheet += Number(r, 1);
  sheet += Window2() + Rec(kRecEof, "");
  Repaired x(sheet);
  ASSERT_EQ(x.rc, kOk);
  EXPECT_EQ(x.index, 20u);  // right after the BOF
  std::string now = x.m.Bytes();
  // The length is given explicitly because the header starts with a NUL byte, which would
  // otherwise end the literal at once.
  EXPECT_NE(now.find(std::string("\x00\x02\x0E\x00", 4)), std::string::npos);  // DIMENSIONS
  ASSERT_EQ(x.shifts.calls.size(), 1u);
  EXPECT_EQ(x.shifts.calls[0].first, 20u);
  // The whole growth is expected in one call at offset 20, so anything that points behind the BOF
  // can be corrected by a single addition.
  EXPECT_EQ(x.shifts.calls[0].second, int32_t(now.size() - sheet.size()));
  // Going on to 71 also asks for rows after the last record, 69. Rows without a record must answer
  // with the same defaults whether they lie in a gap or past the end.
  for (uint16_t r = 0; r < 72; r++) {
    int missing = -1;
    biff_row_info info = x.Find(r, &missing);
    if (r % 3 == 0 && r < 70) {
      EXPECT_EQ(missing, 0) << r;
      EXPECT_EQ(info.height, 300 + r);
    } else {
      EXPECT_EQ(missing, 1) << r;
      EXPECT_EQ(info.height, 0x8000);
      EXPECT_EQ(info.options, 0x0100);
    }
  }
  // Positions: the default height for rows without a record, nothing for the hidden row 9.
  uint32_t positions[256];
  ASSERT_EQ(biff_row_positions(&x.m.env, x.m.s, x.buffer.data(), x.second.data(), x.index, 255, positions), kOk);
  uint32_t expect = 0;
  // Entry 0 is the total height of rows 0 to 255, and each entry checked adds another 256 rows.
  // The 23 visible records sum to 7719 and the 232 rows without one to 232 * 255 = 59160, so
  // positions[0] is 66879 and positions[1] is 132159.
  for (uint32_t r = 0; r < 256; r++) expect += (r % 3 == 0 && r < 70) ? (r == 9 ? 0 : 300 + r) : 255;
  EXPECT_EQ(positions[0], expect);
  EXPECT_EQ(positions[1], expect + 256 * 255);
  // A second repair finds the index sound and changes nothing.
  Shifts again;
  uint32_t index = x.index;
  ASSERT_EQ(biff_repair_sheet_index(&x.m.env, x.m.s, x.buffer.data(), x.second.data(), 0, &index, Shift, &again), kOk);
  EXPECT_TRUE(again.calls.empty());
  EXPECT_EQ(x.m.Bytes(), now);
}

TEST(BiffRows, RowRecordsOutOfOrderAreAllKept) {
  // 3,000 ROW records in descending order, then the cells in ascending order.
  std::string sheet = Bof(0x10) + Rec(kRecDimensions, std::string(14, '\0'));
  // The test compares before it decrements, so the body sees 2999 down to 0 and the unsigned
  // counter wraps only after the loop has ended.
  for (uint16_t r = 3000; r-- > 0;) sheet += Row(r, 100 + r % 50);
  for (uint16_t r = 0; r < 3000; r += 7) sheet += Number(r, 0);
  sheet += Window2() + Rec(kRecEof, "");
  Repaired x(sheet);
  ASSERT_EQ(x.rc, kOk);
  for (uint16_t r = 0; r < 3000; r++) {
    int missing = -1;
    ASSERT_EQ(x.Find(r, &missing).height, 100 + r % 50) << r;
    ASSERT_EQ(missing, 0) << r;
  }
}

TEST(BiffRows, AnIndexWhosePositionsHoldNoDbcellIsRebuilt) {
  // These rows come without any DBCELL record, so no position an INDEX could hold for this sheet
  // would be right.
  std::string rows = Row(0, 400) + Row(1, 500) + Number(0, 0) + Number(1, 0);
  std::string index = Rec(kRecIndex, U32(0) + U32(0) + U32(2) + U32(0) + U32(60));  // position 60: a ROW
  std::string sheet = Bof(0x10) + index + Rec(kRecDimensions, std::string(14, '\0')) + rows + Window2() +
                      Rec(kRecEof, "");
  Repaired x(sheet, 20);
  ASSERT_EQ(x.rc, kOk);
  int missing = -1;
  EXPECT_EQ(x.Find(1, &missing).height, 500);
  EXPECT_EQ(missing, 0);
  // An index without rows over a sheet that has ROW records is rebuilt too.
  std::string empty = Bof(0x10) + Rec(kRecIndex, std::string(16, '\0')) + Rec(kRecDimensions, std::string(14, '\0')) +
                      rows + Window2() + Rec(kRecEof, "");
  Repaired y(empty, 20);
  ASSERT_EQ(y.rc, kOk);
  EXPECT_EQ(y.Find(0, &missing).height, 400);
  EXPECT_EQ(missing, 0);
}

TEST(BiffRows, BlocksOfThirtyTwoRecordsWithGapsStillFindEveryRow) {
  // As Excel writes them: 32 ROW records a block, whatever their rows.
  std::vector<uint16_t> rows;
  // Leaving out the multiples of 9 gives 71 rows in blocks of 32, 32 and 7. The first block covers
  // rows 1 to 35, so row 33 is in it although (33 - 1) / 32 is 1: a block cannot be computed from
  // the row number alone.
  for (uint16_t r = 1; r < 80; r++)
    if (r % 9 != 0) rows.push_back(r);
  std::string body, blocks;
  uint32_t start = 20 + 20 + 4 * 3 + 18;  // BOF, INDEX with three blocks, DIMENSIONS
  std::vector<uint32_t> dbcells;
  uint32_t at = start;
  for (size_t b = 0; b < rows.size(); b += 32) {
    std::string block;
    size_t n = std::min<size_t>(32, rows.size() - b);
    for (size_t i = 0; i < n; i++) block += Row(rows[b + i], 100 + rows[b + i]);
    for (size_t i = 0; i < n; i++) block += Number(rows[b + i], 0);
    // The first offset runs from the second ROW record to the first cell, 20 * 31 = 620 for a full
    // block. Each later one is the distance from the previous row's first cell, one NUMBER of 18
    // bytes.
    std::string offsets = U16(uint32_t(20 * (n - 1)));
    for (size_t i = 1; i < n; i++) offsets += U16(18);
    // Must come before the DBCELL is appended, while the block's size is still the DBCELL's own
    // distance from the block start. The first lands at 70 + 32 * (20 + 18) = 1286.
    dbcells.push_back(at + uint32_t(block.size()));
    block += Rec(kRecDbCell, U32(uint32_t(block.size())) + offsets);
    at += uint32_t(block.size());
    blocks += block;
  }
  ASSERT_EQ(dbcells.size(), 3u);
  std::string index = Rec(kRecIndex, U32(0) + U32(1) + U32(80) + U32(0) + U32(dbcells[0]) + U32(dbcells[1]) +
                                         U32(dbcells[2]));
  std::string sheet = Bof(0x10) + index + Rec(kRecDimensions, std::string(14, '\0')) + blocks + Window2() +
                      Rec(kRecEof, "");
  Repaired x(sheet, 20);
  ASSERT_EQ(x.rc, kOk);
  EXPECT_TRUE(x.shifts.calls.empty());  // the stored index is sound and kept
  for (uint16_t r : rows) {
    int missing = -1;
    EXPECT_EQ(x.Find(r, &missing).height, 100 + r) << r;
    EXPECT_EQ(missing, 0) << r;
  }
}

TEST(BiffRows, StructuralErrorsAreRefused) {
  const struct {
    const char* name;
    std::string sheet;
  } cases[] = {
      {"EOF before the cell area ends", Bof(0x10) + Rec(kRecDimensions, std::string(14, '\0')) + Row(0, 1) +
                                            Rec(kRecEof, "")},
      {"a ROW record of 14 bytes", Bof(0x10) + Rec(kRecDimensions, std::string(14, '\0')) +
                                       Rec(kRecRow, std::string(14, '\0')) + Number(0, 0) + Window2() + Rec(kRecEof, "")},
      {"a SELECTION among the cells", Bof(0x10) + Rec(kRecDimensions, std::string(14, '\0')) + Number(0, 0) +
                                          Rec(kRecSelection, std::string(15, '\0')) + Window2() + Rec(kRecEof, "")},
      {"no BOF where the sheet begins", Rec(kRecDimensions, std::string(14, '\0')) + Rec(kRecEof, "")},
  };
  // These sheets record no index, so the repair has to walk the records itself and meets the error
  // on the way.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Repaired x(c.sheet);
    EXPECT_EQ(x.rc, kErrUnknown);
  }
}

// Row settings written through the index: every row keeps or gets its height, the index stays
// sound (a repair changes nothing) and the shifts add up to the stream's growth.
TEST(BiffRows, RowSettingsAreWrittenInPlaceOrInsertedWhereTheIndexFindsThem) {
  std::string sheet = Bof(0x10);
  for (uint16_t r = 40; r < 100; r += 2) sheet += Row(r, 300 + r);
  for (uint16_t r = 40; r < 100; r += 2) sheet += Number(r, 0);
  sheet += Window2() + Rec(kRecEof, "");
  Repaired x(sheet);
  ASSERT_EQ(x.rc, kOk);
  // The expected state: each successful set() updates it, and check() compares rows 0 to 299 with
  // it, so a change that damages some other row shows up too.
  std::map<uint16_t, uint16_t> heights;
  for (uint16_t r = 40; r < 100; r += 2) heights[r] = 300 + r;
  auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    for (uint32_t r = 0; r < 300; r++) {
      int missing = -1;
      biff_row_info info = x.Find(uint16_t(r), &missing);
      auto it = heights.find(uint16_t(r));
      ASSERT_EQ(missing, it == heights.end() ? 1 : 0) << r;
      if (it != heights.end()) { ASSERT_EQ(info.height, it->second) << r; }
    }
    Shifts none;
    uint32_t index = x.index;
    ASSERT_EQ(biff_repair_sheet_index(&x.m.env, x.m.s, x.buffer.data(), x.second.data(), 0, &index, Shift, &none), kOk);
    EXPECT_TRUE(none.calls.empty());
  };
  // A failed assertion returns from the lambda only, before heights is updated, and the steps
  // after it still run.
  auto set = [&](uint16_t row, uint16_t height, uint16_t options) {
    size_t before = x.m.Bytes().size();
    Shifts shifts;
    biff_row_info info{row, 0, 1, height, options, 15};
    ASSERT_EQ(biff_set_row_record(&x.m.env, x.buffer.data(), x.second.data(), x.m.s, x.index, row, &info, Shift,
                                  &shifts), kOk);
    int64_t total = 0;
    for (auto& c : shifts.calls) total += c.second;
    EXPECT_EQ(int64_t(x.m.Bytes().size()) - int64_t(before), total);
    heights[row] = height;
  };
  check("repaired");
  set(42, 999, 0x0100);  // in place: no growth
  check("in place");
  uint8_t db_before[4];
  // The position is read after the INDEX header and fixed fields, 20 bytes, and the first block's
  // entry of 4. It has to be copied out before the insertion changes the stream.
  std::memcpy(db_before, x.m.Bytes().data() + x.index + 20 + 4, 4);  // the second block's position
  set(43, 777, 0x0120);  // a new record in the first block: later DBCELLs move by 22
  uint32_t moved = 0;
  std::memcpy(&moved, x.m.Bytes().data() + x.index + 20 + 4, 4);
  uint32_t was = 0;
  std::memcpy(&was, db_before, 4);
  // The 22 bytes are the new 20-byte ROW record and the two-byte offset its row adds to the first
  // block's DBCELL.
  EXPECT_EQ(moved, was + 22);
  check("inserted");
  set(250, 111, 0x0100);  // past the last block: empty blocks up to its own
  check("past the end");
  set(8, 222, 0x0100);  // before the first row, a whole number of blocks away
  check("before, 32 rows away");
  set(3, 333, 0x0100);  // before it again, regrouped
  // Row 3 is 5 rows before row 8, not a multiple of 32, so the existing block boundaries cannot
  // simply be kept.
  check("before, regrouped");
}

// ---- notes

std::string Drawing(uint32_t type) { return Rec(kRecMsoDrawing, U32(type) + U32(0) + U32(0xF003000F) + U32(0)); }
std::string Obj(uint16_t id) { return Rec(kRecObj, U16(0x15) + U16(0x12) + U16(0x19) + U16(id) + std::string(14, '\0')); }
std::string Txo(uint16_t n) { return Rec(kRecTxo, std::string(10, '\0') + U16(n) + U16(16) + U32(0)); }
// The id ties the note to the OBJ with the same id. In the chart case Obj(2) comes first, yet the
// text must be the one following Obj(1).
std::string Note(uint16_t row, uint16_t col, uint16_t id) {
  return Rec(kRecNote, U16(row) + U16(col) + U16(0) + U16(id) + Str8("author").substr(1));
}

std::u16string NoteText(const std::string& sheet, uint32_t notes, uint16_t row, uint16_t col, code_t* rc,
                        bool* found) {
  MemStream m(sheet);
  biff_note* note = nullptr;
  *rc = biff_read_note(m.s, 20, notes, col, row, &note);
  *found = note != nullptr;
  std::u16string text = note != nullptr && note->text != nullptr ? std::u16string(note->text) : u"<none>";
  biff_note_free(note);
  return text;
}

TEST(BiffNotes, TheTextComesFromTheCONTINUEAfterTheTXO) {
  std::string head = Bof(0x10) + Rec(kRecIndex, std::string(16, '\0'));
  // A complete substream with its own BOF and EOF: the search must step over it and not take its
  // EOF for the sheet's.
  std::string chart = Bof(0x20) + Rec(0x1001, "xx") + Rec(kRecEof, "");
  std::string wide5;
  for (char16_t c : std::u16string(u"h\u00e9llo")) wide5 += U16(c);
  const struct {
    const char* name;
    std::string drawing;
    std::u16string text;
  } cases[] = {
      {"8-bit characters", Drawing(0xF002000F) + Obj(1) + Drawing(0xF00D000F) + Txo(5) +
                               Rec(kRecContinue, std::string(1, '\0') + "hello"),
       u"hello"},
      {"16-bit characters", Drawing(0xF002000F) + Obj(1) + Drawing(0xF00D000F) + Txo(5) +
                                Rec(kRecContinue, "\x01" + wide5),
       u"h\u00e9llo"},
      {"an embedded chart between the drawing records",
       Drawing(0xF002000F) + chart + Obj(2) + Drawing(0xF00D000F) + Obj(1) + Drawing(0xF00D000F) + Txo(2) +
           Rec(kRecContinue, std::string(1, '\0') + "ok"),
       u"ok"},
      {"an OBJ after a record that is no drawing",
       Drawing(0xF002000F) + Rec(0x0012, U16(0)) + Obj(1) + Drawing(0xF00D000F) + Txo(2) +
           Rec(kRecContinue, std::string(1, '\0') + "no"),
       u"<none>"},
      {"no drawing container", Obj(1) + Drawing(0xF00D000F) + Txo(2) + Rec(kRecContinue, std::string(1, '\0') + "no"),
       u"<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sheet = head + c.drawing;
    // Taken before the NOTE is appended, so it is the offset of that record, where reading the
    // notes starts.
    uint32_t notes = uint32_t(sheet.size());
    sheet += Note(3, 2, 1) + Window2() + Rec(kRecEof, "");
    code_t rc = 1;
    bool found = false;
    EXPECT_EQ(NoteText(sheet, notes, 3, 2, &rc, &found), c.text);
    EXPECT_EQ(rc, kOk);
    EXPECT_TRUE(found);
    // Another cell has no note; neither has a NOTE record after WINDOW2.
    NoteText(sheet, notes, 3, 3, &rc, &found);
    EXPECT_EQ(rc, kOk);
    EXPECT_FALSE(found);
    std::string late = head + c.drawing + Window2();
    // Steps back over the 22 bytes of WINDOW2, so reading starts on that record and must end
    // there, before the matching NOTE behind it.
    notes = uint32_t(late.size()) - 22;
    late += Note(3, 2, 1) + Rec(kRecEof, "");
    NoteText(late, notes, 3, 2, &rc, &found);
    EXPECT_FALSE(found);
  }
}

}  // namespace
