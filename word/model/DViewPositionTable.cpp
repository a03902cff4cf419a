/*
 * Holds a saved picture of the document's windows as plain 32-bit words, and scales numbers and
 * completes link addresses on the side. One table owns an array of windows, and each window owns
 * its own array of fixed-size records. Callers size the table from the outside in: window count
 * first, then header and indexes, then each window's record count, then the records. Write and
 * Read move the whole state through a VFile in one fixed word order, so the two must change
 * together.
 */
#include "word/model/DViewPositionTable.h"

#include <new>

#include "common/VFile.h"
#include "common/VString.h"

namespace word {

void DViewPositionTable::Free() {
  // The loop needs window_count_ to match windows_, so the count is zeroed only afterwards. A
  // window that never got records holds null, which delete[] accepts.
  if (windows_ != nullptr) {
    for (uint32_t i = 0; i < window_count_; ++i) delete[] windows_[i].records;
    delete[] windows_;
  }
  windows_ = nullptr;
  for (uint32_t& word : header_) word = 0;
  window_count_ = selection_window_ = active_window_ = 0;
}

QRESULT DViewPositionTable::SetWindowCount(uint32_t count) {
  // Resizing drops everything, the header and both window indexes included, so those must be set
  // after this call. A count of 0 leaves an empty table and succeeds.
  Free();
  if (count == 0) return kOk;
  // The trailing parentheses zero the windows, so records starts as null and Free can run at any
  // time.
  windows_ = new (std::nothrow) Window[count]();
  if (windows_ == nullptr) return viewPosErrOutOfMemory;
  window_count_ = count;
  return kOk;
}

void DViewPositionTable::SetHeader(const uint32_t words[kViewHeaderWords]) {
  if (words == nullptr) return;
  for (uint32_t i = 0; i < kViewHeaderWords; ++i) header_[i] = words[i];
  // Word 7 is kept as a flag: any nonzero value is stored as 1.
  header_[7] = header_[7] != 0 ? 1 : 0;
}

void DViewPositionTable::GetHeader(uint32_t words[kViewHeaderWords]) const {
  if (words == nullptr) return;
  for (uint32_t i = 0; i < kViewHeaderWords; ++i) words[i] = header_[i];
}

QRESULT DViewPositionTable::SetSelectionWindow(uint32_t index) {
  if (index >= window_count_) return viewPosErrBadIndex;
  selection_window_ = index;
  return kOk;
}

QRESULT DViewPositionTable::SetActiveWindow(uint32_t index) {
  if (index >= window_count_) return viewPosErrBadIndex;
  active_window_ = index;
  return kOk;
}

QRESULT DViewPositionTable::GetWindowCount(uint32_t* value) const {
  if (value != nullptr) *value = window_count_;
  return kOk;
}

QRESULT DViewPositionTable::GetSelectionWindow(uint32_t* value) const {
  if (value != nullptr) *value = selection_window_;
  return kOk;
}

QRESULT DViewPositionTable::GetActiveWindow(uint32_t* value) const {
  if (value != nullptr) *value = active_window_;
  return kOk;
}

QRESULT DViewPositionTable::SetRecordCount(uint32_t window, uint32_t count) {
  if (window >= window_count_) return viewPosErrBadIndex;
  Window& w = windows_[window];
  // The old records go before the new ones are allocated, so contents are not carried over, and a
  // failure leaves the window with no records.
  delete[] w.records;
  w.records = nullptr;
  w.record_count = 0;
  if (count == 0) return kOk;
  // A count whose records would not fit in memory is refused before allocating.
  if (count > 0xFFFFFFFFu / (kViewRecordWords * 4)) return viewPosErrOutOfMemory;
  w.records = new (std::nothrow) uint32_t[static_cast<size_t>(count) * kViewRecordWords]();
  if (w.records == nullptr) return viewPosErrOutOfMemory;
  w.record_count = count;
  return kOk;
}

QRESULT DViewPositionTable::SetCurrentRecord(uint32_t window, uint32_t index) {
  if (window >= window_count_ || index >= windows_[window].record_count) return viewPosErrBadIndex;
  windows_[window].current = index;
  return kOk;
}

QRESULT DViewPositionTable::SetRecord(uint32_t window, uint32_t index,
                                      const uint32_t words[kViewRecordWords]) {
  if (window >= window_count_ || index >= windows_[window].record_count) return viewPosErrBadIndex;
  // The indexes are checked first, so a null buffer with a bad index still reports
  // viewPosErrBadIndex.
  if (words == nullptr) return kOk;
  uint32_t* record = windows_[window].records + static_cast<size_t>(index) * kViewRecordWords;
  for (uint32_t i = 0; i < kViewRecordWords; ++i) record[i] = words[i];
  return kOk;
}

QRESULT DViewPositionTable::GetRecord(uint32_t window, uint32_t index,
                                      uint32_t words[kViewRecordWords]) const {
  if (window >= window_count_ || index >= windows_[window].record_count) return viewPosErrBadIndex;
  if (words == nullptr) return kOk;
  const uint32_t* record = windows_[window].records + static_cast<size_t>(index) * kViewRecordWords;
  for (uint32_t i = 0; i < kViewRecordWords; ++i) words[i] = record[i];
  return kOk;
}

QRESULT DViewPositionTable::GetRecordCount(uint32_t window, uint32_t* value) const {
  if (window >= window_count_) return viewPosErrBadIndex;
  if (value != nullptr) *value = windows_[window].record_count;
  return kOk;
}

QRESULT DViewPositionTable::GetCurrentRecord(uint32_t window, uint32_t* value) const {
  if (window >= window_count_) return viewPosErrBadIndex;
  if (value != nullptr) *value = windows_[window].current;
  return kOk;
}

// Writes 8 header words, the window count and two indexes, then for each window its record count,
// current record and 7 words a record. One window with 2 records takes 11 + 2 + 14 = 27 words, or
// 108 bytes. The first failed write stops the rest.
QRESULT DViewPositionTable::Write(VFile* file, uint32_t offset) const {
  if (file == nullptr) return viewPosErrBadIndex;
  QRESULT result = file->SeekTo(offset);
  for (uint32_t i = 0; i < kViewHeaderWords && result == kOk; ++i) {
    result = file->WriteUInt32(i == 7 ? (header_[7] != 0 ? 1 : 0) : header_[i]);
  }
  if (result == kOk) result = file->WriteUInt32(window_count_);
  if (result == kOk) result = file->WriteUInt32(selection_window_);
  if (result == kOk) result = file->WriteUInt32(active_window_);
  for (uint32_t w = 0; w < window_count_ && result == kOk; ++w) {
    const Window& window = windows_[w];
    result = file->WriteUInt32(window.record_count);
    if (result == kOk) result = file->WriteUInt32(window.current);
    const size_t words = static_cast<size_t>(window.record_count) * kViewRecordWords;
    for (size_t i = 0; i < words && result == kOk; ++i) {
      result = file->WriteUInt32(window.records[i]);
    }
  }
  return result;
}

QRESULT DViewPositionTable::Read(VFile* file, uint32_t offset) {
  // The old contents are gone even if reading then fails. A failure part way keeps what was read
  // up to there.
  Free();
  if (file == nullptr) return viewPosErrBadIndex;
  QRESULT result = file->SeekTo(offset);
  for (uint32_t i = 0; i < kViewHeaderWords && result == kOk; ++i) {
    result = file->ReadUInt32(&header_[i]);
  }
  if (result != kOk) return result;
  header_[7] = header_[7] != 0 ? 1 : 0;
  uint32_t count = 0, selection = 0, active = 0;
  result = file->ReadUInt32(&count);
  if (result == kOk) result = file->ReadUInt32(&selection);
  if (result == kOk) result = file->ReadUInt32(&active);
  if (result != kOk) return result;
  // A count the file cannot hold (two words a window) is damaged data, not an allocation.
  uint32_t size = 0, position = 0;
  // With 40 bytes left, at most 5 windows are accepted. The test applies only when both size and
  // position can be had.
  if (file->GetSize(&size) == kOk && file->GetPosition(&position) == kOk &&
      count > (size - position) / 8) {
    return viewPosErrOutOfMemory;
  }
  // SetWindowCount calls Free, which would wipe the header just read, so it is copied out and put
  // back even when the allocation failed.
  const uint32_t header_backup[kViewHeaderWords] = {header_[0], header_[1], header_[2], header_[3],
                                                    header_[4], header_[5], header_[6], header_[7]};
  result = SetWindowCount(count);
  SetHeader(header_backup);
  if (result != kOk) return result;
  selection_window_ = selection;
  active_window_ = active;
  for (uint32_t w = 0; w < count; ++w) {
    uint32_t records = 0, current = 0;
    result = file->ReadUInt32(&records);
    if (result == kOk) result = file->ReadUInt32(&current);
    if (result != kOk) return result;
    // A record takes 28 bytes, so 100 bytes left allow 3 records.
    if (file->GetSize(&size) == kOk && file->GetPosition(&position) == kOk &&
        records > (size - position) / (kViewRecordWords * 4)) {
      return viewPosErrOutOfMemory;
    }
    result = SetRecordCount(w, records);
    if (result != kOk) return result;
    windows_[w].current = current;
    const size_t words = static_cast<size_t>(records) * kViewRecordWords;
    for (size_t i = 0; i < words; ++i) {
      result = file->ReadUInt32(&windows_[w].records[i]);
      if (result != kOk) return result;
    }
  }
  return kOk;
}

uint32_t ScaleMulDiv(uint32_t part, uint32_t whole, uint32_t value) {
  if (part > whole || whole == 0 || value == 0) return 0;
  // Reduces the fraction to 1024ths so that the products below fit in 32 bits, at some cost in
  // precision. For 3000 of 6000 and value 5000, part becomes 512 and the result is 512 x 5000 /
  // 1024 = 2500. The inner call passes 1024 and so does not recurse again.
  if (whole > 1024 && value > 1024) {
    part = ScaleMulDiv(part, whole, 1024);
    whole = 1024;
  }
  // Here part is at most 1024, so value loses its low 10 bits before multiplying and the result is
  // a multiple of 1024. A third of 4194304 gives 1365 x 1024 = 1397760.
  if (value >= 0x400000) return (((value >> 10) * part) / whole) << 10;
  // Here value is at most 1024. Shifting both parts keeps the ratio nearly the same, and whole
  // stays at 4096 or more, so the division is never by zero.
  if (whole >= 0x400000) {
    part >>= 10;
    whole >>= 10;
  }
  return (part * value) / whole;
}

namespace {

// Only a is folded to lower case, so b must be given in lower case. Other characters, such as the
// colon and slash, compare as they are.
bool IsAsciiLetterEqual(uint32_t a, char b) {
  if (a >= 'A' && a <= 'Z') a += 32;
  return a == static_cast<uint32_t>(b);
}

}  // namespace

QRESULT NormalizeHyperlinkAddress(const VString& address, VString* result) {
  if (result == nullptr) return kOk;
  // The result is emptied before address is read, so the two must be different objects.
  result->Clear();
  VString text;
  QRESULT code = text.Assign(address);
  if (code == kOk) code = text.ConvertTo(kVStringUtf16LE);
  if (code != kOk) return code;
  const uint32_t length = text.GetLength();
  auto matches_at = [&text, length](uint32_t at, const char* ascii) {
    for (uint32_t i = 0; ascii[i] != 0; ++i) {
      if (at + i >= length || !IsAsciiLetterEqual(text.GetCharAt(at + i), ascii[i])) return false;
    }
    return true;
  };
  bool keep = matches_at(0, "mailto:");
  bool at_sign = false;
  for (uint32_t i = 0; i < length && !keep; ++i) {
    if (matches_at(i, "://")) keep = true;
    if (text.GetCharAt(i) == 64) at_sign = true;
  }
  if (keep) return result->Assign(text);
  // The prefix is brought to UTF-16 before the join, so both halves have the same form.
  code = result->SetNarrow(at_sign ? "mailto:" : "http://", kVStringNotSet, kVStringWindows1252);
  if (code == kOk) code = result->ConvertTo(kVStringUtf16LE);
  if (code == kOk) code = result->Append(text);
  return code;
}

}  // namespace word
