/*
 * Maps character positions (cp) to byte offsets of the text (fc) through the piece table in the
 * CLX, and edits that table in place. It holds count_ + 1 cps, then count_ descriptors of 8 bytes,
 * and lookups decode one piece at a time into cache_. An edit moves the cps behind it through one
 * pending shift, which reads add in and ApplyPendingShift writes out. Structural changes are
 * recorded in journal_, grouped between OnChangeStart and OnChangeEnd. Undo and Redo replay a
 * group together with the counts in the change journal's current record. Init must succeed before
 * the other calls.
 */
#include "word/doc/DPieceTable.h"

#include <algorithm>
#include <initializer_list>

#include "common/Utilities.h"
#include "word/doc/DocErrors.h"
#include "word/model/DChangeJournal.h"
#include "word/model/DStream.h"
#include "word/model/SessionFiles.h"
#include "word/model/IFib.h"

namespace word {

namespace {

// A compressed piece stores twice its byte offset together with the flag, so the value is halved
// and the mask drops the flag: offset 0x800 is stored as the flag plus 0x1000. A Unicode piece
// stores its offset unchanged.
uint32_t PieceStartFc(uint32_t stored) {
  return (stored & kPcdCompressed) ? (stored >> 1) & 0x1FFFFFFF : stored;
}

// The piece table behind the CLX's property entries: the offset just after its type byte 2,
// and the size of the property entries before it.
QRESULT LocatePcdt(IQrnShiftStream* stream, uint32_t fc_clx, uint32_t lcb_clx, uint32_t* at,
                   uint32_t* prc_size) {
  uint32_t size = 0;
  QRESULT result = stream->GetSize(&size);
  if (result != kOk) return result;
  // Summed in 64 bits, so a large offset and length can't wrap round and pass the size check.
  uint64_t end = static_cast<uint64_t>(fc_clx) + lcb_clx;
  if (end > size) return docErrBadPieceTable;
  uint64_t position = fc_clx;
  while (position < end) {
    uint8_t clxt = 0;
    uint32_t read = 0;
    result = stream->Seek(static_cast<int32_t>(position), 0);
    if (result == kOk) result = stream->Read(1, &clxt, &read);
    if (result != kOk) return result;
    if (clxt == 2) {
      // The type byte and the four-byte length behind it must both fit. Callers rely on this when
      // they subtract at + 4 from the CLX's end.
      if (position + 5 > end) return docErrBadPieceTable;
      *at = static_cast<uint32_t>(position + 1);
      *prc_size = static_cast<uint32_t>(position - fc_clx);
      return kOk;
    }
    if (clxt != 1 || position + 3 > end) return docErrBadPieceTable;
    uint8_t cb[2] = {};
    result = stream->Read(2, cb, &read);
    if (result != kOk) return result;
    // A property entry is its type byte, a two-byte length and that many bytes, so a length of 10
    // moves on by 13. The step is at least 3, which guarantees that the walk ends.
    position += 3 + static_cast<uint32_t>(cb[0] | (cb[1] << 8));
  }
  // Reached when the entries run out, or the CLX is empty, before a type byte 2 turned up.
  return docErrBadPieceTable;
}

// Reads from the stream itself and not through a cache. Fewer than four bytes count as a damaged
// table.
QRESULT ReadStoredUInt32(IQrnShiftStream* stream, uint32_t at, uint32_t* value) {
  uint8_t bytes[4] = {};
  uint32_t read = 0;
  QRESULT result = stream->Seek(static_cast<int32_t>(at), 0);
  if (result == kOk) result = stream->Read(4, bytes, &read);
  if (result != kOk) return result;
  if (read != 4) return docErrBadPieceTable;
  *value = ReadLE32(bytes);
  return kOk;
}

}  // namespace

// kNone as an index means that no piece is decoded and no shift is pending. lowest_fc_ starts at
// the top of the range so that the first piece Init reads lowers it.
DPieceTable::DPieceTable()
    : count_(0),
      plc_length_(0),
      prc_size_(0),
      lowest_fc_(0xFFFFFFFF),
      cache_(),
      pending_index_(kNone),
      pending_distance_(0),
      group_start_(0),
      change_journal_(nullptr),
      platform_(nullptr) {
  cache_.index = kNone;
}

DPieceTable::~DPieceTable() = default;

QRESULT DPieceTable::FindPcdt(IQrnShiftStream* stream, uint32_t fc_clx, uint32_t lcb_clx,
                              uint32_t* at) {
  return LocatePcdt(stream, fc_clx, lcb_clx, at, &prc_size_);
}

// Checks a table as it stands in the given stream against the piece count in memory. It bypasses
// lcb_cache_ and plc_, so edits still held there or in the pending shift don't show until they
// have been flushed. The cps must never fall, and each piece's bytes must end within text_size.
QRESULT DPieceTable::CheckStored(IQrnShiftStream* table, uint32_t fc_clx, uint32_t lcb_clx,
                                 uint32_t text_size) {
  uint32_t at = 0, prc_size = 0, lcb = 0;
  QRESULT result = LocatePcdt(table, fc_clx, lcb_clx, &at, &prc_size);
  if (result == kOk) result = ReadStoredUInt32(table, at, &lcb);
  if (result != kOk) return result;
  // A table of n pieces takes 4 + 12n bytes, so two pieces make 28. Other lengths are refused.
  if (lcb < 4 || lcb > fc_clx + lcb_clx - (at + 4) || (lcb - 4) % 12 != 0) {
    return docErrBadPieceTable;
  }
  const uint32_t n = (lcb - 4) / 12;
  if (n != count_) return docErrBadPieceTable;
  uint32_t previous = 0;
  for (uint32_t i = 0; i <= n; ++i) {
    uint32_t cp = 0;
    result = ReadStoredUInt32(table, at + 4 + 4 * i, &cp);
    if (result != kOk) return result;
    if (cp < previous) return docErrBadPieceTable;
    if (i != 0) {
      uint32_t stored = 0;
      // Descriptors start behind the n + 1 cps, and the fc lies two bytes into each. With two
      // pieces, the second one's fc is at 12 + 8 + 2 = 22 bytes from the first cp.
      result = ReadStoredUInt32(table, at + 4 + 4 * (n + 1) + 8 * (i - 1) + 2, &stored);
      if (result != kOk) return result;
      const uint64_t bytes = ((stored & kPcdCompressed) ? 1ull : 2ull) * (cp - previous);
      if (PieceStartFc(stored) + bytes > text_size) return docErrBadPieceTable;
    }
    previous = cp;
  }
  return kOk;
}

// Finds the table, opens one cache over its length word and another over its body, positions the
// journal and then reads each piece once. A document without a CLX gets docErrNoPieceTable.
QRESULT DPieceTable::Init(const DDataObjectContext& context) {
  if (context.fib == nullptr || context.table_stream == nullptr) return kPlatformErrNullArgument;
  uint32_t fc_clx = context.fib->GetFc(kClxKind);
  uint32_t lcb_clx = context.fib->GetLcb(kClxKind);
  if (lcb_clx == 0) return docErrNoPieceTable;
  uint32_t at = 0;
  QRESULT result = FindPcdt(context.table_stream, fc_clx, lcb_clx, &at);
  if (result != kOk) return result;
  result = lcb_cache_.Init(context.table_stream, context.registry, kClxKind, at, 4, 4, 100);
  uint32_t lcb = 0;
  if (result == kOk) result = lcb_cache_.Seek(0, 0);
  if (result == kOk) result = lcb_cache_.ReadUInt32(&lcb);
  if (result != kOk) return result;
  // The PlcPcd must lie inside the CLX and hold at least its final cp.
  if (lcb < 4 || lcb > fc_clx + lcb_clx - (at + 4)) return docErrBadPieceTable;
  // The window fills half its buffer: twice the table's length keeps the whole of a table of
  // up to 20 KB in it (positions and descriptors are read in turn).
  const uint64_t buffer = std::max<uint64_t>(512, uint64_t{lcb} * 2);
  result = plc_.Init(context.table_stream, context.registry, kClxKind, at + 4, lcb,
                     static_cast<uint32_t>(std::min<uint64_t>(buffer, DByteCache::kMaximumBufferSize)),
                     50);
  if (result != kOk) return result;
  // Whole pieces only are counted: a length of 30 gives two pieces and a plc_length_ of 28, the
  // value Flush later writes.
  count_ = (lcb - 4) / 12;
  plc_length_ = 4 + 12 * count_;
  change_journal_ = context.change_journal;
  platform_ = context.platform;
  // The journal file needs the platform. SkipGroups then sets the journal's position behind the
  // groups of the edits already made, where the next group is written and the next Undo starts.
  if (platform_ != nullptr) {
    result = OpenSessionTempFile(platform_, &journal_, "PTChange.qrn", context.session_prefix,
                                 context.fresh);
    if (result == kOk) result = journal_.SetBufferSize(1024);
    if (result == kOk) result = SkipGroups(context.resume_edit_number);
    if (result != kOk) return result;
  }
  // Besides finding the lowest offset for FcToCpAfter, this runs LoadPiece's checks over the whole
  // table, so a piece whose cps run backwards makes Init fail.
  for (uint32_t i = 0; i < count_; ++i) {
    uint32_t fc = 0;
    result = ReadPiece(i, nullptr, nullptr, &fc, nullptr, nullptr);
    if (result != kOk) return result;
    if (fc < lowest_fc_) lowest_fc_ = fc;
  }
  return kOk;
}

// The pending shift goes first because it changes cps through plc_, whose window is written
// afterwards. The length word comes from plc_length_, which the insert and delete routines keep in
// step with count_.
QRESULT DPieceTable::Flush() {
  QRESULT result = ApplyPendingShift();
  if (result == kOk) result = lcb_cache_.Seek(0, 0);
  if (result == kOk) result = lcb_cache_.WriteUInt32(plc_length_);
  if (result == kOk) result = lcb_cache_.FlushWindow();
  if (result == kOk) result = plc_.FlushWindow();
  uint8_t open = 0;
  journal_.IsOpen(&open);
  if (result == kOk && open) result = journal_.FlushBuffer();
  return result;
}

// Only a shift in the table's own stream moves the two caches; shifts in other streams are
// accepted and ignored.
QRESULT DPieceTable::OnShift(uint32_t position, int32_t distance, IQrnShiftStream* stream) {
  if (stream == plc_.GetStream()) {
    plc_.OnShift(position, distance);
    lcb_cache_.OnShift(position, distance);
  }
  return kOk;
}

// Decodes piece i into cache_, the one place where the range lookups take their values from.
// Repeated calls for the same piece cost nothing, so code that changes cps or descriptors must set
// cache_.index to kNone.
QRESULT DPieceTable::LoadPiece(uint32_t i) {
  if (i >= count_) return docErrNoPiece;
  if (cache_.index == i) return kOk;
  // Stays invalid until the last step, so a failed read can't leave a half-filled piece marked as
  // current.
  cache_.index = kNone;
  uint32_t cps[2] = {};
  QRESULT result = plc_.Seek(0, static_cast<int32_t>(4 * i));
  if (result == kOk) result = plc_.ReadUInt32Pair(&cps[0], &cps[1]);
  uint8_t pcd[8] = {};
  if (result == kOk) result = plc_.Seek(0, static_cast<int32_t>(4 * (count_ + 1) + 8 * i));
  if (result == kOk) result = plc_.ReadBytes(pcd, 8);
  if (result != kOk) return result;
  // Stored cps from pending_index_ on lack the distance. With index 3 and distance 5, piece 2 gets
  // only its end raised, while piece 3 gets both its start and its end raised.
  if (pending_index_ != kNone) {
    if (i >= pending_index_) cps[0] += static_cast<uint32_t>(pending_distance_);
    if (i + 1 >= pending_index_) cps[1] += static_cast<uint32_t>(pending_distance_);
  }
  if (cps[1] < cps[0]) return docErrBadPieceTable;
  cache_.pcd.first = static_cast<uint16_t>(pcd[0] | (pcd[1] << 8));
  cache_.pcd.fc = pcd[2] | (pcd[3] << 8) | (pcd[4] << 16) | (static_cast<uint32_t>(pcd[5]) << 24);
  cache_.pcd.prm = static_cast<uint16_t>(pcd[6] | (pcd[7] << 8));
  uint32_t length = cps[1] - cps[0];
  uint32_t start = PieceStartFc(cache_.pcd.fc);
  // A Unicode character takes two bytes and a compressed one takes one. The 64-bit sum catches a
  // piece that would run past the 32-bit offset range.
  uint64_t end = static_cast<uint64_t>(start) + (IsPieceUnicode(cache_.pcd) ? 2ull : 1ull) * length;
  if (end > 0xFFFFFFFFull) return docErrBadPieceTable;
  cache_.cp_start = cps[0];
  cache_.cp_end = cps[1];
  cache_.fc_start = start;
  cache_.fc_end = static_cast<uint32_t>(end);
  cache_.index = i;
  return kOk;
}

// Each output may be null. The piece also stays in cache_, so callers can read its fields there.
QRESULT DPieceTable::ReadPiece(uint32_t i, uint32_t* cp_start, uint32_t* cp_end,
                               uint32_t* fc_start, uint32_t* fc_end, DPcd* descriptor) {
  QRESULT result = LoadPiece(i);
  if (result != kOk) return result;
  if (cp_start != nullptr) *cp_start = cache_.cp_start;
  if (cp_end != nullptr) *cp_end = cache_.cp_end;
  if (fc_start != nullptr) *fc_start = cache_.fc_start;
  if (fc_end != nullptr) *fc_end = cache_.fc_end;
  if (descriptor != nullptr) *descriptor = cache_.pcd;
  return kOk;
}

// Tries the cached piece, then the one after it, then a binary search. On success the piece found
// is the one in cache_, which CpToFc depends on. The position at the text's end lies in no piece
// and gives docErrNoPiece.
QRESULT DPieceTable::FindPieceAt(uint32_t cp, uint32_t* index) {
  uint32_t next = 0;
  if (cache_.index != kNone) {
    if (cp >= cache_.cp_start && cp < cache_.cp_end) {
      *index = cache_.index;
      return kOk;
    }
    next = cache_.index + 1;
  }
  // Text read in order: the next piece.
  if (next != 0 && next < count_) {
    QRESULT result = LoadPiece(next);
    if (result != kOk) return result;
    if (cp >= cache_.cp_start && cp < cache_.cp_end) {
      *index = next;
      return kOk;
    }
  }
  // Else the last boundary at or before cp (the boundaries never go down: each piece's cps
  // run forward and neighbours share one).
  int64_t low = 0;
  int64_t high = int64_t{count_} - 1;
  int64_t best = -1;
  while (low <= high) {
    const int64_t mid = (low + high) / 2;
    uint32_t value = 0;
    QRESULT result = ReadCp(static_cast<uint32_t>(mid), &value);
    if (result != kOk) return result;
    // Taking the last boundary not past cp skips empty pieces: with cps 0, 5, 5, 9 and cp 5, the
    // search settles on piece 2 (5 to 9) and not on the empty piece 1.
    if (value <= cp) {
      best = mid;
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  if (best < 0) return docErrNoPiece;
  QRESULT result = LoadPiece(static_cast<uint32_t>(best));
  if (result != kOk) return result;
  if (cp < cache_.cp_start || cp >= cache_.cp_end) return docErrNoPiece;
  *index = static_cast<uint32_t>(best);
  return kOk;
}

QRESULT DPieceTable::ReadPieceAt(uint32_t cp, uint32_t* cp_start, uint32_t* cp_end,
                                 uint32_t* fc_start, uint32_t* fc_end, DPcd* descriptor) {
  uint32_t i = 0;
  QRESULT result = FindPieceAt(cp, &i);
  if (result == kOk) result = ReadPiece(i, cp_start, cp_end, fc_start, fc_end, descriptor);
  return result;
}

// Finds a piece by its exact start. Several pieces can share a start when some are empty: without
// match_fc whichever the search hits first is returned, with it the one whose bytes begin at fc.
QRESULT DPieceTable::FindPieceStartingAt(uint32_t cp, uint32_t fc, bool match_fc,
                                         uint32_t* index) {
  if (count_ == 0) return docErrNoPiece;
  uint32_t low = 0;
  uint32_t high = count_ - 1;
  uint32_t start = 0;
  while (low <= high) {
    uint32_t middle = (low + high) / 2;
    QRESULT result = ReadPiece(middle, &start, nullptr, nullptr, nullptr, nullptr);
    if (result != kOk) return result;
    if (start == cp) {
      if (!match_fc) {
        *index = middle;
        return kOk;
      }
      // Goes through the neighbours with the same start, first forwards from the hit and then
      // backwards, since the piece with the wanted fc may lie on either side.
      for (int32_t step : {1, -1}) {
        for (int64_t k = middle; k >= 0 && k < count_; k += step) {
          uint32_t s = 0, f = 0;
          result = ReadPiece(static_cast<uint32_t>(k), &s, nullptr, &f, nullptr, nullptr);
          if (result != kOk) return result;
          if (s != cp) break;
          if (f == fc) {
            *index = static_cast<uint32_t>(k);
            return kOk;
          }
        }
      }
      return docErrNoPiece;
    }
    if (start < cp) {
      low = middle + 1;
    } else {
      // high is unsigned, so stepping below piece 0 would wrap to a huge index and the loop would
      // not end.
      if (middle == 0) break;
      high = middle - 1;
    }
  }
  return docErrNoPiece;
}

// Offsets follow no order across the pieces, because text added later can stand anywhere in the
// document, so the search is linear. Empty pieces hold no byte and are never matched.
QRESULT DPieceTable::FindPieceByFc(uint32_t fc, uint32_t* index) {
  if (cache_.index != kNone && fc >= cache_.fc_start && fc < cache_.fc_end) {
    *index = cache_.index;
    return kOk;
  }
  // The range table spares decoding each piece on the way. Edits that change ranges or piece
  // numbers must empty it, or it would answer from the old layout.
  if (fc_table_.Count() != 0) {
    const DPair* ranges = fc_table_.Data();
    for (uint32_t i = 0; i < fc_table_.Count(); ++i) {
      if (fc >= ranges[i].first && fc < ranges[i].second) {
        *index = i;
        return LoadPiece(i);
      }
    }
    return docErrNoPiece;
  }
  for (uint32_t i = 0; i < count_; ++i) {
    QRESULT result = LoadPiece(i);
    if (result != kOk) return result;
    if (fc >= cache_.fc_start && fc < cache_.fc_end) {
      *index = i;
      return kOk;
    }
  }
  return docErrNoPiece;
}

// FindPieceAt leaves the piece in cache_. In a Unicode piece that starts at cp 10 and fc 0x400, cp
// 12 gives 0x404; in a compressed one it gives 0x402.
QRESULT DPieceTable::CpToFc(uint32_t cp, uint32_t* fc) {
  uint32_t i = 0;
  QRESULT result = FindPieceAt(cp, &i);
  if (result != kOk) return result;
  uint32_t unit = IsPieceUnicode(cache_.pcd) ? 2 : 1;
  *fc = cache_.fc_start + (cp - cache_.cp_start) * unit;
  return kOk;
}

// The division rounds down, so either byte of a Unicode character gives that character's cp.
QRESULT DPieceTable::FcToCp(uint32_t fc, uint32_t* cp) {
  uint32_t i = 0;
  QRESULT result = FindPieceByFc(fc, &i);
  if (result != kOk) return result;
  uint32_t unit = IsPieceUnicode(cache_.pcd) ? 2 : 1;
  *cp = cache_.cp_start + (fc - cache_.fc_start) / unit;
  return kOk;
}

// With as_end, fc is the exclusive end of a range, and the byte at fc may belong to an unrelated
// piece or to none. The byte before it is mapped instead and one is added: for compressed text at
// cp 0 and fc 100 to 105, fc 105 goes through 104 and cp 4 to cp 5.
QRESULT DPieceTable::FcToCpAfter(uint32_t fc, uint32_t* cp, bool as_end) {
  if (as_end && fc > lowest_fc_) {
    QRESULT result = FcToCp(fc - 1, cp);
    if (result == kOk) *cp += 1;
    return result;
  }
  return FcToCp(fc, cp);
}

QRESULT DPieceTable::GetTextBounds(uint32_t* first, uint32_t* last) {
  if (count_ == 0) return docErrNoPiece;
  QRESULT result = ReadPiece(0, first, nullptr, nullptr, nullptr, nullptr);
  if (result == kOk) result = ReadPiece(count_ - 1, nullptr, last, nullptr, nullptr, nullptr);
  return result;
}

// Works from a descriptor and start the caller already holds, without touching the table. Only the
// lower bound can be checked here, so the caller must know that cp lies within the piece.
QRESULT DPieceTable::PieceFcForCp(uint32_t cp, const DPcd& descriptor, uint32_t cp_start,
                                  uint32_t* fc) {
  if (cp < cp_start) return docErrNoPiece;
  *fc = PieceStartFc(descriptor.fc) + (cp - cp_start) * (IsPieceUnicode(descriptor) ? 2 : 1);
  return kOk;
}

QRESULT DPieceTable::PieceCpForFc(uint32_t fc, const DPcd& descriptor, uint32_t cp_start,
                                  uint32_t* cp) {
  uint32_t start = PieceStartFc(descriptor.fc);
  if (fc < start) return docErrNoPiece;
  *cp = cp_start + (fc - start) / (IsPieceUnicode(descriptor) ? 2 : 1);
  return kOk;
}

// Entry i stands for piece i, so FindPieceByFc can use its position as the piece number. A failed
// build is dropped whole, since a partial table would report the pieces left out as not found.
QRESULT DPieceTable::BuildFcTable(bool enable) {
  fc_table_.RemoveAll();
  if (!enable) return kOk;
  for (uint32_t i = 0; i < count_; ++i) {
    QRESULT result = LoadPiece(i);
    if (result == kOk) result = fc_table_.Append(DPair{cache_.fc_start, cache_.fc_end});
    if (result != kOk) {
      fc_table_.RemoveAll();
      return result == generalErrMemoryError ? modelErrOutOfMemory : result;
    }
  }
  return kOk;
}

// Edits.

namespace {

constexpr uint8_t kGroupFirst = 0x80;
constexpr uint8_t kGroupLast = 0x40;
// Kind 4 with both group marks, so one byte serves as first and last record of its group.
constexpr uint8_t kEmptyGroup = 0xC4;
constexpr uint16_t kNewPieceFirstWord = 0x0060;
// Measured in characters before the extension: a piece of 2047 can still be lengthened, one of
// 2048 can't.
constexpr uint32_t kExtendLimit = 2048;

// Record kinds: 0 a piece inserted into a split, 1 a piece inserted, 2 a split, 3 a piece
// removed, 4 an empty group, 5 a piece inside a counted insertion whose bytes go on at another
// offset (undone before, redone after, the insertion's shift).
constexpr uint8_t kContinuedPiece = 5;

// Twelve bytes are the mark, cp (4), the descriptor's first word (2), its fc (4) and the mark
// again. A split needs only cp between its marks, which makes 6. The prm isn't stored and reads
// back as 0.
uint32_t RecordSize(uint8_t kind) { return kind == 2 ? 6 : kind == 4 ? 1 : 12; }

// The inverse of PieceStartFc: a compressed offset is doubled and flagged.
uint32_t StoredFc(uint32_t fc, bool is_unicode) {
  return is_unicode ? fc : kPcdCompressed | (fc << 1);
}

void PutLe(uint8_t* p, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetLe(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

}  // namespace

// Gives boundary k with the pending shift added, where k may be count_ for the final cp. It leaves
// cache_ alone and, unlike LoadPiece, doesn't require the piece's end to lie behind its start.
QRESULT DPieceTable::ReadCp(uint32_t k, uint32_t* cp) {
  QRESULT result = plc_.Seek(0, static_cast<int32_t>(4 * k));
  if (result == kOk) result = plc_.ReadUInt32(cp);
  if (result == kOk && pending_index_ != kNone && k >= pending_index_) {
    *cp += static_cast<uint32_t>(pending_distance_);
  }
  return result;
}

QRESULT DPieceTable::ReadDescriptor(uint32_t i, DPcd* pcd) {
  uint8_t bytes[8] = {};
  QRESULT result = plc_.Seek(0, static_cast<int32_t>(4 * (count_ + 1) + 8 * i));
  if (result == kOk) result = plc_.ReadBytes(bytes, 8);
  pcd->first = static_cast<uint16_t>(GetLe(bytes, 2));
  pcd->fc = GetLe(bytes + 2, 4);
  pcd->prm = static_cast<uint16_t>(GetLe(bytes + 6, 2));
  return result;
}

// Points a piece at other bytes while its character width stays as it was, since fc is encoded by
// the existing descriptor's flag.
QRESULT DPieceTable::SetPieceFc(uint32_t i, uint32_t fc) {
  DPcd pcd{};
  if (i >= count_) return docErrNoPiece;
  QRESULT result = ReadDescriptor(i, &pcd);
  if (result == kOk) result = plc_.Seek(0, static_cast<int32_t>(4 * (count_ + 1) + 8 * i + 2));
  if (result == kOk) result = plc_.WriteUInt32(StoredFc(fc, IsPieceUnicode(pcd)));
  cache_.index = kNone;
  fc_table_.RemoveAll();
  // Only ever lowered, here and in InsertPiece. Deletions don't raise it, so it is a lower bound
  // and not always the offset of a present piece.
  if (result == kOk && fc < lowest_fc_) lowest_fc_ = fc;
  return result;
}

QRESULT DPieceTable::ClearPieceModifier(uint32_t i) {
  if (i >= count_) return docErrNoPiece;
  QRESULT result = plc_.Seek(0, static_cast<int32_t>(4 * (count_ + 1) + 8 * i + 6));
  if (result == kOk) result = plc_.WriteUInt16(0);
  cache_.index = kNone;
  return result;
}

// Writes the shift into the stored cps, from the pending index through the final cp at count_, so
// the loop runs one past the last piece.
QRESULT DPieceTable::ApplyPendingShift() {
  if (pending_index_ == kNone) return kOk;
  uint32_t from = pending_index_;
  int32_t distance = pending_distance_;
  pending_index_ = kNone;
  pending_distance_ = 0;
  cache_.index = kNone;
  for (uint32_t k = from; distance != 0 && k <= count_; ++k) {
    uint32_t cp = 0;
    QRESULT result = plc_.Seek(0, static_cast<int32_t>(4 * k));
    if (result == kOk) result = plc_.ReadUInt32(&cp);
    if (result == kOk) result = plc_.Seek(0, static_cast<int32_t>(4 * k));
    if (result == kOk) result = plc_.WriteUInt32(cp + static_cast<uint32_t>(distance));
    if (result != kOk) {
      // Puts back the rest of the work: if writing fails at cp 7 of a shift from 3, cps 3 to 6
      // already have the distance and only those from 7 on stay pending, so no cp is moved twice.
      pending_index_ = k;
      pending_distance_ = distance;
      return result;
    }
  }
  return kOk;
}

// Only one shift can be pending. Another at the same index is added to it, so typing at one place
// touches no stored cps; one at a different index has the old shift written first. A negative
// distance moves cps back.
QRESULT DPieceTable::AddPendingShift(uint32_t index, int32_t distance) {
  fc_table_.RemoveAll();
  cache_.index = kNone;
  if (pending_index_ == index) {
    pending_distance_ += distance;
    return kOk;
  }
  QRESULT result = ApplyPendingShift();
  if (result != kOk) return result;
  pending_index_ = index;
  pending_distance_ = distance;
  return kOk;
}

// Puts cp and descriptor in as piece index, without moving any other cp. The cp passed in must be
// the true one, with the pending shift already counted.
QRESULT DPieceTable::InsertPiece(uint32_t index, uint32_t cp, const DPcd& pcd) {
  fc_table_.RemoveAll();
  QRESULT result = kOk;
  if (pending_index_ != kNone) {
    // With the shift starting before index, the new cp would fall in its range and be shifted
    // although it is already true, so the shift is written out first. Otherwise the shifted cps
    // move up one place and the index follows them.
    if (pending_index_ < index) {
      result = ApplyPendingShift();
    } else {
      ++pending_index_;
    }
  }
  cache_.index = kNone;
  uint8_t cp_bytes[4];
  PutLe(cp_bytes, cp, 4);
  uint8_t pcd_bytes[8];
  PutLe(pcd_bytes, pcd.first, 2);
  PutLe(pcd_bytes + 2, pcd.fc, 4);
  PutLe(pcd_bytes + 6, pcd.prm, 2);
  if (result == kOk) result = plc_.Seek(0, static_cast<int32_t>(4 * index));
  if (result == kOk) result = plc_.InsertBytes(4, cp_bytes);
  // One cp has just gone in, so the descriptors now begin behind count_ + 2 of them. With three
  // pieces and index 1 the descriptor goes in at 20 + 8 = 28.
  if (result == kOk) result = plc_.Seek(0, static_cast<int32_t>(4 * (count_ + 2) + 8 * index));
  if (result == kOk) result = plc_.InsertBytes(8, pcd_bytes);
  if (result != kOk) return result;
  ++count_;
  plc_length_ += 12;
  uint32_t start = PieceStartFc(pcd.fc);
  if (start < lowest_fc_) lowest_fc_ = start;
  return kOk;
}

// Removes the piece's start cp and descriptor. The piece before it then runs on to the next
// boundary, which is how split halves are joined again.
QRESULT DPieceTable::DeletePiece(uint32_t index) {
  fc_table_.RemoveAll();
  QRESULT result = kOk;
  if (pending_index_ != kNone) {
    if (pending_index_ <= index + 1) {
      result = ApplyPendingShift();
    } else {
      --pending_index_;
    }
  }
  cache_.index = kNone;
  if (result == kOk) result = plc_.Seek(0, static_cast<int32_t>(4 * index));
  if (result == kOk) result = plc_.DeleteBytes(4);
  // The cp is already gone, leaving count_ cps ahead of the descriptors.
  if (result == kOk) result = plc_.Seek(0, static_cast<int32_t>(4 * count_ + 8 * index));
  if (result == kOk) result = plc_.DeleteBytes(8);
  if (result != kOk) return result;
  --count_;
  plc_length_ -= 12;
  return kOk;
}

// Removes pieces first to last, both included, in two cuts. With five pieces and 1 to 2 removed, 8
// bytes go at offset 4, then 16 bytes at 4 * 4 + 8 = 24. The cp that started piece last + 1 then
// ends piece first - 1.
QRESULT DPieceTable::DeletePieces(uint32_t first, uint32_t last) {
  fc_table_.RemoveAll();
  QRESULT result = ApplyPendingShift();
  uint32_t removed = last - first + 1;
  cache_.index = kNone;
  if (result == kOk) result = plc_.Seek(0, static_cast<int32_t>(4 * first));
  if (result == kOk) result = plc_.DeleteBytes(4 * removed);
  if (result == kOk) {
    result = plc_.Seek(0, static_cast<int32_t>(4 * (count_ + 1 - removed) + 8 * first));
  }
  if (result == kOk) result = plc_.DeleteBytes(8 * removed);
  if (result != kOk) return result;
  count_ -= removed;
  plc_length_ -= 12 * removed;
  return kOk;
}

// Splits the piece holding cp at cp; index: the piece starting at cp afterwards.
QRESULT DPieceTable::SplitAt(uint32_t cp, uint32_t* index, bool* split) {
  *split = false;
  uint32_t k = 0, start = 0;
  DPcd pcd{};
  QRESULT result = FindPieceAt(cp, &k);
  if (result == kOk) result = ReadPiece(k, &start, nullptr, nullptr, nullptr, &pcd);
  if (result != kOk) return result;
  *index = k;
  // A boundary is already there, so nothing is inserted and split stays false.
  if (start == cp) return kOk;
  // The second half keeps the first word and prm and only moves its offset. Split four characters
  // in, a compressed piece at fc 100 gets a second half at 104, a Unicode one at 108.
  DPcd half = pcd;
  uint32_t offset = cp - start;
  half.fc = IsPieceUnicode(pcd) ? pcd.fc + 2 * offset
                                : StoredFc(PieceStartFc(pcd.fc) + offset, false);
  result = InsertPiece(k + 1, cp, half);
  *index = k + 1;
  *split = result == kOk;
  return result;
}

bool DPieceTable::CanExtendPiece(uint32_t cp, uint32_t fc, bool is_unicode, uint32_t* index) {
  uint32_t length = 0;
  return EndingPiece(cp, fc, is_unicode, index, &length) && length < kExtendLimit;
}

bool DPieceTable::FollowsPiece(uint32_t cp, uint32_t fc, bool is_unicode) {
  uint32_t k = 0, length = 0;
  return EndingPiece(cp, fc, is_unicode, &k, &length);
}

// Tells whether the piece before cp ends exactly there, has the same character width and has its
// bytes end at fc, so that new bytes at fc would simply carry it on. A failed lookup counts as no.
// index and length can be set even when the answer is false.
bool DPieceTable::EndingPiece(uint32_t cp, uint32_t fc, bool is_unicode, uint32_t* index,
                              uint32_t* length) {
  if (cp == 0) return false;
  uint32_t k = 0, start = 0, end = 0, fc_end = 0;
  DPcd pcd{};
  if (FindPieceAt(cp - 1, &k) != kOk) return false;
  if (ReadPiece(k, &start, &end, nullptr, &fc_end, &pcd) != kOk) return false;
  *index = k;
  *length = end - start;
  return end == cp && IsPieceUnicode(pcd) == is_unicode && fc_end == fc;
}

// True once the current change has counted inserted characters, which means that a further
// insertion belongs to text this group has already begun.
bool DPieceTable::RecordCountsInserted() const {
  return change_journal_ != nullptr && change_journal_->GetRecord().inserted != 0;
}

// The mark stands at both ends so that records can be read forwards for Redo and backwards for
// Undo. The first record after OnChangeStart also carries the group's first mark.
QRESULT DPieceTable::WriteRecord(uint8_t kind, uint32_t cp, const DPcd* pcd) {
  uint8_t bytes[12];
  uint8_t mark = static_cast<uint8_t>(kind | (group_start_ ? kGroupFirst : 0));
  group_start_ = 0;
  uint32_t size = RecordSize(kind);
  bytes[0] = mark;
  PutLe(bytes + 1, cp, 4);
  if (pcd != nullptr && size == 12) {
    PutLe(bytes + 5, pcd->first, 2);
    PutLe(bytes + 7, pcd->fc, 4);
  }
  bytes[size - 1] = mark;
  uint32_t written = 0;
  return journal_.Write(size, bytes, &written);
}

// Enters length characters, stored at fc, into the table at cp; the text bytes themselves aren't
// touched. With defer_shift the move of the later cps stays pending until another edit, a flush or
// OnChangeEnd writes it.
QRESULT DPieceTable::InsertText(uint32_t cp, uint32_t fc, uint32_t length, bool is_unicode,
                                bool defer_shift) {
  bool counted = RecordCountsInserted();
  uint32_t k = 0;
  QRESULT result = kOk;
  // Lengthening the piece before cp means moving the boundaries behind it. No record is written,
  // since Undo takes the characters back with its counted shift.
  if (!counted && CanExtendPiece(cp, fc, is_unicode, &k)) {
    result = AddPendingShift(k + 1, static_cast<int32_t>(length));
    if (result == kOk && !defer_shift) result = ApplyPendingShift();
    return result;
  }
  // A counted insertion lengthens the piece it began, as long as its bytes follow that piece's;
  // bytes stored elsewhere (a new append region) need a piece of their own.
  bool continued = counted && cp != 0 && !FollowsPiece(cp, fc, is_unicode);
  bool split = false;
  uint32_t first = 0, last = 0;
  result = GetTextBounds(&first, &last);
  // No piece holds the end position, so SplitAt would fail there. Index count_ makes the shift
  // move only the final cp.
  if (result == kOk && cp == last) {
    k = count_;
  } else if (result == kOk) {
    result = SplitAt(cp, &k, &split);
  }
  // The shift must come before InsertPiece, which then steps it past the new cp. Inserting 3
  // characters at cp 4 of one piece 0 to 10: the split gives 0, 4, 10, and the new piece with the
  // shift gives 0, 4, 7, 13.
  if (result == kOk) result = AddPendingShift(k, static_cast<int32_t>(length));
  if (result == kOk && (!counted || continued)) {
    DPcd pcd{kNewPieceFirstWord, StoredFc(fc, is_unicode), 0};
    result = InsertPiece(k, cp, pcd);
    uint8_t kind = continued ? kContinuedPiece : split ? 0 : 1;
    if (result == kOk) result = WriteRecord(kind, cp, &pcd);
  }
  if (result == kOk && !defer_shift) result = ApplyPendingShift();
  return result;
}

// Removes the characters from cp_from up to but not including cp_to. Pieces that start within the
// range are recorded and deleted; one that starts before it is merely cut short by the cps moving
// back. An empty or reversed range does nothing.
QRESULT DPieceTable::DeleteRange(uint32_t cp_from, uint32_t cp_to, bool defer_shift) {
  if (cp_to <= cp_from) return kOk;
  uint32_t k = 0, end = 0;
  QRESULT result = FindPieceAt(cp_to - 1, &k);
  if (result == kOk) result = ReadPiece(k, nullptr, &end, nullptr, nullptr, nullptr);
  if (result != kOk) return result;
  // The unsigned difference read as signed gives the negative distance: from 5 to 20 is -15.
  int32_t d = static_cast<int32_t>(cp_from - cp_to);
  // The characters behind cp_to need a piece of their own with its own offset, otherwise
  // shortening the piece would drop its tail instead of the range.
  if (!RecordCountsInserted() && cp_to != end) {
    uint32_t at = 0;
    bool split = false;
    result = SplitAt(cp_to, &at, &split);
    if (result == kOk && split) result = WriteRecord(2, cp_to, nullptr);
    if (result != kOk) return result;
  }
  // With cps 0, 10, 20, 30 and 5 to 20 deleted, the shift gives 0, 10, 5, 15. Piece 1 starts at
  // 10, inside the range, and goes; piece 0 stays, which leaves 0, 5, 15.
  result = AddPendingShift(k + 1, d);
  uint32_t first = k + 1;
  for (int64_t i = k; result == kOk && i >= 0; --i) {
    // Only starts and descriptors: under the pending shift a removed piece may end before it
    // starts.
    uint32_t start = 0;
    DPcd pcd{};
    result = ReadCp(static_cast<uint32_t>(i), &start);
    if (result == kOk) result = ReadDescriptor(static_cast<uint32_t>(i), &pcd);
    if (result != kOk || start < cp_from) break;
    // Records run from the last removed piece to the first. Undo reads them backwards and so puts
    // the pieces back in text order.
    result = WriteRecord(3, start, &pcd);
    first = static_cast<uint32_t>(i);
  }
  if (result == kOk && first <= k) result = DeletePieces(first, k);
  if (result == kOk && !defer_shift) result = ApplyPendingShift();
  cache_.index = kNone;
  return result;
}

// Only sets a flag; WriteRecord moves it into the group's first record, or OnChangeEnd writes an
// empty group.
QRESULT DPieceTable::OnChangeStart() {
  group_start_ = 1;
  return kOk;
}

QRESULT DPieceTable::OnChangeEnd() {
  QRESULT result = ApplyPendingShift();
  if (result != kOk) return result;
  uint32_t written = 0;
  // A change that recorded nothing still gets a group, so that groups and changes stay one to one
  // for Undo, Redo and SkipGroups.
  if (group_start_) {
    group_start_ = 0;
    uint8_t empty = kEmptyGroup;
    return journal_.Write(1, &empty, &written);
  }
  uint32_t end = 0;
  result = journal_.GetPosition(&end);
  if (result != kOk || end == 0) return result;
  uint8_t mark = 0;
  result = journal_.SeekTo(end - 1);
  if (result == kOk) result = journal_.ReadByte(&mark);
  // Adds the last mark to both copies in the final record, since readers compare them. For a
  // 12-byte record ending at 40 these are bytes 28 and 39. The position then returns to the end
  // for the next group.
  mark = static_cast<uint8_t>(mark | kGroupLast);
  uint32_t size = RecordSize(mark & 0x3F);
  if (result == kOk && size <= end) result = journal_.SeekTo(end - size);
  if (result == kOk) result = journal_.WriteByte(mark);
  if (result == kOk) result = journal_.SeekTo(end - 1);
  if (result == kOk) result = journal_.WriteByte(mark);
  if (result == kOk) result = journal_.SeekTo(end);
  return result;
}

// Reads the record starting at start, and rejects an unknown kind or marks that differ. pcd
// describes a piece only for the 12-byte kinds, and cp means nothing for an empty group.
QRESULT DPieceTable::ReadRecordFrom(uint32_t start, uint8_t* kind, uint8_t* flags, uint32_t* cp,
                                    DPcd* pcd, uint32_t* size) {
  uint8_t bytes[12] = {};
  uint32_t read = 0;
  QRESULT result = journal_.SeekTo(start);
  if (result == kOk) result = journal_.Read(1, bytes, &read);
  if (result != kOk) return result;
  *kind = bytes[0] & 0x3F;
  *flags = bytes[0] & 0xC0;
  if (*kind > kContinuedPiece) return modelErrBadData;
  *size = RecordSize(*kind);
  if (*size > 1) result = journal_.Read(*size - 1, bytes + 1, &read);
  if (result != kOk) return result;
  if (bytes[*size - 1] != bytes[0]) return modelErrBadData;
  *cp = GetLe(bytes + 1, 4);
  pcd->first = static_cast<uint16_t>(GetLe(bytes + 5, 2));
  pcd->fc = GetLe(bytes + 7, 4);
  pcd->prm = 0;
  return kOk;
}

// Reads the record that ends at end: its last byte gives the kind and thereby the size, which
// leads back to the start.
QRESULT DPieceTable::ReadRecordAt(uint32_t end, uint8_t* kind, uint8_t* flags, uint32_t* cp,
                                  DPcd* pcd, uint32_t* size) {
  if (end == 0) return modelErrBadData;
  uint8_t last = 0;
  QRESULT result = journal_.SeekTo(end - 1);
  if (result == kOk) result = journal_.ReadByte(&last);
  if (result != kOk) return result;
  uint32_t record_size = RecordSize(last & 0x3F);
  if ((last & 0x3F) > kContinuedPiece || record_size > end) return modelErrBadData;
  return ReadRecordFrom(end - record_size, kind, flags, cp, pcd, size);
}

// Counts groups by their last marks from the journal's beginning. Zero groups leaves the position
// at 0; a journal with fewer groups than asked for leaves it at the end.
QRESULT DPieceTable::SkipGroups(uint32_t groups) {
  uint32_t position = 0;
  uint32_t size = 0;
  QRESULT result = journal_.GetSize(&size);
  for (uint32_t passed = 0; result == kOk && passed < groups && position < size;) {
    uint8_t kind = 0, flags = 0;
    uint32_t cp = 0, record = 0;
    DPcd pcd{};
    result = ReadRecordFrom(position, &kind, &flags, &cp, &pcd, &record);
    position += record;
    if (flags & kGroupLast) ++passed;
  }
  if (result == kOk) result = journal_.SeekTo(position);
  return result;
}

// A continued piece that a deletion later in the same group removed whole (backspacing over
// the text typed into a new append region) and that removal cancel out: neither is undone or
// redone, since the piece is gone before the group's counted shift and after it.  Each removal
// cancels the latest open continued piece with the same bytes.  cancelled: the records' starts.
QRESULT DPieceTable::FindCancelledPieces(uint32_t begin, uint32_t end,
                                         std::vector<uint32_t>* cancelled) {
  cancelled->clear();
  std::vector<std::pair<uint32_t, uint32_t>> open;  // (fc, record start)
  for (uint32_t position = begin; position < end;) {
    uint8_t kind = 0, flags = 0;
    uint32_t cp = 0, size = 0;
    DPcd pcd{};
    QRESULT result = ReadRecordFrom(position, &kind, &flags, &cp, &pcd, &size);
    if (result != kOk) return result;
    const uint32_t fc = PieceStartFc(pcd.fc);
    if (kind == kContinuedPiece) {
      open.emplace_back(fc, position);
    } else if (kind == 3) {
      // Searched from the newest, so a removal is paired with the latest piece at that offset that
      // is still open. Both record starts go into the list, by which the replay routines recognise
      // what to skip.
      for (size_t i = open.size(); i-- > 0;) {
        if (open[i].first != fc) continue;
        cancelled->push_back(open[i].second);
        cancelled->push_back(position);
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    position += size;
  }
  return kOk;
}

// Walks back to the record with the first mark. At position 0 there is nothing to undo, and begin
// equals end.
QRESULT DPieceTable::GroupBegin(uint32_t end, uint32_t* begin) {
  uint32_t position = end;
  while (position > 0) {
    uint8_t kind = 0, flags = 0;
    uint32_t cp = 0, size = 0;
    DPcd pcd{};
    QRESULT result = ReadRecordAt(position, &kind, &flags, &cp, &pcd, &size);
    if (result != kOk) return result;
    position -= size;
    if (flags & kGroupFirst) break;
  }
  *begin = position;
  return kOk;
}

QRESULT DPieceTable::GroupEnd(uint32_t begin, uint32_t size_all, uint32_t* end) {
  uint32_t position = begin;
  while (position < size_all) {
    uint8_t kind = 0, flags = 0;
    uint32_t cp = 0, size = 0;
    DPcd pcd{};
    QRESULT result = ReadRecordFrom(position, &kind, &flags, &cp, &pcd, &size);
    if (result != kOk) return result;
    position += size;
    if (flags & kGroupLast) break;
  }
  *end = position;
  return kOk;
}

namespace {

bool IsCancelled(const std::vector<uint32_t>& cancelled, uint32_t record) {
  return std::find(cancelled.begin(), cancelled.end(), record) != cancelled.end();
}

}  // namespace

// Deleting such a piece lets the one before it run on over its characters. The match needs cp and
// fc together, because an empty piece can share the start.
QRESULT DPieceTable::UndoContinuedPieces(uint32_t begin, uint32_t end,
                                         const std::vector<uint32_t>& cancelled) {
  QRESULT result = kOk;
  for (uint32_t position = end; result == kOk && position > begin;) {
    uint8_t kind = 0, flags = 0;
    uint32_t cp = 0, size = 0, index = 0;
    DPcd pcd{};
    result = ReadRecordAt(position, &kind, &flags, &cp, &pcd, &size);
    if (result != kOk) break;
    position -= size;
    if (kind == kContinuedPiece && !IsCancelled(cancelled, position)) {
      result = FindPieceStartingAt(cp, PieceStartFc(pcd.fc), true, &index);
      if (result == kOk) result = DeletePiece(index);
    }
  }
  if (result == kOk) result = ApplyPendingShift();
  return result;
}

// Runs after the counted shift, when the first inserted piece again covers the whole insertion. A
// record at cp 15 within a piece 10 to 18 puts a boundary in behind it, giving 10 to 15 and 15 to
// 18, the latter with the recorded offset.
QRESULT DPieceTable::RedoContinuedPieces(uint32_t begin, uint32_t end,
                                         const std::vector<uint32_t>& cancelled) {
  QRESULT result = kOk;
  for (uint32_t position = begin; result == kOk && position < end;) {
    uint8_t kind = 0, flags = 0;
    uint32_t cp = 0, size = 0, index = 0, start = 0;
    DPcd pcd{};
    result = ReadRecordFrom(position, &kind, &flags, &cp, &pcd, &size);
    if (result != kOk) break;
    const uint32_t record = position;
    position += size;
    if (kind != kContinuedPiece || IsCancelled(cancelled, record)) continue;
    result = FindPieceAt(cp, &index);
    if (result == kOk) result = ReadPiece(index, &start, nullptr, nullptr, nullptr, nullptr);
    if (result == kOk && start != cp) ++index;
    if (result == kOk) result = InsertPiece(index, cp, pcd);
  }
  cache_.index = kNone;
  return result;
}

// Takes back the group that ends at the journal's position: continued pieces first, then the
// counted shift, then the records in up to three passes. The shift has to precede the passes,
// since the records' cps hold for the text before the change.
QRESULT DPieceTable::Undo() {
  if (change_journal_ == nullptr) return kPlatformErrNullArgument;
  const DChangeRecord& change = change_journal_->GetRecord();
  bool plain = change.kind == 1 || change.kind == 4;
  cache_.index = kNone;
  uint32_t end = 0, begin = 0;
  std::vector<uint32_t> cancelled;
  QRESULT result = journal_.GetPosition(&end);
  if (result == kOk) result = GroupBegin(end, &begin);
  if (result == kOk) result = FindCancelledPieces(begin, end, &cancelled);
  // The pieces a counted insertion went on in join the piece it began, so that its shift
  // takes the insertion back whole.
  if (result == kOk) result = UndoContinuedPieces(begin, end, cancelled);
  if (result != kOk) return result;
  if (change.start != kNoStart) {
    // The anchor is where the text behind the change starts now. A deletion of 15 characters with
    // start 20 finds it at 5 and moves it by +15 back to 20.
    uint32_t anchor = plain ? 0 : change.start + change.inserted - change.deleted;
    int32_t distance = plain ? 0 : static_cast<int32_t>(change.deleted - change.inserted);
    uint32_t index = 0;
    uint32_t first = 0, last = 0;
    if (distance != 0) {
      // At the text's end only the final cp moves.
      result = GetTextBounds(&first, &last);
      if (result == kOk && anchor == last) {
        index = count_;
      } else if (result == kOk) {
        result = FindPieceStartingAt(anchor, 0, false, &index);
      }
      if (result == kOk) result = AddPendingShift(index, distance);
      if (result == kOk) result = ApplyPendingShift();
      if (result != kOk) return result;
    }
  }
  // Pass A: the removed pieces come back; then the inserted ones go and the split halves join.
  bool inserted = false, split = false;
  uint32_t group_begin = end;
  for (int pass = 0; pass < 3 && result == kOk; ++pass) {
    // Pass 0 has seen the whole group by then, so a pass with no matching records is left out.
    if ((pass == 1 && !inserted) || (pass == 2 && !split)) continue;
    uint32_t position = end;
    while (result == kOk && position > 0) {
      uint8_t kind = 0, flags = 0;
      uint32_t cp = 0, size = 0;
      DPcd pcd{};
      result = ReadRecordAt(position, &kind, &flags, &cp, &pcd, &size);
      if (result != kOk) break;
      position -= size;
      uint32_t index = 0;
      if (pass == 0) {
        inserted = inserted || kind == 0 || kind == 1;
        split = split || kind == 0 || kind == 2;
        if (kind == 3 && !IsCancelled(cancelled, position)) {
          // The piece goes in behind the one that holds its cp. If none does, as when the text's
          // beginning was deleted and the rest has moved back up, it becomes piece 0.
          uint32_t at = FindPieceAt(cp, &index) == kOk ? index + 1 : 0;
          result = InsertPiece(at, cp, pcd);
        }
      } else if (pass == 1 && (kind == 0 || kind == 1)) {
        // The shift has left the inserted piece empty, with the same start as the one behind it,
        // so fc is needed to pick the right one.
        result = FindPieceStartingAt(cp, PieceStartFc(pcd.fc), true, &index);
        if (result == kOk) result = DeletePiece(index);
      } else if (pass == 2 && (kind == 0 || kind == 2)) {
        // The inserted piece between the halves is gone by now. Removing the second half lets the
        // first run to its old end.
        result = FindPieceStartingAt(cp, 0, false, &index);
        if (result == kOk) result = DeletePiece(index);
      }
      if (flags & kGroupFirst) break;
    }
    group_begin = position;
  }
  // The group's start becomes the position: the next Undo ends there, and Redo of this group
  // begins there.
  if (result == kOk) result = journal_.SeekTo(group_begin);
  cache_.index = kNone;
  return result;
}

// Replays the group that starts at the journal's position: splits, inserted pieces, removals, the
// counted shift, then the continued pieces. Until the shift the cps are those from before the
// change, which the records' positions refer to.
QRESULT DPieceTable::Redo() {
  if (change_journal_ == nullptr) return kPlatformErrNullArgument;
  const DChangeRecord& change = change_journal_->GetRecord();
  bool plain = change.kind == 1 || change.kind == 4;
  cache_.index = kNone;
  uint32_t begin = 0, size_all = 0, end = 0;
  std::vector<uint32_t> cancelled;
  QRESULT result = journal_.GetPosition(&begin);
  if (result == kOk) result = journal_.GetSize(&size_all);
  if (result == kOk) result = GroupEnd(begin, size_all, &end);
  if (result == kOk) result = FindCancelledPieces(begin, end, &cancelled);
  bool inserted = false, removed = false;
  uint32_t group_end = begin;
  for (int pass = 0; pass < 3 && result == kOk; ++pass) {
    if ((pass == 1 && !inserted) || (pass == 2 && !removed)) continue;
    uint32_t position = begin;
    while (result == kOk && position < size_all) {
      uint8_t kind = 0, flags = 0;
      uint32_t cp = 0, size = 0;
      DPcd pcd{};
      result = ReadRecordFrom(position, &kind, &flags, &cp, &pcd, &size);
      if (result != kOk) break;
      position += size;
      uint32_t index = 0;
      if (pass == 0) {
        inserted = inserted || kind == 0 || kind == 1;
        removed = removed || kind == 3;
        if (kind == 0 || kind == 2) {
          bool split = false;
          // The split outcome isn't needed, as the record for it is already in the journal.
          result = SplitAt(cp, &index, &split);
        }
      } else if (pass == 1 && (kind == 0 || kind == 1)) {
        uint32_t start = 0, first = 0, last = 0;
        result = GetTextBounds(&first, &last);
        // An insertion at the text's end goes behind the last piece, since FindPieceAt finds
        // nothing there.
        if (result == kOk && cp == last) {
          index = count_;
        } else if (result == kOk) {
          result = FindPieceAt(cp, &index);
          if (result == kOk) result = ReadPiece(index, &start, nullptr, nullptr, nullptr, nullptr);
          if (result == kOk && start != cp) ++index;
        }
        // The piece goes in empty, at its own start and ahead of the piece beginning there; the
        // counted shift below gives it its length.
        if (result == kOk) result = InsertPiece(index, cp, pcd);
      } else if (pass == 2 && kind == 3 && !IsCancelled(cancelled, position - size)) {
        result = FindPieceStartingAt(cp, PieceStartFc(pcd.fc), true, &index);
        if (result == kOk) result = DeletePiece(index);
      }
      if (flags & kGroupLast) break;
    }
    group_end = position;
  }
  if (result == kOk && change.start != kNoStart && !plain) {
    int32_t distance = static_cast<int32_t>(change.inserted - change.deleted);
    uint32_t index = 0;
    uint32_t first = 0, last = 0;
    result = GetTextBounds(&first, &last);
    if (result == kOk && change.start == last) {
      index = count_;
    } else if (result == kOk) {
      result = FindPieceStartingAt(change.start, 0, false, &index);
      // The first of several pieces starting there; skip the empty ones.
      while (result == kOk && index > 0) {
        uint32_t s = 0;
        if (ReadPiece(index - 1, &s, nullptr, nullptr, nullptr, nullptr) != kOk || s != change.start) break;
        --index;
      }
      // The shift must move the end of the inserted pieces and not their start. With cps 0, 4, 4,
      // 10 after the insertion and start 4, piece 1 is empty and is passed over, and moving from
      // index 2 by 3 gives 0, 4, 7, 13.
      for (uint32_t s = 0, e = 0; result == kOk && index < count_; ++index) {
        result = ReadPiece(index, &s, &e, nullptr, nullptr, nullptr);
        if (s != e) break;
      }
    }
    if (result == kOk && distance != 0) result = AddPendingShift(index, distance);
    if (result == kOk) result = ApplyPendingShift();
  }
  if (result == kOk) result = RedoContinuedPieces(begin, group_end, cancelled);
  // Left behind the group, ready for Undo to take it back or for the next Redo.
  if (result == kOk) result = journal_.SeekTo(group_end);
  cache_.index = kNone;
  return result;
}

// Closes only the journal file; table changes still in the caches need Flush. Without an open
// journal or a platform there is nothing to do.
QRESULT DPieceTable::CloseStorage(uint8_t delete_files) {
  uint8_t open = 0;
  journal_.IsOpen(&open);
  if (!open || platform_ == nullptr) return kOk;
  return CloseSessionTempFile(platform_, &journal_, delete_files);
}

// Writes out the journal's buffer alone, while Flush covers the table as well.
QRESULT DPieceTable::FlushFile() { return journal_.FlushBuffer(); }

// Leaves no group to undo or redo. The position must go back to 0 with the size, since the next
// record is written there.
QRESULT DPieceTable::ClearJournal() {
  QRESULT result = journal_.SetSize(0);
  if (result == kOk) result = journal_.SeekTo(0);
  return result;
}

// After an Undo the position stands before the undone groups, so a cut there takes them out of
// Redo's reach.
QRESULT DPieceTable::TruncateJournal() { return TruncateFileAtPosition(&journal_); }

}  // namespace word
