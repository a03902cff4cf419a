/*
 * Lets the user rearrange a list of slide indexes and hands the finished order to the document in
 * one call. Run publishes the object in g_current because the static dialog procedure has no
 * object pointer of its own. OnInitDialog fills order_ with 0, 1, 2 and so on, Move swaps two
 * entries and refills their rows, and Done passes the array to ReorderSlides. The caller must set
 * *result_ to kOk before Run, since moves and the reorder are skipped on any other value.
 */
#include "slides/app/DPresSlideOrderDialog.h"

#include <algorithm>
#include <new>
#include <string>

#include "common/GeneralErrors.h"
#include "frame/DialogLayout.h"
#include "frame/ResourceModule.h"
#include "slides/app/DLanternsetMainView.h"
#include "slides/app/DPresDocument.h"

namespace slides {

namespace {

constexpr UINT kSlideOrderTemplate = 352;
constexpr UINT kSlideOrderMenuBar = 140;
constexpr int kSlideList = 1684;
constexpr UINT kSlideOrderPopup = 0x800D;
constexpr uint32_t kAllRows = 0x7FFF7FFF;
constexpr QRESULT kListBoxError = 0x073700FF;

// The dialog the procedure serves: one at a time in the process.
DPresSlideOrderDialog* g_current = nullptr;

}  // namespace

DPresSlideOrderDialog::DPresSlideOrderDialog(DPresDocument* controller, QRESULT* result,
                                             HINSTANCE module)
    : controller_(controller), result_(result), module_(module) {}

DPresSlideOrderDialog::~DPresSlideOrderDialog() {
  if (g_current == this) g_current = nullptr;
}

INT_PTR DPresSlideOrderDialog::Run(HWND owner) {
  g_current = this;
  INT_PTR answer = RunModuleDialog(module_, kSlideOrderTemplate, owner, DialogProc);
  g_current = nullptr;
  // A negative answer from the dialog call becomes 0, the same value a failed OnInitDialog ends
  // with.
  return answer < 0 ? 0 : answer;
}

// LB_GETCURSEL gives LB_ERR, which is -1, when no row is selected, so callers test for a negative
// row.
int32_t DPresSlideOrderDialog::SelectedRow() const {
  return static_cast<int32_t>(SendDlgItemMessageW(dialog_, kSlideList, LB_GETCURSEL, 0, 0));
}

INT_PTR DPresSlideOrderDialog::OnInitDialog(HWND dialog) {
  dialog_ = dialog;
  menu_bar_ = SetUpFrameDialog(dialog, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN, module_,
                               kSlideOrderMenuBar, false);
  QRESULT rc = controller_->GetSlideCount(&count_);
  // A negative count would turn into a huge size in the reserve below.
  if (rc == kOk && count_ < 0) rc = generalErrInvalidParameter;
  if (rc == kOk) {
    order_.clear();
    try {
      // Reserving here keeps an allocation failure inside the try; the push_back calls that follow
      // need no further memory.
      order_.reserve(static_cast<size_t>(count_));
    } catch (const std::bad_alloc&) {
      rc = generalErrMemoryError;
    }
    for (int16_t i = 0; rc == kOk && i < count_; ++i) order_.push_back(static_cast<uint16_t>(i));
  }
  if (rc == kOk) rc = FillRows(kAllRows, kAllRows);
  if (rc != kOk) {
    *result_ = rc;
    EndDialog(dialog, 0);
    return FALSE;
  }
  RECT client{};
  GetClientRect(dialog, &client);
  HWND list = GetDlgItem(dialog, kSlideList);
  MoveWindow(list, 5, 0, client.right - 5, client.bottom, TRUE);
  SetFocus(list);
  // FALSE tells Windows to leave the focus on the list, where SetFocus has just put it.
  return FALSE;
}

// Replaces rows by deleting and inserting them, which can lose the selection and the scroll
// position, so both are read first and put back at the end. A list without rows starts on the
// document's current slide, or on row 0 if that index is past the last row.
QRESULT DPresSlideOrderDialog::FillRows(uint32_t start, uint32_t end) {
  HWND list = GetDlgItem(dialog_, kSlideList);
  if (list == nullptr) return kListBoxError;
  if (order_.empty()) return kOk;
  const uint32_t last = static_cast<uint32_t>(order_.size()) - 1;
  if (start == kAllRows) start = 0;
  if (end == kAllRows) end = last;
  if (start > end || end > last) return generalErrInvalidParameter;
  const LRESULT rows = SendMessageW(list, LB_GETCOUNT, 0, 0);
  if (rows == LB_ERR) return kListBoxError;
  LRESULT top = LB_ERR;
  LRESULT selection = 0;
  if (rows > 0) {
    top = SendMessageW(list, LB_GETTOPINDEX, 0, 0);
    selection = SendMessageW(list, LB_GETCURSEL, 0, 0);
  } else {
    uint32_t current = 0;
    QRESULT rc = controller_->GetCurrentSlide(&current);
    if (rc != kOk) return rc;
    selection = current <= last ? static_cast<LRESULT>(current) : 0;
  }
  // Runs from the bottom up so that a deletion does not shift the rows still to be deleted. On the
  // first fill rows is 0 and nothing is deleted.
  for (uint32_t row = end + 1; row-- > start;) {
    if (static_cast<LRESULT>(row) < rows) SendMessageW(list, LB_DELETESTRING, row, 0);
  }
  for (uint32_t row = start; row <= end; ++row) {
    std::u16string text;
    // order_[row] picks the slide and row + 1 its number, so the numbers follow the list and not
    // the slides.
    QRESULT rc = NumberedSlideTitle(module_, controller_, order_[row], row + 1, true, &text);
    if (rc != kOk) return rc;
    LRESULT at = SendMessageW(list, LB_INSERTSTRING, row, reinterpret_cast<LPARAM>(text.c_str()));
    if (at == LB_ERRSPACE) return generalErrMemoryError;
    if (at == LB_ERR) return kListBoxError;
  }
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(selection), 0);
  if (top != LB_ERR) SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
  return kOk;
}

