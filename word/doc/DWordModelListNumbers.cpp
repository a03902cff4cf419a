// The list levels behind the number text of a paragraph: each level of a list override as the
// level table (with the override's start and level replacements applied) gives it.
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "word/doc/DListTables.h"
#include "word/doc/DWordModel.h"
#include "word/doc/DocErrors.h"
#include "word/model/ModelErrors.h"

namespace word {

namespace {

// Reads one level of a list override from the level table and hands it out in two shapes: a packed
// byte record with optional text, or a small entry of numbers. Both take their flags byte from one
// helper, so they agree on its layout. The entry can later be turned back into a level summary to
// find the restart level without reading the table again.
constexpr uint32_t kLevelFlagsOffset = 5;
constexpr uint32_t kLevelRestartOffset = 26;
constexpr uint8_t kLevelNoRestart = 0x08;

// Bits 0 and 1 hold jc and bit 3 the no-restart mark: jc 2 with no restart gives 0x0A.
uint8_t FlagsOf(const DLevelRecord& record) {
  return static_cast<uint8_t>((record.jc & 3u) | (record.no_restart != 0 ? kLevelNoRestart : 0));
}

}  // namespace

QRESULT DWordModel::GetListLevelText(uint32_t list_index, uint32_t level,
                                     DListLevelProperties* properties, char16_t** text,
                                     uint32_t* length, uint8_t* value) {
  if (properties == nullptr) return generalErrInvalidParameter;
  // Cleared before the table is read, so a failed read leaves null text and zero counts.
  if (text != nullptr) *text = nullptr;
  if (length != nullptr) *length = 0;
  if (value != nullptr) *value = 0;
  if (levels_ == nullptr) return generalErrNotInitialized;
  DLevelRecord record;
  uint8_t overridden = 0;
  QRESULT result = levels_->ReadLevel(list_index, level, &record, &overridden);
  if (result != kOk) return result;
  std::memset(properties->bytes, 0, sizeof(properties->bytes));
  // The start value goes in low byte first: 258 is stored as 02 01 00 00.
  for (uint32_t i = 0; i < 4; ++i) {
    properties->bytes[i] = static_cast<uint8_t>(record.start_at >> (8 * i));
  }
  properties->bytes[4] = record.nfc;
  properties->bytes[kLevelFlagsOffset] = FlagsOf(record);
  properties->bytes[kListLevelFollowOffset] = record.follow;
  properties->bytes[kLevelRestartOffset] = record.restart_limit;
  if (value != nullptr) *value = overridden;
  // Without a text pointer the length stays 0, even if the level has text.
  if (text == nullptr) return kOk;
  const uint32_t count = static_cast<uint32_t>(record.text.size());
  // The caller owns this array and must release it with delete[]. The extra unit holds the closing
  // zero, which the length leaves out.
  char16_t* copy = new (std::nothrow) char16_t[count + 1];
  if (copy == nullptr) return modelErrOutOfMemory;
  if (count != 0) std::memcpy(copy, record.text.data(), count * sizeof(char16_t));
  copy[count] = 0;
  *text = copy;
  if (length != nullptr) *length = count;
  return kOk;
}

QRESULT DWordModel::GetListLevelEntry(uint32_t list_index, uint32_t level,
                                      DListLevelEntry* entry) {
  if (entry == nullptr) return generalErrInvalidParameter;
  *entry = DListLevelEntry{};
  if (levels_ == nullptr) return generalErrNotInitialized;
  DLevelRecord record;
  QRESULT result = levels_->ReadLevel(list_index, level, &record, nullptr);
  if (result != kOk) return result;
  entry->start_value = record.start_at;
  entry->number_format = record.nfc;
  entry->flags = FlagsOf(record);
  entry->extra = record.restart_limit;
  return kOk;
}

// Needs no loaded level table, since the entry carries back the values that GetListLevelEntry
// stored, the restart limit in its extra field.
uint32_t DWordModel::GetLevelRestartLimit(uint32_t level, const DListLevelEntry& entry) {
  DLevelSummary summary{};
  summary.start_at = entry.start_value;
  summary.nfc = entry.number_format;
  summary.flags = entry.flags;
  summary.restart_limit = entry.extra;
  return DLvl::GetRestartLevel(level, summary);
}

}  // namespace word
