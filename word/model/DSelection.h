// DSelectionList: the model's selection as up to 1000 (anchor, active) pairs of document
// positions.  DSelectionJournal: the undo-side ("SelChange.qrn") or redo-side
// ("RSelChange.qrn") journal of whole selection lists stamped with edit numbers.
#pragma once
#include <cstdint>
#include <memory>
#include "common/ResultCode.h"
#include "common/VFile.h"

namespace word {

// Declares the selection list and the journal that saves and restores it. The list owns its buffer
// of pairs and carries its own iteration state, so one walk can run at a time. The journal owns
// its file but borrows the list, the change journal and the platform object handed to Open, which
// has to come before Record.
class DChangeJournal;
class IPlatformModelExtender;

// The active end may lie before the anchor; stored pairs keep that direction.
struct DSelectionPair {
  uint32_t anchor;
  uint32_t active;
};

class DSelectionList {
 public:
  static constexpr uint32_t kMaximumPairs = 1000;
  DSelectionList() { Init(); }
  ~DSelectionList() { Free(); }
  DSelectionList(const DSelectionList&) = delete;
  DSelectionList& operator=(const DSelectionList&) = delete;

  void Init();
  void Free();
  // Keeps the buffer and the story; only the pairs are forgotten.
  void Clear() { count_ = 0; }
  QRESULT Add(uint32_t anchor, uint32_t active);
  QRESULT GetAt(uint32_t index, DSelectionPair* pair, uint8_t ordered) const;
  QRESULT SetAt(uint32_t index, const DSelectionPair& pair);
  // Null until the first Add, and the pairs come in stored direction, not ordered.
  const DSelectionPair* GetPairs() const { return pairs_; }
  QRESULT GetBounds(DSelectionPair* range) const;
  QRESULT BeginIteration(uint32_t direction);
  QRESULT Next(DSelectionPair* pair);
  uint32_t GetCount() const { return count_; }
  uint32_t GetStory() const { return story_; }
  void SetStory(uint32_t story) { story_ = story; }

 private:
  uint32_t story_;
  uint32_t count_;
  DSelectionPair* pairs_;
  // 0 while no walk is running, 1 forward, 2 backward.
  uint32_t direction_;
  // Signed, so that a backward walk can step below 0 to mark its end.
  int32_t cursor_;
};

class DSelectionJournal {
 public:
  DSelectionJournal() = default;
  QRESULT Open(uint32_t side, DChangeJournal* change_journal, DSelectionList* list,
               IPlatformModelExtender* platform, const char* prefix, uint32_t resume_edit_number,
               uint8_t new_session = 0);
  // 0x7FFF7FFF: the edit counter's current value.
  QRESULT Record(uint32_t edit_number);
  QRESULT ReadRecord(uint8_t backward);
  QRESULT SeekRecord(uint8_t backward, uint32_t edit_number, uint8_t* found);
  QRESULT SeekToRecordAt(uint32_t edit_number);
  QRESULT OnChangeStart();
  QRESULT Clear();
  QRESULT FlushFile();
  QRESULT Truncate();
  QRESULT Close(uint8_t delete_file);
  VFile* GetFile() { return journal_.get(); }

 private:
  const char* Name() const { return side_ == 0 ? "SelChange.qrn" : "RSelChange.qrn"; }
  // Null while no file exists; Record creates it on demand, and the other methods then do nothing
  // and return kOk.
  std::unique_ptr<VFile> journal_;
  DChangeJournal* change_journal_ = nullptr;
  DSelectionList* list_ = nullptr;
  IPlatformModelExtender* platform_ = nullptr;
  const char* prefix_ = "";
  uint32_t side_ = 0;
};

}  // namespace word