void DPresSlideOrderDialog::OnInitMenuPopup(HMENU menu, UINT popup) {
  if (popup != kSlideOrderPopup || menu == nullptr) return;
  const int32_t rows = static_cast<int32_t>(order_.size());
  const int32_t selected = SelectedRow();
  const bool up = rows > 0 && selected > 0;
  // In a list of 3, row 0 can only go down and row 2 only up; with no selection both items are
  // grey.
  const bool down = rows > 0 && selected >= 0 && selected < rows - 1;
  EnableMenuItem(menu, kSlideOrderMoveUp, MF_BYCOMMAND | (up ? MF_ENABLED : MF_GRAYED));
  EnableMenuItem(menu, kSlideOrderMoveDown, MF_BYCOMMAND | (down ? MF_ENABLED : MF_GRAYED));
}

// Swaps the selected row with its neighbour above (-1) or below (+1); nothing at either end.
QRESULT DPresSlideOrderDialog::Move(int direction) {
  const int32_t selected = SelectedRow();
  const int32_t other = selected + direction;
  if (selected < 0 || other < 0 || other >= static_cast<int32_t>(order_.size())) return kOk;
  std::swap(order_[static_cast<size_t>(selected)], order_[static_cast<size_t>(other)]);
  // The selection must be on the new row before FillRows, which reads it from the list and
  // restores it. Moving row 2 up selects row 1 and refills rows 1 and 2.
  SendDlgItemMessageW(dialog_, kSlideList, LB_SETCURSEL, static_cast<WPARAM>(other), 0);
  const uint32_t first = static_cast<uint32_t>(std::min(selected, other));
  return FillRows(first, first + 1);
}

INT_PTR DPresSlideOrderDialog::OnCommand(UINT id) {
  // Commands that arrive after closing has begun are swallowed, so order_, emptied by Done, is not
  // used again.
  if (closing_) return TRUE;
  switch (id) {
    case kSlideOrderMoveUp:
    case kSlideOrderMoveDown:
      if (*result_ == kOk) *result_ = Move(id == kSlideOrderMoveUp ? -1 : 1);
      return TRUE;
    case kSlideOrderDone:
    case IDOK:
      closing_ = 1;
      // The dialog answers 1 even if the reorder fails; only *result_ tells the two apart.
      if (*result_ == kOk) *result_ = controller_->ReorderSlides(order_.data());
      order_.clear();
      EndDialog(dialog_, 1);
      return TRUE;
    case kSlideOrderCancel:
    case IDCANCEL:
      closing_ = 1;
      EndDialog(dialog_, 2);
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR DPresSlideOrderDialog::DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DPresSlideOrderDialog* self = g_current;
  if (self == nullptr) return 0;
  switch (message) {
    case WM_INITDIALOG:
      return self->OnInitDialog(dialog);
    case WM_INITMENUPOPUP:
      self->OnInitMenuPopup(reinterpret_cast<HMENU>(wparam), static_cast<UINT>(lparam & 0xFFFF));
      return TRUE;
    case WM_COMMAND:
      return self->OnCommand(static_cast<UINT>(wparam & 0xFFFF));
    case WM_DESTROY:
      // The menu bar is destroyed with the dialog, while g_current is still set; Run clears it
      // after the dialog has returned.
      if (self->menu_bar_ != nullptr) DestroyWindow(self->menu_bar_);
      self->menu_bar_ = nullptr;
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace slides
