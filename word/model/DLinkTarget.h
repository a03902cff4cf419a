// DLinkTarget: what the field at a position links to (the model's link query).
// DCallbackList: the callbacks the caret consults before it draws.
#pragma once
#include <cstdint>

#include "common/DPairList.h"
#include "common/ResultCode.h"
#include "common/VString.h"

namespace word {

enum : uint32_t {
  kLinkAddress = 0,
  kLinkHyperlinkBookmark = 1,
  kLinkReferenceBookmark = 2,
  kLinkTableOfContents = 3,
  kLinkNone = 4,
};

class DLinkTarget {
 public:
  DLinkTarget() { Reset(); }
  ~DLinkTarget() = default;
  DLinkTarget(const DLinkTarget&) = delete;
  DLinkTarget& operator=(const DLinkTarget&) = delete;

  void Reset();
  QRESULT SetAddress(const VString& text);
  QRESULT GetAddress(VString* text) const;
  void SetHyperlinkBookmark(uint32_t position);
  void SetReferenceBookmark(uint32_t position);
  QRESULT GetHyperlinkBookmark(uint32_t* position) const;
  QRESULT GetReferenceBookmark(uint32_t* position) const;
  void SetTableOfContents() { kind_ = kLinkTableOfContents; }

  uint32_t kind_;
  uint32_t field_start_;   // the begin mark
  uint32_t field_end_;     // after the end mark
  uint32_t result_start_;  // after the separator mark
  uint32_t end_mark_;
  uint32_t nested_;
  VString address_;
  uint32_t target_;
};

// A callback answers nonzero to let the caret draw.
using DCaretCallback = uint32_t (*)(uintptr_t context);

// An object node's first virtual operation.
class ICaretCallbackObject {
 public:
  virtual uint32_t Call() = 0;

 protected:
  ~ICaretCallbackObject() = default;
};

class DCallbackList {
 public:
  DCallbackList() = default;
  ~DCallbackList() { RemoveAll(); }
  DCallbackList(const DCallbackList&) = delete;
  DCallbackList& operator=(const DCallbackList&) = delete;

  void SetEnabled(uint8_t enabled) { enabled_ = enabled; }
  uint8_t IsEnabled() const { return enabled_; }
  void SetMode(uint32_t mode) { mode_ = mode; }
  uint32_t GetMode() const { return mode_; }
  // A null function is ignored.
  QRESULT Add(DCaretCallback function);
  // A node of no function and an object.
  QRESULT AddObject(ICaretCallbackObject* object);
  // 1 when every callback answers nonzero (also for none), else 0 at the first that does not.
  uint32_t CallAll();
  void RemoveAll() { callbacks_.RemoveAll(); }
  uint32_t GetCount() const { return callbacks_.Count(); }

 private:
  uint32_t enabled_ = 0;
  uint32_t mode_ = 1;
  DPairList callbacks_;
};

}  // namespace word
