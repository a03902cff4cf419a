// The file-information block of an open document as the document store sees it: story lengths
// and the offset and length of every table in the table stream, by kind (the index of the
// table's fc/lcb pair).  The binary model's block and the Open XML model's stand-in implement
// it; it also listens on channel 2002 so that table offsets and lengths follow the store.
#pragma once
#include <cstdint>

#include "common/ResultCode.h"

namespace word {

class IFib {
 public:
  virtual ~IFib() = default;
  // Writes the block's changes to the session copy.
  virtual QRESULT Flush() { return kOk; }
  virtual uint32_t GetMainTextLength() = 0;
  virtual uint32_t GetFootnoteLength() = 0;
  virtual uint32_t GetEndnoteLength() = 0;
  virtual uint32_t GetAnnotationLength() = 0;
  virtual uint32_t GetTextBoxLength() = 0;
  virtual uint32_t GetHeaderLength() = 0;
  virtual uint32_t GetHeaderTextBoxLength() = 0;
  virtual uint32_t GetTotalLength() = 0;
  virtual void AddToMainTextLength(int32_t count) = 0;
  virtual void AddToFootnoteLength(int32_t count) = 0;
  virtual void AddToEndnoteLength(int32_t count) = 0;
  virtual void AddToAnnotationLength(int32_t count) = 0;
  virtual void AddToTextBoxLength(int32_t count) = 0;
  virtual void AddToHeaderLength(int32_t count) = 0;
  virtual void AddToHeaderTextBoxLength(int32_t count) = 0;
  virtual uint32_t GetFc(uint32_t kind) = 0;
  virtual uint32_t GetLcb(uint32_t kind) = 0;
  virtual void SetFc(uint32_t kind, uint32_t offset) = 0;
  virtual void SetLcb(uint32_t kind, uint32_t length) = 0;
  virtual bool HasSubStories() = 0;
};

}  // namespace word
