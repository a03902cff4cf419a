/*
 * Finds the stored properties of a text position: the position goes through the bin table to a
 * 512-byte page, then through the page's runs to the property bytes of one run. Init has to come
 * first, since it sets up the two byte windows, bins_ and page_, that the reads go through, and
 * resumes the change log. LoadPage makes one page current in page_number_ and run_count_; FindRun
 * and GetRun work on that page and fail without it. The last bin entry and the last run found are
 * cached, and a search for a later position goes on from behind them.
 */
#include "word/doc/DPx.h"

#include <cstring>

#include "word/doc/DFib.h"
#include "word/doc/DocErrors.h"
#include "word/model/IFib.h"
#include "word/model/SessionFiles.h"

namespace word {

namespace {

constexpr QRESULT kNoRun = docErrNoRun;
constexpr QRESULT kNoCharacterTable = 0x0737031C;
constexpr QRESULT kNoParagraphTable = 0x0737031D;

}  // namespace

DPx::DPx(uint32_t fib_index, uint32_t entry_size)
    : fib_index_(fib_index),
      entry_size_(entry_size),
      document_(nullptr),
      data_(nullptr),
      table_(nullptr),
      fib_(nullptr),
      registry_(nullptr),
      platform_(nullptr),
      change_journal_(nullptr),
      prefix_(),
      count_(0),
      page_number_(kNone),
      run_count_(kNone),
      bin_cache_{kNone, 0, 0, 0},
      run_cache_{kNone, 0, 0},
      magic_created_(1),
      magic_private_(1),
      override_(),
      override_length_(0),
      pending_(),
      pending_length_(0),
      pending_sticky_(0),
      log_open_(0),
      logging_(1),
      group_head_(kNone),
      group_records_(0),
      append_{kNone, kNone, kNone, kNone} {}

DPx::~DPx() = default;

const char* GetLogName(uint32_t fib_index) {
  return fib_index == 12 ? "chpx.qrn" : fib_index == 13 ? "papx.qrn" : "lvcx.qrn";
}

QRESULT DPx::Init(const DDataObjectContext& context, DStream* document, DStream* data) {
  if (context.fib == nullptr || context.table_stream == nullptr || document == nullptr) {
    return kPlatformErrNullArgument;
  }
  document_ = document;
  data_ = data;
  table_ = context.table_stream;
  fib_ = context.fib;
  registry_ = context.registry;
  platform_ = context.platform;
  change_journal_ = context.change_journal;
  prefix_ = context.session_prefix != nullptr ? context.session_prefix : "";
  // Another kind of IFib leaves both values at the constructor's 1, so FixUpAfterLoad skips its
  // last step.
  if (auto* fib = dynamic_cast<DFib*>(context.fib); fib != nullptr && fib->GetRecord() != nullptr) {
    SetCreator(fib->GetRecord()->rgwUnsigned[0], fib->GetRecord()->rgwUnsigned[2]);
  }
  uint32_t fc = context.fib->GetFc(fib_index_);
  uint32_t lcb = context.fib->GetLcb(fib_index_);
  if (lcb < 12) return fib_index_ == 12 ? kNoCharacterTable : kNoParagraphTable;
  uint32_t size = 0;
  QRESULT result = context.table_stream->GetSize(&size);
  if (result != kOk) return result;
  // The sum is taken in 64 bits, so a large fc cannot wrap round and pass the test.
  if (uint64_t{fc} + lcb > size) return modelErrBadData;
  result = bins_.Init(context.table_stream, context.registry, fib_index_, fc, lcb,
                      lcb < DByteCache::kMaximumBufferSize / 2 ? 2 * lcb : DByteCache::kOpen, 50);
  if (result == kOk) {
    result = page_.Init(document, context.registry, fib_index_, 0, kPageSize, kPageSize, 100);
  }
  // A table of n entries takes 8n + 4 bytes: lcb 28 gives 3 entries, with four fcs in 16 bytes and
  // three page numbers in 12.
  count_ = (lcb - 4) / 8;
  if (result != kOk || platform_ == nullptr) return result;
  result = OpenSessionJournal(platform_, &log_, GetLogName(fib_index_), prefix_.c_str(),
                              context.new_session);
  uint8_t open = 0;
  if (result == kOk) log_.IsOpen(&open);
  // When no log is open here, the first WriteRecord creates one.
  if (result != kOk || !open) return result;
  log_open_ = 1;
  result = log_.SetBufferSize(512);
  return result == kOk ? ResumeLog(context.resume_edit_number) : result;
}

QRESULT DPx::Flush() {
  QRESULT result = bins_.FlushWindow();
  if (result == kOk) result = page_.FlushWindow();
  if (result == kOk && log_open_) result = log_.FlushBuffer();
  return result;
}

// The two windows may lie on different streams, so each takes just the shifts of its own.
QRESULT DPx::OnShift(uint32_t position, int32_t distance, IQrnShiftStream* stream) {
  if (stream == bins_.GetStream()) bins_.OnShift(position, distance);
  if (stream == page_.GetStream()) page_.OnShift(position, distance);
  return kOk;
}

// Entry i lies between fcs i and i + 1, and the page numbers follow all count_ + 1 fcs. With three
// entries, entry 1 has its fcs at bytes 4 and 8 and its page number at byte 20, of which the low
// 22 bits count.
QRESULT DPx::ReadBinEntry(uint32_t i, uint32_t* fc_start, uint32_t* fc_end, uint32_t* pn) {
  if (i >= count_) return modelErrNotInTable;
  if (bin_cache_.index != i) {
    uint32_t a = 0, b = 0, p = 0;
    QRESULT result = bins_.Seek(0, static_cast<int32_t>(4 * i));
    if (result == kOk) result = bins_.ReadUInt32Pair(&a, &b);
    if (result == kOk) result = bins_.Seek(0, static_cast<int32_t>(4 * (count_ + 1 + i)));
    if (result == kOk) result = bins_.ReadUInt32(&p);
    if (result != kOk) return result;
    bin_cache_ = {i, a, b, p & 0x3FFFFF};
  }
  if (fc_start != nullptr) *fc_start = bin_cache_.fc_start;
  if (fc_end != nullptr) *fc_end = bin_cache_.fc_end;
  if (pn != nullptr) *pn = bin_cache_.pn;
  return kOk;
}

// The search is linear, and a position before the cached entry starts again at entry 0. A position
// that no entry holds falls to the last one, so the end of the text still leads to a page.
QRESULT DPx::FindBinEntry(uint32_t fc, uint32_t* pn, uint32_t* index) {
  if (count_ == 0) return modelErrNotInTable;
  uint32_t from = 0;
  if (bin_cache_.index != kNone) {
    if (fc >= bin_cache_.fc_start && fc < bin_cache_.fc_end) {
      *pn = bin_cache_.pn;
      *index = bin_cache_.index;
      return kOk;
    }
    if (fc >= bin_cache_.fc_end) from = bin_cache_.index + 1;
  }
  for (uint32_t i = from; i < count_; ++i) {
    uint32_t a = 0, b = 0, p = 0;
    QRESULT result = ReadBinEntry(i, &a, &b, &p);
    if (result != kOk) return result;
    if (fc >= a && fc < b) {
      *pn = p;
      *index = i;
      return kOk;
    }
  }
  *index = count_ - 1;
  return ReadBinEntry(count_ - 1, nullptr, nullptr, pn);
}

QRESULT DPx::LoadPage(uint32_t pn) {
  if (pn == page_number_) return kOk;
  // The old page is forgotten before the checks, so a failed load leaves no current page instead
  // of a stale run count.
  run_cache_.index = kNone;
  run_count_ = kNone;
  page_number_ = kNone;
  uint32_t size = 0;
  QRESULT result = document_->GetSize(&size);
  if (result != kOk) return result;
  if (uint64_t{pn} * kPageSize + kPageSize > size) return modelErrBadData;
  // The page is read whole at once (its run count lies at its end, its entries at its start):
  // a read of the count alone, then of the entries behind it, read it twice.
  result = page_.LoadBase(pn * kPageSize);
  uint8_t crun = 0;
  if (result == kOk) result = page_.Seek(0, kPageSize - 1);
  if (result == kOk) result = page_.ReadUInt8(&crun);
  if (result != kOk) return result;
  // The fcs and the run entries must fit below the run count.
  if (4u * (crun + 1) + entry_size_ * crun > kPageSize - 1) return modelErrBadData;
  page_number_ = pn;
  run_count_ = crun;
  return kOk;
}

QRESULT DPx::LoadPageAt(uint32_t fc) {
  uint32_t pn = 0, index = 0;
  QRESULT result = FindBinEntry(fc, &pn, &index);
  return result == kOk ? LoadPage(pn) : result;
}

QRESULT DPx::FindRun(uint32_t fc, uint32_t* index) {
  if (run_count_ == kNone) return modelErrBadData;
  uint32_t from = 0;
  if (run_cache_.index != kNone) {
    if (fc >= run_cache_.fc_start && fc < run_cache_.fc_end) {
      *index = run_cache_.index;
      return kOk;
    }
    if (fc >= run_cache_.fc_end) from = run_cache_.index + 1;
  }
  // A run holds its start but not its end, so a run with equal fcs matches nothing.
  for (uint32_t i = from; i < run_count_; ++i) {
    uint32_t a = 0, b = 0;
    QRESULT result = page_.Seek(0, static_cast<int32_t>(4 * i));
    if (result == kOk) result = page_.ReadUInt32Pair(&a, &b);
    if (result != kOk) return result;
    if (fc >= a && fc < b) {
      run_cache_ = {i, a, b};
      *index = i;
      return kOk;
    }
  }
  return kNoRun;
}

QRESULT DPx::LoadRunAt(uint32_t fc, uint32_t* index) {
  QRESULT result = LoadPageAt(fc);
  return result == kOk ? FindRun(fc, index) : result;
}

QRESULT DPx::GetRun(uint32_t i, uint32_t* fc_start, uint32_t* fc_end, uint32_t* length,
                    uint8_t* properties) {
  if (run_count_ == kNone || i >= run_count_) return kNoRun;
  uint8_t page[kPageSize];
  QRESULT result = page_.Seek(0, 0);
  if (result == kOk) result = page_.ReadBytes(page, kPageSize);
  if (result != kOk) return result;
  auto le32 = [&](uint32_t at) {
    return page[at] | page[at + 1] << 8 | page[at + 2] << 16 | static_cast<uint32_t>(page[at + 3]) << 24;
  };
  if (fc_start != nullptr) *fc_start = le32(4 * i);
  if (fc_end != nullptr) *fc_end = le32(4 * i + 4);
  // The first byte of an entry is a word offset: 250 means byte 500, and 0 means that the run has
  // no stored properties.
  uint32_t offset = page[4 * (run_count_ + 1) + i * entry_size_] * 2u;
  uint32_t start = 0, count = 0;
  if (offset != 0) {
    if (offset >= kPageSize - 1) return modelErrBadData;
    if (entry_size_ == 1) {
      count = page[offset];
      start = offset + 1;
    } else {
      uint32_t c = page[offset];
      // A nonzero count byte c stands for 2c - 1 bytes, so 5 means 9. After a zero byte the next
      // byte counts words, so 0 and 5 mean 10.
      count = c != 0 ? 2 * c - 1 : 2u * page[offset + 1];
      start = c != 0 ? offset + 1 : offset + 2;
    }
    if (start + count > kPageSize - 1) return modelErrBadData;
  }
  // Longer properties are cut, so the caller's buffer must have room for 488 bytes.
  uint32_t kept = count < kMaximumProperties ? count : kMaximumProperties;
  if (properties != nullptr && kept != 0) std::memcpy(properties, page + start, kept);
  if (length != nullptr) *length = kept;
  return kOk;
}

QRESULT DPx::ReadPropertiesAt(uint32_t fc, uint32_t* pn, uint32_t* length, uint8_t* properties) {
  uint32_t index = 0;
  QRESULT result = LoadRunAt(fc, &index);
  if (result == kOk) result = GetRun(index, nullptr, nullptr, length, properties);
  if (result == kOk && pn != nullptr) *pn = page_number_;
  return result;
}

}  // namespace word
