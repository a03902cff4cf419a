// The find-and-replace dialog: the two fields filled from the last texts, widened to the
// dialog's edge, the labels in the bold heading font; Find, Replace and Replace All end it with
// the texts read (an empty find text beeps and keeps it open), Cancel and Back leave them.
#include "slides/app/DPresFindDialog.h"

#include <string>

#include "common/VString.h"
#include "frame/DialogLayout.h"
#include "frame/ResourceModule.h"
#include "host/Host.h"

namespace slides {

namespace {

constexpr UINT kFindTemplate = 144;
constexpr UINT kFindMenuBar = 486;
constexpr int kFindLabel = 1737;
constexpr int kReplaceLabel = 1738;
constexpr int kFindEdit = 1741;
constexpr int kReplaceEdit = 1742;

// DialogProc is static and reaches its object through this pointer, so one dialog can run at a
// time. Run sets it before the dialog exists and clears it once the dialog has ended.
DPresFindDialog* g_dialog = nullptr;

// The length leaves out the terminator that GetDlgItemTextW also writes, so the buffer has one
// unit more and the resize cuts it off: "cat" gives length 3, a buffer of 4 and a result of 3. A
// missing control or an empty field gives an empty string.
std::u16string FieldText(HWND dialog, int id) {
  HWND field = GetDlgItem(dialog, id);
  int length = field != nullptr ? GetWindowTextLengthW(field) : 0;
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  if (length > 0) GetDlgItemTextW(dialog, id, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  return text;
}

void ShowText(HWND dialog, int id, VString* text) {
  std::u16string shown;
  // GetWide is read only after ConvertTo(1) has succeeded. A null, empty or unconvertible text
  // leaves `shown` empty, which clears the field.
  if (text != nullptr && text->GetLength() > 0 && text->ConvertTo(1) == kOk && text->GetWide() != nullptr)
    shown.assign(text->GetWide(), text->GetLength());
  SetDlgItemTextW(dialog, id, shown.c_str());
}

}  // namespace

DPresFindDialog::DPresFindDialog(HINSTANCE module, VString* find_text, VString* replace_text)
    : module_(module), find_text_(find_text), replace_text_(replace_text) {}

DPresFindDialog::~DPresFindDialog() {
  if (g_dialog == this) g_dialog = nullptr;
  // WM_SETFONT does not hand the font over to the labels, so it stays this object's to delete, and
  // must outlive the dialog that draws with it.
  if (bold_ != nullptr) DeleteObject(bold_);
}

INT_PTR DPresFindDialog::Run(HWND owner) {
  g_dialog = this;
  INT_PTR result = RunModuleDialog(module_, kFindTemplate, owner, DialogProc);
  g_dialog = nullptr;
  // A negative result means that no dialog ran; callers see it as 0.
  return result < 0 ? 0 : result;
}

// The find text is checked before either text is written, so an empty field leaves both as they
// were. False keeps the dialog open.
bool DPresFindDialog::ReadTexts(HWND dialog) {
  std::u16string find = FieldText(dialog, kFindEdit);
  if (find.empty()) {
    MessageBeep(48);
    return false;
  }
  std::u16string replace = FieldText(dialog, kReplaceEdit);
  return find_text_->SetWideZ(find.c_str(), 1) == kOk && replace_text_->SetWideZ(replace.c_str(), 1) == kOk;
}

INT_PTR DPresFindDialog::OnCommand(HWND dialog, UINT id) {
  switch (id) {
    case kFindDialogCancel:
    case IDCANCEL:
      EndDialog(dialog, 2);
      return TRUE;
    case IDOK:
    case kFindDialogFind:
      // IDOK ends with the Find code too, so the caller need not know which of the two came.
      if (ReadTexts(dialog)) EndDialog(dialog, kFindDialogFind);
      return TRUE;
    case kFindDialogReplaceAll:
    case kFindDialogReplace:
      if (replace_disabled_) {
        MessageBeep(48);
      } else if (ReadTexts(dialog)) {
        // The command id itself becomes the result of Run, which is how the caller tells Replace
        // from Replace All.
        EndDialog(dialog, id);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR DPresFindDialog::DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DPresFindDialog* self = g_dialog;
  if (self == nullptr) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      self->menu_bar_ = SetUpFrameDialog(dialog, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN,
                                         self->module_, kFindMenuBar, true);
      self->bold_ = CreateBoldHeadingFont(dialog);
      if (self->bold_ != nullptr) {
        for (int id : {kFindLabel, kReplaceLabel})
          SendDlgItemMessageW(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(self->bold_), TRUE);
      }
      ShowText(dialog, kFindEdit, self->find_text_);
      ShowText(dialog, kReplaceEdit, self->replace_text_);
      // Without its menu bar (its commands) or its two fields the dialog cannot be used: it
      // ends at once with 0.
      if (self->menu_bar_ == nullptr || !StretchDialogControl(dialog, kFindEdit, 5, 0) ||
          !StretchDialogControl(dialog, kReplaceEdit, 5, 0)) {
        EndDialog(dialog, 0);
        return FALSE;
      }
      if (self->replace_disabled_) EnableWindow(GetDlgItem(dialog, kReplaceEdit), FALSE);
      // The focus is set by hand; returning FALSE keeps the dialog manager from moving it to its
      // default control.
      SetFocus(GetDlgItem(dialog, kFindEdit));
      return FALSE;
    case WM_COMMAND:
      // The low word is the control or command id. Notifications of the edit fields arrive here
      // too and fall through to FALSE.
      return self->OnCommand(dialog, static_cast<UINT>(wparam & 0xFFFF));
    case WM_HOTKEY:
      return HandBackKeyToFocus(message, wparam, lparam);
    case WM_DESTROY:
      if (self->menu_bar_ != nullptr) DestroyWindow(self->menu_bar_);
      self->menu_bar_ = nullptr;
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace slides
