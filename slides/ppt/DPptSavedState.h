// The session's saved-state store "PptSavedState.qrn": the state the session was left in, the
// journal length up to the last completed change, the Open XML model's counters and entries,
// and the view position saved at suspension.  Every change is written through at once.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

class VFile;

namespace slides {

class DViewPosition;
class IPlatformExtender;

enum : uint16_t {
  kStateOpen = 1,
  kStateSuspending = 2,
  kStateSaving = 3,
  kStateRecovering = 4,
  kStateOpening = 5,
  kStateClosed = 6,
  kStateSuspended = 7,
  kStateResuming = 8,
};

class DPptSavedState {
 public:
  DPptSavedState() { Init(); }
  ~DPptSavedState() { ReleaseFile(); }
  DPptSavedState(const DPptSavedState&) = delete;
  DPptSavedState& operator=(const DPptSavedState&) = delete;

  void Init();
  QRESULT Open(IPlatformExtender* platform, const char* prefix, uint8_t empty,
               uint8_t write_header);
  QRESULT WriteHeader();
  QRESULT SetState(uint16_t state);
  QRESULT SetChangeLogLength(uint32_t length);
  QRESULT SetChangeCount(uint32_t count);
  QRESULT SetNextSlideId(uint32_t id);
  QRESULT TakeNextNumber(uint32_t* number);
  QRESULT GetEntryCount(uint32_t* count);
  QRESULT GetEntry(uint32_t index, uint32_t* value);
  QRESULT AddEntry(uint32_t value);
  QRESULT ClearEntries();
  uint32_t ViewPositionOffset();
  QRESULT WriteViewPosition(const DViewPosition& position);
  QRESULT ReadViewPosition(DViewPosition* position);
  QRESULT CloseFile(uint8_t discard);
  void ReleaseFile();

  uint16_t state() const { return state_; }
  uint32_t change_log_length() const { return change_log_length_; }
  uint32_t change_count() const { return change_count_; }
  VFile* file() { return file_; }

 private:
  QRESULT WriteAt(uint32_t offset, uint32_t value, uint32_t width);

  VFile* file_ = nullptr;
  IPlatformExtender* platform_ = nullptr;
  uint16_t state_ = 0;
  uint32_t change_log_length_ = 0;
  uint32_t change_count_ = 0;
  uint32_t next_slide_id_ = 0x7FFE7FFE;
};

}  // namespace slides
