// IObject: the reference-counted base of every PDF object, with its type code.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

namespace pdf {

enum PDFObjectType : int32_t {
  kTypeNone = 0,
  kTypeBoolean = 1,
  kTypeNumber = 2,
  kTypeLiteralString = 3,
  kTypeHexadecimalString = 4,
  kTypeName = 5,
  kTypeArray = 6,
  kTypeDictionary = 7,
  kTypeStream = 8,
  kTypeNull = 9,
  kTypeIndirectObject = 10,
  kTypeIndirectReference = 11,
  kTypeKeyWord = 12,
};

// A position or number that is not known yet.
constexpr int32_t kNotKnown = 0x7FFF7FFF;

class IObject {
 public:
  explicit IObject(int32_t type) : reference_count_(1), type_(type) {}
  IObject(const IObject&) = delete;
  IObject& operator=(const IObject&) = delete;

  virtual int32_t AddRef() { return ++reference_count_; }
  // Deletes the object when the last reference goes.
  virtual int32_t Release() {
    int32_t count = --reference_count_;
    if (count == 0) delete this;
    return count;
  }
  // Back to the freshly constructed state, so that the pool can hand the object out again.
  virtual void Reset() = 0;
  // Position of the last character of the object's text.
  virtual QRESULT GetEndOffset(int32_t* end) = 0;
  virtual ~IObject() = default;

  int32_t GetType() const { return type_; }
  int32_t GetRefCount() const { return reference_count_; }
  bool IsString() const { return type_ == kTypeLiteralString || type_ == kTypeHexadecimalString; }

 protected:
  int32_t reference_count_;
  int32_t type_;
};

}  // namespace pdf
