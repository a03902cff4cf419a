// The bookmark list (template 1031, menu bar 1041) and the bookmark name dialog (template
// 1030, menu bar 121).
#include "word/app/DBookmarkListDialog.h"

#include "frame/DialogLayout.h"
#include "frame/ResourceModule.h"
#include "word/app/DDocumentController.h"
#include "word/app/DWordDialog.h"
#include "word/app/QuillsetMenus.h"

namespace quillset {

namespace {

constexpr int kList = 1745;
constexpr int kNameEdit = 1744;
constexpr int kDone = 45231;
constexpr int kRename = 45232;
constexpr int kDelete = 45233;
// The edit takes 40 characters; a name has at most 38.
constexpr int kNameLimit = 40;
constexpr int kLongestName = 38;

}  // namespace

void DBookmarkListDialog::Init(DDocumentController* controller, HINSTANCE resources, QRESULT* result) {
  Bind(controller, resources, result);
}

// Rows are appended to whatever the list box holds, so a refill must send LB_RESETCONTENT first. A
// failing count returns before any row is added, while a bookmark that is unlisted, unreadable or
// not convertible to UTF-16 is simply left out.
QRESULT DBookmarkListDialog::FillList(HWND dialog) {
  HWND list = GetDlgItem(dialog, kList);
  uint32_t count = 0;
  QRESULT result = controller_->GetBookmarkCount(&count);
  if (result != kOk) return result;
  for (uint32_t i = 0; i < count; ++i) {
    VString name;
    uint32_t flags = 0;
    if (controller_->GetBookmarkName(i, &name, &flags) != kOk) continue;
    if ((flags & kBookmarkUnlisted) != 0 || name.ConvertTo(kVStringUtf16LE) != kOk ||
        name.GetWide() == nullptr) {
      continue;
    }
    const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetWide()));
    // Row numbers and bookmark indexes differ once an entry is skipped: with bookmark 1 of 0 to 2
    // unlisted, the two rows carry 0 and 2. Rename and delete take the index from this item data.
    // LB_ADDSTRING reports failure as a negative value, which is no row to tag.
    if (at >= 0) SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
  }
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  return kOk;
}

QRESULT DBookmarkListDialog::DeleteSelected(HWND dialog) {
  HWND list = GetDlgItem(dialog, kList);
  const LRESULT selected = SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (selected < 0) return kOk;
  const auto index = static_cast<uint32_t>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(selected), 0));
  QRESULT result = controller_->DeleteBookmark(index);
  // The stored indexes are positions in the controller's enumeration, which a deletion can shift,
  // so the rows are rebuilt. After a failed deletion the list box is left untouched.
  if (result == kOk) {
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    result = FillList(dialog);
  }
  return result;
}

// The index is read before the name dialog opens. The local name carries the old text in and the
// new text out, and the controller is asked to rename only after the dialog has ended with IDOK.
QRESULT DBookmarkListDialog::RenameSelected(HWND dialog) {
  HWND list = GetDlgItem(dialog, kList);
  const LRESULT selected = SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (selected < 0) return kOk;
  const auto index = static_cast<uint32_t>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(selected), 0));
  const auto length = static_cast<int>(SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(selected), 0));
  // LB_GETTEXTLEN leaves out the terminating null that LB_GETTEXT writes, hence the extra unit: 5
  // characters need a buffer of 6. An LB_ERR length of -1 counts as 0.
  std::u16string text(static_cast<size_t>(length > 0 ? length : 0) + 1, u'\0');
  SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(text.data()));
  VString name;
  QRESULT result = name.SetWideZ(text.c_str(), kVStringUtf16LE);
  if (result != kOk) return result;
  INT_PTR answer = 0;
  {
    DBookmarkNameDialog rename;
    rename.Init(controller_, resources_, result_, kBookmarkRename, &name);
    answer = RunModuleDialog(resources_, 1030, dialog, DBookmarkNameDialog::StaticDialogProc);
  }
  if (answer == IDOK) result = controller_->RenameBookmark(index, name);
  // The refill runs after a cancel too and puts the selection back on the first row. An error from
  // the rename outranks one from the refill.
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  QRESULT filled = FillList(dialog);
  return result != kOk ? result : filled;
}

INT_PTR DBookmarkListDialog::OnCommand(HWND dialog, WPARAM wparam, LPARAM, bool* handled) {
  *handled = true;
  switch (CommandId(wparam)) {
    case kDone:
    case IDOK:
      EndDialog(dialog, IDOK);
      break;
    case kRename:
      Store(RenameSelected(dialog));
      break;
    case kDelete:
      Store(DeleteSelected(dialog));
      break;
    case kCommandCancel:
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      break;
    default:
      *handled = false;
      return FALSE;
  }
  return TRUE;
}

