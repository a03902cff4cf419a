// DPx: a bin table (PlcfBte) in the table stream and the 512-byte property pages (FKPs) it names
// in the WordDocument stream, read in place; DChpx for character runs (FIB pair 12), DPapx for
// paragraph runs (pair 13).
#pragma once
#include <cstdint>
#include "word/model/DByteCache.h"
#include "word/model/DDataObject.h"
#include "word/model/DStream.h"

namespace word {

constexpr uint32_t kPageSize = 512;
constexpr uint32_t kMaximumProperties = 488;

class DPx : public DDataObject {
 public:
  DPx(uint32_t fib_index, uint32_t entry_size);
  ~DPx() override = default;
  DPx(const DPx&) = delete;
  DPx& operator=(const DPx&) = delete;

  // 0x737031C (character) or 0x737031D (paragraph) without a bin table; 0x73703FF for one past
  // the table stream.
  QRESULT Init(const DDataObjectContext& context, DStream* document, DStream* data);
  QRESULT Flush() override;
  QRESULT OnShift(uint32_t position, int32_t distance, IQrnShiftStream* stream) override;

  uint32_t GetEntryCount() const { return count_; }
  QRESULT ReadBinEntry(uint32_t i, uint32_t* fc_start, uint32_t* fc_end, uint32_t* pn);
  // The entry holding fc, or the last one.
  QRESULT FindBinEntry(uint32_t fc, uint32_t* pn, uint32_t* index);
  QRESULT LoadPage(uint32_t pn);
  QRESULT LoadPageAt(uint32_t fc);
  // 0x7370309 when no run of the current page holds fc.
  QRESULT FindRun(uint32_t fc, uint32_t* index);
  QRESULT LoadRunAt(uint32_t fc, uint32_t* index);
  // The run's fcs and its stored properties (at most 488 bytes kept): for a character run its
  // grpprl, for a paragraph run the istd and grpprl.  A run whose entry or properties lie
  // outside the page gives 0x73703FF.
  QRESULT GetRun(uint32_t i, uint32_t* fc_start, uint32_t* fc_end, uint32_t* length,
                 uint8_t* properties);
  QRESULT ReadPropertiesAt(uint32_t fc, uint32_t* pn, uint32_t* length, uint8_t* properties);
  uint32_t GetRunCount() const { return run_count_; }

 private:
  uint32_t fib_index_;
  uint32_t entry_size_;
  DByteCache bins_;
  DByteCache page_;
  DStream* document_;
  DStream* data_;
  uint32_t count_;
  uint32_t page_number_;
  uint32_t run_count_;
  struct {
    uint32_t index, fc_start, fc_end, pn;
  } bin_cache_;
  struct {
    uint32_t index, fc_start, fc_end;
  } run_cache_;
};

class DChpx : public DPx {
 public:
  DChpx() : DPx(12, 1) {}
};

class DPapx : public DPx {
 public:
  DPapx() : DPx(13, 13) {}
};

}  // namespace word
