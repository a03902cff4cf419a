// The insert table dialog: columns (1 to 63) and rows (at least 1); more than 120 cells asks
// first.  It inserts the table itself and ends with 1, or 2 when cancelled.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "host/Host.h"
#include "word/app/DWordDialog.h"

namespace quillset {

class DDocumentController;

inline constexpr uint32_t kMostTableColumns = 63;
inline constexpr uint32_t kTableCellsAsked = 120;

class DInsertTableDialog : public DWordDialog<DInsertTableDialog> {
 public:
  void Init(DDocumentController* controller, HINSTANCE resources, HINSTANCE instance,
            QRESULT* result);
  QRESULT FillControls(HWND dialog);
  void OnOk(HWND dialog);
  INT_PTR OnCommand(HWND dialog, WPARAM wparam, LPARAM lparam, bool* handled);
  INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  HINSTANCE instance_ = nullptr;
  HCURSOR saved_cursor_ = nullptr;
};

}  // namespace quillset
