// The insert table dialog (template 126, menu bar 121).
#include "word/app/DInsertTableDialog.h"

#include "frame/DialogLayout.h"
#include "frame/ResourceModule.h"
#include "word/app/DDocumentController.h"
#include "word/app/DWordDialog.h"
#include "word/app/QuillsetMenus.h"

namespace quillset {

namespace {

// Asks for a number of columns and rows and inserts the table through the controller while the
// dialog is still open. OnOk carries the work: it reads both edits, checks the range, asks about
// large tables, checks that the action is available and only then inserts. A refusal at one of
// these steps returns to the open dialog, while an error from the controller closes it and is
// reported through result_.
constexpr int kColumnsEdit = 1130;
constexpr int kRowsEdit = 1132;
// At most this many characters of an edit are read as its number.
constexpr int kNumberCharacters = 10;

// The decimal number at the start of the edit; 0 when it does not start with a digit.
uint32_t ReadNumber(HWND dialog, int control) {
  // One element more than is read leaves room for the terminating null, which also stops the loop
  // below.
  WCHAR text[kNumberCharacters + 1] = {};
  GetDlgItemTextW(dialog, control, text, kNumberCharacters + 1);
  // Ten digits can exceed 32 bits, so the sum is kept in 64 and capped: "9999999999" gives
  // 0xFFFFFFFF, while "12ab" gives 12.
  uint64_t number = 0;
  for (int i = 0; i < kNumberCharacters && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    number = number * 10 + static_cast<uint64_t>(text[i] - u'0');
  }
  return number > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(number);
}

}  // namespace

void DInsertTableDialog::Init(DDocumentController* controller, HINSTANCE resources,
                              HINSTANCE instance, QRESULT* result) {
  Bind(controller, resources, result);
  instance_ = instance;
}

QRESULT DInsertTableDialog::FillControls(HWND dialog) {
  bold_ = CreateBoldLabelFont(dialog);
  SetLabelFont(dialog, bold_, {1167, 1168});
  SetDlgItemTextW(dialog, kRowsEdit, u"2");
  SetDlgItemTextW(dialog, kColumnsEdit, u"2");
  SetFocus(GetDlgItem(dialog, kColumnsEdit));
  StretchDialogControl(dialog, kColumnsEdit, 5, 0);
  StretchDialogControl(dialog, kRowsEdit, 5, 0);
  return kOk;
}

void DInsertTableDialog::OnOk(HWND dialog) {
  const uint32_t columns = ReadNumber(dialog, kColumnsEdit);
  const uint32_t rows = ReadNumber(dialog, kRowsEdit);
  int answer = 0;
  // Zero also covers an edit that is empty or starts with a non-digit. So 0 or 64 columns, or 0
  // rows, bring the message and leave the dialog open.
  if (columns < 1 || columns > kMostTableColumns || rows == 0) {
    ShowStringMessageBox(resources_, dialog, 914, 913, MB_OK | MB_ICONHAND, &answer);
    return;
  }
  // The product is taken in 64 bits, since a row count near the 32-bit limit would wrap and slip
  // under the threshold. 12 by 10 is inserted unasked; 11 by 11 asks.
  if (static_cast<uint64_t>(columns) * rows > kTableCellsAsked) {
    ShowStringMessageBox(resources_, dialog, 916, 915, MB_YESNO | MB_ICONQUESTION, &answer);
    InvalidateRect(dialog, nullptr, TRUE);
    SetFocus(dialog);
    if (answer != IDYES) return;
  }
  bool available = false;
  // This needs the controller given to Init. If the query itself fails, insertion is skipped but
  // the dialog still ends with the error stored.
  QRESULT result = controller_->IsActionAvailable(kActionInsertTable, &available);
  if (result == kOk && !available) return;
  if (result == kOk) {
    saved_cursor_ = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    result = controller_->InsertTable(rows, columns);
    // The cursor from before the insertion is put back whether or not the insertion succeeded.
    SetCursor(saved_cursor_);
  }
  if (result_ != nullptr) *result_ = result;
  EndDialog(dialog, IDOK);
}

INT_PTR DInsertTableDialog::OnCommand(HWND dialog, WPARAM wparam, LPARAM, bool* handled) {
  *handled = true;
  if (CommandId(wparam) == kCommandOk || CommandId(wparam) == IDOK) {
    OnOk(dialog);
  } else if (CommandId(wparam) == kCommandCancel || CommandId(wparam) == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
  }
  // All commands count as handled, including notifications from the two edits.
  return TRUE;
}

INT_PTR DInsertTableDialog::DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return CommonProc(dialog, message, wparam, lparam, 121, true);
}

}  // namespace quillset
