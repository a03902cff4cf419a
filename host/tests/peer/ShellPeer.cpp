// The test program of the shell's file dialogs.
//   ShellPeer OUT open FOLDER TITLE     the extended open dialog over FOLDER, filters
//                                       "Documents" (*.doc;*.txt) and "All files" (*.*)
//   ShellPeer OUT save FOLDER TITLE NAME  the save dialog, proposing NAME, default extension zip
//   ShellPeer OUT keys FOLDER TITLE     the open dialog over an owner whose soft keys are a
//                                       greyed "Extract" and "Menu"; once the dialog runs, it
//                                       is closed, and OUT first says which bar is on the screen
//                                       ("bar dialog", "bar owner" or "bar none") and the
//                                       texts and states of the dialog's keys
// Makes its main window "Penwickia" (the dialog's owner), runs the dialog and writes to OUT
// "result R" and "file PATH" (UTF-8), then "owner enabled E" (the owner is enabled again).
#include <cstdio>
#include <string>

#include "host/dialogs/Dialogs.h"
#include "host/menus/Menus.h"
#include "host/shell/MenuBar.h"

#include "host/Host.h"
#include "host/modules/ModuleText.h"
#include "host/shell/FileDialogs.h"

namespace {

HWND g_owner_bar = nullptr;
std::u16string g_title;
std::string g_report;

std::string KeyOf(HWND bar, UINT id) {
  WCHAR text[32] = {};
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT | TBIF_STATE;
  info.pszText = text;
  info.cchText = 32;
  if (SendMessageW(bar, TB_GETBUTTONINFOW, id, reinterpret_cast<LPARAM>(&info)) < 0) return "none";
  return host::modules::Utf8(std::u16string_view(text)) +
         ((info.fsState & TBSTATE_ENABLED) && !(info.fsState & TBSTATE_INDETERMINATE) ? " enabled" : " greyed");
}

void ReportKeys(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = FindWindowW(nullptr, g_title.c_str());
  if (dialog == nullptr) return;  // not yet running
  KillTimer(nullptr, timer);
  HWND bar = SHFindMenuBar(dialog);
  POINT bottom{4, GetSystemMetrics(SM_CYSCREEN) - 4};
  HWND shown = WindowFromPoint(bottom);
  g_report = std::string("bar ") + (shown == nullptr ? "none" : shown == bar ? "dialog" : shown == g_owner_bar ? "owner" : "other") + "\n";
  if (bar != nullptr) g_report += "left " + KeyOf(bar, IDOK) + "\nright " + KeyOf(bar, IDCANCEL) + "\n";
  PostMessageW(dialog, WM_CLOSE, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  std::string mode = argv[2];
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.lpszClassName = u"ShellPeer";
  RegisterClassW(&window_class);
  HWND main = CreateWindowExW(0, u"ShellPeer", u"Penwickia", WS_VISIBLE, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              nullptr, nullptr);
  std::u16string folder = host::DevicePath(argv[3]);
  std::u16string title = host::DevicePath(argv[4]);  // ASCII titles stay as they are
  WCHAR file[MAX_PATH] = {};
  BOOL result = FALSE;
  if (mode == "keys") {
    HMENU keys = CreateMenu();
    AppendMenuW(keys, MF_STRING | MF_GRAYED, 100, u"Extract");
    AppendMenuW(keys, MF_STRING, 101, u"Menu");
    g_owner_bar = host::CreateMenuBarFromMenu(main, keys);
    g_title = title;
    SetTimer(nullptr, 0, 10, ReportKeys);
    mode = "open";
  }
  if (mode == "open") {
    OPENFILENAMEEX record{};
    record.lStructSize = sizeof record;
    record.hwndOwner = main;
    record.lpstrFilter = u"Documents\0*.doc;*.txt\0All files\0*.*\0";
    record.lpstrFile = file;
    record.nMaxFile = MAX_PATH;
    record.lpstrInitialDir = folder.c_str();
    record.lpstrTitle = title.c_str();
    record.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    record.dwSortOrder = OFN_SORTORDER_NAME | OFN_SORTORDER_ASCENDING;
    record.ExFlags = OFN_EXFLAG_DETAILSVIEW;
    result = GetOpenFileNameEx(&record);
  } else {
    if (argc < 6) return 2;
    std::u16string name = host::DevicePath(argv[5]);
    std::copy(name.begin(), name.end(), file);
    OPENFILENAMEW record{};
    record.lStructSize = sizeof record;
    record.hwndOwner = main;
    record.lpstrFilter = u"Zip archives\0*.zip\0";
    record.lpstrFile = file;
    record.nMaxFile = MAX_PATH;
    record.lpstrInitialDir = folder.c_str();
    record.lpstrTitle = title.c_str();
    record.lpstrDefExt = u"zip";
    record.Flags = OFN_HIDEREADONLY;
    result = GetSaveFileNameW(&record);
  }
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 2;
  std::fputs(g_report.c_str(), out);
  std::fprintf(out, "result %d\nfile %s\nowner enabled %d\n", result,
               host::modules::Utf8(std::u16string_view(file)).c_str(), IsWindowEnabled(main));
  std::fclose(out);
  DestroyWindow(main);
  return 0;
}
