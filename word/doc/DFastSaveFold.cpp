// DWordModel: folding a fast-saved document's piece modifiers into its property pages at load.
// Pieces that share bytes get bytes of their own first, then each piece's modifiers (a Prc
// entry of the CLX, or one sprm named by the prm itself) are merged into the paragraph runs
// whose marks lie in the piece and into the character runs of the piece, the prm is cleared
// and the Prc entries leave the CLX.
#include "word/doc/DFastSaveFold.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "word/doc/DFib.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DPx.h"
#include "word/doc/DSprm.h"
#include "word/doc/DSprmWriter.h"
#include "word/doc/DWordModel.h"
#include "word/doc/DocErrors.h"
#include "word/model/DByteCache.h"
#include "word/model/DStream.h"

namespace word {

namespace {

constexpr uint16_t kMarkerOurs = 0x4432;
// Each run edit splits at most one page in two: a handful of attempts always ends.
constexpr int kEditAttempts = 16;
// Bytes that the copies of shared pieces may add to the WordDocument stream in all: pieces
// that name the same bytes over and over are a broken (or hostile) table past this.
constexpr uint64_t kMaximumCopiedBytes = 64u << 20;
// The bytes of a shared piece are copied through a block of this size.
constexpr uint32_t kCopyBlock = 32768;

uint16_t FibWord(const FibRecord* record, uint32_t offset) {
  return record->rgwUnsigned[(offset - 34) / 2];
}

// The isprm values of single-property modifiers and their sprms (MS-DOC's Prm0 table, of which
// the model applies these).
struct SinglePropertySprm {
  uint8_t isprm;
  uint16_t sprm;
};
constexpr SinglePropertySprm kSinglePropertySprms[] = {
    {4, 0x2602},   {5, 0x2461},   {6, 0x2404},   {7, 0x2405},   {8, 0x2406},   {9, 0x2407},
    {10, 0x2408},  {11, 0x2409},  {12, 0x260A},  {14, 0x240C},  {24, 0x2416},  {25, 0x2417},
    {29, 0x261B},  {37, 0x2423},  {44, 0x242A},  {50, 0x2430},  {51, 0x2431},  {53, 0x2433},
    {54, 0x2434},  {55, 0x2435},  {56, 0x2436},  {57, 0x2437},  {58, 0x2438},  {61, 0x243B},
    {66, 0x0801},  {67, 0x0802},  {71, 0x0806},  {75, 0x080A},  {77, 0x2A0C},  {78, 0x0858},
    {79, 0x2859},  {83, 0x2A33},  {85, 0x0835},  {86, 0x0836},  {87, 0x0837},  {88, 0x0838},
    {89, 0x0839},  {90, 0x083A},  {91, 0x083B},  {92, 0x083C},  {94, 0x2A3E},  {98, 0x2A42},
    {100, 0x2A44}, {102, 0x2A46}, {104, 0x2A48}, {115, 0x2A53}, {116, 0x0854}, {117, 0x0855},
    {118, 0x0856}, {119, 0x2E00}, {120, 0x2640},
};

// Byte ranges of the pieces seen so far, merged where they touch or overlap.
class Coverage {
 public:
  bool Overlaps(uint32_t start, uint32_t end) const {
    auto it = ranges_.upper_bound(start);
    if (it != ranges_.begin() && std::prev(it)->second > start) return true;
    return it != ranges_.end() && it->first < end;
  }
  void Add(uint32_t start, uint32_t end) {
    if (start >= end) return;
    auto it = ranges_.upper_bound(start);
    if (it != ranges_.begin() && std::prev(it)->second >= start) {
      --it;
      start = it->first;
      end = std::max(end, it->second);
      it = ranges_.erase(it);
    }
    while (it != ranges_.end() && it->first <= end) {
      end = std::max(end, it->second);
      it = ranges_.erase(it);
    }
    ranges_.emplace(start, end);
  }

 private:
  std::map<uint32_t, uint32_t> ranges_;
};

// Turns logging of a property table off for the scope: load-time edits are part of the
// document as opened, not edits to undo.
class QuietTable {
 public:
  explicit QuietTable(DPx* table) : table_(table) {
    if (table_ != nullptr) table_->SetLogging(false);
  }
  ~QuietTable() {
    if (table_ != nullptr) table_->SetLogging(true);
  }
  QuietTable(const QuietTable&) = delete;
  QuietTable& operator=(const QuietTable&) = delete;

