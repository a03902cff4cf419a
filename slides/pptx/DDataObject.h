// DDataObject: the root of the Open XML model's part objects.  Its virtual operations are the
// change bracket and replay that the model sends every loaded part for every change; here
// they do nothing.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

namespace slides {

class DDataObject {
 public:
  DDataObject() = default;
  virtual ~DDataObject() = default;
  DDataObject(const DDataObject&) = delete;
  DDataObject& operator=(const DDataObject&) = delete;

  // Writes the part's buffered bytes back to its stream.
  virtual QRESULT Flush() = 0;
  virtual QRESULT Reserved2() { return kOk; }
  virtual QRESULT BeginStep() { return kOk; }
  virtual QRESULT EndStep() { return kOk; }
  // *changed tells whether the part's bytes were touched.
  virtual QRESULT Undo(uint8_t* changed) {
    if (changed != nullptr) *changed = 0;
    return kOk;
  }
  virtual QRESULT Redo(uint8_t* changed) {
    if (changed != nullptr) *changed = 0;
    return kOk;
  }
  virtual QRESULT FlushChangeFile() { return kOk; }
  virtual QRESULT ClearChangeLog() { return kOk; }
  virtual QRESULT DropRedo() { return kOk; }
  virtual QRESULT Reserved10() = 0;
  virtual void Reserved11() {}
};

}  // namespace slides
