/*
 * Keeps the file information block of a Word document in memory as a decoded record and writes it
 * back in little-endian form. Read has to succeed first: it fills the fixed fields, the base table
 * of offset and length pairs and the extension pairs, on which the lookups, Save and Write depend.
 * While the document is edited, Receive moves the pairs along with shift and size messages, so
 * that they keep naming the same blocks. Write goes to the stream and offset that Read remembered;
 * the stream is not owned here and must still exist then.
 */
#include "word/doc/DFib.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "word/doc/DocErrors.h"
#include "word/model/DByteCache.h"

namespace word {

namespace {

// The pairs start right after the 16-bit pair count at 152 and take 8 bytes each, fc before lcb:
// pair 33 lies at 154 + 264 = 418.
constexpr uint32_t kPairsOffset = 154;
// Pairs that keep their offsets and lengths through every shift and size change: the two
// holding the paragraph cache, fcDocUndoWord9, fcRgbUse and fcUsp; and extension pair 26.
constexpr uint32_t kCacheFcPair = 63;
constexpr uint32_t kCacheLcbPair = 64;
// Counted from the first extension pair, not from the start of the base table.
constexpr uint32_t kKeptExtension = 26;

// Pairs 63 and 64 are held back from the general loop because their two fc fields form one offset
// and length; Receive updates them together at its end.
bool IsFixedPair(uint32_t index) {
  return index == 63 || index == 64 || index == 77 || index == 78 || index == 79;
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The top byte is widened to unsigned before the shift, since a byte of 0x80 or more would
// otherwise be shifted into the sign bit of an int.
uint32_t Get32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Fills only the fields before the pair table; the pairs need allocated arrays, which Read
// provides.
void Decode(const uint8_t* b, FibRecord* r) {
  r->wIdent = Get16(b + 0);
  r->nFib = Get16(b + 2);
  r->unused = Get16(b + 4);
  r->lid = Get16(b + 6);
  r->pnNext = static_cast<int16_t>(Get16(b + 8));
  r->flags = Get16(b + 10);
  r->nFibBack = Get16(b + 12);
  r->lKey = Get32(b + 14);
  r->envr = b[18];
  r->flags2 = b[19];
  r->reserved[0] = Get16(b + 20);
  r->reserved[1] = Get16(b + 22);
  r->fcMin = Get32(b + 24);
  r->fcMac = Get32(b + 28);
  r->csw = Get16(b + 32);
  for (int i = 0; i < 4; ++i) r->rgwUnsigned[i] = Get16(b + 34 + 2 * i);
  for (int i = 0; i < 10; ++i) r->rgwSigned[i] = static_cast<int16_t>(Get16(b + 42 + 2 * i));
  r->cslw = Get16(b + 62);
  for (int i = 0; i < 22; ++i) r->rglw[i] = Get32(b + 64 + 4 * i);
  r->cbRgFcLcb = Get16(b + 152);
}

// A short read counts as an error, so a truncated block is not decoded from a partly filled
// buffer.
QRESULT ReadExactly(IQrnStream* stream, uint32_t count, uint8_t* buffer) {
  uint32_t read = 0;
  QRESULT result = stream->Read(count, buffer, &read);
  if (result != kOk) return result;
  return read == count ? kOk : docErrNotSupported;
}

}  // namespace

// The record must hold kFibBasePairs pairs and the buffer kFibSize bytes. Extension pairs are left
// to Write, which appends them.
void EncodeFibRecord(const FibRecord* r, uint8_t* b) {
  Put16(b + 0, r->wIdent);
  Put16(b + 2, r->nFib);
  Put16(b + 4, r->unused);
  Put16(b + 6, r->lid);
  Put16(b + 8, static_cast<uint16_t>(r->pnNext));
  Put16(b + 10, r->flags);
  Put16(b + 12, r->nFibBack);
  Put32(b + 14, r->lKey);
  b[18] = r->envr;
  b[19] = r->flags2;
  Put16(b + 20, r->reserved[0]);
  Put16(b + 22, r->reserved[1]);
  Put32(b + 24, r->fcMin);
  Put32(b + 28, r->fcMac);
  Put16(b + 32, r->csw);
  for (int i = 0; i < 4; ++i) Put16(b + 34 + 2 * i, r->rgwUnsigned[i]);
  for (int i = 0; i < 10; ++i) Put16(b + 42 + 2 * i, static_cast<uint16_t>(r->rgwSigned[i]));
  Put16(b + 62, r->cslw);
  for (int i = 0; i < 22; ++i) Put32(b + 64 + 4 * i, r->rglw[i]);
  Put16(b + 152, r->cbRgFcLcb);
  for (uint32_t i = 0; i < kFibBasePairs; ++i) {
    Put32(b + kPairsOffset + 8 * i, r->pairs[i].fc);
    Put32(b + kPairsOffset + 8 * i + 4, r->pairs[i].lcb);
  }
}

DFib::DFib() : stream_(nullptr), offset_(0), record_(nullptr) {}

DFib::~DFib() { FreeRecord(); }

void DFib::FreeRecord() {
  if (record_ == nullptr) return;
  delete[] record_->pairs;
  delete[] record_->extension;
  delete record_;
  record_ = nullptr;
}

// A second call reuses the record object but replaces its arrays. With a null stream it returns
// before touching the record, so earlier pairs stay.
QRESULT DFib::Read(IQrnStream* stream, uint32_t offset) {
  stream_ = stream;
  offset_ = offset;
  if (stream == nullptr) return kPlatformErrNullArgument;
  uint8_t* buffer = new (std::nothrow) uint8_t[kFibSize];
  if (buffer == nullptr) return modelErrOutOfMemory;
  if (record_ == nullptr) {
    record_ = new (std::nothrow) FibRecord();
    if (record_ == nullptr) {
      delete[] buffer;
      return modelErrOutOfMemory;
    }
  }
  delete[] record_->pairs;
  delete[] record_->extension;
  record_->pairs = nullptr;
  record_->extension = nullptr;
  record_->extension_count = 0;
  QRESULT result = stream->Seek(static_cast<int32_t>(offset), 0);
  if (result == kOk) result = ReadExactly(stream, kFibSize, buffer);
  if (result == kOk) {
    Decode(buffer, record_);
    record_->base_count = kFibBasePairs;
    record_->pairs = new (std::nothrow) FcLcb[kFibBasePairs];
    if (record_->pairs == nullptr) result = modelErrOutOfMemory;
  }
  if (result == kOk) {
    for (uint32_t i = 0; i < kFibBasePairs; ++i) {
      record_->pairs[i].fc = Get32(buffer + kPairsOffset + 8 * i);
      record_->pairs[i].lcb = Get32(buffer + kPairsOffset + 8 * i + 4);
    }
    // Fewer pairs than Word 97's would put the story counts and pairs elsewhere.
    if (record_->cbRgFcLcb < kFibBasePairs) result = docErrNotSupported;
  }
  // The extension follows the fixed block directly, so reading goes on without a seek. The count
  // comes from a 16-bit field, which keeps count * 8 far from overflowing.
  if (result == kOk && record_->cbRgFcLcb > kFibBasePairs) {
    uint32_t count = record_->cbRgFcLcb - kFibBasePairs;
    uint8_t* bytes = new (std::nothrow) uint8_t[count * 8];
    record_->extension = new (std::nothrow) FcLcb[count];
    if (bytes == nullptr || record_->extension == nullptr) {
      result = modelErrOutOfMemory;
    } else {
      result = ReadExactly(stream, count * 8, bytes);
      if (result == kOk) {
        for (uint32_t i = 0; i < count; ++i) {
          record_->extension[i].fc = Get32(bytes + 8 * i);
          record_->extension[i].lcb = Get32(bytes + 8 * i + 4);
        }
        // Set only once the array is filled, because the loops in Write, Save and Receive trust
        // this count.
        record_->extension_count = count;
      }
    }
    delete[] bytes;
  }
  delete[] buffer;
  // The scalar fields may already be decoded, but without pairs GetFcLcb answers 0, the setters do
  // nothing, and Write and Save return modelErrBadData.
  if (result != kOk) {
    // A block that does not hold together answers no pairs.
    delete[] record_->pairs;
    delete[] record_->extension;
    record_->pairs = nullptr;
    record_->extension = nullptr;
    record_->extension_count = 0;
  }
  return result;
}

QRESULT DFib::Write() {
  if (record_ == nullptr || record_->pairs == nullptr || stream_ == nullptr) return modelErrBadData;
  uint8_t* buffer = new (std::nothrow) uint8_t[kFibSize];
  if (buffer == nullptr) return modelErrOutOfMemory;
  std::memset(buffer, 0, kFibSize);
  EncodeFibRecord(record_, buffer);
  QRESULT result = stream_->Seek(static_cast<int32_t>(offset_), 0);
  uint32_t written = 0;
  if (result == kOk) result = stream_->Write(kFibSize, buffer, &written);
  for (uint32_t i = 0; result == kOk && i < record_->extension_count; ++i) {
    uint8_t pair[8];
    Put32(pair, record_->extension[i].fc);
    Put32(pair + 4, record_->extension[i].lcb);
    result = stream_->Write(8, pair, &written);
  }
  delete[] buffer;
  return result;
}

QRESULT DFib::Save() {
  if (record_ == nullptr || record_->pairs == nullptr) return modelErrBadData;
  // Only the lengths are cleared. The cache's offset and length survive, as both sit in the fc
  // fields of pairs 63 and 64.
  for (uint32_t index : {8u, 14u, 30u, 63u, 64u, 88u}) record_->pairs[index].lcb = 0;
  for (uint32_t i = 0; i < record_->extension_count; ++i) {
    if (i != kKeptExtension) record_->extension[i].lcb = 0;
  }
  // Word 1 lies at byte 34 + 2 = 36, where FoldPieceProperties looks for this marker: a document
  // saved here is not folded again at load, although kFibComplex is set below.
  record_->rgwUnsigned[1] = 0x4432;
  record_->rgwUnsigned[3] = 0x4432;
  record_->flags |= kFibComplex;
  return Write();
}

// Either output may be null. An index past the base table gives 0 for both, which a caller cannot
// tell from a stored 0.
void DFib::GetFcLcb(uint32_t index, uint32_t* fc, uint32_t* lcb) const {
  bool ok = record_ != nullptr && record_->pairs != nullptr && index < kFibBasePairs;
  if (fc != nullptr) *fc = ok ? record_->pairs[index].fc : 0;
  if (lcb != nullptr) *lcb = ok ? record_->pairs[index].lcb : 0;
}

uint32_t DFib::GetFc(uint32_t kind) {
  if (kind == kFibCacheKind) kind = kCacheFcPair;
  uint32_t fc = 0;
  GetFcLcb(kind, &fc, nullptr);
  return fc;
}

// For the cache kind the length is the fc of pair 64, not an lcb; SetLcb stores it in the same
// place.
uint32_t DFib::GetLcb(uint32_t kind) {
  uint32_t fc = 0;
  uint32_t lcb = 0;
  if (kind == kFibCacheKind) {
    GetFcLcb(kCacheLcbPair, &fc, nullptr);
    return fc;
  }
  GetFcLcb(kind, nullptr, &lcb);
  return lcb;
}

void DFib::SetFc(uint32_t kind, uint32_t offset) {
  if (kind == kFibCacheKind) kind = kCacheFcPair;
  if (record_ != nullptr && record_->pairs != nullptr && kind < kFibBasePairs) {
    record_->pairs[kind].fc = offset;
  }
}

void DFib::SetLcb(uint32_t kind, uint32_t length) {
  if (record_ == nullptr || record_->pairs == nullptr) return;
  if (kind == kFibCacheKind) {
    record_->pairs[kCacheLcbPair].fc = length;
  } else if (kind < kFibBasePairs) {
    record_->pairs[kind].lcb = length;
  }
}

uint32_t DFib::GetTotalLength() {
  uint32_t total = 0;
  for (uint32_t i : {kLwCcpText, kLwCcpFtn, kLwCcpHdd, kLwCcpMcr, kLwCcpAtn, kLwCcpEdn,
                     kLwCcpTxbx, kLwCcpHdrTxbx}) {
    total += Lw(i);
  }
  return total;
}

// Unlike GetTotalLength this leaves out the main text and adds signed values, so a negative sum
// answers false.
bool DFib::HasSubStories() {
  int32_t sum = 0;
  for (uint32_t i : {kLwCcpFtn, kLwCcpHdd, kLwCcpMcr, kLwCcpAtn, kLwCcpEdn, kLwCcpTxbx,
                     kLwCcpHdrTxbx}) {
    sum += static_cast<int32_t>(Lw(i));
  }
  return sum > 0;
}

QRESULT DFib::Receive(uint32_t, IMessage* message) {
  if (message == nullptr) return kPlatformErrNullArgument;
  uint32_t kind = message->GetType();
  if (kind != kShiftMessageKind && kind != kSizeMessageKind) return modelErrUnknownMessage;
  // The cast itself checks nothing; the test of the message type above is what makes it valid.
  auto* notice = static_cast<DStoreNotifyMessage*>(message);
  int32_t distance = notice->distance;
  uint32_t position = notice->position;
  if (distance == 0 || record_ == nullptr || record_->pairs == nullptr) return kOk;
  // A shift moves blocks that start strictly after the position; a size change goes to the block
  // containing it. With fc 1000 and lcb 50, a size message at 1049 changes lcb but one at 1050
  // does not, and a shift at 1000 leaves fc alone. An empty block never takes a size change.
  auto follow = [&](uint32_t* fc, uint32_t* lcb) {
    if (kind == kShiftMessageKind) {
      if (static_cast<int32_t>(*fc) > static_cast<int32_t>(position)) {
        *fc += static_cast<uint32_t>(distance);
      }
    } else if (position >= *fc && position - *fc < *lcb) {
      *lcb += static_cast<uint32_t>(distance);
    }
  };
  for (uint32_t i = 0; i < kFibBasePairs; ++i) {
    if (!IsFixedPair(i)) follow(&record_->pairs[i].fc, &record_->pairs[i].lcb);
  }
  for (uint32_t i = 0; i < record_->extension_count; ++i) {
    if (i != kKeptExtension) follow(&record_->extension[i].fc, &record_->extension[i].lcb);
  }
  // The cache is followed as one block, with the fc of pair 64 standing in for its lcb.
  follow(&record_->pairs[kCacheFcPair].fc, &record_->pairs[kCacheLcbPair].fc);
  return kOk;
}

}  // namespace word
