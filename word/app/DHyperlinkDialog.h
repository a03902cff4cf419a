// The hyperlink dialog: the shown text and the address of the link at the selection.  It ends
// with 1 (make the selection a link), 40111 (remove the link) or 2 (cancelled).
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/VString.h"
#include "host/Host.h"
#include "word/app/DWordDialog.h"

namespace quillset {

class DDocumentController;

inline constexpr int kRemoveLinkCommand = 40111;
// Link flags of the selection: no link can be made there; the shown text is not editable.
inline constexpr uint32_t kLinkRefused = 0x2B;
inline constexpr uint32_t kLinkFixedText = 0x10;

class DHyperlinkDialog : public DWordDialog<DHyperlinkDialog> {
 public:
  void Init(DDocumentController* controller, HINSTANCE resources, QRESULT* result,
            VString* address, VString* shown, uint32_t* flags);
  QRESULT FillControls(HWND dialog);
  INT_PTR OnCommand(HWND dialog, WPARAM wparam, LPARAM lparam, bool* handled);
  INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  bool CanRemove() const;

  VString* address_ = nullptr;
  VString* shown_ = nullptr;
  uint32_t* flags_ = nullptr;
};

}  // namespace quillset
