// The line table of one text block of the outline and notes views: the word view's line table
// (a ring of {start, height} entries of up to 2500 lines) under the names and result codes of
// the presentation program's view engine.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "slides/app/ViewEngineErrors.h"
#include "word/layout/DLineManager.h"

namespace slides {

// {start, end (the next line's start or the table's end), height, index}.
using DLineRecord = word::DLineInfo;

constexpr uint32_t kLineTableMaximum = word::kLineTableLimit;

class DLineManager : public word::DLineManager {
 public:
  DLineManager() = default;
  ~DLineManager() override = default;

  QRESULT Allocate() { return Map(word::DLineManager::Allocate()); }
  QRESULT GetLine(int32_t index, DLineRecord* record) const {
    return Map(word::DLineManager::GetLine(index, record));
  }
  QRESULT GetNext(DLineRecord* record) const { return Map(GetNextLine(record)); }
  QRESULT GetPrev(DLineRecord* record) const { return Map(GetPreviousLine(record)); }
  QRESULT Append(const DLineRecord* record, int32_t new_end, bool force) {
    return Map(AppendLine(record, new_end, force));
  }
  QRESULT SetLine(const DLineRecord* record) { return Map(word::DLineManager::SetLine(record)); }
  QRESULT InsertLine(const DLineRecord* record) {
    return Map(word::DLineManager::InsertLine(record));
  }
  QRESULT PrependAll(DLineManager* other) { return Map(PrependLines(other)); }

  // The word view's codes (0x073709xx) as the presentation view's (0x07372Axx): the low byte
  // names the same failure in both families.
  static QRESULT Map(QRESULT code) {
    return (code & 0xFFFFFF00u) == 0x07370900u ? (0x07372A00u | (code & 0xFFu)) : code;
  }
};

}  // namespace slides
