// The bookmark dialogs: the list of the bookmarks the user may see (rename, delete), and the
// name dialog that adds a bookmark over the selection or asks for a new name.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/VString.h"
#include "host/Host.h"
#include "word/app/DWordDialog.h"

namespace quillset {

class DDocumentController;

class DBookmarkListDialog : public DWordDialog<DBookmarkListDialog> {
 public:
  void Init(DDocumentController* controller, HINSTANCE resources, QRESULT* result);
  QRESULT FillList(HWND dialog);
  QRESULT DeleteSelected(HWND dialog);
  QRESULT RenameSelected(HWND dialog);
  INT_PTR OnCommand(HWND dialog, WPARAM wparam, LPARAM lparam, bool* handled);
  QRESULT FillControls(HWND dialog);
  INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
};

// Modes of the name dialog.
enum : uint32_t { kBookmarkRename = 0, kBookmarkAdd = 1 };

class DBookmarkNameDialog : public DWordDialog<DBookmarkNameDialog> {
 public:
  void Init(DDocumentController* controller, HINSTANCE resources, QRESULT* result, uint32_t mode,
            VString* name);
  QRESULT FillControls(HWND dialog);
  // 1 when the name was accepted (added, or stored for the rename).
  int CheckAndStoreName(HWND dialog);
  INT_PTR OnCommand(HWND dialog, WPARAM wparam, LPARAM lparam, bool* handled);
  INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  uint32_t mode_ = kBookmarkAdd;
  VString* name_ = nullptr;
};

}  // namespace quillset
