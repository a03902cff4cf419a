// The hyperlink dialog (template 133, menu bar 134).
#include "word/app/DHyperlinkDialog.h"

#include <cstdlib>

#include "frame/DialogLayout.h"
#include "frame/ResourceModule.h"
#include "word/app/DWordDialog.h"
#include "word/app/QuillsetMenus.h"

namespace quillset {

namespace {

// Edits the shown text and the address of a link through pointers that stay the caller's and must
// outlive the dialog. The link flags steer it: FillControls uses them to lock the shown text,
// OnCommand to leave that text unread, and CanRemove to decide whether removing is offered. The
// dialog changes no document itself; its end code tells the caller what to do.
constexpr int kShownEdit = 1138;
constexpr int kAddressEdit = 1139;

}  // namespace

void DHyperlinkDialog::Init(DDocumentController* controller, HINSTANCE resources, QRESULT* result,
                            VString* address, VString* shown, uint32_t* flags) {
  Bind(controller, resources, result);
  address_ = address;
  shown_ = shown;
  flags_ = flags;
}

bool DHyperlinkDialog::CanRemove() const {
  const uint32_t flags = flags_ != nullptr ? *flags_ : 0;
  // Removal is allowed with no flags at all or with the fixed-text bit: 0 and 0x10 give true, 0x01
  // gives false. Null flags count as 0.
  return flags == 0 || (flags & kLinkFixedText) != 0;
}

QRESULT DHyperlinkDialog::FillControls(HWND dialog) {
  bold_ = CreateBoldLabelFont(dialog);
  SetLabelFont(dialog, bold_, {1165, 1166});
  QRESULT result = kOk;
  if (flags_ != nullptr && (*flags_ & kLinkFixedText) != 0) {
    WCHAR* fixed = nullptr;
    // The pointer starts null, so if no string is delivered the edit is set empty and the free
    // below does nothing.
    LoadStringAlloc(resources_, 912, &fixed);
    SetDlgItemTextW(dialog, kShownEdit, fixed != nullptr ? fixed : u"");
    std::free(fixed);
    EnableWindow(GetDlgItem(dialog, kShownEdit), FALSE);
  } else if (shown_ != nullptr) {
    result = WriteControlText(dialog, kShownEdit, *shown_);
  }
  if (address_ != nullptr && address_->GetLength() != 0) {
    QRESULT written = WriteControlText(dialog, kAddressEdit, *address_);
    // The address is written even if the shown text failed, but the first error is the one
    // returned.
    if (result == kOk) result = written;
  } else {
    SetDlgItemTextW(dialog, kAddressEdit, u"http://");
  }
  SetFocus(GetDlgItem(dialog, kShownEdit));
  StretchDialogControl(dialog, kShownEdit, 5, 0);
  StretchDialogControl(dialog, kAddressEdit, 5, 0);
  return result;
}

INT_PTR DHyperlinkDialog::OnCommand(HWND dialog, WPARAM wparam, LPARAM, bool* handled) {
  *handled = true;
  const int command = CommandId(wparam);
  if (command == kCommandOk || command == IDOK) {
    // A fixed shown text stays the model's: the disabled field only says why.
    const bool fixed = flags_ != nullptr && (*flags_ & kLinkFixedText) != 0;
    QRESULT result = fixed || shown_ == nullptr ? kOk : ReadControlText(dialog, kShownEdit, shown_);
    // An empty address is refused with a beep and the dialog stays open for another try.
    if (GetWindowTextLengthW(GetDlgItem(dialog, kAddressEdit)) == 0) {
      BeepRefused();
      return TRUE;
    }
    if (result == kOk && address_ != nullptr) result = ReadControlText(dialog, kAddressEdit, address_);
    Store(result);
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  if (command == kRemoveLinkCommand) {
    // The condition is tested again because the menu item is greyed only when its popup opens; a
    // refused command is swallowed.
    if (CanRemove()) EndDialog(dialog, kRemoveLinkCommand);
    return TRUE;
  }
  if (command == kCommandCancel || command == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  *handled = false;
  return FALSE;
}

INT_PTR DHyperlinkDialog::DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITMENUPOPUP) {
    if ((static_cast<DWORD>(lparam) & 0xFFFF) == kCmdMenuButton) {
      // The state is worked out anew at each opening of this popup, from the flags as they are
      // then.
      EnableMenuItem(reinterpret_cast<HMENU>(wparam), kRemoveLinkCommand,
                     MF_BYCOMMAND | (CanRemove() ? MF_ENABLED : MF_GRAYED));
    }
    return TRUE;
  }
  return CommonProc(dialog, message, wparam, lparam, 134, true);
}

}  // namespace quillset
