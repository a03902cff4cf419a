// DPx: a bin table (PlcfBte) in the table stream and the 512-byte property pages (FKPs) it names
// in the WordDocument stream, read and edited in place, every edit logged for undo and redo;
// DChpx for character runs (FIB pair 12), DPapx for paragraph runs (pair 13), DLvcx for the
// third table (pair 86), which always holds one run over all text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "common/VFile.h"
#include "word/model/DByteCache.h"
#include "word/model/DDataObject.h"
#include "word/model/DStream.h"

namespace word {

class IPlatformModelExtender;
class DChangeJournal;

constexpr uint32_t kPageSize = 512;
constexpr uint32_t kMaximumProperties = 488;
constexpr uint32_t kPendingPropertiesSize = 255;

constexpr QRESULT docErrPageTooSmall = 0x07370305;
constexpr QRESULT docErrNoRun = 0x07370309;
constexpr QRESULT docErrNotImplemented = 0x073700FE;

// "chpx.qrn", "papx.qrn", "lvcx.qrn": the change log of a table by its FIB index.
const char* GetLogName(uint32_t fib_index);

// How a run gets new properties (ClassifyProperties).
struct DPropertyClass {
  uint32_t kind;    // 1 unchanged, 2 point at offset, 3 replace own storage, 4 store anew
  uint32_t offset;  // kind 2: the storage (16-bit words); 0x8000 set: the old storage is dropped
};

class DPx : public DDataObject {
 public:
  DPx(uint32_t fib_index, uint32_t entry_size);
  ~DPx() override;
  DPx(const DPx&) = delete;
  DPx& operator=(const DPx&) = delete;

  // 0x737031C (character) or 0x737031D (paragraph) without a bin table; 0x73703FF for one past
  // the table stream.  Opens an existing change log and finds the first group not applied.
  virtual QRESULT Init(const DDataObjectContext& context, DStream* document, DStream* data);
  QRESULT Flush() override;
  QRESULT OnShift(uint32_t position, int32_t distance, IQrnShiftStream* stream) override;
  QRESULT FixUpAfterLoad() override;
  // wMagicCreated and wMagicCreatedPrivate of the FIB: both 0 marks an unknown writer, whose
  // last bin-table entry FixUpAfterLoad corrects.  Init takes them from a DFib.
  void SetCreator(uint16_t created, uint16_t created_private) {
    magic_created_ = created;
    magic_private_ = created_private;
  }

  // Lookups.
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
  uint32_t GetPageNumber() const { return page_number_; }
  // The storage offset (16-bit words) of run i of the current page.
  QRESULT GetRunStorage(uint32_t i, uint32_t* offset);
  QRESULT GetFreeSpace(uint32_t* free);

  // Edits.
  QRESULT ClassifyProperties(uint32_t run, const uint8_t* properties, uint32_t length,
                             DPropertyClass* result);
  // A full page split in two halves (newPn kNone: a new page; else that freed page).
  QRESULT SplitPage(uint32_t pn, uint32_t new_pn);
  // Adds the run that ends at fc_end for text added at the end, with the override or pending
  // properties, else those of the run at fc_from.
  // exact: the source run's properties as they are (a copy of stored text), not stripped of
  // table-cell, revision and special-character modifiers as for typed text.
  QRESULT AppendRun(uint32_t fc_end, uint32_t fc_from, bool exact = false);
  // Off: edits are not written to the change log (preparation at load).
  void SetLogging(bool on) { logging_ = on ? 1 : 0; }
  virtual QRESULT SetEndFc(uint32_t fc);
  virtual QRESULT RemoveLastChar(uint32_t fc);
  QRESULT SetOverrideProperties(const uint8_t* bytes, uint32_t length);

