// DViewPositionTable: how the document's windows stood when the session was suspended, kept in
// the saved-state file for the view without being interpreted.  And two small helpers:
// ScaleMulDiv, a multiply-divide within 32 bits, and NormalizeHyperlinkAddress.
#pragma once
#include <cstdint>

#include "common/ResultCode.h"

class VFile;
class VString;

namespace word {

enum : QRESULT {
  viewPosErrOutOfMemory = 0x07370901,
  viewPosErrBadIndex = 0x07370902,  // a bad index, or no file
};

constexpr uint32_t kViewHeaderWords = 8;
constexpr uint32_t kViewRecordWords = 7;

class DViewPositionTable {
 public:
  DViewPositionTable() = default;
  ~DViewPositionTable() { Free(); }
  DViewPositionTable(const DViewPositionTable&) = delete;
  DViewPositionTable& operator=(const DViewPositionTable&) = delete;

  void Free();
  QRESULT SetWindowCount(uint32_t count);
  void SetHeader(const uint32_t words[kViewHeaderWords]);
  void GetHeader(uint32_t words[kViewHeaderWords]) const;
  QRESULT SetSelectionWindow(uint32_t index);
  QRESULT SetActiveWindow(uint32_t index);
  QRESULT GetWindowCount(uint32_t* value) const;
  QRESULT GetSelectionWindow(uint32_t* value) const;
  QRESULT GetActiveWindow(uint32_t* value) const;
  QRESULT SetRecordCount(uint32_t window, uint32_t count);
  QRESULT SetCurrentRecord(uint32_t window, uint32_t index);
  QRESULT SetRecord(uint32_t window, uint32_t index, const uint32_t words[kViewRecordWords]);
  QRESULT GetRecord(uint32_t window, uint32_t index, uint32_t words[kViewRecordWords]) const;
  QRESULT GetRecordCount(uint32_t window, uint32_t* value) const;
  QRESULT GetCurrentRecord(uint32_t window, uint32_t* value) const;
  QRESULT Write(VFile* file, uint32_t offset) const;
  QRESULT Read(VFile* file, uint32_t offset);

 private:
  struct Window {
    uint32_t record_count;
    uint32_t current;
    uint32_t* records;  // record_count x 7 words
  };
  uint32_t header_[kViewHeaderWords] = {};
  uint32_t window_count_ = 0;
  uint32_t selection_window_ = 0;
  uint32_t active_window_ = 0;
  Window* windows_ = nullptr;
};

// value x part / whole, unsigned, in 32 bits; 0 when part > whole or whole or value is 0.
uint32_t ScaleMulDiv(uint32_t part, uint32_t whole, uint32_t value);

// Completes a typed link address: kept when it holds "://" or begins with "mailto:"; else
// "mailto:" before an address with an at sign and "http://" before any other.  UTF-16.
QRESULT NormalizeHyperlinkAddress(const VString& address, VString* result);

}  // namespace word
