// The password prompt, the question dialog and the about box.
#include "frame/FrameDialogs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/DialogLayout.h"
#include "frame/ResourceModule.h"
#include "host/Host.h"

namespace {

// Counted in characters without the terminator. The field takes at most 255 characters, and
// reading it back asks for 256 to leave room for the closing zero. With 2-byte characters that is
// 512 bytes, which fits the 1024-byte buffer, so a larger limit must be checked against
// kPasswordBytes.
constexpr int kPasswordLimit = 255;
constexpr size_t kPasswordBytes = 1024;

// What RunPasswordDialog hands to its dialog procedure, which gets no context of its own. The text
// pointers are borrowed from the caller and must stay valid until the dialog ends. There is one
// instance, so two password prompts cannot be open at once.
struct PasswordState {
  HINSTANCE module = nullptr;
  WCHAR** text = nullptr;
  const WCHAR* heading = nullptr;
  const WCHAR* second = nullptr;
  HFONT bold = nullptr;
  HWND menu_bar = nullptr;
} g_password;

// The question is held as a copy, so the caller's buffer is not needed once RunQuestionDialog has
// stored it.
struct QuestionState {
  HINSTANCE module = nullptr;
  std::u16string text;
  HBRUSH hollow = nullptr;
  HWND menu_bar = nullptr;
} g_question;

struct AboutState {
  HINSTANCE module = nullptr;
  std::u16string product;
  std::u16string version;
  HWND menu_bar = nullptr;
} g_about;

// The dialog set-up flags: a done button and the full screen, or the full screen alone.
constexpr DWORD kDoneAndFullScreen = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN;
constexpr DWORD kFullScreen = SHIDIF_SIZEDLGFULLSCREEN;

// Clearing the handle makes a second call harmless and keeps a destroyed window from being used
// again.
void DestroyMenuBar(HWND* bar) {
  if (*bar != nullptr) DestroyWindow(*bar);
  *bar = nullptr;
}

// The low word holds the control or menu id. The high word can carry a notification code and must
// not take part in the comparison.
int CommandOf(WPARAM wparam) { return static_cast<int>(wparam & 0xFFFF); }

// The device's question picture at the bottom right of the client area, magenta transparent;
// the text is hidden meanwhile.  Without the picture only the background is painted.
void PaintQuestionPicture(HWND dialog) {
  HWND text = GetDlgItem(dialog, 1137);
  if (text != nullptr) ShowWindow(text, SW_HIDE);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(dialog, &paint);
  HBITMAP picture = dc != nullptr ? SHLoadImageFile(u"\\Windows\\ques.gif") : nullptr;
  if (picture != nullptr) {
    BITMAP info{};
    GetObjectW(picture, sizeof info, &info);
    RECT client{};
    GetClientRect(dialog, &client);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, picture);
    // The offsets put the picture flush with the right and bottom edges: a 60 by 50 picture in a
    // 240 by 268 client area is drawn at 180, 218.
    TransparentBlt(dc, client.right - info.bmWidth, client.bottom - info.bmHeight, info.bmWidth, info.bmHeight,
                   memory, 0, 0, info.bmWidth, info.bmHeight, RGB(0xFF, 0x00, 0xFF));
    // The bitmap has to leave the memory DC before it is deleted, since GDI does not delete an
    // object that is still selected.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(picture);
  }
  if (text != nullptr) ShowWindow(text, SW_SHOW);
  if (dc != nullptr) EndPaint(dialog, &paint);
}

std::u16string VersionText() {
  char text[30];
  std::snprintf(text, sizeof(text), "3.0010 (%d)", 380);
  // Widens byte by byte, which is right only while the version text is plain ASCII.
  return std::u16string(text, text + std::strlen(text));
}

}  // namespace

