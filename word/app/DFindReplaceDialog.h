// The find and replace dialog: the text to find, its replacement and the two options (match
// case, whole words).  It writes the caller's texts and option bytes only when accepted and
// ends with the command chosen: 45211 find, 45209 replace all, 45226 replace, 2 cancelled.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/VString.h"
#include "host/Host.h"
#include "word/app/DWordDialog.h"

namespace quillset {

class DDocumentController;

inline constexpr int kFindCommand = 45211;
inline constexpr int kReplaceAllCommand = 45209;
inline constexpr int kReplaceCommand = 45226;
inline constexpr int kFindCancelCommand = 45207;

class DFindReplaceDialog : public DWordDialog<DFindReplaceDialog> {
 public:
  void SetReplaceDisabled(uint32_t flag) { replace_disabled_ = flag; }
  void Init(DDocumentController* controller, HINSTANCE resources, QRESULT* result,
            VString* find_text, VString* replace_text, uint8_t* first_option,
            uint8_t* second_option);
  QRESULT FillControls(HWND dialog);
  QRESULT ReadTexts(HWND dialog);
  void ReadOptions(HWND dialog);
  INT_PTR OnCommand(HWND dialog, WPARAM wparam, LPARAM lparam, bool* handled);
  INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  VString* find_text_ = nullptr;
  VString* replace_text_ = nullptr;
  uint8_t* first_option_ = nullptr;
  uint8_t* second_option_ = nullptr;
  uint32_t replace_disabled_ = 0;
};

}  // namespace quillset
