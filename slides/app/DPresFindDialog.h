// The presentation program's find-and-replace dialog (template 144, menu bar 486): the text to
// find and the replacement, read into the main window's two texts when the dialog ends with a
// command.
#pragma once

#include <cstdint>

#include "host/Host.h"

class VString;

namespace slides {

// The dialog's results besides 0 (it could not run) and 2 (cancelled).
enum : UINT {
  kFindDialogCancel = 0xB097,
  kFindDialogFind = 0xB09B,
  kFindDialogReplaceAll = 0xB099,
  kFindDialogReplace = 0xB0AA,
};

class DPresFindDialog {
 public:
  DPresFindDialog(HINSTANCE module, VString* find_text, VString* replace_text);
  ~DPresFindDialog();
  DPresFindDialog(const DPresFindDialog&) = delete;
  DPresFindDialog& operator=(const DPresFindDialog&) = delete;

  // 0xB09B, 0xB099 or 0xB0AA with the texts read; 2 when cancelled; 0 when it could not run.
  INT_PTR Run(HWND owner);
  static INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  INT_PTR OnCommand(HWND dialog, UINT id);
  bool ReadTexts(HWND dialog);

  HINSTANCE module_;
  VString* find_text_;
  VString* replace_text_;
  HWND menu_bar_ = nullptr;
  HFONT bold_ = nullptr;
  uint8_t replace_disabled_ = 0;
};

}  // namespace slides