INT_PTR PasswordDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      g_password.menu_bar = SetUpFrameDialog(dialog, kFullScreen, g_password.module, 121, true);
      g_password.bold = CreateBoldHeadingFont(dialog);
      SetDlgItemTextW(dialog, 1143, g_password.heading != nullptr ? g_password.heading : u"");
      if (g_password.bold != nullptr) {
        SendDlgItemMessageW(dialog, 1143, WM_SETFONT, reinterpret_cast<WPARAM>(g_password.bold),
                            TRUE);
      }
      SetDlgItemTextW(dialog, 1142, g_password.second != nullptr ? g_password.second : u"");
      SetDlgItemTextW(dialog, 1002, u"");
      SendDlgItemMessageW(dialog, 1002, EM_LIMITTEXT, kPasswordLimit, 0);
      // The heading and the file name wrap to the dialog's width, whole, the field below them.
      for (int id : {1143, 1142}) {
        StretchDialogControl(dialog, id, 5, 0);
        FitDialogControlHeight(dialog, id);
      }
      StretchDialogControl(dialog, 1002, 5, 0);
      // Returning FALSE after this keeps the focus on the password field; TRUE would let the
      // dialog manager move it to its default control.
      SetFocus(GetDlgItem(dialog, 1002));
      return FALSE;
    }
    case WM_COMMAND:
      // Enter in the field (the dialog's default, IDOK) confirms as the OK soft key does.
      if (CommandOf(wparam) == kCommandOk || CommandOf(wparam) == IDOK) {
        // Zeroed memory, so the caller finds an empty string even if nothing is read from the
        // field. When the allocation fails the dialog still ends with OK, and the caller sees null
        // in *text.
        auto* text = static_cast<WCHAR*>(std::calloc(kPasswordBytes, 1));
        if (g_password.text != nullptr) *g_password.text = text;
        if (text != nullptr) GetDlgItemTextW(dialog, 1002, text, kPasswordLimit + 1);
        EndDialog(dialog, kCommandOk);
      } else if (CommandOf(wparam) == kCommandCancel || CommandOf(wparam) == IDCANCEL) {
        // Leaves *text as the caller set it.
        EndDialog(dialog, kCommandCancel);
      }
      return TRUE;
    case WM_HOTKEY:
      return HandBackKeyToFocus(message, wparam, lparam);
    case WM_DESTROY:
      DestroyMenuBar(&g_password.menu_bar);
      if (g_password.bold != nullptr) DeleteObject(g_password.bold);
      g_password.bold = nullptr;
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR RunPasswordDialog(HINSTANCE module, HWND owner, const WCHAR* heading,
                          const WCHAR* second_text, WCHAR** text) {
  // The values follow the field order of PasswordState. Replacing the whole struct also drops any
  // handle left from an earlier run.
  g_password = PasswordState{module, text, heading, second_text, nullptr, nullptr};
  INT_PTR result = RunModuleDialog(module, 137, owner, PasswordDialogProc);
  // Everything but OK, including a dialog that could not be shown, reaches the caller as cancel.
  return result == kCommandOk ? kCommandOk : kCommandCancel;
}

INT_PTR QuestionDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      g_question.menu_bar = SetUpFrameDialog(dialog, kDoneAndFullScreen, g_question.module, 132,
                                             false);
      SetDlgItemTextW(dialog, 1137, g_question.text.c_str());
      g_question.hollow = static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH));
      StretchDialogControl(dialog, 1137, 5, 0);
      return TRUE;
    case WM_CTLCOLORSTATIC:
      // The transparent mode and the hollow brush leave the background behind the text unpainted,
      // so the picture can show through it.
      SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
      (void)lparam;
      return reinterpret_cast<INT_PTR>(g_question.hollow);
    case WM_PAINT:
      PaintQuestionPicture(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (CommandOf(wparam)) {
        case kQuestionSave:
          EndDialog(dialog, kQuestionSave);
          break;
        case kQuestionDiscard:
          EndDialog(dialog, kQuestionDiscard);
          break;
        // Dismissing the dialog by IDCANCEL counts as cancel, never as discard. Other ids, IDOK
        // among them, leave the dialog open until one of the three answers is given.
        case kQuestionCancel:
        case IDCANCEL:
          EndDialog(dialog, kQuestionCancel);
          break;
        default:
          break;
      }
      return TRUE;
    case WM_DESTROY:
      DestroyMenuBar(&g_question.menu_bar);
      g_question.text.clear();
      // A stock brush is not owned here, so it is only forgotten, not deleted.
      g_question.hollow = nullptr;
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR RunQuestionDialog(HINSTANCE module, HWND owner, const WCHAR* question) {
  g_question.module = module;
  g_question.text = question != nullptr ? question : u"";
  // The result is passed on unchanged, so unlike the password prompt a failure to show the dialog
  // stays distinct from cancel.
  return RunModuleDialog(module, 131, owner, QuestionDialogProc);
}

INT_PTR AboutDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      g_about.menu_bar = SetUpFrameDialog(dialog, kDoneAndFullScreen, g_about.module, 128, false);
      SetDlgItemTextW(dialog, 1140, g_about.product.c_str());
      SetDlgItemTextW(dialog, 1141, g_about.version.c_str());
      WCHAR* about = nullptr;
      // Zero means success. The loaded string goes in front of the product name to form the title;
      // on failure the template's own title stays.
      if (LoadStringAlloc(g_about.module, 880, &about) == 0) {
        std::u16string title = std::u16string(about) + g_about.product;
        SetWindowTextW(dialog, title.c_str());
      }
      // Also reached when loading failed; the pointer starts as null, which free accepts.
      std::free(about);
      return TRUE;
    }
    case WM_COMMAND:
      if (CommandOf(wparam) == IDOK || CommandOf(wparam) == IDCANCEL || CommandOf(wparam) == kCommandOk) {
        EndDialog(dialog, 0);
      }
      return TRUE;
    case WM_DESTROY:
      DestroyMenuBar(&g_about.menu_bar);
      g_about.product.clear();
      g_about.version.clear();
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR RunAboutDialog(HINSTANCE module, HWND owner, const WCHAR* product) {
  g_about.module = module;
  // Closing the box clears the version, so it is normally built anew for each run. It is still set
  // here only if an earlier dialog never got as far as WM_DESTROY.
  if (g_about.version.empty()) g_about.version = VersionText();
  g_about.product = product != nullptr ? product : u"";
  UINT id = GetScreenLayout() == kLayoutPortrait ? 1058 : 135;
  return RunModuleDialog(module, id, owner, AboutDialogProc);
}
