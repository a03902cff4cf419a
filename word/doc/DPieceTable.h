// DPieceTable: the map from character positions (cp) to byte offsets (fc) of the WordDocument
// stream, read in place from the CLX's PlcPcd in the table stream's session copy.
#pragma once
#include <cstdint>
#include <vector>
#include "common/DGrowPairArray.h"
#include "common/VFile.h"
#include "word/model/DByteCache.h"
#include "word/model/DDataObject.h"

namespace word {

class DChangeJournal;
class IPlatformModelExtender;

// A piece descriptor: first word, fc in its stored form, prm.
struct DPcd {
  uint16_t first;
  uint32_t fc;
  uint16_t prm;
};

constexpr uint32_t kClxKind = 33;
constexpr uint32_t kPcdCompressed = 0x40000000;

// True when the piece's text is 16-bit (bit 30 of the stored fc clear).
inline bool IsPieceUnicode(const DPcd& pcd) { return (pcd.fc & kPcdCompressed) == 0; }

class DPieceTable : public DDataObject {
 public:
  DPieceTable();
  ~DPieceTable() override;
  DPieceTable(const DPieceTable&) = delete;
  DPieceTable& operator=(const DPieceTable&) = delete;

  // 0x737032A without a CLX; 0x7370303 for a CLX whose entries do not lie inside it or the
  // stream, or a PlcPcd under 4 bytes.
  QRESULT Init(const DDataObjectContext& context);

  // Whether the CLX stored at fc_clx (lcb_clx bytes) in the table stream reads as a load reads
  // it, with this table's pieces over text inside a WordDocument stream of text_size bytes:
  // docErrBadPieceTable when it does not.  The save checks what it is about to write.
  QRESULT CheckStored(IQrnShiftStream* table, uint32_t fc_clx, uint32_t lcb_clx,
                      uint32_t text_size);

  QRESULT Flush() override;
  QRESULT OnShift(uint32_t position, int32_t distance, IQrnShiftStream* stream) override;

  uint32_t GetCount() const { return count_; }
  // 0x7370304 when i is not a piece; 0x7370303 for a piece whose cps run backward.
  QRESULT ReadPiece(uint32_t i, uint32_t* cp_start, uint32_t* cp_end, uint32_t* fc_start,
                    uint32_t* fc_end, DPcd* descriptor);
  QRESULT FindPieceAt(uint32_t cp, uint32_t* index);
  QRESULT ReadPieceAt(uint32_t cp, uint32_t* cp_start, uint32_t* cp_end, uint32_t* fc_start,
                      uint32_t* fc_end, DPcd* descriptor);
  QRESULT FindPieceStartingAt(uint32_t cp, uint32_t fc, bool match_fc, uint32_t* index);
  QRESULT FindPieceByFc(uint32_t fc, uint32_t* index);
  QRESULT CpToFc(uint32_t cp, uint32_t* fc);
  QRESULT FcToCp(uint32_t fc, uint32_t* cp);
  QRESULT FcToCpAfter(uint32_t fc, uint32_t* cp, bool as_end);
  QRESULT GetTextBounds(uint32_t* first, uint32_t* last);
  // The same conversions inside a piece the caller holds; 0x7370304 for an fc before its text.
  QRESULT PieceFcForCp(uint32_t cp, const DPcd& descriptor, uint32_t cp_start, uint32_t* fc);
  QRESULT PieceCpForFc(uint32_t fc, const DPcd& descriptor, uint32_t cp_start, uint32_t* cp);
  // Piece i's text moved to fc, in the piece's present form; its prm set to 0 (save).
  QRESULT SetPieceFc(uint32_t i, uint32_t fc);
  QRESULT ClearPieceModifier(uint32_t i);
  // With enable, every piece's fc range in an array that FindPieceByFc scans; without, none.
  // Any edit of the table drops the array.
  QRESULT BuildFcTable(bool enable);
  uint32_t GetFcTableCount() const { return fc_table_.Count(); }
  uint32_t GetLowestFc() const { return lowest_fc_; }

  // Links text already written at fc into the table at cp; deletes [cp_from, cp_to).  With
  // defer_shift, moving the later cps is left for the next operation.
  QRESULT InsertText(uint32_t cp, uint32_t fc, uint32_t length, bool is_unicode, bool defer_shift);
  QRESULT DeleteRange(uint32_t cp_from, uint32_t cp_to, bool defer_shift);
  QRESULT ApplyPendingShift();

  QRESULT CloseStorage(uint8_t delete_files) override;
  QRESULT OnChangeStart() override;
  QRESULT OnChangeEnd() override;
  QRESULT Undo() override;
  QRESULT Redo() override;
  QRESULT FlushFile() override;
  QRESULT ClearJournal() override;
  QRESULT TruncateJournal() override;
  VFile* GetJournal() { return &journal_; }

 private:
  struct Cached {
    uint32_t index;
    uint32_t cp_start, cp_end, fc_start, fc_end;
    DPcd pcd;
  };
  QRESULT FindPcdt(IQrnShiftStream* stream, uint32_t fc_clx, uint32_t lcb_clx, uint32_t* at);
  QRESULT LoadPiece(uint32_t i);
  QRESULT ReadCp(uint32_t k, uint32_t* cp);
  QRESULT ReadDescriptor(uint32_t i, DPcd* pcd);
  QRESULT AddPendingShift(uint32_t index, int32_t distance);
  QRESULT InsertPiece(uint32_t index, uint32_t cp, const DPcd& pcd);
  QRESULT DeletePiece(uint32_t index);
  QRESULT DeletePieces(uint32_t first, uint32_t last);
  QRESULT SplitAt(uint32_t cp, uint32_t* index, bool* split);
  bool CanExtendPiece(uint32_t cp, uint32_t fc, bool is_unicode, uint32_t* index);
  // Whether a piece ends at cp with its bytes ending at fc (index: that piece).
  bool EndingPiece(uint32_t cp, uint32_t fc, bool is_unicode, uint32_t* index, uint32_t* length);
  bool FollowsPiece(uint32_t cp, uint32_t fc, bool is_unicode);
  QRESULT GroupBegin(uint32_t end, uint32_t* begin);
  QRESULT GroupEnd(uint32_t begin, uint32_t size_all, uint32_t* end);
  QRESULT FindCancelledPieces(uint32_t begin, uint32_t end, std::vector<uint32_t>* cancelled);
  QRESULT UndoContinuedPieces(uint32_t begin, uint32_t end, const std::vector<uint32_t>& cancelled);
  QRESULT RedoContinuedPieces(uint32_t begin, uint32_t end, const std::vector<uint32_t>& cancelled);
  QRESULT WriteRecord(uint8_t kind, uint32_t cp, const DPcd* pcd);
  QRESULT ReadRecordAt(uint32_t end, uint8_t* kind, uint8_t* flags, uint32_t* cp, DPcd* pcd,
                       uint32_t* size);
  QRESULT ReadRecordFrom(uint32_t start, uint8_t* kind, uint8_t* flags, uint32_t* cp, DPcd* pcd,
                         uint32_t* size);
  bool RecordCountsInserted() const;
  QRESULT SkipGroups(uint32_t groups);

  DByteCache plc_;
  DByteCache lcb_cache_;
  uint32_t count_;
  uint32_t plc_length_;
  uint32_t prc_size_;
  uint32_t lowest_fc_;
  Cached cache_;
  uint32_t pending_index_;
  int32_t pending_distance_;
  VFile journal_;
  uint8_t group_start_;
  DChangeJournal* change_journal_;
  IPlatformModelExtender* platform_;
  DGrowPairArray fc_table_;
};

}  // namespace word
