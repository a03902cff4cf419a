// The test program of the scripted dialog test, driven by an input script (PENWICK_INPUT).
//   DialogScriptPeer LOG
// Makes a main window "Penwickia" with an edit that has the focus, asks "Keep the changes?" in a message box with Yes and No,
// then runs the dialog 135 ("Classic") of the language module Testing.exe.0409.mui, placed at
// (0, 60) with its "Mixed" check box moved to (200, 150)-(300, 180) of the dialog.  It writes to
// LOG, one a line:
//   box ANSWER focus F           what MessageBoxW gave; F 1 when the main window's edit has
//                                the focus again
//   ok TEXT BOLD MIXED           on the dialog's OK: the edit's text (ASCII), the check states
//   dialog RESULT focus F        what the dialog gave, and the focus as for the box
// and then ends with exit status 0.
#include <cstdio>
#include <string>

#include "host/Host.h"

namespace {

FILE* g_log = nullptr;

std::string Utf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += '?';  // the test types ASCII only
    }
  }
  return out;
}

INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowPos(dialog, nullptr, 0, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      SetWindowPos(GetDlgItem(dialog, 1003), nullptr, 200, 150, 100, 30, SWP_NOZORDER);
      return TRUE;  // the focus goes to the first control that takes it: the edit
    case WM_COMMAND:
      if ((wparam & 0xFFFF) == IDOK) {
        WCHAR text[64] = {};
        GetDlgItemTextW(dialog, 1001, text, 64);
        std::fprintf(g_log, "ok %s %u %u\n", Utf8(text).c_str(), IsDlgButtonChecked(dialog, 1002),
                     IsDlgButtonChecked(dialog, 1003));
        std::fflush(g_log);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if ((wparam & 0xFFFF) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

LRESULT MainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  g_log = std::fopen(argv[1], "w");
  if (g_log == nullptr) return 2;
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = MainProc;
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
  window_class.lpszClassName = u"QRNDIALOGSCRIPTPEER";
  if (!RegisterClassW(&window_class)) return 3;
  HWND window = CreateWindowExW(0, u"QRNDIALOGSCRIPTPEER", u"Penwickia", WS_VISIBLE, 0, 0, 480,
                                640, nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) return 4;
  HWND edit = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 200, 40,
                              window, reinterpret_cast<HMENU>(50), nullptr, nullptr);
  if (edit == nullptr) return 7;
  SetFocus(edit);
  HMODULE module = LoadLibraryW(u"Testing.exe.0409.mui");
  if (module == nullptr) return 5;
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(135), RT_DIALOG);
  auto dialog_template = static_cast<LPCDLGTEMPLATEW>(LoadResource(module, found));
  if (dialog_template == nullptr) return 6;

  int answer = MessageBoxW(window, u"Keep the changes?", u"Question", MB_YESNO | MB_ICONQUESTION);
  std::fprintf(g_log, "box %d focus %d\n", answer, GetFocus() == edit ? 1 : 0);
  std::fflush(g_log);
  INT_PTR result = DialogBoxIndirectParamW(module, dialog_template, window, DialogProc, 0);
  std::fprintf(g_log, "dialog %d focus %d\n", static_cast<int>(result), GetFocus() == edit ? 1 : 0);
  std::fclose(g_log);
  DestroyWindow(window);
  FreeLibrary(module);
  return 0;
}