 private:
  DPx* table_;
};

}  // namespace

uint16_t GetSinglePropertySprm(uint32_t isprm) {
  for (const SinglePropertySprm& entry : kSinglePropertySprms) {
    if (entry.isprm == isprm) return entry.sprm;
  }
  return 0;
}

QRESULT DWordModel::FoldPieceProperties() {
  prc_entries_.clear();
  const FibRecord* record = fib_->GetRecord();
  if ((record->flags & kFibComplex) == 0 || FibWord(record, 36) == kMarkerOurs) return kOk;
  DStream* table = streams_[1];
  const uint32_t fc = fib_->GetFc(kClxKind);
  const uint32_t lcb = fib_->GetLcb(kClxKind);
  uint32_t size = 0;
  QRESULT result = table->GetSize(&size);
  if (result != kOk) return result;
  if (uint64_t{fc} + lcb > size) return docErrBadPieceTable;
  // The Prc entries: one byte 1, a 16-bit length, the grpprl; the piece descriptors follow.
  uint32_t at = 0;
  while (at + 3 <= lcb) {
    uint8_t head[3];
    uint32_t read = 0;
    result = table->Seek(static_cast<int32_t>(fc + at), 0);
    if (result == kOk) result = table->Read(3, head, &read);
    if (result != kOk) return result;
    if (read != 3 || head[0] != 1) break;
    const uint32_t length = head[1] | head[2] << 8;
    if (at + 3 + length > lcb) return docErrBadPieceTable;
    prc_entries_.emplace_back(at + 3, length);
    at += 3 + length;
  }
  const uint32_t prc_bytes = at;
  QuietTable quiet_characters(chpx_);
  QuietTable quiet_paragraphs(papx_);
  QuietTable quiet_levels(lvcx_);
  const uint32_t count = pieces_->GetCount();
  // Pieces that share bytes with an earlier piece get bytes of their own.
  Coverage seen;
  uint64_t copied = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t fc_start = 0, fc_end = 0;
    result = pieces_->ReadPiece(i, nullptr, nullptr, &fc_start, &fc_end, nullptr);
    if (result != kOk) return result;
    if (fc_end <= fc_start) continue;
    if (seen.Overlaps(fc_start, fc_end)) {
      copied += fc_end - fc_start;
      if (copied > kMaximumCopiedBytes) return docErrBadPieceTable;
      result = UnsharePiece(i);
      if (result != kOk) return result;
    } else {
      seen.Add(fc_start, fc_end);
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    DPcd pcd{};
    uint32_t fc_start = 0, fc_end = 0;
    result = pieces_->ReadPiece(i, nullptr, nullptr, &fc_start, &fc_end, &pcd);
    if (result != kOk) return result;
    if (pcd.prm == 0) continue;
    std::vector<uint8_t> characters, paragraphs;
    result = PieceModifiers(pcd, &characters, &paragraphs);
    if (result == kOk && !paragraphs.empty()) {
      result = FoldIntoParagraphs(fc_start, fc_end, paragraphs);
    }
    if (result == kOk && !characters.empty()) {
      result = FoldIntoCharacters(fc_start, fc_end, characters);
    }
    if (result == kOk) result = pieces_->ClearPieceModifier(i);
    if (result != kOk) return result;
  }
  prc_entries_.clear();
  if (prc_bytes == 0 || count == 0) return kOk;
  // The Prc entries leave the CLX, where it is now: the tables after it and the FIB follow the
  // size and shift messages (owner 33).
  const uint32_t fc_now = fib_->GetFc(kClxKind);
  const uint32_t lcb_now = fib_->GetLcb(kClxKind);
  if (lcb_now < prc_bytes) return docErrBadPieceTable;
  DByteCache clx;
  result = clx.Init(table, context_.registry, kClxKind, fc_now, lcb_now, lcb_now, 100);
  if (result == kOk) result = clx.Seek(0, 0);
  if (result == kOk) result = clx.DeleteBytes(prc_bytes);
  if (result == kOk) result = clx.FlushWindow();
  return result;
}

QRESULT DWordModel::UnsharePiece(uint32_t i) {
  uint32_t fc_start = 0, fc_end = 0;
  QRESULT result = pieces_->ReadPiece(i, nullptr, nullptr, &fc_start, &fc_end, nullptr);
  if (result != kOk) return result;
  const uint32_t length = fc_end - fc_start;
  DStream* document = streams_[0];
  uint32_t size = 0;
  result = document->GetSize(&size);
  if (result != kOk) return result;
  if (fc_end > size) return docErrBadPieceTable;
  // The copy starts at an even offset; two bytes after it let a paragraph run that goes on
  // past the piece end outside it, as it did.
  uint32_t pad = 0, at = 0;
  if ((size & 1) != 0) result = document->Allocate(1, 0, 1, &pad);
  if (result == kOk) result = document->Allocate(length + 2, 0, 1, &at);
  // A block at a time: a piece may hold megabytes.
  std::vector<uint8_t> block(std::min(length, kCopyBlock));
  for (uint32_t done = 0; result == kOk && done < length;) {
    const uint32_t n = std::min(length - done, kCopyBlock);
    uint32_t read = 0;
    result = document->Seek(static_cast<int32_t>(fc_start + done), 0);
    if (result == kOk) result = document->Read(n, block.data(), &read);
    if (result == kOk && read != n) result = docErrBadPieceTable;
    if (result == kOk) result = document->Seek(static_cast<int32_t>(at + done), 0);
    if (result == kOk) result = document->Write(n, block.data(), nullptr);
    done += n;
  }
  if (result != kOk) return result;
  const uint32_t beyond = at + length + 2;
  // The character runs of the piece's bytes, again at the copy.
  for (uint32_t from = fc_start; from < fc_end;) {
    uint32_t run = 0, start = 0, end = 0;
    result = chpx_->LoadRunAt(from, &run);
    if (result == docErrNoRun) break;
    if (result == kOk) result = chpx_->GetRun(run, &start, &end, nullptr, nullptr);
    if (result != kOk) return result;
    const uint32_t to = std::min(end, fc_end);
    if (to <= from) break;
    result = chpx_->AppendRun(at + (to - fc_start), from, true);
    if (result != kOk) return result;
    from = to;
  }
  // The paragraph runs: a run that ends past the piece ends past the copy.
  for (uint32_t from = fc_start; from < fc_end;) {
    uint32_t run = 0, start = 0, end = 0;
    result = papx_->LoadRunAt(from, &run);
    if (result == docErrNoRun) break;
    if (result == kOk) result = papx_->GetRun(run, &start, &end, nullptr, nullptr);
    if (result != kOk) return result;
    if (end <= from) break;
    result = papx_->AppendRun(end <= fc_end ? at + (end - fc_start) : beyond, from, true);
    if (result != kOk) return result;
    from = end;
  }
  if (lvcx_ != nullptr) {
    result = lvcx_->SetEndFc(beyond);
    if (result != kOk) return result;
  }
  return pieces_->SetPieceFc(i, at);
}

QRESULT DWordModel::FoldIntoParagraphs(uint32_t fc_start, uint32_t fc_end,
                                       const std::vector<uint8_t>& modifiers) {
  // Every paragraph whose mark lies in the piece: the runs that end inside it.
  for (uint32_t from = fc_start; from < fc_end;) {
    uint32_t run = 0, start = 0, end = 0, length = 0;
    uint8_t stored[kPageSize];
    QRESULT result = papx_->LoadRunAt(from, &run);
    if (result == docErrNoRun) return kOk;
    if (result == kOk) result = papx_->GetRun(run, &start, &end, &length, stored);
    if (result != kOk) return result;
    if (end <= from || end > fc_end) return kOk;
    uint8_t folded[kMaximumProperties];
    uint16_t folded_length = 0;
    result = FoldParagraphSprms(stored, static_cast<uint16_t>(length), modifiers.data(),
                                static_cast<uint16_t>(modifiers.size()), folded, &folded_length,
                                kMaximumProperties);
    // A merged list that would not fit a page leaves the paragraph as it was.
    if (result == kOk) {
      result = papx_->SetPropertiesWithHuge(from, folded, folded_length, kNone, nullptr, nullptr,
                                            0);
      if (result != kOk) return result;
    }
    from = end;
  }
  return kOk;
}

QRESULT DWordModel::FoldIntoCharacters(uint32_t fc_start, uint32_t fc_end,
                                       const std::vector<uint8_t>& modifiers) {
  for (uint32_t from = fc_start; from < fc_end;) {
    uint32_t run = 0, start = 0, end = 0, length = 0;
    uint8_t stored[kPageSize];
    QRESULT result = chpx_->LoadRunAt(from, &run);
    if (result == docErrNoRun) return kOk;
    if (result == kOk) result = chpx_->GetRun(run, &start, &end, &length, stored);
    if (result != kOk) return result;
    const uint32_t to = std::min(end, fc_end);
    if (to <= from) return kOk;
    uint8_t folded[kPendingPropertiesSize];
    uint16_t folded_length = 0;
    result = FoldCharacterSprms(stored, static_cast<uint16_t>(length), modifiers.data(),
                                static_cast<uint16_t>(modifiers.size()), folded, &folded_length,
                                kPendingPropertiesSize);
    // Runs clipped to the piece: a split run keeps its properties on the part outside it.
    if (result == kOk) {
      bool done = false;
      for (int attempt = 0; attempt < kEditAttempts && !done; ++attempt) {
        result = chpx_->SetPropertiesAt(from, to, folded, folded_length, &done);
        if (result != kOk) return result;
      }
      if (!done) return docErrPageTooSmall;
    }
    from = to;
  }
  return kOk;
}

QRESULT DWordModel::PieceModifiers(const DPcd& pcd, std::vector<uint8_t>* characters,
                                   std::vector<uint8_t>* paragraphs) {
  characters->clear();
  paragraphs->clear();
  std::vector<uint8_t> grpprl;
  if ((pcd.prm & 1) == 0) {
    // One sprm: isprm in bits 1-7, the operand in the high byte.
    const uint16_t sprm = GetSinglePropertySprm((pcd.prm & 0xFE) >> 1);
    if (sprm == 0) return kOk;
    grpprl = {static_cast<uint8_t>(sprm), static_cast<uint8_t>(sprm >> 8),
              static_cast<uint8_t>(pcd.prm >> 8)};
  } else {
    const uint32_t index = (pcd.prm >> 1) & 0x7FFF;
    if (index >= prc_entries_.size()) return kOk;
    grpprl.resize(prc_entries_[index].second);
    uint32_t read = 0;
    const uint32_t from = fib_->GetFc(kClxKind) + prc_entries_[index].first;
    QRESULT result = streams_[1]->Seek(static_cast<int32_t>(from), 0);
    if (result == kOk && !grpprl.empty()) {
      result = streams_[1]->Read(static_cast<uint32_t>(grpprl.size()), grpprl.data(), &read);
    }
    if (result != kOk) return result;
    grpprl.resize(read);
  }
  // Split by group: paragraph and table modifiers (at most 488 bytes), character and picture
  // ones (255); a modifier that would overflow its list ends the split.
  uint32_t at = 0;
  const uint32_t length = static_cast<uint32_t>(grpprl.size());
  while (at + 2 <= length) {
    const uint16_t opcode = static_cast<uint16_t>(grpprl[at] | grpprl[at + 1] << 8);
    const DSprmParts parts = SplitSprmOpcode(opcode);
    const uint32_t operand =
        GetSprmOperandLength(opcode, grpprl.data() + at + 2, parts.fixed, length - at - 2);
    const uint32_t size = 2 + operand;
    if (at + size > length) break;
    std::vector<uint8_t>* target = nullptr;
    uint32_t limit = 0;
    if (parts.sgc == 1 || parts.sgc == 5) {
      target = paragraphs;
      limit = kMaximumProperties;
    } else if (parts.sgc == 2 || parts.sgc == 3) {
      target = characters;
      limit = kPendingPropertiesSize;
    }
    if (target != nullptr) {
      if (target->size() + size > limit) break;
      target->insert(target->end(), grpprl.begin() + at, grpprl.begin() + at + size);
    }
    at += size;
  }
  return kOk;
}

}  // namespace word