  // The change log.
  QRESULT CloseStorage(uint8_t delete_files) override;
  QRESULT OnChangeStart() override;
  QRESULT OnChangeEnd() override;
  QRESULT Undo() override;
  QRESULT Redo() override;
  QRESULT FlushFile() override;
  QRESULT ClearJournal() override;
  QRESULT TruncateJournal() override;
  bool IsLogOpen() const { return log_open_ != 0; }
  VFile* GetLog() { return &log_; }

 protected:
  // One attempt on the run holding fc, whose range the caller has made whole.
  QRESULT SetRunProperties(uint32_t fc, const uint8_t* properties, uint32_t length, bool* done);
  QRESULT SplitRun(uint32_t fc);
  QRESULT JoinRun(uint32_t fc);
  QRESULT ReadImage(uint8_t* image);
  QRESULT WriteImage(const uint8_t* image);
  // The page of the run holding fc, or the last page, read whole.
  QRESULT ReadRunImage(uint32_t fc, uint32_t* run, uint8_t* image);
  QRESULT ReadLastImage(uint8_t* image);
  // The character at fc, the end of the last run, taken back (an emptied run dropped).
  QRESULT TakeBackLastChar(uint32_t fc);
  QRESULT ReadBinFc(uint32_t k, uint32_t* fc);
  QRESULT WriteBinFc(uint32_t k, uint32_t fc);
  QRESULT ReadBinPn(uint32_t i, uint32_t* pn);
  QRESULT InsertBinEntry(uint32_t after, uint32_t fc, uint32_t pn);
  // Removes boundary fc k and page number i.
  QRESULT RemoveBinEntry(uint32_t k, uint32_t i);
  QRESULT LoadLastPage(uint32_t* entry);
  // The first and last fc of the page's runs; 0x7370309 for a page without runs.
  QRESULT PageBounds(uint32_t pn, uint32_t* first, uint32_t* last);
  // At load: entries whose fcs do not bound their pages' runs take the pages' own (0x73703FF
  // for pages that overlap or come out of order).
  QRESULT MatchBinTableToPages();
  QRESULT AllocatePage(uint32_t* pn);
  QRESULT ReusePage(uint32_t pn);
  QRESULT FreePage(uint32_t pn);
  void DropCaches();
  QRESULT WriteRecord(uint8_t kind, const std::vector<uint8_t>& payload);
  bool logging() const { return logging_ != 0; }
  QRESULT WriteHugeBlock(uint32_t offset, const uint8_t* bytes, uint32_t length);

  uint32_t fib_index_;
  uint32_t entry_size_;
  DByteCache bins_;
  DByteCache page_;
  DStream* document_;
  DStream* data_;
  DStream* table_;
  IFib* fib_;
  DListenerRegistry* registry_;
  IPlatformModelExtender* platform_;
  DChangeJournal* change_journal_;
  std::string prefix_;
  uint32_t count_;
  uint32_t page_number_;
  uint32_t run_count_;
  struct {
    uint32_t index, fc_start, fc_end, pn;
  } bin_cache_;
  struct {
    uint32_t index, fc_start, fc_end;
  } run_cache_;
  uint16_t magic_created_;
  uint16_t magic_private_;
  uint8_t override_[kMaximumProperties];
  uint32_t override_length_;
  uint8_t pending_[kPendingPropertiesSize];
  uint32_t pending_length_;
  uint8_t pending_sticky_;

