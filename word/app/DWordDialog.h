// What the word processor's dialogs share: the instance slot through which a dialog class's
// static procedure finds its object, the set-up on WM_INITDIALOG (full screen, soft keys, the
// Back key), the bold label font, edit texts as VStrings, the locale's separators and
// measurement system, and value lists (list boxes whose entries carry a value).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "common/ResultCode.h"
#include "common/VString.h"
#include "host/Host.h"

namespace quillset {

// One object per dialog class at a time: the constructor registers it, the class's static
// procedure forwards to it.  Dialogs of one class never nest.
template <typename Dialog>
struct DDialogInstanceSlot {
  static inline Dialog* current = nullptr;
  static INT_PTR Forward(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    return current != nullptr ? current->DialogProc(dialog, message, wparam, lparam) : FALSE;
  }
};

// The command of a WM_COMMAND's first parameter.
inline int CommandId(WPARAM wparam) { return static_cast<int>(wparam & 0xFFFF); }

class DDocumentController;

// The shell's set-up with a done button and the full screen, the menu bar (its window, null
// when it could not be made) and, with back_key, the Back key handed to the dialog.
HWND SetUpWordDialog(HWND dialog, HINSTANCE module, UINT menu_bar, bool back_key);
// The WM_HOTKEY of the Back key handed to the focused edit; TRUE when it was that.
BOOL HandBackKeyToEdit(UINT message, WPARAM wparam, LPARAM lparam);
// The system font's face at 10 points (the screen's vertical resolution), bold; a sans-serif
// face when the system font cannot be read.  The caller deletes it.
HFONT CreateBoldLabelFont(HWND dialog);
void SetLabelFont(HWND dialog, HFONT font, std::initializer_list<int> labels);
void DestroyDialogBar(HWND* bar);
void DeleteDialogFont(HFONT* font);

// The base of a dialog class: its instance slot, the fields every dialog has, and the messages
// they all answer alike (set-up and filling, commands, the Back key, the end).  Dialog offers
// FillControls (dialog) and OnCommand (dialog, first, second, out handled).
template <typename Dialog>
class DWordDialog {
 public:
  DWordDialog() { DDialogInstanceSlot<Dialog>::current = static_cast<Dialog*>(this); }
  ~DWordDialog() {
    DeleteDialogFont(&bold_);
    if (DDialogInstanceSlot<Dialog>::current == static_cast<Dialog*>(this)) DDialogInstanceSlot<Dialog>::current = nullptr;
  }
  DWordDialog(const DWordDialog&) = delete;
  DWordDialog& operator=(const DWordDialog&) = delete;
  static INT_PTR StaticDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    return DDialogInstanceSlot<Dialog>::Forward(dialog, message, wparam, lparam);
  }

 protected:
  void Bind(DDocumentController* controller, HINSTANCE resources, QRESULT* result) {
    controller_ = controller;
    resources_ = resources;
    result_ = result;
  }
  // A failure goes to the caller's result code.
  void Store(QRESULT result) {
    if (result != kOk && result_ != nullptr) *result_ = result;
  }
  INT_PTR CommonProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, UINT menu_bar, bool back_key) {
    auto* self = static_cast<Dialog*>(this);
    switch (message) {
      case WM_INITDIALOG:
        menu_bar_ = SetUpWordDialog(dialog, resources_, menu_bar, back_key);
        Store(self->FillControls(dialog));
        return FALSE;
      case WM_COMMAND: {
        bool handled = false;
        return self->OnCommand(dialog, wparam, lparam, &handled);
      }
      case WM_HOTKEY:
        return back_key ? HandBackKeyToEdit(message, wparam, lparam) : FALSE;
      case WM_DESTROY:
        DestroyDialogBar(&menu_bar_);
        DeleteDialogFont(&bold_);
        return TRUE;
      default:
        return FALSE;
    }
  }

  DDocumentController* controller_ = nullptr;
  QRESULT* result_ = nullptr;
  HINSTANCE resources_ = nullptr;
  HWND menu_bar_ = nullptr;
  HFONT bold_ = nullptr;
};

// The control's whole text into text (UTF-16).
QRESULT ReadControlText(HWND dialog, int control, VString* text);
// The text (any kind) shown in the control.
QRESULT WriteControlText(HWND dialog, int control, const VString& text);
// The system sound of refused input.
void BeepRefused();

// The locale's separators (first character of each answer) and measurement.
struct DLocaleValues {
  WCHAR decimal = u'.';
  WCHAR thousands = u',';
  bool metric = false;
};
// locale: the system default, or a locale id.
DLocaleValues ReadLocaleValues(LCID locale = LOCALE_SYSTEM_DEFAULT);

// Selects the entry whose value is value; without one, inserts label before the first entry
// whose value is greater (signed or unsigned compare) or at the end, and selects it.
void SelectListValue(HWND list, uint32_t value, const WCHAR* label, bool is_signed);
// The selected entry's value; fallback without a selection.
uint32_t ReadListValue(HWND list, uint32_t fallback);

}  // namespace quillset
