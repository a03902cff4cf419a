// The slide-order dialog (template 352, menu bar 140): a list of the slides, numbered, in which
// the selected row moves up (142) and down (143); Done (0x9C45) reorders the presentation as the
// list shows it, Cancel (0x9C47, 2) leaves it alone.  Nothing changes before Done.
#pragma once

#include <cstdint>
#include <vector>

#include "common/ResultCode.h"
#include "host/Host.h"

namespace slides {

class DPresDocument;

enum : UINT {
  kSlideOrderMoveUp = 142,
  kSlideOrderMoveDown = 143,
  kSlideOrderDone = 0x9C45,
  kSlideOrderCancel = 0x9C47,
};

class DPresSlideOrderDialog {
 public:
  // result gets the first failure of the dialog and the reorder's result.
  DPresSlideOrderDialog(DPresDocument* controller, QRESULT* result, HINSTANCE module);
  ~DPresSlideOrderDialog();
  DPresSlideOrderDialog(const DPresSlideOrderDialog&) = delete;
  DPresSlideOrderDialog& operator=(const DPresSlideOrderDialog&) = delete;

  // 1 after Done, 2 when cancelled, 0 when the dialog could not run or failed to start.
  INT_PTR Run(HWND owner);
  static INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  INT_PTR OnInitDialog(HWND dialog);
  // Rows start to end (both 0x7FFF7FFF: every row) refilled from the row order.
  QRESULT FillRows(uint32_t start, uint32_t end);
  void OnInitMenuPopup(HMENU menu, UINT popup);
  INT_PTR OnCommand(UINT id);
  QRESULT Move(int direction);
  int32_t SelectedRow() const;

  DPresDocument* controller_;
  QRESULT* result_;
  HINSTANCE module_;
  std::vector<uint16_t> order_;  // row i shows the slide that was at index order_[i]
  int16_t count_ = 0;
  HWND menu_bar_ = nullptr;
  HWND dialog_ = nullptr;
  uint8_t closing_ = 0;
};

}  // namespace slides