 private:
  QRESULT AddRun(uint32_t fc_end, uint32_t offset, const uint8_t* properties, uint32_t length);
  QRESULT AddPage(uint32_t pn, uint32_t fc_start, uint32_t fc_end, const uint8_t* properties,
                  uint32_t length, uint32_t* used_pn);
  QRESULT RemoveLastRun();
  QRESULT JoinPages(uint32_t pn, uint32_t new_pn, const uint8_t* offsets, uint32_t count);
  QRESULT PointRun(uint32_t fc, uint32_t offset, bool dropped, bool log);
  QRESULT WriteStorageAt(uint32_t offset, const uint8_t* properties, uint32_t length);
  QRESULT StoreAnew(uint32_t fc, const uint8_t* properties, uint32_t length, bool log,
                    bool* fits);
  QRESULT ReplaceStorage(uint32_t fc, const uint8_t* properties, uint32_t length, bool* fits);
  QRESULT MarkAppendPoint();
  QRESULT LogAppendedRuns();
  QRESULT CreateLog();
  QRESULT CloseGroup();
  QRESULT ResumeLog(uint32_t applied);
  QRESULT UndoRecord(uint8_t kind, const uint8_t* payload, uint32_t length);
  QRESULT RedoRecord(uint8_t kind, const uint8_t* payload, uint32_t length);
  virtual void StripProperties(uint8_t* properties, uint32_t* length, bool* changed) = 0;

  VFile log_;
  uint8_t log_open_;
  uint8_t logging_;
  uint32_t group_head_;
  uint32_t group_records_;
  struct {
    uint32_t entry, run, fc_start, fc_end;
  } append_;
};

class DChpx : public DPx {
 public:
  DChpx() : DPx(12, 1) {}
  // Gives [fc_from, fc_to) the properties; done false: a run or page was split first, call
  // again.
  QRESULT SetPropertiesAt(uint32_t fc_from, uint32_t fc_to, const uint8_t* properties,
                          uint32_t length, bool* done);
  QRESULT SetPendingProperties(const uint8_t* bytes, uint32_t length, bool sticky);
  QRESULT GetPendingProperties(uint8_t* bytes, uint32_t* length) const;
  // Sticky pending properties survive one clearing.
  void ClearPendingProperties();
  QRESULT RemoveLastChar(uint32_t fc) override;
  // Removes revision marks and special-character modifiers.
  static void StripSpecialSprms(uint8_t* grpprl, uint32_t* length, bool* changed);

 private:
  void StripProperties(uint8_t* properties, uint32_t* length, bool* changed) override {
    StripSpecialSprms(properties, length, changed);
  }
};

class DPapx : public DPx {
 public:
  DPapx() : DPx(13, 13) {}
  QRESULT SetPropertiesAt(uint32_t fc, const uint8_t* properties, uint32_t length, bool* done);
  // huge_offset set and the lengths equal: the block in the Data stream is replaced; otherwise
  // the page properties are set, splitting as needed.
  QRESULT SetPropertiesWithHuge(uint32_t fc, const uint8_t* properties, uint32_t length,
                                uint32_t huge_offset, const uint8_t* old_huge,
                                const uint8_t* new_huge, uint32_t huge_length);
  QRESULT WriteHugeProperties(uint32_t offset, uint32_t length, const uint8_t* old_bytes,
                              const uint8_t* new_bytes);
  QRESULT SetEndFc(uint32_t) override { return kOk; }
  QRESULT RemoveLastChar(uint32_t fc) override;
  // Properties (istd and grpprl) without the table-cell and revision modifiers.
  static void StripSpecialSprms(uint8_t* properties, uint32_t* length, bool* changed);

 private:
  void StripProperties(uint8_t* properties, uint32_t* length, bool* changed) override {
    StripSpecialSprms(properties, length, changed);
  }
};

class DLvcx : public DPx {
 public:
  DLvcx() : DPx(86, 1) {}
  // Cuts the table to one run over all text with a fixed property block; writes a new table
  // when there is none.
  QRESULT Init(const DDataObjectContext& context, DStream* document, DStream* data) override;
  QRESULT FixUpAfterLoad() override { return kOk; }
  QRESULT SetEndFc(uint32_t fc) override;
  QRESULT RemoveLastChar(uint32_t fc) override { return SetEndFc(fc); }

 private:
  QRESULT CreateTable(const DDataObjectContext& context);
  void StripProperties(uint8_t*, uint32_t*, bool* changed) override { *changed = false; }
};

}  // namespace word
