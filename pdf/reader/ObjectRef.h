// ObjectRef: holds one reference on a PDF object for a scope and gives it back at its end.
#pragma once

#include "pdf/reader/IObject.h"

namespace pdf {

// Releases an object held by a local pointer when the scope ends.
class ObjectRef {
 public:
  ObjectRef() : object_(nullptr) {}
  explicit ObjectRef(IObject* object) : object_(object) {}
  ~ObjectRef() { Reset(); }
  ObjectRef(const ObjectRef&) = delete;
  ObjectRef& operator=(const ObjectRef&) = delete;
  IObject** Out() {
    Reset();
    return &object_;
  }
  IObject* Get() const { return object_; }
  IObject* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  int32_t Type() const { return object_ != nullptr ? object_->GetType() : kTypeNone; }
  IObject* Detach() {
    IObject* object = object_;
    object_ = nullptr;
    return object;
  }
  void Reset() {
    if (object_ != nullptr) object_->Release();
    object_ = nullptr;
  }

 private:
  IObject* object_;
};

}  // namespace pdf
