// Writing and editing grpprls: character and paragraph formats turned into sprms, a new
// grpprl merged into a stored one, paragraph grpprls too large for a property page moved into
// the Data stream behind sprmPHugePapx, Data-stream blocks of copied paragraphs duplicated, and
// a fast-saved document's piece grpprls folded into the runs' and paragraphs' own, with the
// table operations among them carried out on the row's sprmTDefTable and its cell arrays.
// Positions inside a grpprl are 16-bit; 0x7FFF means not found.
#pragma once
#include <cstdint>

#include "common/ResultCode.h"
#include "word/doc/DSprm.h"

namespace word {

class DCharFormat;
class DParaFormat;

constexpr uint16_t kSprmNotFound = 0x7FFF;
// A PAPX (with its istd) of this size or more goes to the Data stream.
constexpr uint32_t kHugePapxThreshold = 488;
constexpr uint32_t kNewRowBufferSize = 2048;
// Merging into a grpprl that holds sprmPHugePapx.
constexpr QRESULT docErrHugeMerge = 0x0737031E;

enum : uint16_t {
  sprmCFBold = 0x0835,
  sprmCFItalic = 0x0836,
  sprmCFStrike = 0x0837,
  sprmCFSmallCaps = 0x083A,
  sprmCFCaps = 0x083B,
  sprmCHighlight = 0x2A0C,
  sprmCDefault = 0x2A32,
  sprmCPlain = 0x2A33,
  sprmCKul = 0x2A3E,
  sprmCIco = 0x2A42,
  sprmCHpsInc = 0x2A44,
  sprmCHpsPosAdj = 0x2A46,
  sprmCIss = 0x2A48,
  sprmCDStrike = 0x2A53,
  sprmCIdctHint = 0x286F,
  sprmCHps = 0x4A43,
  sprmCRgFtc0 = 0x4A4F,
  sprmCRgFtc2 = 0x4A51,
  sprmCShd80 = 0x4866,
  sprmCCv = 0x6870,
  sprmCIstdPermute = 0xCA31,
  sprmCMajority = 0xCA47,
  sprmCShd = 0xCA71,
  sprmPIstdPermute = 0xC601,
  sprmPIncLvl = 0x2602,
  sprmPJc80 = 0x2403,
  sprmPIlvl = 0x260A,
  sprmPIlfo = 0x460B,
  sprmPDxaRight80 = 0x840E,
  sprmPDxaLeft80 = 0x840F,
  sprmPNest80 = 0x4610,
  sprmPDxaLeft180 = 0x8411,
  sprmPDyaLine = 0x6412,
  sprmPDyaBefore = 0xA413,
  sprmPDyaAfter = 0xA414,
  sprmPFInTable = 0x2416,
  sprmPFTtp = 0x2417,
  sprmPFInnerTableCell = 0x244B,
  sprmPFInnerTtp = 0x244C,
  sprmPFDyaBeforeAuto = 0x245B,
  sprmPFDyaAfterAuto = 0x245C,
  sprmPDxaRight = 0x845D,
  sprmPDxaLeft = 0x845E,
  sprmPDxaLeft1 = 0x8460,
  sprmPJc = 0x2461,
  sprmPItap = 0x6649,
  sprmPTableProps = 0x646B,
  sprmPicScale = 0xCE01,
  sprmTDxaGapHalf = 0x9602,
  sprmTTableBorders80 = 0xD605,
  sprmTDefTableShd80 = 0xD609,
  sprmTSetBrc80 = 0xD620,
  sprmTInsert = 0x7621,
  sprmTDelete = 0x5622,
  sprmTDxaCol = 0x7623,
  sprmTMerge = 0x5624,
  sprmTSplit = 0x5625,
  sprmTSetShd80 = 0x7627,
  sprmTVertMerge = 0xD62B,
  sprmTSetShd = 0xD62D,
  sprmTSetBrc = 0xD62F,
  sprmTCellPaddingDefault = 0xD634,
  sprmTCellWidth = 0xD635,
  sprmTDefTableShd = 0xD612,
  sprmTBrcTopCv = 0xD61A,
  sprmTBrcLeftCv = 0xD61B,
  sprmTBrcBottomCv = 0xD61C,
  sprmTBrcRightCv = 0xD61D,
};

// Builders.  Opcodes the stored grpprl must lose go to the removal list (when given) at
// *removal_count, which they advance.  The character builder may set the format's font index.
QRESULT BuildCharacterGrpprl(DCharFormat* format, ISprmInfoProvider* provider, uint8_t* out,
                             uint16_t* length, uint16_t* removals, uint16_t* removal_count);
QRESULT BuildParagraphGrpprl(const DParaFormat& format, uint8_t* out, uint16_t* length,
                             uint16_t* removals, uint16_t* removal_count);
QRESULT BuildTableParagraphGrpprl(uint16_t itap, uint8_t* out, uint16_t* length);
// left, right: 0x7FFE when not given.
QRESULT BuildNewRowGrpprl(ISprmInfoProvider* provider, uint16_t itap, uint16_t cells, int32_t left,
                          int32_t right, uint8_t* out, uint16_t* length);
// out must hold the grpprl (with an istd of 2 bytes added when has_istd is 0).
QRESULT StoreParagraphGrpprl(ISprmInfoProvider* provider, uint8_t has_istd, const uint8_t* grpprl,
                             uint16_t length, uint8_t* out, uint16_t* out_length);

// Editing.  Buffers that grow must have room for what is added.
uint16_t FindSprm(uint16_t opcode, const uint8_t* grpprl, uint16_t length, uint8_t skip_istd,
                  uint16_t* operand_length);
QRESULT SetSprm(uint16_t opcode, const uint8_t* operand, uint16_t operand_length, uint8_t* grpprl,
                uint16_t* length, uint8_t skip_istd);
QRESULT RemoveSprm(uint16_t opcode, uint8_t* grpprl, uint16_t* length, uint8_t skip_istd,
                   uint8_t all);
uint16_t FindParagraphStyleSprm(const uint8_t* papx, uint16_t length);
void ScanListSprms(ISprmInfoProvider* provider, const uint8_t* grpprl, uint16_t length,
                   uint16_t* ilfo, uint8_t* ilvl);
QRESULT CopyTableNestingSprms(const uint8_t* grpprl, uint16_t length, uint8_t inner, uint8_t* out,
                              uint16_t* out_length);
QRESULT MergeGrpprl(const uint8_t* stored, uint16_t stored_length, const uint8_t* added,
                    uint16_t added_length, uint8_t* out, uint16_t* out_length,
                    const uint16_t* removals, uint16_t removal_count);

// Data stream and tables.  grpprl (without an istd) is edited in place, never growing; blocks
// that name further blocks are followed at most 8 deep.
QRESULT CopyDataStreamGrpprls(ISprmInfoProvider* provider, uint16_t* length, uint8_t* grpprl,
                              uint8_t continue_merge, uint8_t clear_merge);
QRESULT UpdateRowCellFlags(ISprmInfoProvider* provider, const TapRecord* row, const uint8_t* papx,
                           uint16_t length, uint8_t* copy, uint16_t* copy_length,
                           uint16_t copy_capacity, uint8_t* huge, uint32_t* offset,
                           uint8_t* has_table_props, uint32_t* table_props);
QRESULT UpdateHugeVertMerge(ISprmInfoProvider* provider, const TapRecord& row, uint32_t offset,
                            uint8_t* buffer, uint16_t* length, uint16_t capacity);

// Folding a piece's grpprl into a stored one (out holds the result; capacity its room).
QRESULT FoldCharacterSprms(const uint8_t* stored, uint16_t stored_length, const uint8_t* piece,
                           uint16_t piece_length, uint8_t* out, uint16_t* out_length,
                           uint16_t capacity);
QRESULT FoldParagraphSprms(const uint8_t* stored, uint16_t stored_length, const uint8_t* piece,
                           uint16_t piece_length, uint8_t* out, uint16_t* out_length,
                           uint16_t capacity);
bool IsCumulativeSprm(uint16_t opcode, uint8_t sgc);
// One table operation on a PAPX's sprmTDefTable (nothing without one).
QRESULT ApplyTableOperation(uint16_t opcode, const uint8_t* operand, uint16_t operand_length,
                            uint8_t* papx, uint16_t* length, uint16_t capacity);

// Cell arrays (a length byte then equal entries, one per cell) of a row end's PAPX (its istd
// first).
QRESULT InsertCellEntries(uint8_t* grpprl, uint16_t* length, uint16_t capacity, uint16_t opcode,
                          const uint8_t* entry, uint16_t entry_size, uint16_t index,
                          uint16_t count);
QRESULT DeleteCellEntries(uint8_t* grpprl, uint16_t* length, uint16_t opcode, uint16_t entry_size,
                          uint16_t index, uint16_t count);
QRESULT SetCellEntries(uint8_t* grpprl, uint16_t* length, uint16_t capacity, uint16_t itc_mac,
                       uint16_t itc_first, uint16_t itc_lim, uint16_t opcode, uint16_t entry_size,
                       const uint8_t* default_entry, const uint8_t* value);
QRESULT LocateCellDescriptor(uint8_t* grpprl, uint16_t* length, uint16_t capacity,
                             uint16_t itc_first, uint16_t itc_lim, uint16_t* itc_mac,
                             uint16_t* position);

}  // namespace word
