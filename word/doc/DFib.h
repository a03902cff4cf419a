// DFib: the file-information block at the start of a Word 97-2003 document's WordDocument
// stream, read from the session copy, kept current while the table stream changes (channel
// 2002 size and shift messages) and written back on save.
#pragma once
#include <cstdint>
#include "common/IListener.h"
#include "common/IQrnStream.h"
#include "word/model/IFib.h"

namespace word {

constexpr uint32_t kFibSize = 898;
constexpr uint32_t kFibBasePairs = 93;
constexpr uint32_t kFibCacheKind = 95;  // the model's paragraph cache, kept in pairs 63 and 64

// Flag word bits.
enum : uint16_t {
  kFibDot = 0x0001,
  kFibGlossary = 0x0002,
  kFibComplex = 0x0004,
  kFibEncrypted = 0x0100,
  kFibWhichTableStream = 0x0200,
  kFibReadOnlyRecommended = 0x0400,
  kFibWriteReservation = 0x0800,
};

struct FcLcb {
  uint32_t fc;
  uint32_t lcb;
};

// The decoded block, in file order.
struct FibRecord {
  uint16_t wIdent;
  uint16_t nFib;
  uint16_t unused;
  uint16_t lid;
  int16_t pnNext;
  uint16_t flags;
  uint16_t nFibBack;
  uint32_t lKey;
  uint8_t envr;
  uint8_t flags2;
  uint16_t reserved[2];
  uint32_t fcMin;
  uint32_t fcMac;
  uint16_t csw;
  uint16_t rgwUnsigned[4];  // wMagicCreated, wMagicRevised, wMagicCreatedPrivate, ...Private
  int16_t rgwSigned[10];
  uint16_t cslw;
  uint32_t rglw[22];  // cbMac, then the story counts at their MS-DOC places
  uint16_t cbRgFcLcb;
  uint32_t base_count;       // always 93
  uint32_t extension_count;  // cbRgFcLcb - 93, or 0
  FcLcb* pairs;              // 93
  FcLcb* extension;          // extension_count
};

// Indexes of the story counts in rglw.
enum : uint32_t {
  kLwCbMac = 0,
  kLwCcpText = 3,
  kLwCcpFtn = 4,
  kLwCcpHdd = 5,
  kLwCcpMcr = 6,
  kLwCcpAtn = 7,
  kLwCcpEdn = 8,
  kLwCcpTxbx = 9,
  kLwCcpHdrTxbx = 10,
};

// The block's first 898 bytes: the fixed part and the 93 base pairs.
void EncodeFibRecord(const FibRecord* record, uint8_t* bytes);

class DFib : public IFib, public IListener {
 public:
  DFib();
  ~DFib() override;
  DFib(const DFib&) = delete;
  DFib& operator=(const DFib&) = delete;

  // Reads the block at offset of the stream.  A block that names fewer than 93 pairs, or
  // extension pairs past the stream, is refused (0x7370301).
  QRESULT Read(IQrnStream* stream, uint32_t offset);
  QRESULT Write();
  // A flush leaves the record in the WordDocument copy, so that the copies hold the whole
  // document (a session suspended or kept whole is opened again from them).
  QRESULT Flush() override { return Write(); }
  // Clears the lengths of the tables the model drops, marks the file as ours and complex,
  // and writes the block.
  QRESULT Save();
  void GetFcLcb(uint32_t index, uint32_t* fc, uint32_t* lcb) const;
  FibRecord* GetRecord() { return record_; }

  // Shift (kind 7) and size (kind 8) messages; any other kind gives 0x7370317.
  QRESULT Receive(uint32_t channel, IMessage* message) override;

  uint32_t GetMainTextLength() override { return Lw(kLwCcpText); }
  uint32_t GetFootnoteLength() override { return Lw(kLwCcpFtn); }
  uint32_t GetEndnoteLength() override { return Lw(kLwCcpEdn); }
  uint32_t GetAnnotationLength() override { return Lw(kLwCcpAtn); }
  uint32_t GetTextBoxLength() override { return Lw(kLwCcpTxbx); }
  uint32_t GetHeaderLength() override { return Lw(kLwCcpHdd); }
  uint32_t GetHeaderTextBoxLength() override { return Lw(kLwCcpHdrTxbx); }
  uint32_t GetTotalLength() override;
  void AddToMainTextLength(int32_t count) override { AddLw(kLwCcpText, count); }
  void AddToFootnoteLength(int32_t count) override { AddLw(kLwCcpFtn, count); }
  void AddToEndnoteLength(int32_t count) override { AddLw(kLwCcpEdn, count); }
  void AddToAnnotationLength(int32_t count) override { AddLw(kLwCcpAtn, count); }
  void AddToTextBoxLength(int32_t count) override { AddLw(kLwCcpTxbx, count); }
  void AddToHeaderLength(int32_t count) override { AddLw(kLwCcpHdd, count); }
  void AddToHeaderTextBoxLength(int32_t count) override { AddLw(kLwCcpHdrTxbx, count); }
  uint32_t GetFc(uint32_t kind) override;
  uint32_t GetLcb(uint32_t kind) override;
  void SetFc(uint32_t kind, uint32_t offset) override;
  void SetLcb(uint32_t kind, uint32_t length) override;
  bool HasSubStories() override;

 private:
  uint32_t Lw(uint32_t index) const { return record_ != nullptr ? record_->rglw[index] : 0; }
  void AddLw(uint32_t index, int32_t count) {
    if (record_ != nullptr) record_->rglw[index] += static_cast<uint32_t>(count);
  }
  void FreeRecord();

  IQrnStream* stream_;
  uint32_t offset_;
  FibRecord* record_;
};

}  // namespace word