// The list fills the dialog.
QRESULT DBookmarkListDialog::FillControls(HWND dialog) {
  // The result is held until the end, so the list is still sized and focused when the fill fails.
  QRESULT result = FillList(dialog);
  RECT client{};
  GetClientRect(dialog, &client);
  // A margin of 5 stays free on the left: in a client area 240 wide the list starts at 5 and is
  // 235 wide.
  MoveWindow(GetDlgItem(dialog, kList), 5, 0, client.right - client.left - 5, client.bottom - client.top, TRUE);
  SetFocus(GetDlgItem(dialog, kList));
  return result;
}

INT_PTR DBookmarkListDialog::DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  // The Back key closes the list.
  if (message == WM_HOTKEY) {
    // WM_HOTKEY carries the modifiers in the low word of lparam and the virtual key in the high
    // word. Other hot keys are consumed here without effect.
    if (((static_cast<DWORD>(lparam) >> 16) & 0xFFFF) == VK_ESCAPE) EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return CommonProc(dialog, message, wparam, lparam, 1041, true);
}

// The name is kept as a pointer, so it must outlive the dialog's run. In rename mode it supplies
// the initial text and receives the accepted one; add mode does not touch it.
void DBookmarkNameDialog::Init(DDocumentController* controller, HINSTANCE resources, QRESULT* result,
                               uint32_t mode, VString* name) {
  Bind(controller, resources, result);
  mode_ = mode;
  name_ = name;
}

QRESULT DBookmarkNameDialog::FillControls(HWND dialog) {
  bold_ = CreateBoldLabelFont(dialog);
  SetLabelFont(dialog, bold_, {1743});
  HWND edit = GetDlgItem(dialog, kNameEdit);
  SetFocus(edit);
  // Typing stops at 40 characters, so a name of 39 or 40 can be entered and is then refused with a
  // beep by CheckAndStoreName.
  SendMessageW(edit, EM_LIMITTEXT, kNameLimit, 0);
  QRESULT result = kOk;
  if (mode_ == kBookmarkRename && name_ != nullptr) {
    result = WriteControlText(dialog, kNameEdit, *name_);
    SendMessageW(edit, EM_SETSEL, 0, -1);
  }
  StretchDialogControl(dialog, kNameEdit, 5, 0);
  return result;
}

// Length is tested first, then validity, then whether the name exists. A return of 0 keeps the
// dialog open, so the user can correct the text or answer No to an existing name.
int DBookmarkNameDialog::CheckAndStoreName(HWND dialog) {
  VString name;
  QRESULT result = ReadControlText(dialog, kNameEdit, &name);
  if (result != kOk) {
    Store(result);
    return 0;
  }
  if (name.GetLength() == 0 || name.GetLength() > kLongestName) {
    BeepRefused();
    return 0;
  }
  uint32_t valid = 0;
  uint32_t exists = 0;
  result = controller_->CheckBookmarkName(name, &valid, &exists);
  if (result != kOk) {
    Store(result);
    return 0;
  }
  int answer = 0;
  if (valid == 0) {
    ShowStringMessageBox(resources_, dialog, 1037, 1036, MB_OK | MB_ICONHAND, &answer);
    return 0;
  }
  if (exists != 0) {
    ShowStringMessageBox(resources_, dialog, 1039, 1038, MB_YESNO | MB_ICONQUESTION, &answer);
    if (answer != IDYES) return 0;
  }
  if (mode_ == kBookmarkAdd) {
    Store(controller_->AddBookmark(name));
  } else if (name_ != nullptr) {
    // Only the caller's string changes here; RenameSelected hands it to the controller once the
    // dialog has closed.
    Store(name_->Assign(name));
  }
  return 1;
}

INT_PTR DBookmarkNameDialog::OnCommand(HWND dialog, WPARAM wparam, LPARAM, bool* handled) {
  *handled = true;
  const int command = CommandId(wparam);
  if (command == kCommandOk || command == IDOK) {
    if (CheckAndStoreName(dialog) == 1) EndDialog(dialog, IDOK);
    return TRUE;
  }
  if (command == kCommandCancel || command == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  *handled = false;
  return FALSE;
}

INT_PTR DBookmarkNameDialog::DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return CommonProc(dialog, message, wparam, lparam, 121, true);
}

}  // namespace quillset
