#include "word/doc/DPieceTable.h"

#include <initializer_list>

#include "word/doc/DocErrors.h"
#include "word/model/DStream.h"
#include "word/model/IFib.h"

namespace word {

namespace {

uint32_t PieceStartFc(uint32_t stored) {
  return (stored & kPcdCompressed) ? (stored >> 1) & 0x1FFFFFFF : stored;
}

}  // namespace

DPieceTable::DPieceTable()
    : count_(0), plc_length_(0), prc_size_(0), lowest_fc_(0xFFFFFFFF), cache_() {
  cache_.index = kNone;
}

DPieceTable::~DPieceTable() = default;

QRESULT DPieceTable::FindPcdt(IQrnShiftStream* stream, uint32_t fc_clx, uint32_t lcb_clx,
                              uint32_t* at) {
  uint32_t size = 0;
  QRESULT result = stream->GetSize(&size);
  if (result != kOk) return result;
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
      if (position + 5 > end) return docErrBadPieceTable;
      *at = static_cast<uint32_t>(position + 1);
      prc_size_ = static_cast<uint32_t>(position - fc_clx);
      return kOk;
    }
    if (clxt != 1 || position + 3 > end) return docErrBadPieceTable;
    uint8_t cb[2] = {};
    result = stream->Read(2, cb, &read);
    if (result != kOk) return result;
    position += 3 + static_cast<uint32_t>(cb[0] | (cb[1] << 8));
  }
  return docErrBadPieceTable;
}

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
  result = plc_.Init(context.table_stream, context.registry, kClxKind, at + 4, lcb,
                     lcb < DByteCache::kMaximumBufferSize ? (lcb < 512 ? 512 : lcb)
                                                          : DByteCache::kMaximumBufferSize,
                     50);
  if (result != kOk) return result;
  count_ = (lcb - 4) / 12;
  plc_length_ = 4 + 12 * count_;
  for (uint32_t i = 0; i < count_; ++i) {
    uint32_t fc = 0;
    result = ReadPiece(i, nullptr, nullptr, &fc, nullptr, nullptr);
    if (result != kOk) return result;
    if (fc < lowest_fc_) lowest_fc_ = fc;
  }
  return kOk;
}

QRESULT DPieceTable::Flush() {
  QRESULT result = lcb_cache_.Seek(0, 0);
  if (result == kOk) result = lcb_cache_.WriteUInt32(plc_length_);
  if (result == kOk) result = lcb_cache_.FlushWindow();
  if (result == kOk) result = plc_.FlushWindow();
  return result;
}

QRESULT DPieceTable::OnShift(uint32_t position, int32_t distance, IQrnShiftStream* stream) {
  if (stream == plc_.GetStream()) {
    plc_.OnShift(position, distance);
    lcb_cache_.OnShift(position, distance);
  }
  return kOk;
}

QRESULT DPieceTable::LoadPiece(uint32_t i) {
  if (i >= count_) return docErrNoPiece;
  if (cache_.index == i) return kOk;
  cache_.index = kNone;
  uint32_t cps[2] = {};
  QRESULT result = plc_.Seek(0, static_cast<int32_t>(4 * i));
  if (result == kOk) result = plc_.ReadUInt32Pair(&cps[0], &cps[1]);
  uint8_t pcd[8] = {};
  if (result == kOk) result = plc_.Seek(0, static_cast<int32_t>(4 * (count_ + 1) + 8 * i));
  if (result == kOk) result = plc_.ReadBytes(pcd, 8);
  if (result != kOk) return result;
  if (cps[1] < cps[0]) return docErrBadPieceTable;
  cache_.pcd.first = static_cast<uint16_t>(pcd[0] | (pcd[1] << 8));
  cache_.pcd.fc = pcd[2] | (pcd[3] << 8) | (pcd[4] << 16) | (static_cast<uint32_t>(pcd[5]) << 24);
  cache_.pcd.prm = static_cast<uint16_t>(pcd[6] | (pcd[7] << 8));
  uint32_t length = cps[1] - cps[0];
  uint32_t start = PieceStartFc(cache_.pcd.fc);
  uint64_t end = static_cast<uint64_t>(start) + (IsPieceUnicode(cache_.pcd) ? 2ull : 1ull) * length;
  if (end > 0xFFFFFFFFull) return docErrBadPieceTable;
  cache_.cp_start = cps[0];
  cache_.cp_end = cps[1];
  cache_.fc_start = start;
  cache_.fc_end = static_cast<uint32_t>(end);
  cache_.index = i;
  return kOk;
}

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

QRESULT DPieceTable::FindPieceAt(uint32_t cp, uint32_t* index) {
  uint32_t from = 0;
  if (cache_.index != kNone) {
    if (cp >= cache_.cp_start && cp < cache_.cp_end) {
      *index = cache_.index;
      return kOk;
    }
    if (cp >= cache_.cp_end) from = cache_.index + 1;
  }
  for (uint32_t i = from; i < count_; ++i) {
    QRESULT result = LoadPiece(i);
    if (result != kOk) return result;
    if (cp >= cache_.cp_start && cp < cache_.cp_end) {
      *index = i;
      return kOk;
    }
  }
  return docErrNoPiece;
}

QRESULT DPieceTable::ReadPieceAt(uint32_t cp, uint32_t* cp_start, uint32_t* cp_end,
                                 uint32_t* fc_start, uint32_t* fc_end, DPcd* descriptor) {
  uint32_t i = 0;
  QRESULT result = FindPieceAt(cp, &i);
  if (result == kOk) result = ReadPiece(i, cp_start, cp_end, fc_start, fc_end, descriptor);
  return result;
}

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
      if (middle == 0) break;
      high = middle - 1;
    }
  }
  return docErrNoPiece;
}

QRESULT DPieceTable::FindPieceByFc(uint32_t fc, uint32_t* index) {
  if (cache_.index != kNone && fc >= cache_.fc_start && fc < cache_.fc_end) {
    *index = cache_.index;
    return kOk;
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

QRESULT DPieceTable::CpToFc(uint32_t cp, uint32_t* fc) {
  uint32_t i = 0;
  QRESULT result = FindPieceAt(cp, &i);
  if (result != kOk) return result;
  uint32_t unit = IsPieceUnicode(cache_.pcd) ? 2 : 1;
  *fc = cache_.fc_start + (cp - cache_.cp_start) * unit;
  return kOk;
}

QRESULT DPieceTable::FcToCp(uint32_t fc, uint32_t* cp) {
  uint32_t i = 0;
  QRESULT result = FindPieceByFc(fc, &i);
  if (result != kOk) return result;
  uint32_t unit = IsPieceUnicode(cache_.pcd) ? 2 : 1;
  *cp = cache_.cp_start + (fc - cache_.fc_start) / unit;
  return kOk;
}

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

}  // namespace word
