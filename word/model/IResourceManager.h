// What the document model asks of the program's resource manager: numbered message boxes and
// plain message boxes.
#pragma once
#include <cstdint>

#include "common/ResultCode.h"

class VString;

namespace word {

// Message box kinds (the icon) and buttons.
enum : uint32_t {
  kMessageBoxInformation = 0,
  kMessageBoxQuestion = 1,
  kMessageBoxExclamation = 2,
  kMessageBoxStop = 3,
};
enum : uint32_t { kMessageBoxOk = 0, kMessageBoxOkCancel = 1 };

class IResourceManager {
 public:
  // Message 6 (stop), 7 (warning), 8 (information), 9 (low storage); the box's answer goes to
  // answer when it is given.
  virtual QRESULT ShowMessage(uint32_t number, uint32_t* answer) = 0;
  // A box of the kind; title may be null (the kind's default title).  result: 1, or 2 when
  // Cancel was offered and chosen.
  virtual QRESULT MessageBox(uint32_t kind, const VString* title, const VString& text,
                             uint32_t buttons, uint32_t* result) = 0;

 protected:
  ~IResourceManager() = default;
};

}  // namespace word
