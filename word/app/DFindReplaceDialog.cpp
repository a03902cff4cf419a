// The find and replace dialog (template 107, menu bar 486).
#include "word/app/DFindReplaceDialog.h"

#include "frame/DialogLayout.h"
#include "word/app/DDocumentController.h"
#include "word/app/DWordDialog.h"

namespace quillset {

namespace {

// Lets the user enter a text to find, a replacement and two options, and hands them back through
// pointers that Init stores. Those pointers belong to the caller and must stay valid until the
// dialog has ended, since nothing is copied out before a command is accepted. FillControls seeds
// the two edits; OnCommand then checks the request, reads texts and options back and ends the
// dialog with the accepted command as its result.
constexpr int kFindEdit = 1741;
constexpr int kReplaceEdit = 1742;
constexpr int kFirstOption = 1739;
constexpr int kSecondOption = 1740;

}  // namespace

void DFindReplaceDialog::Init(DDocumentController* controller, HINSTANCE resources,
                              QRESULT* result, VString* find_text, VString* replace_text,
                              uint8_t* first_option, uint8_t* second_option) {
  Bind(controller, resources, result);
  find_text_ = find_text;
  replace_text_ = replace_text;
  first_option_ = first_option;
  second_option_ = second_option;
}

QRESULT DFindReplaceDialog::FillControls(HWND dialog) {
  bold_ = CreateBoldLabelFont(dialog);
  SetLabelFont(dialog, bold_, {1737, 1738});
  VString offered;
  // The find edit starts with what the controller offers from the selection, not with *find_text_,
  // which is only written on acceptance. Without a controller the offered text stays empty.
  QRESULT result = controller_ != nullptr ? controller_->GetFindTextFromSelection(&offered) : kOk;
  if (result == kOk) result = WriteControlText(dialog, kFindEdit, offered);
  SetFocus(GetDlgItem(dialog, kFindEdit));
  if (replace_text_ != nullptr) WriteControlText(dialog, kReplaceEdit, *replace_text_);
  for (int id : {kFindEdit, kReplaceEdit, kFirstOption, kSecondOption}) {
    StretchDialogControl(dialog, id, 5, 0);
  }
  EnableWindow(GetDlgItem(dialog, kReplaceEdit), replace_disabled_ == 0);
  return result;
}

QRESULT DFindReplaceDialog::ReadTexts(HWND dialog) {
  // A null target counts as success and is skipped. The replacement is read only if the find text
  // was read without error.
  QRESULT result = find_text_ != nullptr ? ReadControlText(dialog, kFindEdit, find_text_) : kOk;
  if (result == kOk && replace_text_ != nullptr) {
    result = ReadControlText(dialog, kReplaceEdit, replace_text_);
  }
  return result;
}

void DFindReplaceDialog::ReadOptions(HWND dialog) {
  if (first_option_ != nullptr) *first_option_ = IsDlgButtonChecked(dialog, kFirstOption) == BST_CHECKED;
  if (second_option_ != nullptr) *second_option_ = IsDlgButtonChecked(dialog, kSecondOption) == BST_CHECKED;
}

INT_PTR DFindReplaceDialog::OnCommand(HWND dialog, WPARAM wparam, LPARAM, bool* handled) {
  const int command = CommandId(wparam);
  *handled = true;
  if (command == kFindCommand || command == kReplaceAllCommand || command == kReplaceCommand) {
    // This test comes before any reading, so a refused command leaves the caller's values alone
    // and the dialog open. With replace disabled, 45211 still passes while 45209 and 45226 beep.
    const bool empty = GetWindowTextLengthW(GetDlgItem(dialog, kFindEdit)) == 0;
    if (empty || (command != kFindCommand && replace_disabled_ != 0)) {
      BeepRefused();
      return TRUE;
    }
    // The dialog ends with the command even when reading fails; the failure goes to Store.
    Store(ReadTexts(dialog));
    ReadOptions(dialog);
    EndDialog(dialog, command);
    return TRUE;
  }
  if (command == kFindCancelCommand || command == IDCANCEL) {
    // Both ways of cancelling end with IDCANCEL, so the caller never receives 45207.
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  *handled = false;
  return FALSE;
}

INT_PTR DFindReplaceDialog::DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return CommonProc(dialog, message, wparam, lparam, 486, true);
}

}  // namespace quillset
