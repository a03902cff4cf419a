/*
 * Splits sprm opcodes, measures their operands and applies a grpprl to the paragraph, character
 * and row records. ApplyGrpprl and ApplySprm both lead to ApplyOne, which measures one sprm, wraps
 * its operand in a bounds-checked Operand and hands it to the function of its group. Paragraph
 * sprm 0x46 reads a further grpprl from the Data stream and re-enters ApplyNested one level
 * deeper. Sprms work on what the record already holds, so their order counts, and a record needs
 * its starting values from its Init function or an earlier grpprl first.
 */
#include "word/doc/DSprm.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "common/IQrnStream.h"
#include "common/VFileErrors.h"
#include "word/model/ModelErrors.h"

namespace word {

namespace {

// Lengths are worked out before it is known that the operand is whole, so a byte beyond the
// available ones counts as 0 and is not fetched.
uint8_t At(const uint8_t* operand, uint32_t available, uint32_t offset) {
  return offset < available ? operand[offset] : 0;
}

}  // namespace

DSprmParts SplitSprmOpcode(uint16_t opcode) {
  // Indexed by spra; the 0 at index 6 marks an operand that carries its own length. 0xD608, for
  // example, splits into ispmd 0x08, fSpec 1, sgc 5 and spra 6: a table sprm of variable length.
  static const uint8_t kSizes[8] = {1, 1, 2, 4, 2, 2, 0, 3};
  DSprmParts parts;
  parts.ispmd = opcode & 0x01FF;
  parts.fSpec = (opcode >> 9) & 1;
  parts.sgc = (opcode >> 10) & 7;
  parts.spra = (opcode >> 13) & 7;
  parts.fixed = kSizes[parts.spra];
  return parts;
}

uint32_t GetChgTabsOperandLength(const uint8_t* operand, uint32_t available) {
  uint8_t first = At(operand, available, 0);
  // A first byte below 255 is the count of the bytes behind it. 255 means the count does not fit a
  // byte, so the length comes from the two entry counts.
  if (first < 255) return first + 1u;
  uint32_t deleted = At(operand, available, 1);
  uint32_t added = At(operand, available, 2 + 4 * deleted);
  // Four bytes for each deleted stop, three for each added one, and three for the length byte and
  // the two counts. Two deleted and one added stop give 8 + 3 + 3 = 14 bytes.
  return 4 * deleted + 3 * added + 3;
}

uint32_t GetSprmOperandLength(uint16_t opcode, const uint8_t* operand, uint32_t fixed,
                              uint32_t available) {
  if (fixed != 0) return fixed;
  if (opcode == sprmTDefTable || opcode == sprmTDefTable10) {
    // These two opcodes open with a 16-bit count that is one less than the whole operand, count
    // word included. A row of one cell has the count 26 and takes 27 bytes.
    return (At(operand, available, 0) | (At(operand, available, 1) << 8)) + 1u;
  }
  if (opcode == sprmPChgTabs) return GetChgTabsOperandLength(operand, available);
  return At(operand, available, 0) + 1u;
}

DGrpprlWalk WalkGrpprl(const uint8_t* grpprl, uint32_t length) {
  DGrpprlWalk walk{0, true};
  uint32_t at = 0;
  // at never passes length here, because an overrunning sprm returns first, so the unsigned
  // difference cannot wrap.
  while (length - at >= 2) {
    uint16_t opcode = static_cast<uint16_t>(grpprl[at] | (grpprl[at + 1] << 8));
    DSprmParts parts = SplitSprmOpcode(opcode);
    uint32_t available = length - at - 2;
    uint64_t size = 2ull + GetSprmOperandLength(opcode, grpprl + at + 2, parts.fixed, available);
    // Counted before the end check, so a last sprm that is cut short is still part of the number.
    ++walk.sprms;
    if (at + size > length) {
      walk.ends_inside = false;
      return walk;
    }
    at += static_cast<uint32_t>(size);
  }
  return walk;
}

QRESULT ReadDataStreamBlock(IQrnStream* data, uint32_t offset, std::vector<uint8_t>* block) {
  uint32_t size = 0;
  QRESULT result = data->GetSize(&size);
  if (result != kOk) return result;
  // The sum is made in 64 bits, so that an offset close to 0xFFFFFFFF cannot wrap round and pass
  // the test.
  if (uint64_t{offset} + 2 > size) return docErrNoHugeProperties;
  uint8_t count_bytes[2];
  uint32_t read = 0;
  result = data->Seek(static_cast<int32_t>(offset), 0);
  if (result == kOk) result = data->Read(2, count_bytes, &read);
  // A short read counts as a block past the stream's end, like vfileErrEOF; other stream errors go
  // to the caller unchanged.
  if (result == vfileErrEOF || (result == kOk && read != 2)) return docErrNoHugeProperties;
  if (result != kOk) return result;
  const uint32_t count = static_cast<uint32_t>(count_bytes[0] | (count_bytes[1] << 8));
  if (uint64_t{offset} + 2 + count > size) return docErrNoHugeProperties;
  block->resize(count);
  if (count != 0) result = data->Read(count, block->data(), &read);
  if (result == vfileErrEOF || (result == kOk && read != count)) return docErrNoHugeProperties;
  return result;
}

namespace {

// Huge paragraph blocks nested deeper than this are refused: a block that names itself, or a
// chain of them, would otherwise never end.
constexpr uint32_t kMaximumHugeNesting = 8;

// An operand of known length: bytes past it read as 0.
struct Operand {
  const uint8_t* bytes;
  uint32_t length;
  uint8_t U8(uint32_t at) const { return at < length ? bytes[at] : 0; }
  // Little-endian. The bounds check is made per byte, so a word cut in half keeps its low byte and
  // gets 0 as its high one.
  uint16_t U16(uint32_t at) const { return static_cast<uint16_t>(U8(at) | (U8(at + 1) << 8)); }
  int16_t S16(uint32_t at) const { return static_cast<int16_t>(U16(at)); }
  uint32_t U32(uint32_t at) const { return U16(at) | static_cast<uint32_t>(U16(at + 2)) << 16; }
  // A COLORREF (red, green, blue, flag) as 0xRRGGBB.
  uint32_t Rgb(uint32_t at) const {
    // The flag byte is not read, so a colour whose flag says automatic comes out as its plain red,
    // green and blue bytes.
    return static_cast<uint32_t>(U8(at)) << 16 | static_cast<uint32_t>(U8(at + 1)) << 8 | U8(at + 2);
  }
};

uint16_t Get16(const uint8_t* b, uint32_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
void Put16(uint8_t* b, uint32_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* b, uint32_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v));
  Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

void SetFlag(uint8_t* b, uint32_t at, uint16_t flag, uint8_t operand) {
  uint16_t v = Get16(b, at);
  // Any operand other than 0 sets the flag, 0x81 included; sprms that may ask for an inversion
  // must go through ToggleFlag instead.
  Put16(b, at, operand != 0 ? static_cast<uint16_t>(v | flag) : static_cast<uint16_t>(v & ~flag));
}

// 0 clears, 1 sets, 0x81 inverts; any other value leaves the flag as it is.
void ToggleFlag(uint8_t* b, uint32_t at, uint16_t flag, uint8_t operand) {
  // The inversion works on the flag as the record holds it at that moment, so the sprms applied
  // before decide the outcome.
  uint16_t v = Get16(b, at);
  if (operand == 0) v = static_cast<uint16_t>(v & ~flag);
  else if (operand == 1) v = static_cast<uint16_t>(v | flag);
  else if (operand == 0x81) v = static_cast<uint16_t>(v ^ flag);
  Put16(b, at, v);
}

// cch, two flag bytes, istdFirst, istdLast, then the replacements.  A replacement that lies
// past the operand leaves the style as it is.
template <typename Istd>
Istd PermuteStyle(const Operand& op, Istd istd) {
  Istd first = static_cast<Istd>(op.U16(3));
  Istd last = static_cast<Istd>(op.U16(5));
  // The range leaves out first itself but takes in last; a style outside it is not permuted.
  if (!(first < istd && istd <= last)) return istd;
  // Seven bytes of header come before the replacements, whose slot 0 belongs to first. With first
  // 2 and istd 3 the new index is read at 7 + 2 * 1 = 9.
  uint64_t at = 7 + 2 * (static_cast<int64_t>(istd) - first);
  if (at + 2 > op.length) return istd;
  return static_cast<Istd>(op.U16(static_cast<uint32_t>(at)));
}

void PermuteParagraphStyle(const Operand& op, PapRecord* pap) {
  // Paragraph style indexes are compared as signed numbers, here and in the clamp that follows in
  // ApplyParagraphSprm; character style indexes are unsigned.
  int16_t istd = static_cast<int16_t>(Get16(pap->bytes, kPapStyle));
  Put16(pap->bytes, kPapStyle, static_cast<uint16_t>(PermuteStyle<int16_t>(op, istd)));
}

void PermuteCharacterStyle(const Operand& op, ChpRecord* chp) {
  uint16_t istd = Get16(chp->bytes, kChpStyle);
  Put16(chp->bytes, kChpStyle, PermuteStyle<uint16_t>(op, istd));
}

void SetLineSpacingFromSprm(const Operand& op, PapRecord* pap) {
  // The spacing is stored with its raw bits: BuildParagraphGrpprl writes an exact height as a
  // negative value, and the second word tells a multiple (1) from a height (0).
  Put16(pap->bytes, kPapLineSpacing, op.U16(0));
  Put16(pap->bytes, kPapMultiple, op.U16(2));
}

// Length byte; d, d positions; a, a positions, a descriptors.  Counts are cut to what the
// operand holds.
void ChangeTabStops(const Operand& op, PapRecord* pap) {
  uint32_t deleted = op.U8(1);
  // op.length includes the length byte. If it is 6 and the operand claims five deletions, only (6
  // - 2) / 2 = 2 positions are there and two are taken.
  if (2 + 2 * deleted > op.length) deleted = op.length > 2 ? (op.length - 2) / 2 : 0;
  // Removals run before additions, so that a removal in an operand does not take out a stop which
  // the same operand adds.
  for (uint32_t i = 0; i < deleted; ++i) RemoveTabStop(op.S16(2 + 2 * i), pap);
  uint32_t at = 2 + 2 * deleted;
  if (at >= op.length) return;
  uint32_t added = op.U8(at);
  uint32_t room = op.length - at - 1;
  if (3 * added > room) added = room / 3;
  for (uint32_t i = 0; i < added; ++i) {
    // The descriptors lie behind all the added positions, not next to them. With at = 4 and two
    // added stops the positions are at 5 and 7 and the descriptors at 9 and 10.
    AddTabStop(op.S16(at + 1 + 2 * i), op.U8(at + 1 + 2 * added + i), pap);
  }
}

QRESULT DefineTableRow(const Operand& op, TapRecord* tap) {
  uint8_t* b = tap->bytes;
  int32_t cells = static_cast<int8_t>(op.U8(2));
  // The count enters the record ahead of the limit check, so after docErrTooManyCells the record
  // shows the new count beside its earlier boundaries and descriptors.
  Put16(b, kTapCellCount, static_cast<uint16_t>(cells));
  if (cells > static_cast<int32_t>(kMaxCells)) return docErrTooManyCells;
  // A row of n cells has n + 1 boundaries, hence the inclusive end.
  for (int32_t i = 0; i <= cells; ++i) {
    Put16(b, kTapBoundaries + 2 * static_cast<uint32_t>(i), op.U16(3 + 2 * static_cast<uint32_t>(i)));
  }
  int32_t cb = op.U16(0);
  // Descriptors may be fewer than cells, so their number follows from the size. For three cells
  // with all descriptors cb is 70, and (70 - 6 - 3) / 20 rounds down to 3. Cells without one keep
  // what the record held.
  int32_t count = (cb - 2 * cells - 3) / 20;
  if (count > static_cast<int32_t>(kMaxCells)) count = kMaxCells;  // the rest is not kept
  uint32_t at = 3 + 2 * static_cast<uint32_t>(cells + 1);
  for (int32_t c = 0; c < count; ++c) {
    for (uint32_t w = 0; w < 10; ++w) {
      Put16(b, kTapCells + kTc80Size * static_cast<uint32_t>(c) + 2 * w,
            op.U16(at + kTc80Size * static_cast<uint32_t>(c) + 2 * w));
    }
  }
  return kOk;
}

void SetRowShading80(const Operand& op, TapRecord* tap) {
  uint32_t words = op.U8(0) / 2u;
  // The length byte can announce up to 127 words, more than the record is written for, so the
  // surplus is dropped.
  if (words > kMaxCells + 1) words = kMaxCells + 1;
  for (uint32_t i = 0; i < words; ++i) Put16(tap->bytes, kTapShading + 2 * i, op.U16(1 + 2 * i));
}

QRESULT ApplyNested(ISprmInfoProvider* provider, const uint8_t* grpprl, uint32_t length,
                    PapRecord* pap, ChpRecord* chp, TapRecord* tap, uint32_t depth);

QRESULT ApplyHugePapx(ISprmInfoProvider* provider, const Operand& op, PapRecord* pap,
                      TapRecord* tap, uint32_t depth) {
  // Asks only for a stream that is already open; applying properties does not open one. Callers
  // must open it beforehand if the grpprl can name a block.
  IQrnStream* data = provider != nullptr ? provider->FindDataStream() : nullptr;
  if (data == nullptr) return docErrNoHugeProperties;
  if (depth >= kMaximumHugeNesting) return modelErrBadData;
  std::vector<uint8_t> block;
  QRESULT result = ReadDataStreamBlock(data, op.U32(0), &block);
  if (result == kOk) {
    // The character record is passed as null, so character sprms inside the block are stepped
    // over, while paragraph and row sprms reach the caller's records.
    result = ApplyNested(provider, block.data(), static_cast<uint32_t>(block.size()), pap, nullptr,
                         tap, depth + 1);
  }
  return result;
}

QRESULT ApplyParagraphSprm(ISprmInfoProvider* provider, uint16_t ispmd, const Operand& op,
                           PapRecord* pap, TapRecord* tap, uint32_t depth) {
  uint32_t styles = provider != nullptr ? provider->GetStyleCount() : 0;
  // Comes ahead of the null test, because the block may hold row sprms for tap even when there is
  // no paragraph record.
  if (ispmd == 0x46) return ApplyHugePapx(provider, op, pap, tap, depth);
  if (pap == nullptr) return kOk;
  uint8_t* b = pap->bytes;
  auto clamp_style = [&] {
    // An index at or past the style count falls back to style 0. Without a provider the count is
    // 0, so any non-negative index ends as 0.
    if (static_cast<int16_t>(Get16(b, kPapStyle)) >= static_cast<int32_t>(styles)) Put16(b, kPapStyle, 0);
  };
  switch (ispmd) {
    case 0x00: Put16(b, kPapStyle, op.U16(0)); clamp_style(); break;
    case 0x01: PermuteParagraphStyle(op, pap); clamp_style(); break;
    // Two opcodes carry the same property in an older and a newer form and share one field, so the
    // later one in the grpprl decides. The indents below are paired in the same way.
    case 0x03: case 0x61: b[kPapAlignment] = op.U8(0); break;
    case 0x04: b[kPapSideBySide] = op.U8(0); break;
    case 0x05: b[kPapKeep] = op.U8(0); break;
    case 0x06: b[kPapKeepFollow] = op.U8(0); break;
    case 0x07: b[kPapPageBreakBefore] = op.U8(0); break;
    case 0x0A:
      // Levels run from 0 to 8; a value from 9 to 127 is ignored and the earlier level stays.
      if (static_cast<int8_t>(op.U8(0)) < 9) b[kPapListLevel] = op.U8(0);
      break;
    case 0x0B: {
      uint16_t ilfo = op.U16(0);
      uint32_t overrides = provider != nullptr ? provider->GetListOverrideCount() : 0;
      // An index beyond the list overrides, or 0x07FF, leaves the earlier list in place. Index 0
      // passes even without a provider.
      if (ilfo != 0x07FF && ilfo <= overrides) Put16(b, kPapListIndex, ilfo);
      break;
    }
    case 0x0C: b[kPapNoLineNumbers] = op.U8(0); break;
    case 0x0D: ChangeTabStops(op, pap); break;
    // The 16-bit operand is sign-extended into a 32-bit field: 0xFF94 becomes -108. The spacings
    // at 0x13 and 0x14 are unsigned and are not extended.
    case 0x0E: case 0x5D: Put32(b, kPapRightIndent, static_cast<uint32_t>(int32_t{op.S16(0)})); break;
    case 0x0F: case 0x5E: Put32(b, kPapLeftIndent, static_cast<uint32_t>(int32_t{op.S16(0)})); break;
    case 0x10: {
      // This one adds to the indent already in the record instead of replacing it. The sum is made
      // in 64 bits and held between 0 and INT32_MAX: 720 and an operand of -1080 give 0.
      int64_t left = static_cast<int32_t>(Get16(b, kPapLeftIndent) | static_cast<uint32_t>(Get16(b, kPapLeftIndent + 2)) << 16);
      left += op.S16(0);
      if (left < 0) left = 0;
      if (left > INT32_MAX) left = INT32_MAX;
      Put32(b, kPapLeftIndent, static_cast<uint32_t>(left));
      break;
    }
    case 0x11: case 0x60: Put32(b, kPapFirstLine, static_cast<uint32_t>(int32_t{op.S16(0)})); break;
    case 0x12: SetLineSpacingFromSprm(op, pap); break;
    case 0x13: Put32(b, kPapSpaceBefore, op.U16(0)); break;
    case 0x14: Put32(b, kPapSpaceAfter, op.U16(0)); break;
    case 0x16:
      b[kPapInTable] = op.U8(0);
      // A paragraph whose depth is still 0 gets depth 1. A depth set earlier by 0x49 stays, and a
      // later 0x49 overwrites the 1.
      if (Get16(b, kPapTableDepth) == 0 && Get16(b, kPapTableDepth + 2) == 0) Put32(b, kPapTableDepth, 1);
      break;
    case 0x17: b[kPapTableTerminator] = op.U8(0); break;
    case 0x2A: b[kPapNoAutoHyphen] = op.U8(0); break;
    case 0x31: b[kPapWidowControl] = op.U8(0); break;
    case 0x49: Put32(b, kPapTableDepth, op.U32(0)); break;
    case 0x4B: b[kPapInnerTableCell] = op.U8(0); break;
    case 0x4C: b[kPapInnerTableTerminator] = op.U8(0); break;
    default: break;
  }
  return kOk;
}

void ApplyCharacterSprm(ISprmInfoProvider* provider, uint16_t ispmd, const Operand& op,
                        ChpRecord* chp) {
  uint8_t* b = chp->bytes;
  uint32_t styles = provider != nullptr ? provider->GetStyleCount() : 0;
  auto clamp_style = [&] {
    // 10 is also the style index that InitChpRecord sets, so an unknown character style returns to
    // the starting one.
    if (Get16(b, kChpStyle) >= styles) Put16(b, kChpStyle, 10);
  };
  switch (ispmd) {
    case 0x00: SetFlag(b, kChpFlags, 0x0004, op.U8(0)); break;
    case 0x02: SetFlag(b, kChpFlags, 0x0010, 1); break;
    case 0x03:
      Put32(b, kChpPicture, op.U32(0));
      SetFlag(b, kChpFlags, 0x0200, 1);
      break;
    case 0x06: SetFlag(b, kChpFlags, 0x4000, op.U8(0)); break;
    case 0x09:
      SetFlag(b, kChpFlags, 0x0200, 1);
      Put16(b, kChpSymbolFont, op.U16(0));
      Put16(b, kChpSymbolCharacter, op.U16(2));
      break;
    case 0x0A: SetFlag(b, kChpFlags, 0x8000, op.U8(0)); break;
    // A highlight other than 0 is stored with 0x20 added, so 7 becomes 0x27, while 0 stays 0.
    case 0x0C: Put16(b, kChpHighlight, static_cast<uint16_t>(op.U8(0) + (op.U8(0) != 0 ? 0x20 : 0))); break;
    case 0x0E: Put32(b, kChpPicture, op.U32(0)); break;
    case 0x30: Put16(b, kChpStyle, op.U16(0)); clamp_style(); break;
    case 0x31: PermuteCharacterStyle(op, chp); clamp_style(); break;
    case 0x32:
      // The mask 0x14EB is the sum of the eight flags which 0x35 to 0x3C toggle; a flag added to
      // that group must be added here too.
      Put16(b, kChpFlags, static_cast<uint16_t>(Get16(b, kChpFlags) & ~0x14EB));
      Put16(b, kChpUnderline, 0);
      // Clears the colour index in bits 8 to 12 and bits 3 to 6, but keeps the low three bits that
      // 0x48 writes.
      Put16(b, kChpPositionColour, static_cast<uint16_t>(Get16(b, kChpPositionColour) & ~0x1F78));
      break;
    case 0x35: ToggleFlag(b, kChpFlags, 0x0001, op.U8(0)); break;
    case 0x36: ToggleFlag(b, kChpFlags, 0x0002, op.U8(0)); break;
    case 0x37: ToggleFlag(b, kChpFlags, 0x0400, op.U8(0)); break;
    case 0x38: ToggleFlag(b, kChpFlags, 0x0008, op.U8(0)); break;
    case 0x39: ToggleFlag(b, kChpFlags, 0x1000, op.U8(0)); break;
    case 0x3A: ToggleFlag(b, kChpFlags, 0x0020, op.U8(0)); break;
    case 0x3B: ToggleFlag(b, kChpFlags, 0x0040, op.U8(0)); break;
    case 0x3C: ToggleFlag(b, kChpFlags, 0x0080, op.U8(0)); break;
    case 0x3E: Put16(b, kChpUnderline, op.U8(0)); break;
    case 0x3F:
      // A size of 0 is ignored here, whereas 0x43 stores its word as it comes.
      if (op.U8(0) != 0) Put16(b, kChpSize, op.U8(0));
      break;
    case 0x42:
      // The index goes into bits 8 to 12 (6 becomes 0x0600) and the exact colour is reset. An
      // exact colour from 0x70 therefore survives only if it comes after this sprm.
      Put16(b, kChpPositionColour,
            static_cast<uint16_t>((Get16(b, kChpPositionColour) & ~0x1F00) | ((op.U8(0) & 0x1F) << 8)));
      Put32(b, kChpColour, 0);
      break;
    case 0x43: Put16(b, kChpSize, op.U16(0)); break;
    case 0x48:
      Put16(b, kChpPositionColour,
            static_cast<uint16_t>((Get16(b, kChpPositionColour) & ~0x0007) | (op.U8(0) & 0x07)));
      break;
    // The three font slots are consecutive words in the order in which InitChpRecord takes its
    // fonts.
    case 0x4F: Put16(b, kChpFontIndex, op.U16(0)); break;
    case 0x50: Put16(b, kChpFontIndex + 2, op.U16(0)); break;
    case 0x51: Put16(b, kChpFontIndex + 4, op.U16(0)); break;
    case 0x53: ToggleFlag(b, kChpFlags2, 0x0004, op.U8(0)); break;
    case 0x54: SetFlag(b, kChpFlags2, 0x0002, op.U8(0)); break;
    case 0x55: SetFlag(b, kChpFlags, 0x0200, op.U8(0)); break;
    case 0x56: SetFlag(b, kChpFlags, 0x0800, op.U8(0)); break;
    case 0x58: SetFlag(b, kChpFlags2, 0x0001, op.U8(0)); break;
    case 0x66: Put16(b, kChpShadingWord, op.U16(0)); break;
    case 0x70: Put32(b, kChpColour, op.Rgb(0)); break;
    case 0x71:
      // The length byte must be 10, for two four-byte colours and a pattern word; an operand of
      // another size leaves the shading unchanged.
      if (op.U8(0) == 10) {
        Put32(b, kChpShadingForeground, op.Rgb(1));
        Put32(b, kChpShadingBackground, op.Rgb(5));
        Put16(b, kChpShadingPattern, op.U16(9));
      }
      break;
    default: break;
  }
}

QRESULT ApplyRowSprm(uint16_t ispmd, const Operand& op, TapRecord* tap) {
  uint8_t* b = tap->bytes;
  switch (ispmd) {
    case 0x00: Put16(b, kTapAlignment, op.U16(0)); break;
    case 0x03: b[kTapCantSplit] = op.U8(0); break;
    case 0x04: b[kTapHeader] = op.U8(0); break;
    case 0x07: Put32(b, kTapRowHeight, static_cast<uint32_t>(int32_t{op.S16(0)})); break;
    case 0x08: return DefineTableRow(op, tap);
    case 0x09: SetRowShading80(op, tap); break;
    default: break;
  }
  return kOk;
}

QRESULT ApplyOne(ISprmInfoProvider* provider, const uint8_t* sprm, uint32_t available,
                 uint32_t* consumed, PapRecord* pap, ChpRecord* chp, TapRecord* tap,
                 uint32_t depth) {
  *consumed = 2;
  // Not even an opcode fits, so the rest is reported as consumed and nothing is applied.
  if (available < 2) {
    *consumed = available;
    return kOk;
  }
  uint16_t opcode = Get16(sprm, 0);
  DSprmParts parts = SplitSprmOpcode(opcode);
  uint32_t room = available - 2;
  uint32_t length = GetSprmOperandLength(opcode, sprm + 2, parts.fixed, room);
  *consumed = 2 + length;
  // consumed is then larger than available, which also ends the loop in ApplyNested.
  if (length > room) return kOk;  // runs past the grpprl: not applied
  Operand op{sprm + 2, length};
  switch (parts.sgc) {
    case 1:
      // Without a paragraph record only the sprm that names a Data stream block goes on, and only
      // when a row record can receive what the block holds.
      if (pap == nullptr && !(parts.ispmd == 0x46 && tap != nullptr)) return kOk;
      return ApplyParagraphSprm(provider, parts.ispmd, op, pap, tap, depth);
    case 2:
      if (chp != nullptr) ApplyCharacterSprm(provider, parts.ispmd, op, chp);
      return kOk;
    case 5:
      return tap != nullptr ? ApplyRowSprm(parts.ispmd, op, tap) : kOk;
    default:
      return kOk;
  }
}

QRESULT ApplyNested(ISprmInfoProvider* provider, const uint8_t* grpprl, uint32_t length,
                    PapRecord* pap, ChpRecord* chp, TapRecord* tap, uint32_t depth) {
  uint32_t at = 0;
  // length is tested before 2 is subtracted, since the unsigned difference would wrap. A null
  // grpprl, as an empty block may give, ends the loop at once.
  while (grpprl != nullptr && length >= 2 && at <= length - 2) {
    uint32_t consumed = 0;
    QRESULT result = ApplyOne(provider, grpprl + at, length - at, &consumed, pap, chp, tap, depth);
    if (result != kOk) return result;
    // At least 2 bytes are consumed on each pass, so the loop always advances.
    at += consumed;
  }
  return kOk;
}

}  // namespace

QRESULT ApplySprm(ISprmInfoProvider* provider, const uint8_t* sprm, uint32_t available,
                  uint32_t* consumed, PapRecord* pap, ChpRecord* chp, TapRecord* tap) {
  uint32_t ignored = 0;
  return ApplyOne(provider, sprm, available, consumed != nullptr ? consumed : &ignored, pap, chp,
                  tap, 0);
}

QRESULT ApplyGrpprl(ISprmInfoProvider* provider, const uint8_t* grpprl, uint32_t length,
                    PapRecord* pap, ChpRecord* chp, TapRecord* tap) {
  return ApplyNested(provider, grpprl, length, pap, chp, tap, 0);
}

void InitPapRecord(PapRecord* record) {
  std::memset(record->bytes, 0, sizeof record->bytes);
  record->bytes[kPapWidowControl] = 1;
  // 240 with the multiple flag 1 is single line spacing.
  Put16(record->bytes, kPapLineSpacing, 240);
  Put16(record->bytes, kPapMultiple, 1);
}

void InitChpRecord(ChpRecord* record, uint16_t ascii_font, uint16_t east_asian_font,
                   uint16_t other_font) {
  std::memset(record->bytes, 0, sizeof record->bytes);
  // The size counts half points, so 20 is 10 points.
  Put16(record->bytes, kChpSize, 20);
  Put16(record->bytes, kChpStyle, 10);
  // All bits set rather than 0, because 0 is an offset that a picture sprm can store.
  Put32(record->bytes, kChpPicture, 0xFFFFFFFF);
  Put16(record->bytes, kChpFontIndex, ascii_font);
  Put16(record->bytes, kChpFontIndex + 2, east_asian_font);
  Put16(record->bytes, kChpFontIndex + 4, other_font);
}

void InitTapRecord(TapRecord* record) { std::memset(record->bytes, 0, sizeof record->bytes); }

}  // namespace word
